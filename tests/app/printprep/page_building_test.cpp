/*
 * Prepares print pages through PrintService with a host and the loomcell composer, and judges them
 * by the pixels of the page files, the log lines and the folders left on disk. The fixture wires
 * the service to the frame, edit and magnet stores it owns, so a test sets a state there, calls
 * prepare and reads the PreparedPrint. A successful result comes with a run folder of its own,
 * which stays until deletePreparedFiles is called. Flat-coloured JPEGs let one pixel in the middle
 * of a cell tell which photo landed there.
 */
#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/log.h"
#include "app/frames/frame_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "log_capture.h"
#include "platform/app_folders.h"
#include "support/await_task.h"
#include "support/damaged_jpegs.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::LogCapture;

const testing::Rgb kRed {220, 40, 40};
const testing::Rgb kGreen {40, 200, 60};
const testing::Rgb kBlue {40, 60, 220};
const testing::Rgb kGrey {128, 128, 128};

// The pixel centres of the four cells of an A4 2x2 page at 300 dpi with
// 1.5 mm (18 px) margins and 1222 x 1736 cells.
const QPoint kCentres[] = {
    {18 + 611, 18 + 868}, {18 + 1222 + 611, 18 + 868}, {18 + 611, 18 + 1736 + 868}, {18 + 1222 + 611, 18 + 1736 + 868}};

// The tolerance holds per channel and leaves room for JPEG loss: against a red of 220, 206 still
// passes and 205 does not.
bool near(const QColor &c, const testing::Rgb &rgb, int tolerance = 14)
{
    return std::abs(c.red() - rgb[0]) <= tolerance && std::abs(c.green() - rgb[1]) <= tolerance
        && std::abs(c.blue() - rgb[2]) <= tolerance;
}

// How many pixels of the column through x are the colour: the cell's
// height whatever the composer does around it.
int runOfColour(const QImage &page, int x, const testing::Rgb &rgb)
{
    // Matches are counted over the whole column, gaps included, so two cells of one colour would
    // add up. Callers pick a column where only one cell has the colour.
    int count = 0;
    for (int y = 0; y < page.height(); ++y)
        count += near(page.pixelColor(x, y), rgb) ? 1 : 0;
    return count;
}

// Each preparation works in a print_bg_ folder of its own, so this count shows whether a run took
// its folder away.
int printRunFolders()
{
    const QDir root(platform::appFolderPath(platform::AppFolder::PublicTemporary));
    return int(root.entryList({u"print_bg_*"_s}, QDir::Dirs).size());
}

// The service is given pointers to frames, edits and magnets, so it is declared after them and
// destroyed before them. The host comes ahead of the members that talk through its messenger.
class PageBuildingTest : public ::testing::Test
{
public:
    PageBuildingTest()
    {
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
        PrintSourceCache::Options sourceOptions;
        sourceOptions.messenger = host->messenger();
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        PageBuildingLinks links;
        links.frames = &frames;
        links.edits = &edits;
        links.printing = std::make_shared<PrintingChannelClient>(host->messenger());
        links.magnets = [this] { return &magnets; };
        service = std::make_unique<PrintService>(*sources, styles, links, CellRenderer());
    }

    // The id names the file as well, so rows that use one id again rewrite the same path. The
    // dimensions and the orientation agree with the 300 x 400 pixels written; a test that wants
    // them to differ changes the item through copyWith.
    ImageItem photo(const QString &id, const testing::Rgb &colour, int copies = 1)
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
        f.orientation = ImageOrientation::portrait;
        f.duplicateCount = copies;
        return ImageItem(std::move(f));
    }

    static PrintPageSettings a4()
    {
        PrintPageSettings settings;
        settings.paper = PaperSize {u"a4"_s, u"A4"_s, 210, 297, false, std::nullopt};
        return settings;
    }

    // Runs one preparation to its end and turns a missing answer into a failure, so callers have a
    // single Result to check. Progress calls arrive while the run is still going, which lets
    // onProgress change what isCancelled answers midway.
    Result<PreparedPrint> prepare(const std::vector<ImageItem> &photos, const PrintPageSettings &settings,
                                  std::function<bool()> isCancelled = {})
    {
        PrintService::Progress progress
            = [this](int done, int total, const QString &label, const std::optional<QString> &) {
                  labels << label;
                  if (onProgress)
                      onProgress(done, total, label);
              };
        auto result
            = testing::awaitTask(service->preparePages(photos, progress, settings, std::move(isCancelled)), 120000);
        if (!result)
            return ResultFailure(GeneralFailure(u"no answer"_s));
        return *result;
    }

    std::string dir = testing::makeTempDir("pages");
    testing::HostHarness::Options options;
    std::unique_ptr<testing::HostHarness> host;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    QStringList labels;
    std::function<void(int, int, const QString &)> onProgress;
};

const MagnetSize &builtIn(const QString &id)
{
    // An unknown id gives the default size, so a mistyped one shows as a wrong cell height in the
    // row and not as an error here.
    for (const MagnetSize &size : builtInMagnetSizes()) {
        if (size.id == id)
            return size;
    }
    return defaultMagnetSize();
}

// One state of the print page per row, checked on the page the real
// composer wrote.
TEST_F(PageBuildingTest, PreparesThePagesOfEachState)
{
    const QString preRenderCache
        = platform::appFolderPath(platform::AppFolder::PublicTemporary) + u"/prerender_cache"_s;
    const QString frameCache = platform::appFolderPath(platform::AppFolder::PublicTemporary) + u"/frame_cache"_s;
    auto filesIn = [](const QString &folder, const QString &pattern) {
        return int(QDir(folder).entryList({pattern}, QDir::Files).size());
    };
    // Set by the first row's check and read by the brightness and gamma rows, so that row has to
    // stay ahead of them.
    QImage plainGrey;

    struct Row
    {
        const char *tag;
        // arrange changes the stores and the settings and returns the photos; check then gets the
        // first page, already converted to RGB32.
        std::function<std::vector<ImageItem>(PageBuildingTest &, PrintPageSettings &)> arrange;
        std::function<void(const QImage &page, const PreparedPrint &, const LogCapture &)> check;
    };
    const std::vector<Row> rows = {
        {"A4 2x2 at 300 dpi",
         [](PageBuildingTest &t, PrintPageSettings &) {
             return std::vector {t.photo(u"red"_s, kRed), t.photo(u"green"_s, kGreen), t.photo(u"blue"_s, kBlue),
                                 t.photo(u"grey"_s, kGrey)};
         },
         [&](const QImage &page, const PreparedPrint &result, const LogCapture &log) {
             // Two cells and two margins each way: 2 x 1222 + 2 x 18 = 2480 and 2 x 1736 + 2 x 18
             // = 3508.
             EXPECT_EQ(page.size(), QSize(2480, 3508));
             EXPECT_TRUE(near(page.pixelColor(kCentres[0]), kRed));
             EXPECT_TRUE(near(page.pixelColor(kCentres[1]), kGreen));
             EXPECT_TRUE(near(page.pixelColor(kCentres[2]), kBlue));
             EXPECT_TRUE(near(page.pixelColor(kCentres[3]), kGrey));
             // The column at x = 629 crosses the red cell and the blue one below it. Only red
             // counts, so the run is the height of one cell.
             EXPECT_NEAR(runOfColour(page, kCentres[0].x(), kRed), 1736, 6);
             // A quarter turn makes rows into columns: the row near y = 886 becomes the column at
             // 3508 - 886 = 2622, and the run along it is the cell's width.
             EXPECT_NEAR(runOfColour(page.transformed(QTransform().rotate(90)), 3508 - kCentres[0].y(), kRed), 1222, 6);
             EXPECT_FALSE(result.landscape);
             EXPECT_EQ(result.paperShortMm, 210);
             EXPECT_EQ(result.paperLongMm, 297);
             EXPECT_TRUE(result.tempFiles.isEmpty());
             EXPECT_TRUE(result.warnings.isEmpty());
             EXPECT_EQ(log.matching(u"[PREP_TIMING] "_s).size(), 6);
             plainGrey = page;
         }},
        {"3 copies and 0 copies",
         [](PageBuildingTest &t, PrintPageSettings &) {
             // The three copies fill the first three cells and the photo with no copies takes
             // none, so the fourth cell has to stay paper white.
             return std::vector {t.photo(u"red"_s, kRed, 3), t.photo(u"green"_s, kGreen, 0)};
         },
         [](const QImage &page, const PreparedPrint &result, const LogCapture &) {
             EXPECT_EQ(result.pages.size(), 1);
             for (int i = 0; i < 3; ++i)
                 EXPECT_TRUE(near(page.pixelColor(kCentres[i]), kRed)) << i;
             EXPECT_TRUE(near(page.pixelColor(kCentres[3]), {255, 255, 255}, 3));
         }},
        {"a 10x10 magnet",
         [](PageBuildingTest &t, PrintPageSettings &) {
             t.magnets.setCurrentSize(builtIn(u"size_10x10"_s));
             return std::vector {t.photo(u"red"_s, kRed)};
         },
         [](const QImage &page, const PreparedPrint &, const LogCapture &) {
             // A square magnet in a cell 1222 px wide is also 1222 px high, where the default size
             // gives 1736.
             EXPECT_NEAR(runOfColour(page, kCentres[0].x(), kRed), 1222, 6);
         }},
        {"a brightness edit the host applies",
         [](PageBuildingTest &t, PrintPageSettings &) {
             t.edits.setEffect(u"grey"_s, EffectType::brightness, 0.6);
             return std::vector {t.photo(u"grey"_s, kGrey)};
         },
         [&](const QImage &page, const PreparedPrint &, const LogCapture &log) {
             // The grey photo sat in the fourth cell of the first row's page and sits in the first
             // cell here, hence the two different centres.
             EXPECT_GT(page.pixelColor(kCentres[0]).red(), plainGrey.pixelColor(kCentres[3]).red() + 15);
             // A pre-render count of 0 shows that the edit went to the host with the job and was
             // not drawn into a file beforehand.
             EXPECT_EQ(log.matching(u"[PREP_TIMING] "_s).filter(u"pre-render 0 "_s).size(), 1);
         }},
        {"a gamma value",
         [](PageBuildingTest &t, PrintPageSettings &settings) {
             settings.gamma = 1.6;
             return std::vector {t.photo(u"grey"_s, kGrey)};
         },
         [&](const QImage &page, const PreparedPrint &, const LogCapture &) {
             // Only the size of the change is checked, not whether gamma makes the grey lighter or
             // darker.
             EXPECT_GT(std::abs(page.pixelColor(kCentres[0]).red() - plainGrey.pixelColor(kCentres[3]).red()), 15);
         }},
        {"zoom, rotation, a style, a turned photo and a hue edit are pre-rendered",
         [](PageBuildingTest &t, PrintPageSettings &) {
             // Five photos each have one trait that calls for pre-rendering and the sixth has
             // none, so the log has to say 5. The turned photo gets its trait from an orientation
             // that contradicts its 300 x 400 pixels.
             ImageItem::Changes zoom, rotation, turned;
             zoom.zoom = 1.5;
             rotation.rotation = 5;
             turned.orientation = ImageOrientation::landscape;
             t.edits.setStylePreset(u"styled"_s, StylePreset::cartoon);
             t.edits.setEffect(u"hued"_s, EffectType::hue, 0.3);
             return std::vector {t.photo(u"zoomed"_s, kRed).copyWith(zoom),
                                 t.photo(u"rotated"_s, kGreen).copyWith(rotation),
                                 t.photo(u"styled"_s, kBlue),
                                 t.photo(u"turned"_s, kGrey).copyWith(turned),
                                 t.photo(u"hued"_s, kRed),
                                 t.photo(u"plain"_s, kGreen)};
         },
         [&](const QImage &page, const PreparedPrint &result, const LogCapture &log) {
             EXPECT_EQ(log.matching(u"[PREP_TIMING] "_s).filter(u"pre-render 5 cropped/zoomed photos"_s).size(), 1);
             // At least five, because files left in this folder by earlier work would be counted
             // too.
             EXPECT_GE(filesIn(preRenderCache, u"pr_*.jpg"_s), 5);
             // Six photos at four cells a page need a second page.
             EXPECT_EQ(result.pages.size(), 2);
             // The photo turned by 5 degrees is the second one. The wider tolerance of 30 allows
             // for the extra drawing and JPEG pass.
             EXPECT_TRUE(near(page.pixelColor(kCentres[1]), kGreen, 30)) << "a rotated cell keeps its middle";
         }},
        {"frame tweaks bake the frame",
         [&](PageBuildingTest &t, PrintPageSettings &) {
             // A frame the size of the photo: a grey strip over the top 20 rows, transparent
             // below, so the photo shows through the rest.
             QImage frame(300, 400, QImage::Format_ARGB32);
             frame.fill(Qt::transparent);
             for (int x = 0; x < 300; ++x) {
                 for (int y = 0; y < 20; ++y)
                     frame.setPixelColor(x, y, QColor(100, 100, 100));
             }
             const QString path = QString::fromStdString(t.dir) + u"/frame.png"_s;
             EXPECT_TRUE(frame.save(path));
             auto set = testing::awaitTask(t.frames.setFrameFile(FrameType::portrait, path));
             EXPECT_TRUE(set && set->isSuccess());
             t.frames.setBrightness(0.5);
             ImageItem::Changes framed;
             framed.frameType = FrameType::portrait;
             // Counted while the row is being arranged, before the pages are prepared, so the
             // single file found afterwards comes from this run.
             EXPECT_EQ(filesIn(frameCache, u"fb_*.png"_s), 0);
             return std::vector {t.photo(u"red"_s, kRed).copyWith(framed)};
         },
         [&](const QImage &, const PreparedPrint &result, const LogCapture &) {
             EXPECT_EQ(filesIn(frameCache, u"fb_*.png"_s), 1);
             EXPECT_TRUE(result.tempFiles.isEmpty()) << "a cached frame belongs to the cache";
             // The tweak and the frame file live in the fixture's store, so they are cleared
             // before the next row uses it.
             frames.resetTweaks();
             frames.clearFrameFile(FrameType::portrait);
         }},
        {"cut grid",
         [](PageBuildingTest &t, PrintPageSettings &settings) {
             settings.showCutGrid = true;
             settings.cutGridColor = u"black"_s;
             settings.cutGridWidthMm = 0.5;
             return std::vector {t.photo(u"a"_s, {240, 240, 200}, 4)};
         },
         [](const QImage &page, const PreparedPrint &, const LogCapture &) {
             // The grid lines run where cells meet: x = 18 + 1222 = 1240 between the columns and y
             // = 18 + 1736 = 1754 between the rows. At 300 dpi, 0.5 mm is about 6 px, wide enough
             // for a single pixel to hit.
             EXPECT_LT(page.pixelColor(18 + 1222, kCentres[0].y()).lightness(), 60);
             EXPECT_LT(page.pixelColor(kCentres[0].x(), 18 + 1736).lightness(), 60);
             EXPECT_GT(page.pixelColor(kCentres[0]).lightness(), 180);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The stores are shared by the rows. The magnet size is put back here, ahead of arrange,
        // which may choose another.
        magnets.setCurrentSize(defaultMagnetSize());
        PrintPageSettings settings = a4();
        const std::vector<ImageItem> photos = row.arrange(*this, settings);
        // Capturing starts after arrange, so the counts of log lines cover the preparation alone.
        LogCapture log;
        Result<PreparedPrint> result = prepare(photos, settings);
        ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
        ASSERT_FALSE(result.value().pages.isEmpty());
        EXPECT_TRUE(result.value().filesExist());
        // The key worked out afterwards from the same photos and settings has to equal the one
        // kept in the result; arrange has finished with the stores by then.
        EXPECT_EQ(result.value().renderKey, service->renderKey(photos, settings));
        EXPECT_TRUE(log.matching(u"WARNING: "_s).isEmpty()) << "loomcell composed, not the host's fallback";
        // The page is read into memory here, so deleting the files after the check does not touch
        // it.
        const QImage page(result.value().pages.front());
        ASSERT_FALSE(page.isNull());
        row.check(page.convertToFormat(QImage::Format_RGB32), result.value(), log);
        deletePreparedFiles(result.value());
        // The brightness row leaves its edit on this id, and the gamma row uses the same id next;
        // without the reset it would measure both changes.
        edits.setEffects(u"grey"_s, EffectValues());
    }
    EXPECT_EQ(printRunFolders(), 0) << "each result's folder went with it";
}

TEST_F(PageBuildingTest, UnchangedAndIdenticalPagesAreNotComposedAgain)
{
    // Nine cells make three pages: four red, four red, and one blue with three empty cells. The
    // second page equals the first, which leaves two to render.
    const std::vector photos {photo(u"red"_s, kRed, 8), photo(u"blue"_s, kBlue, 1)};
    LogCapture log;
    Result<PreparedPrint> first = prepare(photos, a4());
    ASSERT_TRUE(first.isSuccess()) << first.failure().message.toStdString();
    EXPECT_EQ(log.matching(u"BG_PREPARER: page cache"_s).last(),
              u"BG_PREPARER: page cache — 3 pages, 1 reused, 2 to render"_s)
        << "the second all-red page repeats the first";
    Result<PreparedPrint> second = prepare(photos, a4());
    ASSERT_TRUE(second.isSuccess());
    // The first run's files go only after the second run has finished. The blue page is read below
    // all the same, so reused pages are files of the second run and do not lean on the first one's
    // folder.
    deletePreparedFiles(first.value());
    EXPECT_EQ(log.matching(u"BG_PREPARER: page cache"_s).last(),
              u"BG_PREPARER: page cache — 3 pages, 3 reused, 0 to render"_s);
    EXPECT_NE(first.value().pages.front(), second.value().pages.front()) << "each run has its own folder";
    EXPECT_TRUE(near(QImage(second.value().pages.back()).pixelColor(kCentres[0]), kBlue));
    deletePreparedFiles(second.value());
}

// A JPEG that libjpeg-turbo decodes with only a warning prints as it shows.
TEST_F(PageBuildingTest, JpegsWithOnlyAWarningPrint)
{
    std::vector<ImageItem> photos;
    for (const testing::DamagedJpeg &row : testing::warningJpegs()) {
        const std::string path = dir + "/warning_" + std::to_string(photos.size()) + ".jpg";
        ASSERT_TRUE(testing::writeFile(path, row.bytes));
        ImageItem::Fields f;
        // Ids and file names count up from 0, so no photo overwrites another.
        f.id = QString::number(photos.size());
        f.path = QString::fromStdString(path);
        f.dimensions = QSizeF(testing::kDamagedJpegWidth, testing::kDamagedJpegHeight);
        f.orientation = ImageOrientation::landscape;
        f.duplicateCount = 1;
        photos.push_back(ImageItem(std::move(f)));
    }
    Result<PreparedPrint> result = prepare(photos, a4());
    ASSERT_TRUE(result.isSuccess()) << result.failure().message.toStdString();
    // One page holds up to four photos, so this also expects the list of JPEGs to have between one
    // and four entries.
    ASSERT_EQ(result.value().pages.size(), 1);
    // A degraded result would mean that the pages are not the composer's own work, even though the
    // run succeeded.
    EXPECT_FALSE(result.value().degraded);
    deletePreparedFiles(result.value());
}

TEST_F(PageBuildingTest, FailuresLeaveNoRunFolder)
{
    const QString broken = QString::fromStdString(dir) + u"/broken.jpg"_s;
    {
        // The inner scope closes the file, and so writes its text to disk, before anything reads
        // it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a photo at all");
    }
    ImageItem::Changes toBroken;
    // copyWith swaps only the path. The photo keeps the id and dimensions of a good JPEG, so the
    // fault shows only when the file is read.
    toBroken.path = broken;
    // A header that reads, pixels that do not: a broken copy's leftover.
    const QString damaged = QString::fromStdString(dir) + u"/damaged_pixels.jpg"_s;
    ASSERT_TRUE(testing::writeFile(damaged.toStdString(), testing::brokenPixelsJpeg()));
    ImageItem::Changes toDamaged;
    toDamaged.path = damaged;
    bool cancelNow = false;
    // Each row expects a failure code and a part of its message. The two file rows look for the
    // damaged file's own name, and in the second of them a good photo comes first, so the message
    // has to pick the right one.
    struct Row
    {
        const char *tag;
        std::vector<ImageItem> photos;
        bool cancelDuringPreRender;
        QString code;
        QString messagePart;
    } rows[] = {
        {"no copies", {photo(u"a"_s, kRed, 0)}, false, u"NO_IMAGES"_s, {}},
        // Named before the composer runs, never in the composer's words.
        {"an unreadable photo",
         {photo(u"b"_s, kRed).copyWith(toBroken)},
         false,
         u"PREPARE_ERROR"_s,
         u"הקובץ broken.jpg פגום"_s},
        {"a photo whose pixels do not decode",
         {photo(u"d1"_s, kRed), photo(u"d2"_s, kBlue).copyWith(toDamaged)},
         false,
         u"PREPARE_ERROR"_s,
         u"הקובץ damaged_pixels.jpg פגום"_s},
        {"cancelled during pre-render",
         {photo(u"c"_s, kRed).copyWith([] {
             ImageItem::Changes zoom;
             zoom.zoom = 2;
             return zoom;
         }())},
         true,
         u"PREPARE_SUPERSEDED"_s,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        cancelNow = false;
        // Set anew for each row because it refers to that row. Cancelling from the progress call
        // puts the cancel inside the pre-render stage; the zoom of 2 on that photo is what brings
        // the run there.
        onProgress = [&](int, int, const QString &label) {
            if (row.cancelDuringPreRender && label == u"Preparing images"_s)
                cancelNow = true;
        };
        const int runFoldersBefore = printRunFolders();
        // The run sees the flag through this function, so a change made during a progress call
        // counts at its next question.
        Result<PreparedPrint> result = prepare(row.photos, a4(), [&] { return cancelNow; });
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.failure().code, row.code) << result.failure().message.toStdString();
        EXPECT_TRUE(result.failure().message.contains(row.messagePart)) << result.failure().message.toStdString();
        EXPECT_FALSE(result.failure().message.contains(u"composer"_s)) << result.failure().message.toStdString();
        // Compared with the count from before the run, so folders that were already there do not
        // matter.
        EXPECT_EQ(printRunFolders(), runFoldersBefore);
    }
}

} // namespace
} // namespace tv
