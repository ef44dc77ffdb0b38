// The recent prints dialog: paging through the sets, the chips that sum a
// set up, the tiles' shape, orientation, copies and on-screen state, the tap
// that adds a copy, and the pictures that come from the real host's
// thumbnails (with the file standing in for a broken thumbnail); and
// screenshots.

#include "app/core/texts.h"
#include "app/core/ui_image_cache.h"
#include "app/photos/photo_thumbnails.h"
#include "app/printui/recent_prints_dialog.h"

#include "screenshot_path.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Builds the dialog from made-up print sets and drives it as a user would, clicking buttons and
// tiles and reading back their looks. photo and entry make the sets, writePhoto puts real files on
// disk where a picture or a tap needs one, and open passes the sets on with callbacks tied to the
// fixture's onScreen and added. A tap goes from a tile through onAddCopy into those two, and the
// tile's new look shows the result. Tests that need pictures also pass a HostPictures' thumbnails,
// whose answers arrive later and are waited for with spinUntil.
ImageItem photo(const QString &path, QSizeF size, int copies = 1, std::optional<QString> thumbnail = std::nullopt)
{
    ImageItem::Fields f;
    f.id = path;
    f.path = path;
    f.dimensions = size;
    f.duplicateCount = copies;
    f.thumbnailPath = std::move(thumbnail);
    return ImageItem(std::move(f));
}

// The date is fixed and the time is local; the default 18:05 is the text ChipsSumTheSetUp expects
// in the first chip.
RecentPrintEntry entry(QList<ImageItem> images, int hour = 18, int minute = 5)
{
    return {QDateTime(QDate(2026, 5, 10), QTime(hour, minute)), std::move(images)};
}

// One solid colour per file lets a test tell from a single pixel which file a tile drew. A failed
// write is recorded by EXPECT, and the path is returned all the same.
QString writePhoto(const std::string &folder, const std::string &name, int w, int h, testing::Rgb colour)
{
    testing::JpegFixture recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.solid = true;
    recipe.colour = colour;
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(testing::writeJpegFixture(path, recipe));
    return QString::fromStdString(path);
}

// The tiles' pictures as the app gets them: thumbnails from the real
// host's pool over the channel.
struct HostPictures
{
    HostPictures() { thumbnails.setMessenger(host.messenger()); }

    // The order matters: thumbnails is built on cache, and both are destroyed before the host.
    testing::HostHarness host;
    UiImageCache cache;
    PhotoThumbnails thumbnails {cache};
};

class RecentPrintsTest : public ::testing::Test
{
protected:
    // The language is shared beyond a single test, so it is put back before and after each one:
    // the screenshot test ends in English, while the texts expected elsewhere are Hebrew.
    RecentPrintsTest() { isEnglishNotifier().setValue(false); }
    ~RecentPrintsTest() override { isEnglishNotifier().setValue(false); }

    // Replaces the dialog of an earlier call, so tiles and looks taken from that one must not be
    // used afterwards.
    RecentPrintsDialog &open(QList<RecentPrintEntry> entries, PhotoThumbnails *pictures = nullptr)
    {
        RecentPrintsInputs inputs;
        inputs.entries = std::move(entries);
        inputs.isOnScreen = [this](const QString &path) { return onScreen.contains(path); };
        // Stands in for the home screen: a tap is noted even when the file is gone, and false then
        // reports that nothing was added. A path joins onScreen only if its file exists, so a tap
        // that should succeed needs a real file.
        inputs.onAddCopy = [this](const ImageItem &p) {
            added << p.path();
            if (!QFileInfo(p.path()).isFile())
                return false;
            onScreen.insert(p.path());
            return true;
        };
        inputs.thumbnails = pictures;
        dialog = std::make_unique<RecentPrintsDialog>(nullptr, std::move(inputs));
        dialog->resize(1000, 800);
        dialog->show();
        return *dialog;
    }

    QPushButton *button(const char *name) const { return dialog->findChild<QPushButton *>(QString::fromLatin1(name)); }

    QSet<QString> onScreen;
    QStringList added;
    std::unique_ptr<RecentPrintsDialog> dialog;
};

TEST_F(RecentPrintsTest, OneSetHasNowhereToGo)
{
    open({entry({photo(u"/gone/a.jpg"_s, {400, 600})})});
    EXPECT_EQ(dialog->positionText(), u"הדפסה 1 מתוך 1"_s);
    EXPECT_FALSE(button("olderPrint")->isEnabled());
    EXPECT_FALSE(button("newerPrint")->isEnabled());
}

TEST_F(RecentPrintsTest, OlderAndNewerPageThroughTheSets)
{
    // The sets are given newest first and the dialog opens on index 0, yet the position counts
    // from the oldest: of three sets, index 0 reads 3 and index 2 reads 1.
    open({entry({photo(u"/n/1.jpg"_s, {1, 1})}), entry({photo(u"/m/1.jpg"_s, {1, 1}), photo(u"/m/2.jpg"_s, {1, 1})}),
          entry({photo(u"/o/1.jpg"_s, {1, 1})})});
    EXPECT_EQ(dialog->positionText(), u"הדפסה 3 מתוך 3"_s);
    button("olderPrint")->click();
    EXPECT_EQ(dialog->positionText(), u"הדפסה 2 מתוך 3"_s);
    EXPECT_EQ(dialog->tiles().size(), 2);
    button("olderPrint")->click();
    EXPECT_EQ(dialog->positionText(), u"הדפסה 1 מתוך 3"_s);
    EXPECT_EQ(dialog->tiles().size(), 1);
    EXPECT_FALSE(button("olderPrint")->isEnabled());
    EXPECT_TRUE(button("newerPrint")->isEnabled());
    button("newerPrint")->click();
    EXPECT_EQ(dialog->index(), 1);
}

TEST_F(RecentPrintsTest, ChipsSumTheSetUp)
{
    // The chips run time, photos, copies, portrait, landscape, and an orientation without photos
    // gets none. Orientations count photos, not copies: the mixed row has 0 + 4 + 1 = 5 copies but
    // two portraits and one landscape, the photo with 0 copies included.
    const struct
    {
        const char *tag;
        QList<ImageItem> photos;
        QStringList chips;
    } rows[] = {
        {"squares count as landscape",
         {photo(u"/a"_s, {500, 500}, 2), photo(u"/b"_s, {800, 800}, 1)},
         {u"18:05"_s, u"2 תמונות"_s, u"3 עותקים"_s, u"2 לרוחב"_s}},
        {"mixed",
         {photo(u"/a"_s, {400, 600}, 0), photo(u"/b"_s, {600, 400}, 4), photo(u"/c"_s, {100, 300}, 1)},
         {u"18:05"_s, u"3 תמונות"_s, u"5 עותקים"_s, u"2 לאורך"_s, u"1 לרוחב"_s}},
        {"portrait only", {photo(u"/a"_s, {2, 3}, 1)}, {u"18:05"_s, u"1 תמונות"_s, u"1 עותקים"_s, u"1 לאורך"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        open({entry(row.photos)});
        QStringList texts;
        for (const InfoChipLook &chip : dialog->chips())
            texts << chip.text;
        EXPECT_EQ(texts, row.chips);
    }
}

TEST_F(RecentPrintsTest, TilesTakeThePhotosShapeWithinBounds)
{
    // The aspect is width / height held between 0.5 and 2.0: 6000 / 1000 = 6 becomes 2.0 and 500 /
    // 4000 = 0.125 becomes 0.5. A size with a zero or negative side falls back to 1, which reads
    // as landscape just as a square does.
    const struct
    {
        QSizeF size;
        double aspect;
        const char *orientation;
    } rows[] = {
        {{4000, 3000}, 4000.0 / 3000, "לרוחב"},
        {{3000, 4000}, 0.75, "לאורך"},
        {{1000, 1000}, 1, "לרוחב"},
        {{6000, 1000}, 2.0, "לרוחב"},
        {{500, 4000}, 0.5, "לאורך"},
        {{0, 0}, 1, "לרוחב"},
        {{-3, 2}, 1, "לרוחב"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(row.size.width()).arg(row.size.height()).toStdString());
        open({entry({photo(u"/p.jpg"_s, row.size)})});
        const RecentPrintTileLook &look = dialog->tiles().at(0)->look();
        EXPECT_DOUBLE_EQ(look.aspect, row.aspect);
        EXPECT_EQ(look.orientationText, QString::fromUtf8(row.orientation));
    }
}

TEST_F(RecentPrintsTest, CopiesShowOnlyAboveZero)
{
    open({entry({photo(u"/a"_s, {1, 1}, 0), photo(u"/b"_s, {1, 1}, 3)})});
    EXPECT_EQ(dialog->tiles()[0]->look().copiesText, QString());
    EXPECT_EQ(dialog->tiles()[1]->look().copiesText, u"×3"_s);
}

TEST_F(RecentPrintsTest, APhotoOnScreenCannotBeAddedAndATappedOneJoinsIt)
{
    const std::string folder = testing::makeTempDir("recent");
    const QString shown = writePhoto(folder, "shown.jpg", 60, 40, {200, 40, 40});
    const QString other = writePhoto(folder, "other.jpg", 40, 60, {40, 40, 200});
    onScreen.insert(shown);
    open({entry({photo(shown, {60, 40}), photo(other, {40, 60})})});
    QList<RecentPrintPhotoTile *> tiles = dialog->tiles();
    EXPECT_TRUE(tiles[0]->look().onScreen);
    EXPECT_EQ(tiles[0]->look().stateText, u"על המסך"_s);
    EXPECT_EQ(tiles[1]->look().stateText, u"הוספה"_s);

    QTest::mouseClick(tiles[0], Qt::LeftButton);
    EXPECT_TRUE(added.isEmpty()) << "a photo on screen does not react";
    // This file exists, so onAddCopy puts it on screen and returns true. The tile must survive the
    // click, as the checks below use the pointer taken before it.
    QTest::mouseClick(tiles[1], Qt::LeftButton);
    EXPECT_EQ(added, QStringList {other});
    // The same tile, rebuilt in place.
    EXPECT_EQ(dialog->tiles()[1], tiles[1]);
    EXPECT_TRUE(tiles[1]->look().onScreen);
    EXPECT_EQ(tiles[1]->look().stateText, u"על המסך"_s);
}

TEST_F(RecentPrintsTest, AMissingFileShowsThePlaceholderAndCanStillBeTapped)
{
    // Both dialogs below share this one, as the second part relies on the failure met while the
    // first was open.
    HostPictures pictures;
    PhotoThumbnails &thumbnails = pictures.thumbnails;
    const QString gone = QString::fromStdString(testing::makeTempDir("recent")) + u"/gone.jpg"_s;
    open({entry({photo(gone, {400, 600})})}, &thumbnails);
    RecentPrintPhotoTile *tile = dialog->tiles()[0];
    ASSERT_TRUE(testing::spinUntil([&] { return tile->picture() == RecentPrintPhotoTile::Picture::placeholder; }));
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(added, QStringList {gone}) << "the home screen then says the file is gone";
    EXPECT_FALSE(tile->look().onScreen);

    // Opened again in the same run: the failure is known, no answer will
    // come, and the tile must not wait for one.
    open({entry({photo(gone, {400, 600})})}, &thumbnails);
    EXPECT_TRUE(testing::spinUntil(
        [&] { return dialog->tiles()[0]->picture() == RecentPrintPhotoTile::Picture::placeholder; }, 2000));
}

TEST_F(RecentPrintsTest, PicturesComeFromTheThumbnailElseFromTheFile)
{
    HostPictures pictures;
    PhotoThumbnails &thumbnails = pictures.thumbnails;
    const std::string folder = testing::makeTempDir("recent");
    // The photo is red and its thumbnail green, so a green first tile shows that the thumbnail was
    // used. The second photo names a thumbnail file that was never written and the third names
    // none, so both must show their own colour.
    const QString withThumb = writePhoto(folder, "a.jpg", 3000, 2000, {200, 40, 40});
    const QString thumb = writePhoto(folder, "a_thumb.jpg", 300, 200, {40, 200, 40});
    const QString brokenThumbFile = writePhoto(folder, "b.jpg", 2000, 3000, {40, 40, 200});
    const QString noThumb = writePhoto(folder, "c.jpg", 1200, 1200, {220, 200, 40});
    open({entry({photo(withThumb, {3000, 2000}, 1, thumb),
                 photo(brokenThumbFile, {2000, 3000}, 1, QString::fromStdString(folder) + u"/missing_thumb.jpg"_s),
                 photo(noThumb, {1200, 1200})})},
         &thumbnails);
    const QList<RecentPrintPhotoTile *> tiles = dialog->tiles();
    // A placeholder ends this wait too; the ASSERT in the loop then catches it under the tag of
    // its picture.
    ASSERT_TRUE(testing::spinUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](auto *t) { return t->picture() != RecentPrintPhotoTile::Picture::loading; });
    }));
    // Each picture is its source's colour: the thumbnail's own for the first.
    const struct
    {
        const char *tag;
        QColor colour;
    } expected[] = {{"thumbnail", QColor(40, 200, 40)},
                    {"file for a broken thumbnail", QColor(40, 40, 200)},
                    {"file", QColor(220, 200, 40)}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].tag);
        ASSERT_EQ(tiles[i]->picture(), RecentPrintPhotoTile::Picture::shown);
        const QImage picture = tiles[i]->grab().toImage();
        // The point halfway across and a third of the way down has to land on the picture itself.
        // The margin of 12 per channel leaves room for JPEG loss and scaling.
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 3);
        EXPECT_NEAR(centre.red(), expected[i].colour.red(), 12);
        EXPECT_NEAR(centre.green(), expected[i].colour.green(), 12);
        EXPECT_NEAR(centre.blue(), expected[i].colour.blue(), 12);
    }
    // Decoded small, on the host's pool: never the photo's own size.
    const std::optional<QImage> small = thumbnails.thumbnailFor(noThumb);
    ASSERT_TRUE(small);
    EXPECT_LE(std::max(small->width(), small->height()), PhotoThumbnails::kBoxSize);
}

TEST_F(RecentPrintsTest, ScreenshotsInHebrewAndEnglish)
{
    HostPictures pictures;
    PhotoThumbnails &thumbnails = pictures.thumbnails;
    const std::string folder = testing::makeTempDir("shots");
    const testing::Rgb colours[] = {{200, 80, 60}, {60, 140, 200}, {90, 170, 90}, {220, 190, 70}, {150, 90, 180}};
    QList<ImageItem> photos;
    for (int i = 0; i < 7; ++i) {
        // Photos 1 and 4 come out portrait. Copies run i % 4, so photos 0 and 4 have 0 and show no
        // copies text.
        const bool portrait = i % 3 == 1;
        const int w = portrait ? 400 : 600;
        const int h = portrait ? 600 : 400;
        photos << photo(writePhoto(folder, "IMG_" + std::to_string(2000 + i) + ".jpg", w, h, colours[i % 5]),
                        QSizeF(w, h), i % 4);
    }
    // Photo 2 is in both sets; marking it leaves tile 0 free for the text checked below.
    onScreen.insert(photos[2].path());
    const QList<RecentPrintEntry> entries {entry(photos, 21, 40), entry(photos.mid(0, 3), 19, 10)};
    for (const bool english : {false, true}) {
        isEnglishNotifier().setValue(english);
        open(entries, &thumbnails);
        const QList<RecentPrintPhotoTile *> tiles = dialog->tiles();
        // Waits for shown, not just for the end of loading, so that no placeholder gets into a
        // screenshot.
        ASSERT_TRUE(testing::spinUntil([&] {
            return std::all_of(tiles.begin(), tiles.end(),
                               [](auto *t) { return t->picture() == RecentPrintPhotoTile::Picture::shown; });
        }));
        EXPECT_EQ(dialog->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        EXPECT_EQ(tiles[0]->look().stateText, english ? u"Add"_s : u"הוספה"_s);
        const QString path
            = testing::screenshotPath(english ? u"recent_prints_english.png"_s : u"recent_prints_hebrew.png"_s);
        EXPECT_TRUE(dialog->grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }
}

} // namespace
} // namespace tv
