// A designed frame as a new user prints it: the portrait template's PNG,
// dropped among the files on the home screen, is taken as a frame file of
// its kind and becomes the portrait frame; a portrait photo then goes down
// the whole print road (background preparation, preview, the real composer
// and host, the private cupsd's capture queue), and the printed page shows
// the frame's border over the cell's edge and the photo through its window.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/designer/frame_design_export.h"
#include "app/frames/frame_file_kind.h"
#include "app/frames/frame_store.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_road.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "home/home_test_support.h"
#include "printui/private_cupsd.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Builds the print road out of real parts that share one host messenger. Later members hold
// pointers or references to earlier ones, and C++ destroys members in reverse order, so moving a
// declaration can leave a part pointing at something already gone.
class FramePrintOnCupsTest : public ::testing::Test
{
protected:
    FramePrintOnCupsTest()
    {
        // The language is a process-wide setting, so it is fixed here whatever an earlier test
        // chose.
        isEnglishNotifier().setValue(false);
        // An empty root means the private cupsd is not running. The test body checks for that,
        // because a fatal gtest assertion cannot be used in a constructor.
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        // The options must be complete before the harness is constructed from them on the next
        // line.
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
        homeServices.connectHost(host->messenger());
        client = std::make_shared<PrintingChannelClient>(host->messenger());
        PrintSourceCache::Options sourceOptions;
        sourceOptions.messenger = host->messenger();
        // dir already has its value here, since member initialisers run before the constructor's
        // body.
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        PageBuildingLinks links;
        links.frames = homeServices.frameStore;
        links.edits = &edits;
        links.printing = client;
        // The lambda captures the fixture and hands out its member on demand, so the links must
        // not be used after the fixture is gone.
        links.magnets = [this] { return &magnets; };
        service = std::make_unique<PrintService>(*sources, styles, links, CellRenderer());
        // The runner is made from the service, so the preparer is declared after it and destroyed
        // before it.
        preparer = std::make_unique<BackgroundPreparer>(BackgroundPreparer::runnerFor(*service));
        printers = std::make_unique<PrinterService>(client, &prefs);
        monitor = std::make_unique<PrintQueueMonitor>(progress, client, PrintQueueMonitor::JobActivity(), clock);
        supplies = std::make_unique<PrinterSupplyService>(client, prefs, clock);
        statistics = std::make_unique<PrintStatistics>(&prefs, clock);
        // The pointer is passed as a parameter, not captured: a coroutine copies its parameters
        // into its own frame, while captures stay in the lambda object and would be lost with it.
        auto loading = [](PrintStatistics *statistics) -> QCoro::Task<bool> {
            co_await statistics->load();
            co_return true;
        };
        EXPECT_TRUE(testing::awaitTask(loading(statistics.get())));
    }

    // Returns the jobs as a set, so that a snapshot taken before printing can be compared with a
    // later one to find the new job.
    std::set<QString> captured() const { return testing::capturedJobs(m_root); }

    std::string m_root;
    std::string dir = testing::makeTempDir("frame_print");
    testing::HostHarness::Options options;
    // The home screen's services, its frame store the one print reads.
    testing::HomeServices homeServices;
    std::unique_ptr<testing::HostHarness> host;
    std::shared_ptr<PrintingChannelClient> client;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    std::unique_ptr<BackgroundPreparer> preparer;
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    FakeClock clock;
    std::unique_ptr<PrinterService> printers;
    PrintProgress progress;
    std::unique_ptr<PrintQueueMonitor> monitor;
    std::unique_ptr<PrinterSupplyService> supplies;
    std::unique_ptr<PrintStatistics> statistics;
};

TEST_F(FramePrintOnCupsTest, TheExportedPortraitFramePrintsOverAPortraitPhoto)
{
    ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
    const QString folder = QString::fromStdString(dir);

    // The designer's export of the portrait template, under its suggested
    // name, dropped on the home screen with a photo.
    const FrameTemplate portrait = builtInFrameTemplates().at(0);
    // One instant serves as both timestamps handed to the design.
    const QDateTime at = QDateTime::currentDateTime();
    const FrameDesign design(u"d"_s, tv::tr(u"פרוייקט {0}"_s, {portrait.name}), portrait, {}, at, at);
    const Result<QByteArray> png = exportDesignPngBytes(design, QString::fromUtf8(TV_DATA_DIR), Qt::RightToLeft);
    ASSERT_TRUE(png.isSuccess());
    const QString framePath = folder + u"/"_s + suggestedExportName(design.name());
    {
        // The inner block closes the file, so the whole PNG is on disk before the drop reads it.
        QFile file(framePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png.value());
    }
    // A photo of one solid colour gives the same answer wherever the page is sampled. Its strong
    // blue (30, 40, 210) is far from the frame's light border, and 300 x 400 makes it a portrait.
    testing::JpegFixture recipe;
    recipe.width = 300;
    recipe.height = 400;
    recipe.solid = true;
    recipe.colour = {30, 40, 210};
    const std::string photoPath = dir + "/photo.jpg";
    ASSERT_TRUE(testing::writeJpegFixture(photoPath, recipe));
    HomeScreen home(homeServices.screenServices());
    home.resize(1280, 720);
    home.show();
    // The task is kept in a variable while the drop proceeds. The wait ends when the PNG is
    // registered as the portrait frame and exactly one photo is in the store, which also shows
    // that the frame was not imported as a second photo.
    auto dropping = home.state()->onDropDone({framePath, QString::fromStdString(photoPath)});
    ASSERT_TRUE(testing::spinUntil([&] {
        return homeServices.frameStore->frameFileFor(FrameType::portrait) == framePath
            && homeServices.imageStore->images().size() == 1;
    }));
    // The user applies the portrait frame to the event's photos.
    homeServices.imageStore->applyFrameType(FrameType::portrait);
    ASSERT_EQ(homeServices.imageStore->images().front().frameType(), FrameType::portrait);

    // One portrait photo with the portrait frame, one cell on 4 x 6 paper.
    const std::vector<PrinterModel> queues = testing::awaitTask(printers->getPrinters()).value().value();
    // The queue is looked up by name, since the listing may hold other queues in any order.
    const auto queue
        = std::find_if(queues.begin(), queues.end(), [](const PrinterModel &p) { return p.name == u"TV_Photo"_s; });
    ASSERT_NE(queue, queues.end());
    // The first value() opens the optional from awaitTask, the second the Result of the call. A
    // timeout therefore throws here and does not pass an empty list on.
    const std::vector<PaperSize> papers = testing::awaitTask(printers->getPaperSizes(queue->name)).value().value();
    // On borderless paper the single cell reaches the edge of the page, which is what the sampling
    // at 4 and 96 percent of the page relies on.
    const auto paper = std::find_if(papers.begin(), papers.end(),
                                    [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
    ASSERT_NE(paper, papers.end());
    PrintRequest request;
    const QList<ImageItem> imported = homeServices.imageStore->images();
    request.currentPhotos.assign(imported.begin(), imported.end());
    for (ImageItem &photo : request.currentPhotos)
        photo = photo.copyWith({.duplicateCount = 1});
    request.selectedPrinter = *queue;
    request.selectedPaper = *paper;
    request.effectivePaper = *paper;
    // Grid and paper each stand both in the request and in its page settings, and the copies are
    // kept equal here. One row, one column and one copy per photo give a page with a single cell.
    request.rows = request.pageSettings.rows = 1;
    request.columns = request.pageSettings.columns = 1;
    request.pageSettings.dpi = 150;
    request.pageSettings.paper = *paper;

    PrintRoadLinks links;
    links.printers = printers.get();
    links.preparer = preparer.get();
    // The key comes from the same service that the preparer's runner was made from, so both judge
    // a page by one definition.
    links.renderKey = [this](const std::vector<ImageItem> &photos, const PrintPageSettings &s) {
        return service->renderKey(photos, s);
    };
    // Each call returns a fresh copy of the local request. It is captured by reference, so it must
    // outlive the road declared below.
    links.request = [&request] { return request; };
    links.monitor = monitor.get();
    links.supplies = supplies.get();
    links.statistics = statistics.get();
    links.prefs = &prefs;
    links.clock = &clock;
    // Takes the place of the preview window and answers at once with all the page paths, as a user
    // would who confirms every page.
    links.showPreview
        = [](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> { co_return look.pagePaths; };
    PrintRoad road(links);
    // The capture queue may already hold jobs, so only a path absent from this snapshot counts as
    // the new print.
    const std::set<QString> before = captured();
    // Up to two minutes are allowed for preparation, preview and composing. On a timeout the
    // optional is empty and the assertion fails.
    ASSERT_TRUE(testing::awaitTask(
                    [](PrintRoad *road) -> QCoro::Task<bool> {
                        co_await road->onPrintPressed();
                        co_return true;
                    }(&road),
                    120000)
                    .has_value());

    QString job;
    // The end of onPrintPressed does not prove that cupsd has finished writing, so the capture
    // queue is polled for up to 30 seconds. The result is ignored because the assertion after it
    // reports an empty job with a clearer message.
    testing::spinUntil(
        [&] {
            for (const QString &path : captured()) {
                if (!before.count(path))
                    job = path;
            }
            return !job.isEmpty();
        },
        30000);
    ASSERT_FALSE(job.isEmpty()) << "no job reached the capture queue";
    QByteArray output;
    // At 40 dots per inch a 4 x 6 inch page becomes about 160 x 240 pixels, ample for sampling
    // flat colours. pdftoppm adds the page number to the given prefix, hence page-1.png below.
    ASSERT_EQ(testing::runTool(u"pdftoppm"_s, {u"-r"_s, u"40"_s, u"-png"_s, job, folder + u"/page"_s}, &output), 0)
        << output.toStdString();
    QImage page(folder + u"/page-1.png"_s);
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_RGB32);

    // The frame covers a tenth of the cell on every side (188 of 1875 px):
    // near each edge the page shows the frame's light border, in the middle
    // the blue photo.
    const QColor centre = page.pixelColor(page.width() / 2, page.height() / 2);
    // The limits leave room for JPEG and colour conversion: the photo's red is 30 against a
    // ceiling of 90, and its blue 210 against a floor of 150.
    EXPECT_LT(centre.red(), 90);
    EXPECT_GT(centre.blue(), 150);
    // The points lie 4 percent in from each edge, well inside the tenth that the border covers. On
    // a page 160 pixels wide that is column 6 of a 16-pixel border.
    for (QPoint p :
         {QPoint(page.width() / 2, page.height() * 4 / 100), QPoint(page.width() / 2, page.height() * 96 / 100),
          QPoint(page.width() * 4 / 100, page.height() / 2), QPoint(page.width() * 96 / 100, page.height() / 2)}) {
        SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
        const QColor c = page.pixelColor(p);
        EXPECT_GT(c.red(), 200);
        EXPECT_GT(c.green(), 200);
        // The floor for blue is a little lower than for red and green, so a slightly warm white
        // still passes.
        EXPECT_GT(c.blue(), 190);
    }
}

} // namespace
} // namespace tv
