/*
 * Builds two rows of widgets once and from then on switches between them, by whether the print
 * progress reports an active job. State flows one way: setLook and the connected notifiers lead to
 * refresh, which reads the look and the services afresh and writes the widgets, and fitIdleRow
 * then drops what the width can't hold. Slider moves flow back, through onQuickSliderChanged into
 * the edit store and out as a signal. Cancelling is a coroutine that may outlive the bar, so it
 * checks for that after its waits.
 */
#include "app/printui/print_status_bar.h"

#include "app/adjust/photo_edit_store.h"
#include "app/adjust/quick_effect_slider.h"
#include "app/core/notifiers.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/supply_level_chip.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "app/shell/support_contact_dialog.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// The constructor uses the index in this list as the index into m_sliders, which holds three, so
// both sizes must change together. The order here is also the order in the layout.
constexpr std::array kQuickEffects {EffectType::exposure, EffectType::contrast, EffectType::sharpness};

QCoro::Task<bool> askToCancel(QWidget *parent)
{
    co_return co_await showConfirmDialog(
        parent, tv::tr(u"לבטל את ההדפסה?"_s),
        tv::tr(u"העבודה תוסר מתור ההדפסה. דפים שכבר נשלחו למדפסת עשויים עדיין לצאת."_s), tv::tr(u"המשך להדפיס"_s),
        tv::tr(u"בטל הדפסה"_s), true);
}

} // namespace

// The clock is taken from m_services, not from the parameter, which has been moved from by then.
// This relies on m_services being declared before m_clock, since members are initialised in
// declaration order.
PrintStatusBar::PrintStatusBar(PrintStatusBarLook look, QWidget *parent, PrintStatusBarServices services)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_services(std::move(services))
    , m_clock(m_services.clock ? *m_services.clock : systemClock())
{
    setObjectName(u"printStatusBar"_s);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFont small = currentAppTheme().text.bodySmall.font(font());
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 0, 12, 0);

    m_idle = new QWidget(this);
    m_idle->setObjectName(u"statusIdleRow"_s);
    auto *idle = new QHBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(12);
    idle->addWidget(new SupplyLevelChip(m_services.supplies, m_idle));
    idle->addWidget(new SupportContactDialog(defaultSupportContacts(), {}, m_idle));
    idle->addStretch(1);
    m_sliderBox = new QWidget(m_idle);
    m_sliderBox->setObjectName(u"statusQuickSliders"_s);
    auto *sliders = new QHBoxLayout(m_sliderBox);
    sliders->setContentsMargins(0, 0, 0, 0);
    sliders->setSpacing(16);
    // The starting value of 0 is a placeholder: the refresh that ends the constructor sets the
    // real one if the event has photos.
    for (size_t i = 0; i < kQuickEffects.size(); ++i) {
        const EffectType type = kQuickEffects[i];
        m_sliders[i] = new QuickEffectSlider(type, 0, m_sliderBox);
        sliders->addWidget(m_sliders[i]);
        // The type is captured by value because the loop variable is gone by the time a slider
        // moves.
        connect(m_sliders[i], &QuickEffectSlider::valueChanged, this,
                [this, type](double value) { onQuickSliderChanged(type, value); });
    }
    idle->addWidget(m_sliderBox);
    idle->addStretch(1);
    m_todayBox = new QWidget(m_idle);
    auto *today = new QHBoxLayout(m_todayBox);
    today->setContentsMargins(0, 0, 0, 0);
    today->setSpacing(4);
    auto *pageIcon = new QLabel(materialIcon(0xe8ad), m_todayBox); // "print"
    pageIcon->setFont(materialIconFont(16));
    today->addWidget(pageIcon);
    m_today = new TextLabel;
    m_today->setObjectName(u"statusTodayPages"_s);
    QFont eleven = font();
    eleven.setPointSize(11);
    m_today->setFont(eleven);
    today->addWidget(m_today);
    idle->addWidget(m_todayBox);
    m_version = new TextLabel;
    m_version->setObjectName(u"statusVersion"_s);
    m_version->setFont(small);
    idle->addWidget(m_version);
    outer->addWidget(m_idle);

    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName(u"statusProgressRow"_s);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(12);
    auto *printerIcon = new QLabel(materialIcon(0xe8ad), m_progressRow);
    printerIcon->setFont(materialIconFont(18));
    progress->addWidget(printerIcon);
    m_printingText = new TextLabel;
    progress->addWidget(m_printingText);
    m_bar = new QProgressBar(m_progressRow);
    m_bar->setObjectName(u"statusPrintProgress"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    progress->addWidget(m_bar, 1);
    m_pages = new TextLabel;
    m_pages->setObjectName(u"statusPrintPages"_s);
    progress->addWidget(m_pages);
    m_jobState = new TextLabel;
    m_jobState->setObjectName(u"statusPrintJobState"_s);
    m_jobState->setVisible(false);
    progress->addWidget(m_jobState);
    m_cancel = new QPushButton(m_progressRow);
    m_cancel->setObjectName(u"statusCancelPrint"_s);
    m_cancel->setFlat(true);
    // Dropping the task does not stop the coroutine: it runs on by itself after its first wait,
    // which is why cancelPrint guards against the bar being deleted.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        QCoro::Task<> asking = cancelPrint();
        Q_UNUSED(asking);
    });
    progress->addWidget(m_cancel);
    outer->addWidget(m_progressRow);

    // The fixed texts are read in refresh, so they follow a language switch.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &PrintStatusBar::refresh);
    if (m_services.edits)
        connect(&m_services.edits->revision(), &IntNotifier::changed, this, &PrintStatusBar::refresh);
    if (m_services.progress)
        connect(m_services.progress, &PrintProgress::changed, this, &PrintStatusBar::refresh);
    // A job that did not print says so, and how many pages came out.
    if (m_services.monitor) {
        // An end for which jobEndText gives no text is passed over silently.
        connect(m_services.monitor, &PrintQueueMonitor::jobEnded, this, [this](const PrintJobEnd &end) {
            if (const QString text = jobEndText(end); !text.isEmpty())
                snack(text, SnackStyle::error);
        });
    }
    // Has to come last, as refresh touches widgets of both rows without null checks.
    refresh();
}

PrintStatusBar::~PrintStatusBar() = default;

void PrintStatusBar::setLook(const PrintStatusBarLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    refresh();
}

bool PrintStatusBar::showsProgress() const
{
    return m_services.progress && m_services.progress->active();
}

QuickEffectSlider *PrintStatusBar::quickSlider(EffectType type) const
{
    for (QuickEffectSlider *slider : m_sliders) {
        if (slider->type() == type)
            return slider;
    }
    return nullptr;
}

// With no photo selected, one slider stands for many photos. If neutral is 0 and the photos have
// 0, 0.3 and 0.5 in store order, it shows 0.3; photos further on are not looked at.
double PrintStatusBar::quickSliderValue(EffectType type) const
{
    const double neutral = neutralValue(type);
    if (!m_services.edits)
        return neutral;
    if (m_look.photoId)
        return m_services.edits->effectsFor(*m_look.photoId).valueOf(type);
    if (m_services.images) {
        for (const ImageItem &photo : m_services.images->images()) {
            const double value = m_services.edits->effectsFor(photo.id()).valueOf(type);
            if (value != neutral)
                return value;
        }
    }
    return neutral;
}

// With no photo selected, the one value replaces whatever each photo had for this effect, so
// differing values become equal. Without an edit store nothing is written and edited() is not
// emitted.
void PrintStatusBar::onQuickSliderChanged(EffectType type, double value)
{
    if (!m_services.edits)
        return;
    if (m_look.photoId) {
        m_services.edits->setEffect(*m_look.photoId, type, value);
    } else if (m_services.images) {
        QStringList ids;
        for (const ImageItem &photo : m_services.images->images())
            ids << photo.id();
        m_services.edits->setEffectForPhotos(ids, type, value);
    }
    refresh();
    emit edited();
}

QCoro::Task<> PrintStatusBar::cancelPrint()
{
    // The bar may be deleted while the question or the printer call is pending. Members may be
    // touched after a wait only once this pointer has been tested.
    QPointer<PrintStatusBar> self(this);
    bool confirmed = false;
    if (m_services.confirmCancel)
        confirmed = co_await m_services.confirmCancel(this);
    else
        confirmed = co_await askToCancel(this);
    if (!self || !confirmed)
        co_return;
    // Marked before the wait, so that while the request runs refresh shows a busy bar and hides
    // the cancel button, which keeps a second request from being started there.
    if (m_services.progress)
        m_services.progress->markCancelling();
    // Having no printer service counts as not cancelled and takes the same path as a failed
    // cancel.
    const bool cancelled = m_services.printers ? co_await m_services.printers->cancelPrintJob() : false;
    if (!self)
        co_return;
    // With no job cancelled, the watch is ended here; after a successful cancel the monitor is
    // left running.
    if (!cancelled && m_services.monitor)
        m_services.monitor->stop();
    if (cancelled)
        snack(tv::tr(u"ההדפסה בוטלה. דפים שכבר נשלחו למדפסת עשויים עדיין לצאת"_s), SnackStyle::notice);
    else
        snack(tv::tr(u"ההדפסה כבר הסתיימה"_s), SnackStyle::quiet);
}

void PrintStatusBar::snack(const QString &text, SnackStyle style)
{
    emit snackShown(text, style);
    showAppSnackBar(this, text, style, m_clock);
}

void PrintStatusBar::refresh()
{
    const bool printing = showsProgress();
    m_printingText->setText(tv::tr(u"מדפיס"_s));
    m_cancel->setText(tv::tr(u"בטל הדפסה"_s));
    // Reserves room for three-digit counts, so the progress bar beside it keeps its width as the
    // numbers grow. It is measured on each refresh because the translated text changes width with
    // the language.
    m_pages->setMinimumWidth(
        m_pages->fontMetrics().horizontalAdvance(tv::tr(u"{0} / {1} דפים"_s, {u"999"_s, u"999"_s})));
    m_idle->setVisible(!printing);
    m_progressRow->setVisible(printing);
    if (printing) {
        const PrintProgress &p = *m_services.progress;
        // A total below 1 would make the division below meaningless. A range of 0 to 0 is Qt's
        // busy indicator, without a percentage.
        if (p.totalPages() < 1 || p.cancelling()) {
            m_bar->setRange(0, 0);
        } else {
            // Progress is shown in thousandths: 3 of 7 pages gives 0.4286 and so 429. The clamp
            // keeps a count beyond the total, such as 8 of 7, at 1000.
            m_bar->setRange(0, 1000);
            const double share = std::clamp(double(p.pagesDone()) / p.totalPages(), 0.0, 1.0);
            m_bar->setValue(int(std::lround(share * 1000)));
        }
        m_pages->setText(
            tv::tr(u"{0} / {1} דפים"_s, {QString::number(p.pagesDone()), QString::number(p.totalPages())}));
        const QString condition = jobConditionText(p.condition(), p.reason());
        m_jobState->setText(condition);
        m_jobState->setVisible(!condition.isEmpty());
        m_cancel->setVisible(!p.cancelling());
        // The idle row is left stale while hidden. A look set meanwhile is already stored, and the
        // refresh after the job ends applies it.
        return;
    }
    const bool photos = m_look.statistics.value(u"totalImages"_s).toInt() > 0;
    // Kept apart from the box's visibility, because fitIdleRow may hide sliders that are wanted
    // and must know to bring them back when there is room.
    m_slidersWanted = photos && m_services.edits;
    if (photos) {
        for (QuickEffectSlider *slider : m_sliders) {
            // Without the blocker, setting the value could emit valueChanged and land in
            // onQuickSliderChanged. Merely showing the first edited photo's value would then write
            // it to all photos.
            const QSignalBlocker quiet(slider);
            slider->setValue(quickSliderValue(slider->type()));
        }
    }
    const bool counted = m_services.statistics && m_services.statistics->isLoaded();
    m_todayBox->setVisible(counted);
    if (counted)
        m_today->setText(tv::tr(u"היום: {0} דפים"_s, {QString::number(m_services.statistics->todayStats().pages)}));
    m_version->setText(m_look.versionLabel);
    // Runs after the texts and m_slidersWanted are set, since the fit depends on both.
    fitIdleRow();
}

void PrintStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitIdleRow();
}

// Tries the full row first and hides step by step, so widening the bar brings parts back. At a
// width of 624 the margins leave 600: a row needing 1000 loses the version, and if it still needs
// 920 it loses the sliders too.
void PrintStatusBar::fitIdleRow()
{
    // Beside a side panel in a small window the row is narrower than all
    // it holds: the version goes first, then the quick sliders (the effects
    // panel has the same three), rather than every part being cut.
    const int room = width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // The layout caches its minimum size, so it is invalidated before each measurement to count
    // the parts just shown or hidden.
    const auto fits = [this, room] {
        m_idle->layout()->invalidate();
        return m_idle->layout()->minimumSize().width() <= room;
    };
    m_version->setVisible(true);
    m_sliderBox->setVisible(m_slidersWanted);
    if (!fits())
        m_version->setVisible(false);
    if (m_slidersWanted && !fits())
        m_sliderBox->setVisible(false);
}

void PrintStatusBar::paintEvent(QPaintEvent *)
{
    // The faint line along the top edge is drawn after the background so that it blends over it.
    // Colours are read at each paint, so a repaint picks up a changed theme.
    QPainter p(this);
    p.fillRect(rect(), currentAppTheme().colors.surfaceContainerLow);
    p.fillRect(QRect(0, 0, width(), 1), withOpacity(currentAppTheme().colors.outline, 0.2));
}

} // namespace tv
