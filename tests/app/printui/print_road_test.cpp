// The print road as a state machine: one press of Print against a printing
// channel the test answers, the real preparer with a page builder of the
// test's, the real printer service, job watch, supply watch and statistics,
// and a preview, gamma prompt and looks dialog played by the test. Each row
// says what the host was asked, what the user was told and what was
// counted.

#include "app/core/completion.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/print_look_sources.h"
#include "app/printui/billing.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_road.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/printui/temp_print_files.h"
#include "platform/app_folders.h"

#include "fake_printing_host.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace tv::channels;

namespace tv {
namespace {

using Snack = std::pair<QString, PrintSnackTone>;

} // namespace

// GoogleTest looks up PrintTo by argument-dependent lookup, which does not see into an unnamed
// namespace of tv. That is why this overload stands between the two unnamed blocks. It lets a
// failed comparison of snack lists show the tone as a number.
void PrintTo(PrintSnackTone tone, std::ostream *out)
{
    *out << int(tone);
}

} // namespace tv

// The overload has to live in the namespace QString belongs to, or GoogleTest would not find it. A
// Qt built with its own namespace moves QString there, and these macros follow it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tv {

namespace {

void settle()
{
    // One pass may only bring a coroutine to its next suspension, whose answer then needs another
    // pass. The fixed number lets a chain of such steps run out, and still ends when a row holds
    // an answer back on purpose.
    for (int i = 0; i < 20; ++i)
        tv::testing::FakePrintingHost::settle();
}

// Builds a reply or argument map in the channel's own types. Keys are wrapped as std::string, the
// form the assertions look them up by.
EncodableMap map(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    EncodableMap out;
    for (const auto &[key, value] : entries)
        out.emplace(EncodableValue(std::string(key)), value);
    return out;
}

// The path is only a label: the test's page builder paints blank pages and never opens it. What
// matters to the rows are the id and the copies, because both go into the render key.
ImageItem photo(const QString &id, int copies)
{
    ImageItem::Fields fields;
    fields.id = id;
    fields.path = u"/photos/"_s + id + u".jpg"_s;
    fields.duplicateCount = copies;
    return ImageItem(fields);
}

// Identity of a prepared result. Photos a with 4 copies and b with 3 at gamma 1 give "a:4 b:3
// gamma=1". Change a copy count or the gamma and the key differs, so pages made earlier no longer
// fit the request. Printer and paper are left out of it.
QString keyOf(const std::vector<ImageItem> &photos, const PrintPageSettings &settings)
{
    QString key;
    for (const ImageItem &item : photos)
        key += item.id() + u':' + QString::number(item.duplicateCount()) + u' ';
    return key + u"gamma="_s + QString::number(settings.gamma);
}

// Looks that are pending until the test says otherwise.
class PendingLooks : public NoPendingLooks
{
public:
    // Read at each query, so a row can switch it after the road was built. The ids asked about
    // play no part.
    bool pending = false;
    bool hasPendingBakes(const QStringList &) const override { return pending; }
};

// Everything one press needs, wired to one fake host, one fake clock and one preferences file. The
// road's links hold pointers to these members and lambdas that capture this, so a rig has to stay
// where it was built. Member order matters too: services are initialised from the members above
// them.
struct Rig
{
    // The runner acts only on absent, which makes a preparation fail. Whether a result lies ready
    // before the press is decided by calling makeReady(), not by this value.
    enum class Pages { ready, forced, absent };

    Rig()
    {
        // The language is process-wide state, and the expected texts are the Hebrew ones, so each
        // rig sets it before anything can produce a text.
        isEnglishNotifier().setValue(false);
        // Default answers of a willing host: the switch works, the job goes out, the queue is idle
        // and a cancel succeeds. The null reply for the default printer means there is none. Rows
        // override single answers.
        host.answer("setDefaultPrinterAndPaper", EncodableValue(map({{"printerSet", true}})));
        host.answer("printWithLayoutWindows", EncodableValue(true));
        host.answer("getActivePrintJobWindows", EncodableValue(map({{"active", false}, {"spooling", false}})));
        host.answer("getDefaultPrinterWindows", EncodableValue());
        host.answer("cancelPrintJobWindows", EncodableValue(true));
        // Turns load() into a task with a bool result that the test can wait for and check. The
        // statistics are passed as an argument, so the coroutine frame keeps the pointer itself.
        auto loading = [](PrintStatistics *statistics) -> QCoro::Task<bool> {
            co_await statistics->load();
            co_return true;
        };
        EXPECT_TRUE(tv::testing::awaitTask(loading(&statistics)));

        // 4 + 3 = 7 copies on a 2x2 grid of 4 cells fill one page and part of a second, hence the
        // 2 pages most rows expect. pageCount is set to match by hand and is not worked out from
        // this.
        request.currentPhotos = {photo(u"a"_s, 4), photo(u"b"_s, 3)};
        PrinterModel printer;
        printer.name = printer.displayName = u"capture"_s;
        request.selectedPrinter = printer;
        PaperSize paper;
        paper.id = paper.name = u"4x6"_s;
        paper.width = 102;
        paper.height = 152;
        request.selectedPaper = paper;
        request.rows = 2;
        request.columns = 2;
        request.pageSettings.paper = request.selectedPaper;

        PrintRoadLinks links;
        links.printers = &printers;
        links.preparer = &preparer;
        links.renderKey = keyOf;
        // The request is read when the road asks for it, so a row may still change photos, paper
        // or printer after the rig is built.
        links.request = [this] { return request; };
        links.looks = &looks;
        links.monitor = &monitor;
        links.supplies = &supplies;
        links.statistics = &statistics;
        links.prefs = &prefs;
        links.clock = &clock;
        links.schedulePreparation = [this] { ++schedules; };
        // Plays the wait for unfinished looks. It suspends until the test completes looksAnswer;
        // the completed value is not read, and looksResult decides the reply. With looksResult
        // false, even complete(true) makes the wait say no.
        links.awaitLookProcessing = [this](QString, bool, QStringList) -> QCoro::Task<bool> {
            ++looksWaits;
            co_await looksAnswer;
            co_return looksAnswer.isDone() && looksResult;
        };
        // Keeps the value the prompt was opened with and answers at once. An empty gammaAnswer
        // stands for a closed prompt.
        links.promptGamma = [this](double start) -> QCoro::Task<std::optional<double>> {
            gammaStart = start;
            co_return gammaAnswer;
        };
        // Plays the user in the preview. duringPreview runs before the reply, so a row can act
        // while the road is still waiting. No picks means the preview was closed, an empty list
        // means every page was taken out, and otherwise the indexes select paths from the offered
        // pages.
        links.showPreview = [this](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> {
            previewLook = look;
            if (duringPreview)
                duringPreview();
            if (!picks)
                co_return std::nullopt;
            QStringList chosen;
            for (int index : *picks)
                chosen.push_back(look.pagePaths.at(index));
            co_return chosen;
        };
        // Direct printing fails here each time, so a row that ends up on this way shows the
        // failure's text and no layout print call.
        links.printDirect = [this](DirectPrintCall) -> QCoro::Task<Result<PrintOutcome>> {
            ++directCalls;
            co_return ResultFailure(notAvailableFailure());
        };
        road = std::make_unique<PrintRoad>(links);
        QObject::connect(road.get(), &PrintRoad::snackRequested,
                         [this](const QString &text, PrintSnackTone tone) { snacks.emplace_back(text, tone); });
        // The signal also comes when the overlay goes away, and then there is no status to read.
        // Texts are gathered over the whole press because the overlay is already hidden when a row
        // looks.
        QObject::connect(road.get(), &PrintRoad::overlayChanged, [this] {
            if (road->overlayStatus())
                overlayTexts.push_back(road->overlayStatus()->message);
        });
    }

    // The pages of the current request, ready before the press.
    void makeReady()
    {
        // The key is made from the request's current paper, gamma and photos, so a row that
        // changes photos or copies has to do so before calling makeReady(). Removing the printer
        // afterwards is harmless, since the key does not hold it.
        const PrintPageSettings settings = request.pageSettings.copyWith(*request.selectedPaper, request.gamma);
        ready = buildPages(keyOf(request.currentPhotos, settings));
        preparer.acceptResult(*ready, ready->renderKey);
    }

    // Writes real files, because the rows check that pages disappear from disk. They are small
    // white images; only their paths and existence matter.
    PreparedPrint buildPages(const QString &key)
    {
        ++builds;
        // Pages go under the app's own temporary folder, since the deletion code removes nothing
        // outside it.
        const QString root = platform::ensureAppFolder(platform::AppFolder::Temporary).path;
        QDir(root).mkpath(u"print_bg_test"_s);
        // The X's are replaced by a unique suffix, so two builds in one test, as in the gamma row,
        // do not share a folder.
        QTemporaryDir run(root + u"/print_bg_XXXXXX"_s);
        // The folder must outlive this function. Removing it is left to the code under test.
        run.setAutoRemove(false);
        PreparedPrint result;
        result.renderKey = key;
        result.paperShortMm = 102;
        result.paperLongMm = 152;
        result.rows = 2;
        result.columns = 2;
        for (int i = 0; i < pageCount; ++i) {
            // The number is padded to three digits, so the first page is page_001.jpg.
            const QString page = run.path() + u"/page_%1.jpg"_s.arg(i + 1, 3, 10, QChar(u'0'));
            QImage image(60, 90, QImage::Format_RGB32);
            image.fill(Qt::white);
            image.save(page, "JPEG");
            result.pages.push_back(page);
        }
        return result;
    }

    BackgroundPreparer::Runner runner()
    {
        BackgroundPreparer::Runner runner;
        runner.renderKey = keyOf;
        // Runs as a coroutine but never suspends. duringPrepare sits between two progress reports,
        // so a cancel made there is followed by a late report that must not bring the overlay
        // back.
        runner.prepare = [this](std::vector<ImageItem> photos, PrepareProgress progress, PrintPageSettings settings,
                                std::function<bool()>) -> QCoro::Task<Result<PreparedPrint>> {
            if (progress)
                progress(1, 4, u"Preparing sources"_s, std::nullopt);
            if (duringPrepare)
                duringPrepare();
            if (progress)
                progress(2, 4, u"Preparing sources"_s, std::nullopt);
            if (pages == Pages::absent)
                co_return ResultFailure(GeneralFailure(u"GRID_ERROR: LoomCell: page 1 not saved"_s, u"GRID_ERROR"_s));
            // The result carries the key of the photos and settings this run was given, which may
            // differ from the one makeReady() used, for example after a gamma prompt.
            co_return ResultSuccess(buildPages(keyOf(photos, settings)));
        };
        return runner;
    }

    // Starts a press and lets it run as far as it can. It may return with the road still suspended
    // on a held host reply or on looksAnswer; the row then releases that and the press goes on,
    // although the task object is gone.
    void press()
    {
        QCoro::Task<> pressing = road->onPrintPressed();
        settle();
        Q_UNUSED(pressing);
    }

    std::vector<Snack> snacksNow() const { return snacks; }

    FakeClock clock;
    tv::testing::FakePrintingHost host;
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("road") + "/prefs.json")};
    PrinterService printers {host.client(), &prefs};
    PrintProgress progress;
    PrintQueueMonitor monitor {progress, host.client(), {}, clock};
    PrinterSupplyService supplies {host.client(), prefs, clock};
    PrintStatistics statistics {&prefs, clock};
    PendingLooks looks;
    Pages pages = Pages::ready;
    // Set before makeReady() if a test wants another number of pages, as the files are written
    // there.
    int pageCount = 2;
    int builds = 0;
    std::optional<PreparedPrint> ready;
    // runner() is called while the rig is still being built. That works because its lambdas read
    // members declared further down only when a preparation runs.
    BackgroundPreparer preparer {runner(), clock};
    PrintRequest request;

    Completion<bool> looksAnswer;
    bool looksResult = true;
    int looksWaits = 0;
    std::optional<double> gammaAnswer;
    std::optional<double> gammaStart;
    // Zero-based page indexes; by default both pages of the usual two are chosen.
    std::optional<std::vector<int>> picks = std::vector<int> {0, 1};
    std::optional<PrintPreviewLook> previewLook;
    std::function<void()> duringPreview;
    std::function<void()> duringPrepare;
    int directCalls = 0;
    int schedules = 0;
    std::vector<Snack> snacks;
    QStringList overlayTexts;
    // Declared last so that it is destroyed first, while the services it points to still exist.
    std::unique_ptr<PrintRoad> road;
};

// The user's texts are written out here and not fetched from the app, so a changed wording fails a
// row.
const QString kNoPhotos = u"אנא בחר תמונות להדפסה"_s;
const QString kNoPaper = u"אנא בחר גודל דף"_s;
const QString kNoPrinter = u"לא נמצאה מדפסת זמינה להדפסה"_s;
const QString kCancelled = u"ההדפסה בוטלה. דפים שכבר נשלחו למדפסת עשויים עדיין לצאת"_s;
const QString kNothingToCancel = u"לא נמצאה הדפסה פעילה לביטול"_s;
const QString kDone = u"הדפסה הושלמה בהצלחה"_s;
const QString kPreparing = u"מכין תמונות להדפסה..."_s;

QString printedPages(int pages)
{
    return u"הודפסו %1 דפים"_s.arg(pages);
}

// One case of the table. Empty arrange and drive functions are skipped. printCalls counts what the
// host was asked, including jobs it refused; jobsAdded and pagesAdded are differences over the
// press.
struct RoadRow
{
    const char *tag;
    // Runs before the starting counts are read, so nothing done here shows up as a counted job.
    std::function<void(Rig &)> arrange;
    // Presses once and plays the user; none: one press, then the events run.
    std::function<void(Rig &)> drive;
    int printCalls;
    std::vector<Snack> snacks;
    qint64 jobsAdded;
    qint64 pagesAdded;
    double costAdded = 0;
};

// Names the row in failure output; without it GoogleTest would print the raw bytes of the struct.
void PrintTo(const RoadRow &row, std::ostream *out)
{
    *out << row.tag;
}

class PrintRoadTable : public ::testing::TestWithParam<RoadRow>
{
};

// An ASSERT inside a row's lambda leaves only that lambda, so the checks below still run for a row
// that stopped halfway.
TEST_P(PrintRoadTable, EndsAsTheRowSays)
{
    const RoadRow &row = GetParam();
    Rig rig;
    if (row.arrange)
        row.arrange(rig);
    const qint64 jobs = rig.statistics.jobsCount();
    const qint64 pages = rig.statistics.pagesPrinted();
    if (row.drive)
        row.drive(rig);
    else
        rig.press();
    // Lets the road finish after the last thing the drive function did, such as answering a held
    // call.
    settle();

    // Whatever the row did, printing must be over and the overlay gone, or the next press would be
    // blocked.
    EXPECT_FALSE(rig.road->isPrinting());
    EXPECT_FALSE(rig.road->isOverlayVisible());
    EXPECT_EQ(rig.host.callsOf("printWithLayoutWindows"), row.printCalls);
    EXPECT_EQ(rig.snacks, row.snacks);
    EXPECT_EQ(rig.statistics.jobsCount() - jobs, row.jobsAdded);
    EXPECT_EQ(rig.statistics.pagesPrinted() - pages, row.pagesAdded);
    // Compared as a total and not as a difference: the rig starts from new preferences, so there
    // is no earlier cost.
    EXPECT_DOUBLE_EQ(rig.statistics.totalCost(), row.costAdded);
    // A used result goes at once with its pages; a press that never got as
    // far leaves the ready result for the next one.
    if (rig.ready && row.printCalls > 0) {
        // The fake clock has not moved, so the files being gone means they were deleted at once
        // and not by the five-minute cleanup. This holds for failed jobs too, and for the gamma
        // row, where the ready pages are not the ones printed.
        EXPECT_FALSE(QFile::exists(rig.ready->pages.first()));
        EXPECT_FALSE(rig.preparer.readyResultFor(rig.ready->renderKey));
    }
}

// Cancels while the road waits for the preview, then plays "print all".
void cancelDuringPreview(Rig &rig)
{
    rig.makeReady();
    rig.duringPreview = [&rig] {
        rig.road->cancel();
        // The road is still running: Print stays disabled.
        EXPECT_TRUE(rig.road->isPrinting());
    };
}

// Built during static initialisation, in the order of this file, so the text constants used in the
// rows have to stand above it.
const RoadRow kRoadRows[] = {
    {"ready result prints the chosen pages and counts them",
     [](Rig &rig) { rig.makeReady(); },
     {},
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"forced run prints after the preparation",
     [](Rig &rig) { rig.pages = Rig::Pages::forced; },
     [](Rig &rig) {
         rig.press();
         EXPECT_TRUE(rig.overlayTexts.contains(kPreparing));
         // The first text is the road's own at the start; this one comes from the runner's
         // "Preparing sources" report, so both must have been shown in turn.
         EXPECT_TRUE(rig.overlayTexts.contains(u"מכין את התמונות להדפסה..."_s)) << "the run's stages are shown";
     },
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"no result goes the direct way, which is not there yet",
     [](Rig &rig) { rig.pages = Rig::Pages::absent; },
     {},
     0,
     {{u"שגיאה בהדפסה: "_s + notAvailableFailure().message, PrintSnackTone::error}},
     0,
     0},
    {"preview closed prints nothing",
     [](Rig &rig) {
         rig.makeReady();
         rig.picks.reset();
     },
     {},
     0,
     {},
     0,
     0},
    {"preview emptied prints nothing",
     [](Rig &rig) {
         rig.makeReady();
         rig.picks = std::vector<int> {};
     },
     {},
     0,
     {},
     0,
     0},
    {"host says the job did not go out",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.answer("printWithLayoutWindows", EncodableValue(false));
     },
     {},
     1,
     {},
     0,
     0},
    {"host still sending another job",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.fail("printWithLayoutWindows", "ALREADY_PRINTING", "busy");
     },
     {},
     1,
     {},
     0,
     0},
    {"host failure after the hand-over is shown, not printed again",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.fail("printWithLayoutWindows", "PRINT_EXCEPTION", "driver died");
     },
     {},
     1,
     {{u"שגיאה בהדפסה: אירעה תקלה פנימית בהכנת ההדפסה, ושום דבר לא הודפס"_s, PrintSnackTone::error}},
     0,
     0},
    {"a queue gone before the job: the user's words, no host code",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.fail("printWithLayoutWindows", "PRINT_FAILED", "Failed to create printer DC");
     },
     {},
     1,
     {{u"שגיאה בהדפסה: המדפסת אינה זמינה: שירות ההדפסה אינו פועל או שהמדפסת הוסרה"_s, PrintSnackTone::error}},
     0,
     0},
    {"no reply is a failure, not a print",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.answer("printWithLayoutWindows", EncodableValue());
     },
     {},
     1,
     {{u"שגיאה בהדפסה: printWithLayoutWindows answered null, not a bool"_s, PrintSnackTone::error}},
     0,
     0},
    {"a reply dropped by the host is a failure",
     [](Rig &rig) {
         rig.makeReady();
         // The lambda returns without using the reply. Destroying it unanswered is what the
         // channel reports as closed, so the road gets an error and does not wait for ever.
         rig.host.answerWith("printWithLayoutWindows", [](const MethodCall &, Reply) {});
     },
     {},
     1,
     {{u"שגיאה בהדפסה: CHANNEL_CLOSED: the channel closed before it answered"_s, PrintSnackTone::error}},
     0,
     0},
    {"no photos",
     [](Rig &rig) { rig.request.currentPhotos.clear(); },
     {},
     0,
     {{kNoPhotos, PrintSnackTone::notice}},
     0,
     0},
    {"no paper",
     [](Rig &rig) { rig.request.selectedPaper.reset(); },
     {},
     0,
     {{kNoPaper, PrintSnackTone::notice}},
     0,
     0},
    {"no printer and no default",
     [](Rig &rig) { rig.request.selectedPrinter.reset(); },
     {},
     0,
     {{kNoPrinter, PrintSnackTone::notice}},
     0,
     0},
    {"no printer, the default one is taken",
     [](Rig &rig) {
         // The order of these two lines is free, because the printer is not part of the render
         // key.
         rig.makeReady();
         rig.request.selectedPrinter.reset();
         rig.host.answer("getDefaultPrinterWindows",
                         EncodableValue(map({{"name", "capture"}, {"displayName", "capture"}})));
     },
     {},
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"pending looks, the wait says no",
     [](Rig &rig) {
         rig.makeReady();
         rig.looks.pending = true;
         rig.looksResult = false;
     },
     [](Rig &rig) {
         rig.press();
         rig.looksAnswer.complete(true);
     },
     0,
     {},
     0,
     0},
    {"pending looks and a second press while waiting",
     [](Rig &rig) {
         rig.makeReady();
         rig.looks.pending = true;
     },
     [](Rig &rig) {
         rig.press();
         EXPECT_TRUE(rig.road->isWaitingForEdits());
         rig.press();
         // A single wait shows that the second press did not start a second road behind the first.
         EXPECT_EQ(rig.looksWaits, 1);
         rig.looksAnswer.complete(true);
     },
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"gamma prompt closed prints nothing and says nothing",
     [](Rig &rig) {
         rig.makeReady();
         rig.request.promptGammaBeforePrint = true;
     },
     {},
     0,
     {},
     0,
     0},
    {"gamma chosen for this print does not use pages made with the sidebar's",
     [](Rig &rig) {
         rig.makeReady();
         rig.request.promptGammaBeforePrint = true;
         // The ready pages have "gamma=1" in their key, the press now needs "gamma=1.2", so they
         // do not match.
         rig.gammaAnswer = 1.2;
     },
     [](Rig &rig) {
         rig.press();
         // One build by makeReady() and one by the forced run that the new gamma called for.
         EXPECT_EQ(rig.builds, 2);
         EXPECT_EQ(rig.gammaStart, 1.0);
         EXPECT_TRUE(rig.overlayTexts.contains(kPreparing));
     },
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"second press while printing is ignored",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.hold("printWithLayoutWindows");
     },
     [](Rig &rig) {
         rig.press();
         rig.press();
         // Only one job is held although Print was pressed twice. The check also guards front()
         // below.
         ASSERT_EQ(rig.host.held.size(), 1u);
         rig.host.held.front()->success(EncodableValue(true));
     },
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"cancel during the forced run",
     [](Rig &rig) {
         rig.pages = Rig::Pages::forced;
         rig.duringPrepare = [&rig] {
             rig.road->cancel();
             // Cancelling hides the overlay at once, but the road counts as printing until the
             // running preparation has returned.
             EXPECT_TRUE(rig.road->isPrinting());
             EXPECT_FALSE(rig.road->isOverlayVisible());
         };
     },
     [](Rig &rig) {
         rig.press();
         // The run's report after the cancel brings no overlay back.
         EXPECT_FALSE(rig.road->overlayStatus());
     },
     0,
     {},
     0,
     0},
    {"cancel while the preview is open", cancelDuringPreview, {}, 0, {}, 0, 0},
    {"cancel while the printer is switched",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.hold("setDefaultPrinterAndPaper");
     },
     [](Rig &rig) {
         rig.press();
         // The preview has been answered by now, so the cancel really falls into the printer
         // switch.
         ASSERT_TRUE(rig.previewLook);
         rig.road->cancel();
         ASSERT_EQ(rig.host.held.size(), 1u);
         // The switch succeeds after the cancel. The road must notice the cancel when it resumes
         // and send no job.
         rig.host.held.front()->success(EncodableValue(map({})));
     },
     0,
     {},
     0,
     0},
    {"cancel after the hand-over, the host stopped the job",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.hold("printWithLayoutWindows");
     },
     [](Rig &rig) {
         rig.press();
         EXPECT_EQ(rig.road->cancelLabel(), u"בטל הדפסה"_s);
         rig.road->cancel();
         // The cancel has to reach the host and be answered before the held job replies. The job's
         // later true then no longer counts as a print.
         settle();
         rig.host.held.front()->success(EncodableValue(true));
     },
     1,
     {{kCancelled, PrintSnackTone::notice}},
     0,
     0},
    {"cancel after the hand-over that found nothing counts the job",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.hold("printWithLayoutWindows");
         // The host found no job to stop, so the pages are on their way. The user hears both
         // messages, and the job is counted.
         rig.host.answer("cancelPrintJobWindows", EncodableValue(false));
     },
     [](Rig &rig) {
         rig.press();
         rig.road->cancel();
         settle();
         rig.host.held.front()->success(EncodableValue(true));
     },
     1,
     {{kNothingToCancel, PrintSnackTone::quiet}, {printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"the job waits for the printer switch",
     [](Rig &rig) {
         rig.makeReady();
         rig.host.hold("setDefaultPrinterAndPaper");
     },
     [](Rig &rig) {
         rig.press();
         // While the switch is unanswered no job may go out; the call follows only after the reply
         // below.
         EXPECT_EQ(rig.host.callsOf("printWithLayoutWindows"), 0);
         rig.host.held.front()->success(EncodableValue(map({})));
     },
     1,
     {{printedPages(2), PrintSnackTone::success}},
     1,
     2},
    {"copies adding up to 0 count nothing",
     [](Rig &rig) {
         // Set before makeReady(), as the copies are in the key. Two page files still exist and
         // are sent, but with 0 + 0 copies there is no page number to report, so the plain success
         // text appears.
         rig.request.currentPhotos = {photo(u"a"_s, 0), photo(u"b"_s, 0)};
         rig.makeReady();
     },
     {},
     1,
     {{kDone, PrintSnackTone::success}},
     0,
     0},
    {"7 copies on 2x2 at 3.5 a page",
     [](Rig &rig) {
         rig.makeReady();
         // 2 pages at 3.5 each make the 7.00 in the message and the 7.0 added to the total cost.
         ASSERT_TRUE(savePricePerPage(&rig.prefs, 3.5));
     },
     {},
     1,
     {{u"הודפסו 2 דפים • עלות משוערת: ₪7.00"_s, PrintSnackTone::success}},
     1,
     2,
     7.0},
    {"a page left out in the preview is not counted",
     [](Rig &rig) {
         rig.makeReady();
         rig.picks = std::vector<int> {1};
     },
     {},
     1,
     {{printedPages(1), PrintSnackTone::success}},
     1,
     1},
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "no photos"
// becomes no_photos. Names must also be unique: two tags that differ only in punctuation would
// clash.
INSTANTIATE_TEST_SUITE_P(Rows, PrintRoadTable, ::testing::ValuesIn(kRoadRows),
                         [](const ::testing::TestParamInfo<RoadRow> &info) {
                             std::string name;
                             for (const char *c = info.param.tag; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(PrintRoad, HandsTheHostTheChosenPagesAtThePaperSizeAndWatchesTheJob)
{
    Rig rig;
    rig.pageCount = 3;
    rig.makeReady();
    // Leaves out the middle page, so the path check below catches a road that sends the first two
    // pages or all three.
    rig.picks = std::vector<int> {0, 2};
    // Stored under the name of the selected printer; its four bytes must come back as devmodeBytes
    // in the print call.
    ASSERT_TRUE(rig.printers.storeDevmode(u"capture"_s, QByteArray("mode")).isSuccess());
    rig.press();
    settle();

    ASSERT_TRUE(rig.previewLook);
    EXPECT_EQ(rig.previewLook->paperWidthMm, 102);
    EXPECT_EQ(rig.previewLook->paperHeightMm, 152);
    EXPECT_EQ(rig.previewLook->printerName, u"capture"_s);
    // With a result ready before the press there is nothing to prepare, so the preparing text must
    // not appear.
    EXPECT_FALSE(rig.overlayTexts.contains(kPreparing));

    const MethodCall *print = nullptr;
    // Keeps the last matching call. The pointer goes into the host's list, so no further calls may
    // be recorded while it is in use.
    for (const MethodCall &call : rig.host.calls) {
        if (call.method == "printWithLayoutWindows")
            print = &call;
    }
    ASSERT_TRUE(print);
    const EncodableMap &arguments = *print->arguments.getIf<EncodableMap>();
    auto at = [&](const char *key) { return arguments.at(EncodableValue(std::string(key))); };
    EXPECT_EQ(at("imagePaths"),
              EncodableValue(EncodableList {EncodableValue(rig.ready->pages[0].toStdString()),
                                            EncodableValue(rig.ready->pages[2].toStdString())}));
    // A copy, because at() returns a temporary that is gone after this statement.
    const EncodableMap paper = *at("paperSize").getIf<EncodableMap>();
    EXPECT_EQ(paper.at(EncodableValue("width")), EncodableValue(int32_t(102)));
    EXPECT_EQ(paper.at(EncodableValue("height")), EncodableValue(int32_t(152)));
    // The 2x2 grid and the copies are already inside the page images, so the host gets one cell
    // per sheet and one copy; passing the request's 2 rows would lay the pages out a second time.
    EXPECT_EQ(at("rows"), EncodableValue(int32_t(1)));
    EXPECT_EQ(at("copies"), EncodableValue(int32_t(1)));
    EXPECT_EQ(at("gammaFactor"), EncodableValue(1.0));
    EXPECT_EQ(at("devmodeBytes"), EncodableValue(std::vector<uint8_t> {'m', 'o', 'd', 'e'}));

    EXPECT_GE(rig.host.callsOf("getActivePrintJobWindows"), 1);
    EXPECT_TRUE(rig.supplies.isPolling());
    // The press asks once for pages to be prepared again, its ready result having been used up.
    EXPECT_EQ(rig.schedules, 1);
}

TEST(PrintRoad, StageTextsOfThePreparation)
{
    // This test has no rig, so it sets the language itself.
    isEnglishNotifier().setValue(false);
    struct Row
    {
        int done;
        int total;
        const char *message;
        PrintOverlayStatus status;
    };
    // Sources fill the bar up to 0.33 and page making runs from 0.35 to 1, so 2 of 4 pages give
    // 0.5 * 0.65 + 0.35 = 0.675. Counts outside the range are clamped: 5 of 4 reads as 4 / 4, -1
    // as 0 / 4. A total of 0 gives no progress, which avoids a division by zero. An unknown
    // message is shown as it came.
    const Row rows[] = {
        {3, 3, "Complete", {1.0, u"כמעט מוכן..."_s, std::nullopt}},
        {2, 4, "Creating print pages 2/4", {0.5 * 0.65 + 0.35, u"מרכיב עמודים להדפסה..."_s, std::nullopt}},
        {0, 4, "Creating print pages", {std::nullopt, u"מרכיב עמודים להדפסה..."_s, std::nullopt}},
        {5, 4, "Preparing sources", {0.33, u"מכין את התמונות להדפסה..."_s, u"4 / 4 תמונות"_s}},
        {-1, 4, "Preparing sources", {0.0, u"מכין את התמונות להדפסה..."_s, u"0 / 4 תמונות"_s}},
        {1, 0, "Preparing sources", {std::nullopt, u"מכין את התמונות להדפסה..."_s, std::nullopt}},
        {1, 4, "Applying edits", {0.0, u"מחיל את עריכת התמונות..."_s, std::nullopt}},
        {1, 4, "Processing photo 1", {std::nullopt, u"מעבד תמונות..."_s, std::nullopt}},
        {1, 4, "Something else", {0.25, u"Something else"_s, std::nullopt}},
        {1, 0, "Something else", {std::nullopt, u"Something else"_s, std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.message) + " " + std::to_string(row.done) + "/" + std::to_string(row.total));
        const PrintOverlayStatus status
            = PrintRoad::printStageStatus(row.done, row.total, QString::fromUtf8(row.message));
        EXPECT_EQ(status.message, row.status.message);
        EXPECT_EQ(status.detail, row.status.detail);
        // Stops here if only one side has a value, as the comparison below reads both.
        ASSERT_EQ(status.progress.has_value(), row.status.progress.has_value());
        if (status.progress) {
            EXPECT_NEAR(*status.progress, *row.status.progress, 1e-9);
        }
    }
}

TEST(TempPrintFiles, TheDeletionWaitsFiveMinutes)
{
    FakeClock clock;
    const QString root = platform::ensureAppFolder(platform::AppFolder::Temporary).path;
    // A folder of its own, because the cleanup removes the page's folder along with the page.
    QDir(root).mkpath(u"late"_s);
    const QString page = root + u"/late/page_001.jpg"_s;
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    scheduleTempCleanup({page}, clock);
    // One minute short of the limit; the next step brings the clock to exactly five minutes, when
    // the deletion is due.
    clock.advance(std::chrono::minutes(4));
    settle();
    EXPECT_TRUE(QFile::exists(page)) << "the spooler may still read the page";
    clock.advance(std::chrono::minutes(1));
    settle();
    EXPECT_FALSE(QFileInfo::exists(root + u"/late"_s));
}

TEST(TempPrintFiles, DeletesOnlyInsideTheAppsTemporaryRoots)
{
    namespace fs = std::filesystem;
    const QString root = platform::ensureAppFolder(platform::AppFolder::Temporary).path;
    const QString outside = QString::fromStdString(tv::testing::makeTempDir("outside"));
    auto touch = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    QDir(root).mkpath(u"run/inner"_s);
    touch(root + u"/run/page.jpg"_s);
    // Not in the list passed for deletion. It has to go because its run folder goes.
    touch(root + u"/run/inner/cell.jpg"_s);
    touch(outside + u"/mine.jpg"_s);
    // Lies directly in the root. It must survive, or deleting a listed path would have emptied the
    // root itself.
    touch(root + u"/beside.jpg"_s);
    // A link inside the root that points out of it.
    fs::create_directory_symlink(outside.toStdString(), (root + u"/escape"_s).toStdString());

    // This path begins with the root's own text but climbs out through /../ to the outside file,
    // so a plain prefix comparison would accept it.
    const QString dotted = root + u"/run/"_s + QDir(root + u"/run"_s).relativeFilePath(outside + u"/mine.jpg"_s);
    ASSERT_TRUE(dotted.contains(u"/../"_s));
    // One ordinary page, then four traps: a file reached through the link, the link itself, the
    // climbing path and the root.
    deleteTempPrintFiles({root + u"/run/page.jpg"_s, root + u"/escape/mine.jpg"_s, root + u"/escape"_s, dotted, root});

    EXPECT_FALSE(QFileInfo::exists(root + u"/run"_s)) << "the page's run folder goes with its contents";
    EXPECT_TRUE(QFileInfo::exists(root)) << "a root is never deleted";
    EXPECT_TRUE(QFileInfo::exists(root + u"/beside.jpg"_s));
    EXPECT_TRUE(QFileInfo::exists(outside + u"/mine.jpg"_s)) << "nothing is deleted through a link or a /../ path";
    // symlink_status looks at the link and does not follow it, so a link left behind would be
    // noticed even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status((root + u"/escape"_s).toStdString()))) << "the link itself is removed";
}

} // namespace
} // namespace tv
