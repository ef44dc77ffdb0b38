#pragma once

// The road of one press of the print sidebar's Print button: the guards
// and their messages, the pages the background preparation made (or a
// forced run of it), the preview in which the user picks the pages, the one
// host call that prints them, and what follows a job: the job watch, the
// supply watch, the statistics with the cost, and the deletion of the page
// files. It runs on the GUI thread as one coroutine; the overlay's state
// and the snack bars are told through signals, so the sidebar only shows
// them.
//
// Paid media is never printed twice: once the pages were handed to the
// host, a failure is shown, never retried through the direct path. A
// cancel before the hand-over keeps the road exclusive until it has really
// ended and no host call follows it.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/model/image_item.h"
#include "app/model/paper_size.h"
#include "app/printprep/page_settings.h"
#include "app/printprep/prepared_print.h"
#include "app/printprep/printer_model.h"
#include "app/printui/print_overlay_status.h"
#include "app/printui/print_preview_dialog.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

class BackgroundPreparer;
class Preferences;
class PrintLookSources;
class PrintQueueMonitor;
class PrintStatistics;
class PrinterService;
class PrinterSupplyService;

enum class PrintOutcome {
    printed, // the host accepted and printed the job
    cancelled, // the preview was closed or emptied, or the host says it did not go out
};

// How a snack bar of the road looks: guards and cancel results orange,
// errors red, a printed job green, "nothing to cancel" grey.
enum class PrintSnackTone { notice, error, success, quiet };

// What the sidebar holds at the moment of the press; the names are the
// sidebar state's.
struct PrintRequest
{
    std::vector<ImageItem> currentPhotos; // the page's photos, with their copies
    std::optional<PrinterModel> selectedPrinter;
    std::optional<PaperSize> selectedPaper;
    // The selected paper turned as the page lays it out; none: the selected
    // one as it is.
    std::optional<PaperSize> effectivePaper;
    PrintPageSettings pageSettings; // the sidebar's page set-up
    int rows = 2;
    int columns = 2;
    double marginTopMm = 1.5;
    double marginRightMm = 1.5;
    double marginBottomMm = 1.5;
    double marginLeftMm = 1.5;
    int printJpegQuality = 95;
    double gamma = 1.0;
    bool promptGammaBeforePrint = false;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.04;
    QString cutGridColor = QStringLiteral("darkGray");

    // The ids of the photos with at least one copy.
    QStringList idsWithCopies() const;
    // The four margins by name: top, right, bottom, left.
    MarginsMap marginsMm() const;
};

// The direct path's call: it composes the pages itself and prints them.
struct DirectPrintCall
{
    std::vector<ImageItem> photos;
    QString printerName;
    PaperSize paper; // the effective paper
    int rows = 2;
    int columns = 2;
    MarginsMap marginsMm;
    int dpi = 300;
    int jpegQuality = 95;
    double gamma = 1.0;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.04;
    QString cutGridColor;
    // Waited for right before the job is handed to the host.
    std::function<QCoro::Task<>()> awaitSetDefault;
    std::function<void(int pageCount)> onJobSubmitted;
    std::function<void(int done, int total, const QString &message, const std::optional<QString> &detail)> onProgress;
    std::function<bool()> isCancelled;
    // A warning the user should read before the preview.
    std::function<void(const QString &text)> onNotice;
};

struct PrintRoadLinks
{
    PrinterService *printers = nullptr; // required
    BackgroundPreparer *preparer = nullptr; // required
    std::function<QString(const std::vector<ImageItem> &, const PrintPageSettings &)> renderKey; // required
    // The sidebar state now (read again after the wait for pending looks).
    std::function<PrintRequest()> request; // required

    PrintLookSources *looks = nullptr; // none: no look is ever pending
    PrintQueueMonitor *monitor = nullptr;
    PrinterSupplyService *supplies = nullptr;
    PrintStatistics *statistics = nullptr;
    Preferences *prefs = nullptr; // the price per page and the currency
    Clock *clock = nullptr; // none: the system's

    // The sidebar is on screen; none: always.
    std::function<bool()> isShown;
    std::function<QCoro::Task<>()> savePrintPrefs;
    // Starts the background preparation again for the current state.
    std::function<void()> schedulePreparation;
    // The pending-looks dialog with its title, for a print (only looks no
    // print source can render count) or an export, over the photos with
    // copies; true when the action may go on. None: nothing to wait for.
    std::function<QCoro::Task<bool>(QString title, bool printing, QStringList ids)> awaitLookProcessing;
    // The gamma of this print; none when the user closed the dialog. None:
    // the starting gamma.
    std::function<QCoro::Task<std::optional<double>>(double start)> promptGamma;
    // The chosen page files; none when closed. None: every page.
    std::function<QCoro::Task<std::optional<QStringList>>(PrintPreviewLook)> showPreview;
    // None: NOT_AVAILABLE.
    std::function<QCoro::Task<Result<PrintOutcome>>(DirectPrintCall)> printDirect;
};

class PrintRoad : public QObject
{
    Q_OBJECT
public:
    explicit PrintRoad(PrintRoadLinks links, QObject *parent = nullptr);
    ~PrintRoad() override;

    // The Print button.
    QCoro::Task<> onPrintPressed();
    // The wait for look bakes of the page's photos that print and export
    // run first (printing picks the dialog's wording); true when the action
    // may go on.
    QCoro::Task<bool> waitForPendingEdits(bool printing = false);
    // The overlay's cancel button: before the hand-over it abandons the
    // road, after it asks the host to delete the job.
    void cancel();

    bool isPrinting() const { return m_isPrinting; }
    bool isWaitingForEdits() const { return m_waitingForEdits; }
    int printRunId() const { return m_printRunId; }
    bool isPrintCancelled() const { return m_printCancelled; }

    // The overlay: shown, its status (only while shown), the edits row, and
    // the cancel button's caption (none: no button).
    bool isOverlayVisible() const { return m_overlayVisible; }
    const std::optional<PrintOverlayStatus> &overlayStatus() const { return m_status; }
    const std::optional<std::pair<int, int>> &editCounts() const { return m_editCounts; }
    std::optional<QString> cancelLabel() const;

    // The overlay's text for a progress report of the preparation.
    static PrintOverlayStatus printStageStatus(int done, int total, const QString &message);

signals:
    void isPrintingChanged(bool printing);
    // The press waits for the looks of its photos to be baked.
    void waitingForEditsChanged(bool waiting);
    void overlayChanged();
    // A printer found because none was selected; the sidebar takes it.
    void printerChosen(const PrinterModel &printer);
    void snackRequested(const QString &text, PrintSnackTone tone);
    // "print" during the road, "app" after it.
    void stallLabelChanged(const QString &label);
    void cancelSettled();

private:
    enum class CancelMode { none, beforeSubmit, afterSubmit };
    struct Press;

    QCoro::Task<> runPrinting(Press &press);
    QCoro::Task<Result<PrintOutcome>> printPreparedPages(Press &press, PreparedPrint prepared);
    QCoro::Task<Result<PrintOutcome>> printDirectStep(Press &press);
    QCoro::Task<> onCancelPrintPressed();
    QCoro::Task<> recordPrintStatistics(const PrintRequest &request, int pagesSent);
    QCoro::Task<> nextTurn();

    void cancelBeforeSubmit();
    void onJobSubmitted(int pageCount);
    void onPrintProgress(int run, int done, int total, const QString &message, const std::optional<QString> &detail);
    void onPrintFailed(const AppFailure &failure);
    void showProgressOverlay(const QString &message, CancelMode mode, std::optional<QString> label = std::nullopt);
    void hideProgressOverlay();
    void setPrinting(bool printing);
    void setWaitingForEdits(bool waiting);
    void snack(const QString &text, PrintSnackTone tone);
    bool isShown() const;
    bool looksPending(const PrintRequest &request) const;

    PrintRoadLinks m_links;
    Clock &m_clock;
    bool m_isPrinting = false;
    bool m_waitingForEdits = false;
    int m_printRunId = 0;
    bool m_printCancelled = false;
    // Set once the pages of this press were handed to the host.
    bool m_submitted = false;
    int m_submittedPages = 0;
    QString m_submittedPrinter;
    // A cancel after the hand-over: still waiting for the host, and what it
    // found.
    bool m_cancelInFlight = false;
    std::optional<bool> m_lateCancelFound;

    bool m_overlayVisible = false;
    std::optional<PrintOverlayStatus> m_status;
    std::optional<std::pair<int, int>> m_editCounts;
    CancelMode m_cancelMode = CancelMode::none;
    std::optional<QString> m_cancelLabel;
};

} // namespace tv
