// The direct path as the print road takes it when no prepared pages come,
// against the real host, the real composer and the private cupsd of the
// cupsd CTest fixture: photos with copies of every kind the path treats
// differently are composed by loomcell into page_000.jpg…, the preview
// shows them, and one job with the chosen pages at the paper's size
// reaches the capture queue; a photo loomcell cannot read ends in
// GRID_ERROR, with no preview and no job.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/log_capture.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/direct_print.h"
#include "app/printui/print_road.h"
#include "app/printui/printer_service.h"
#include "private_cupsd.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::runTool;

// Each test gets its own services, folder and host. Two things are replaced: the preparation,
// which fails at once, and the preview, which records what it is shown and answers from `picks`.
class DirectPrintOnCupsTest : public ::testing::Test
{
protected:
    DirectPrintOnCupsTest()
    {
        // The snack texts are compared in Hebrew, so the language is set before anything runs.
        isEnglishNotifier().setValue(false);
        // An empty root means the daemon is not running. That is checked in
        // choosePrinterAndPaper(), because the constructor has no way to end the test.
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        // Set before the harness is built, which takes the options in its constructor.
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
        client = std::make_shared<PrintingChannelClient>(host->messenger());
        PrintSourceCache::Options sourceOptions;
        sourceOptions.messenger = host->messenger();
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        PageBuildingLinks links;
        // The links point at members of this fixture. Those are declared before the service and so
        // are destroyed after it.
        links.frames = &frames;
        links.edits = &edits;
        links.printing = client;
        links.magnets = [this] { return &magnets; };
        service = std::make_unique<PrintService>(*sources, styles, links, CellRenderer());
        // No prepared pages ever come: the road takes the direct path.
        BackgroundPreparer::Runner runner = BackgroundPreparer::runnerFor(*service);
        runner.prepare = [](std::vector<ImageItem>, PrepareProgress, PrintPageSettings,
                            std::function<bool()>) -> QCoro::Task<Result<PreparedPrint>> {
            co_return ResultFailure(GeneralFailure(u"not prepared"_s, u"PREPARE_ERROR"_s));
        };
        preparer = std::make_unique<BackgroundPreparer>(runner);
        printers = std::make_unique<PrinterService>(client, &prefs);
        DirectPrintLinks direct;
        direct.service = service.get();
        direct.printers = printers.get();
        direct.clock = &clock;
        // Stands in for the user at the preview. `picks` holds zero-based page indexes, which must
        // lie within the pages shown.
        direct.showPreview = [this](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> {
            previews.push_back(look);
            // The pages are copied out of the run folder so that the test can later compare what
            // was previewed with what was printed. QFile::copy does not overwrite, so a second
            // preview in one test would leave the first copies in place.
            for (const QString &page : look.pagePaths) {
                const QString copy = QString::fromStdString(dir) + u"/seen_"_s + QFileInfo(page).fileName();
                QFile::copy(page, copy);
                seen << copy;
            }
            // Listed now, while the folder surely exists. The baked frame and the pre-rendered
            // photos are checked against this list.
            runFolderFiles = QDir(QFileInfo(look.pagePaths.first()).path()).entryList(QDir::Files, QDir::Name);
            QStringList chosen;
            for (int index : picks)
                chosen << look.pagePaths.at(index);
            co_return chosen;
        };
        printer = std::make_unique<DirectPrinter>(direct);
    }

    // Writes a real 300 x 400 JPEG named after the id and describes it with matching dimensions.
    // Ids must differ within a test, since they name the file and also key the edits. `change`
    // runs last, so it can override the fields set here.
    ImageItem photo(const QString &id, int copies, std::function<void(ImageItem::Fields &)> change = {})
    {
        testing::JpegFixture recipe;
        recipe.width = 300;
        recipe.height = 400;
        recipe.solid = true;
        recipe.colour = {200, 90, 50};
        const std::string path = dir + "/" + id.toStdString() + ".jpg";
        EXPECT_TRUE(testing::writeJpegFixture(path, recipe));
        ImageItem::Fields f;
        f.id = id;
        f.path = QString::fromStdString(path);
        f.dimensions = QSizeF(300, 400);
        f.duplicateCount = copies;
        if (change)
            change(f);
        return ImageItem(std::move(f));
    }

    // The TV_Photo queue with its 4x6 paper, a 2 × 2 grid at 150 dpi.
    void choosePrinterAndPaper()
    {
        // The assertions return from this helper alone. The test is marked as failed but its body
        // goes on.
        ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
        const Result<std::vector<PaperSize>> papers
            = testing::awaitTask(printers->getPaperSizes(u"TV_Photo"_s)).value();
        ASSERT_TRUE(papers.isSuccess());
        // The paper is taken from what the queue reports, so its size and id are those the print
        // job will meet.
        const auto paper = std::find_if(papers.value().begin(), papers.value().end(),
                                        [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
        ASSERT_NE(paper, papers.value().end());
        request.selectedPrinter = PrinterModel {};
        request.selectedPrinter->name = u"TV_Photo"_s;
        request.selectedPaper = *paper;
        request.effectivePaper = *paper;
        // The grid is held both in the request and in its page settings, and the two must agree.
        request.rows = request.pageSettings.rows = 2;
        request.columns = request.pageSettings.columns = 2;
        request.pageSettings.dpi = 150;
        request.pageSettings.paper = *paper;
    }

    // The road reads `request` through the link when it asks for it, so a test may fill it before
    // or after making the road. The links capture this fixture, so the road must not outlive it.
    std::unique_ptr<PrintRoad> makeRoad()
    {
        PrintRoadLinks links;
        links.printers = printers.get();
        links.preparer = preparer.get();
        links.renderKey = [this](const std::vector<ImageItem> &photos, const PrintPageSettings &s) {
            return service->renderKey(photos, s);
        };
        links.request = [this] { return request; };
        links.clock = &clock;
        links.printDirect = [this](DirectPrintCall call) { return printer->printDirect(std::move(call)); };
        auto road = std::make_unique<PrintRoad>(links);
        // Connected before the road is handed out, so no snack of a press is missed.
        QObject::connect(road.get(), &PrintRoad::snackRequested,
                         [this](const QString &text, PrintSnackTone tone) { snacks.emplace_back(text, tone); });
        return road;
    }

    // Waits until the press has run to its end, including composing, preview and hand-over. False
    // means that two minutes passed without an end.
    static bool press(PrintRoad &road)
    {
        // The road is passed as an argument, not captured: a coroutine keeps its parameters in its
        // own frame, while captures live in the lambda. The returned true gives awaitTask a value
        // to wait for.
        auto pressing = [](PrintRoad *road) -> QCoro::Task<bool> {
            co_await road->onPrintPressed();
            co_return true;
        };
        return testing::awaitTask(pressing(&road), 120000).has_value();
    }

    // A set, so jobs that were there before the press can be told from a new one.
    std::set<QString> captured() const { return testing::capturedJobs(m_root); }

    std::string m_root;
    std::string dir = testing::makeTempDir("directcups");
    testing::HostHarness::Options options;
    // The order below matters: the objects holding pointers to the service, the printers and the
    // clock are declared after them and are destroyed first.
    std::unique_ptr<testing::HostHarness> host;
    std::shared_ptr<PrintingChannelClient> client;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    std::unique_ptr<BackgroundPreparer> preparer;
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    FakeClock clock;
    std::unique_ptr<PrinterService> printers;
    std::unique_ptr<DirectPrinter> printer;
    PrintRequest request;
    std::vector<int> picks {0, 1};
    std::vector<PrintPreviewLook> previews;
    QStringList seen;
    QStringList runFolderFiles;
    std::vector<std::pair<QString, PrintSnackTone>> snacks;
};

TEST_F(DirectPrintOnCupsTest, PhotosOfEveryKindComposedAndSentInOneJob)
{
    choosePrinterAndPaper();
    const QString framePath = QString::fromStdString(dir) + u"/frame.png"_s;
    QImage frame(300, 400, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is saved.
    QPainter(&frame).fillRect(0, 0, 300, 40, QColor(60, 60, 200));
    ASSERT_TRUE(frame.save(framePath));
    ASSERT_TRUE(testing::awaitTask(frames.setFrameFile(FrameType::portrait, framePath))->isSuccess());
    // This tweak is what calls for a baked frame; without it the frame file itself would be used.
    frames.setBrightness(0.4);
    // Exposure and contrast are left to the composer, while the hue set below needs a pre-rendered
    // photo.
    edits.setEffect(u"native"_s, EffectType::exposure, 40);
    edits.setEffect(u"native"_s, EffectType::contrast, 0.3);
    edits.setEffect(u"hue"_s, EffectType::hue, 0.4);
    // The copies fill the cells in order: native takes 0 to 2, zoomed 3 and 4, hue 5 and 6, framed
    // 7 and 8.
    request.currentPhotos
        = {photo(u"native"_s, 3), photo(u"zoomed"_s, 2, [](ImageItem::Fields &f) { f.zoom = 1.3; }), photo(u"hue"_s, 2),
           photo(u"framed"_s, 2, [](ImageItem::Fields &f) { f.frameType = FrameType::portrait; })};
    // Leaving out the middle page shows that the choice decides what is printed, not merely the
    // number of pages.
    picks = {0, 2};

    testing::LogCapture log;
    std::unique_ptr<PrintRoad> road = makeRoad();
    // Taken before the press, because the queue may already hold jobs of earlier tests.
    const std::set<QString> before = captured();
    ASSERT_TRUE(press(*road));

    // 9 cells on a 2 × 2 grid: three pages, composed by loomcell.
    ASSERT_EQ(previews.size(), 1u);
    QStringList names;
    for (const QString &page : previews.front().pagePaths)
        names << QFileInfo(page).fileName();
    EXPECT_EQ(names, (QStringList {u"page_000.jpg"_s, u"page_001.jpg"_s, u"page_002.jpg"_s}));
    EXPECT_TRUE(QFileInfo(QFileInfo(previews.front().pagePaths.first()).path()).fileName().startsWith(u"print_"_s));
    // The number in a pre-rendered name is the photo's cell: 3 is the first zoomed copy, 5 and 6
    // are the two hue copies.
    for (const QString &file :
         {u"frame_baked_portrait.png"_s, u"prerender_0003.jpg"_s, u"prerender_0005.jpg"_s, u"prerender_0006.jpg"_s})
        EXPECT_TRUE(runFolderFiles.contains(file))
            << file.toStdString() << " in " << runFolderFiles.join(u' ').toStdString();
    // 101 / 25.4 x 150 is 596.5 and 152 / 25.4 x 150 is 897.6, which gives 596 x 898 pixels.
    const QImage first(seen.first());
    EXPECT_EQ(first.size(), QSize(596, 898)) << "101 x 152 mm at 150 dpi";

    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].second, PrintSnackTone::success) << snacks[0].first.toStdString();
    const QStringList decisions = log.matching(u"[GRID_RULES] path-decision "_s);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_TRUE(decisions[0].contains(u"layout=2x2 marginsNonZero=true dpi=150"_s)) << decisions[0].toStdString();

    // One job: pages 1 and 3, at the paper's size.
    QString job;
    // The job passes through the daemon after the press has returned, so its file is polled for,
    // up to 30 seconds.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            for (const QString &path : captured()) {
                if (!before.count(path))
                    job = path;
            }
            return !job.isEmpty();
        },
        30000));
    // The search above keeps the last new file it meets, so the count makes sure that there is
    // just one.
    EXPECT_EQ(captured().size(), before.size() + 1);
    QByteArray info;
    ASSERT_EQ(runTool(u"pdfinfo"_s, {job}, &info), 0) << info.toStdString();
    QString pages;
    QString pageSize;
    // pdfinfo prints one "name: value" pair on a line, and the offsets 6 and 10 are the lengths of
    // the two names.
    for (const QByteArray &line : info.split('\n')) {
        if (line.startsWith("Pages:"))
            pages = QString::fromLatin1(line.mid(6).trimmed());
        if (line.startsWith("Page size:"))
            pageSize = QString::fromLatin1(line.mid(10).trimmed());
    }
    EXPECT_EQ(pages, u"2"_s);
    // PDF sizes are in points, 72 to the inch: 4 x 6 inches are 288 x 432.
    EXPECT_TRUE(pageSize.startsWith(u"288 x 432"_s)) << pageSize.toStdString();
    // With -j, pdfimages writes embedded JPEG data out as it is, to img-000.jpg and so on.
    ASSERT_EQ(runTool(u"pdfimages"_s, {u"-j"_s, job, QString::fromStdString(dir) + u"/img"_s}, &info), 0);
    // Image i of the job is matched with page picks[i], so the second one is compared with the
    // third page. Equal bytes mean that the pages were embedded without being encoded again.
    for (int i = 0; i < 2; ++i) {
        QFile embedded(QString::fromStdString(dir) + u"/img-%1.jpg"_s.arg(i, 3, 10, QChar(u'0')));
        QFile page(seen[picks[size_t(i)]]);
        ASSERT_TRUE(embedded.open(QIODevice::ReadOnly));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_EQ(embedded.readAll(), page.readAll()) << "page " << picks[size_t(i)] + 1;
    }

    // Five minutes later the run folder is gone with everything in it.
    const QString runFolder = QFileInfo(previews.front().pagePaths.first()).path();
    EXPECT_TRUE(QFileInfo::exists(runFolder));
    // Moves the fake clock, so the five minutes take no real time. The removal itself may need
    // some turns of the event loop, hence the polling.
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(testing::spinUntil([&] { return !QFileInfo::exists(runFolder); }, 5000));
}

// Named before the composer runs, in the user's language, never in the
// composer's own words.
TEST_F(DirectPrintOnCupsTest, APhotoThatCannotBeReadIsNamedBeforeComposing)
{
    choosePrinterAndPaper();
    const QString broken = QString::fromStdString(dir) + u"/broken.jpg"_s;
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first two bytes are the JPEG start marker, so the file looks like a JPEG at its
    // beginning but holds no picture to decode.
    file.write("\xff\xd8 this is no picture");
    file.close();
    // Built by hand, because photo() would write a readable file. The dimensions are plausible, so
    // they give no hint that the content is bad.
    ImageItem::Fields f;
    f.id = u"broken"_s;
    f.path = broken;
    f.dimensions = QSizeF(300, 400);
    // One good photo goes along, which shows that a single unreadable file stops the whole print.
    request.currentPhotos = {photo(u"fine"_s, 1), ImageItem(f)};

    testing::LogCapture log;
    std::unique_ptr<PrintRoad> road = makeRoad();
    const std::set<QString> before = captured();
    ASSERT_TRUE(press(*road));

    EXPECT_TRUE(previews.empty());
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].second, PrintSnackTone::error);
    EXPECT_EQ(snacks[0].first, u"שגיאה בהדפסה: הקובץ broken.jpg פגום: לא ניתן לקרוא את התמונה שבו"_s)
        << snacks[0].first.toStdString();
    // The same snack could not show where the failure arose; the absent log line rules out a
    // failed composer run.
    EXPECT_TRUE(log.matching(u"ERROR: Fast grid creation failed: "_s).isEmpty()) << "no composer failure";
    // The condition never holds, so this simply turns the event loop for a second and gives a
    // stray job time to arrive. The result is ignored on purpose.
    testing::spinUntil([] { return false; }, 1000);
    EXPECT_EQ(captured(), before) << "nothing was printed";
}

} // namespace
} // namespace tv
