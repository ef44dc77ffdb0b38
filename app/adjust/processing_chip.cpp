/*
 * Turns the look service's workload into a small progress chip that opens while work runs and
 * closes when it ends. Data flows one way: processingChipInputs takes a snapshot of the service,
 * setInputs hands it to the state, which decides on visibility and counts, and sync writes the
 * result to the widgets and animates the height. The state must take the inputs first, because
 * sync reads them back from it. A delayed reveal enters the same path through the redraw callback.
 * A click on stop is passed on as a signal, and the chip itself halts nothing.
 */
#include "app/adjust/processing_chip.h"

#include "app/adjust/edit_controls.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kStopGlyph = 0xE047; // stop

} // namespace

ProcessingChipInputs processingChipInputs(LrLookService &looks)
{
    ProcessingChipInputs in;
    const int pending = looks.pendingCount();
    in.batchRunning = looks.runningBatches() >= 1;
    in.busy = in.batchRunning || pending >= 1;
    in.pendingCount = pending;
    in.progress = looks.batchProgress();
    if (looks.batchLabel())
        in.label = *looks.batchLabel();
    else if (pending == 1)
        in.label = tv::tr(u"מעבד תמונה"_s);
    else
        in.label = tv::tr(u"מעבד {0} תמונות"_s, {QString::number(pending)});
    return in;
}

ProcessingChipState::ProcessingChipState(Clock &clock)
    : m_clock(clock)
{
}

void ProcessingChipState::syncTimer(const ProcessingChipInputs &inputs)
{
    m_inputs = inputs;
    // The peak is the largest number of waiting bakes in the current stretch of work: counts of 5,
    // 8 and 3 leave it at 8. Going idle or starting a batch sets it back to 0, so the next stretch
    // counts from its own start.
    if (inputs.busy && !inputs.batchRunning)
        m_peakPending = std::max(m_peakPending, inputs.pendingCount);
    else
        m_peakPending = 0;
    // Stopping the timer here is what keeps a bake shorter than the delay from showing the chip.
    if (!inputs.busy) {
        if (m_revealTimer)
            m_revealTimer->stop();
        m_shown = false;
        return;
    }
    if (inputs.batchRunning) {
        if (m_revealTimer)
            m_revealTimer->stop();
        m_shown = true;
        return;
    }
    // A countdown that is already running is left alone. Restarting it with each new input would
    // put off the reveal for as long as the pending count kept changing. A chip left open by a
    // batch also stays open here while bakes remain.
    if (m_shown || revealPending())
        return;
    if (!m_revealTimer)
        m_revealTimer = m_clock.createTimer();
    // The timer dies with this state, so the callback never outlives it.
    m_revealTimer->startSingleShot(kRevealDelay, [this] {
        if (!m_inputs.busy)
            return;
        m_shown = true;
        if (redraw)
            redraw();
    });
}

std::optional<BatchProgress> ProcessingChipState::progress() const
{
    if (m_inputs.progress)
        return m_inputs.progress;
    if (m_peakPending > 0) {
        // With a peak of 8 and 3 bakes still waiting this gives 5 of 8. The clamp keeps the done
        // part between 0 and the peak.
        const int p = std::clamp(m_inputs.pendingCount, 0, m_peakPending);
        return BatchProgress {m_peakPending - p, m_peakPending};
    }
    return std::nullopt;
}

ProcessingChip::ProcessingChip(Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_state(clock)
{
    setObjectName(u"processingChip"_s);
    const AppColorScheme &c = currentAppTheme().colors;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_box = new QWidget(this);
    m_box->setObjectName(u"processingChipBox"_s);
    m_box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and rounding on the box itself; a bare rule would reach its
    // child widgets too.
    m_box->setStyleSheet(u"#processingChipBox { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
        c.surfaceContainerHigh.name(), c.outlineVariant.name()));
    outer->addWidget(m_box, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout(m_box);
    column->setContentsMargins(10, 8, 8, 8);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_ring = new BusyRing(14, 2, m_box);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_label = new TextLabel(m_box);
    m_label->setObjectName(u"processingChipLabel"_s);
    QFont bold = font();
    bold.setBold(true);
    m_label->setFont(bold);
    m_label->setElided(2);
    row->addWidget(m_label, 1);
    m_count = new QLabel(m_box);
    m_count->setObjectName(u"processingChipCount"_s);
    // The UI fonts' figures are all of one width, so the value does not
    // jitter while it changes.
    QFont figures = font();
    m_count->setFont(figures);
    m_count->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(m_count);
    m_stop = new QPushButton(m_box);
    m_stop->setObjectName(u"processingStopButton"_s);
    m_stop->setCursor(Qt::PointingHandCursor);
    connect(m_stop, &QPushButton::clicked, this, &ProcessingChip::stopRequested);
    row->addWidget(m_stop);
    column->addLayout(row);
    m_bar = new QProgressBar(m_box);
    m_bar->setObjectName(u"processingChipBar"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(3);
    column->addWidget(m_bar);

    m_resize = new QVariantAnimation(this);
    m_resize->setDuration(kResizeMs);
    m_resize->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_resize, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedHeight(value.toInt()); });
    // Asked at the end of each run, not bound to the run that started it: a
    // closing run that was stopped for a reopening one must not hide the box
    // when the reopening run ends.
    connect(m_resize, &QVariantAnimation::finished, this, [this] {
        if (m_resize->endValue().toInt() == 0)
            m_box->hide();
    });
    m_state.redraw = [this] { sync(); };
    // The chip starts with no height and a hidden box. Its texts stay empty until the first
    // setInputs.
    setFixedHeight(0);
    m_box->hide();
    m_state.syncTimer({});
}

ProcessingChip::~ProcessingChip() = default;

void ProcessingChip::setInputs(const ProcessingChipInputs &inputs)
{
    m_state.syncTimer(inputs);
    sync();
}

QString ProcessingChip::labelText() const
{
    return m_label->text();
}

QString ProcessingChip::countText() const
{
    // Visibility is asked relative to the box, so the answer holds even while the box or the
    // window is hidden.
    return m_count->isVisibleTo(m_box) ? m_count->text() : QString();
}

void ProcessingChip::sync()
{
    const ProcessingChipInputs &in = m_state.inputs();
    m_label->setText(in.label);
    m_stop->setText(materialIcon(kStopGlyph) + u' ' + tv::tr(u"עצירה"_s));
    m_stop->setToolTip(tv::tr(u"עצירת העיבוד וחזרה למצב הקודם"_s));
    const std::optional<BatchProgress> progress = m_state.progress();
    // A count is shown from two items up; for a single one the bar has to do.
    const bool counted = progress && progress->total >= 2;
    m_count->setVisible(counted);
    if (counted)
        m_count->setText(QString::number(progress->done) + u'/' + QString::number(progress->total));
    if (progress && progress->total != 0) {
        m_bar->setRange(0, progress->total);
        m_bar->setValue(std::clamp(progress->done, 0, progress->total));
    } else {
        // A running bar without a value.
        m_bar->setRange(0, 0);
    }
    if (m_state.shown()) {
        // The height is measured after the texts are set, since the label can take two lines. When
        // closing, the box stays visible until the animation has finished.
        m_box->show();
        animateTo(m_box->sizeHint().height());
    } else {
        animateTo(0);
    }
}

void ProcessingChip::animateTo(int target)
{
    // Each sync ends here, so a run already heading for this target must go on undisturbed. Before
    // the first run the end value is an invalid QVariant, which reads as 0 and equals the starting
    // height, so an idle chip starts no animation.
    if (m_resize->endValue().toInt() == target
        && (m_resize->state() == QAbstractAnimation::Running || height() == target))
        return;
    m_resize->stop();
    // Starting from the current height lets a reversal continue without a jump: a chip caught at
    // 22 px while closing grows again from 22.
    m_resize->setStartValue(height());
    m_resize->setEndValue(target);
    m_resize->start();
}

} // namespace tv
