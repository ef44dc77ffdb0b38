#pragma once

// Everything the print sidebar holds and does, apart from its widgets:
// printer and paper, rows and columns, margins, cut grid, quality, colour
// profile and gamma, restored from PrintPrefs when it starts and saved after
// each change; the printer and paper lists; the grid rules on every paper or
// magnet change; the background preparation of the print pages (it owns the
// PreparationScheduler); the progress overlay; the margin presets. The
// widgets read values() and call the reactions; the state tells them to
// redraw with changed().

#include "app/core/clock.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/snack_bar.h"
#include "app/model/image_item.h"
#include "app/model/magnet_size.h"
#include "app/model/paper_size.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/page_settings.h"
#include "app/printprep/print_look_sources.h"
#include "app/printprep/printer_model.h"
#include "app/printui/export_options_dialog.h"
#include "app/printui/print_prefs.h"
#include "app/printui/print_road.h"
#include "app/printui/printer_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tv {

class ImageStore;
class IntNotifier;
namespace platform {
class FilePicker;
}
class LrLookService;
class PreparationScheduler;
class PrintProgressOverlay;
class PrintQueueMonitor;
class PrintRoad;
class PrintService;
class JpgExportService;
class DirectPrinter;
class PrintSourceCache;
class PrintStatistics;
class PrinterSupplyService;
class UiStallMonitor;

// What the print road needs beyond the sidebar's own services.
struct PrintRoadServices
{
    PrintQueueMonitor *monitor = nullptr; // none: no job watch
    PrintStatistics *statistics = nullptr; // none: nothing counted
    PrintService *printService = nullptr; // none: the direct path is not available
};

// What the sidebar works with, handed down from the composition root. Any
// may be missing (screens' own tests): what it serves is then not done.
struct PrintSidebarServices
{
    Preferences *prefs = nullptr;
    PrinterService *printers = nullptr;
    BackgroundPreparer *preparer = nullptr;
    MagnetSizeManager *sizes = nullptr;
    ImageStore *images = nullptr;
    // Its changes, and those of the two revisions, ask for a preparation.
    LrLookService *looks = nullptr;
    IntNotifier *editRevision = nullptr;
    IntNotifier *frameRevision = nullptr;
    PrintSourceCache *printSources = nullptr;
    // None: no look is ever pending.
    PrintLookSources *lookSources = nullptr;
    PrinterSupplyService *supplies = nullptr;
    Clock *clock = nullptr; // none: the system clock
    // For the custom colour profile file; none: picking it fails.
    platform::FilePicker *filePicker = nullptr;
    // The Download button's export; none: it is not available.
    JpgExportService *exporter = nullptr;
    // The export's options question; none: the dialog.
    std::function<QCoro::Task<std::optional<ExportOptions>>(QWidget *parent, int photos, int copies)> exportOptions {};
    // After a successful export: the open-folder question; none: the dialog.
    std::function<void(int files, const QString &folder)> offerOpenFolder {};
    // Given: Print runs the print road (with a printer service and a
    // preparer). None: the press only asks for it (printRequested()).
    std::optional<PrintRoadServices> road;
};

enum class MarginSide { top, right, bottom, left };

class PrintSidebarState : public QObject
{
    Q_OBJECT
public:
    // The panel's settings and lists, as Part of the print road reads them.
    struct Values
    {
        std::vector<PrinterModel> printers;
        std::vector<PaperSize> papers; // of the selected printer
        std::optional<PrinterModel> selectedPrinter;
        std::optional<PaperSize> selectedPaper;
        int rows = 2;
        int columns = 2;
        // top, right, bottom, left (MarginSide), and the texts of their fields
        std::array<double, 4> marginsMm {1.5, 1.5, 1.5, 1.5};
        std::array<QString, 4> marginTexts {QStringLiteral("1.5"), QStringLiteral("1.5"), QStringLiteral("1.5"),
                                            QStringLiteral("1.5")};
        bool papersLoading = false;
        int printDpi = 300;
        int printJpegQuality = 95;
        int exportDpi = 600; // never changed by the panel
        int exportJpegQuality = 98; // never changed by the panel
        QString colorProfileId = QStringLiteral("srgb");
        std::optional<QString> customProfilePath;
        bool colorManagementExpanded = false;
        double gamma = 1.0;
        bool promptGammaBeforePrint = false;
        std::optional<MagnetSize> currentMagnetSize;
        std::vector<MarginPreset> marginPresets;
        bool showCutGrid = false;
        // Replaced when the saved settings load: derived from the colour.
        double cutGridWidthMm = 0.04;
        QString cutGridColor = QStringLiteral("darkGray");
        bool useLandscape = false; // set and cleared by the grid rules
        bool prefsLoaded = false;
        // The print service did not answer for the printer list; the list
        // is asked again every few seconds until it does.
        bool printServiceAway = false;
        // The print service answers and knows no printer.
        bool noPrinterSetUp = false;
        // What the two above say to the user; empty when neither holds.
        QString printerNotice() const;
        std::optional<PrintPrefs> prefs; // last loaded or saved
        bool marginsExpanded = true;
    };

    // The print road's bookkeeping; the road drives it.
    struct PrintRun
    {
        bool isPrinting = false; // the Print button is disabled while true
        bool waitingForEdits = false;
        int printRunId = 0;
        bool printCancelled = false;
        bool isExporting = false; // the Download button is disabled while true
        // The road's stage texts, shown by the overlay.
        QString printStageStatus;
    };

    // host: the widget snacks and dialogs open over; none in tests that
    // watch the signals instead.
    explicit PrintSidebarState(PrintSidebarServices services, std::function<QWidget *()> host = {},
                               QObject *parent = nullptr);
    ~PrintSidebarState() override;

    // The start sequence: stall monitor, listeners, then the saved settings
    // and the printers, not waited for.
    void start();
    // The panel leaves the screen: listeners go, the timer stops, the
    // settings are saved once more. Nothing after it shows or changes.
    void close();
    bool isMounted() const { return m_mounted; }

    const Values &values() const { return m_v; }
    const PrintRun &printRun() const { return m_run; }
    PrintProgressOverlay &overlay() const { return *m_overlay; }
    const PrintSidebarServices &services() const { return m_services; }

    // The parent's photos; a new list schedules a preparation.
    void setPhotos(QList<ImageItem> photos);
    const QList<ImageItem> &photos() const { return m_photos; }

    // --- Start and printers ---
    QCoro::Task<> loadSavedSettings();
    void applyLoadedPrefs(const PrintPrefs &prefs);
    QCoro::Task<> loadPrinters();
    // How often the printer list is asked again while the print service
    // does not run.
    static constexpr std::chrono::seconds kPrinterRetry {5};
    QCoro::Task<> onPrintersLoaded(std::vector<PrinterModel> printers);
    QCoro::Task<> loadPapersFor(QString printerName);
    void autoApplyDnpMargins();

    // --- Papers ---
    void markPapersLoading();
    void onPapersLoaded(std::vector<PaperSize> papers);
    void onPapersLoadError();
    void restorePaperSelection(std::vector<PaperSize> papers);
    void selectPaper(const PaperSize &paper);
    void rememberPrinter(const PrinterModel &printer);
    void applyDnpMargins();
    QCoro::Task<> onQuickPickPaper(PaperSize paper);
    QCoro::Task<> onPickNativePaper();
    // paperId: the paper chosen in the dialog, taken when the printer's
    // papers hold it; empty keeps the paper the load restores.
    QCoro::Task<> applyPickedPrinter(PrinterModel printer, QString paperId);

    // --- Grid rules and the magnet size ---
    void applyGridRules(const QString &trigger);
    void onMagnetSizeChanged();

    // --- Page settings ---
    PrintPageSettings pageSettings() const;
    // The selected paper turned as the page lays it out; a paper must be
    // selected.
    PaperSize effectivePaper() const;
    int effectiveDpi() const;
    std::optional<double> effectiveCellAspect() const;
    // Computed now, published after the current frame unless the panel
    // closed in between.
    void scheduleCellAspectUpdate();
    // The page's photos as the store has them now.
    QList<ImageItem> currentPhotos() const;
    QStringList idsWithCopies() const;
    void schedulePreparation();

    // --- Saving ---
    // Nothing until the saved settings were applied.
    void savePrintPrefs();

    // --- Reactions to the section controls ---
    void setRows(int rows);
    void setColumns(int columns);
    void setMargin(MarginSide side, double mm, const QString &text);
    void onShowCutGridChanged(bool show);
    void onCutGridWidthChanged(double widthMm);
    void onCutGridColorChanged(const QString &colorName);
    void onQualityChanged(int dpi, int jpegQuality);
    // Held to 0.5..2.0: below 0.5 the gamma dialog could not show it again.
    void setGamma(double gamma);
    void resetGamma();
    void setPromptGammaBeforePrint(bool ask);
    void toggleMarginsExpanded();
    void setColorManagementExpanded(bool expanded);

    // --- Margin presets ---
    void applyMarginPreset(const QString &name, bool save, double top, double right, double bottom, double left);
    // Reads the list again after a change (for the dialog).
    void reloadMarginPresets();
    Result<> addMarginPreset(const QString &name);
    Result<> deleteMarginPreset(const QString &id);

    // --- The overlay ---
    void showProgressOverlay(const QString &message, std::function<void()> onCancel = {},
                             std::optional<QString> cancelLabel = std::nullopt);
    void hideProgressOverlay();

    // --- The print road's seam ---
    // Runs the road when the services gave one. Until a road is attached:
    // asks for it with printRequested(), and says printing is not available
    // when nobody answers.
    void onPrintPressed();
    // The sidebar's own road; none without its services.
    PrintRoad *printRoad() const { return m_road.get(); }
    // The request of a press: the sidebar's settings and photos now.
    PrintRequest printRequest() const;
    void setWaitingForEdits(bool waiting);
    void setPrintRoadAttached(bool attached) { m_roadAttached = attached; }
    void setPrinting(bool printing);
    void setPrintStageStatus(const QString &text);
    // A progress report of run runId; dropped when a newer run started or
    // the overlay is gone.
    void onPrintProgress(int runId, int done, int total, const QString &message);
    // The overlay's cancel while pages are prepared: the run is dropped and
    // the overlay closed; Print stays disabled until the road ends.
    void cancelBeforeSubmit();
    // Download: the photos with a copy saved as JPEG files in a folder the
    // user picks, with the overlay, its cancel and a snack bar at the end.
    void onExportJpgPressed();
    QCoro::Task<> exportJpg();

    // The lowest gamma the sidebar keeps, the gamma dialog's own bound.
    static constexpr double kMinGamma = 0.5;

signals:
    void changed();
    void snack(const QString &text, SnackStyle style);
    void printRequested();
    // The panel asks the widget to open the presets dialog.
    void marginPresetsDialogRequested();

private:
    void notify();
    void showSnack(const QString &text, SnackStyle style);
    std::optional<QString> selectedPrinterName() const;
    void setMarginsFromPreset(const std::array<double, 4> &mm);
    void makePrintRoad();
    // The road's overlay, run bookkeeping and stage text, shown here.
    void followPrintRoad();

    PrintSidebarServices m_services;
    // The services may go before the panel does (at exit, in screens'
    // tests): what is gone is then not used.
    QPointer<Preferences> m_prefs;
    QPointer<PrinterService> m_printers;
    QPointer<BackgroundPreparer> m_preparer;
    QPointer<MagnetSizeManager> m_sizes;
    ImageStore *m_images; // not a QObject: lives as long as the services
    std::function<QWidget *()> m_host;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_printerRetry;
    Values m_v;
    PrintRun m_run;
    QList<ImageItem> m_photos;
    bool m_started = false;
    bool m_mounted = true;
    bool m_roadAttached = false;
    NoPendingLooks m_noLooks;
    std::unique_ptr<UiStallMonitor> m_stallMonitor;
    std::unique_ptr<PreparationScheduler> m_scheduler;
    std::unique_ptr<PrintProgressOverlay> m_overlay;
    QList<QMetaObject::Connection> m_listeners;
    // Last: its links call into the members above, so it goes first.
    std::unique_ptr<DirectPrinter> m_direct;
    std::unique_ptr<PrintRoad> m_road;
};

} // namespace tv
