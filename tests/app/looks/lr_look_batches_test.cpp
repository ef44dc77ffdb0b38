// Batches, undo snapshots and previews of the look service, against the
// real host and the real ImageStore on the fake clock, with the baked files
// on disk checked after each step.

#include "app/looks/lr_look_service.h"
#include "look_service_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::awaitTask;
using testing::spinUntil;

using Looks = testing::LookServiceFixture;

// Nonzero on purpose: an Exposure2012 of 0 without a preset removes the look, so a test that needs
// something to preview or bake cannot start from it.
const LrValues kExposure {{u"Exposure2012"_s, 0.5}};
// Uses another key than the Contrast2012 of the earlier looks, so an override left behind by the
// stopped batch would show up as an extra entry when the restored values are compared.
const LrValues kBatchValues {{u"Exposure2012"_s, -0.4}};

// Bakes the photo's look through its own timer, as a single edit does, and
// waits until the service is idle again.
QString bakeByTimer(Looks &looks, const ImageItem &photo, const LrValues &values)
{
    // Takes the item from the store, since after an earlier bake its path is no longer that of the
    // photo the test added. Without a preview, only the bake has to settle.
    looks.service->applyValues({looks.current(photo)}, values, {.preview = false});
    // 450 ms is the wait for one photo that is not being dragged. The fake clock fires the timer
    // inside this call, but the render runs in real time, hence the wait below.
    looks.clock.advance(450ms);
    // Waits for idle as well as for a fresh look, because the pending snapshot ends only when the
    // service is idle and callers count on that. It has to be EXPECT: the ASSERT macros return
    // void and do not compile in a function that returns a value. After a timeout the path
    // returned may still be the source.
    EXPECT_TRUE(spinUntil(
        [&] {
            const LookAssignment *look = looks.service->lookForId(photo.id());
            return look && !look->isStale() && !looks.service->isBusy();
        },
        60000));
    return looks.current(photo).path();
}

// Returns full paths, because the tests compare them with ImageItem::path() while bakedFiles()
// gives bare names. As a set, the result does not depend on the order of the folder listing.
QSet<QString> bakedSet(const Looks &looks)
{
    QSet<QString> out;
    for (const QString &name : looks.bakedFiles())
        out.insert(looks.looksFolder() + u'/' + name);
    return out;
}

// Keeps three things apart: the count of running batches, the list of cancel handlers and the
// generation. A stop empties the handler list and raises the generation, while the count falls
// only as each batch calls endProcessing.
TEST(LrLookBatches, BatchStateFollowsBeginProgressEndAndStops)
{
    Looks looks;
    int notified = 0;
    QObject::connect(looks.service.get(), &LrLookService::changed, [&notified] { ++notified; });
    QStringList ran;
    const CancelHandler first = makeCancelHandler([&ran] { ran << u"first"_s; });
    const CancelHandler second = makeCancelHandler([&ran] { ran << u"second"_s; });

    looks.service->beginProcessing(u"Preset"_s, first);
    // Reported before the second batch begins, so that the missing progress afterwards shows that
    // a begin resets it.
    looks.service->reportProgress(3, 10);
    looks.service->beginProcessing(u"Auto"_s, second);
    EXPECT_EQ(looks.service->runningBatches(), 2);
    EXPECT_EQ(looks.service->batchLabel(), std::optional<QString>(u"Auto"_s));
    EXPECT_FALSE(looks.service->batchProgress()) << "a new batch has no progress until it reports";
    EXPECT_TRUE(looks.service->isBusy());
    looks.service->endProcessing(second);
    EXPECT_EQ(looks.service->runningBatches(), 1);
    // The end takes out the handler it was given, here the second, and leaves the one of the batch
    // that still runs.
    EXPECT_EQ(looks.service->cancelHandlerCount(), 1u);
    EXPECT_TRUE(looks.service->batchLabel()) << "one batch still runs";

    // The user's stop without a pending snapshot: a new generation, the
    // handlers once and in order, and listeners told.
    looks.service->beginProcessing(u"Again"_s, second);
    // Read after the last begin, so the difference of 1 below comes from the stop alone.
    const qint64 generation = looks.service->batchGeneration();
    const int before = notified;
    looks.service->cancelProcessing();
    EXPECT_EQ(looks.service->batchGeneration(), generation + 1);
    EXPECT_EQ(ran, (QStringList {u"first"_s, u"second"_s}));
    EXPECT_EQ(looks.service->cancelHandlerCount(), 0u);
    EXPECT_GT(notified, before);
    looks.service->cancelProcessing();
    EXPECT_EQ(ran.size(), 2) << "handlers run once";

    // The batches end themselves; more ends than begins stay at 0.
    for (int i = 0; i < 3; ++i)
        looks.service->endProcessing(first);
    // Two batches were still counted, so the third end is the surplus one: 2, 1, 0 and again 0.
    EXPECT_EQ(looks.service->runningBatches(), 0);
    EXPECT_FALSE(looks.service->batchLabel());
    EXPECT_FALSE(looks.service->batchProgress());
    EXPECT_FALSE(looks.service->isBusy());

    // An abort stops without running anything.
    looks.service->beginProcessing(u"Preset"_s, first);
    looks.service->abortBatches();
    // The sum of the first stop, the second stop that found no handlers left, and this abort. The
    // ends and the begin in between must not move the number, or a running batch would take them
    // for a stop.
    EXPECT_EQ(looks.service->batchGeneration(), generation + 3);
    EXPECT_EQ(looks.service->cancelHandlerCount(), 0u);
    EXPECT_EQ(ran.size(), 2);
    looks.service->endProcessing(first);

    // The return value is the state after the toggle, so a new service starts with the edited view
    // and two calls lead back to it.
    EXPECT_TRUE(looks.service->toggleShowOriginal());
    EXPECT_FALSE(looks.service->toggleShowOriginal());
}

// The stop meets four kinds of photo: 0 to 4 have an earlier baked file, 5 has an earlier look
// whose file is gone, 6 to 50 were touched but had no look, and 51 to 199 were not reached. The
// first two kinds must get their old values back, and the others must end without a look.
TEST(LrLookBatches, AStopDuringA200PhotoBatchPutsEveryTouchedPhotoBack)
{
    Looks looks;
    std::vector<ImageItem> photos;
    for (int i = 0; i < 200; ++i)
        photos.push_back(looks.addPhoto(u"p%1.jpg"_s.arg(i, 3, 10, QChar(u'0'))));
    // Earlier looks, baked and settled before the batch: 0..4 keep their
    // files; 5 loses its file before the stop.
    std::map<int, QString> earlier;
    for (int i = 0; i <= 5; ++i) {
        // Each photo gets its own contrast, 10 for photo 0 up to 15 for photo 5, so a restore that
        // mixed up two photos would fail the comparison of values.
        earlier[i] = bakeByTimer(looks, photos[i], {{u"Contrast2012"_s, 10.0 + i}});
        ASSERT_NE(earlier[i], photos[i].path());
    }
    ASSERT_FALSE(looks.service->pendingSnapshot()) << "idle: the pending snapshot ended with the last bake";
    const QSet<QString> before = bakedSet(looks);
    ASSERT_EQ(before.size(), 6);

    // A preset batch as the library runs it, stopped by the user at the
    // 51st photo; photo 5's earlier file is lost on the way.
    int undone = 0;
    const CancelHandler undo = makeCancelHandler([&undone] { ++undone; });
    // Read once before the loop. The stop raises the service's number, and the mismatch at the top
    // of the loop is how the batch learns that it must end.
    const qint64 generation = looks.service->batchGeneration();
    looks.service->beginProcessing(u"Preset"_s, undo);
    std::optional<QCoro::Task<bool>> running;
    int touched = 0;
    for (const ImageItem &photo : photos) {
        if (looks.service->batchGeneration() != generation)
            break;
        // Each call carries a single photo, so the number of photos cannot reveal a batch; the
        // flag has to say it.
        looks.service->applyValues({looks.current(photo)}, kBatchValues, {.preview = false, .batch = true});
        ++touched;
        looks.service->reportProgress(touched, int(photos.size()));
        // The 20th photo is index 19, which had no look before. The task is kept in an optional
        // outside the loop because it is awaited only after the stop.
        if (touched == 20)
            running.emplace(looks.service->ensureBaked(photo.id())); // in flight during the stop
        // Photo 5 was changed as the sixth, so by now its old file is needed only for a possible
        // undo. Deleting it here makes the restore find the values without their file.
        if (touched == 30)
            QFile::remove(earlier[5]);
        // Called while index 50 is being handled. The loop then moves to index 51, sees the new
        // generation and breaks, so the count stays at 51.
        if (touched == 51)
            looks.service->cancelProcessing();
    }
    looks.service->endProcessing(undo);
    EXPECT_EQ(touched, 51) << "the batch stops before its next photo";
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(looks.service->pendingSnapshot());

    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const ImageItem now = looks.current(photos[i]);
        const LookAssignment *look = looks.service->lookForId(photos[i].id());
        if (i <= 5) {
            ASSERT_NE(look, nullptr);
            EXPECT_EQ(look->values, (LrValues {{u"Contrast2012"_s, 10.0 + i}}));
            // Back on the earlier file at once; without it, on the source
            // and stale.
            EXPECT_EQ(now.path(), i < 5 ? earlier[i] : photos[i].path());
            EXPECT_EQ(look->isStale(), i == 5);
        } else {
            EXPECT_EQ(look, nullptr) << "the photo had no look before the batch";
            EXPECT_EQ(now.path(), photos[i].path());
        }
    }

    // The bake that ran during the stop finds its look replaced: its file
    // goes.
    ASSERT_TRUE(running);
    // Checks only that the task ended within the minute: the optional is tested, not the bool
    // inside it. The bake's outcome is judged by the files on disk.
    EXPECT_TRUE(awaitTask(std::move(*running), 60000));
    // The six earlier files less the one deleted on the way: five, with nothing left from the
    // batch or from the bake in flight.
    QSet<QString> expected = before;
    expected.remove(earlier[5]);
    EXPECT_EQ(bakedSet(looks), expected);

    // Photo 5 is baked again 300 ms after the stop.
    looks.clock.advance(299ms);
    EXPECT_EQ(looks.service->bakesRunning(), 0);
    looks.clock.advance(1ms);
    const ImageItem five = photos[5];
    // The look is used without a null check, because the loop above has already asserted that
    // photo 5 has one.
    ASSERT_TRUE(spinUntil([&] { return !looks.service->lookForId(five.id())->isStale(); }, 60000));
    const QString rebaked = looks.current(five).path();
    EXPECT_NE(rebaked, five.path());
    expected.insert(rebaked);
    EXPECT_EQ(bakedSet(looks), expected);
}

// An edit takes a pending snapshot of the state before it, and that snapshot keeps the old baked
// file on disk. Once the new bake ends and the service is idle, the snapshot goes and takes the
// superseded file with it.
TEST(LrLookBatches, ThePendingSnapshotEndsWhenTheServiceIsIdle)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    const QString first = bakeByTimer(looks, photo, kExposure);
    looks.service->applyValues({looks.current(photo)}, {{u"Exposure2012"_s, 0.8}}, {.preview = false});
    ASSERT_TRUE(looks.service->pendingSnapshot());
    EXPECT_TRUE(QFile::exists(first));
    looks.clock.advance(450ms);
    ASSERT_TRUE(spinUntil([&] { return !looks.service->isBusy(); }, 60000));
    EXPECT_FALSE(looks.service->pendingSnapshot());
    EXPECT_TRUE(looks.service->retainedBakedFiles().empty());
    EXPECT_FALSE(QFile::exists(first)) << "superseded while only the pending snapshot named it";
    const QString second = looks.current(photo).path();

    // A stop now has nothing to put back.
    looks.service->cancelProcessing();
    EXPECT_EQ(looks.current(photo).path(), second);
    EXPECT_EQ(bakedSet(looks), QSet<QString> {second});
}

// A baked file stays as long as a look or a snapshot names it. Each row removes the last name in
// another way and checks which of the two files is left.
TEST(LrLookBatches, ASnapshotKeepsTheFilesItNamesUntilItGoes)
{
    struct Row
    {
        const char *tag;
        bool secondSnapshot; // another snapshot names the first file too
        bool restore; // the screen undoes instead of discarding
    };
    const Row rows[] = {
        {"discarded: the superseded file goes", false, false},
        {"discarded, another snapshot names it: it stays", true, false},
        {"restored: the photo is back on it, the newer file goes", false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Looks looks;
        const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
        const QString first = bakeByTimer(looks, photo, kExposure);
        // Taken between the two bakes, so it names the first file. The pending snapshot of the
        // second edit is gone when bakeByTimer returns, which leaves this one to hold that file.
        const LookSnapshotPtr snapshot = looks.service->takeSnapshot({looks.current(photo)});
        LookSnapshotPtr other;
        if (row.secondSnapshot)
            other = looks.service->takeSnapshot({looks.current(photo)});
        const QString second = bakeByTimer(looks, photo, {{u"Exposure2012"_s, 0.9}});
        ASSERT_NE(second, first);
        EXPECT_TRUE(QFile::exists(first)) << "a snapshot names it";
        EXPECT_TRUE(looks.service->retainedBakedFiles().contains(first));

        if (row.restore) {
            looks.service->restoreSnapshot(snapshot);
            EXPECT_EQ(looks.current(photo).path(), first);
            EXPECT_FALSE(looks.service->lookForId(photo.id())->isStale()) << "its file shows it: no bake";
            EXPECT_EQ(looks.service->lookForId(photo.id())->values, kExposure);
            // After the restore no look and no snapshot names the second file, so it goes at once.
            EXPECT_EQ(bakedSet(looks), QSet<QString> {first});
            EXPECT_EQ(looks.service->bakesRunning(), 0);
        } else {
            looks.service->discardSnapshot(snapshot);
            EXPECT_EQ(QFile::exists(first), row.secondSnapshot);
            EXPECT_TRUE(QFile::exists(second)) << "the look uses it";
            if (other)
                looks.service->discardSnapshot(other);
            // Holds in both discarding rows: with one snapshot the file went at the first discard,
            // with two it goes only now.
            EXPECT_FALSE(QFile::exists(first));
        }
        // Twice does nothing.
        looks.service->discardSnapshot(snapshot);
        EXPECT_EQ(looks.service->snapshots().size(), 0u);
    }
}

// Holds until the photo's preview holder has an image.
bool waitForPreview(Looks &looks, const QString &id)
{
    return spinUntil(
        [&] {
            // Looked up anew in each round, since there may be no holder yet. The lookup returns a
            // pointer that can be null, while previewImage() returns a reference.
            PreviewImageHolder *holder = looks.service->findPreviewImage(id);
            return holder && holder->hasImage();
        },
        60000);
}

// After a bake the preview has to bridge the time until the baked file can be shown. It is dropped
// 2500 ms later, unless a newer change has made the look stale again.
TEST(LrLookPreviews, APreviewStaysUntilTheBakedFileIsShownThenDrops)
{
    struct Row
    {
        const char *tag;
        bool changeAfterBake;
        bool removeLook;
        bool emptiedAfter2500ms;
    };
    const Row rows[] = {
        {"baked: dropped 2.5 s later", false, false, true},
        {"changed after the bake: kept", true, false, false},
        {"look removed after the bake: the plain source, then dropped", false, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Looks looks;
        const ImageItem photo = looks.addPhoto(u"a.jpg"_s, 120, 80);
        looks.service->applyValues({photo}, kExposure);
        ASSERT_TRUE(waitForPreview(looks, photo.id()));
        // One reference serves the whole row: the late drop empties the holder but keeps the
        // object, so hasImage() can still be asked afterwards.
        PreviewImageHolder &holder = looks.service->previewImage(photo.id());
        EXPECT_EQ(holder.image().width(), 120) << "a preview edge above the photo's keeps its size";
        EXPECT_EQ(looks.service->lookForId(photo.id())->previewGeneration, 1);
        ASSERT_TRUE(looks.bake(photo));
        EXPECT_TRUE(holder.hasImage()) << "kept until the baked file's thumbnail is made";
        // Without a preview of its own this change leaves the old image in place, so a kept image
        // can only mean that the drop was skipped.
        if (row.changeAfterBake)
            looks.service->applyValues({looks.current(photo)}, {{u"Exposure2012"_s, 0.7}}, {.preview = false});
        if (row.removeLook) {
            // A copy of the look's preview, needed to tell when the plain source has replaced it:
            // the holder has an image both before and after.
            const QImage preview = holder.image();
            looks.service->applyValues({looks.current(photo)}, {{u"Exposure2012"_s, 0.0}});
            EXPECT_EQ(looks.current(photo).path(), photo.path());
            ASSERT_TRUE(spinUntil([&] { return holder.hasImage() && holder.image() != preview; }, 60000))
                << "the source replaces the look's preview";
        }
        // In the row changed after the bake, the new 450 ms bake delay also ends within this step,
        // and the preview must outlast that too.
        looks.clock.advance(2499ms);
        EXPECT_TRUE(holder.hasImage());
        looks.clock.advance(1ms);
        EXPECT_EQ(holder.hasImage(), !row.emptiedAfter2500ms);
    }
}

// The gate holds the preview back until the bake is done. Its result then arrives for a photo that
// already shows its baked file, and must be thrown away.
TEST(LrLookPreviews, APreviewThatFinishesAfterTheBakeIsNotShown)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    looks.gate.close();
    looks.service->applyValues({photo}, kExposure);
    // The bake may start only once the preview is known to wait at the gate; otherwise the order
    // under test would be left to chance.
    ASSERT_TRUE(spinUntil([&] { return looks.gate.waitingCount() > 0; }, 60000));
    EXPECT_EQ(looks.service->previewingId(), std::optional<QString>(photo.id()));
    ASSERT_TRUE(looks.bake(photo)) << "a pure-table bake needs no strip render";
    looks.gate.open();
    ASSERT_TRUE(spinUntil([&] { return !looks.service->previewRunning(); }, 60000));
    PreviewImageHolder *holder = looks.service->findPreviewImage(photo.id());
    EXPECT_TRUE(!holder || !holder->hasImage());
    EXPECT_FALSE(looks.service->previewingId());
}

// The limit counts images, not looks: photos above it keep their look and an empty holder. With
// 200 photos and a limit of 150, indices 0 to 49 are emptied.
TEST(LrLookPreviews, BatchPreviewsAboveTheLimitAreEmptiedOldestFirst)
{
    struct Row
    {
        const char *tag;
        bool lowResource;
        int photos;
        int limit;
    };
    const Row rows[] = {{"a normal machine", false, 200, 150}, {"a low-resource machine", true, 60, 40}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Looks looks(row.lowResource);
        QList<ImageItem> photos;
        for (int i = 0; i < row.photos; ++i)
            photos << looks.addPhoto(u"p%1.jpg"_s.arg(i, 3, 10, QChar(u'0')));
        looks.service->applyValues(photos, kExposure);
        // Both conditions are needed, as an empty queue can still have its last preview running.
        ASSERT_TRUE(spinUntil([&] { return !looks.service->previewRunning() && looks.service->previewQueue().empty(); },
                              120000));
        EXPECT_EQ(int(looks.service->previewOrder().size()), row.limit);
        const int evicted = row.photos - row.limit;
        for (int i = 0; i < row.photos; ++i) {
            SCOPED_TRACE(i);
            const LookAssignment *look = looks.service->lookForId(photos[i].id());
            ASSERT_NE(look, nullptr);
            const PreviewImageHolder *holder = looks.service->findPreviewImage(photos[i].id());
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->hasImage(), i >= evicted);
            // A generation of -1 marks a look without a preview, so it is not taken for one whose
            // preview is up to date.
            EXPECT_EQ(look->previewGeneration, i >= evicted ? look->generation : -1);
        }
        // Batch looks nobody works on: stale, but not busy.
        EXPECT_FALSE(looks.service->isBusy());
        // An evicted photo asked for again gets its preview back.
        looks.service->queuePreview(photos[0].id());
        ASSERT_TRUE(waitForPreview(looks, photos[0].id()));
        // The evicted count is also the index of the oldest preview left: with 50 evicted, photo
        // 50 makes room for photo 0.
        EXPECT_FALSE(looks.service->findPreviewImage(photos[evicted].id())->hasImage())
            << "the oldest one left is evicted in its place";
        EXPECT_EQ(looks.service->previewOrder().back(), photos[0].id());
    }
}

TEST(LrLookPreviews, AFailedPreviewIsLoggedAndTheLookStaysStale)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    // Overwritten only after the photo is in the store, so adding it succeeds and the failure
    // comes from decoding during the preview.
    QFile broken(photo.path());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("no longer a photo");
    broken.close();
    looks.service->applyValues({photo}, kExposure);
    ASSERT_TRUE(spinUntil([&] { return !looks.service->previewRunning(); }, 60000));
    EXPECT_EQ(looks.logLines.filter(u"Lightroom preview failed: "_s).size(), 1)
        << looks.logLines.join(u'\n').toStdString();
    // Unlike a failed bake, a failed preview does not settle the look. The fake clock stands still
    // here, so the bake timer does not run either.
    EXPECT_TRUE(looks.service->lookForId(photo.id())->isStale());
    EXPECT_TRUE(looks.service->previewQueue().empty()) << "not queued again by the queue itself";
}

TEST(LrLookPreviews, APreviewWhoseStoringThrowsLetsTheNextPreviewRun)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    // Asked for before any edit, so that the holder exists and the throwing listener can be
    // connected to it.
    PreviewImageHolder &holder = looks.service->previewImage(photo.id());
    bool thrown = false;
    // The signal is emitted while the finished image is being stored, and the lambda runs directly
    // inside that emit, so the exception reaches the storing code and not the render.
    const QMetaObject::Connection failing = QObject::connect(&holder, &PreviewImageHolder::changed, [&thrown] {
        // The exchange sets the flag and returns its old value, so only the first emit throws.
        if (!std::exchange(thrown, true))
            throw std::runtime_error("no memory for the preview");
    });
    looks.service->applyValues({photo}, kExposure);
    ASSERT_TRUE(spinUntil([&] { return thrown && !looks.service->previewRunning(); }, 60000));
    EXPECT_EQ(looks.logLines.filter(u"Lightroom preview failed: no memory for the preview"_s).size(), 1)
        << looks.logLines.join(u'\n').toStdString();

    QObject::disconnect(failing);
    looks.service->applyValues({looks.current(photo)}, {{u"Exposure2012"_s, 0.7}});
    // The second change gives generation 2. Reaching it shows that the exception did not leave the
    // queue marked as running.
    ASSERT_TRUE(spinUntil([&] { return looks.service->lookForId(photo.id())->previewGeneration == 2; }, 60000))
        << "the next change gets its preview";
    EXPECT_TRUE(holder.hasImage());
}

} // namespace
} // namespace tv
