/*
 * Draws two pictures in one box, cut at a split between 0 and 1, and moves that split by dragging
 * or by a timed opening sweep. Both ways go through setSplit(), which announces the change and
 * starts a repeating ticker. Each tick advances the sweep, fades the two labels toward the state
 * the split calls for, and stops the ticker once neither has work left. The split is stored by
 * reading direction, so the code that turns it into pixels, or pixels into it, mirrors it for
 * right-to-left layouts.
 */
#include "app/ai/studio/before_after_slider.h"

#include "app/core/clock.h"
#include "app/core/texts.h"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// A 60 Hz step is smooth enough for a split and a fade.
constexpr auto kFrame = std::chrono::milliseconds(16);

// Qt's InOutCubic is a different curve: the sweep follows the CSS-style
// cubic Bézier (0.42, 0, 0.58, 1), whose middle is flatter.
const QEasingCurve &sweepCurve()
{
    // Built on first use and then shared, since the curve never changes.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

void drawCover(QPainter &p, const QImage &image, const QRectF &box)
{
    if (image.isNull() || box.isEmpty())
        return;
    // The larger ratio fills the box in both directions, and the caller's clip cuts what sticks
    // out. A 400 x 200 image in a 300 x 300 box gets max(0.75, 1.5) = 1.5, is drawn at 600 x 300
    // and loses 150 on each side.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(image.width() * scale, image.height() * scale);
    const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    p.drawImage(target, image);
}

} // namespace

double introSweepSplit(double t)
{
    // The clamp lets a tick that comes late, with t above 1, still end at the last split of 0.5.
    // Halfway, t = 0.5 eases to 0.5 and gives 0.88 - 0.76 * 0.5 = 0.5, so the divider crosses the
    // middle there.
    const double e = sweepCurve().valueForProgress(std::clamp(t, 0.0, 1.0));
    if (e <= 0.25)
        return 0.5 + (0.88 - 0.5) * (e / 0.25);
    if (e <= 0.75)
        return 0.88 + (0.12 - 0.88) * ((e - 0.25) / 0.5);
    return 0.12 + (0.5 - 0.12) * ((e - 0.75) / 0.25);
}

BeforeAfterSlider::BeforeAfterSlider(Look look, QWidget *parent)
    : BeforeAfterSlider(std::move(look), systemClock(), parent)
{
}

BeforeAfterSlider::BeforeAfterSlider(Look look, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_clock(clock)
{
    setObjectName(u"beforeAfterSlider"_s);
    // Without tracking, moves arrive just while a button is held, and the cursor could not change
    // when the pointer hovers over the handle.
    setMouseTracking(true);
}

BeforeAfterSlider::~BeforeAfterSlider() = default;

void BeforeAfterSlider::setLook(Look look)
{
    m_look = std::move(look);
    update();
}

bool BeforeAfterSlider::isSweeping() const
{
    return m_sweepRunning;
}

double BeforeAfterSlider::dividerX() const
{
    // In a right-to-left layout the before picture starts at the right edge: a split of 0.25 in a
    // width of 400 puts the divider at 300 rather than 100.
    const double e = layoutDirection() == Qt::RightToLeft ? 1 - m_split : m_split;
    return e * width();
}

QRect BeforeAfterSlider::handleTouchArea() const
{
    // Nine pixels of margin on each side of the handle: a square of 56 for the normal handle, 48
    // for the compact one.
    const int side = 18 + handleDiameter();
    const QPointF centre(dividerX(), height() / 2.0);
    return QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side).toAlignedRect();
}

void BeforeAfterSlider::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_look.introSweep || m_sweepDone)
        return;
    m_delay = m_clock.createTimer();
    m_delay->startSingleShot(std::chrono::milliseconds(kSweepDelayMs), [this] {
        // m_sweepDone is set here and not when the delay starts, so a slider hidden during the
        // delay gets its sweep at a later show.
        if (!isVisible() || m_sweepDone)
            return;
        m_sweepDone = true;
        m_sweepRunning = true;
        m_sweepStart = m_clock.steadyNow();
        ensureTicker();
    });
}

void BeforeAfterSlider::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_delay)
        m_delay->stop();
    // A sweep cut off by hiding is not resumed, as m_sweepDone is already true, and the split
    // stays where it was. The ticker is left alone: it finishes the fades and stops itself.
    m_sweepRunning = false;
}

void BeforeAfterSlider::ensureTicker()
{
    if (!m_ticker)
        m_ticker = m_clock.createTimer();
    if (!m_ticker->isActive()) {
        // Reset whenever the ticker starts again. Otherwise the idle time since the last tick
        // would count as one fade step and the labels would jump.
        m_lastTick = m_clock.steadyNow();
        m_ticker->startRepeating(kFrame, [this] { onTick(); });
    }
}

void BeforeAfterSlider::onTick()
{
    const auto now = m_clock.steadyNow();
    if (m_sweepRunning) {
        // Progress is measured from the start time, not counted in ticks, so late or dropped ticks
        // do not stretch the sweep.
        const double t = std::chrono::duration<double, std::milli>(now - m_sweepStart).count() / kSweepMs;
        setSplit(introSweepSplit(t));
        if (t >= 1)
            m_sweepRunning = false;
    }
    // The share of a whole fade that has passed since the last tick. At 16 ms a tick it is 16 /
    // 150, about 0.107, so a label needs ten ticks to appear or vanish.
    const double step = std::chrono::duration<double, std::milli>(now - m_lastTick).count() / kFadeMs;
    m_lastTick = now;
    auto approach = [step](double value, bool shown) {
        return shown ? std::min(1.0, value + step) : std::max(0.0, value - step);
    };
    m_beforeOpacity = approach(m_beforeOpacity, showsBeforeLabel());
    m_afterOpacity = approach(m_afterOpacity, showsAfterLabel());
    // Comparing doubles exactly works here because approach() ends on exactly 1.0 or 0.0 through
    // min and max.
    const bool fading
        = m_beforeOpacity != (showsBeforeLabel() ? 1.0 : 0.0) || m_afterOpacity != (showsAfterLabel() ? 1.0 : 0.0);
    if (!m_sweepRunning && !fading)
        m_ticker->stop();
    update();
}

void BeforeAfterSlider::setSplit(double split)
{
    split = std::clamp(split, 0.0, 1.0);
    // An unchanged split sends no signal and does not wake the ticker, for example while a drag
    // goes on past the edge.
    if (split == m_split)
        return;
    m_split = split;
    ensureTicker(); // the labels fade toward their new state
    emit splitChanged(m_split);
    update();
}

void BeforeAfterSlider::stopSweep()
{
    // A drag takes over for good: no sweep later in this slider's life.
    m_sweepDone = true;
    m_sweepRunning = false;
    if (m_delay)
        m_delay->stop();
}

void BeforeAfterSlider::dragTo(double x)
{
    // Guards the division by the width below.
    if (width() <= 0)
        return;
    stopSweep();
    const double f = std::clamp(x / width(), 0.0, 1.0);
    // The inverse of dividerX(): the pointer's share of the width is mirrored for right-to-left,
    // so the divider lands under the pointer.
    setSplit(layoutDirection() == Qt::RightToLeft ? 1 - f : f);
}

void BeforeAfterSlider::mousePressEvent(QMouseEvent *event)
{
    // A press away from the handle goes to the base class, which ignores it, so a parent widget
    // can still react to it.
    if (event->button() != Qt::LeftButton || !handleTouchArea().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // The divider moves at once to be centred on the pointer: a press 10 pixels beside it shifts
    // it by those 10 pixels.
    dragTo(event->position().x());
    event->accept();
}

void BeforeAfterSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        dragTo(event->position().x());
        event->accept();
        return;
    }
    setCursor(handleTouchArea().contains(event->position().toPoint()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void BeforeAfterSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool BeforeAfterSlider::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (handleTouchArea().contains(help->pos()))
            QToolTip::showText(help->globalPos(), tv::tr(u"גררו כדי להשוות לפני ואחרי"_s), this, handleTouchArea());
        else
            QToolTip::hideText();
        // Handled in both cases, so the base class does not add a tooltip of its own.
        return true;
    }
    return QWidget::event(event);
}

void BeforeAfterSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (box.isEmpty())
        return;
    QPainterPath clip;
    clip.addRoundedRect(box, m_look.cornerRadius, m_look.cornerRadius);
    p.setClipPath(clip);
    p.fillRect(box, QColor(0, 0, 0, 15));
    drawCover(p, m_look.after, box);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = dividerX();
    const QRectF strip = rtl ? QRectF(x, 0, box.width() - x, box.height()) : QRectF(0, 0, x, box.height());
    p.save();
    // Intersecting keeps the rounded corners set above; replacing the clip would give the before
    // picture square ones. It is drawn into the full box, not the strip, so moving the divider
    // uncovers the picture without shifting or rescaling it.
    p.setClipRect(strip, Qt::IntersectClip);
    drawCover(p, m_look.before, box);
    p.restore();

    p.fillRect(QRectF(x - 1.5, 0, 3, box.height()), Qt::white);

    const QColor accent = palette().color(QPalette::Highlight);
    const double d = handleDiameter();
    const QPointF centre(x, box.height() / 2);
    for (int i = 3; i >= 1; --i) { // a soft shadow in three rings
        p.setPen(Qt::NoPen);
        // The alphas are 24, 32 and 48 from the outermost ring inward. The rings overlap, so the
        // shadow darkens toward the handle.
        p.setBrush(QColor(0, 0, 0, int(0.38 * 255 / (i + 1))));
        p.drawEllipse(centre + QPointF(0, 1.5), d / 2 + i * 1.5, d / 2 + i * 1.5);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(accent, 2));
    p.drawEllipse(centre, d / 2, d / 2);
    // The sideways-drag mark: two small arrowheads.
    const double a = 0.56 * d / 2;
    QPen arrow(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    p.drawLine(centre + QPointF(-a, 0), centre + QPointF(a, 0));
    p.drawPolyline(
        QPolygonF {centre + QPointF(-a / 2, -a / 2), centre + QPointF(-a, 0), centre + QPointF(-a / 2, a / 2)});
    p.drawPolyline(QPolygonF {centre + QPointF(a / 2, -a / 2), centre + QPointF(a, 0), centre + QPointF(a / 2, a / 2)});

    auto drawLabel = [&](const QString &text, double opacity, bool atStart) {
        if (opacity <= 0)
            return;
        QFont font = this->font();
        font.setWeight(QFont::Black);
        font.setPointSizeF(m_look.compact ? 8.25 : 9.4); // 11 and 12.5 px at 96 dpi
        const QFontMetricsF metrics(font);
        const QSizeF inset = m_look.compact ? QSizeF(8, 2.5) : QSizeF(10, 4);
        const QSizeF size(metrics.horizontalAdvance(text) + 2 * inset.width(), metrics.height() + 2 * inset.height());
        // The before label sits at the start of the reading direction: left when exactly one of
        // atStart and rtl is true.
        const bool left = atStart != rtl;
        const QRectF pill(left ? 8 : box.width() - 8 - size.width(), 8, size.width(), size.height());
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(pill, std::min(20.0, pill.height() / 2), std::min(20.0, pill.height() / 2));
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(pill, Qt::AlignCenter, text);
        p.setOpacity(1);
    };
    drawLabel(tv::tr(u"לפני"_s), m_beforeOpacity, true);
    drawLabel(tv::tr(u"אחרי · ⁨AI⁩"_s), m_afterOpacity, false);
}

} // namespace tv
