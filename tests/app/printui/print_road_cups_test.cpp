// The whole print road as a user travels it, against the real host, the
// real composer under the background preparation and the private cupsd of
// the cupsd CTest fixture: the pages are prepared while the user chooses,
// Print opens the preview at once, one page is clicked off, and one job
// with exactly the other pages reaches the capture queue, counted once;
// once driven by the road's own links, once through the print sidebar.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/billing.h"
#include "app/printui/print_prefs.h"
#include "app/printui/print_preview_dialog.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_progress_overlay.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_road.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_sidebar_sections.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "private_cupsd.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

namespace fs = std::filesystem;
using testing::runTool;

// Both fields keep their defaults, zero pages and an empty size, when pdfinfo fails or leaves a
// line out, so a later comparison with real values fails instead of passing by chance.
struct PdfInfo
{
    int pages = 0;
    QString pageSize;
};

// Runs pdfinfo and picks two facts out of its text by line prefix. A failed run is recorded as a
// test failure but does not stop the caller, which then gets whatever was found.
PdfInfo pdfInfo(const QString &pdf)
{
    QByteArray output;
    EXPECT_EQ(runTool(u"pdfinfo"_s, {pdf}, &output), 0) << output.toStdString();
    PdfInfo info;
    for (const QByteArray &line : output.split('\n')) {
        // The number passed to mid is the length of the prefix: 6 for "Pages:", 10 for "Page
        // size:". A line such as "Pages:    3" thus leaves "3" after trimming.
        if (line.startsWith("Pages:"))
            info.pages = line.mid(6).trimmed().toInt();
        if (line.startsWith("Page size:"))
            info.pageSize = QString::fromLatin1(line.mid(10).trimmed());
    }
    return info;
}

// The fixture wires one set of real services for each test. The preparer renders through the
// service, the road hands the chosen pages to the printers, and the monitor follows the job and
// corrects the statistics, while request, settings and key carry the user's choices between the
// helpers. Member order matters: clock and progress stand before the monitor that is given them,
// so they are destroyed after it.
class PrintRoadOnCupsTest : public ::testing::Test
{
protected:
    // Builds the services from the bottom up, since each takes the ones made before it: host,
    // client, page sources, print service, preparer, then the printing side.
    PrintRoadOnCupsTest()
    {
        // The tests compare against the Hebrew texts, so the language is fixed before anything can
        // produce a message.
        isEnglishNotifier().setValue(false);
        // An empty root means that no private cupsd was joined. It is only stored here, because
        // gtest's fatal assertions cannot be used in a constructor; the tests check it before they
        // use a queue.
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        // The composer's path has to be in the options before the harness is built from them on
        // the next line.
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
        client = std::make_shared<PrintingChannelClient>(host->messenger());
        PrintSourceCache::Options sourceOptions;
        sourceOptions.messenger = host->messenger();
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        PageBuildingLinks links;
        links.frames = &frames;
        links.edits = &edits;
        links.printing = client;
        links.magnets = [this] { return &magnets; };
        service = std::make_unique<PrintService>(*sources, styles, links, CellRenderer());
        preparer = std::make_unique<BackgroundPreparer>(BackgroundPreparer::runnerFor(*service));
        printers = std::make_unique<PrinterService>(client, &prefs);
        monitor = std::make_unique<PrintQueueMonitor>(progress, client, PrintQueueMonitor::JobActivity(), clock);
        supplies = std::make_unique<PrinterSupplyService>(client, prefs, clock);
        statistics = std::make_unique<PrintStatistics>(&prefs, clock);
        // Wraps the load, which yields no value, in a task that yields true, so that a finished
        // wait can be told from one that ran out. The statistics come in as a parameter because a
        // coroutine copies its parameters into its own frame, while captures stay in the lambda
        // object.
        auto loading = [](PrintStatistics *statistics) -> QCoro::Task<bool> {
            co_await statistics->load();
            co_return true;
        };
        EXPECT_TRUE(testing::awaitTask(loading(statistics.get())));
        // The monitor gets the ledger only after the load above has been waited for, so its
        // corrections do not meet statistics that are still being read.
        monitor->setLedger(statistics.get(), &prefs);
    }

    // Writes a 300 by 400 JPEG of one solid colour and returns the item that describes it. The
    // file is named after the id, so two photos of one test need different ids or the second
    // overwrites the first.
    ImageItem photo(const QString &id, const testing::Rgb &colour, int copies)
    {
        testing::JpegFixture recipe;
        recipe.width = 300;
        recipe.height = 400;
        recipe.solid = true;
        recipe.colour = colour;
        const std::string path = dir + "/" + id.toStdString() + ".jpg";
        EXPECT_TRUE(testing::writeJpegFixture(path, recipe));
        ImageItem::Fields f;
        f.id = id;
        f.path = QString::fromStdString(path);
        f.dimensions = QSizeF(300, 400);
        f.duplicateCount = copies;
        return ImageItem(std::move(f));
    }

    // The queue and its 4x6 paper as the sidebar lists them, and three
    // pages of a 2 × 2 grid, one colour each.
    void chooseAsTheUserDoes()
    {
        ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
        // The outer value() opens the wait's own result, and the Result inside it tells whether
        // the query succeeded; the two can fail separately.
        const Result<std::vector<PrinterModel>> queues = testing::awaitTask(printers->getPrinters()).value();
        ASSERT_TRUE(queues.isSuccess()) << queues.failure().message.toStdString();
        const auto queue = std::find_if(queues.value().begin(), queues.value().end(),
                                        [](const PrinterModel &p) { return p.name == u"TV_Photo"_s; });
        ASSERT_NE(queue, queues.value().end());
        const Result<std::vector<PaperSize>> papers = testing::awaitTask(printers->getPaperSizes(queue->name)).value();
        ASSERT_TRUE(papers.isSuccess());
        const auto paper = std::find_if(papers.value().begin(), papers.value().end(),
                                        [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
        ASSERT_NE(paper, papers.value().end());

        // Four copies fill the four cells of a 2 × 2 page exactly, so 3 photos × 4 copies = 12
        // cells give 3 pages, and no page mixes colours. With another count, colour and page
        // number would no longer match.
        request.currentPhotos = {photo(u"red"_s, {220, 30, 30}, 4), photo(u"green"_s, {30, 200, 40}, 4),
                                 photo(u"blue"_s, {30, 40, 210}, 4)};
        request.selectedPrinter = *queue;
        request.selectedPaper = *paper;
        request.effectivePaper = *paper;
        // The grid is held both in the request and in its page settings. Both are set together so
        // that the two agree.
        request.rows = request.pageSettings.rows = 2;
        request.columns = request.pageSettings.columns = 2;
        request.pageSettings.dpi = 150;
        request.pageSettings.paper = *paper;
        // The key must be built from the same photos, paper and gamma as the pages that are
        // prepared. A change to the request's photos or page settings after this point would leave
        // settings and key stale.
        settings = request.pageSettings.copyWith(*paper, request.gamma);
        key = service->renderKey(request.currentPhotos, settings);
    }

    // The road with the test as the user in the preview: it keeps the pages
    // aside to compare and picks the pages of picks.
    std::unique_ptr<PrintRoad> makeRoad(std::vector<int> picks)
    {
        // The links hold raw pointers into the fixture and lambdas that capture it, so a road must
        // not outlive the test that made it.
        PrintRoadLinks links;
        links.printers = printers.get();
        links.preparer = preparer.get();
        links.renderKey = [this](const std::vector<ImageItem> &photos, const PrintPageSettings &s) {
            return service->renderKey(photos, s);
        };
        // The request is read when the road asks for it, not when the road is built, so it carries
        // what the fixture holds at that moment.
        links.request = [this] { return request; };
        links.monitor = monitor.get();
        links.supplies = supplies.get();
        links.statistics = statistics.get();
        links.prefs = &prefs;
        links.clock = &clock;
        links.showPreview = [this, picks](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> {
            QStringList chosen;
            // Every page shown is copied, picked or not, because the road deletes the used pages
            // afterwards. An index into kept is therefore a page index for the first preview of a
            // test; later previews append behind it.
            for (const QString &page : look.pagePaths) {
                const QString copy = QString::fromStdString(dir) + u"/seen_"_s + QFileInfo(page).fileName();
                QFile::copy(page, copy);
                kept << copy;
            }
            // The picks count from zero: {0, 2} sends the first and third page and leaves out the
            // second.
            for (int index : picks)
                chosen << look.pagePaths.at(index);
            co_return chosen;
        };
        auto road = std::make_unique<PrintRoad>(links);
        // The raw road pointer is valid inside the handler because the road itself is the sender.
        // A cleared overlay has no status and is skipped, which makes the list a record of the
        // messages shown, in order.
        QObject::connect(road.get(), &PrintRoad::overlayChanged, [this, r = road.get()] {
            if (r->overlayStatus())
                overlay << r->overlayStatus()->message;
        });
        QObject::connect(road.get(), &PrintRoad::snackRequested,
                         [this](const QString &text, PrintSnackTone tone) { snacks.emplace_back(text, tone); });
        return road;
    }

    // Drives the road's coroutine to its end for up to two minutes. True says only that it
    // finished in time; whether the print succeeded has to be read from the snacks.
    static bool press(PrintRoad &road)
    {
        return testing::awaitTask(
                   [](PrintRoad *road) -> QCoro::Task<bool> {
                       co_await road->onPrintPressed();
                       co_return true;
                   }(&road),
                   120000)
            .has_value();
    }

    // The one job that arrived since before, copied out as a PDF.
    QString newJobPdf(const std::set<QString> &before)
    {
        QString job;
        // The capture queue receives the job some time after the road has finished, so the folder
        // is polled for up to 30 seconds. The set passed in must be taken before Print is pressed,
        // or the new job would count as an old one.
        testing::spinUntil(
            [&] {
                for (const QString &path : captured()) {
                    if (!before.count(path))
                        job = path;
                }
                return !job.isEmpty();
            },
            30000);
        // Exactly one more than before: this also catches a second job that was sent along with
        // the expected one.
        EXPECT_EQ(captured().size(), before.size() + 1);
        if (job.isEmpty())
            return {};
        const QString pdf = QString::fromStdString(dir) + u"/"_s + QFileInfo(job).fileName() + u".pdf"_s;
        EXPECT_TRUE(QFile::copy(job, pdf));
        return pdf;
    }

    // The job's document: these pages, in order, at the 4 × 6 paper's
    // size, each embedded unchanged as it was composed.
    void expectJobHolds(const QString &pdf, const QStringList &sent)
    {
        const PdfInfo info = pdfInfo(pdf);
        EXPECT_EQ(info.pages, sent.size());
        // PDF sizes are in points, 72 to the inch, so 4 × 6 inches is 288 × 432.
        EXPECT_TRUE(info.pageSize.startsWith(u"288 x 432"_s)) << info.pageSize.toStdString();
        QByteArray output;
        // With -j, pdfimages writes JPEG streams out as they are stored in the PDF. That makes the
        // byte comparison below possible; an image that was encoded again on the way would differ.
        ASSERT_EQ(runTool(u"pdfimages"_s, {u"-j"_s, pdf, QString::fromStdString(dir) + u"/img"_s}, &output), 0)
            << output.toStdString();
        for (int i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(sent[i].toStdString());
            // pdfimages numbers its files from zero with three digits, so the first page's image
            // is img-000.jpg and the second img-001.jpg.
            QFile embedded(QString::fromStdString(dir) + u"/img-%1.jpg"_s.arg(i, 3, 10, QChar(u'0')));
            QFile page(sent[i]);
            ASSERT_TRUE(embedded.open(QIODevice::ReadOnly));
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            EXPECT_EQ(embedded.readAll(), page.readAll()) << "the page went to the printer as it was composed";
        }
    }

    // Reads the capture folder afresh on each call, so a result kept by a test serves as the
    // snapshot from before its print.
    std::set<QString> captured() const { return testing::capturedJobs(m_root); }

    std::string m_root;
    // Photos, sources, kept pages and the tools' output share this folder. Each test has its own
    // fixture and so its own folder, which keeps fixed names such as img-000.jpg apart.
    std::string dir = testing::makeTempDir("road");
    testing::HostHarness::Options options;
    std::unique_ptr<testing::HostHarness> host;
    std::shared_ptr<PrintingChannelClient> client;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    std::unique_ptr<BackgroundPreparer> preparer;
    // The preferences live in a fresh folder, so a test begins without a saved price or settings
    // unless it saves them itself.
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    // Time moves here only when a test advances it, which lets a test pass the five minutes before
    // a deletion without waiting for them.
    FakeClock clock;
    std::unique_ptr<PrinterService> printers;
    PrintProgress progress;
    std::unique_ptr<PrintQueueMonitor> monitor;
    std::unique_ptr<PrinterSupplyService> supplies;
    std::unique_ptr<PrintStatistics> statistics;
    PrintRequest request;
    PrintPageSettings settings;
    QString key;
    QStringList kept;
    QStringList overlay;
    std::vector<std::pair<QString, PrintSnackTone>> snacks;
};

TEST_F(PrintRoadOnCupsTest, OneJobWithTheChosenPagesCountedOnce)
{
    chooseAsTheUserDoes();
    ASSERT_TRUE(savePricePerPage(&prefs, 2.5));
    // The background preparation runs while the user still chooses.
    preparer->scheduleDebounced(request.currentPhotos, settings);
    ASSERT_TRUE(testing::spinUntil([&] { return preparer->isReadyFor(key); }, 120000));
    // Copied out now because the page paths are still needed after the road has used the pages and
    // their files are gone. The readiness check above is what makes the dereference valid.
    const PreparedPrint prepared = *preparer->readyResultFor(key);
    ASSERT_EQ(prepared.pages.size(), 3);

    // The user clicks page 2 off.
    std::unique_ptr<PrintRoad> road = makeRoad({0, 2});
    // Taken before the press so that the job it sends stands out as new.
    const std::set<QString> before = captured();
    ASSERT_TRUE(press(*road));

    EXPECT_FALSE(overlay.contains(u"מכין תמונות להדפסה..."_s)) << "the ready pages were prepared again";
    ASSERT_EQ(snacks.size(), 1u);
    // The cost is the saved price times the pages sent, not the pages prepared: 2 × 2.5 = 5.00.
    EXPECT_EQ(snacks[0].first, u"הודפסו 2 דפים • עלות משוערת: ₪5.00"_s);
    EXPECT_EQ(snacks[0].second, PrintSnackTone::success);
    // The used pages go on an event turn after the road's closing steps.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            return std::none_of(prepared.pages.begin(), prepared.pages.end(),
                                [](const QString &page) { return QFile::exists(page); });
        },
        10000))
        << "the used pages are deleted right after the road";

    // One job, holding pages 1 and 3 unchanged, at the paper's size.
    const QString pdf = newJobPdf(before);
    ASSERT_FALSE(pdf.isEmpty());
    // Three pages were shown although two were picked, so the sent ones are at indexes 0 and 2.
    ASSERT_EQ(kept.size(), 3);
    const QStringList sent {kept[0], kept[2]};
    expectJobHolds(pdf, sent);
    QByteArray output;
    // Rendered, each printed page shows its page's colour.
    ASSERT_EQ(
        runTool(u"pdftoppm"_s, {u"-r"_s, u"20"_s, u"-png"_s, pdf, QString::fromStdString(dir) + u"/shown"_s}, &output),
        0)
        << output.toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QImage shown(QString::fromStdString(dir) + u"/shown-%1.png"_s.arg(i + 1));
        const QImage composed(sent[i]);
        ASSERT_FALSE(shown.isNull());
        // A quarter of the way in and down is the middle of the top left cell of the 2 × 2 grid,
        // away from the borders between cells. On an 80 × 120 picture that is pixel (20, 30).
        const QColor a = shown.pixelColor(shown.width() / 4, shown.height() / 4);
        const QColor b = composed.pixelColor(composed.width() / 4, composed.height() / 4);
        // The tolerance of 40 allows for rendering and JPEG loss, yet still tells the pages apart:
        // the red photo has 220 in its red channel, the other two only 30.
        EXPECT_NEAR(a.red(), b.red(), 40);
        EXPECT_NEAR(a.green(), b.green(), 40);
        EXPECT_NEAR(a.blue(), b.blue(), 40);
    }

    // Counted once, with the two pages that went out.
    EXPECT_EQ(statistics->jobsCount(), 1);
    EXPECT_EQ(statistics->pagesPrinted(), 2);
    // Two pages, one job and a cost of 5.0.
    EXPECT_EQ(statistics->todayStats(), (DailyPrintStats {2, 1, 5.0}));
    ASSERT_EQ(statistics->history().size(), 1u);
    const PrintJobMeta &meta = statistics->history().front().meta;
    EXPECT_EQ(meta.printerName, u"TV_Photo"_s);
    EXPECT_EQ(meta.paperId, request.selectedPaper->id);
    EXPECT_EQ(meta.rows, 2);
    EXPECT_EQ(meta.cols, 2);
    // This counts the copies asked for, 3 photos × 4, and is not reduced by the page that was
    // clicked off.
    EXPECT_EQ(meta.totalDuplicates, 12);
    // The test sets no margins, so 1.5 mm is a default that travelled with the job.
    EXPECT_EQ(meta.marginsMm.value(u"top"_s), 1.5);

    // The job watch took the job, and five minutes later the deletion has
    // nothing left.
    EXPECT_EQ(progress.totalPages(), 2);
    clock.advance(std::chrono::minutes(5));
    // The condition never holds, so this simply runs the event loop for 200 ms and lets work that
    // the advanced clock made due take place.
    testing::spinUntil([] { return false; }, 200);
    // Checks the folder around each page, which must be gone as well as the page file.
    for (const QString &page : prepared.pages)
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(page).path()));
}

TEST_F(PrintRoadOnCupsTest, PrintPressedWhileThePagesAreMadeWaitsForThatRun)
{
    chooseAsTheUserDoes();
    QStringList log;
    // The sink writes into the local log by reference, so the previous sink is put back right
    // after the press, while log still exists.
    LogSink previous = setLogSink([&](const QString &line) { log << line; });
    preparer->scheduleDebounced(request.currentPhotos, settings);
    // Print must come in the middle of a run. Pressed earlier there would be no run to wait for,
    // and pressed later the pages would be ready.
    ASSERT_TRUE(testing::spinUntil([&] { return preparer->isPreparing(); }, 20000));

    std::unique_ptr<PrintRoad> road = makeRoad({0, 1, 2});
    const std::set<QString> before = captured();
    ASSERT_TRUE(press(*road));
    setLogSink(std::move(previous));

    EXPECT_TRUE(overlay.contains(u"מכין תמונות להדפסה..."_s));
    // One of these stage messages in the overlay is enough; the test does not ask for a certain
    // one.
    const QStringList stages {u"מכין את התמונות להדפסה..."_s, u"מרכיב עמודים להדפסה..."_s, u"כמעט מוכן..."_s,
                              u"מעבד תמונות..."_s};
    EXPECT_TRUE(std::any_of(overlay.begin(), overlay.end(), [&](const QString &text) { return stages.contains(text); }))
        << overlay.join(u" | "_s).toStdString();
    // Only the start of a line is compared, because what follows, such as the time taken, differs
    // from run to run.
    auto lineStarting = [&](const QString &start) {
        return std::find_if(log.begin(), log.end(), [&](const QString &line) { return line.startsWith(start); });
    };
    EXPECT_NE(lineStarting(u"[PRINT_PATH] isPreparing=true cacheHit=false pdfPath=null outputPages=null"_s), log.end());
    EXPECT_NE(lineStarting(u"[PRINT_PATH] forced prep: ready=true took="_s), log.end());
    EXPECT_NE(lineStarting(u"[PRINT_PATH] job submitted to spooler — pages=3 "_s), log.end());
    ASSERT_EQ(snacks.size(), 1u);
    // No price is saved in this test, so the message carries no cost.
    EXPECT_EQ(snacks[0].first, u"הודפסו 3 דפים"_s);

    const QString pdf = newJobPdf(before);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(pdfInfo(pdf).pages, 3);
    EXPECT_EQ(statistics->jobsCount(), 1);
}

// A new user's print through the sidebar: the panel restores the saved
// settings and lists the queues, the printer is picked in the host's
// dialog, the paper from the quick list and then the magnet size; once
// the background preparation is done, Print opens the preview at once,
// one page is clicked off there, and one job holds exactly the other
// pages.
// A run of prints through the faults a print queue can have. Each is
// counted when the queue takes it; the job watch follows each to its end
// and takes back what did not come out, so the statistics end equal to the
// sheets the capture backend really put out, and no sheet came out twice.
TEST_F(PrintRoadOnCupsTest, TheStatisticsEndAtTheSheetsThatCameOutThroughTheFaults)
{
    chooseAsTheUserDoes();
    ASSERT_TRUE(savePricePerPage(&prefs, 2.0));
    // What the test itself does to the queue while the job is there. With none, the queue's error
    // policy alone decides how the job ends.
    enum class Step { none, stoppedBefore, waitsForTheUser, cancelledFromOutside };
    struct Case
    {
        const char *queue;
        // Text for the control file in the queue's output folder, one setting to a line. In the
        // expected totals a job with fail=1 still comes out, while one with fail=9 puts out
        // nothing.
        const char *control;
        const char *policy; // printer-error-policy; null: the server's default
        Step step;
    };
    // The expected sheets follow from these rows: Good, Recovers, SameJob, Stops and Stopped put
    // out 3 each, Abort and GivesUp none, and Cancel 1, which makes 16.
    const Case cases[] = {
        {"TV_Ledger_Good", "pages=3\n", nullptr, Step::none},
        {"TV_Ledger_Abort", "pages=3\nfail=9\n", "abort-job", Step::none},
        {"TV_Ledger_Recovers", "pages=3\nfail=1\n", "retry-job", Step::none},
        {"TV_Ledger_GivesUp", "pages=3\nfail=9\n", "retry-job", Step::none},
        {"TV_Ledger_SameJob", "pages=3\nfail=1\n", "retry-current-job", Step::none},
        {"TV_Ledger_Stops", "pages=3\nfail=1\n", "stop-printer", Step::waitsForTheUser},
        {"TV_Ledger_Stopped", "pages=3\n", nullptr, Step::stoppedBefore},
        {"TV_Ledger_Cancel", "pages=3\ndelay=3\n", nullptr, Step::cancelledFromOutside},
    };
    std::vector<PrintJobEnd> ends;
    QObject::connect(monitor.get(), &PrintQueueMonitor::jobEnded,
                     [&ends](const PrintJobEnd &end) { ends.push_back(end); });
    QElapsedTimer paced;
    paced.start();
    // The watch's clock moves 2 s for every 200 ms that really pass.
    auto follow = [&](const std::function<bool()> &done) {
        return testing::spinUntil(
            [&] {
                if (paced.elapsed() >= 200) {
                    paced.restart();
                    clock.advance(PrintQueueMonitor::kPollInterval);
                }
                return done();
            },
            60000);
    };
    // Kept as a copy because the loop replaces the request's printer in every round.
    const PrinterModel photoQueue = *request.selectedPrinter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queue);
        const QString queue = QString::fromLatin1(c.queue);
        const std::string out = m_root + "/out/" + c.queue;
        fs::create_directories(out);
        // Opens the folder to everyone so that the backend can read the control file and write its
        // sheets whatever user it runs as.
        fs::permissions(out, fs::perms::all);
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before the queue exists.
        std::ofstream(out + "/control") << c.control;
        // The place of -E matters to lpadmin: after -p and the name it enables the queue and lets
        // it accept jobs, while before them it would ask for encryption.
        QStringList add {u"-p"_s,
                         queue,
                         u"-E"_s,
                         u"-v"_s,
                         QString::fromStdString("tvcapture:" + out),
                         u"-P"_s,
                         QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")};
        if (c.policy)
            add << u"-o"_s << u"printer-error-policy="_s + QLatin1String(c.policy);
        QByteArray output;
        ASSERT_EQ(runTool(u"lpadmin"_s, add, &output), 0) << output.toStdString();
        // A disabled queue still accepts jobs but does not start them, so the road can finish
        // while the job waits.
        if (c.step == Step::stoppedBefore) {
            ASSERT_EQ(runTool(u"cupsdisable"_s, {queue}), 0);
        }

        // Everything but the name is taken from TV_Photo, so the paper and page settings chosen at
        // the start stay in use for each queue.
        PrinterModel chosen = photoQueue;
        chosen.name = queue;
        request.selectedPrinter = chosen;
        // Cleared in every round so that the single snack expected below belongs to this print.
        snacks.clear();
        std::unique_ptr<PrintRoad> road = makeRoad({0, 1, 2});
        ASSERT_TRUE(press(*road));
        ASSERT_EQ(snacks.size(), 1u);
        // Success is expected even on the queues that will fail, because the road reports that the
        // queue took the job; what becomes of it is left to the monitor.
        EXPECT_EQ(snacks[0].second, PrintSnackTone::success) << snacks[0].first.toStdString();
        EXPECT_FALSE(road->isPrinting()) << "the program is free once the queue holds the job";

        switch (c.step) {
        // Both cases end up with a stopped queue and a waiting job, one stopped by the test and
        // the other by its error policy, and both go on once the queue is enabled again.
        case Step::stoppedBefore:
        case Step::waitsForTheUser: {
            // The sidebar's note beside Print comes from this.
            ASSERT_TRUE(follow([&] { return monitor->waitingOn(queue).has_value(); }))
                << "running " << monitor->isRunning() << " followed " << monitor->followedCount() << " condition "
                << int(progress.condition());
            const QString said
                = jobConditionText(monitor->waitingOn(queue)->condition, monitor->waitingOn(queue)->reason);
            EXPECT_FALSE(said.isEmpty());
            // Only here did the backend fail, so only here must the text carry its reason; the
            // queue stopped beforehand has no fault to report.
            if (c.step == Step::waitsForTheUser) {
                EXPECT_TRUE(said.contains(u"fault"_s)) << said.toStdString();
            }
            ASSERT_EQ(runTool(u"cupsenable"_s, {queue}), 0);
            break;
        }
        case Step::cancelledFromOutside:
            // Between two pages: the backend waits 3 s before the next.
            ASSERT_TRUE(follow([&] { return progress.pagesDone() >= 1; }));
            // The wait above ensures that the first page is out, so the cancelled job leaves one
            // sheet to be counted rather than none.
            ASSERT_EQ(runTool(u"cancel"_s, {u"-a"_s, queue}), 0);
            break;
        case Step::none:
            break;
        }
        // Monitor and progress are shared by all rounds. The next print starts only when this job
        // is fully followed, so that its corrections are in the statistics and its state does not
        // mix with the next one.
        ASSERT_TRUE(follow([&] { return !monitor->isRunning() && monitor->followedCount() == 0; }))
            << "the job never ended";
    }

    qint64 sheets = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queue);
        // The file lists a job number and a sheet number for each sheet put out. If it is missing
        // or empty the loop below does not run, and the queue adds nothing.
        std::ifstream in(m_root + "/out/" + c.queue + "/sheets");
        std::set<std::pair<int, int>> seen;
        // The loop counts every line, a repeated one too, while the set reports the repeat as a
        // failure of its own.
        for (int job = 0, sheet = 0; in >> job >> sheet; ++sheets)
            EXPECT_TRUE(seen.emplace(job, sheet).second) << "sheet " << sheet << " of job " << job << " came out twice";
        runTool(u"cancel"_s, {u"-a"_s, QString::fromLatin1(c.queue)});
        runTool(u"lpadmin"_s, {u"-x"_s, QString::fromLatin1(c.queue)});
    }
    // One end for each job: a missing end and a doubled end would both show here.
    EXPECT_EQ(ends.size(), std::size(cases));
    EXPECT_EQ(sheets, 3 * 5 + 1) << "five printed, one cancelled after its first page";
    EXPECT_EQ(statistics->pagesPrinted(), sheets);
    EXPECT_EQ(statistics->todayStats().pages, sheets);
    // 16 sheets at 2.0 each make 32.0, so the cost of pages that never came out must have been
    // taken back too.
    EXPECT_DOUBLE_EQ(statistics->totalCost(), 2.0 * double(sheets));
    qint64 inHistory = 0;
    for (const PrintHistoryEntry &entry : statistics->history())
        inHistory += entry.pages;
    EXPECT_EQ(inHistory, sheets);
    // Eight jobs were counted when they were sent, and the two without a sheet were taken back.
    // The cancelled job still counts, because one page of it came out.
    EXPECT_EQ(statistics->jobsCount(), 6) << "the two aborted jobs put nothing out";
}

TEST_F(PrintRoadOnCupsTest, ThroughTheSidebarAsANewUser)
{
    ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
    ASSERT_TRUE(savePricePerPage(&prefs, 2.5));
    // Saved before the sidebar is built, since it restores them when it starts. The margins of 2.0
    // mm differ from the 1.5 mm that the first test sees by default, so a restore that did nothing
    // would be noticed.
    PrintPrefs saved;
    saved.marginTopMm = saved.marginRightMm = saved.marginBottomMm = saved.marginLeftMm = 2.0;
    saved.printDpi = 150;
    saved.cutGridColor = u"gray"_s;
    ASSERT_TRUE(PrintPrefs::save(prefs, saved).isSuccess());

    PrintSidebarServices services;
    services.prefs = &prefs;
    services.printers = printers.get();
    services.preparer = preparer.get();
    services.printSources = sources.get();
    services.sizes = &magnets;
    services.supplies = supplies.get();
    services.clock = &clock;
    // No preview function is passed, unlike in makeRoad, so this road opens the real dialog.
    services.road = PrintRoadServices {.monitor = monitor.get(), .statistics = statistics.get()};
    const QList<ImageItem> photos {photo(u"red"_s, {220, 30, 30}, 2), photo(u"green"_s, {30, 200, 40}, 2),
                                   photo(u"blue"_s, {30, 40, 210}, 2)};
    QWidget window;
    window.resize(1200, 1000);
    // The window is the panel's parent and deletes it. Being a local of the test, it goes before
    // the fixture's services that the panel points to.
    auto *panel = new PrintSidebar(PrintSidebarLook::of(photos, false), &window, services);
    window.show();
    PrintSidebarState &state = panel->state();
    ASSERT_NE(state.printRoad(), nullptr);
    std::vector<std::pair<QString, SnackStyle>> shown;
    QObject::connect(&state, &PrintSidebarState::snack,
                     [&shown](const QString &text, SnackStyle style) { shown.emplace_back(text, style); });
    QObject::connect(state.printRoad(), &PrintRoad::overlayChanged, [this, &state] {
        if (state.printRoad()->overlayStatus())
            overlay << state.printRoad()->overlayStatus()->message;
    });
    // Moves the clock 200 ms at every check, however little real time has passed, unlike the paced
    // clock of the fault test.
    auto spin = [this](const std::function<bool()> &done) {
        return testing::spinUntil(
            [&] {
                // The sidebar's own timers run on the test's clock.
                clock.advance(std::chrono::milliseconds(200));
                return done();
            },
            120000);
    };

    const auto listed = [&](const QString &name) {
        const std::vector<PrinterModel> &queues = state.values().printers;
        return std::any_of(queues.begin(), queues.end(), [&](const PrinterModel &p) { return p.name == name; });
    };
    ASSERT_TRUE(spin([&] { return listed(u"TV_Photo"_s) && !state.values().papersLoading; }));
    EXPECT_TRUE(state.values().prefsLoaded);
    EXPECT_EQ(state.values().marginsMm, (std::array<double, 4> {2.0, 2.0, 2.0, 2.0}));
    EXPECT_EQ(state.values().printDpi, 150);
    EXPECT_EQ(state.values().cutGridColor, u"gray"_s);

    // The answer is arranged before the dialog opens, because the call on the next line leads
    // straight to it.
    testing::answerNextDialog(u"TV_Photo"_s, true);
    // The task is kept rather than awaited, so the spin below can run the event loop and the clock
    // while it proceeds.
    QCoro::Task<> pick = state.onPickNativePaper();
    ASSERT_TRUE(spin([&] {
        return state.values().selectedPrinter && state.values().selectedPrinter->name == u"TV_Photo"_s
            && !state.values().papersLoading && !state.values().papers.empty();
    }));
    // The list has to stay alive to the end of the test, because paper is an iterator into it.
    const std::vector<PaperSize> quick = quickPaperList(state.values().papers);
    const auto paper = std::find_if(quick.begin(), quick.end(),
                                    [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
    ASSERT_NE(paper, quick.end());
    QCoro::Task<> quickPick = state.onQuickPickPaper(*paper);
    ASSERT_TRUE(spin([&] { return state.values().selectedPaper && state.values().selectedPaper->id == paper->id; }));
    // 7.5 × 10 magnets go two to a 4 × 6 page.
    magnets.setCurrentSize(builtInMagnetSizes()[0]);
    EXPECT_EQ(state.values().rows, 2);
    EXPECT_EQ(state.values().columns, 1);

    // The background preparation, started by the sidebar's own changes.
    const PrintRequest request = state.printRequest();
    // Rebuilds the key from the sidebar's own request with the effective paper and gamma. Any
    // difference from what the sidebar scheduled would make the wait below run out.
    const QString readyKey = preparer->renderKey(request.currentPhotos,
                                                 request.pageSettings.copyWith(*request.effectivePaper, request.gamma));
    ASSERT_TRUE(spin([&] { return preparer->isReadyFor(readyKey); }));
    const PreparedPrint prepared = *preparer->readyResultFor(readyKey);
    // 3 photos × 2 copies are 6 magnets, and at two to a page that makes 3 pages of one colour
    // each.
    ASSERT_EQ(prepared.pages.size(), 3);

    const std::set<QString> before = captured();
    auto *print = panel->findChild<QPushButton *>(u"printButton"_s);
    ASSERT_NE(print, nullptr);
    print->click();
    PrintPreviewDialog *preview = nullptr;
    // The dialog is created some time after the click, so each check searches the window again and
    // stores what it finds in preview.
    ASSERT_TRUE(spin([&] { return (preview = window.findChild<PrintPreviewDialog *>()) && preview->isVisible(); }));
    EXPECT_FALSE(print->isEnabled()) << "Print is disabled while the road runs";
    EXPECT_FALSE(overlay.contains(u"מכין תמונות להדפסה..."_s)) << "the ready pages were prepared again";
    // The pages are copied while the preview is still open, before the road can use and delete
    // them.
    for (const QString &page : preview->look().pagePaths) {
        const QString copy = QString::fromStdString(dir) + u"/seen_"_s + QFileInfo(page).fileName();
        ASSERT_TRUE(QFile::copy(page, copy));
        kept << copy;
    }
    // Pages count from zero here as well, so this turns off the second one.
    preview->togglePage(1);
    preview->printButton()->click();
    ASSERT_TRUE(spin([&] { return !state.printRun().isPrinting && !shown.empty(); }));

    ASSERT_EQ(shown.size(), 2u) << "the printer picked, then the print";
    EXPECT_EQ(shown[1].first, u"הודפסו 2 דפים • עלות משוערת: ₪5.00"_s);
    EXPECT_EQ(shown[1].second, SnackStyle::success);
    EXPECT_TRUE(print->isEnabled());
    EXPECT_FALSE(state.overlay().isVisible());
    // The used pages go on an event turn after the road's closing steps.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            return std::none_of(prepared.pages.begin(), prepared.pages.end(),
                                [](const QString &page) { return QFile::exists(page); });
        },
        10000))
        << "the used pages are deleted right after the road";

    const QString pdf = newJobPdf(before);
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_EQ(kept.size(), 3);
    expectJobHolds(pdf, {kept[0], kept[2]});

    EXPECT_EQ(statistics->jobsCount(), 1);
    // The same figures as on the road driven by its own links: two pages, one job, 2 × 2.5 = 5.0.
    EXPECT_EQ(statistics->todayStats(), (DailyPrintStats {2, 1, 5.0}));
    ASSERT_EQ(statistics->history().size(), 1u);
    const PrintJobMeta &meta = statistics->history().front().meta;
    EXPECT_EQ(meta.printerName, u"TV_Photo"_s);
    EXPECT_EQ(meta.paperId, paper->id);
    EXPECT_EQ(meta.rows, 2);
    EXPECT_EQ(meta.cols, 1);
    // 3 photos × 2 copies, again counted without regard to the page left out.
    EXPECT_EQ(meta.totalDuplicates, 6);
    // The margin saved in the preferences at the start has come through the sidebar and the road
    // into the job's record.
    EXPECT_EQ(meta.marginsMm.value(u"left"_s), 2.0);
    EXPECT_EQ(progress.totalPages(), 2) << "the job watch took the job";

    // Moves past the five minutes and gives the event loop 200 ms, so that the later deletion
    // meets pages that are already gone.
    clock.advance(std::chrono::minutes(5));
    testing::spinUntil([] { return false; }, 200);
    for (const QString &page : prepared.pages)
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(page).path()));
}

} // namespace
} // namespace tv
