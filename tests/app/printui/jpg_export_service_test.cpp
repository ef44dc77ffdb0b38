// JPEG export: the files' names, numbers and sizes for each quality and
// copy mode, the original-quality canvas, the names made safe, progress
// and cancel, a folder that cannot be written, photos that cannot be read,
// and a second export into the same folder, which keeps the first one's
// files.

#include "app/adjust/photo_edit_store.h"
#include "app/core/log.h"
#include "app/printui/jpg_export_service.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Runs the real export service over small JPEGs written on the spot and checks what reaches the
// disk: names, pixel sizes, header density and bytes. The fixture owns the magnet, the edits and
// the progress reports, and the service reads the first two through links made once in the
// constructor. A test builds its photos with photo(), sends them through exportTo(), which waits
// for the task to end, and then inspects the returned paths. The canvas and file name rules are
// also checked directly, without an export.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, not a failure of its own.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The density of a JPEG's JFIF header as "units x-density y-density", or
// "none" when the file starts without one.
std::string jfifDensity(const QByteArray &jpeg)
{
    // Going through uint8_t keeps bytes from 0x80 up positive; with a signed char, 0xFF would read
    // as -1 and no marker would match.
    const auto at = [&](int i) { return int(uint8_t(jpeg[i])); };
    // The size is tested first, so the reads up to index 17 stay inside the data. The length 5 is
    // given because the JFIF tag includes its closing zero byte.
    if (jpeg.size() < 18 || at(0) != 0xFF || at(1) != 0xD8 || at(2) != 0xFF || at(3) != 0xE0
        || jpeg.mid(6, 5) != QByteArrayView("JFIF\0", 5))
        return "none";
    // Both densities are two bytes, high byte first: 600 is stored as 2 and 88, and 2 * 256 + 88 =
    // 600. Unit 1 means dots per inch.
    return std::to_string(at(13)) + " " + std::to_string(at(14) << 8 | at(15)) + " "
        + std::to_string(at(16) << 8 | at(17));
}

class JpgExportTest : public ::testing::Test
{
protected:
    JpgExportTest()
    {
        JpgExportLinks links;
        // The magnet is read through a callback and the edits through a pointer, so a change a
        // test makes to either is seen by the next export without building a new service.
        links.magnet = [this] { return magnet; };
        links.edits = &edits;
        service = std::make_unique<JpgExportService>(links);
    }

    // Writes a real file into the test's folder and returns the item that points to it. The file
    // name doubles as the item's id, which is the key an edit is stored under. The orientation is
    // passed separately and is not worked out from the size.
    ImageItem photo(const QString &name, int copies, QSize size = QSize(300, 400),
                    ImageOrientation orientation = ImageOrientation::portrait)
    {
        testing::JpegFixture recipe;
        recipe.width = size.width();
        recipe.height = size.height();
        recipe.solid = true;
        recipe.colour = {180, 80, 40};
        const QString path = QString::fromStdString(dir) + u'/' + name;
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
        ImageItem::Fields f;
        f.id = name;
        f.path = path;
        f.dimensions = QSizeF(size);
        f.orientation = orientation;
        f.duplicateCount = copies;
        return ImageItem(std::move(f));
    }

    // Reports are appended to the fixture's list, so a test that exports more than once and looks
    // at them has to clear the list in between.
    Result<QStringList> exportTo(const QString &folder, std::vector<ImageItem> photos, bool perCopy, bool original,
                                 int dpi = 150, std::function<bool()> isCancelled = {})
    {
        JpgExportService::Progress progress = [this](int done, int total) { reports.emplace_back(done, total); };
        auto result = testing::awaitTask(service->exportImages(dpi, perCopy, std::move(photos), std::move(isCancelled),
                                                               90, progress, original, folder),
                                         60000);
        // No result within the wait becomes an ordinary failure, so callers have just one kind of
        // outcome to check.
        if (!result)
            return ResultFailure(GeneralFailure(u"no answer"_s));
        return *result;
    }

    // Only makes the path. No test creates the folder, so the export has to do it.
    QString folder(const char *name) const
    {
        return QString::fromStdString(dir) + u"/out_"_s + QLatin1StringView(name);
    }

    std::string dir = testing::makeTempDir("export");
    // In centimetres: 7.5 / 2.54 * 150 = 442.9 and 10 / 2.54 * 150 = 590.6, hence 443x591 in the
    // names; at 600 dpi the same sum gives 1772x2362.
    std::optional<MagnetSize> magnet = MagnetSize {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10.0, false};
    PhotoEditStore edits;
    // Declared after the edits it points to, so it is destroyed before them.
    std::unique_ptr<JpgExportService> service;
    std::vector<std::pair<int, int>> reports;
};

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out << QFileInfo(path).fileName();
    return out;
}

TEST_F(JpgExportTest, NamesNumbersAndSizesForEachMode)
{
    struct Row
    {
        const char *tag;
        bool perCopy;
        bool original;
        int dpi;
        QStringList expected;
    };
    // The photos have 1, 2 and 3 copies. Per copy, the number runs on through the copies, from 000
    // to 005; otherwise it counts photos. At original quality a 300 x 400 source has fewer pixels
    // than the print, so the canvas stays at 443 x 591 and only the name changes.
    const std::vector<Row> rows {
        {"per copy at print size",
         true,
         false,
         150,
         {u"a_443x591_150dpi_000.jpg"_s, u"b_443x591_150dpi_001.jpg"_s, u"b_443x591_150dpi_002.jpg"_s,
          u"c_443x591_150dpi_003.jpg"_s, u"c_443x591_150dpi_004.jpg"_s, u"c_443x591_150dpi_005.jpg"_s}},
        {"one per photo",
         false,
         false,
         150,
         {u"a_443x591_150dpi_000.jpg"_s, u"b_443x591_150dpi_001.jpg"_s, u"c_443x591_150dpi_002.jpg"_s}},
        {"7.5 x 10 at 600 dpi",
         false,
         false,
         600,
         {u"a_1772x2362_600dpi_000.jpg"_s, u"b_1772x2362_600dpi_001.jpg"_s, u"c_1772x2362_600dpi_002.jpg"_s}},
        {"original quality of small photos is the print size",
         false,
         true,
         150,
         {u"a_443x591_original_000.jpg"_s, u"b_443x591_original_001.jpg"_s, u"c_443x591_original_002.jpg"_s}},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        reports.clear();
        // Each row gets a folder of its own, because names already present would make the export
        // add a suffix and the expected names would not match.
        const QString out = folder(row.tag).replace(u' ', u'_') + QString::number(index++);
        const Result<QStringList> written
            = exportTo(out, {photo(u"a.jpg"_s, 1), photo(u"b.jpg"_s, 2), photo(u"c.jpg"_s, 3)}, row.perCopy,
                       row.original, row.dpi);
        ASSERT_TRUE(written.isSuccess()) << written.failure().message.toStdString();
        EXPECT_EQ(names(written.value()), row.expected);
        const QImage first(written.value().first());
        // Compares the size stated in the name with the decoded picture: the first two parts of
        // the name, such as a_443x591, are rebuilt from the image itself.
        EXPECT_EQ(QString(u"a_%1x%2"_s.arg(first.width()).arg(first.height())),
                  row.expected.first().section(u'_', 0, 1));
        // The density the name states, in dots per inch.
        if (!row.original) {
            for (const QString &path : written.value())
                EXPECT_EQ(jfifDensity(bytesOf(path)), "1 " + std::to_string(row.dpi) + " " + std::to_string(row.dpi))
                    << path.toStdString();
        }
        if (row.perCopy) {
            // Photo a takes index 0 and b takes 1 and 2, so 3 to 5 are the three copies of c.
            EXPECT_EQ(bytesOf(written.value()[3]), bytesOf(written.value()[5])) << "the copies of a photo are one file";
        }
        ASSERT_FALSE(reports.empty());
        // Progress opens with a report of zero done, and its total counts files, not photos: 6 in
        // the per-copy row and 3 in the others.
        EXPECT_EQ(reports.front(), std::pair(0, int(row.expected.size())));
        EXPECT_EQ(reports.back(), std::pair(int(row.expected.size()), int(row.expected.size())));
        // Hidden files are listed too, so a leftover whose name starts with a dot would also be
        // counted.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), row.expected.size())
            << "no temporary file left";
    }
}

TEST_F(JpgExportTest, ALandscapePhotoOnAPortraitMagnetStaysLandscape)
{
    const Result<QStringList> written = exportTo(
        folder("turned"), {photo(u"wide.jpg"_s, 1, QSize(400, 300), ImageOrientation::landscape)}, false, false);
    ASSERT_TRUE(written.isSuccess());
    // The upright canvas is 443 x 591; the photo's orientation swaps its sides, in the name and in
    // the pixels alike.
    EXPECT_EQ(names(written.value()), QStringList {u"wide_591x443_150dpi_000.jpg"_s});
    EXPECT_EQ(QImage(written.value().first()).size(), QSize(591, 443));
}

TEST_F(JpgExportTest, OriginalCanvas)
{
    struct Row
    {
        const char *tag;
        QSize source;
        double rotation;
        double zoom;
        std::optional<QSize> expected;
    };
    const QSize print(1772, 2362);
    // In the first row the 4000 side of the source spans the print's 1772, a scale of 1772 / 4000
    // = 0.443, and 2362 / 0.443 gives 5332. Zoom 2 doubles the scale and halves the canvas. At the
    // cap, the short side follows the print's shape: 12000 * 1772 / 2362 = 9003.
    const std::vector<Row> rows {
        {"6000 x 4000 covers the cell at 0.443", {6000, 4000}, 0, 1, QSize(4000, 5332)},
        {"a zoom needs fewer pixels", {6000, 4000}, 0, 2, QSize(2000, 2666)},
        {"a source smaller than the print", {800, 600}, 0, 1, print},
        {"capped at 12000 on the long side", {40000, 30000}, 0, 1, QSize(9003, 12000)},
        {"an empty source", {0, 0}, 0, 1, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(JpgExportService::originalCanvas(print, QSizeF(print), row.source, row.rotation, row.zoom),
                  row.expected);
    }
    const std::optional<QSize> turned = JpgExportService::originalCanvas(print, QSizeF(print), {6000, 4000}, 10, 1);
    ASSERT_TRUE(turned);
    EXPECT_LT(turned->height(), 5332) << "a rotated photo is zoomed to fill the cell";
}

TEST_F(JpgExportTest, NamesAreMadeSafe)
{
    // The folders and the last extension go, and each unsuitable character becomes one underscore,
    // so three stars give three. Hebrew letters, spaces, hyphens and inner dots stay. A name with
    // nothing before its extension falls back to "image".
    const std::vector<std::pair<QString, QString>> rows {
        {u"2024 Event #1.JPG"_s, u"2024 Event _1"_s},
        {u"/photos/חתונה-1.jpg"_s, u"חתונה-1"_s},
        {u"a/b/***.jpg"_s, u"___"_s},
        {u".jpg"_s, u"image"_s},
        {u"dot.ted.name.png"_s, u"dot.ted.name"_s},
    };
    for (const auto &[display, stem] : rows)
        EXPECT_EQ(JpgExportService::sanitizedStem(display), stem) << display.toStdString();
}

TEST_F(JpgExportTest, CancelStopsNewPhotosAndKeepsWhatWasWritten)
{
    std::vector<ImageItem> photos;
    for (int i = 0; i < 10; ++i)
        photos.push_back(photo(u"p%1.jpg"_s.arg(i), 1));
    std::optional<int> doneAtCancel;
    const Result<QStringList> written = exportTo(folder("cancel"), photos, false, false, 150, [this, &doneAtCancel] {
        // The first call that sees three or more files done records that count and from then on
        // answers true, so the count stays fixed while work under way finishes.
        if (!doneAtCancel && !reports.empty() && reports.back().first >= 3)
            doneAtCancel = reports.back().first;
        return doneAtCancel.has_value();
    });
    // A cancelled export still succeeds and returns the files it wrote.
    ASSERT_TRUE(written.isSuccess());
    ASSERT_TRUE(doneAtCancel);
    EXPECT_GE(written.value().size(), *doneAtCancel);
    // Each of the two workers may have one photo being written and the
    // next being rendered when the cancel comes; those finish, nothing new
    // starts.
    EXPECT_LE(written.value().size(), *doneAtCancel + 4) << "only the photos under way finish";
    EXPECT_LT(written.value().size(), int(photos.size()));
    EXPECT_EQ(QDir(folder("cancel")).entryList(QDir::Files).size(), written.value().size());
}

TEST_F(JpgExportTest, FoldersThatCannotBeWrittenAndPhotosThatCannotBeRead)
{
    // An ordinary file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user running the test has.
    QFile blocker(QString::fromStdString(dir) + u"/file"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = blocker.fileName() + u"/out"_s;
    const Result<QStringList> refused = exportTo(unwritable, {photo(u"a.jpg"_s, 1)}, false, false);
    ASSERT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.failure().code, u"EXPORT_ERROR"_s);
    EXPECT_TRUE(refused.failure().message.contains(unwritable)) << refused.failure().message.toStdString();

    ImageItem::Fields f;
    f.id = u"gone"_s;
    f.path = QString::fromStdString(dir) + u"/gone.jpg"_s;
    f.dimensions = QSizeF(300, 400);
    // With no readable photo at all the whole export fails, unlike the mixed list further down.
    const Result<QStringList> unread = exportTo(folder("unread"), {ImageItem(f)}, false, false);
    ASSERT_FALSE(unread.isSuccess());
    EXPECT_EQ(unread.failure().code, u"EXPORT_ERROR"_s);
    EXPECT_TRUE(unread.failure().message.startsWith(u"שגיאה בייצוא תמונות: "_s))
        << unread.failure().message.toStdString();

    // One unreadable photo among readable ones is skipped.
    const Result<QStringList> some = exportTo(folder("some"), {ImageItem(f), photo(u"b.jpg"_s, 1)}, false, false);
    ASSERT_TRUE(some.isSuccess());
    // The number stays 001 although this is the only file: it follows the photo's place in the
    // list, not the count of files written.
    EXPECT_EQ(names(some.value()), QStringList {u"b_443x591_150dpi_001.jpg"_s});
}

TEST_F(JpgExportTest, ASecondExportKeepsTheFirstOnesFiles)
{
    const Result<QStringList> first = exportTo(folder("twice"), {photo(u"a.jpg"_s, 1)}, false, false);
    ASSERT_TRUE(first.isSuccess());
    const QByteArray before = bytesOf(first.value().first());
    // The edit makes the second picture differ from the first, so an overwritten first file would
    // show up in the byte comparison.
    edits.setEffect(u"a.jpg"_s, EffectType::grayscale, 1);
    const Result<QStringList> second = exportTo(folder("twice"), {photo(u"a.jpg"_s, 1)}, false, false);
    ASSERT_TRUE(second.isSuccess());
    EXPECT_EQ(names(second.value()), QStringList {u"a_443x591_150dpi_000_1.jpg"_s});
    EXPECT_EQ(bytesOf(first.value().first()), before);
    EXPECT_NE(bytesOf(second.value().first()), before);
}

} // namespace
} // namespace tv
