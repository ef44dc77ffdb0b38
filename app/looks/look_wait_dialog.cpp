/*
 * Holds an action back until the work on looks is finished, and shows how far it is in a modal
 * dialog. awaitLookProcessing answers at once when nothing is pending; otherwise it opens the
 * dialog, starts runLookWait and suspends on the result in the shared LookWait. runLookWait
 * follows the running batches first and bakes what is stale after them, and its counts reach the
 * dialog through LookWait::show. Finished bakes, a cancel and the end of the service all complete
 * that one result, and whichever comes first ends the wait.
 */
#include "app/looks/look_wait_dialog.h"

#include "app/core/completion.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kContentWidth = 320;
// One step of the spinner and of the moving bar.
constexpr int kFrameMs = 40;

QColor primaryColour()
{
    return currentAppTheme().colors.primary;
}

} // namespace

// A 14 px ring with a turning gap: work goes on, no amount is known.
class LookWaitSpinner : public QWidget
{
public:
    explicit LookWaitSpinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
        m_timer.setInterval(kFrameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // 18 degrees every 40 ms: twenty steps, so one turn takes about 0.8 seconds.
            m_angle = (m_angle + 18) % 360;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(primaryColour(), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Half the pen's width is taken off at each side, so the 2 px stroke stays inside the
        // widget.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        // drawArc counts in sixteenths of a degree and counter-clockwise. The negative start makes
        // the ring turn clockwise, and a span of 270 degrees leaves a quarter open as the gap.
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// One line, cut with an ellipsis where it does not fit.
class LookWaitLabel : public QWidget
{
public:
    explicit LookWaitLabel(QWidget *parent)
        : QWidget(parent)
    {
        QFont f = font();
        f.setPointSizeF(13);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Together with minimumSizeHint this lets the layout make the label narrower than its
        // text; a long batch name is cut instead of widening the dialog.
        setMinimumWidth(1);
    }
    void setText(const QString &text)
    {
        m_text = text;
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    // Worked out from the present width at each call. m_text keeps the whole text, so a wider
    // label shows more of it again.
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideRight, width()); }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {1, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(rect(), int(side | Qt::AlignVCenter) | Qt::TextSingleLine, shownText());
    }

private:
    QString m_text;
};

// A 4 px bar with round ends: the fraction done, or a moving piece while
// the total is unknown.
class LookWaitBar : public QWidget
{
public:
    explicit LookWaitBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_timer.setInterval(kFrameMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // 0.03 every 40 ms brings the phase round in about 1.3 seconds; fmod keeps it below 1.
            m_phase = std::fmod(m_phase + 0.03, 1.0);
            update();
        });
    }
    // The timer runs only while there is no value. The constructor does not start it, so a new bar
    // stands still until the first call without a value. The phase is kept when a value stops the
    // timer, and a later sweep goes on from there.
    void setValue(std::optional<double> value)
    {
        m_value = value ? std::optional<double>(std::clamp(*value, 0.0, 1.0)) : std::nullopt;
        if (m_value)
            m_timer.stop();
        else if (!m_timer.isActive())
            m_timer.start();
        update();
    }
    std::optional<double> value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor primary = primaryColour();
        painter.setBrush(withOpacity(primary, 0.2));
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
        painter.setBrush(primary);
        const double w = width();
        double from = 0;
        double to = 0;
        if (m_value) {
            to = w * *m_value;
        } else {
            // A third of the bar sweeping across.
            from = (m_phase * 1.33 - 0.33) * w;
            to = from + w / 3;
        }
        // The moving piece begins and ends outside the bar, and the cut lets it slide in and out.
        // At a width of 300 and phase 0 it reaches from -99 to 1 and one pixel shows; at phase 0.5
        // it fills 100.5 to 200.5; near phase 1 it starts at the far edge.
        from = std::max(0.0, from);
        to = std::min(w, to);
        // A value of 0 ends here, with the pale track already drawn; the rounded piece is not
        // drawn at zero width.
        if (to <= from)
            return;
        QRectF filled(from, 0, to - from, height());
        // Mirrored for right-to-left text: in a bar 300 wide, a quarter done is 0 to 75 and moves
        // to 225 to 300.
        if (layoutDirection() == Qt::RightToLeft)
            filled.moveLeft(w - filled.right());
        painter.drawRoundedRect(filled, 2, 2);
    }

private:
    QTimer m_timer;
    std::optional<double> m_value;
    double m_phase = 0;
};

// The dialog belongs to the top-level window of the given widget, not to the widget, so it does
// not vanish with a page that is deleted inside that window.
LookWaitDialog::LookWaitDialog(const QString &title, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr)
{
    setObjectName(u"lookWaitDialog"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(16);

    QLabel *heading = plainDialogLabel(title, this);
    heading->setObjectName(u"lookWaitTitle"_s);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(16);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto *content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_spinner = new LookWaitSpinner(content);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_label = new LookWaitLabel(content);
    m_label->setObjectName(u"lookWaitLabel"_s);
    row->addWidget(m_label, 1);
    m_count = new QLabel(content);
    m_count->setObjectName(u"lookWaitCount"_s);
    m_count->setTextFormat(Qt::PlainText);
    QFont countFont = m_count->font();
    countFont.setPointSizeF(12.5);
    countFont.setBold(true);
    // The interface fonts (DejaVu, Noto) draw their digits at one width
    // already, so the count does not jitter as it grows; Qt 6.4 cannot ask
    // for tabular figures by name.
    m_count->setFont(countFont);
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, primaryColour());
    m_count->setPalette(countPalette);
    row->addWidget(m_count, 0);
    column->addLayout(row);
    m_bar = new LookWaitBar(content);
    m_bar->setObjectName(u"lookWaitBar"_s);
    column->addWidget(m_bar);
    layout->addWidget(content);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, this);
    connect(m_cancel, &QPushButton::clicked, this, &LookWaitDialog::reject);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // The state before any report: no label, a hidden count and the moving bar. This call also
    // starts the bar's timer.
    setProgress({});
}

// The total decides what is shown. 3 of 12 gives the count 3/12 and a bar at 0.25; a total of 0
// hides the count and sets the bar moving, which also avoids the division by zero.
void LookWaitDialog::setProgress(const LookWaitProgress &progress)
{
    m_progress = progress;
    m_label->setText(progress.label);
    m_count->setText(countText());
    m_count->setVisible(progress.total > 0);
    m_bar->setValue(progress.total > 0 ? std::optional<double>(double(progress.done) / progress.total) : std::nullopt);
    emit progressShown();
}

QString LookWaitDialog::countText() const
{
    if (m_progress.total <= 0)
        return {};
    return QString::number(m_progress.done) + u'/' + QString::number(m_progress.total);
}

std::optional<double> LookWaitDialog::barValue() const
{
    return m_bar->value();
}

void LookWaitDialog::reject()
{
    // The dialog is closed before the signal goes out. With WA_DeleteOnClose Qt defers the
    // deletion to the event loop, so the object still exists for the emit.
    QDialog::reject();
    emit cancelRequested();
}

// ---- the wait

namespace {

// The state shared by the waiting coroutine, the working coroutine and the callbacks. It is held
// by shared_ptr because the bakes may outlast the answer after a cancel. Service and dialog can
// each be destroyed earlier, hence the QPointers, which have to be tested before use.
struct LookWait
{
    QPointer<LrLookService> service;
    bool rawOnly = false;
    std::optional<QStringList> ids;
    Completion<bool> result;
    LookWaitProgress progress;
    QPointer<LookWaitDialog> dialog;

    bool batchRunning() const { return service && service->runningBatches() > 0; }
    QString label() const
    {
        // batchRunning is also false once the service is gone, so the line below it may use the
        // service without a test of its own.
        if (!batchRunning())
            return tv::tr(u"מסיים לעבד את עריכת התמונות"_s);
        return service->batchLabel().value_or(tv::tr(u"מעבד את עריכת התמונות"_s));
    }
    // None stands for every look. rawOnly narrows a given list of ids and has no effect without
    // one.
    std::optional<QStringList> targets() const
    {
        if (rawOnly && ids && service)
            return service->rawStaleIds(*ids);
        return ids;
    }
    void show(int done, int total)
    {
        // After a cancel the bakes go on and still report; those reports end here and no longer
        // touch the progress or the dialog.
        if (result.isDone())
            return;
        // The label is asked for again at each report, so it changes by itself when the batches
        // end and the bakes begin.
        progress = {label(), done, total};
        if (dialog)
            dialog->setProgress(progress);
    }
};

// The pointer is taken by value so that the coroutine's frame keeps the state alive across its
// suspensions, even after awaitLookProcessing has returned.
QCoro::Task<> runLookWait(std::shared_ptr<LookWait> wait)
{
    auto onProgress = [wait](int done, int total) { wait->show(done, total); };
    if (wait->batchRunning()) {
        co_await wait->service->waitWhileBatchesRun(onProgress);
        // Leaves the result open: the handler on the service's destroyed signal completes it with
        // false.
        if (!wait->service)
            co_return;
    }
    // Worked out after the batches have ended, so that looks they left stale are baked too.
    const std::optional<QStringList> targets = wait->targets();
    wait->show(0, targets ? int(targets->size()) : wait->service->staleCount());
    co_await wait->service->bakePendingLooks(targets, onProgress);
    // A cancel came first when the result is done already: the bakes went
    // on in the background and nobody waits for them.
    wait->result.complete(true);
}

// How many of the photos go on without their edits, said before the
// action starts; the action goes on either way.
QCoro::Task<> noticeFailedBakes(LrLookService &service, QPointer<QWidget> screen, QString title,
                                std::optional<QStringList> ids)
{
    const int failed = service.failedBakeCount(ids);
    // Without a failure there is nothing to say, and without the screen there is no window to show
    // it on.
    if (failed <= 0 || !screen)
        co_return;
    QDialog *notice = newAppDialog(screen);
    notice->setObjectName(u"lookFailedNotice"_s);
    notice->setWindowTitle(title);
    auto *layout = new QVBoxLayout(notice);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(16);
    QLabel *text = plainDialogLabel(
        tv::tr(u"לא ניתן היה להחיל את העריכה על {0} תמונות. הן ימשיכו בלי העריכה."_s, {QString::number(failed)}),
        notice);
    text->setObjectName(u"lookFailedText"_s);
    text->setMinimumWidth(kContentWidth);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *ok = dialogButton(tv::tr(u"אישור"_s), kDialogActionButton, true, notice);
    QObject::connect(ok, &QPushButton::clicked, notice, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The caller is held until the notice is closed, so its own answer, and with it the action,
    // comes after the notice.
    co_await runDialog(notice);
}

} // namespace

QCoro::Task<bool> awaitLookProcessing(LrLookService &service, QWidget *context, QString title, AwaitLookOptions options)
{
    // The widget may be deleted during any of the suspensions below; the notices test this pointer
    // instead of using context.
    QPointer<QWidget> screen(context);
    auto wait = std::make_shared<LookWait>();
    wait->service = &service;
    wait->rawOnly = options.rawOnly;
    wait->ids = options.photoIds;

    // The short way is open only while no batch runs. A running batch may still leave looks to
    // bake, so a check for pending bakes would come too early.
    if (service.runningBatches() == 0) {
        const std::optional<QStringList> targets = wait->targets();
        const bool pending = targets ? service.hasPendingBakes(*targets) : service.hasAnyStale();
        if (!pending) {
            co_await noticeFailedBakes(service, screen, title, wait->ids);
            co_return true;
        }
    }
    // The screen that asked is gone: there is no one to show the wait to.
    if (!screen)
        co_return false;

    int done = 0;
    int total = 0;
    // A batch that has reported gives its own counts. One that has begun but not reported has no
    // progress yet, and the number of stale looks stands in as the total with 0 done.
    if (const std::optional<BatchProgress> &batch = service.batchProgress()) {
        done = batch->done;
        total = batch->total;
    } else {
        total = wait->ids ? service.staleCountOf(*wait->ids) : service.staleCount();
    }
    wait->progress = {wait->label(), done, total};

    auto *dialog = new LookWaitDialog(title, screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setProgress(wait->progress);
    wait->dialog = dialog;
    // After the click, not inside it; on the application, since the closed
    // dialog is deleted before a call queued on it would arrive.
    QObject::connect(dialog, &LookWaitDialog::cancelRequested, [wait] {
        QTimer::singleShot(0, QCoreApplication::instance(), [wait] { wait->result.complete(false); });
    });
    // open returns at once, unlike exec, so the function goes on to start the work while the
    // dialog is up.
    dialog->open();
    // Its batches and bakes never report again once the service is gone:
    // the wait ends there, after the service's own destruction has run.
    const std::weak_ptr<LookWait> weakWait = wait;
    // The pointer is weak so that this connection does not keep the wait alive. The application is
    // the context because the service is already being destroyed when the signal comes.
    const QMetaObject::Connection serviceGone
        = QObject::connect(&service, &QObject::destroyed, QCoreApplication::instance(), [weakWait] {
              QTimer::singleShot(0, QCoreApplication::instance(), [weakWait] {
                  if (const std::shared_ptr<LookWait> wait = weakWait.lock())
                      wait->result.complete(false);
              });
          });

    // Started after the dialog and both ways of ending early are in place, because a QCoro task
    // runs at once up to its first suspension. It is not awaited: a cancel has to answer while the
    // bakes are still running, and giving up the task does not stop them.
    QCoro::Task<> work = runLookWait(wait);
    const bool answer = co_await wait->result;
    QObject::disconnect(serviceGone);
    // After a cancel the dialog is already hidden or deleted. It is still open when the bakes
    // finished or the service went away.
    if (wait->dialog && wait->dialog->isVisible()) {
        // Closed from here, not by the user: no cancel.
        QObject::disconnect(wait->dialog, &LookWaitDialog::cancelRequested, nullptr, nullptr);
        wait->dialog->done(QDialog::Accepted);
    }
    // service is a plain reference and may dangle after the wait; the QPointer tells whether it
    // may still be used. After a cancel no notice is shown.
    if (answer && wait->service)
        co_await noticeFailedBakes(service, screen, title, wait->ids);
    co_return answer;
}

} // namespace tv
