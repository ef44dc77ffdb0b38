/*
 * Tests how the photo store turns detected faces into copy counts, with a scripted detector in
 * place of the real one. A test writes small JPEG files, adds them to the store, sets the faces or
 * failures by file name and waits for the store's coroutine to finish. Both detector callbacks end
 * in answer(), which logs the request and runs the hook before it replies, so a test can cancel or
 * remove a photo in the middle of a detection. Results are checked in the returned value, in the
 * stored photos and in the log of requests.
 */
#include "app/photos/image_store.h"

#include "support/await_task.h"
#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Makes counted + notCounted faces, of which the first ones look at the camera and make up
// facesCount. With 2 and 1 there are three boxes, at x 0, 10 and 20, and the count is 2. Without
// sized, the image's width and height keep their defaults.
FaceDetectionResult facesResult(const QString &id, int counted, int notCounted = 0, bool sized = true)
{
    FaceDetectionResult r;
    r.imageId = id;
    for (int i = 0; i < counted + notCounted; ++i) {
        DetectedFace face;
        face.boundingBox = {10.0 * i, 10, 8, 8};
        face.isLookingAtCamera = i < counted;
        r.detectedFaces.push_back(face);
    }
    r.facesCount = counted;
    r.confidence = 0.95;
    if (sized) {
        r.imageWidth = 64;
        r.imageHeight = 48;
    }
    return r;
}

// The face detection service as the store sees it: answers scripted by
// file name, every request recorded; a hook runs inside each detection.
class ImageStoreFacesTest : public ::testing::Test
{
protected:
    ImageStoreFacesTest()
    {
        ImageStore::FaceDetection detection;
        // The texts are taken by value because a coroutine can outlive the caller's arguments,
        // which would leave references dangling.
        detection.detectFaces = [this](QString id, QString path) -> QCoro::Task<Result<FaceDetectionResult>> {
            co_return answer(id, path);
        };
        detection.detectBatch
            = [this](QStringList ids, QStringList paths) -> QCoro::Task<Result<std::vector<FaceDetectionResult>>> {
            // Ids and paths belong together by index, so both lists must have the same length. One
            // failing photo fails the whole batch, and the results gathered before it are not
            // returned.
            std::vector<FaceDetectionResult> results;
            for (qsizetype i = 0; i < ids.size(); ++i) {
                Result<FaceDetectionResult> one = answer(ids[i], paths[i]);
                if (!one.isSuccess())
                    co_return ResultFailure(one.failure());
                results.push_back(one.value());
            }
            co_return ResultSuccess(results);
        };
        store.setFaceDetection(detection);
    }

    Result<FaceDetectionResult> answer(const QString &id, const QString &path)
    {
        // Logged before the hook runs, so a hook that looks at the number of requests already
        // finds the current one in it.
        requests << path;
        if (duringDetection)
            duringDetection(id);
        const QString name = path.section(u'/', -1);
        if (failing.contains(name))
            return ResultFailure(GeneralFailure(u"cannot read "_s + name));
        // A file name without an entry has 0 faces, since value() gives the default for a missing
        // key.
        return ResultSuccess(facesResult(id, faces.value(name), 0, sized));
    }

    // n photos with files 1.jpg … n.jpg, 1 copy each; their ids in order.
    QStringList addPhotos(int n)
    {
        QStringList ids;
        for (int i = 1; i <= n; ++i) {
            const QString path = dir.filePath(u"%1.jpg"_s.arg(i));
            EXPECT_TRUE(writeJpegFixture(path.toStdString(), 64, 48));
            auto added = awaitTask(store.addImageFile(path));
            EXPECT_TRUE(added && added->isSuccess());
            ids << added->value().id();
        }
        return ids;
    }

    // Declared before the store and so destroyed after it, which keeps the photo files on disk for
    // as long as the store exists.
    QTemporaryDir dir;
    ImageStore store;
    QHash<QString, int> faces; // by file name; others have none
    QSet<QString> failing;
    // Set to false, it makes the detector reply without the photo's size.
    bool sized = true;
    std::function<void(const QString &id)> duringDetection;
    QStringList requests;
};

} // namespace

TEST_F(ImageStoreFacesTest, OnePhotoTakesItsCountedFacesAsCopies)
{
    const QStringList ids = addPhotos(2);
    // Gives the first photo a smart count, so that the check further down shows the detection
    // clearing it.
    store.replaceImage(store.findById(ids[0])->copyWith({.smartCount = SmartCountResult {}}));
    const struct
    {
        const char *tag;
        QString id;
        int counted;
        // A photo without faces still gets one copy, while its face count stays 0.
        int copies;
    } rows[] = {{"three faces", ids[0], 3, 3}, {"no faces", ids[1], 0, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        faces.clear();
        faces.insert(store.findById(row.id)->path().section(u'/', -1), row.counted);
        auto counted = awaitTask(store.detectFacesForImage(row.id));
        ASSERT_TRUE(counted && counted->isSuccess());
        const ImageItem after = *store.findById(row.id);
        // The returned photo must be the one now in the store, not a separate version of it.
        EXPECT_EQ(counted->value(), after);
        EXPECT_EQ(after.duplicateCount(), row.copies);
        EXPECT_EQ(after.faceCount(), std::optional<int>(row.counted));
        EXPECT_TRUE(after.facesCounted());
        EXPECT_FALSE(after.smartCount().has_value());
    }
    auto unknown = awaitTask(store.detectFacesForImage(u"nope"_s));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->failure(), GeneralFailure(u"Image not found: nope"_s));

    // The first photo got 3 copies from its row above, and a failing detection must not reset
    // them.
    failing.insert(u"1.jpg"_s);
    auto failed = awaitTask(store.detectFacesForImage(ids[0]));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), GeneralFailure(u"cannot read 1.jpg"_s));
    EXPECT_EQ(store.findById(ids[0])->duplicateCount(), 3) << "a failed detection keeps the copies";
}

TEST_F(ImageStoreFacesTest, AllPhotosGiveTheCopiesSetById)
{
    const QStringList ids = addPhotos(4);
    // 2.jpg is left out on purpose: its 0 faces must appear as 1 copy in the returned counts.
    faces = {{u"1.jpg"_s, 2}, {u"3.jpg"_s, 1}, {u"4.jpg"_s, 5}};
    auto counted = awaitTask(store.countFacesForAllImages({}));
    ASSERT_TRUE(counted && counted->isSuccess());
    EXPECT_EQ(counted->value(), (QHash<QString, int> {{ids[0], 2}, {ids[1], 1}, {ids[2], 1}, {ids[3], 5}}));
    EXPECT_EQ(store.findById(ids[1])->faceCount(), std::optional<int>(0));
    // The photo without faces has its result kept as well, which makes four.
    EXPECT_EQ(store.faceResults().size(), 4);

    // A photo that fails keeps its copies; the others go on.
    failing = {u"2.jpg"_s};
    // 1.jpg goes from 2 to 3 faces although its file is unchanged, so the expected 3 shows that
    // this count asks the detector again and does not reuse the earlier result.
    faces = {{u"1.jpg"_s, 3}};
    // No scripted face count equals 7, so finding it afterwards proves that the failed photo was
    // left alone.
    ASSERT_TRUE(store.setDuplicateCount(ids[1], 7).isSuccess());
    counted = awaitTask(store.countFacesForAllImages({}));
    ASSERT_TRUE(counted && counted->isSuccess());
    EXPECT_EQ(counted->value().size(), 3);
    EXPECT_FALSE(counted->value().contains(ids[1]));
    EXPECT_EQ(store.findById(ids[1])->duplicateCount(), 7);
    EXPECT_EQ(store.findById(ids[0])->duplicateCount(), 3);
}

// The whole count fails when there is nothing to analyse or when no photo succeeds. A single
// success is enough to turn it into a partial result, as the test before this one shows.
TEST_F(ImageStoreFacesTest, FailuresOfTheWholeCount)
{
    auto empty = awaitTask(store.countFacesForAllImages({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->failure(), GeneralFailure(u"No images to analyze"_s));

    addPhotos(3);
    failing = {u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s};
    auto failed = awaitTask(store.countFacesForAllImages({}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure(), GeneralFailure(u"Face detection failed for all 3 images"_s));
}

TEST_F(ImageStoreFacesTest, ACancelStopsBeforeTheNextPhoto)
{
    const QStringList ids = addPhotos(10);
    for (int i = 1; i <= 10; ++i)
        faces.insert(u"%1.jpg"_s.arg(i), 2);
    // The user presses cancel while the second photo is detected.
    bool cancelled = false;
    // True from the second request on. That detection has already begun, so it still finishes and
    // its photo counts.
    duringDetection = [&](const QString &) { cancelled = requests.size() == 2; };
    auto counted = awaitTask(store.countFacesForAllImages([&] { return cancelled; }));
    // Cancelling is not a failure: the call succeeds with the counts obtained so far.
    ASSERT_TRUE(counted && counted->isSuccess());
    EXPECT_EQ(counted->value().size(), 2);
    EXPECT_EQ(requests.size(), 2);
    // The two photos detected keep their new copies; the rest are as they
    // were.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const ImageItem photo = *store.findById(ids[i]);
        // Asks the log which photos were detected, so the test does not depend on the order in
        // which the store takes them.
        const bool detected = requests.contains(photo.path());
        EXPECT_EQ(photo.facesCounted(), detected);
        EXPECT_EQ(photo.duplicateCount(), detected ? 2 : 1);
    }
}

TEST_F(ImageStoreFacesTest, APhotoRemovedDuringItsDetectionIsSkipped)
{
    const QStringList ids = addPhotos(2);
    faces = {{u"1.jpg"_s, 2}, {u"2.jpg"_s, 3}};
    // Removes the photo after its request and before its reply, so the store gets a result for an
    // id it no longer holds. That result must be dropped without stopping the second photo.
    duringDetection = [&](const QString &id) {
        if (id == ids[0])
            store.removeById(id);
    };
    auto counted = awaitTask(store.countFacesForAllImages({}));
    ASSERT_TRUE(counted && counted->isSuccess());
    EXPECT_EQ(counted->value(), (QHash<QString, int> {{ids[1], 3}}));
    EXPECT_EQ(store.images().size(), 1);
}

// The cache answers only while the file is the one analysed: a new
// modification time, and also a copy over it that keeps the old time, make
// it detect again.
TEST_F(ImageStoreFacesTest, TheCacheFollowsTheFileItself)
{
    const QStringList ids = addPhotos(2);
    const QString path = store.findById(ids[0])->path();
    const QString other = store.findById(ids[1])->path();
    faces = {{u"1.jpg"_s, 2}};
    auto first = awaitTask(store.analyzeFacesCached(ids[0], path));
    ASSERT_TRUE(first && first->isSuccess());
    EXPECT_EQ(first->value().facesCount, 2);
    // The kept result is found by path and carries the file's modification time from when it was
    // analysed.
    EXPECT_EQ(store.faceResults().value(path).modifiedMillis, ImageStore::fileModifiedMillis(path));

    const struct
    {
        const char *tag;
        // The changes build on one another, so the order of the rows matters: the last one needs
        // the time that the second one set.
        std::function<void()> change;
        bool detects;
    } rows[] = {
        {"unchanged", [] {}, false},
        {"new modification time",
         [&] {
             utimbuf times {1600000000, 1600000000};
             ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
         },
         true},
        {"copied over with its time kept",
         [&] {
             // Gives the other file the same time the target already has. After cp -p the
             // modification time is therefore unchanged, and the store has to notice the
             // replacement by something else.
             utimbuf times {1600000000, 1600000000};
             ASSERT_EQ(::utime(QFile::encodeName(other).constData(), &times), 0);
             ASSERT_EQ(QProcess::execute(u"cp"_s, {u"-p"_s, other, path}), 0);
         },
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        row.change();
        // Clears the log so that the number below covers this row's call alone.
        requests.clear();
        auto again = awaitTask(store.analyzeFacesCached(ids[0], path));
        ASSERT_TRUE(again && again->isSuccess());
        EXPECT_EQ(requests.size(), row.detects ? 1 : 0);
        EXPECT_EQ(again->value().facesCount, 2);
    }

    // A result that does not know the photo's size (the fallback detector's)
    // is never kept.
    sized = false;
    // The second attempt is the one that matters: with a kept result it would send no request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        requests.clear();
        auto unsized = awaitTask(store.analyzeFacesCached(ids[1], other));
        ASSERT_TRUE(unsized && unsized->isSuccess());
        EXPECT_EQ(requests.size(), 1);
    }
    EXPECT_FALSE(store.faceResults().contains(other));
    EXPECT_EQ(ImageStore::fileModifiedMillis(dir.filePath(u"gone.jpg"_s)), -1);
}
