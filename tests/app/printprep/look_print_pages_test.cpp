// A print preparation against the look service and the real host with the
// built composer: a photo whose look is not baked yet prints from its "lp_"
// print source, and the photo itself stays as it was.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/fake_clock.h"
#include "app/frames/frame_store.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/photos/image_store.h"
#include "app/printprep/look_service_print_sources.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "test_paths.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Runs a whole print preparation for one red photo with an unbaked grey look. The colour of the
// finished page shows which file was printed, and the checks after it show that the photo and its
// pending bake were left alone.
TEST(LookPrintPages, AStaleLookPrintsFromItsPrintSource)
{
    testing::HostHarness::Options hostOptions;
    hostOptions.composerPath = TV_BIN_DIR "/loomcell";
    testing::HostHarness host(hostOptions);
    QTemporaryDir dir;
    FakeClock clock;
    ImageStore images(clock);
    // The messenger belongs to the host, which is declared first and so outlives the pool, the
    // copies and the services.
    LrWorkerPool workers({.messenger = host.messenger(), .workerCount = 2});
    PrintSourceCache::Options sourceOptions;
    sourceOptions.messenger = host.messenger();
    sourceOptions.folder = dir.filePath(u"sources"_s);
    // The look service's links hold a reference to this cache, so it is declared before the
    // service and destroyed after it.
    PrintSourceCache sources(sourceOptions);
    LrLookService looks(
        {.images = &images,
         .workers = &workers,
         .clock = &clock,
         .supportFolder = dir.filePath(u"support"_s),
         .printSizeCopy = [&sources](QString path, int edge) { return sources.request(path, edge); },
         .registerPrintFile = [&sources](const QString &path, int edge) { sources.registerFile(path, edge); },
         .printSourceFolder = dir.filePath(u"print"_s)});
    LookServicePrintSources lookSources(looks);

    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    PageBuildingLinks links;
    links.frames = &frames;
    links.edits = &edits;
    links.printing = std::make_shared<PrintingChannelClient>(host.messenger());
    links.magnets = [&magnets] { return &magnets; };
    links.looks = &lookSources;
    links.findPhoto = [&images](const QString &id) { return images.findById(id); };
    PrintService service(sources, styles, links);

    testing::JpegFixture red;
    red.width = 300;
    red.height = 400;
    red.solid = true;
    // Red is 180 levels above green and blue, far outside the tolerance used on the page below.
    red.colour = {220, 40, 40};
    const QString path = dir.filePath(u"red.jpg"_s);
    ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), red));
    auto added = testing::awaitTask(images.addImageFile(path));
    ASSERT_TRUE(added && added->isSuccess());
    // Four copies of one photo have the same look and size, so they should share one print source.
    ASSERT_TRUE(images.setDuplicateCount(added->value().id(), 4).isSuccess());
    // Fetched after the count is set, so the item handed to the preparation carries it.
    const ImageItem photo = *images.findById(added->value().id());
    // Grey, and not baked: its timer is on the fake clock.
    looks.applyValues({photo}, {{u"Saturation"_s, -100}}, {.preview = false});
    // Without a pending bake the page could show the look from a baked file, and the test would
    // prove nothing.
    ASSERT_TRUE(looks.hasPendingBakes({photo.id()}));

    PrintPageSettings settings;
    settings.paper = PaperSize {u"a4"_s, u"A4"_s, 210, 297, false, std::nullopt};
    QStringList labels;
    // Keeps only the labels; the counts and the optional text are ignored.
    PrintService::Progress progress
        = [&labels](int, int, const QString &label, const std::optional<QString> &) { labels << label; };
    auto result = testing::awaitTask(service.preparePages({photo}, progress, settings, {}), 120000);
    // An empty result means the wait of 120000 ms ran out; a failed preparation is told apart by
    // the next check.
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess()) << result->failure().message.toStdString();
    ASSERT_FALSE(result->value().pages.isEmpty());
    EXPECT_TRUE(labels.contains(u"Applying edits"_s));

    const QStringList made = QDir(dir.filePath(u"print"_s)).entryList({u"lp_*.jpg"_s}, QDir::Files);
    ASSERT_EQ(made.size(), 1) << "one print source for the four copies";
    // The pixels are loaded here, so the page file is no longer needed when the prepared files are
    // deleted at the end.
    const QImage page = QImage(result->value().pages.front()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    const QColor centre = page.pixelColor(18 + 611, 18 + 868);
    // Saturation -100 leaves the three channels almost equal. The margin of 14 allows for small
    // shifts on the way to the page, while the plain photo would differ by about 180.
    EXPECT_LE(std::abs(centre.red() - centre.green()), 14) << "the page shows the look, not the red photo";
    EXPECT_LE(std::abs(centre.green() - centre.blue()), 14);
    EXPECT_EQ(images.findById(photo.id())->path(), path) << "a print source never switches the photo";
    // Making a print source must not count as the bake, or the photo would never switch to its
    // baked file.
    EXPECT_TRUE(looks.hasPendingBakes({photo.id()})) << "the look is baked later as usual";
    deletePreparedFiles(result->value());
}

} // namespace
} // namespace tv
