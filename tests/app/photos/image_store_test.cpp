/*
 * Checks ImageStore's rules for order, copy counts, frames, orientation, AI results, backgrounds,
 * import of one file and the print history. The fixture's store is wired to links that read a
 * FakeNeighbours object, so a test changes what the store sees by assigning to its fields between
 * calls. Photos are mostly seeded through put, which gives them new ids, so tests fetch ids from
 * the store before addressing a photo. The crop lock test at the end builds its store through a
 * service locator, because it follows a value into the preferences file and out again.
 */
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/photos/capture_time.h"
#include "app/photos/image_store.h"
#include "app/photos/photos_services.h"

#include "app/core/core_test_support.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <fstream>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The frame store and print-source cache as the store sees them.
struct FakeNeighbours
{
    QSet<FrameType> frameFiles;
    std::optional<AppliedFrame> portraitFrame;
    std::optional<AppliedFrame> landscapeFrame;
    // One entry per prefetch call, so a single call with two paths can be told from two calls with
    // one.
    QList<QStringList> prefetched;

    // The lambdas keep a pointer to this object, so it must stay at its address and outlive the
    // store built from them.
    ImageStore::Links links()
    {
        ImageStore::Links l;
        l.hasFrameFile = [this](FrameType t) { return frameFiles.contains(t); };
        l.firstAppliedFrameFor
            = [this](ImageOrientation o) { return o == ImageOrientation::portrait ? portraitFrame : landscapeFrame; };
        l.designedFrameCount = [this](FrameOrientation o) {
            return o == FrameOrientation::portrait ? int(portraitFrame.has_value()) : int(landscapeFrame.has_value());
        };
        l.prefetch = [this](const QStringList &paths) { prefetched.append(paths); };
        return l;
    }
};

// Makes an item without touching the disk, so the path need not exist. The size follows the
// orientation, 40 by 30 or 30 by 40, to keep the two fields in agreement.
ImageItem photo(const QString &id, const QString &path, std::optional<qint64> takenMillis = std::nullopt,
                int copies = 1, ImageOrientation orientation = ImageOrientation::landscape)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = path;
    f.name = fileNameAfterSlash(path);
    f.orientation = orientation;
    f.dimensions = orientation == ImageOrientation::landscape ? QSizeF(40, 30) : QSizeF(30, 40);
    f.duplicateCount = copies;
    if (takenMillis)
        f.capturedAt = captureTimeFromMillis(*takenMillis);
    return ImageItem(f);
}

class ImageStoreTest : public ::testing::Test
{
protected:
    FakeNeighbours neighbours;
    FakeClock clock;
    // Comes after the two members it is built from: members are set up in this order and torn down
    // in reverse, so the links and the clock outlast the store.
    ImageStore store {neighbours.links(), clock};

    // Seeds the store in the order given, unsorted. Each copy is overwritten with the item's own
    // fields under the new id, since addCopyOf works out a default frame type that could differ
    // from the one the test asked for. The ids given to photo are lost here, so several items may
    // share one.
    void put(const QList<ImageItem> &items)
    {
        // addAiResult and addImageFile sort; addCopyOf appends a copy with a
        // new id, so take the ids from the store afterwards.
        for (const ImageItem &item : items) {
            const ImageItem added = store.addCopyOf(item, item.duplicateCount());
            ImageItem::Fields f = item.fields();
            f.id = added.id();
            store.replaceImage(ImageItem(f));
        }
    }
};

} // namespace

TEST_F(ImageStoreTest, EventOrderPutsDatedPhotosFirstThenNamesWithoutCase)
{
    const qint64 t = 1686765909000;
    // Two photos share the time t, so their names settle the order, IMG_2 before img_3. The three
    // undated ones go last, although zeta was put in first.
    put({photo(u"x"_s, u"/e/zeta.jpg"_s), photo(u"x"_s, u"/e/img_3.JPG"_s, t), photo(u"x"_s, u"D:\\a\\C.jpg"_s),
         photo(u"x"_s, u"/e/IMG_2.jpg"_s, t), photo(u"x"_s, u"/e/late.jpg"_s, t + 1000),
         photo(u"x"_s, u"/e/early.jpg"_s, t - 1000), photo(u"x"_s, u"C:\\event\\B.jpg"_s)});
    store.sortImages();
    QStringList names;
    for (const ImageItem &item : store.images())
        names << *item.name();
    // The names of the Windows paths are cut at a forward slash only, so they keep their whole
    // text. That is why they sort by drive letter, C: before D:, and not by B.jpg and C.jpg.
    EXPECT_EQ(names,
              (QStringList {u"early.jpg"_s, u"IMG_2.jpg"_s, u"img_3.JPG"_s, u"late.jpg"_s, u"C:\\event\\B.jpg"_s,
                            u"D:\\a\\C.jpg"_s, u"zeta.jpg"_s}));
}

TEST_F(ImageStoreTest, DuplicateCountsRefuseBadInputAndDropTheSmartCountOnlyOnChange)
{
    // The first photo starts with 2 copies and the second with 0, as only a step up from 0 asks
    // for a prefetch.
    put({photo(u"a"_s, u"/e/a.jpg"_s, std::nullopt, 2), photo(u"b"_s, u"/e/b.jpg"_s, std::nullopt, 0)});
    const QString a = store.images()[0].id();
    const QString b = store.images()[1].id();
    store.replaceImage(store.findById(a)->copyWith({.smartCount = SmartCountResult {}}));
    store.replaceImage(store.findById(b)->copyWith({.smartCount = SmartCountResult {}}));

    const Result<ImageItem> negative = store.setDuplicateCount(a, -1);
    ASSERT_TRUE(negative.isFailure());
    EXPECT_EQ(negative.failure(), GeneralFailure(u"Duplicate count must be at least 0"_s));
    EXPECT_EQ(store.findById(a)->duplicateCount(), 2);
    EXPECT_EQ(store.setDuplicateCount(u"nope"_s, 1).failure(), GeneralFailure(u"Image not found: nope"_s));

    // Setting 2 over 2 is no change and keeps the smart count; 3 drops it. Neither asks for a
    // prefetch, since the photo already had copies.
    EXPECT_TRUE(store.setDuplicateCount(a, 2).value().smartCount().has_value());
    EXPECT_FALSE(store.setDuplicateCount(a, 3).value().smartCount().has_value());
    EXPECT_TRUE(neighbours.prefetched.isEmpty());

    // From 0 to more: the print-size copy is asked for.
    EXPECT_EQ(store.setDuplicateCount(b, 1).value().duplicateCount(), 1);
    EXPECT_EQ(neighbours.prefetched, (QList<QStringList> {{u"/e/b.jpg"_s}}));
}

// Unlike setDuplicateCount, the call for all photos keeps the smart counts even when the number
// changes.
TEST_F(ImageStoreTest, SettingAllCountsKeepsSmartCountsAndPrefetchesTheEmptyOnes)
{
    put({photo(u"a"_s, u"/e/a.jpg"_s, std::nullopt, 0), photo(u"b"_s, u"/e/b.jpg"_s, std::nullopt, 2),
         photo(u"c"_s, u"/e/c.jpg"_s, std::nullopt, 0)});
    for (const ImageItem &item : store.images())
        store.replaceImage(item.copyWith({.smartCount = SmartCountResult {}}));

    store.setAllDuplicateCounts(-1);
    EXPECT_EQ(store.totalCopies(), 2);
    // Three photos at 4 copies make 12. Only a and c were at 0, so they go out together in one
    // prefetch call and b is left out.
    store.setAllDuplicateCounts(4);
    EXPECT_EQ(store.totalCopies(), 12);
    EXPECT_EQ(neighbours.prefetched, (QList<QStringList> {{u"/e/a.jpg"_s, u"/e/c.jpg"_s}}));
    store.setAllDuplicateCounts(0);
    EXPECT_EQ(neighbours.prefetched.size(), 1);
    for (const ImageItem &item : store.images())
        EXPECT_TRUE(item.smartCount().has_value());
}

// Each row sets what the store sees, adds a photo and checks the frame it gets. Polaroid and
// strips apply whatever the orientation. A current portrait or landscape type is used when it fits
// the photo, even with no file set, and gives none when it does not, even if a file for the
// photo's own orientation exists. With no current type, or with none, the file matching the
// photo's orientation decides.
TEST_F(ImageStoreTest, DefaultFrameRule)
{
    const AppliedFrame designedPortrait {u"d"_s, u"Designed"_s, u"/f/d.png"_s, FrameOrientation::portrait,
                                         QSizeF(10, 20)};
    struct Row
    {
        const char *tag;
        QSet<FrameType> files;
        std::optional<FrameType> current;
        ImageOrientation orientation;
        FrameType expectedType;
        bool expectDesignedFrame;
    };
    const Row rows[] = {
        {"both files, none current: landscape",
         {FrameType::portrait, FrameType::landscape},
         std::nullopt,
         ImageOrientation::landscape,
         FrameType::landscape,
         false},
        {"both files, none current: portrait",
         {FrameType::portrait, FrameType::landscape},
         std::nullopt,
         ImageOrientation::portrait,
         FrameType::portrait,
         false},
        {"only portrait file, current landscape: portrait photo unframed",
         {FrameType::portrait},
         FrameType::landscape,
         ImageOrientation::portrait,
         FrameType::none,
         true},
        {"polaroid wins over orientation",
         {},
         FrameType::polaroid,
         ImageOrientation::portrait,
         FrameType::polaroid,
         false},
        {"strips on a landscape photo",
         {FrameType::portrait, FrameType::landscape},
         FrameType::strips,
         ImageOrientation::landscape,
         FrameType::strips,
         false},
        {"current none, matching file set",
         {FrameType::portrait},
         FrameType::none,
         ImageOrientation::portrait,
         FrameType::portrait,
         false},
        {"current none, file of the other kind",
         {FrameType::landscape},
         FrameType::none,
         ImageOrientation::portrait,
         FrameType::none,
         true},
        {"current portrait matches", {}, FrameType::portrait, ImageOrientation::portrait, FrameType::portrait, false},
        {"current portrait, landscape photo",
         {},
         FrameType::portrait,
         ImageOrientation::landscape,
         FrameType::none,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        neighbours.frameFiles = row.files;
        // Only portrait photos have a designed frame to fall back on. The source photo carries
        // that frame in every row, so a row that expects no designed frame also shows that
        // addCopyOf takes the old one away, as for the landscape photo in the last row.
        neighbours.portraitFrame = designedPortrait;
        neighbours.landscapeFrame.reset();
        store.setCurrentFrameType(row.current);
        const ImageItem framedBefore = photo(u"p"_s, u"/e/p.jpg"_s, std::nullopt, 1, row.orientation)
                                           .copyWith({.appliedFrame = designedPortrait});
        const ImageItem added = store.addCopyOf(framedBefore, 1);
        EXPECT_EQ(added.frameType(), row.expectedType);
        EXPECT_EQ(added.appliedFrame().has_value(), row.expectDesignedFrame);
        store.removeById(added.id());
    }
}

TEST_F(ImageStoreTest, FrameTypesAcrossThePhotos)
{
    put({photo(u"a"_s, u"/e/a.jpg"_s), photo(u"b"_s, u"/e/b.jpg"_s),
         photo(u"c"_s, u"/e/c.jpg"_s, std::nullopt, 1, ImageOrientation::portrait)});
    // One shared type is reported, here none; as soon as one photo differs, the answer is unset.
    EXPECT_EQ(store.commonFrameType(), FrameType::none);
    store.replaceImage(store.images()[2].copyWith({.frameType = FrameType::polaroid}));
    EXPECT_EQ(store.commonFrameType(), std::nullopt);
    store.applyFrameType(FrameType::polaroid);
    EXPECT_EQ(store.commonFrameType(), FrameType::polaroid);
    EXPECT_EQ(store.framedCount(), 3);

    // The portrait type reaches only the one portrait photo; the two landscape ones keep polaroid.
    // The clear calls return how many photos they changed, hence 1 and then 2.
    store.applyFrameType(FrameType::portrait);
    EXPECT_EQ(store.clearFrameType(FrameType::portrait), 1);
    EXPECT_EQ(store.clearFrameType(FrameType::polaroid), 2);
    EXPECT_EQ(store.statistics().value(u"imagesWithoutFrames"_s).toInt(), 3);
    EXPECT_EQ(store.statistics().value(u"landscapeImages"_s).toInt(), 2);
    // A store without photos has no shared type, so the answer is unset and not none.
    EXPECT_EQ(ImageStore(neighbours.links(), clock).commonFrameType(), std::nullopt);
}

TEST_F(ImageStoreTest, TurningAPhotoSwapsItsFrameTypeOnlyWhenThatFileIsSet)
{
    put({photo(u"a"_s, u"/e/a.jpg"_s).copyWith({.frameType = FrameType::landscape})});
    const QString id = store.images()[0].id();
    // With no frame file set, the photo turns to portrait but keeps its landscape type.
    EXPECT_EQ(store.toggleOrientation(id)->frameType(), FrameType::landscape);
    EXPECT_EQ(store.findById(id)->orientation(), ImageOrientation::portrait);
    // With both files set the type follows the turn. The photo goes back to landscape first, so
    // that the next call is a real change.
    neighbours.frameFiles = {FrameType::portrait, FrameType::landscape};
    store.setOrientation(id, ImageOrientation::landscape);
    EXPECT_EQ(store.setOrientation(id, ImageOrientation::portrait)->frameType(), FrameType::portrait);
    EXPECT_EQ(store.setOrientation(u"nope"_s, ImageOrientation::portrait), std::nullopt);
}

TEST_F(ImageStoreTest, ArchiveKeepsTheLastFifteenEvents)
{
    store.archiveAndClear();
    EXPECT_TRUE(store.recentPrints().isEmpty());
    // Sixteen events against a limit of 15: the entry for 1.jpg falls out, and the rest reads
    // newest first, from 16.jpg down to 2.jpg.
    for (int event = 1; event <= 16; ++event) {
        put({photo(u"x"_s, u"/e/%1.jpg"_s.arg(event))});
        // Gives each event its own time, which the comparison of newest and oldest at the end
        // relies on.
        clock.advance(std::chrono::minutes(1));
        store.archiveAndClear();
        EXPECT_TRUE(store.images().isEmpty());
    }
    const QList<RecentPrintEntry> history = store.recentPrints();
    ASSERT_EQ(history.size(), 15);
    EXPECT_EQ(history.first().images.first().path(), u"/e/16.jpg"_s);
    EXPECT_EQ(history.last().images.first().path(), u"/e/2.jpg"_s);
    EXPECT_GT(history.first().time, history.last().time);
}

TEST_F(ImageStoreTest, AiResultsAreNamedAfterTheSourceAndKeepItsFrameOnlyInTheSameOrientation)
{
    put({photo(u"s"_s, u"/e/beach.party.jpg"_s, 1000).copyWith({.frameType = FrameType::landscape})});
    const QString source = store.images()[0].id();
    // The suffix goes in before the last dot, so beach.party.jpg becomes beach.party_AI_fix.jpg.
    // At 400 by 300 the result is landscape like its source and takes over its frame type and
    // capture time.
    const auto same = store.addAiResult(source, u"/ai/1.jpg"_s, QSizeF(400, 300), u"AI_fix"_s);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same->name(), u"beach.party_AI_fix.jpg"_s);
    EXPECT_EQ(same->frameType(), FrameType::landscape);
    EXPECT_EQ(same->capturedAt(), store.findById(source)->capturedAt());
    const auto turned = store.addAiResult(source, u"/ai/2.jpg"_s, QSizeF(300, 400), u"AI_bg"_s);
    EXPECT_EQ(turned->frameType(), FrameType::none);
    EXPECT_EQ(store.addAiResult(u"nope"_s, u"/ai/3.jpg"_s, QSizeF(1, 1), u"x"_s), std::nullopt);
}

// The compositor as a caller hands it: records what it was given, answers
// the next path in turn (none once they run out).
QCoro::Task<std::optional<QString>> composeFrom(QStringList *given, QStringList *answers, QString source)
{
    // The source is taken by value and so lives in the coroutine's frame; the two lists are
    // pointers into the test and must outlast the task.
    given->append(source);
    if (answers->isEmpty())
        co_return std::nullopt;
    co_return answers->takeFirst();
}

TEST_F(ImageStoreTest, ReplacedBackgroundsAlwaysStartFromThePhotoAsImported)
{
    put({photo(u"s"_s, u"/e/beach.jpg"_s, 1000).copyWith({.thumbnailPath = u"/t/beach.jpg"_s})});
    const QString id = store.images()[0].id();
    QStringList given;
    // Two answers for three calls with a known id, so the third call gets nothing from the
    // compositor.
    QStringList answers {u"/bg/1.jpg"_s, u"/bg/2.jpg"_s};
    ImageStore::ComposeBackground compose = [&](QString source) { return composeFrom(&given, &answers, source); };

    const auto first = tv::testing::awaitTask(store.replaceBackground(id, compose));
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->path(), u"/bg/1.jpg"_s);
    EXPECT_EQ((*first)->originalBackgroundPath(), u"/e/beach.jpg"_s);
    EXPECT_EQ((*first)->thumbnailPath(), QString());
    const auto second = tv::testing::awaitTask(store.replaceBackground(id, compose));
    ASSERT_TRUE(second && *second);
    // By the second call the photo's path was already /bg/1.jpg, yet the compositor was handed the
    // imported file again, which the store remembers as originalBackgroundPath.
    EXPECT_EQ(given, (QStringList {u"/e/beach.jpg"_s, u"/e/beach.jpg"_s}));
    EXPECT_EQ(store.findById(id)->path(), u"/bg/2.jpg"_s);

    const auto noPeople = tv::testing::awaitTask(store.replaceBackground(id, compose));
    // The outer optional tells that the task finished, the inner one that no photo came of it.
    ASSERT_TRUE(noPeople);
    EXPECT_EQ(*noPeople, std::nullopt);
    EXPECT_EQ(store.findById(id)->path(), u"/bg/2.jpg"_s) << "the photo stays as it was";
    const auto unknown = tv::testing::awaitTask(store.replaceBackground(u"nope"_s, compose));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, std::nullopt);
}

TEST_F(ImageStoreTest, AddImageFileMeasuresUprightAndTakesTheExifDate)
{
    const std::string dir = tv::testing::makeTempDir("add");
    const std::string rotated = dir + "/rotated.jpg";
    tv::testing::JpegFixture fixture;
    // A quarter turn: the fixture's 64 by 48 pixels show as 48 by 64, so a size read before the
    // turn would fail below.
    fixture.orientation = 6;
    fixture.dateTimeOriginal = "2023:06:14 18:05:09";
    ASSERT_TRUE(tv::testing::writeJpegFixture(rotated, fixture));
    store.setCropLockDefault(true);
    const auto added = tv::testing::awaitTask(store.addImageFile(QString::fromStdString(rotated)));
    ASSERT_TRUE(added && added->isSuccess());
    const ImageItem &item = added->value();
    EXPECT_EQ(item.dimensions(), QSizeF(48, 64));
    EXPECT_EQ(item.orientation(), ImageOrientation::portrait);
    EXPECT_EQ(*item.name(), u"rotated.jpg"_s);
    EXPECT_TRUE(item.cropLocked());
    ASSERT_TRUE(item.capturedAt());
    // The EXIF date names no zone, so the camera's wall clock is stored as if it were UTC and does
    // not shift with the machine's zone.
    EXPECT_EQ(*item.capturedAt(), QDateTime(QDate(2023, 6, 14), QTime(18, 5, 9), QTimeZone::utc()));

    // Without EXIF the file's time stands in, as the local wall clock.
    const std::string plain = dir + "/plain.jpg";
    ASSERT_TRUE(tv::testing::writeJpegFixture(plain, {}));
    const auto undated = tv::testing::awaitTask(store.addImageFile(QString::fromStdString(plain)));
    ASSERT_TRUE(undated && undated->isSuccess());
    EXPECT_EQ(undated->value().capturedAt(), fileModificationCaptureTime(plain));

    const std::string broken = dir + "/broken.jpg";
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the import reads it.
    std::ofstream(broken) << "not a picture";
    const QString missing = QString::fromStdString(dir + "/missing.jpg");
    const auto failedMissing = tv::testing::awaitTask(store.addImageFile(missing));
    EXPECT_EQ(failedMissing->failure(), FileMissingFailure(u"Image file does not exist: "_s + missing));
    const auto failedBroken = tv::testing::awaitTask(store.addImageFile(QString::fromStdString(broken)));
    EXPECT_EQ(failedBroken->failure(),
              ImageDecodeFailure(u"Could not decode image: "_s + QString::fromStdString(broken)));
    EXPECT_EQ(store.images().size(), 2);
}

TEST_F(ImageStoreTest, FaceResultsNeedTheImageWidth)
{
    store.storeFaceResult(u"/e/a.jpg"_s, FaceDetectionResult {});
    EXPECT_TRUE(store.faceResults().isEmpty());
    // The same path is accepted once the result has a size, so it was the result and not the path
    // that was refused above.
    FaceDetectionResult measured;
    measured.imageWidth = 640;
    measured.imageHeight = 480;
    store.storeFaceResult(u"/e/a.jpg"_s, measured);
    ASSERT_TRUE(store.faceResults().contains(u"/e/a.jpg"_s));
    EXPECT_EQ(store.faceResults().value(u"/e/a.jpg"_s).modifiedMillis, -1);
}

namespace {

TEST(ImageStoreCropLock, OnePhotoOrAllAndTheDefaultIsKeptForTheNextStart)
{
    const QString file = QString::fromStdString(tv::testing::makeTempDir("croplock")) + u"/prefs.json"_s;
    ServiceLocator locator;
    auto prefs = std::make_unique<Preferences>(file);
    ImageStore &store = registerImageStore(locator, {}, *prefs);
    ImageItem::Fields f;
    f.id = u"a"_s;
    const ImageItem a = store.addCopyOf(ImageItem(f), 1);
    const ImageItem b = store.addCopyOf(ImageItem(f), 1);

    store.setCropLocked(u"nobody"_s, true);
    EXPECT_FALSE(store.cropLockDefault()) << "an unknown id changes nothing";
    EXPECT_FALSE(prefs->getBool(u"crop_lock_default"_s).has_value());

    // Locks only this photo, but also turns the default on and hands it to the preferences.
    store.setCropLocked(a.id(), true);
    EXPECT_TRUE(store.findById(a.id())->cropLocked());
    EXPECT_FALSE(store.findById(b.id())->cropLocked());
    // The next store reads through a second Preferences on the same file, so the value must be
    // written out first.
    ASSERT_TRUE(prefs->flush());
    ImageStore next;
    loadCropLockDefault(next, *std::make_unique<Preferences>(file));
    EXPECT_TRUE(next.cropLockDefault());

    // Unlocking all also turns the kept default off. The key is then stored as false, not removed.
    store.setCropLockedForAll(false);
    for (const ImageItem &photo : store.images())
        EXPECT_FALSE(photo.cropLocked());
    EXPECT_EQ(prefs->getBool(u"crop_lock_default"_s), false);
}

} // namespace
