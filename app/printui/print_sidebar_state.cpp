/*
 * Holds the values behind the print sidebar and moves each change along one path: store it in m_v,
 * tell listeners through notify(), then save it and, where pages depend on it, ask for a new
 * background preparation. Construction only wires the scheduler, the print road and the overlay;
 * start() connects the listeners and loads settings, printers and papers in that order, since each
 * later choice uses the earlier one. Most coroutines here check a QPointer to the state after a
 * wait, because the state can be destroyed meanwhile. close() ends the life of the state by
 * clearing m_mounted, after which notifications, snacks and overlay calls do nothing.
 */
#include "app/printui/print_sidebar_state.h"

#include "app/core/external_open.h"
#include "app/core/log.h"
#include "app/core/notifiers.h"
#include "app/core/texts.h"
#include "app/core/ui_stall_monitor.h"
#include "app/looks/look_wait_dialog.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/cell_geometry.h"
#include "app/printprep/grid_rules.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/preparation_scheduler.h"
#include "app/printui/direct_print.h"
#include "app/printui/jpg_export_service.h"
#include "app/printui/print_gamma_dialog.h"
#include "app/printui/print_preview_dialog.h"
#include "app/printui/print_progress_overlay.h"
#include "app/printui/print_road.h"
#include "app/printui/print_sidebar_sections.h"
#include "app/printui/printer_service.h"
#include "app/shell/app_dialogs.h"
#include "platform/plugins.h"

#include <QHash>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QString orNull(const std::optional<QString> &text)
{
    return text.value_or(u"null"_s);
}

// Compares without regard to case and accepts both the "gray" and "grey" spellings.
// applyLoadedPrefs takes the line width from the answer.
bool isLightCutGrid(const QString &color)
{
    const QString lower = color.toLower();
    return lower == u"lightgray"_s || lower == u"lightgrey"_s || lower == u"verylightgray"_s
        || lower == u"verylightgrey"_s;
}

void debugLine(const QString &line)
{
    logLine(u"DEBUG: "_s + line);
}

// A tone that matches none of the cases falls through to the normal style, so a value outside the
// list still gives a usable snack.
SnackStyle snackStyleOf(PrintSnackTone tone)
{
    switch (tone) {
    case PrintSnackTone::notice:
        return SnackStyle::notice;
    case PrintSnackTone::error:
        return SnackStyle::error;
    case PrintSnackTone::success:
        return SnackStyle::success;
    case PrintSnackTone::quiet:
        return SnackStyle::quiet;
    }
    return SnackStyle::normal;
}

// A task that is complete as soon as it is called. It lets the synchronous savePrintPrefs serve a
// link that has to return a task.
QCoro::Task<> finished()
{
    co_return;
}

// The folder is taken by value because the coroutine goes on after the caller's string may be
// gone. Without a host there is nothing to show the dialog on, so the question is dropped.
QCoro::Task<> askToOpenFolder(QWidget *host, int files, QString folder)
{
    if (!host)
        co_return;
    // Every argument named first: GCC 12 cannot build the frame of a
    // co_await whose arguments hold braced lists.
    const QString title = tv::tr(u"לפתוח את התיקייה?"_s);
    const QString text = tv::tr(u"נשמרו {0} קבצים ל:\n{1}"_s, {QString::number(files), folder});
    const QString no = tv::tr(u"לא"_s);
    const QString yes = tv::tr(u"כן"_s);
    const bool open = co_await showConfirmDialog(host, title, text, no, yes);
    if (open) {
        QStringList arguments {folder};
        co_await openFolderInExplorer(arguments);
    }
}

} // namespace

// Nothing is loaded here; that waits for start(). The overlay gets a function instead of a widget,
// so the host is looked up when it is needed and is null once the state is closed.
PrintSidebarState::PrintSidebarState(PrintSidebarServices services, std::function<QWidget *()> host, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_prefs(services.prefs)
    , m_printers(services.printers)
    , m_preparer(services.preparer)
    , m_sizes(services.sizes)
    , m_images(services.images)
    , m_host(std::move(host))
    , m_clock(services.clock ? *services.clock : systemClock())
    , m_overlay(std::make_unique<PrintProgressOverlay>(
          [this]() -> QWidget * { return m_mounted && m_host ? m_host() : nullptr; }))
{
    // Background preparation exists only with a preparer; m_scheduler stays null otherwise, and
    // schedulePreparation() tests for that. m_noLooks stands in when no look sources were given,
    // because the scheduler takes a reference.
    if (m_preparer) {
        PrintLookSources &looks = m_services.lookSources ? *m_services.lookSources : m_noLooks;
        // The scheduler pulls its input through this function, so it sees the photos and settings
        // as they are when it asks, not as they were at construction.
        m_scheduler = std::make_unique<PreparationScheduler>(
            *m_preparer, m_services.printSources, looks,
            [this] {
                PreparationState state;
                for (const ImageItem &photo : currentPhotos())
                    state.photos.push_back(photo);
                // Settings are filled in only once a paper is chosen, and with the effective paper
                // in place of the listed one, because the cells are laid out on the former.
                if (m_v.selectedPaper)
                    state.settings = pageSettings().copyWith(effectivePaper());
                // Left as a function so that the cell geometry is computed only if asked for. It
                // reads m_v again at that moment, hence its own test for a paper that may have
                // been reset since.
                state.sourceEdge = [this] {
                    if (!m_v.selectedPaper)
                        return 0;
                    const PrintPageSettings settings = pageSettings().copyWith(effectivePaper());
                    return printCellGeometry(settings.columns, settings.marginsMap(), *settings.paper, settings.dpi,
                                             settings.rows, m_sizes)
                        .sourceEdge;
                };
                return state;
            },
            m_clock, [this] { scheduleCellAspectUpdate(); });
    }
    // The road needs a printer service and a preparer to work with; if either is absent m_road
    // stays null and onPrintPressed takes its other branch.
    if (m_services.road && m_printers && m_preparer)
        makePrintRoad();
}

// Hands the road its view of this state as functions that capture this. The road therefore reads
// current values at each step and holds no copy of the sidebar's settings, and this object has to
// outlive it.
void PrintSidebarState::makePrintRoad()
{
    PrintRoadLinks links;
    links.printers = m_printers;
    links.preparer = m_preparer;
    // The preparer's own key, so a press finds the pages it made.
    links.renderKey = [this](const std::vector<ImageItem> &photos, const PrintPageSettings &settings) {
        return m_preparer ? m_preparer->renderKey(photos, settings) : QString();
    };
    links.request = [this] { return printRequest(); };
    links.looks = m_services.lookSources;
    links.monitor = m_services.road->monitor;
    links.supplies = m_services.supplies;
    links.statistics = m_services.road->statistics;
    links.prefs = m_prefs;
    links.clock = &m_clock;
    links.isShown = [this] { return m_mounted; };
    // Saving happens at once, before the task is returned; the road has nothing left to wait for.
    links.savePrintPrefs = [this] {
        savePrintPrefs();
        return finished();
    };
    links.schedulePreparation = [this] { schedulePreparation(); };
    // The link is set only when there is a look service, so the road has to treat an empty
    // function as nothing to wait for. The photo ids are moved into the options, which narrow the
    // wait to those photos.
    if (LrLookService *looks = m_services.looks) {
        links.awaitLookProcessing = [this, looks](QString title, bool printing, QStringList ids) {
            return tv::awaitLookProcessing(*looks, m_host ? m_host() : nullptr, std::move(title),
                                           AwaitLookOptions {.rawOnly = printing, .photoIds = std::move(ids)});
        };
    }
    links.promptGamma = [this](double start) { return showPrintGammaDialog(m_host ? m_host() : nullptr, start); };
    links.showPreview = [this](PrintPreviewLook look) {
        return showPrintPreviewDialog(m_host ? m_host() : nullptr, std::move(look));
    };
    // Direct printing shares the preview and visibility links with the road. They are copied here,
    // before links is moved into the road below; after that move they could no longer be read.
    if (m_services.road->printService) {
        DirectPrintLinks direct;
        direct.service = m_services.road->printService;
        direct.printers = m_printers;
        direct.showPreview = links.showPreview;
        direct.isShown = links.isShown;
        direct.clock = &m_clock;
        m_direct = std::make_unique<DirectPrinter>(std::move(direct));
        links.printDirect = [this](DirectPrintCall call) { return m_direct->printDirect(std::move(call)); };
    }
    m_road = std::make_unique<PrintRoad>(std::move(links));
    m_roadAttached = true;

    PrintRoad *road = m_road.get();
    // The road reports by signals and this state mirrors them. They are connected once here and
    // are not in m_listeners, so close() leaves them connected and the slots have to test
    // m_mounted themselves where it matters.
    connect(road, &PrintRoad::isPrintingChanged, this, &PrintSidebarState::setPrinting);
    connect(road, &PrintRoad::waitingForEditsChanged, this, &PrintSidebarState::setWaitingForEdits);
    connect(road, &PrintRoad::overlayChanged, this, &PrintSidebarState::followPrintRoad);
    connect(road, &PrintRoad::snackRequested, this,
            [this](const QString &text, PrintSnackTone tone) { showSnack(text, snackStyleOf(tone)); });
    connect(road, &PrintRoad::printerChosen, this, &PrintSidebarState::rememberPrinter);
    // The stall monitor is created in start(), later than this connection, so a label that arrives
    // earlier is dropped.
    connect(road, &PrintRoad::stallLabelChanged, this, [this](const QString &label) {
        if (m_stallMonitor)
            m_stallMonitor->setLabel(label);
    });
}

// close() returns at once if it has already run, so an explicit close followed by destruction
// saves and disconnects one time.
PrintSidebarState::~PrintSidebarState()
{
    close();
}

// Runs once, and not on a closed state. The listeners are connected before anything is loaded, so
// a change that arrives while printers or papers are loading is not missed.
void PrintSidebarState::start()
{
    if (m_started || !m_mounted)
        return;
    m_started = true;
    m_stallMonitor = std::make_unique<UiStallMonitor>(m_clock);
    m_stallMonitor->start();
    // The current size is read before the papers load, because the grid rules that run after that
    // load take the magnet size from m_v.
    if (MagnetSizeManager *sizes = m_sizes) {
        m_v.currentMagnetSize = sizes->currentSize();
        m_listeners << connect(sizes, &MagnetSizeManager::changed, this, &PrintSidebarState::onMagnetSizeChanged);
    }
    if (m_preparer)
        m_listeners << connect(m_preparer, &BackgroundPreparer::changed, this, [this] { notify(); });
    if (m_services.looks)
        m_listeners << connect(m_services.looks, &LrLookService::changed, this,
                               &PrintSidebarState::schedulePreparation);
    if (m_services.editRevision)
        m_listeners << connect(m_services.editRevision, &IntNotifier::changed, this,
                               &PrintSidebarState::schedulePreparation);
    if (m_services.frameRevision)
        m_listeners << connect(m_services.frameRevision, &IntNotifier::changed, this,
                               &PrintSidebarState::schedulePreparation);
    // A QCoro task starts running when it is called and goes on after its handle is dropped. The
    // stored settings are therefore applied before start() returns, and only the printer load
    // continues later.
    QCoro::Task<> settings = loadSavedSettings();
    Q_UNUSED(settings);
}

// The order matters: hiding the overlay works only while m_mounted is still set, so the flag is
// cleared last. Dropping the scheduler and the connections before the save keeps outside changes
// from starting new work during the shutdown.
void PrintSidebarState::close()
{
    if (!m_mounted)
        return;
    if (m_overlay && m_overlay->isVisible())
        hideProgressOverlay();
    if (m_stallMonitor)
        m_stallMonitor->stop();
    m_scheduler.reset();
    for (const QMetaObject::Connection &listener : std::as_const(m_listeners))
        disconnect(listener);
    m_listeners.clear();
    savePrintPrefs();
    m_mounted = false;
}

// The single way to announce a change. Late callbacks may call it freely, since it is silent after
// close().
void PrintSidebarState::notify()
{
    if (m_mounted)
        emit changed();
}

// The signal goes out even when there is no host widget, so a listener still gets the text; the
// visible bar needs the host.
void PrintSidebarState::showSnack(const QString &text, SnackStyle style)
{
    if (!m_mounted)
        return;
    emit snack(text, style);
    if (QWidget *host = m_host ? m_host() : nullptr)
        showAppSnackBar(host, text, style, m_clock);
}

std::optional<QString> PrintSidebarState::selectedPrinterName() const
{
    if (!m_v.selectedPrinter)
        return std::nullopt;
    return m_v.selectedPrinter->name;
}

// An equal list is ignored, which spares listeners a rebuild and the scheduler a run when the same
// photos are handed in again.
void PrintSidebarState::setPhotos(QList<ImageItem> photos)
{
    if (photos == m_photos)
        return;
    m_photos = std::move(photos);
    notify();
    schedulePreparation();
}

// --- Start and printers ---

QCoro::Task<> PrintSidebarState::loadSavedSettings()
{
    QPointer<PrintSidebarState> self(this);
    // Without preferences prefsLoaded stays false, and savePrintPrefs then writes nothing for the
    // life of this state.
    if (Preferences *prefs = m_prefs) {
        const PrintPrefs loaded = PrintPrefs::load(*prefs);
        m_v.prefs = loaded;
        applyLoadedPrefs(loaded);
        // Set after the loaded values are in place. Until then savePrintPrefs refuses to write, so
        // a listener that reacts to the first notification cannot store the built-in defaults over
        // the saved settings.
        m_v.prefsLoaded = true;
        m_v.marginPresets = loadMarginPresets(*prefs);
        notify();
    }
    // Printers come after the preferences because the choice of printer and paper looks up the
    // remembered ones in m_v.prefs.
    co_await loadPrinters();
    Q_UNUSED(self);
}

// Copies stored values into the live ones. The margin texts are rebuilt from the numbers, since
// the preferences give only the numbers and the fields show the texts.
void PrintSidebarState::applyLoadedPrefs(const PrintPrefs &prefs)
{
    m_v.marginsMm = {prefs.marginTopMm, prefs.marginRightMm, prefs.marginBottomMm, prefs.marginLeftMm};
    for (size_t i = 0; i < 4; ++i)
        m_v.marginTexts[i] = marginText(m_v.marginsMm[i]);
    m_v.rows = prefs.rows;
    m_v.columns = prefs.columns;
    m_v.showCutGrid = prefs.showCutGrid;
    m_v.cutGridColor = prefs.cutGridColor.isEmpty() ? u"lightGray"_s : prefs.cutGridColor;
    // The width follows from the colour: an empty stored colour becomes lightGray and gets 0.15
    // mm, while a colour such as "black" gets 0.2 mm.
    m_v.cutGridWidthMm = isLightCutGrid(m_v.cutGridColor) ? 0.15 : 0.2;
    m_v.printDpi = prefs.printDpi;
    m_v.printJpegQuality = prefs.printJpegQuality;
    // A stored gamma under the gamma dialog's bound could never be shown
    // there again.
    m_v.gamma = std::max(kMinGamma, prefs.gammaCorrectionFactor);
    m_v.promptGammaBeforePrint = prefs.promptGammaBeforePrint;
    notify();
}

// Also called again by its own timer while the print service is away. Each wait is followed by a
// test of self and m_mounted, because the sidebar may be closed or destroyed before the answer
// comes.
QCoro::Task<> PrintSidebarState::loadPrinters()
{
    QPointer<PrintSidebarState> self(this);
    PrinterService *printers = m_printers;
    if (!printers)
        co_return;
    notify();
    Result<std::vector<PrinterModel>> list = co_await printers->getPrinters();
    if (!self || !m_mounted)
        co_return;
    // On failure the printer list, the selection and the notices stay as they were; the user is
    // told, and no retry is started.
    if (!list.isSuccess()) {
        notify();
        showSnack(tv::tr(u"שגיאה בטעינת מדפסות: {0}"_s, {list.failure().message}), SnackStyle::error);
        co_return;
    }
    // An empty list is either a machine without printers or a print
    // service that does not run; the second comes back by itself.
    bool away = false;
    if (list.value().empty()) {
        const std::optional<bool> running = co_await printers->printServiceRunning();
        if (!self || !m_mounted)
            co_return;
        // The answer is optional. Only a definite "not running" counts as away; with no answer the
        // empty list is taken as a machine without printers, and no retry is planned.
        away = running == false;
    }
    m_v.printServiceAway = away;
    m_v.noPrinterSetUp = list.value().empty() && !away;
    if (away) {
        // The timer is created at the first need and reused, so repeated empty answers restart one
        // timer and do not pile up several.
        if (!m_printerRetry)
            m_printerRetry = m_clock.createTimer();
        m_printerRetry->startSingleShot(kPrinterRetry, [this] {
            QCoro::Task<> again = loadPrinters();
            Q_UNUSED(again);
        });
    }
    // Runs on by itself: the printer list's reaction and the paper load
    // after it are not part of this load.
    QCoro::Task<> loaded = onPrintersLoaded(std::move(list.value()));
    Q_UNUSED(loaded);
}

// Chooses a printer from a fresh list and starts the load of its papers. An empty list clears the
// selected printer, which also clears the paper if a printer was selected before.
QCoro::Task<> PrintSidebarState::onPrintersLoaded(std::vector<PrinterModel> printers)
{
    const std::optional<QString> before = selectedPrinterName();
    m_v.printers = std::move(printers);
    std::optional<PrinterModel> chosen;
    const auto firstWhere = [this](auto test) -> std::optional<PrinterModel> {
        const auto it = std::find_if(m_v.printers.begin(), m_v.printers.end(), test);
        return it == m_v.printers.end() ? std::nullopt : std::optional<PrinterModel>(*it);
    };
    // The remembered printer wins, then the system default, then the first in the list. With A, B
    // (default) and C, a remembered "C" gives C; a remembered "D", which is not listed, gives B.
    if (!m_v.printers.empty()) {
        if (m_v.prefs && m_v.prefs->lastPrinter) {
            const QString last = *m_v.prefs->lastPrinter;
            chosen = firstWhere([&last](const PrinterModel &p) { return p.name == last; });
        }
        if (!chosen)
            chosen = firstWhere([](const PrinterModel &p) { return p.isDefault; });
        if (!chosen)
            chosen = m_v.printers.front();
    }
    m_v.selectedPrinter = chosen;
    // A paper belongs to its printer, so it is dropped when the name changes. If a reload ends on
    // the same printer, the choice is kept while its papers load again.
    if (selectedPrinterName() != before)
        m_v.selectedPaper.reset();
    notify();
    // Runs before the paper load, possibly with no paper selected. savePrintPrefs allows for that
    // by keeping the remembered paper.
    autoApplyDnpMargins();
    if (m_v.selectedPrinter) {
        QCoro::Task<> papers = loadPapersFor(m_v.selectedPrinter->name);
        Q_UNUSED(papers);
    }
    co_return;
}

// The name is taken by value because it is used across a wait. Papers of the new printer replace
// the list in one step when they arrive; until then the old list stays, with papersLoading set.
QCoro::Task<> PrintSidebarState::loadPapersFor(QString printerName)
{
    QPointer<PrintSidebarState> self(this);
    PrinterService *printers = m_printers;
    if (!printers)
        co_return;
    markPapersLoading();
    Result<std::vector<PaperSize>> papers = co_await printers->getPaperSizes(printerName);
    if (!self || !m_mounted)
        co_return;
    // Both outcomes clear papersLoading and leave a usable state: the printer's own papers, or the
    // fallback list.
    if (papers.isSuccess())
        onPapersLoaded(std::move(papers.value()));
    else
        onPapersLoadError();
}

void PrintSidebarState::autoApplyDnpMargins()
{
    const QString name = selectedPrinterName().value_or(QString()).toLower();
    // The preset replaces the margins only while all four are exactly 1.5, so margins the user has
    // set are left alone: 1.5, 1.5, 1.5 and 2 stays as it is. 1.5 has an exact binary form, which
    // makes the comparison with == reliable.
    const bool atDefaults
        = std::all_of(m_v.marginsMm.begin(), m_v.marginsMm.end(), [](double mm) { return mm == 1.5; });
    if (!name.contains(u"dnp"_s) || !atDefaults)
        return;
    applyDnpMargins();
    // The margins change the printable area and with it the cell's aspect, so the magnet size
    // manager has to hear of it.
    scheduleCellAspectUpdate();
    savePrintPrefs();
}

// --- Papers ---

void PrintSidebarState::markPapersLoading()
{
    m_v.papersLoading = true;
    notify();
}

// Replaces the paper list and looks for the remembered paper in it. It neither notifies nor
// applies the grid rules; onPapersLoaded does both once the selection is settled.
void PrintSidebarState::restorePaperSelection(std::vector<PaperSize> papers)
{
    m_v.papers = std::move(papers);
    m_v.papersLoading = false;
    // Without papers a kept selection would name a paper the printer does not offer.
    if (m_v.papers.empty()) {
        m_v.selectedPaper.reset();
        return;
    }
    // All fields stay empty when no preferences were loaded, and the search then has no remembered
    // paper to go by.
    LastPaper last;
    if (m_v.prefs) {
        last.id = m_v.prefs->lastPaperSizeId;
        last.name = m_v.prefs->lastPaperName;
        last.widthMm = m_v.prefs->lastPaperWidthMm;
        last.heightMm = m_v.prefs->lastPaperHeightMm;
    }
    debugLine(u"[UI] Paper restoration check: lastPaperSizeId="_s + orNull(last.id) + u", lastPaperWidthMm="_s
              + (last.widthMm ? QString::number(*last.widthMm) : u"null"_s) + u", lastPaperHeightMm="_s
              + (last.heightMm ? QString::number(*last.heightMm) : u"null"_s));
    // The tv:: is needed: inside the class the plain name finds the member of the same name and
    // hides the free function. The same holds for the other calls written this way below.
    const PaperRestore restored = tv::restorePaperSelection(m_v.papers, last);
    m_v.selectedPaper = restored.paper;
    if (restored.paper) {
        const PaperSize &p = *restored.paper;
        debugLine(u"[UI] Paper restoration path: "_s + restored.path + u" -> id="_s + p.id + u" name="_s + p.name + u' '
                  + QString::number(p.width) + u'x' + QString::number(p.height) + u"mm"_s);
    }
}

void PrintSidebarState::onPapersLoaded(std::vector<PaperSize> papers)
{
    // The selection comes first because the grid rules work on the selected paper.
    restorePaperSelection(std::move(papers));
    notify();
    gridRulesInfoLog()(selectedPaperLogLine(u"paper-load-success"_s, m_v.selectedPaper));
    applyGridRules(u"paper-load-success"_s);
}

// Keeps the sidebar usable when the printer gives no paper sizes. The remembered paper is not
// looked up here; the first fallback paper is taken.
void PrintSidebarState::onPapersLoadError()
{
    m_v.papersLoading = false;
    m_v.papers = fallbackPaperList();
    // Relies on the fallback list having at least one entry.
    m_v.selectedPaper = m_v.papers.front();
    notify();
    gridRulesInfoLog()(selectedPaperLogLine(u"paper-load-error"_s, m_v.selectedPaper));
    applyGridRules(u"paper-load-error"_s);
}

// Changes the selection alone. Callers apply the grid rules and save afterwards, as
// onQuickPickPaper and applyPickedPrinter do.
void PrintSidebarState::selectPaper(const PaperSize &paper)
{
    m_v.selectedPaper = paper;
    notify();
}

// Printers are told apart by name. One that is not in the list is put at the front so that the
// selection can be found there; a listed one is not added twice. The selected paper is not
// touched, so a caller that changes printer loads the papers next.
void PrintSidebarState::rememberPrinter(const PrinterModel &printer)
{
    m_v.selectedPrinter = printer;
    const bool listed = std::any_of(m_v.printers.begin(), m_v.printers.end(),
                                    [&printer](const PrinterModel &p) { return p.name == printer.name; });
    if (!listed)
        m_v.printers.insert(m_v.printers.begin(), printer);
    notify();
}

// Takes the values in the order top, right, bottom, left. Each is clamped to the range of the
// margin fields and brought to one decimal, so 42 becomes 30, and its text is made from the result
// so the two agree. Saving is left to the caller.
void PrintSidebarState::setMarginsFromPreset(const std::array<double, 4> &mm)
{
    for (size_t i = 0; i < 4; ++i) {
        m_v.marginsMm[i] = marginToTenth(mm[i]);
        m_v.marginTexts[i] = marginText(m_v.marginsMm[i]);
    }
    notify();
}

void PrintSidebarState::applyDnpMargins()
{
    std::array<double, 4> mm {};
    // The preset names its sides by key. The key's place in the list is the index in marginsMm, so
    // "bottom" gives 2, and the list has to keep that order. A side without an entry stays 0.
    for (const PresetMargin &margin : dnpMarginPreset()) {
        const int side = QStringList {u"top"_s, u"right"_s, u"bottom"_s, u"left"_s}.indexOf(margin.key);
        mm[size_t(side)] = margin.valueMm;
    }
    setMarginsFromPreset(mm);
}

// The paper is taken by value because it is used after a wait, when the entry it came from may
// have been replaced. The choice shows at once; telling the printer service and saving come after
// it.
QCoro::Task<> PrintSidebarState::onQuickPickPaper(PaperSize paper)
{
    QPointer<PrintSidebarState> self(this);
    selectPaper(paper);
    gridRulesInfoLog()(selectedPaperLogLine(u"paper-quick-pick"_s, paper));
    debugLine(u"[UI] Quick pick -> id="_s + paper.id + u" name="_s + paper.name + u' ' + QString::number(paper.width)
              + u'x' + QString::number(paper.height) + u"mm"_s);
    // Can change rows, columns and orientation for the new paper, so it runs before anything is
    // saved.
    applyGridRules(u"paper-quick-pick"_s);
    if (m_v.selectedPrinter && m_printers) {
        co_await m_printers->setDefaultPrinterAndPaper(m_v.selectedPrinter->name, paper.name);
        if (!self)
            co_return;
        debugLine(u"setDefaultPrinterAndPaper result: done"_s);
    }
    if (m_prefs) {
        logIfFailed(saveLastPaperAndPrinter(*m_prefs, selectedPrinterName(),
                                            LastPaperUpdate {paper.id, paper.name, paper.width, paper.height}));
    }
    savePrintPrefs();
}

// An absent print service is named before a missing printer, since the list is empty in both cases
// but only the second calls for adding one. An empty text means there is nothing to say, and
// onPickNativePaper uses that as its go-ahead.
QString PrintSidebarState::Values::printerNotice() const
{
    if (printServiceAway)
        return tv::tr(u"שירות ההדפסה של המחשב (CUPS) אינו פועל. המדפסות יופיעו כאן כשיחזור לפעול"_s);
    if (noPrinterSetUp)
        return tv::tr(u"לא הוגדרה מדפסת במחשב זה. יש להוסיף מדפסת בהגדרות המדפסות של המערכת"_s);
    return {};
}

QCoro::Task<> PrintSidebarState::onPickNativePaper()
{
    QPointer<PrintSidebarState> self(this);
    if (!m_printers)
        co_return;
    // With no printer the chooser would open on nothing.
    if (const QString notice = m_v.printerNotice(); !notice.isEmpty()) {
        showSnack(notice, SnackStyle::notice);
        co_return;
    }
    debugLine(u"_onPickNativePaper called"_s);
    debugLine(u"Calling pickPrinterAndPaper"_s);
    Result<PrinterAndPaper> picked = co_await m_printers->pickPrinterAndPaper();
    if (!self)
        co_return;
    debugLine(u"pickPrinterAndPaper returned"_s);
    if (!picked.isSuccess()) {
        // Closing the chooser without a choice comes back as a failure with this code; it is the
        // user's decision and gets no error message.
        if (picked.failure().code != u"CANCELLED"_s)
            showSnack(tv::tr(u"שגיאה בבחירת מדפסת: {0}"_s, {picked.failure().message}), SnackStyle::error);
        co_return;
    }
    // Runs on by itself after this coroutine ends, so the printer and the paper id are passed by
    // value.
    QCoro::Task<> apply = applyPickedPrinter(picked.value().printer, picked.value().paperId);
    Q_UNUSED(apply);
}

// Takes over the printer and paper from the chooser. The printer's papers have to be loaded first,
// because the chooser gives the paper as an id that is looked up in that list.
QCoro::Task<> PrintSidebarState::applyPickedPrinter(PrinterModel printer, QString paperId)
{
    QPointer<PrintSidebarState> self(this);
    const QString name = printer.name;
    debugLine(u"Received from native - printer: "_s + name);
    rememberPrinter(printer);
    debugLine(u"Loading paper sizes for printer: "_s + name);
    co_await loadPapersFor(name);
    if (!self || !m_mounted)
        co_return;
    debugLine(u"Finished loading paper sizes, count: "_s + QString::number(m_v.papers.size()));
    LastPaperUpdate chosenPaper;
    // The load above has already restored a remembered or fallback paper. A match here overrides
    // it; an empty or unknown id leaves it in place and chosenPaper without values.
    const auto picked = std::find_if(m_v.papers.begin(), m_v.papers.end(),
                                     [&](const PaperSize &paper) { return !paperId.isEmpty() && paper.id == paperId; });
    if (picked != m_v.papers.end()) {
        const PaperSize paper = *picked;
        selectPaper(paper);
        gridRulesInfoLog()(selectedPaperLogLine(u"paper-dialog-pick"_s, paper));
        applyGridRules(u"paper-dialog-pick"_s);
        chosenPaper = LastPaperUpdate {paper.id, paper.name, paper.width, paper.height};
    }
    if (m_printers) {
        // The call takes only the name here, so the default printer is set without naming a paper,
        // unlike in the quick pick.
        co_await m_printers->setDefaultPrinterAndPaper(name);
        if (!self || !m_mounted)
            co_return;
    }
    if (m_prefs)
        logIfFailed(saveLastPaperAndPrinter(*m_prefs, name, chosenPaper));
    autoApplyDnpMargins();
    savePrintPrefs();
    showSnack(tv::tr(u"נבחרה מדפסת: {0}"_s, {name}), SnackStyle::normal);
}

// --- Grid rules and the magnet size ---

void PrintSidebarState::applyGridRules(const QString &trigger)
{
    // The rules work on a copy of the five values they may read or change. Nothing in m_v moves
    // until the call has returned.
    GridPagePlan plan {m_v.selectedPaper, m_v.currentMagnetSize, m_v.rows, m_v.columns, m_v.useLandscape};
    const GridRulesFollowUp followUp = tv::applyGridRules(plan, trigger, m_sizes, gridRulesInfoLog());
    // Written back before the follow-up runs, because saving, preparing and the aspect computation
    // all read m_v.
    m_v.rows = plan.rows;
    m_v.columns = plan.columns;
    m_v.useLandscape = plan.useLandscape;
    notify();
    // The rules decide how far a change reaches: nothing more to do, only the cell's aspect, or
    // saved settings and prepared pages as well.
    switch (followUp) {
    case GridRulesFollowUp::None:
        return;
    case GridRulesFollowUp::UpdateCellAspect:
        scheduleCellAspectUpdate();
        return;
    case GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect:
        savePrintPrefs();
        schedulePreparation();
        scheduleCellAspectUpdate();
        return;
    }
}

void PrintSidebarState::onMagnetSizeChanged()
{
    if (!m_sizes || !m_mounted)
        return;
    // The plan starts with the magnet size known so far. The size to keep is read back from it
    // after the call, together with the grid.
    GridPagePlan plan {m_v.selectedPaper, m_v.currentMagnetSize, m_v.rows, m_v.columns, m_v.useLandscape};
    const GridRulesFollowUp followUp = applyGridRulesForMagnetChange(plan, *m_sizes, gridRulesInfoLog());
    m_v.currentMagnetSize = plan.magnet;
    m_v.rows = plan.rows;
    m_v.columns = plan.columns;
    m_v.useLandscape = plan.useLandscape;
    notify();
    if (followUp == GridRulesFollowUp::SavePrefsPrepareAndUpdateAspect) {
        savePrintPrefs();
        schedulePreparation();
    }
    // Both remaining answers need the new aspect published; the save and the preparation above
    // belong to the stronger one.
    if (followUp != GridRulesFollowUp::None)
        scheduleCellAspectUpdate();
}

// --- Page settings ---

PrintPageSettings PrintSidebarState::pageSettings() const
{
    // Gathers the live values for the renderer. The paper put in is the one selected in the list;
    // a caller that lays out cells replaces it through copyWith(effectivePaper()), as the
    // scheduler's functions do.
    PrintPageSettings settings;
    settings.rows = m_v.rows;
    settings.columns = m_v.columns;
    settings.marginTopMm = m_v.marginsMm[0];
    settings.marginRightMm = m_v.marginsMm[1];
    settings.marginBottomMm = m_v.marginsMm[2];
    settings.marginLeftMm = m_v.marginsMm[3];
    settings.showCutGrid = m_v.showCutGrid;
    settings.cutGridColor = m_v.cutGridColor;
    settings.cutGridWidthMm = m_v.cutGridWidthMm;
    // The resolution in use, which may differ from the user's choice. The choice itself stays in
    // m_v.printDpi, and that is what gets saved.
    settings.dpi = effectiveDpi();
    settings.jpegQuality = m_v.printJpegQuality;
    settings.gamma = m_v.gamma;
    settings.paper = m_v.selectedPaper;
    return settings;
}

// With no selection this works on a blank paper, so callers test selectedPaper before they use the
// result.
PaperSize PrintSidebarState::effectivePaper() const
{
    return tv::effectivePaper(m_v.selectedPaper.value_or(PaperSize {}), m_v.columns, m_v.rows, m_v.currentMagnetSize,
                              m_v.useLandscape);
}

// The resolution can depend on paper, printer, grid and cut marks. Without a selected paper the
// rule is given none, not a blank one with zero size.
int PrintSidebarState::effectiveDpi() const
{
    std::optional<PaperSize> effective;
    if (m_v.selectedPaper)
        effective = effectivePaper();
    return tv::effectiveDpi(m_v.printDpi, effective, selectedPrinterName(), m_v.rows, m_v.columns, m_v.showCutGrid);
}

std::optional<double> PrintSidebarState::effectiveCellAspect() const
{
    if (!m_v.selectedPaper)
        return std::nullopt;
    return tv::effectiveCellAspect(effectivePaper(), m_v.columns, m_v.rows, pageSettings().marginsMap(),
                                   m_v.currentMagnetSize);
}

// The aspect is computed now and published on the next turn of the event loop. The conditions are
// tested again there because the state may be closed in between, and with this as the timer's
// context a destroyed state gets no call.
void PrintSidebarState::scheduleCellAspectUpdate()
{
    if (!m_sizes || !m_mounted)
        return;
    const std::optional<double> aspect = effectiveCellAspect();
    // After the frame being built: the manager's listeners rebuild screens.
    QTimer::singleShot(0, this, [this, aspect] {
        if (m_mounted && m_sizes)
            m_sizes->publishCellAspect(aspect);
    });
}

// Which photos there are and their order come from m_photos; their contents come from the store,
// which may hold newer copies. With m_photos a, b, c and a store holding newer c and a, the result
// is new a, old b, new c.
QList<ImageItem> PrintSidebarState::currentPhotos() const
{
    if (!m_images)
        return m_photos;
    // The index avoids a search through the store for each photo.
    QHash<QString, ImageItem> byId;
    const QList<ImageItem> stored = m_images->images();
    for (const ImageItem &photo : stored)
        byId.insert(photo.id(), photo);
    QList<ImageItem> out;
    out.reserve(m_photos.size());
    for (const ImageItem &photo : m_photos)
        out << byId.value(photo.id(), photo);
    return out;
}

// A photo with a count of zero remains in the sidebar's list but is left out here.
QStringList PrintSidebarState::idsWithCopies() const
{
    QStringList ids;
    for (const ImageItem &photo : currentPhotos()) {
        if (photo.duplicateCount() > 0)
            ids << photo.id();
    }
    return ids;
}

// Safe to call after any change: it does nothing without a preparer or after close(), which drops
// the scheduler.
void PrintSidebarState::schedulePreparation()
{
    if (m_scheduler && m_mounted && m_preparer)
        m_scheduler->schedulePreparation();
}

// --- Saving ---

void PrintSidebarState::savePrintPrefs()
{
    // Before the stored settings have been read, m_v holds defaults, and writing them would
    // overwrite what the user had saved.
    if (!m_v.prefsLoaded || !m_prefs)
        return;
    // The whole set is written each time, built from the live values, so a setter need not say
    // which one it changed.
    PrintPrefs prefs;
    prefs.remember = true;
    prefs.lastPrinter = selectedPrinterName();
    if (const std::optional<PaperSize> &paper = m_v.selectedPaper) {
        prefs.lastPaperSizeId = paper->id;
        prefs.lastPaperName = paper->name;
        prefs.lastPaperWidthMm = paper->width;
        prefs.lastPaperHeightMm = paper->height;
    } else if (m_v.prefs) {
        // No paper yet (a printer's papers are still loading, as when the
        // DNP margins are saved): the remembered paper is kept, or the
        // restore after the load would no longer find it.
        prefs.lastPaperSizeId = m_v.prefs->lastPaperSizeId;
        prefs.lastPaperName = m_v.prefs->lastPaperName;
        prefs.lastPaperWidthMm = m_v.prefs->lastPaperWidthMm;
        prefs.lastPaperHeightMm = m_v.prefs->lastPaperHeightMm;
    }
    prefs.marginTopMm = m_v.marginsMm[0];
    prefs.marginRightMm = m_v.marginsMm[1];
    prefs.marginBottomMm = m_v.marginsMm[2];
    prefs.marginLeftMm = m_v.marginsMm[3];
    prefs.rows = m_v.rows;
    prefs.columns = m_v.columns;
    prefs.showCutGrid = m_v.showCutGrid;
    prefs.cutGridWidthMm = m_v.cutGridWidthMm;
    prefs.cutGridColor = m_v.cutGridColor;
    prefs.printDpi = m_v.printDpi;
    prefs.printJpegQuality = m_v.printJpegQuality;
    prefs.exportDpi = m_v.exportDpi;
    prefs.exportJpegQuality = m_v.exportJpegQuality;
    prefs.gammaCorrectionFactor = m_v.gamma;
    prefs.promptGammaBeforePrint = m_v.promptGammaBeforePrint;
    const Result<> saved = PrintPrefs::save(*m_prefs, prefs);
    logIfFailed(saved);
    // m_v.prefs mirrors what is really stored. After a failed save it keeps the earlier set, and
    // the next paper or printer restore goes by that.
    if (saved.isSuccess())
        m_v.prefs = prefs;
}

// --- Reactions to the section controls ---

void PrintSidebarState::setRows(int rows)
{
    // The number is kept as given and goes from here into the page settings and the saved
    // preferences, so keeping it in range is up to the caller.
    m_v.rows = rows;
    notify();
    savePrintPrefs();
}

void PrintSidebarState::setColumns(int columns)
{
    m_v.columns = columns;
    notify();
    savePrintPrefs();
}

// The text is stored beside the number because they can differ while typing: "2." reads as 2, and
// rebuilding the text from the number would take the point away under the cursor. The number is
// not clamped again here.
void PrintSidebarState::setMargin(MarginSide side, double mm, const QString &text)
{
    m_v.marginsMm[size_t(side)] = mm;
    m_v.marginTexts[size_t(side)] = text;
    notify();
    savePrintPrefs();
}

// Cut marks are part of the page settings the background pages are made from, and they also enter
// the effective resolution, so a new preparation is needed.
void PrintSidebarState::onShowCutGridChanged(bool show)
{
    m_v.showCutGrid = show;
    notify();
    savePrintPrefs();
    schedulePreparation();
}

void PrintSidebarState::onCutGridWidthChanged(double widthMm)
{
    m_v.cutGridWidthMm = widthMm;
    notify();
    savePrintPrefs();
}

void PrintSidebarState::onCutGridColorChanged(const QString &colorName)
{
    m_v.cutGridColor = colorName;
    notify();
    savePrintPrefs();
}

void PrintSidebarState::onQualityChanged(int dpi, int jpegQuality)
{
    m_v.printDpi = dpi;
    m_v.printJpegQuality = jpegQuality;
    notify();
    savePrintPrefs();
}

// Keeps the factor between kMinGamma and 2.0, so 2.6 becomes 2.0. Gamma is part of the page
// settings, hence the new preparation.
void PrintSidebarState::setGamma(double gamma)
{
    m_v.gamma = std::clamp(gamma, kMinGamma, 2.0);
    notify();
    savePrintPrefs();
    schedulePreparation();
}

void PrintSidebarState::resetGamma()
{
    setGamma(1.0);
}

void PrintSidebarState::setPromptGammaBeforePrint(bool ask)
{
    m_v.promptGammaBeforePrint = ask;
    notify();
    savePrintPrefs();
}

// Whether a group is open belongs to the view alone; neither this nor the colour management switch
// below is saved.
void PrintSidebarState::toggleMarginsExpanded()
{
    m_v.marginsExpanded = !m_v.marginsExpanded;
    notify();
}

void PrintSidebarState::setColorManagementExpanded(bool expanded)
{
    m_v.colorManagementExpanded = expanded;
    notify();
}

// --- Margin presets ---

void PrintSidebarState::applyMarginPreset(const QString &name, bool save, double top, double right, double bottom,
                                          double left)
{
    // The values are clamped and rounded on the way in, so what is applied can differ slightly
    // from the arguments. The new margins also change the cell's aspect.
    setMarginsFromPreset({top, right, bottom, left});
    scheduleCellAspectUpdate();
    // The caller decides whether the margins outlast the session. Without the save they still take
    // effect and go out with the next save of any other setting.
    if (save)
        savePrintPrefs();
    showSnack(name.isEmpty() ? tv::tr(u"השוליים עודכנו"_s) : tv::tr(u"הוחל פריסט: {0}"_s, {name}), SnackStyle::normal);
}

void PrintSidebarState::reloadMarginPresets()
{
    if (!m_prefs || !m_mounted)
        return;
    m_v.marginPresets = loadMarginPresets(*m_prefs);
    notify();
}

// Stores the current margins under the trimmed name. A blank name, or no preferences to write to,
// counts as success and adds nothing.
Result<> PrintSidebarState::addMarginPreset(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_prefs)
        return ResultSuccess();
    const Result<MarginPreset> added = tv::addMarginPreset(*m_prefs, trimmed, m_v.marginsMm[0], m_v.marginsMm[1],
                                                           m_v.marginsMm[2], m_v.marginsMm[3]);
    // Reloaded on failure too, so the list shows what the preferences hold, not what was
    // attempted.
    reloadMarginPresets();
    if (!added.isSuccess())
        return ResultFailure(added.failure());
    return ResultSuccess();
}

// As with adding, the list is read again whatever the outcome, and the outcome itself is passed on
// to the caller.
Result<> PrintSidebarState::deleteMarginPreset(const QString &id)
{
    if (!m_prefs)
        return ResultSuccess();
    const Result<> deleted = tv::deleteMarginPreset(*m_prefs, id);
    reloadMarginPresets();
    return deleted;
}

// --- The overlay ---

void PrintSidebarState::showProgressOverlay(const QString &message, std::function<void()> onCancel,
                                            std::optional<QString> cancelLabel)
{
    // The callback and label are moved on to the overlay; after close() both are dropped and
    // nothing is shown.
    if (m_mounted)
        m_overlay->show(message, std::move(onCancel), std::move(cancelLabel));
}

void PrintSidebarState::hideProgressOverlay()
{
    if (m_mounted)
        m_overlay->hide();
}

// --- The print road's seam ---

void PrintSidebarState::onPrintPressed()
{
    if (m_road) {
        // The road itself turns away a press while it runs, and says so in
        // the log.
        emit printRequested();
        QCoro::Task<> press = m_road->onPrintPressed();
        Q_UNUSED(press);
        return;
    }
    // This branch runs without a road. isPrinting then guards against a second press, and the
    // message is shown only if no road was ever attached.
    if (m_run.isPrinting)
        return;
    emit printRequested();
    if (!m_roadAttached)
        showSnack(notAvailableFailure().message, SnackStyle::error);
}

void PrintSidebarState::setPrinting(bool printing)
{
    if (!m_mounted)
        return;
    m_run.isPrinting = printing;
    notify();
}

void PrintSidebarState::setWaitingForEdits(bool waiting)
{
    if (!m_mounted)
        return;
    m_run.waitingForEdits = waiting;
    notify();
}

// A snapshot for one run: later changes in the sidebar do not reach it. Photos without copies are
// included. effectivePaper is filled in only with a selected paper, so its absence shows that none
// was chosen.
PrintRequest PrintSidebarState::printRequest() const
{
    PrintRequest request;
    for (const ImageItem &photo : currentPhotos())
        request.currentPhotos.push_back(photo);
    request.selectedPrinter = m_v.selectedPrinter;
    request.selectedPaper = m_v.selectedPaper;
    if (m_v.selectedPaper)
        request.effectivePaper = effectivePaper();
    request.pageSettings = pageSettings();
    request.rows = m_v.rows;
    request.columns = m_v.columns;
    request.marginTopMm = m_v.marginsMm[0];
    request.marginRightMm = m_v.marginsMm[1];
    request.marginBottomMm = m_v.marginsMm[2];
    request.marginLeftMm = m_v.marginsMm[3];
    request.printJpegQuality = m_v.printJpegQuality;
    request.gamma = m_v.gamma;
    request.promptGammaBeforePrint = m_v.promptGammaBeforePrint;
    request.showCutGrid = m_v.showCutGrid;
    request.cutGridWidthMm = m_v.cutGridWidthMm;
    request.cutGridColor = m_v.cutGridColor;
    return request;
}

// Brings m_run and the overlay in line with the road each time it reports a change. The road is
// the source; nothing is written back to it except a cancel from the overlay's button.
void PrintSidebarState::followPrintRoad()
{
    if (!m_road || !m_mounted)
        return;
    // Kept for the comparison at the end. Progress alone goes straight to the overlay, so a stream
    // of progress reports does not rebuild the sidebar.
    const PrintRun before = m_run;
    m_run.printRunId = m_road->printRunId();
    m_run.printCancelled = m_road->isPrintCancelled();
    if (!m_road->isOverlayVisible()) {
        if (m_overlay->isVisible())
            hideProgressOverlay();
    } else {
        const PrintOverlayStatus status = m_road->overlayStatus().value_or(PrintOverlayStatus {});
        m_run.printStageStatus = status.message;
        std::optional<QString> label = m_road->cancelLabel();
        // Without a label there is no cancel button to serve, so the callback stays empty. The
        // road is looked up again at the press.
        std::function<void()> onCancel;
        if (label) {
            onCancel = [this] {
                if (m_road)
                    m_road->cancel();
            };
        }
        // Shown first, then filled: status() may return null, so the holder is asked for after the
        // call that puts the overlay up.
        showProgressOverlay(status.message, std::move(onCancel), std::move(label));
        if (PrintOverlayStatusHolder *holder = m_overlay->status())
            holder->setValue(status);
        m_overlay->editCounts().setValue(m_road->editCounts());
    }
    if (m_run.printRunId != before.printRunId || m_run.printCancelled != before.printCancelled
        || m_run.printStageStatus != before.printStageStatus)
        notify();
}

// Changes the message and keeps the progress and detail the overlay already shows.
void PrintSidebarState::setPrintStageStatus(const QString &text)
{
    m_run.printStageStatus = text;
    if (PrintOverlayStatusHolder *status = m_overlay->status())
        status->setValue(PrintOverlayStatus {status->value().progress, text, status->value().detail});
}

void PrintSidebarState::onPrintProgress(int runId, int done, int total, const QString &message)
{
    PrintOverlayStatusHolder *status = m_overlay->status();
    // A report from an earlier run still in flight carries an old id and is dropped, so it cannot
    // move the bar of the current run.
    if (runId != m_run.printRunId || !status)
        return;
    std::optional<double> progress;
    // With 3 of 12 the progress is 0.25 and the detail reads "3 / 12". A total of 0 leaves the
    // progress unset instead of dividing by zero, and the clamp holds it at 1.0 if done exceeds
    // total.
    if (total > 0)
        progress = std::clamp(double(done) / total, 0.0, 1.0);
    status->setValue(
        PrintOverlayStatus {progress, message, u"%1 / %2"_s.arg(QString::number(done), QString::number(total))});
}

void PrintSidebarState::cancelBeforeSubmit()
{
    m_run.printCancelled = true;
    // The new number makes reports of the cancelled run stale: if it was 7, the current run is now
    // 8 and onPrintProgress ignores anything marked 7.
    ++m_run.printRunId;
    if (m_preparer)
        m_preparer->abortRun();
    hideProgressOverlay();
    // isPrinting stays set: the road clears it in its closing steps, so a
    // second press cannot start another road while the first still runs.
    notify();
}

void PrintSidebarState::onExportJpgPressed()
{
    QCoro::Task<> exporting = exportJpg();
    Q_UNUSED(exporting);
}

QCoro::Task<> PrintSidebarState::exportJpg()
{
    QPointer<PrintSidebarState> self(this);
    bool ready = true;
    // Pending edits are waited for first, so the photos gathered below already contain them.
    // Without a road there is no such wait.
    if (m_road)
        ready = co_await m_road->waitForPendingEdits(false);
    if (!self || !ready || !m_mounted)
        co_return;
    std::vector<ImageItem> photos;
    int copies = 0;
    // Collects the photos that have copies and adds up the copies. Counts of 3, 1 and 0 give two
    // photos and four copies.
    for (const ImageItem &photo : currentPhotos()) {
        if (photo.duplicateCount() > 0) {
            photos.push_back(photo);
            copies += photo.duplicateCount();
        }
    }
    if (photos.empty()) {
        showSnack(tv::tr(u"אנא בחר תמונות ליצוא"_s), SnackStyle::notice);
        co_return;
    }
    QWidget *host = m_host ? m_host() : nullptr;
    const int photoCount = int(photos.size());
    std::optional<ExportOptions> answer;
    if (m_services.exportOptions)
        answer = co_await m_services.exportOptions(host, photoCount, copies);
    else
        answer = co_await showExportOptionsDialog(host, photoCount, copies);
    if (!self || !answer || !m_mounted)
        co_return;
    // One file per copy differs from one per photo only when some photo has more than one copy.
    // Two photos with four copies can use it; two photos with two copies cannot, whatever the
    // answer says.
    const bool perCopy = photoCount < copies && answer->perCopy;
    QString folder;
    if (m_services.filePicker) {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"בחר תיקייה לשמירת התמונות"_s);
        folder = m_services.filePicker->pickFolder(host, options);
    }
    // Covers a cancelled folder choice and the lack of a picker alike; the export ends without a
    // message.
    if (folder.isEmpty() || !self)
        co_return;
    if (!m_services.exporter) {
        showSnack(notAvailableFailure().message, SnackStyle::error);
        co_return;
    }

    // Set only after the early exits above, so none of them can leave the sidebar marked as
    // exporting.
    m_run.isExporting = true;
    notify();
    // Shared by the cancel button, the progress report and the exporter, each of which holds its
    // own reference, so the flag stays valid whichever finishes last.
    auto cancelled = std::make_shared<bool>(false);
    const QString preparing = tv::tr(u"מכין קבצים להורדה..."_s);
    // Only asks for the stop and says so in the overlay. The overlay stays up until the exporter
    // has noticed the flag and returned.
    std::function<void()> onCancel = [self, cancelled] {
        *cancelled = true;
        if (!self)
            return;
        self->m_overlay->setCancelCallback({});
        if (PrintOverlayStatusHolder *status = self->m_overlay->status())
            status->setValue(PrintOverlayStatus {std::nullopt, tv::tr(u"מבטל..."_s), std::nullopt});
    };
    showProgressOverlay(preparing, onCancel, tv::tr(u"בטל הורדה"_s));
    // Gives the event loop a turn, so the overlay can be drawn before the export begins.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    savePrintPrefs();
    // Once cancel is pressed, late reports are ignored so that they do not overwrite the
    // cancelling message. A total of zero is turned away before the division.
    JpgExportService::Progress progress = [self, cancelled, preparing](int done, int total) {
        if (!self || !self->m_mounted || total <= 0 || *cancelled)
            return;
        if (PrintOverlayStatusHolder *status = self->m_overlay->status()) {
            status->setValue(PrintOverlayStatus {double(done) / total, preparing,
                                                 QString::number(done) + u" / "_s + QString::number(total)});
        }
    };
    std::function<bool()> isCancelled = [cancelled] { return *cancelled; };
    // The photos are moved away here, so they cannot be used below. isCancelled lets the exporter
    // end early and still return the files it has written.
    const Result<QStringList> result
        = co_await m_services.exporter->exportImages(m_v.exportDpi, perCopy, std::move(photos), isCancelled,
                                                     m_v.exportJpegQuality, progress, answer->originalQuality, folder);
    if (!self)
        co_return;
    if (m_mounted) {
        // A failure is reported as such even if cancel was pressed as well. After a cancel that
        // did take effect, the files already written are counted, not removed.
        if (!result.isSuccess()) {
            showSnack(tv::tr(u"שגיאה ביצוא: {0}"_s, {result.failure().message}), SnackStyle::error);
        } else if (*cancelled) {
            showSnack(tv::tr(u"ההורדה בוטלה · נשמרו {0} קבצים"_s, {QString::number(result.value().size())}),
                      SnackStyle::notice);
        } else {
            const int files = int(result.value().size());
            showSnack(tv::tr(u"נשמרו {0} קבצים ל: {1}"_s, {QString::number(files), folder}), SnackStyle::success);
            // The question about opening the folder waits a moment, long enough for the overlay to
            // be taken down below. The mounted test is repeated because the sidebar can be closed
            // in that time.
            QTimer::singleShot(250, this, [this, files, folder] {
                if (!m_mounted)
                    return;
                // A caller that supplies its own handler replaces the question entirely.
                if (m_services.offerOpenFolder) {
                    m_services.offerOpenFolder(files, folder);
                    return;
                }
                QCoro::Task<> asking = askToOpenFolder(m_host ? m_host() : nullptr, files, folder);
                Q_UNUSED(asking);
            });
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    // Reached after success, failure and cancel alike, so the overlay and isExporting are cleared
    // whatever the result was.
    hideProgressOverlay();
    if (m_mounted) {
        m_run.isExporting = false;
        notify();
    }
}

} // namespace tv
