// The collage as a file: the output sizes and names, the print-size
// decision, and renders decoded back and sampled where the cells, the
// margins and the gaps fall by hand.

#include "app/collage/collage_export.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_image_cache.h"
#include "app/collage/collage_painter.h"
#include "app/collage/collage_project.h"
#include "app/photos/image_store.h"
#include "collage_panels_support.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Id and name are the same for all sizes made here, so a test that must know which of several it
// got back has to set the id itself.
MagnetSize cm(double w, double h)
{
    return MagnetSize {.id = u"size"_s, .name = u"size"_s, .widthCm = w, .heightCm = h, .isCustom = false};
}

// The rows fit 300 pixels per inch, rounded: 20 cm is 20 / 2.54 x 300 = 2362. A smaller page is
// scaled up until its long side has 2400, so 10 x 15, which would be 1181 x 1772, becomes 1600 x
// 2400. For the odd pages, 80 x 60 shrinks to 50 cm wide, 5906 pixels, with 5906 x 0.75 = 4429
// high, and the endless one stops at 50 to 1, giving 118. A zero or negative side gives an empty
// QSize.
TEST(CollageExportSizes, PixelSizeAtPrintResolutionWithLongSideAtLeast2400)
{
    const struct
    {
        double w, h;
        QSize pixels;
    } cases[] = {
        {10, 15, {1600, 2400}},
        {5, 7.5, {1600, 2400}},
        {7.5, 10, {1800, 2400}},
        {5, 5, {2400, 2400}},
        {6.5, 9, {1733, 2400}},
        {20, 30, {2362, 3543}},
        {25, 38, {2953, 4488}},
        {21, 29.7, {2480, 3508}},
        {15, 10, {2400, 1600}},
        // Pages no magnet has, from a file made by hand: at most 50 cm and
        // 1 to 50 in proportion, as drawn; none without a side.
        {80, 60, {5906, 4429}},
        {1e300, 15, {5906, 118}},
        {0, 15, {}},
        {-10, 15, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(exportPixelSize(cm(c.w, c.h)), c.pixels);
    }
}

TEST(CollageExportNames, TimestampsAndSizes)
{
    // Single digits show the zero padding: 9:05 becomes 09-05. The hyphens stand where a time has
    // colons, which Windows does not accept in file names. The print name goes down to
    // milliseconds, so two collages sent within the same minute or second still differ.
    const QDateTime morning(QDate(2025, 3, 7), QTime(9, 5, 41));
    EXPECT_EQ(timestampedName(u"קולאז׳"_s, morning), u"קולאז׳ 2025-03-07 09-05"_s);
    const QDateTime evening(QDate(2025, 3, 7), QTime(18, 42, 5, 123));
    EXPECT_EQ(collagePrintFileName(evening), u"collage_2025-03-07T18-42-05-123.jpg"_s);
    // Whole numbers lose their decimals, and others keep the digits they have: 10.16 must not be
    // rounded to 10.2.
    EXPECT_EQ(formatSizeCm(cm(10, 15)), u"10×15"_s);
    EXPECT_EQ(formatSizeCm(cm(7.5, 10)), u"7.5×10"_s);
    EXPECT_EQ(formatSizeCm(cm(10.16, 15.24)), u"10.16×15.24"_s);
}

// The check ignores case and takes both jpg and jpeg for a JPEG, leaving the path as typed. An
// extension of the other format does not count: it stays and the right one is added behind it, so
// a.png saved as JPEG is a.png.jpg.
TEST(CollageExportNames, ExtensionAddedOnlyWhenMissing)
{
    const struct
    {
        QString path;
        CollageExportFormat format;
        QString written;
    } cases[] = {
        {u"/x/a"_s, CollageExportFormat::png, u"/x/a.png"_s},
        {u"/x/a.PNG"_s, CollageExportFormat::png, u"/x/a.PNG"_s},
        {u"/x/a.JPEG"_s, CollageExportFormat::jpg, u"/x/a.JPEG"_s},
        {u"/x/a.Jpg"_s, CollageExportFormat::jpg, u"/x/a.Jpg"_s},
        {u"/x/a.png"_s, CollageExportFormat::jpg, u"/x/a.png.jpg"_s},
        {u"/x/a.jpeg"_s, CollageExportFormat::png, u"/x/a.jpeg.png"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(withExportExtension(c.path, c.format), c.written);
    }
}

// Proportions are compared, not centimetres. 10 / 15.1 is 0.6623 against 0.6667, close enough to
// pass without a question, whereas 7.5 / 10 is 0.75, about 0.083 away, and turning the page only
// moves it further off.
TEST(CollageExportPrintSize, AsksOnlyWhenProportionsDifferBothWays)
{
    const struct
    {
        MagnetSize collage, print;
        bool asks;
    } cases[] = {
        {cm(10, 15), cm(10, 15), false}, {cm(10, 15), cm(15, 10), false}, // turned proportions count as equal
        {cm(10, 10), cm(10, 15), true},  {cm(10, 15.1), cm(10, 15), false}, // 0.0044 apart
        {cm(7.5, 10), cm(10, 15), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(formatSizeCm(c.collage).toStdString() + " on " + formatSizeCm(c.print).toStdString());
        EXPECT_EQ(printSizeDiffers(c.collage, c.print), c.asks);
    }
}

TEST(CollageExportPrintSize, SwitchTakesFirstMatchEitherWayAsStored)
{
    MagnetSize turned = cm(15, 10);
    turned.id = u"turned"_s;
    MagnetSize upright = cm(10, 15);
    upright.id = u"upright"_s;
    // The turned size stands before the upright one on purpose: it must win by order although the
    // later one fits without turning. It comes back as stored, 15 x 10, not rotated to suit the
    // collage.
    const std::vector<MagnetSize> sizes {cm(5, 5), turned, upright};
    EXPECT_EQ(sizeForCollage(sizes, cm(10, 15)).id, u"turned"_s);
    // 10.005 is 0.005 cm off and still counts as 10; 10.02 below is 0.02 off and does not.
    EXPECT_EQ(sizeForCollage(sizes, cm(10.005, 15)).id, u"turned"_s);
    // Nothing within 0.01 cm: the collage's own size.
    const MagnetSize own = cm(10.02, 15);
    EXPECT_EQ(sizeForCollage(sizes, own), own);
}

// Where the first SOF marker says the JPEG is baseline (SOF0) and how
// many components it has; nullopt for any other frame kind.
std::optional<int> baselineComponents(const QByteArray &jpeg)
{
    // The walk starts behind the two-byte start marker and goes from segment to segment. In a
    // frame header the component count is at offset 9, after the marker (2), length (2), precision
    // (1), height (2) and width (2), so the loop only runs while that byte exists.
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        // A segment has to begin with 0xFF; anything else means the walk has lost its place, and
        // no answer is better than a wrong one.
        if (uchar(jpeg[i]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        // C4, C8 and CC lie within the frame marker range but do not start a frame (C4 holds
        // Huffman tables), so they are skipped like other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker == 0xC0 ? std::optional<int>(uchar(jpeg[i + 9])) : std::nullopt;
        // The stored length counts its own two bytes but not the marker, hence the extra 2.
        i += 2 + length;
    }
    return std::nullopt;
}

// Collages are rendered to real file bytes, decoded again and sampled at points worked out by
// hand. fillFour() prepares the project, render() encodes and decodes it, and expectNear()
// compares one pixel at a place given by cellCentres() or backgroundPoints(). The four colours are
// far apart, so photos landing in each other's cells show up as wrong colours and not as small
// deviations.
class CollageRenderTest : public CollagePanelsTest
{
protected:
    static constexpr Rgb kColours[4] = {{230, 20, 20}, {20, 200, 20}, {20, 40, 220}, {240, 220, 30}};

    // A photo of one flat colour reads the same wherever it is cropped or scaled, so a sample
    // depends only on which photo the cell got.
    QString solid(const QString &name, Rgb colour)
    {
        const QString path = dir + u'/' + name;
        JpegFixture recipe;
        recipe.width = 120;
        recipe.height = 160;
        recipe.solid = true;
        recipe.colour = colour;
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), recipe));
        return path;
    }

    // A 7.5 x 10 collage, c4 filled with four solid photos.
    void fillFour(std::uint32_t background)
    {
        ready(cm(7.5, 10));
        QStringList paths;
        for (int i = 0; i < 4; ++i)
            paths << solid(u"p%1.jpg"_s.arg(i), kColours[i]);
        fill(paths);
        // The background is 0xAARRGGBB: 0xFF3060C0 is opaque with red 0x30, green 0x60 and blue
        // 0xC0, and 0x80000000 is black at alpha 128. These shares of spacing and margin are the
        // ones the sample points are computed from, so changing them means recomputing the points.
        controller->setStyle({.bg = background, .spacing = 0.02, .margin = 0.05, .radius = 0});
    }

    // On failure the result is a null image and bytes stays untouched, so callers check the size
    // or isNull() before they sample pixels.
    QImage render(CollageExportFormat format, QByteArray *bytes = nullptr)
    {
        const std::optional<Result<QByteArray>> out = awaitTask(renderCollage(project(), format, nullptr));
        EXPECT_TRUE(out && out->isSuccess());
        if (!out || !out->isSuccess())
            return {};
        if (bytes)
            *bytes = out->value();
        return QImage::fromData(out->value());
    }

    // The default tolerance of 6 leaves room for JPEG loss; the PNG test narrows it to 2. The
    // trace names the point, since one test samples many.
    static void expectNear(const QImage &image, QPoint at, Rgb colour, int alpha = 255, int tolerance = 6)
    {
        SCOPED_TRACE(::testing::Message() << "at " << at.x() << "," << at.y());
        const QColor got = image.pixelColor(at);
        EXPECT_NEAR(got.red(), colour[0], tolerance);
        EXPECT_NEAR(got.green(), colour[1], tolerance);
        EXPECT_NEAR(got.blue(), colour[2], tolerance);
        EXPECT_NEAR(got.alpha(), alpha, tolerance);
    }

    // 1800 x 2400: the margin is 0.05 of 1800 = 90 px, the gap 0.02 of
    // 1800 = 36 px, so each cell is (1800 - 180 - 36) / 2 = 792 wide and
    // (2400 - 180 - 36) / 2 = 1092 high.
    static std::vector<QPoint> cellCentres()
    {
        // The points come in cell order, left to right and then down: (486, 636), (1314, 636),
        // (486, 1764) and (1314, 1764).
        const double w = 792, h = 1092;
        return {{int(90 + w / 2), int(90 + h / 2)},
                {int(90 + w + 36 + w / 2), int(90 + h / 2)},
                {int(90 + w / 2), int(90 + h + 36 + h / 2)},
                {int(90 + w + 36 + w / 2), int(90 + h + 36 + h / 2)}};
    }
    static std::vector<QPoint> backgroundPoints()
    {
        // The first two points lie in the middle of the margin at opposite corners. (900, 600) is
        // in the upright gap from 882 to 918, (450, 1200) in the level gap from 1182 to 1218, and
        // (45, 1200) in the left margin.
        return {{45, 45}, {1755, 2355}, {900, 600}, {450, 1200}, {45, 1200}};
    }
};

TEST_F(CollageRenderTest, JpgIsBaselineRgbWithCellsAndBackgroundWhereTheyFall)
{
    fillFour(0xFF3060C0u);
    QByteArray bytes;
    const QImage image = render(CollageExportFormat::jpg, &bytes);
    ASSERT_EQ(image.size(), QSize(1800, 2400));
    // Three components mean a colour JPEG; greyscale would have one and CMYK four.
    EXPECT_EQ(baselineComponents(bytes), 3);
    const std::vector<QPoint> centres = cellCentres();
    for (int i = 0; i < 4; ++i)
        expectNear(image, centres[size_t(i)], kColours[i]);
    for (const QPoint &at : backgroundPoints())
        expectNear(image, at, {0x30, 0x60, 0xC0});
}

// Photos are filtered ahead of painting, one job per photo: each cell must
// still get its own photo's filters, also when one photo fills two cells
// with different effects.
TEST_F(CollageRenderTest, EffectsStayWithTheirOwnCells)
{
    fillFour(0xFF3060C0u);
    const CollageSlots &filled = project().cellSlots();
    ASSERT_EQ(filled.size(), 4);
    const EffectValues grey = EffectValues().withValue(EffectType::grayscale, 1);
    // The same file as cell 0 but without effects. Filtered images kept by path alone would turn
    // this cell grey as well.
    const CollageSlot redAgain = CollageSlot::forPhoto(filled[0]->path, 120, 160);
    const CollageProject mixed = project()
                                     .withSlot(0, filled[0]->copyWith({.fx = grey}))
                                     .withSlot(1, redAgain)
                                     .withSlot(2, filled[2]->copyWith({.fit = CollagePhotoFit::contain}))
                                     .withSlot(3, filled[3]->copyWith({.fx = grey}));
    // The mixed project is never set on the controller, so it goes to renderCollage() directly
    // instead of through render().
    const std::optional<Result<QByteArray>> out = awaitTask(renderCollage(mixed, CollageExportFormat::png, nullptr));
    ASSERT_TRUE(out && out->isSuccess());
    const QImage image = QImage::fromData(out->value());
    const std::vector<QPoint> centres = cellCentres();
    // Grey is the weighted sum 0.299 R + 0.587 G + 0.114 B. Red (230, 20, 20) gives 68.8 + 11.7 +
    // 2.3 = 83, and yellow (240, 220, 30) in the last cell gives 71.8 + 129.1 + 3.4 = 204.
    expectNear(image, centres[0], {83, 83, 83});
    expectNear(image, centres[1], kColours[0]);
    expectNear(image, centres[2], kColours[2]);
    expectNear(image, centres[3], {204, 204, 204});
}

// The page is painted in bands of rows on several threads; together they
// must paint what one painter paints, also where a rounded cell, a blurred
// backdrop or a caption with its shadow crosses from one band to the next.
TEST_F(CollageRenderTest, ThePageInBandsIsThePageOnePainterPaints)
{
    fillFour(0xFF3060C0u);
    const CollageSlots &filled = project().cellSlots();
    CollageCaption shadowed;
    shadowed.text = u"Mazel tov"_s;
    shadowed.fs = 0.1;
    const CollageCaption boxed = shadowed.copyWith({.cy = 0.375, .shadow = false, .bg = true});
    const EffectValues blurred = EffectValues().withValue(EffectType::blur, 0.5);
    // The contained photo is 120 x 160, so at the cell's width of 792 it is 1056 high and leaves
    // 18 px free above and below in a cell of 1092.
    const CollageProject whole = project()
                                     .copyWith({.radius = 0.04, .texts = QList<CollageCaption> {shadowed, boxed}})
                                     .withSlot(2, filled[2]->copyWith({.fit = CollagePhotoFit::contain}))
                                     .withSlot(3, filled[3]->copyWith({.fx = blurred}));
    const std::optional<Result<QByteArray>> out = awaitTask(renderCollage(whole, CollageExportFormat::png, nullptr));
    ASSERT_TRUE(out && out->isSuccess());
    // Both pages are brought to the same unpremultiplied format, as the comparison reads raw QRgb
    // values from the scan lines.
    const QImage banded = QImage::fromData(out->value()).convertToFormat(QImage::Format_ARGB32);

    // The photos are smaller than any cell's need: decoded whole either way.
    QHash<QString, QImage> images;
    // Slots and decoded images are dereferenced unchecked, which relies on fillFour() having
    // filled all the cells with readable files.
    for (const std::optional<CollageSlot> &slot : whole.cellSlots())
        images.insert(slot->path, *decodeImageFileNow(slot->path, 4096));
    QImage page(banded.size(), QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::transparent);
    {
        QPainter painter(&page);
        // The hints have to agree with those of the export: other antialiasing or scaling would
        // change edges and text, and the comparison would fail for a reason unrelated to bands.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        const CollageGeometry geometry = CollageGeometry::compute(whole.layout(), QSizeF(page.size()), whole.margin(),
                                                                  whole.spacing(), whole.radius());
        CollageFilteredImages filtered;
        // The lookup hands out pointers into the hash, so nothing may be inserted into it while
        // the page is being painted.
        paintCollage(
            painter, whole, geometry,
            [&images](const QString &path) { return images.contains(path) ? &*images.constFind(path) : nullptr; },
            {.filtered = &filtered});
    }
    const QImage single = page.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(single.size(), banded.size());
    int differing = 0;
    for (int y = 0; y < single.height(); ++y)
        for (int x = 0; x < single.width(); ++x) {
            const QRgb a = reinterpret_cast<const QRgb *>(single.constScanLine(y))[x];
            const QRgb b = reinterpret_cast<const QRgb *>(banded.constScanLine(y))[x];
            // One level per channel is forgiven as rounding; a larger step in a single channel
            // counts the pixel. Counting first gives one failure with a total, instead of one for
            // each of 4.3 million pixels.
            if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1
                || std::abs(qBlue(a) - qBlue(b)) > 1 || std::abs(qAlpha(a) - qAlpha(b)) > 1)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST_F(CollageRenderTest, PngKeepsPixelsAndTheBackgroundsAlpha)
{
    fillFour(0x80000000u);
    const QImage image = render(CollageExportFormat::png);
    ASSERT_EQ(image.size(), QSize(1800, 2400));
    EXPECT_TRUE(image.hasAlphaChannel());
    const std::vector<QPoint> centres = cellCentres();
    // The photos must stay fully opaque although the background behind them is not. PNG adds no
    // loss, so 2 is enough for what the source JPEGs themselves lost.
    for (int i = 0; i < 4; ++i)
        expectNear(image, centres[size_t(i)], kColours[i], 255, 2);
    for (const QPoint &at : backgroundPoints())
        expectNear(image, at, {0, 0, 0}, 128, 2);
}

TEST_F(CollageRenderTest, JpgLaysATranslucentBackgroundOverWhite)
{
    fillFour(0x80000000u);
    const QImage image = render(CollageExportFormat::jpg);
    ASSERT_FALSE(image.isNull());
    // Half black over white, not the black that dropping alpha gives.
    for (const QPoint &at : backgroundPoints())
        expectNear(image, at, {127, 127, 127}, 255, 6);
}

TEST_F(CollageRenderTest, UndecodablePhotoShowsTheBackground)
{
    fillFour(0xFF3060C0u);
    // The second photo's file is now garbage.
    QFile broken(project().cellSlots().at(1)->path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    const QImage image = render(CollageExportFormat::png);
    ASSERT_FALSE(image.isNull());
    const std::vector<QPoint> centres = cellCentres();
    expectNear(image, centres[0], kColours[0]);
    expectNear(image, centres[1], {0x30, 0x60, 0xC0});
}

TEST_F(CollageRenderTest, WrittenFileGetsItsExtensionAndAFailedWriteLeavesNothing)
{
    fillFour(0xFFFFFFFFu);
    // The name is given without an extension, so the path in the result, and not the one passed
    // in, is where the file is.
    const std::optional<Result<QString>> written
        = awaitTask(writeCollageFile(*controller, dir + u"/out"_s, CollageExportFormat::png, nullptr));
    ASSERT_TRUE(written && written->isSuccess());
    EXPECT_EQ(written->value(), dir + u"/out.png"_s);
    EXPECT_EQ(QImage(written->value()).size(), QSize(1800, 2400));

    // A folder that cannot be made: a failure, not a path.
    const std::optional<Result<QString>> failed
        = awaitTask(writeCollageFile(*controller, u"/proc/no/such/out.jpg"_s, CollageExportFormat::jpg, nullptr));
    // Two layers are checked: the outer optional says that the task finished at all, the inner
    // result that it finished with a failure. /proc is used because Linux lets no one create
    // folders there.
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->isSuccess());
}

TEST_F(CollageRenderTest, SentToPrintJoinsTheEventsPhotosAtOneCopy)
{
    fillFour(0xFFFFFFFFu);
    ImageStore images;
    const QString folder = dir + u"/support/collages"_s;
    const std::optional<Result<bool>> sent = awaitTask(saveCollageForPrint(*controller, images, nullptr, folder));
    ASSERT_TRUE(sent && sent->isSuccess());
    EXPECT_TRUE(sent->value());
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Exactly one file is needed before files[0] is read, and it also shows that no temporary file
    // was left beside the picture.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(u"collage_"_s) && files[0].endsWith(u".jpg"_s)) << files[0].toStdString();
    ASSERT_FALSE(images.images().isEmpty());
    // The store's newest entry must point at the very file in the folder, so what gets printed is
    // the saved collage.
    EXPECT_EQ(images.images().last().path(), QDir(folder).filePath(files[0]));
    EXPECT_EQ(images.images().last().duplicateCount(), 1);
}

} // namespace
