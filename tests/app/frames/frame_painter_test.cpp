// Reading frame and element files (natural sizes of SVG and raster files,
// where a path points) and the template pictures the build draws.

#include "app/frames/designer/frame_design.h"
#include "app/frames/designer/frame_painter.h"
#include "app/frames/frame_file_kind.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The QFile destructor closes the file on return, so the bytes are on disk before a caller reads
// the path. WriteOnly truncates, which lets the SVG rows below reuse one file name.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A viewBox with four parts decides the size. Otherwise width and height are used, and only if
// both are present. A value that is present but not a plain number reads as 100, so "0 0 abc 40"
// gives 100 x 40 and "64px" by "32px" gives 100 x 100.
TEST(ParseSvgSize, ViewBoxFirstThenWidthAndHeight)
{
    struct Row
    {
        const char *tag;
        QByteArray svg;
        std::optional<QSizeF> size;
    };
    const Row rows[] = {
        {"viewBox of four numbers", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"/>)", QSizeF(24, 24)},
        {"viewBox with commas and single quotes", R"(<svg viewBox='0,0,300,150' width="10" height="10"/>)",
         QSizeF(300, 150)},
        {"viewBox padded and with runs of separators", R"(<svg viewBox="  0 ,  0   64,32  "/>)", QSizeF(64, 32)},
        {"viewBox part that is not a number reads 100", R"(<svg viewBox="0 0 abc 40"/>)", QSizeF(100, 40)},
        {"width and height in px are not plain numbers", R"(<svg width="64px" height="32px"/>)", QSizeF(100, 100)},
        {"three-number viewBox falls back to the attributes", R"(<svg viewBox="0 0 24" width="12" height="18"/>)",
         QSizeF(12, 18)},
        {"the match is case-sensitive", R"(<svg VIEWBOX="0 0 24 24" width="5" height="6"/>)", QSizeF(5, 6)},
        {"only a width", R"(<svg width="12"/>)", std::nullopt},
        {"neither", R"(<svg/>)", std::nullopt},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(parseSvgSize(writeFile(dir, u"e.svg"_s, row.svg)), row.size);
    }
    // A file that cannot be read gives the same empty answer as an SVG that states no size.
    EXPECT_EQ(parseSvgSize(dir.filePath(u"missing.svg"_s)), std::nullopt);
}

// Computes the CRC-32 that ends each PNG chunk, bit by bit with the reflected polynomial, starting
// from all ones and inverting at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // The cast matters where char is signed: 0x89 would otherwise widen to 0xFFFFFF89 and
        // disturb the upper 24 bits.
        crc ^= quint8(c);
        // 0 - (crc & 1) is all ones when the low bit is set and zero when it is not, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG of its signature, header and an empty data chunk: enough for a
// reader of the header, no pixels to decode.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr;
    // PNG stores integers with the high byte first: 3000 is 0x0BB8 and goes out as 00 00 0B B8.
    auto be32 = [](QByteArray &out, quint32 v) {
        for (int shift : {24, 16, 8, 0})
            out.append(char((v >> shift) & 0xFF));
    };
    QByteArray data;
    be32(data, width);
    be32(data, height);
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end. The bytes mean 8 bits per channel, RGBA, default compression and filter, and no
    // interlacing.
    data.append("\x08\x06\x00\x00\x00", 5);
    QByteArray chunk = "IHDR" + data;
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // The length field counts the 13 data bytes alone, while the checksum further down covers the
    // chunk type as well.
    be32(out, quint32(data.size()));
    out.append(chunk);
    be32(out, crc32(chunk));
    // An empty data chunk: the reader stops at it for the size.
    be32(out, 0);
    out.append("IDAT");
    be32(out, crc32("IDAT"));
    return out;
}

TEST(RasterImageSize, FromTheHeaderWithinTheCap)
{
    QTemporaryDir dir;
    QImage small(37, 21, QImage::Format_ARGB32);
    small.fill(Qt::red);
    const QString png = dir.filePath(u"small.png"_s);
    ASSERT_TRUE(small.save(png));
    const QString jpeg = dir.filePath(u"small.jpg"_s);
    ASSERT_TRUE(small.save(jpeg));
    EXPECT_EQ(rasterImageSize(png), QSizeF(37, 21));
    EXPECT_EQ(rasterImageSize(jpeg), QSizeF(37, 21));
    EXPECT_EQ(rasterImageSize(writeFile(dir, u"header.png"_s, pngHeaderOnly(3000, 10))), QSizeF(3000, 10))
        << "read from the header alone";
    // A width of 3000 passes and 40000 does not, although both headers are equally well formed, so
    // the refusal comes from the size alone.
    EXPECT_EQ(rasterImageSize(writeFile(dir, u"huge.png"_s, pngHeaderOnly(40000, 10))), std::nullopt)
        << "beyond the dimension cap";
    EXPECT_EQ(rasterImageSize(writeFile(dir, u"text.png"_s, "not a picture")), std::nullopt);
    EXPECT_EQ(rasterImageSize(dir.filePath(u"missing.png"_s)), std::nullopt);
    // This reads the huge.png written a few lines above, so it has to stay after that check.
    EXPECT_FALSE(decodeFrameImage(dir.filePath(u"huge.png"_s)).isSuccess());
}

// A file URI loses its scheme and its percent escapes. Absolute and drive-letter paths come back
// unchanged, and a relative asset path is put under the data folder.
TEST(DesignerFilePath, FilesAndAssets)
{
    struct Row
    {
        const char *tag;
        QString path;
        QString file;
    };
    const Row rows[] = {
        {"file URI", u"file:///home/u/a%20b.png"_s, u"/home/u/a b.png"_s},
        {"absolute path", u"/home/u/e.svg"_s, u"/home/u/e.svg"_s},
        {"drive letter", u"C:/Users/u/e.svg"_s, u"C:/Users/u/e.svg"_s},
        {"packaged asset", u"assets/images/frame_portrait.png"_s, u"/data/assets/images/frame_portrait.png"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(designerFilePath(row.path, u"/data"_s), row.file);
    }
}

TEST(TemplatePictures, BorderAsWideAsThePaddingAndATransparentWindow)
{
    for (const FrameTemplate &t : builtInFrameTemplates()) {
        SCOPED_TRACE(t.id.toStdString());
        const std::optional<QString> source = templateImageSource(t, QString::fromUtf8(TV_DATA_DIR));
        ASSERT_TRUE(source);
        Result<QImage> decoded = decodeFrameImage(*source);
        ASSERT_TRUE(decoded.isSuccess()) << decoded.failure().message.toStdString();
        const QImage image = decoded.value().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(QSizeF(image.size()), t.size);
        const int left = int(t.padding.left), top = int(t.padding.top);
        // right and bottom are the first column and row past the window. With a width of 1000 and
        // paddings of 100 the window spans columns 100 to 899, so columns 99 and 900 must be
        // opaque.
        const int right = image.width() - int(t.padding.right), bottom = image.height() - int(t.padding.bottom);
        // Just outside the window on every side, the corners, and inside.
        for (QPoint p : {QPoint(left - 1, image.height() / 2), QPoint(right, image.height() / 2),
                         QPoint(image.width() / 2, top - 1), QPoint(image.width() / 2, bottom), QPoint(0, 0),
                         QPoint(image.width() - 1, image.height() - 1)})
            EXPECT_EQ(qAlpha(image.pixel(p)), 255) << p.x() << "," << p.y();
        // The window must be fully transparent up to its very corners, or a rim of the template
        // would cover the photo's edge.
        for (QPoint p :
             {QPoint(left, top), QPoint(right - 1, bottom - 1), QPoint(image.width() / 2, image.height() / 2)})
            EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
        EXPECT_TRUE(looksLikeFrameImageOf(image));
    }
}

} // namespace
