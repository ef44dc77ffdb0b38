/*
 * Takes a print from the button press to the recorded statistics. onPrintPressed() waits for photo
 * edits, checks the request and hands a Press to runPrinting(), which gets the pages prepared and
 * sends them through printPreparedPages(), or through printDirectStep() when there are none or
 * sending failed before the hand-over. onJobSubmitted() marks the hand-over: from there a failure
 * is not retried, the queue monitor watches the job and cancelling asks the host. Cancelling sets
 * m_printCancelled, which the road tests after its waits, and raises m_printRunId so that late
 * progress is dropped.
 */
#include "app/printui/print_road.h"

#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/print_look_sources.h"
#include "app/printprep/print_service.h"
#include "app/printui/billing.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/printui/temp_print_files.h"
#include "common/numbers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace tv {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Marks a failure whose text already reads as a print error; onPrintFailed() shows such a text
// without a second prefix.
const QString kExecuteError = u"EXECUTE_ERROR"_s;

// The set-default request runs while the pages are prepared; both paths
// wait for it right before the hand-over, so the job never goes out before
// the printer and paper were switched.
QCoro::Task<> setDefaultThen(QPointer<PrinterService> printers, QString printer, std::optional<QString> paper,
                             Completion<bool> done)
{
    // The result is not looked at, and done completes with true also when the service is gone. The
    // value is therefore no sign of success, only that the request is over and a waiting path may
    // go on.
    if (printers)
        co_await printers->setDefaultPrinterAndPaper(printer, paper);
    done.complete(true);
}

// Wraps the completion in a task, the form the direct path's awaitSetDefault returns. It is taken
// by value, so the coroutine holds its own copy.
QCoro::Task<> awaitCompletion(Completion<bool> done)
{
    co_await done;
}

} // namespace

// What one press carries through the road. It lives in the frame of onPrintPressed(), which awaits
// the steps that take it by reference, so it outlasts them.
struct PrintRoad::Press
{
    int run = 0;
    PrintRequest request;
    QString printerName;
    PaperSize paper;
    double gamma = 1;
    PrintPageSettings settings;
    Completion<bool> setDefault;
};

// Photos set to zero copies are left out, so edits still pending on them do not hold up a print.
QStringList PrintRequest::idsWithCopies() const
{
    QStringList ids;
    for (const ImageItem &photo : currentPhotos) {
        if (photo.duplicateCount() > 0)
            ids.push_back(photo.id());
    }
    return ids;
}

MarginsMap PrintRequest::marginsMm() const
{
    return {
        {u"top"_s, marginTopMm}, {u"right"_s, marginRightMm}, {u"bottom"_s, marginBottomMm}, {u"left"_s, marginLeftMm}};
}

// m_clock reads m_links and not links, which has been moved from by then. m_links therefore has to
// stay declared before m_clock.
PrintRoad::PrintRoad(PrintRoadLinks links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_clock(m_links.clock ? *m_links.clock : systemClock())
{
}

PrintRoad::~PrintRoad() = default;

// No value means there is nothing to cancel at this stage. Otherwise the stage's own label is
// used, or the general one when it set none.
std::optional<QString> PrintRoad::cancelLabel() const
{
    if (m_cancelMode == CancelMode::none)
        return std::nullopt;
    return m_cancelLabel.value_or(tv::tr(u"ביטול"_s));
}

// Maps a stage of the preparation to one bar: sources fill 0 to 0.33, page building 0.35 to 1.
// With 3 of 4 done that is 0.2475 and 0.8375. The stages are told apart by their English message
// texts, tested in order, so a reworded message falls through to the last line and is shown as it
// came.
PrintOverlayStatus PrintRoad::printStageStatus(int done, int total, const QString &message)
{
    // A total below 1 gives 0, which avoids dividing by zero and a clamp whose upper bound lies
    // below its lower one.
    const double x = total < 1 ? 0.0 : double(std::clamp(done, 0, total)) / total;
    if (message.contains(u"Complete"_s))
        return {1.0, tv::tr(u"כמעט מוכן..."_s), std::nullopt};
    if (message.contains(u"Creating print pages"_s)) {
        const QString assembling = tv::tr(u"מרכיב עמודים להדפסה..."_s);
        // Before the first page is done there is no fraction to show, so the bar does not jump to
        // 0.35 at once.
        if (done > 0)
            return {x * 0.65 + 0.35, assembling, std::nullopt};
        return {std::nullopt, assembling, std::nullopt};
    }
    if (message == u"Preparing sources"_s) {
        const QString preparing = tv::tr(u"מכין את התמונות להדפסה..."_s);
        if (total < 1)
            return {std::nullopt, preparing, std::nullopt};
        return {x * 0.33, preparing,
                tv::tr(u"{0} / {1} תמונות"_s, {QString::number(std::clamp(done, 0, total)), QString::number(total)})};
    }
    if (message == u"Applying edits"_s)
        return {0.0, tv::tr(u"מחיל את עריכת התמונות..."_s), std::nullopt};
    if (message.contains(u"Preparing images"_s) || message.contains(u"Processing"_s))
        return {std::nullopt, tv::tr(u"מעבד תמונות..."_s), std::nullopt};
    return {total < 1 ? std::nullopt : std::optional<double>(x), message, std::nullopt};
}

// Without a callback the road counts as shown.
bool PrintRoad::isShown() const
{
    return !m_links.isShown || m_links.isShown();
}

// Messages raised while the road is not shown are dropped, not kept for later.
void PrintRoad::snack(const QString &text, PrintSnackTone tone)
{
    if (isShown())
        emit snackRequested(text, tone);
}

void PrintRoad::setPrinting(bool printing)
{
    if (m_isPrinting == printing)
        return;
    m_isPrinting = printing;
    emit isPrintingChanged(printing);
}

void PrintRoad::setWaitingForEdits(bool waiting)
{
    m_waitingForEdits = waiting;
    emit waitingForEditsChanged(waiting);
}

// A running batch counts whichever photos it is working on; waiting bakes count only for photos
// that will be printed.
bool PrintRoad::looksPending(const PrintRequest &request) const
{
    if (!m_links.looks)
        return false;
    return m_links.looks->runningBatchCount() > 0 || m_links.looks->hasPendingBakes(request.idsWithCopies());
}

// Without a callback there is nothing to wait for and the answer is true. On false
// onPrintPressed() gives up the press. The request is read again here for the ids.
QCoro::Task<bool> PrintRoad::waitForPendingEdits(bool printing)
{
    if (!m_links.awaitLookProcessing)
        co_return true;
    const QString title
        = printing ? tv::tr(u"ההדפסה תתחיל כשהעיבוד יסתיים"_s) : tv::tr(u"הייצוא יתחיל כשהעיבוד יסתיים"_s);
    const QStringList ids = m_links.request ? m_links.request().idsWithCopies() : QStringList();
    co_return co_await m_links.awaitLookProcessing(title, printing, ids);
}

QCoro::Task<> PrintRoad::nextTurn()
{
    // One turn of the event loop, so the overlay is drawn before long work.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Opens the overlay, or changes the text and cancel mode of an open one, so successive stages can
// call it without closing it in between. The edit counts are cleared only on opening.
void PrintRoad::showProgressOverlay(const QString &message, CancelMode mode, std::optional<QString> label)
{
    if (!isShown())
        return;
    m_cancelMode = mode;
    m_cancelLabel = std::move(label);
    if (m_overlayVisible) {
        if (m_status)
            m_status = PrintOverlayStatus {std::nullopt, message, std::nullopt};
    } else {
        m_overlayVisible = true;
        m_editCounts.reset();
        m_status = PrintOverlayStatus {std::nullopt, message, std::nullopt};
    }
    emit overlayChanged();
}

// Does nothing when the overlay is already closed, so recordPrintStatistics() and the closing
// steps can both call it. The cancel mode is left to the caller.
void PrintRoad::hideProgressOverlay()
{
    if (!isShown() || !m_overlayVisible)
        return;
    m_overlayVisible = false;
    m_status.reset();
    emit overlayChanged();
}

void PrintRoad::cancel()
{
    switch (m_cancelMode) {
    case CancelMode::none:
        return;
    case CancelMode::beforeSubmit:
        cancelBeforeSubmit();
        return;
    case CancelMode::afterSubmit: {
        // The task has started by the time it is returned and runs on after this handle is
        // dropped.
        QCoro::Task<> asking = onCancelPrintPressed();
        Q_UNUSED(asking);
        return;
    }
    }
}

// Nothing has reached the host at this stage, so cancelling means stopping the preparation and
// letting the road find m_printCancelled.
void PrintRoad::cancelBeforeSubmit()
{
    m_printCancelled = true;
    ++m_printRunId; // progress of the abandoned run is dropped from now on
    m_links.preparer->abortRun();
    hideProgressOverlay();
    // isPrinting stays set: the road notices the flag after its current wait
    // and ends through its closing steps. Clearing it here would let a new
    // press start a second road beside the one still running.
}

// Cancels after the hand-over, when only the host can tell whether there was still a job to stop.
// Its answer goes to m_lateCancelFound, from which runPrinting() decides whether the print is
// counted.
QCoro::Task<> PrintRoad::onCancelPrintPressed()
{
    logLine(u"[PRINT_PATH] user pressed cancel-print"_s);
    if (!isShown())
        co_return;
    QPointer<PrintRoad> self(this);
    m_printCancelled = true;
    ++m_printRunId;
    // A second press during the wait finds no cancel mode and does nothing. m_cancelInFlight has
    // to be set before the wait, as it tells runPrinting() to wait for cancelSettled.
    m_cancelMode = CancelMode::none;
    m_cancelInFlight = true;
    if (m_status)
        m_status = PrintOverlayStatus {std::nullopt, tv::tr(u"מבטל הדפסה..."_s), std::nullopt};
    emit overlayChanged();

    const bool cancelled = co_await m_links.printers->cancelPrintJob();
    if (!self)
        co_return;
    // Both fields are set before cancelSettled is emitted, because runPrinting() reads the answer
    // when that signal wakes it.
    m_cancelInFlight = false;
    m_lateCancelFound = cancelled;
    if (isShown()) {
        if (m_status) {
            m_status = PrintOverlayStatus {
                std::nullopt, cancelled ? tv::tr(u"מבטל הדפסה..."_s) : tv::tr(u"ההדפסה כבר הסתיימה"_s), std::nullopt};
            emit overlayChanged();
        }
        if (cancelled)
            snack(tv::tr(u"ההדפסה בוטלה. דפים שכבר נשלחו למדפסת עשויים עדיין לצאת"_s), PrintSnackTone::notice);
        else
            snack(tv::tr(u"לא נמצאה הדפסה פעילה לביטול"_s), PrintSnackTone::quiet);
    }
    // Emitted also when the road is no longer shown; otherwise runPrinting() would go on waiting
    // and m_isPrinting would stay set.
    emit cancelSettled();
}

// Drops progress that belongs to an earlier or cancelled run, recognised by its number, and
// progress that arrives with no overlay status to update.
void PrintRoad::onPrintProgress(int run, int done, int total, const QString &message,
                                const std::optional<QString> &detail)
{
    Q_UNUSED(detail);
    if (run != m_printRunId || !m_status)
        return;
    if (message == u"Applying edits"_s)
        m_editCounts = std::pair(done, total);
    m_status = printStageStatus(done, total, message);
    emit overlayChanged();
}

// Runs at the hand-over on both paths. m_submitted rules out a second sending, and
// m_submittedPages later caps the counted pages.
void PrintRoad::onJobSubmitted(int pageCount)
{
    m_submitted = true;
    m_submittedPages = pageCount;
    logLine(u"[PRINT_PATH] job submitted to spooler — pages="_s + QString::number(pageCount) + u" mounted="_s
            + flag(isShown()) + u" dialogOpen="_s + flag(m_overlayVisible) + u" notifier="_s
            + flag(m_status.has_value()) + u" windows=true"_s);
    if (m_links.monitor)
        m_links.monitor->start(pageCount, m_submittedPrinter);
    else
        logLine(u"[PRINT_PATH] could not start queue monitor: no monitor"_s);
    if (isShown()) {
        // From here cancel() asks the host instead of stopping the preparation.
        m_cancelMode = CancelMode::afterSubmit;
        m_cancelLabel = tv::tr(u"בטל הדפסה"_s);
        if (m_status)
            m_status = PrintOverlayStatus {std::nullopt, tv::tr(u"שולח למדפסת..."_s), std::nullopt};
        emit overlayChanged();
    }
}

// The failure is shown as it stands when its code says it already reads as a print error, and gets
// the print-error prefix otherwise.
void PrintRoad::onPrintFailed(const AppFailure &failure)
{
    logLine(u"DEBUG: PrintSidebar - Print error: "_s + failure.message);
    // The prepared path's failures and the direct path's own ones already
    // read as a print error.
    const bool readsAsPrintError
        = failure.code == kExecuteError || failure.code == QString::fromLatin1(kAdvPrintErrorCode);
    const QString text = readsAsPrintError ? failure.message : tv::tr(u"שגיאה בהדפסה: {0}"_s, {failure.message});
    snack(text, PrintSnackTone::error);
}

QCoro::Task<> PrintRoad::onPrintPressed()
{
    if (m_isPrinting) {
        logLine(u"[PRINT_PATH] print already in progress — ignoring this request"_s);
        co_return;
    }
    QPointer<PrintRoad> self(this);
    // m_isPrinting is not set during this wait, so m_waitingForEdits is what turns further presses
    // away.
    if (looksPending(m_links.request())) {
        if (m_waitingForEdits)
            co_return; // the first press goes on by itself
        setWaitingForEdits(true);
        const bool done = co_await waitForPendingEdits(true);
        if (!self)
            co_return;
        setWaitingForEdits(false);
        // The road may have been hidden, or another print begun, while the edits were finishing.
        if (!done || !isShown() || m_isPrinting)
            co_return;
    }

    Press press;
    m_printCancelled = false;
    // The new number makes progress from an earlier run fail the test in onPrintProgress().
    press.run = ++m_printRunId;
    // Read after the wait: baking points the photos at their baked files.
    press.request = m_links.request();
    PrintRequest &request = press.request;
    if (request.currentPhotos.empty()) {
        snack(tv::tr(u"אנא בחר תמונות להדפסה"_s), PrintSnackTone::notice);
        co_return;
    }
    // runPrinting() dereferences the paper and the printer without asking again, so both must be
    // present before it is called.
    if (!request.selectedPaper) {
        snack(tv::tr(u"אנא בחר גודל דף"_s), PrintSnackTone::notice);
        co_return;
    }
    if (!request.selectedPrinter) {
        // The default printer stands in for a missing choice and is announced through
        // printerChosen. If the lookup fails or finds none, the press ends with a notice.
        const Result<std::optional<PrinterModel>> found = co_await m_links.printers->getDefaultPrinter();
        if (!self)
            co_return;
        if (found.isSuccess() && found.value() && isShown()) {
            request.selectedPrinter = *found.value();
            emit printerChosen(*found.value());
        }
        if (!request.selectedPrinter) {
            snack(tv::tr(u"לא נמצאה מדפסת זמינה להדפסה"_s), PrintSnackTone::notice);
            co_return;
        }
    }

    // The returns above need no cleaning up. From here each way out of runPrinting(), an exception
    // included, comes back to the closing steps as long as the road exists.
    setPrinting(true);
    emit stallLabelChanged(u"print"_s);
    m_submitted = false;
    m_submittedPages = 0;
    // An answer left from an earlier print must not decide about this one.
    m_lateCancelFound.reset();
    try {
        co_await runPrinting(press);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        const QString what = QString::fromUtf8(error.what());
        logLine(u"DEBUG: PrintSidebar - Exception during print: "_s + what);
        snack(tv::tr(u"שגיאה בהדפסה: {0}"_s, {what}), PrintSnackTone::error);
    }
    if (!self)
        co_return;

    // Closing steps.
    emit stallLabelChanged(u"app"_s);
    // recordPrintStatistics() has already closed the overlay after a counted print; this covers
    // the cancelled and failed ones.
    hideProgressOverlay();
    m_cancelMode = CancelMode::none;
    // Cleared before the new preparation is asked for, so that it does not begin while a print is
    // still marked as running.
    setPrinting(false);
    if (m_links.schedulePreparation)
        m_links.schedulePreparation();
}

// Runs one print: settles printer, paper and gamma, gets the pages, sends them, then deals with a
// cancel or counts the result. After each wait self is tested before a member is touched, since
// the road may have been destroyed meanwhile.
QCoro::Task<> PrintRoad::runPrinting(Press &press)
{
    QPointer<PrintRoad> self(this);
    PrintRequest &request = press.request;
    if (m_links.savePrintPrefs) {
        co_await m_links.savePrintPrefs();
        if (!self)
            co_return;
    }

    std::optional<QString> printerName = request.selectedPrinter->name;
    // A chosen printer can still have an empty name; the default printer's name is then used, and
    // without one the print ends.
    if (printerName->isEmpty()) {
        const Result<std::optional<PrinterModel>> found = co_await m_links.printers->getDefaultPrinter();
        if (!self)
            co_return;
        if (found.isSuccess())
            printerName = found.value() ? std::optional(found.value()->name) : std::nullopt;
        else
            logLine(u"No default printer found"_s);
        if (!printerName || printerName->isEmpty()) {
            snack(tv::tr(u"לא נמצאה מדפסת זמינה להדפסה"_s), PrintSnackTone::notice);
            co_return;
        }
    }
    press.printerName = *printerName;
    m_submittedPrinter = press.printerName;

    // Started but not awaited, so switching the printer runs beside the preparation. The paths
    // wait on press.setDefault shortly before the hand-over.
    QCoro::Task<> setDefault = setDefaultThen(QPointer<PrinterService>(m_links.printers), press.printerName,
                                              request.selectedPaper->name, press.setDefault);
    Q_UNUSED(setDefault);

    press.paper = request.effectivePaper.value_or(*request.selectedPaper);
    press.gamma = request.gamma;
    if (request.promptGammaBeforePrint) {
        // Starts as the request's gamma, so without a prompt callback the print goes on with that.
        // It is empty only when the prompt returned no value.
        std::optional<double> chosen = request.gamma;
        if (m_links.promptGamma) {
            chosen = co_await m_links.promptGamma(request.gamma);
            if (!self)
                co_return;
        }
        if (!chosen)
            co_return; // nothing printed, nothing said
        press.gamma = *chosen;
    }

    // Paper and gamma go into the settings before the key is made, so a gamma changed in the
    // prompt looks for pages made with that gamma.
    press.settings = request.pageSettings.copyWith(press.paper, press.gamma);
    const QString key = m_links.renderKey(request.currentPhotos, press.settings);
    BackgroundPreparer &preparer = *m_links.preparer;
    std::optional<PreparedPrint> prepared = preparer.readyResultFor(key);
    logLine(u"[PRINT_PATH] isPreparing="_s + flag(preparer.isPreparing()) + u" cacheHit="_s + flag(prepared.has_value())
            + u" pdfPath="_s + (prepared && prepared->documentPath ? *prepared->documentPath : u"null"_s)
            + u" outputPages="_s + (prepared ? QString::number(prepared->pages.size()) : u"null"_s));

    if (!prepared) {
        showProgressOverlay(tv::tr(u"מכין תמונות להדפסה..."_s), CancelMode::beforeSubmit);
        // Lets the overlay appear before the long wait, and gives a cancel press the chance to be
        // noticed on the next line.
        co_await nextTurn();
        if (!self || m_printCancelled)
            co_return;
        QElapsedTimer waited;
        waited.start();
        const int run = press.run;
        // Named first: GCC 12 corrupts the heap when a capturing lambda is
        // passed to a co_awaited call as a temporary.
        PrepareProgress progress
            = [self, run](int done, int total, const QString &message, const std::optional<QString> &detail) {
                  if (self)
                      self->onPrintProgress(run, done, total, message, detail);
              };
        // The callback carries this press's run number, so its reports are dropped once a cancel
        // has raised m_printRunId.
        prepared = co_await preparer.waitForResult(request.currentPhotos, progress, press.settings);
        if (!self)
            co_return;
        logLine(u"[PRINT_PATH] forced prep: ready="_s + flag(prepared.has_value()) + u" took="_s
                + QString::number(waited.elapsed()) + u"ms"_s);
        if (m_printCancelled)
            co_return;
    }

    preparer.abortRun();

    // A placeholder; both branches below either replace it or return.
    Result<PrintOutcome> outcome = ResultFailure(GeneralFailure(QString()));
    // The direct path also serves a road that is not shown, even when prepared pages are at hand.
    if (!prepared || !isShown()) {
        showProgressOverlay(tv::tr(u"שולח להדפסה..."_s), CancelMode::beforeSubmit);
        co_await nextTurn();
        if (!self || m_printCancelled)
            co_return;
        outcome = co_await printDirectStep(press);
        if (!self)
            co_return;
    } else {
        showProgressOverlay(tv::tr(u"מכין תצוגה מקדימה..."_s), CancelMode::beforeSubmit);
        co_await nextTurn();
        if (!self || m_printCancelled)
            co_return;
        QElapsedTimer took;
        took.start();
        // The pages are passed as a copy, which does not depend on the result the preparer gives
        // up just below.
        outcome = co_await printPreparedPages(press, *prepared);
        if (!self)
            co_return;
        logLine(u"[PRINT_PATH] FAST path total: "_s + QString::number(took.elapsed()) + u"ms"_s);
        // The used result goes at once, its page files with it.
        preparer.invalidate();
        // The order of these tests matters. A cancel before the hand-over comes first, so that a
        // failure it caused is not retried; then a failure after the hand-over, which stays a
        // failure; what is left may be sent again by the direct path.
        if (m_printCancelled && !m_submitted) {
            outcome = ResultSuccess(PrintOutcome::cancelled);
        } else if (!outcome.isSuccess() && m_submitted) {
            // The host has had the pages: composing and sending them again
            // could print paid media twice.
            logLine(u"[PRINT_PATH] FAST path failed after the job was handed over ("_s + outcome.failure().message
                    + u") → not retrying"_s);
        } else if (!outcome.isSuccess()) {
            logLine(u"[PRINT_PATH] FAST path failed ("_s + outcome.failure().message
                    + u") → recovering via direct render"_s);
            outcome = co_await printDirectStep(press);
            if (!self)
                co_return;
        }
    }

    if (m_printCancelled) {
        // A cancel after the hand-over: its answer decides. When the host
        // found nothing to cancel the job had already gone out, and it is
        // counted.
        if (m_cancelInFlight) {
            co_await qCoro(this, &PrintRoad::cancelSettled);
            if (!self)
                co_return;
        }
        // m_lateCancelFound must hold false: an unset value does not equal false, so a cancel the
        // host was not asked about is not taken for a print that went out. When the host found
        // nothing to cancel and the print succeeded, the road goes on to the statistics.
        const bool wentOut = m_submitted && m_lateCancelFound == false && outcome.isSuccess()
            && outcome.value() == PrintOutcome::printed;
        if (!wentOut)
            co_return;
    }

    if (!outcome.isSuccess()) {
        onPrintFailed(outcome.failure());
        co_return;
    }
    if (outcome.value() == PrintOutcome::cancelled) {
        logLine(u"DEBUG: PrintSidebar - Print cancelled at preview; not counted"_s);
        co_return;
    }
    logLine(u"DEBUG: PrintSidebar - Print completed successfully"_s);
    if (m_links.supplies)
        m_links.supplies->pollAfterPrint();
    // Uses the pages handed over, which may be fewer than the request would fill.
    co_await recordPrintStatistics(request, m_submittedPages);
}

// Shows the preview, waits for the printer switch and hands the chosen pages to the host. A closed
// preview, a cancel or a false answer from the host comes back as cancelled, not as a failure, so
// it neither starts the direct path nor is counted.
QCoro::Task<Result<PrintOutcome>> PrintRoad::printPreparedPages(Press &press, PreparedPrint prepared)
{
    QPointer<PrintRoad> self(this);
    // Holds the pages left out in the preview too, since they need cleaning up as much as the
    // printed ones.
    QStringList allFiles = prepared.pages;
    allFiles += prepared.tempFiles;
    // Paper is stored by its short and long side. For 100 by 150 mm, landscape gives a width of
    // 150 and a height of 100; portrait gives the reverse.
    const double widthMm = prepared.landscape ? prepared.paperLongMm : prepared.paperShortMm;
    const double heightMm = prepared.landscape ? prepared.paperShortMm : prepared.paperLongMm;

    QStringList chosen = prepared.pages;
    if (isShown() && m_links.showPreview) {
        PrintPreviewLook look;
        look.pagePaths = prepared.pages;
        look.printerName = press.printerName;
        look.paperName = press.paper.name;
        look.paperWidthMm = widthMm;
        look.paperHeightMm = heightMm;
        look.rows = prepared.rows;
        look.columns = prepared.columns;
        look.dpi = press.settings.dpi;
        const std::optional<QStringList> answer = co_await m_links.showPreview(look);
        if (!self)
            co_return ResultSuccess(PrintOutcome::cancelled);
        // No answer and an empty selection are treated alike: nothing is to be printed.
        if (!answer || answer->isEmpty()) {
            scheduleTempCleanup(allFiles, m_clock);
            co_return ResultSuccess(PrintOutcome::cancelled);
        }
        chosen = *answer;
    }

    EncodableMap arguments
        = m_links.printers->composedPagesArguments(chosen, press.printerName, press.paper, widthMm, heightMm);

    // The job must not go out before the printer and paper were switched. A failed switch also
    // ends this wait.
    co_await press.setDefault;
    if (!self)
        co_return ResultSuccess(PrintOutcome::cancelled);
    if (m_printCancelled) {
        // Cancelled while the preview or the printer switch was open: the
        // host is not called.
        scheduleTempCleanup(allFiles, m_clock);
        co_return ResultSuccess(PrintOutcome::cancelled);
    }

    // Called before the request and not after it: the call may take long, and during it a cancel
    // has to go to the host and a failure has to count as one after the hand-over.
    onJobSubmitted(int(chosen.size()));
    const Result<bool> printed = co_await m_links.printers->printWithLayout(std::move(arguments));
    if (!self)
        co_return ResultSuccess(PrintOutcome::cancelled);
    scheduleTempCleanup(allFiles, m_clock);
    if (!printed.isSuccess()) {
        // The prefix is added here, so the code marks the text as finished for onPrintFailed().
        co_return ResultFailure(
            GeneralFailure(tv::tr(u"שגיאה בהדפסה: {0}"_s, {printed.failure().message}), kExecuteError));
    }
    co_return ResultSuccess(printed.value() ? PrintOutcome::printed : PrintOutcome::cancelled);
}

// Composes and sends the print from the photos themselves, without prepared pages. The callbacks
// in call tie it back to the road's hand-over, progress, cancel and notice handling.
QCoro::Task<Result<PrintOutcome>> PrintRoad::printDirectStep(Press &press)
{
    if (m_status) {
        m_status = PrintOverlayStatus {std::nullopt, tv::tr(u"שולח להדפסה..."_s), std::nullopt};
        emit overlayChanged();
    }
    if (!m_links.printDirect)
        co_return ResultFailure(notAvailableFailure());
    QPointer<PrintRoad> self(this);
    const PrintRequest &request = press.request;
    DirectPrintCall call;
    call.photos = request.currentPhotos;
    call.printerName = press.printerName;
    call.paper = press.paper;
    call.rows = request.rows;
    call.columns = request.columns;
    call.marginsMm = request.marginsMm();
    call.dpi = press.settings.dpi;
    call.jpegQuality = request.printJpegQuality;
    call.gamma = press.gamma;
    call.showCutGrid = request.showCutGrid;
    call.cutGridWidthMm = request.cutGridWidthMm;
    call.cutGridColor = request.cutGridColor;
    // The callback holds its own copy of the completion and no reference to press.
    Completion<bool> setDefault = press.setDefault;
    call.awaitSetDefault = [setDefault] { return awaitCompletion(setDefault); };
    call.onJobSubmitted = [self](int pages) {
        if (self)
            self->onJobSubmitted(pages);
    };
    const int run = press.run;
    call.onProgress = [self, run](int done, int total, const QString &message, const std::optional<QString> &detail) {
        if (self)
            self->onPrintProgress(run, done, total, message, detail);
    };
    // Counts as cancelled too when the road no longer exists.
    call.isCancelled = [self] { return !self || self->m_printCancelled; };
    call.onNotice = [self](const QString &text) {
        if (self)
            self->snack(text, PrintSnackTone::notice);
    };
    co_return co_await m_links.printDirect(std::move(call));
}

// Counts the print, passes the count to the queue monitor and tells the user. The monitor gets the
// time of the newest history entry, which it later uses to name the entry to correct.
QCoro::Task<> PrintRoad::recordPrintStatistics(const PrintRequest &request, int pagesSent)
{
    QPointer<PrintRoad> self(this);
    // At least 1, since the page count below divides by it.
    const int cells = std::max(1, request.rows * request.columns);
    int copies = 0;
    for (const ImageItem &photo : request.currentPhotos)
        copies += std::max(0, photo.duplicateCount());
    // The pages the copies fill, but never more than were handed to the
    // host: pages left out in the preview were not printed.
    const int pages = std::min((copies + cells - 1) / cells, pagesSent);

    const double price = readPricePerPage(m_links.prefs);
    const QString currency = readBillingCurrency(m_links.prefs);
    // Stays 0 without a price or pages, and the message then leaves the cost out.
    const double cost = price > 0 && pages > 0 ? price * pages : 0.0;

    PrintJobMeta meta;
    meta.printerName = request.selectedPrinter ? std::optional(request.selectedPrinter->name) : std::nullopt;
    meta.paperId = request.selectedPaper ? std::optional(request.selectedPaper->id) : std::nullopt;
    meta.paperName = request.selectedPaper ? std::optional(request.selectedPaper->name) : std::nullopt;
    meta.rows = request.rows;
    meta.cols = request.columns;
    for (const auto &[side, mm] : request.marginsMm())
        meta.marginsMm.insert(side, mm);
    meta.imagesCount = int(request.currentPhotos.size());
    meta.totalDuplicates = copies;
    meta.showCutGrid = request.showCutGrid;
    meta.cutGridWidthMm = request.cutGridWidthMm;
    meta.gridColor = request.cutGridColor;
    // Without statistics nothing is counted and the monitor is not told, but the user still gets
    // the message below. A failed recording is logged and does not turn the print into a failed
    // one.
    if (m_links.statistics) {
        const Result<> recorded = co_await m_links.statistics->recordPrint(meta, pages, cost);
        if (!self)
            co_return;
        if (!recorded.isSuccess())
            logLine(u"DEBUG: Failed to record print stats: "_s + recorded.failure().message);
        // Counted as the queue took it; the job watch takes the count back
        // when fewer pages come out.
        if (pages > 0 && m_links.monitor && !m_links.statistics->history().empty())
            m_links.monitor->counted(m_links.statistics->history().back().ts, pages);
    }

    QString message;
    if (pages < 1)
        message = tv::tr(u"הדפסה הושלמה בהצלחה"_s);
    else if (cost > 0)
        message = tv::tr(u"הודפסו {0} דפים • עלות משוערת: {1}{2}"_s,
                         {QString::number(pages), currency, QString::fromStdString(num::formatFixed(cost, 2))});
    else
        message = tv::tr(u"הודפסו {0} דפים"_s, {QString::number(pages)});
    co_await nextTurn();
    if (!self)
        co_return;
    // The overlay goes first, so the success message does not appear beneath it.
    hideProgressOverlay();
    snack(message, PrintSnackTone::success);
}

} // namespace tv
