/*
 * Animates and paints a round progress indicator with a percentage in its middle. The first show
 * starts a repeating timer; on each tick onFrame passes the time since that start and the value
 * last given to setProgress to advanceProgressRing, which moves m_state, and then asks for a
 * repaint. paintEvent draws a ProgressRingPainter built from that state, through a cache, and lays
 * the text over it. setProgress merely stores its value, so nothing moves before the ring has been
 * shown.
 */
#include "app/shell/progress_ring.h"

#include "app/shell/app_theme.h"
#include "app/shell/soft_blur.h"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QtMath>

#include <cmath>

namespace tv {

namespace {

constexpr double kCreepGoal = 0.33;
// Time constants: after one of them about 63% of the gap is closed, so creeping for 2.2 s brings
// the target from 0 to about 0.21.
constexpr double kCreepSeconds = 2.2;
constexpr double kEaseSeconds = 0.18;
constexpr double kFirstStep = 0.016;
// A stall (a busy thread, a suspended laptop) must not make the ring jump.
constexpr double kMaxStep = 0.05;
constexpr qreal kStroke = 11;

// The arc from twelve o'clock, clockwise, covering p of the turn.
void strokeArc(QPainter &p, const QRectF &bounds, double fraction, const QBrush &brush)
{
    p.setPen(QPen(brush, kStroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // A whole turn is drawn as a closed ellipse. Otherwise Qt counts sixteenths of a degree,
    // anticlockwise from three o'clock, so a fraction of 0.25 starts at 1440 and spans -1440.
    if (fraction >= 1.0)
        p.drawEllipse(bounds);
    else
        p.drawArc(bounds, 90 * 16, -qRound(fraction * 360.0 * 16));
}

// Something drawn on a layer of the painter's size, softened, then laid on.
template<typename Draw> void drawBlurred(QPainter &p, const QSizeF &size, qreal sigma, Draw draw)
{
    // The layer is made in device pixels: at ratio 2 a side of 132 becomes 264 and a sigma of 6
    // becomes 12, so the blur keeps its apparent width.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QImage layer((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The painter must be finished before the blur works on the image's pixels, hence the
        // inner block.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        draw(lp);
    }
    softBlur(layer, sigma * ratio);
    layer.setDevicePixelRatio(ratio);
    p.drawImage(QPointF(0, 0), layer);
}

} // namespace

void advanceProgressRing(ProgressRingState &s, std::chrono::nanoseconds elapsed, std::optional<double> progress)
{
    double dt = s.lastElapsed == std::chrono::nanoseconds::zero()
        ? kFirstStep
        : std::chrono::duration<double>(elapsed - s.lastElapsed).count();
    s.lastElapsed = elapsed;
    dt = std::clamp(dt, 0.0, kMaxStep);

    double goal = 0;
    if (!progress) {
        // The exponential makes the motion independent of the frame rate: two steps of 8 ms move
        // as far as one of 16.
        s.targetProgress += (kCreepGoal - s.targetProgress) * (1.0 - std::exp(-dt / kCreepSeconds));
        goal = s.targetProgress;
    } else {
        // A report can raise the target but not lower it. If the job then stops reporting, the
        // target drifts from there toward 0.33.
        if (s.targetProgress < *progress)
            s.targetProgress = *progress;
        goal = *progress;
    }
    const double candidate = s.shownProgress + (goal - s.shownProgress) * (1.0 - std::exp(-dt / kEaseSeconds));
    // A goal below the shown value has no effect: with 0.6 shown, a report of 0.4 leaves 0.6. From
    // 0, a first step toward 0.5 gives about 0.043.
    s.shownProgress = std::clamp(std::max(candidate, s.shownProgress), 0.0, 1.0);
    s.phase += dt;
}

ProgressRingPainter ProgressRingPainter::fromTheme(double shownProgress, double phase)
{
    const AppColorScheme &c = currentAppTheme().colors;
    return ProgressRingPainter {shownProgress, phase,      withOpacity(c.onSurface, 0.10),
                                c.primary,     c.tertiary, withOpacity(c.primary, 0.34)};
}

bool ProgressRingPainter::shouldRepaint(const ProgressRingPainter &previous) const
{
    return shownProgress != previous.shownProgress || phase != previous.phase || trackColor != previous.trackColor;
}

void ProgressRingPainter::paint(QPainter &p, const QSizeF &size) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2, size.height() / 2);
    // Half the stroke lies outside the radius, so it is taken off: a side of 132 gives 60.5, and
    // the stroke just touches the edge.
    const qreal r = (std::min(size.width(), size.height()) - kStroke) / 2;
    const QRectF bounds(c.x() - r, c.y() - r, 2 * r, 2 * r);

    p.setPen(QPen(trackColor, kStroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(bounds);

    if (shownProgress <= 0)
        return;
    const double fraction = std::clamp(shownProgress, 0.0, 1.0);

    // Qt's conical gradient runs counter-clockwise in degrees; the colours
    // are symmetric about the middle, so only the start angle needs turning
    // into Qt's sense.
    const double startRadians = phase * 0.6 - M_PI / 2;
    QConicalGradient sweep(c, -qRadiansToDegrees(startRadians));
    sweep.setColorAt(0.0, arcStart);
    sweep.setColorAt(0.5, arcMiddle);
    sweep.setColorAt(1.0, arcStart);
    const QBrush arcBrush(sweep);

    drawBlurred(p, size, 6, [&](QPainter &lp) { strokeArc(lp, bounds, fraction, arcBrush); });
    strokeArc(p, bounds, fraction, arcBrush);

    // Here angles grow clockwise, as y points down: a fraction of 0.25 gives angle 0, the
    // rightmost point, where the arc ends.
    const double headAngle = fraction * 2 * M_PI - M_PI / 2;
    const QPointF head(c.x() + r * std::cos(headAngle), c.y() + r * std::sin(headAngle));
    drawBlurred(p, size, 5, [&](QPainter &lp) {
        lp.setPen(Qt::NoPen);
        lp.setBrush(headColor);
        lp.drawEllipse(head, 5.5, 5.5);
    });
    p.setPen(Qt::NoPen);
    p.setBrush(arcStart);
    p.drawEllipse(head, kStroke / 2.6, kStroke / 2.6);
}

ProgressRing::ProgressRing(QWidget *parent, Clock &clock)
    : QWidget(parent)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(kSide, kSide);
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::setSubtitle(const QString &subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    update();
}

QString ProgressRing::percentText() const
{
    // Taken from the eased value, so the number moves with the arc: 0.374 reads 37%.
    return QString::number(qRound(100.0 * m_state.shownProgress)) + u'%';
}

bool ProgressRing::isTicking() const
{
    return m_ticker && m_ticker->isActive();
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_ticker)
        return;
    // Started when first shown, and kept until the ring is destroyed.
    m_ticker = m_clock.createTimer();
    m_tickerStart = m_clock.steadyNow();
    m_ticker->startRepeating(kFrameInterval, [this] { onFrame(); });
}

void ProgressRing::onFrame()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.steadyNow() - m_tickerStart);
    advanceProgressRing(m_state, elapsed, m_progress);
    update();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0,
                 m_cache.picture(ProgressRingPainter::fromTheme(m_state.shownProgress, m_state.phase), size(),
                                 devicePixelRatioF()));

    const TextTheme &text = currentAppTheme().text;
    QFont percentFont = text.headlineSmall.font(font());
    percentFont.setWeight(QFont::Bold);
    const QFontMetrics percentMetrics(percentFont);
    QFont subtitleFont = text.bodySmall.font(font());
    const QFontMetrics subtitleMetrics(subtitleFont);
    const bool withSubtitle = !m_subtitle.isEmpty();
    // The column is centred as a whole; without a subtitle it is the percentage alone, with no gap
    // below it.
    const int columnHeight = percentMetrics.height() + (withSubtitle ? 2 + subtitleMetrics.height() : 0);
    int y = (height() - columnHeight) / 2;
    p.setFont(percentFont);
    p.setPen(text.headlineSmall.color);
    p.drawText(QRect(0, y, width(), percentMetrics.height()), Qt::AlignCenter, percentText());
    if (withSubtitle) {
        y += percentMetrics.height() + 2;
        p.setFont(subtitleFont);
        p.setPen(currentAppTheme().colors.onSurfaceVariant);
        const QString shown = subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, width() - 24);
        p.drawText(QRect(0, y, width(), subtitleMetrics.height()), Qt::AlignCenter, shown);
    }
}

void ProgressRing::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tv
