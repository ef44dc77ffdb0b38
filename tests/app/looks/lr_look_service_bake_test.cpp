// Looks per photo and their bakes: the delays and preview edges on the fake
// clock, neutral looks, re-targeting, the shared table question, and bakes
// against the real host with the real ImageStore.

#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/workers/lr_worker.h"
#include "app/photos/image_store.h"
#include "built_in_model.h"
#include "look_service_fixture.h"
#include "lr_codec_front.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::awaitTask;

// Several checks below spell out the 0.5 in merged values, so a change here has to be made there
// too.
const LrValues kExposure {{u"Exposure2012"_s, 0.5}};
// The %1 takes the white balance through arg(). There is a Temperature but no tint, and
// IncrementalTemperature is +10, which the white balance test expects to find overridden by 0.
const QString kPresetXmp = u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Exposure2012=\"+1.00\" "
                           "crs:WhiteBalance=\"%1\" crs:Temperature=\"5000\" crs:IncrementalTemperature=\"+10\"/>"
                           "</rdf:RDF></x:xmpmeta>"_s;

// Inherits the fixture's constructors, so a test can pass the low-resource flag and its own links.
struct Looks : testing::LookServiceFixture
{
    using LookServiceFixture::LookServiceFixture;
};

// The number of photos, dragging and the machine's resources together pick the preview edge, the
// bake delay and the fast flag. One photo gets a timer; several get none and are baked when asked
// for.
TEST(LrLookServiceLooks, EdgesDelaysAndBatchesFollowTheChange)
{
    struct Row
    {
        const char *tag;
        bool lowResource;
        int photos;
        bool interactive;
        int edge;
        std::chrono::milliseconds delay; // 0: no timer, a batch look
        bool fast;
    };
    // For one photo, dragging lowers the edge from 1200 to 720 and stretches the delay from 450 to
    // 2500 ms. For three photos the edge stays at 640 and dragging sets the fast flag instead.
    const Row rows[] = {
        {"one photo", false, 1, false, 1200, 450ms, false},
        {"one photo, dragging", false, 1, true, 720, 2500ms, false},
        {"three photos", false, 3, false, 640, 0ms, false},
        {"three photos, dragging", false, 3, true, 640, 0ms, true},
        {"one photo, low resource", true, 1, false, 900, 450ms, false},
        {"one photo, dragging, low resource", true, 1, true, 480, 2500ms, false},
        {"three photos, low resource", true, 3, false, 480, 0ms, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Looks looks(row.lowResource);
        QList<ImageItem> photos;
        for (int i = 0; i < row.photos; ++i)
            photos << looks.addPhoto(u"p%1.jpg"_s.arg(i));
        const LrLookService::ApplyOptions options {.interactive = row.interactive};
        looks.service->applyValues(photos, kExposure, options);
        for (const ImageItem &photo : photos) {
            // at() throws for an unknown id, so this also checks that each photo of the group got
            // an entry.
            EXPECT_EQ(looks.service->previewEdges().at(photo.id()), row.edge);
            EXPECT_EQ(looks.service->previewFast().at(photo.id()), row.fast);
            ASSERT_NE(looks.service->lookFor(photo), nullptr);
            EXPECT_TRUE(looks.service->lookFor(photo)->isStale());
        }
        if (row.delay == 0ms) {
            EXPECT_EQ(looks.clock.activeTimerCount(), 0);
            // Busy only while their previews are made; then stale, but
            // nobody works on them: baked when asked for.
            EXPECT_TRUE(looks.service->isBusy());
            ASSERT_TRUE(testing::spinUntil(
                [&] { return !looks.service->previewRunning() && looks.service->previewQueue().empty(); }, 60000));
            // Two different questions: the pending count covers looks that somebody works on and
            // is 0 here, while hasPendingBakes below is true for a stale look even if nothing is
            // scheduled.
            EXPECT_EQ(looks.service->pendingCount(), 0);
            EXPECT_FALSE(looks.service->isBusy());
            QStringList ids;
            for (const ImageItem &photo : photos)
                ids << photo.id();
            EXPECT_TRUE(looks.service->hasPendingBakes(ids));
            continue;
        }
        // A second change restarts the wait: only the last one is baked.
        looks.clock.advance(row.delay - 100ms);
        looks.service->applyValues(photos, {{u"Exposure2012"_s, 0.6}}, options);
        // With a delay of 450 ms the first change is now 350 + 449 = 799 ms old and nothing has
        // been baked, so the second change did replace the first timer.
        looks.clock.advance(row.delay - 1ms);
        EXPECT_EQ(looks.service->bakesRunning(), 0);
        EXPECT_TRUE(looks.service->isBusy());
        looks.clock.advance(1ms);
        // The timer starts the bake inside the clock step, so it is already counted before any
        // event loop runs.
        EXPECT_EQ(looks.service->bakesRunning(), 1);
        EXPECT_TRUE(looks.bake(photos.first()));
        EXPECT_FALSE(looks.service->isBusy());
        EXPECT_EQ(looks.current(photos.first()).path(), *looks.service->lookFor(photos.first())->bakedPath);
    }
}

// Setting the only override back to its default leaves nothing to render. The look is removed
// instead of baked, the store gets the source path back, and the baked file goes.
TEST(LrLookServiceLooks, ANeutralLookIsRemovedAndThePhotoGoesBackToItsSource)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    looks.service->applyValues({photo}, kExposure);
    ASSERT_TRUE(looks.bake(photo));
    const QString baked = looks.current(photo).path();
    ASSERT_NE(baked, photo.path());
    ASSERT_TRUE(QFile::exists(baked));
    // Kept to show that the way back to the source counts as a path change too, just as a bake
    // does.
    const qint64 revision = looks.service->pathRevision();

    looks.service->applyValues({looks.current(photo)}, {{u"Exposure2012"_s, 0.0}});
    EXPECT_EQ(looks.service->lookForId(photo.id()), nullptr);
    EXPECT_EQ(looks.current(photo).path(), photo.path());
    EXPECT_EQ(looks.current(photo).thumbnailPath(), std::optional<QString>(QString()));
    EXPECT_GT(looks.service->pathRevision(), revision);
    EXPECT_FALSE(QFile::exists(baked));
    // Only the preview's late drop is left to run; no bake timer.
    looks.clock.advance(2500ms);
    EXPECT_EQ(looks.clock.activeTimerCount(), 0);
}

// An override is stored only if it changes the result, measured against the preset when the look
// has one and against the slider default otherwise.
TEST(LrLookServiceLooks, ValuesKeepOnlyWhatMattersAndSlidersShowTheLook)
{
    Looks looks;
    looks.service->setPresets({std::make_shared<const LrPreset>(u"p"_s, u"P"_s, kPresetXmp.arg(u"As Shot"_s))});
    const ImageItem plain = looks.addPhoto(u"plain.jpg"_s);
    const ImageItem preset = looks.addPhoto(u"preset.jpg"_s);
    // Set directly on the look, without applyValues, so no values, preview or bake come with the
    // preset.
    looks.service->ensureLook(preset).presetId = u"p"_s;

    // Sharpness at its default of 25 is neutral without a preset; the
    // preset's own Exposure2012 is overridden even by a neutral 0.
    looks.service->applyValues({plain}, {{u"Sharpness"_s, 25}, {u"Contrast2012"_s, 10}});
    looks.service->applyValues({preset}, {{u"Exposure2012"_s, 0}});
    EXPECT_EQ(looks.service->lookFor(plain)->values, (LrValues {{u"Contrast2012"_s, 10}}));
    EXPECT_EQ(looks.service->lookFor(preset)->values, (LrValues {{u"Exposure2012"_s, 0}}));

    const struct
    {
        const char *tag;
        ImageItem photo;
        QString key;
        double expected;
    } rows[] = {
        {"an override", plain, u"Contrast2012"_s, 10},
        {"neither override nor preset: the slider default", plain, u"Sharpness"_s, 25},
        {"the preset's value", preset, u"IncrementalTemperature"_s, 10},
        {"an override of the preset", preset, u"Exposure2012"_s, 0},
    };
    // The rows walk through the order of lookup: the override first, then the preset, then the
    // slider default. For the preset photo, Exposure2012 gives the override 0 and not the preset's
    // 1.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(looks.service->currentValue(row.photo, row.key), row.expected);
    }
    // A photo without a look falls through to the slider default.
    EXPECT_EQ(looks.service->currentValue(looks.addPhoto(u"none.jpg"_s), u"Sharpness"_s), 25);
}

// A look belongs to a photo id and to the source file it was made for. When the id gets another
// file, lookFor hides the look, and the next edit moves it to the new file.
TEST(LrLookServiceLooks, APhotoGivenAnotherFileLosesItsLookUntilTheNextEdit)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    looks.service->applyValues({photo}, kExposure);
    const QString other = looks.dir.filePath(u"other.jpg"_s);
    ASSERT_TRUE(testing::writeJpegFixture(other.toStdString(), 64, 48));
    // Copies all fields, so the new item has the same id and differs only in its path.
    ImageItem::Fields fields = photo.fields();
    fields.path = other;
    ASSERT_TRUE(looks.images.replaceImage(ImageItem(fields)));

    EXPECT_EQ(looks.service->lookFor(looks.current(photo)), nullptr);
    looks.service->applyValues({looks.current(photo)}, {{u"Contrast2012"_s, 5}});
    const LookAssignment *look = looks.service->lookFor(looks.current(photo));
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->sourcePath, other);
    // The earlier exposure is still there, so the look was hidden rather than deleted, and the new
    // edit was merged into it.
    EXPECT_EQ(look->values, (LrValues {{u"Contrast2012"_s, 5}, {u"Exposure2012"_s, 0.5}}));

    // Photos without looks: nothing removed, nobody told.
    const ImageItem without = looks.addPhoto(u"b.jpg"_s);
    int changed = 0;
    // Connected only now, so the edits above are not counted and the 0 is about removeLooks alone.
    QObject::connect(looks.service.get(), &LrLookService::changed, [&changed] { ++changed; });
    EXPECT_EQ(looks.service->removeLooks({without}), 0);
    EXPECT_EQ(changed, 0);
    // The look that moved to the new file can be baked from it.
    EXPECT_TRUE(looks.bake(photo));
}

// A second caller joins the question that is already under way instead of sending its own, and
// later callers are answered from the cache.
TEST(LrLookServiceLooks, TwoCallersShareOneTableQuestion)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    // A reference to the service's own look. Writing the values here starts no preview and no
    // bake, either of which might send a table question and spoil the count.
    LookAssignment &look = looks.service->ensureLook(photo);
    look.values = kExposure;
    // Both tasks are created before either is awaited. Awaiting the first one here would let the
    // second be answered from the cache, and sharing would not be tested.
    auto first = looks.service->lutInfoFor(look);
    auto second = looks.service->lutInfoFor(look);
    const auto a = awaitTask(std::move(first));
    const auto b = awaitTask(std::move(second));
    // The outer optional tells that the task ended in time; the inner one, checked next, tells
    // that there was an answer.
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->has_value() && b->has_value());
    EXPECT_EQ((*a)->cube, (*b)->cube);
    EXPECT_EQ(looks.opCount(u"lutinfo"_s), 1);
    // Answered from the cache afterwards.
    EXPECT_TRUE(awaitTask(looks.service->lutInfoFor(look)));
    EXPECT_EQ(looks.opCount(u"lutinfo"_s), 1);
}

// Two callers for the same photo share one render. The file name is built from the photo id, the
// look's generation and the wall clock in microseconds.
TEST(LrLookServiceBaking, TwoCallersGetOneBakeNamedAfterThePhotoAndGeneration)
{
    Looks looks;
    const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
    looks.service->applyValues({photo}, kExposure);
    auto first = looks.service->ensureBaked(photo.id());
    auto second = looks.service->ensureBaked(photo.id());
    EXPECT_EQ(awaitTask(std::move(first), 60000), std::optional<bool>(true));
    EXPECT_EQ(awaitTask(std::move(second), 60000), std::optional<bool>(true));
    EXPECT_EQ(looks.codec.calls["bakeLut"], 1);
    ASSERT_EQ(looks.bakedFiles().size(), 1);
    // The wall time is that of the fake clock, which makes the name in the folder predictable.
    const qint64 micros
        = std::chrono::duration_cast<std::chrono::microseconds>(looks.clock.wallNow().time_since_epoch()).count();
    // The 1 after the f is the generation after one change. The next change below leads to 2,
    // which keeps the names apart even if the clock has not moved.
    EXPECT_EQ(looks.bakedFiles().first(), photo.id() + u"_f1_"_s + QString::number(micros) + u".jpg"_s);
    const ImageItem now = looks.current(photo);
    EXPECT_EQ(now.path(), looks.looksFolder() + u'/' + looks.bakedFiles().first());
    EXPECT_EQ(now.thumbnailPath(), std::optional<QString>(QString()));
    // Two callers, one bake, so the path changed once.
    EXPECT_EQ(looks.service->pathRevision(), 1);

    // A newer bake supersedes the file, which goes.
    const QString superseded = now.path();
    looks.service->applyValues({now}, {{u"Exposure2012"_s, 0.7}});
    ASSERT_TRUE(looks.bake(photo));
    EXPECT_FALSE(QFile::exists(superseded));
    EXPECT_EQ(looks.bakedFiles().size(), 1);
    EXPECT_TRUE(looks.bakedFiles().first().startsWith(photo.id() + u"_f2_"_s));
    // The edit was given an item whose path was the baked file, yet the source is still the
    // original. Otherwise the second bake would render the look on top of the first one.
    EXPECT_EQ(looks.service->lookFor(looks.current(photo))->sourcePath, photo.path());
}

// The result of a bake counts only if the look's generation is still the one it started with. Here
// the look moves from 1 to 2 while the first bake runs, so that file is dropped and the timer has
// to bake the new values.
TEST(LrLookServiceBaking, AChangeDuringABakeDropsItsFileAndBakesAgain)
{
    for (const bool timerDuringTheBake : {false, true}) {
        SCOPED_TRACE(timerDuringTheBake ? "the delay ends while the first bake runs" : "the delay ends after it");
        Looks looks;
        const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
        looks.service->applyValues({photo}, kExposure);
        // Starts the bake with exposure 0.5; the change to 0.9 right below comes before its result
        // can be taken over.
        auto running = looks.service->ensureBaked(photo.id());
        looks.service->applyValues({photo}, {{u"Exposure2012"_s, 0.9}});
        // The timer fires while a bake for the same photo is running. If its request only joined
        // that bake, the new values would stay unbaked with no timer left.
        if (timerDuringTheBake)
            looks.clock.advance(450ms);
        // The task gives true although its file is dropped, so true does not mean that the look is
        // up to date; isStale() tells that.
        EXPECT_EQ(awaitTask(std::move(running), 60000), std::optional<bool>(true));
        if (!timerDuringTheBake) {
            EXPECT_TRUE(looks.bakedFiles().isEmpty());
            EXPECT_EQ(looks.current(photo).path(), photo.path());
            EXPECT_TRUE(looks.service->lookFor(photo)->isStale());
            looks.clock.advance(450ms);
        }
        // Nobody else asks: the timer's own bake must bake the new values.
        ASSERT_TRUE(testing::spinUntil(
            [&] {
                const LookAssignment *look = looks.service->lookForId(photo.id());
                return look && !look->isStale();
            },
            60000));
        ASSERT_EQ(looks.bakedFiles().size(), 1);
        EXPECT_TRUE(looks.bakedFiles().first().startsWith(photo.id() + u"_f2_"_s));
        EXPECT_EQ(looks.current(photo).path(), looks.looksFolder() + u'/' + looks.bakedFiles().first());
        // One table bake for each generation, so the outdated result was neither reused nor baked
        // a third time.
        EXPECT_EQ(looks.codec.calls["bakeLut"], 2);
    }
}

// A failed bake must end as firmly as a good one: logged once, no longer pending, the service idle
// and the photo still on its source. A look left pending would keep the service busy.
TEST(LrLookServiceBaking, FailuresAreLoggedAndSettleTheLook)
{
    struct Row
    {
        const char *tag;
        bool folderIsAFile;
    };
    for (const Row row : {Row {"the source cannot be decoded", false}, Row {"the folder cannot be made", true}}) {
        SCOPED_TRACE(row.tag);
        // Declared before the fixture so that it is destroyed after it, and the folder outlives
        // the service that uses it.
        QTemporaryDir support;
        LrLookService::Links links;
        if (row.folderIsAFile) {
            links.supportFolder = support.filePath(u"support"_s);
            // A plain file now sits where the support folder should be, so no folder can be
            // created below it.
            QFile blocker(links.supportFolder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        Looks looks(false, links);
        const ImageItem photo = looks.addPhoto(u"a.jpg"_s);
        if (!row.folderIsAFile) {
            // The destructor closes the file at the end of this block, which writes out the
            // buffered text before the edit is applied.
            QFile broken(photo.path());
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("no longer a photo");
        }
        looks.service->applyValues({photo}, kExposure);
        if (row.folderIsAFile) {
            // Through the timer, whose result nobody reads: the look must
            // still settle.
            looks.clock.advance(450ms);
            // At most 50 rounds of up to 20 ms each, so a bake that never settles cannot hang the
            // test. The checks after the loop would then fail.
            for (int i = 0; i < 50 && looks.service->bakesRunning() > 0; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } else {
            EXPECT_FALSE(looks.bake(photo));
        }
        const QStringList failures = looks.logLines.filter(u"Lightroom bake failed for "_s + photo.path() + u": "_s);
        EXPECT_EQ(failures.size(), 1) << looks.logLines.join(u'\n').toStdString();
        if (!row.folderIsAFile && !failures.isEmpty()) {
            EXPECT_TRUE(failures.first().endsWith(u"Cannot decode "_s + photo.path()));
        }
        EXPECT_FALSE(looks.service->hasPendingBakes({photo.id()}));
        EXPECT_FALSE(looks.service->isBusy());
        EXPECT_EQ(looks.service->bakesRunning(), 0);
        EXPECT_EQ(looks.current(photo).path(), photo.path());
    }
}

// A white balance of Custom in the preset has to come from the RAW itself, so the RAW is developed
// again with the preset's temperature and tint. As Shot and Auto keep using the copy already
// developed.
TEST(LrLookServiceBaking, AnExplicitWhiteBalanceDevelopsTheRawAgain)
{
    struct Row
    {
        const char *tag;
        QString whiteBalance;
        bool developsAgain;
    };
    const Row rows[] = {{"Custom", u"Custom"_s, true}, {"As Shot", u"As Shot"_s, false}, {"Auto", u"Auto"_s, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QStringList developed;
        LrLookService::Links links;
        QTemporaryDir rawDir;
        const QString raw = rawDir.filePath(u"shot.dng"_s);
        const QString again = rawDir.filePath(u"shot_5000_0.jpg"_s);
        ASSERT_TRUE(testing::writeJpegFixture(again.toStdString(), 64, 48));
        // Answers with the same RAW for whatever path is asked. The RAW need not exist, because
        // the develop function below only records its path and returns the JPEG made above.
        links.rawSourceOf = [raw](const QString &) { return std::optional<QString>(raw); };
        // The parameters are taken by value and so are copied into the coroutine's frame. The
        // captures are not: they live in the lambda object, which must outlast the task.
        links.developRaw = [&developed, again](QString path, double temperature,
                                               double tint) -> QCoro::Task<std::optional<QString>> {
            developed << path + u' ' + QString::number(temperature) + u' ' + QString::number(tint);
            co_return again;
        };
        Looks looks(false, links);
        looks.service->setPresets({std::make_shared<const LrPreset>(u"p"_s, u"P"_s, kPresetXmp.arg(row.whiteBalance))});
        const ImageItem photo = looks.addPhoto(u"developed.jpg"_s);

        const auto source = awaitTask(looks.service->developSourceFor(photo.path(), u"p"_s, kExposure));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->path, row.developsAgain ? again : photo.path());
        // The preset's incremental temperature of +10 is overridden by 0 in each row, and the tint
        // likewise, also where nothing is developed again. The caller's exposure of 0.5 passes
        // through.
        EXPECT_EQ(source->values,
                  (LrValues {{u"Exposure2012"_s, 0.5}, {u"IncrementalTemperature"_s, 0}, {u"IncrementalTint"_s, 0}}));
        // The 5000 is the preset's Temperature; the preset names no tint, so 0 is passed.
        EXPECT_EQ(developed, row.developsAgain ? QStringList {raw + u" 5000 0"_s} : QStringList {});

        // Forgets the call made by the direct question above, so the count after the bake is that
        // of the bake alone.
        developed.clear();
        looks.service->ensureLook(photo).presetId = u"p"_s;
        // No preview: it would develop the RAW for itself too.
        looks.service->applyValues({photo}, kExposure, {.preview = false});
        ASSERT_TRUE(looks.bake(photo));
        EXPECT_EQ(developed.size(), row.developsAgain ? 1 : 0);
        // The pattern is anchored at both ends, so the whole line must match, with any number of
        // milliseconds.
        EXPECT_EQ(
            looks.logLines.filter(QRegularExpression(u"^\\[LrBake\\] RAW white balance develop \\d+ms$"_s)).size(),
            row.developsAgain ? 1 : 0);
        // The look stays on the photo's own copy.
        EXPECT_EQ(looks.service->lookFor(looks.current(photo))->sourcePath, photo.path());
    }
}

// An id of ASCII letters, digits, hyphens and underscores, as in the kept row, is used as it is.
// The other rows, with a slash, a dot, other letters or nothing at all, get a stem of "id" and
// lowercase hex digits.
TEST(LrLookServiceBaking, OnlyPlainIdsGoIntoFileNames)
{
    const struct
    {
        const char *id;
        bool kept;
    } rows[]
        = {{"abc-DEF_123", true}, {"../../evil", false}, {"a/b", false}, {"", false}, {"חתונה", false}, {"a.b", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        // The table holds UTF-8 bytes, and the Hebrew row would be garbled by a Latin-1
        // conversion.
        const QString id = QString::fromUtf8(row.id);
        const QString stem = lookFileStem(id);
        if (row.kept) {
            EXPECT_EQ(stem, id);
        } else {
            EXPECT_TRUE(QRegularExpression(u"^id[0-9a-f]+$"_s).match(stem).hasMatch()) << stem.toStdString();
        }
    }
    // Replaced ids must still differ from each other, or the baked files of two photos could end
    // up sharing a stem.
    EXPECT_NE(lookFileStem(u"../a"_s), lookFileStem(u"../b"_s));
}

} // namespace
} // namespace tv
