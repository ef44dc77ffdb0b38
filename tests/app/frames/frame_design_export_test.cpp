// The exported PNG: its size and name rules, its pixels on small designs
// (flat areas exact away from the edges, nothing of the editor, transparent
// where nothing covers), and each built-in template's export taken as a
// frame file.

#include "app/core/texts.h"
#include "app/frames/designer/frame_design_export.h"
#include "app/frames/designer/frame_painter.h"
#include "app/frames/frame_file_kind.h"
#include "app/frames/frame_store.h"
#include "support/await_task.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

TEST(ExportRules, SizesNamesAndSuffix)
{
    struct SizeRow
    {
        const char *tag;
        QSizeF templateSize;
        QSize pixels;
    };
    const SizeRow sizes[] = {
        {"portrait", {1875, 2500}, {4500, 6000}}, {"landscape", {2500, 1875}, {6000, 4500}},
        {"Polaroid", {400, 500}, {4800, 6000}},   {"uploaded 1200 x 1800", {1200, 1800}, {4000, 6000}},
        {"uploaded 7 x 3", {7, 3}, {6000, 2571}},
    };
    for (const SizeRow &row : sizes) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(exportPixelSize(row.templateSize), row.pixels);
    }
    struct NameRow
    {
        QString project;
        QString suggested;
    };
    const NameRow names[] = {
        {u"פרוייקט מסגרת אורך"_s, u"פרוייקט_מסגרת_אורך.png"_s},
        {u"My  big\t frame"_s, u"My_big_frame.png"_s},
        {u"plain"_s, u"plain.png"_s},
    };
    for (const NameRow &row : names)
        EXPECT_EQ(suggestedExportName(row.project), row.suggested) << row.project.toStdString();
    EXPECT_EQ(withPngSuffix(u"/x/frame"_s), u"/x/frame.png"_s);
    EXPECT_EQ(withPngSuffix(u"/x/frame.PNG"_s), u"/x/frame.PNG"_s);
    EXPECT_EQ(withPngSuffix(u"/x/frame.png.jpg"_s), u"/x/frame.png.jpg.png"_s);
}

QImage decodePng(const QByteArray &bytes)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes, "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Every pixel of the rectangle, its edges inset by the band that
// antialiasing may touch, is exactly the colour. The band is 2 pixels for
// what is drawn as vectors; the uploaded frame is a picture stretched
// smoothly, whose edges blend over one of its own pixels.
void expectFlat(const QImage &image, QRect area, QRgb color, const char *what, int band = 2)
{
    SCOPED_TRACE(what);
    const QRect inner = area.adjusted(band, band, -band, -band);
    int wrong = 0;
    QPoint first;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (row[x] != color && wrong++ == 0)
                first = QPoint(x, y);
        }
    }
    EXPECT_EQ(wrong, 0) << "first at " << first.x() << "," << first.y() << ": " << std::hex
                        << (wrong ? image.pixel(first) : 0) << " for " << color;
}

DesignerElement element(QString id, DesignerElementType type, QPointF position, QSizeF size, int z)
{
    DesignerElement e;
    e.id = std::move(id);
    e.type = type;
    e.position = position;
    e.size = size;
    e.zIndex = z;
    return e;
}

class SmallDesignExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLanguage(false);
        // The uploaded frame: 60 x 40, a 5-wide green border, a 10 x 10
        // orange block in its window's bottom-right corner, the rest clear.
        QImage frame(60, 40, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(0, 0, 60, 5, kGreen);
        p.fillRect(0, 35, 60, 5, kGreen);
        p.fillRect(0, 0, 5, 40, kGreen);
        p.fillRect(55, 0, 5, 40, kGreen);
        p.fillRect(45, 25, 10, 10, kOrange);
        p.end();
        framePath = dir.filePath(u"tiny frame.png"_s);
        ASSERT_TRUE(frame.save(framePath));
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(kMagenta);
        picturePath = dir.filePath(u"picture.png"_s);
        ASSERT_TRUE(picture.save(picturePath));
        svgPath = dir.filePath(u"bar.svg"_s);
        QFile svg(svgPath);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 5">)"
                  R"(<rect width="10" height="5" fill="#ffff00"/></svg>)");
    }

    FrameDesign design() const
    {
        FrameTemplate t;
        t.id = u"custom_1"_s;
        t.type = FrameTemplateType::custom;
        t.name = u"tiny frame.png"_s;
        t.size = {60, 40};
        t.backgroundColor = 0xFF808080u; // must not be in the PNG
        t.customImagePath = framePath;
        DesignerElement shape = element(u"shape"_s, DesignerElementType::shape, {8, 8}, {10, 6}, 0);
        shape.color = 0xFF0000FFu;
        shape.isSelected = true; // no outline in the PNG
        DesignerElement turned = element(u"turned"_s, DesignerElementType::shape, {25, 8}, {10, 10}, 1);
        turned.color = 0xFFFF0000u;
        turned.rotation = M_PI / 4;
        DesignerElement picture = element(u"picture"_s, DesignerElementType::image, {40, 8}, {10, 10}, 2);
        picture.imagePath = picturePath;
        DesignerElement svg = element(u"svg"_s, DesignerElementType::svg, {8, 18}, {10, 10}, 3);
        svg.svgPath = svgPath;
        DesignerElement caption = element(u"caption"_s, DesignerElementType::text, {22, 22}, {20, 10}, 4);
        caption.text = u"שלום"_s;
        DesignerTextStyle style;
        style.fontSize = 6;
        style.color = 0xFF000000u;
        caption.textStyle = style;
        caption.strokeWidth = 1;
        caption.strokeColor = 0xFFFFFFFFu;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(0);
        return FrameDesign(u"d"_s, u"tiny"_s, t, {shape, turned, picture, svg, caption}, at, at);
    }

    static constexpr QRgb kGreen = 0xFF00A000u;
    static constexpr QRgb kOrange = 0xFFFF8000u;
    static constexpr QRgb kMagenta = 0xFFFF00FFu;
    QTemporaryDir dir;
    QString framePath;
    QString picturePath;
    QString svgPath;
};

TEST_F(SmallDesignExport, FlatAreasExactAndTransparentWhereNothingCovers)
{
    const Result<QByteArray> png = exportDesignPngBytes(design(), QString(), Qt::RightToLeft);
    ASSERT_TRUE(png.isSuccess()) << png.failure().message.toStdString();
    const QImage out = decodePng(png.value());
    ASSERT_EQ(out.size(), QSize(6000, 4000)); // 100 output pixels per template pixel
    auto at = [](double templateUnits) { return int(std::lround(templateUnits * 100)); };
    auto rect = [&](double x, double y, double w, double h) { return QRect(at(x), at(y), at(w), at(h)); };

    const int framePixel = at(1);
    expectFlat(out, rect(0, 0, 60, 5), kGreen, "frame border, top", framePixel);
    expectFlat(out, rect(0, 5, 5, 30), kGreen, "frame border, left", framePixel);
    expectFlat(out, rect(45, 25, 10, 10), kOrange, "block of the frame", framePixel);
    expectFlat(out, rect(8, 8, 10, 6), 0xFF0000FFu, "shape");
    expectFlat(out, rect(40, 8, 10, 10), kMagenta, "picture filling its square box");
    // The 10 x 5 SVG fitted into a 10 x 10 box: centred, 2.5 above and below.
    expectFlat(out, rect(8, 20.5, 10, 5), 0xFFFFFF00u, "SVG");
    expectFlat(out, rect(8, 18, 10, 2.5), 0, "above the fitted SVG");
    // The turned square: its middle is red, its box's corners are clear.
    expectFlat(out, rect(28, 11, 4, 4), 0xFFFF0000u, "middle of the turned shape");
    expectFlat(out, rect(25, 8, 1.2, 1.2), 0, "corner the turn leaves clear");
    // The window where nothing lies, and the grid's lines (x = 20, y = 20,
    // on in the editor) are not drawn.
    expectFlat(out, rect(5, 30, 15, 5), 0, "empty window, bottom left", framePixel);
    expectFlat(out, rect(19.5, 26, 1, 6), 0, "where a grid line would be");
    // The outlined text: black glyphs, white outline, inside its box only.
    int black = 0, white = 0, outside = 0;
    const QRect box = rect(22, 22, 20, 10);
    // Scanned around the box, clear of the other elements and of the
    // frame's blended edge.
    for (int y = at(21); y < at(34); y += 2) {
        for (int x = at(19); x < at(44.5); x += 2) {
            const QRgb c = out.pixel(x, y);
            if (!box.contains(x, y)) {
                if (qAlpha(c) != 0)
                    ++outside;
            } else if (c == 0xFF000000u) {
                ++black;
            } else if (c == 0xFFFFFFFFu) {
                ++white;
            }
        }
    }
    EXPECT_GT(black, 100);
    EXPECT_GT(white, 100);
    EXPECT_EQ(outside, 0) << "the text is clipped to its box";
}

// The streamed export is painted in bands of 200 rows, the whole picture
// in four: neither leaves a seam or a shifted band. Qt's rasterizer cuts
// outlines at the band's edge before it fills them, so the antialiased
// edges of turned shapes and glyphs may differ on a few pixels (about
// 1300 of the 24 million here); a misplaced band would differ on millions.
TEST_F(SmallDesignExport, BandsLeaveNoSeams)
{
    const QImage streamed = decodePng(exportDesignPngBytes(design(), QString(), Qt::RightToLeft).value());
    const QImage whole = renderDesignImage(design(), QString(), Qt::RightToLeft)
                             .convertToFormat(QImage::Format_RGBA8888)
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(streamed.size(), whole.size());
    int differing = 0;
    int largest = 0;
    QPoint where;
    QRect box;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = streamed.pixel(x, y), b = whole.pixel(x, y);
            if (a == b)
                continue;
            ++differing;
            box = box.united(QRect(x, y, 1, 1));
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (diff > largest) {
                largest = diff;
                where = QPoint(x, y);
            }
        }
    }
    EXPECT_LE(differing, whole.width() * whole.height() / 10000)
        << "largest " << largest << " at " << where.x() << "," << where.y() << " in " << box.x() << "," << box.y()
        << " " << box.width() << "x" << box.height();
}

// The whole small design against its golden image, both reduced 20 times
// by averaging, so the comparison covers the antialiased edges, the turned
// shape and the outlined right-to-left text without a 24-megapixel file in
// the tree. Tolerance: a channel may differ by 8 (font hinting and
// rounding), on at most 0.5% of the pixels by more.
// Regenerate after a deliberate change of the painting:
//   TV_REGENERATE_GOLDEN=1 build/tests/frames_test --gtest_filter='SmallDesignExport.*Golden*'
TEST_F(SmallDesignExport, MatchesItsGoldenImage)
{
    const Result<QByteArray> png = exportDesignPngBytes(design(), QString(), Qt::RightToLeft);
    ASSERT_TRUE(png.isSuccess());
    const QImage reduced = decodePng(png.value())
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                               .scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    const QString goldenPath = QString::fromUtf8(TV_SOURCE_DIR) + u"/tests/app/frames/golden/small_design.png"_s;
    if (qEnvironmentVariableIsSet("TV_REGENERATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(goldenPath).path());
        ASSERT_TRUE(reduced.save(goldenPath));
    }
    const QImage golden = QImage(goldenPath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(golden.size(), reduced.size()) << goldenPath.toStdString();
    int beyond = 0;
    for (int y = 0; y < golden.height(); ++y) {
        for (int x = 0; x < golden.width(); ++x) {
            const QRgb a = golden.pixel(x, y), b = reduced.pixel(x, y);
            const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (diff > 8)
                ++beyond;
        }
    }
    EXPECT_LE(beyond, golden.width() * golden.height() / 200);
}

struct BuiltInCase
{
    const char *tag;
    int index; // in builtInFrameTemplates()
    InferredFrameType kind;
    FrameType frameType;
    QSize pixels;
    // The shape alone tells portrait from landscape only.
    InferredFrameType shapeKind;
};

class BuiltInTemplateExport : public ::testing::TestWithParam<BuiltInCase>
{
};

TEST_P(BuiltInTemplateExport, IsAFrameFileOfItsKind)
{
    const BuiltInCase &c = GetParam();
    QTemporaryDir dir;
    QString path;
    for (bool english : {false, true}) {
        setAppLanguage(english);
        const FrameTemplate t = builtInFrameTemplates().at(c.index);
        const QString project = tv::tr(u"פרוייקט {0}"_s, {t.name});
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(0);
        const FrameDesign design(u"d"_s, project, t, {}, at, at);
        if (!english) {
            const Result<QByteArray> png
                = exportDesignPngBytes(design, QString::fromUtf8(TV_DATA_DIR), Qt::RightToLeft);
            ASSERT_TRUE(png.isSuccess());
            path = dir.filePath(u"export.png"_s);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png.value());
        }
        const QString suggested = suggestedExportName(project);
        SCOPED_TRACE(suggested.toStdString());
        const std::optional<FrameTypeGuess> byName = tv::testing::awaitTask(inferFrameType(path, suggested));
        ASSERT_TRUE(byName);
        EXPECT_EQ(byName->type, c.kind);
        EXPECT_FALSE(byName->uncertain);
    }
    setAppLanguage(false);
    const QImage image(path);
    EXPECT_EQ(image.size(), c.pixels);
    EXPECT_TRUE(tv::testing::awaitTask(looksLikeFrameImage(path)).value_or(false));
    const std::optional<FrameTypeGuess> byShape = tv::testing::awaitTask(inferFrameType(path, u"design.png"_s));
    ASSERT_TRUE(byShape);
    EXPECT_EQ(byShape->type, c.shapeKind) << "from its shape";
    FrameStore store;
    const std::optional<Result<>> set = tv::testing::awaitTask(store.setFrameFile(c.frameType, path));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->isSuccess());
    EXPECT_EQ(store.frameFileFor(c.frameType), path);
}

INSTANTIATE_TEST_SUITE_P(Templates, BuiltInTemplateExport,
                         ::testing::Values(BuiltInCase {"portrait",
                                                        0,
                                                        InferredFrameType::portrait,
                                                        FrameType::portrait,
                                                        {4500, 6000},
                                                        InferredFrameType::portrait},
                                           BuiltInCase {"landscape",
                                                        1,
                                                        InferredFrameType::landscape,
                                                        FrameType::landscape,
                                                        {6000, 4500},
                                                        InferredFrameType::landscape},
                                           BuiltInCase {"polaroid",
                                                        2,
                                                        InferredFrameType::polaroid,
                                                        FrameType::polaroid,
                                                        {4800, 6000},
                                                        InferredFrameType::portrait}),
                         [](const auto &info) { return std::string(info.param.tag); });

} // namespace
