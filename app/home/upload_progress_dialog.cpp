/*
 * Builds and paints a card that shows how far a running import has come. A new look goes through
 * setLook to applyLook, which passes it on to the title, the bar, the cancel button and the
 * estimate. The estimate depends on the clock as well as on the look, so a repeating ticker also
 * recomputes it between looks. The ticker and the bar's sweep are started by show events and
 * stopped by hide events, so a hidden card does no periodic work.
 */
#include "app/home/upload_progress_dialog.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kCardWidth = 300;
constexpr double kCardRadius = 14;
// Room around the card for a shadow of elevation 12.
constexpr int kElevation = 12;
constexpr int kBarHeight = 5;
constexpr int kEstimateHeight = 18;
constexpr std::chrono::seconds kEstimateRefresh {1};

} // namespace

// A thin bar: the share done, or a sliding stripe while the total is not
// known yet.
class UploadProgressBar : public QWidget
{
public:
    explicit UploadProgressBar(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"uploadProgressBar"_s);
        setFixedHeight(kBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1500);
        // A count of -1 loops without end; only stop() ends the sweep.
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // None: indeterminate.
    void setValue(std::optional<double> value)
    {
        // The share is expected in 0..1 and is not clamped here; applyLook does that before it
        // calls.
        m_value = value;
        setProperty("indeterminate", !value.has_value());
        setProperty("progress", value.value_or(0.0));
        syncSweep();
        update();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // isVisible() is already true when a show event arrives, so this can start a sweep that
        // setValue had to leave stopped while hidden.
        syncSweep();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        // Stopped directly, not through syncSweep: minimising the window also sends a hide event,
        // yet isVisible() stays true then.
        m_sweep->stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double radius = track.height() / 2;
        p.setBrush(c.surfaceVariant);
        p.drawRoundedRect(track, radius, radius);
        p.setBrush(c.primary);
        // Fills grow from the reading start: the right in Hebrew.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (m_value) {
            // On a track 260 wide, a share of 0.25 fills 65: from 0 to 65 left to right, from 195
            // to 260 right to left.
            const double w = track.width() * *m_value;
            p.drawRoundedRect(QRectF(rtl ? track.right() - w : track.left(), 0, w, track.height()), radius, radius);
            return;
        }
        const double t = m_sweep->currentValue().toDouble();
        const double stripe = track.width() * 0.3;
        // The stripe starts just outside one end and finishes just outside the other, so the jump
        // back at each loop is not seen. On a track 260 wide it is 78 long and start runs from -78
        // to 260.
        const double start = -stripe + t * (track.width() + stripe);
        QRectF bar(rtl ? track.right() - start - stripe : start, 0, stripe, track.height());
        p.setClipRect(track);
        p.drawRoundedRect(bar, radius, radius);
    }

private:
    // Brings the sweep in line with the two conditions it depends on: no known share, and a
    // visible bar. Call it after either may have changed. A sweep already running is left alone,
    // so repeated reports without a total do not disturb it.
    void syncSweep()
    {
        const bool run = !m_value && isVisible();
        if (run && m_sweep->state() != QAbstractAnimation::Running)
            m_sweep->start();
        else if (!run)
            m_sweep->stop();
    }

    std::optional<double> m_value;
    QVariantAnimation *m_sweep = nullptr;
};

// The clock is kept by reference and must outlive the dialog.
UploadProgressDialog::UploadProgressDialog(UploadProgressLook look, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_clock(clock)
{
    setObjectName(u"uploadProgressDialog"_s);
    setLayoutDirection(appTextDirection());
    const AppTheme &theme = currentAppTheme();

    auto *outer = new QVBoxLayout(this);
    // The margin leaves the band in which paintEvent draws the shadow; both use kElevation, so the
    // painted card lies exactly behind the card widget.
    outer->setContentsMargins(kElevation, kElevation, kElevation, kElevation);
    // Sized to its content; the home screen places it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *card = new QWidget;
    card->setFixedWidth(kCardWidth);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(12);

    m_title = new TextLabel;
    m_title->setObjectName(u"uploadProgressTitle"_s);
    m_title->setWordWrap(true);
    QFont titleFont = theme.text.titleMedium.font(font());
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    m_bar = new UploadProgressBar;
    column->addWidget(m_bar);

    m_estimate = new TextLabel;
    m_estimate->setObjectName(u"remainingTimeLabel"_s);
    // A fixed height keeps the line's room while its text is empty, so the card does not change
    // size when an estimate comes or goes.
    m_estimate->setFixedHeight(kEstimateHeight);
    m_estimate->setFont(theme.text.bodySmall.font(font()));
    QPalette estimatePalette = m_estimate->palette();
    estimatePalette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    m_estimate->setPalette(estimatePalette);
    column->addWidget(m_estimate);

    m_cancel = new QPushButton(tv::tr(u"ביטול"_s));
    m_cancel->setObjectName(u"uploadCancelButton"_s);
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    connect(m_cancel, &QPushButton::clicked, this, &UploadProgressDialog::cancelRequested);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    // Comes last because it writes to all the children made above.
    applyLook();
}

UploadProgressDialog::~UploadProgressDialog() = default;

void UploadProgressDialog::setLook(const UploadProgressLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    applyLook();
}

void UploadProgressDialog::applyLook()
{
    m_title->setVisible(m_look.title.has_value());
    m_title->setText(m_look.title.value_or(QString()));
    // Without a total the bar sweeps, which also keeps a zero out of the division below.
    if (m_look.total < 1)
        m_bar->setValue(std::nullopt);
    else
        m_bar->setValue(std::clamp(double(m_look.done) / m_look.total, 0.0, 1.0));
    m_cancel->setVisible(m_look.cancellable);
    refreshEstimate();
}

void UploadProgressDialog::refreshEstimate()
{
    QString text;
    if (m_look.startedAt) {
        const auto since
            = std::chrono::duration_cast<std::chrono::microseconds>(m_clock.steadyNow() - *m_look.startedAt);
        text = remainingTimeText(m_look.done, m_look.total, since.count() / 1000);
    }
    m_estimate->setText(text);
}

// Extrapolates from the average time per finished file: 3 of 10 files in 6000 ms is 2 s each, so
// 14 s for the other 7, shown as 15.
QString UploadProgressDialog::remainingTimeText(int done, int total, qint64 elapsedMs)
{
    // Too few files to extrapolate from, or nothing left.
    if (done <= 2 || done >= total)
        return {};
    // The check above guarantees at least three finished files, so the division is sound. A
    // negative elapsed time counts as zero and ends up as the 5 second minimum.
    const double seconds = double(std::max<qint64>(elapsedMs, 0)) / done * (total - done) / 1000.0;
    // Minutes round up: 61 seconds reads as 2 minutes.
    if (seconds >= 60)
        return tv::tr(u"נשארו כ-{0} דקות"_s, {QString::number(qint64(std::ceil(seconds / 60)))});
    // Whole five seconds read calmer than a count that jumps every report.
    const int rounded = std::clamp(int(std::ceil(seconds / 5)) * 5, 5, 60);
    return tv::tr(u"נשארו כ-{0} שניות"_s, {QString::number(rounded)});
}

void UploadProgressDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made on the first show and reused on later ones.
    if (!m_ticker)
        m_ticker = m_clock.createTimer();
    m_ticker->startRepeating(kEstimateRefresh, [this] { refreshEstimate(); });
    // Brings the text up to date at once, as time may have passed while the card was hidden.
    refreshEstimate();
}

void UploadProgressDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_ticker)
        m_ticker->stop();
}

void UploadProgressDialog::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kElevation, kElevation, -kElevation, -kElevation);
    // The shadow: fading rings, a little below the card as if lit from above.
    p.setPen(Qt::NoPen);
    // The translucent fills overlap, so the shadow is darkest next to the card, where all of them
    // add up, and faintest at the outer edge, where only the widest reaches.
    for (int i = kElevation; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 3));
        p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), kCardRadius + i, kCardRadius + i);
    }
    // Painted last, to cover the part of the shadow that lies under the card.
    p.setBrush(c.surfaceContainerHigh);
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
}

} // namespace tv
