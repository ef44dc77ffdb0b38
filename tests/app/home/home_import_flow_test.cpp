/*
 * Drives photo imports through a home screen joined to a host, from files written to a temporary
 * folder through to the photo store, the frame store and the snack texts. Tests either await one
 * of the state's import tasks, or trigger a drop and spin the event loop until the store shows the
 * result. The fixture connects the host first and then builds the screen from the services. Part
 * of the work goes on in the background, so several checks on photos and snacks poll instead of
 * reading once.
 */
#include "app/core/core_test_support.h"
#include "app/core/texts.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/raw_develop_service.h"
#include "home_test_support.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QDir>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The import roads of the home screen against the real host: drops of
// folders with photos and frames, the adding drop, and a cancelled RAW
// import.
class HomeImportFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isEnglishNotifier().setValue(false);
        services.connectHost(host.messenger());
        folder = QString::fromStdString(testing::makeTempDir("drop"));
        home = std::make_unique<HomeScreen>(services.screenServices());
        home->resize(1280, 720);
        home->show();
    }
    void TearDown() override
    {
        // The thumbnails of the last import may still be on their way: they
        // are answered before the host they were asked of goes.
        testing::spinUntil([this] { return services.thumbnails.pendingCount() == 0; });
        // The service keeps state outside the fixture, so it is reset here, or one test's RAW
        // files could reach the next.
        RawDevelopService::resetForTesting();
    }

    // Writes a JPEG under the test's folder and returns its full path. A name such as
    // DCIM/IMG_2.jpg needs its subfolder made beforehand. Without a taken text the recipe gets an
    // empty capture time.
    QString jpeg(const QString &name, int width = 60, int height = 40, const std::string &taken = {})
    {
        testing::JpegFixture recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.dateTimeOriginal = taken;
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
        return path;
    }
    QStringList importedNames() const
    {
        QStringList names;
        for (const ImageItem &photo : services.imageStore->images())
            names << photo.displayName();
        return names;
    }
    HomeScreenState &state() { return *home->state(); }

    // Members are destroyed from the last to the first: the screen goes before the services it
    // uses, and the host outlives both.
    testing::HostHarness host;
    testing::HomeServices services;
    QString folder;
    std::unique_ptr<HomeScreen> home;
};

TEST_F(HomeImportFlow, ADroppedFolderBringsItsPhotosInCaptureOrderAndRegistersItsFrames)
{
    QDir().mkpath(folder + u"/DCIM"_s);
    jpeg(u"DCIM/IMG_2.jpg"_s, 60, 40, "2026:06:01 18:30:00");
    // Taken twenty minutes before IMG_2 but written after it, so capture order differs from the
    // order of writing.
    jpeg(u"DCIM/IMG_1.jpg"_s, 40, 60, "2026:06:01 18:10:00");
    const QString frame = jpeg(u"holiday_frame_01.jpg"_s, 600, 400);
    QFile gif(folder + u"/clip.gif"_s);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a");
    gif.close();

    // An event on screen first: the drop replaces it.
    services.addPhoto(u"earlier.jpg"_s);
    state().onDragEntered();
    EXPECT_TRUE(state().dragOver);
    // The drop starts work that the test gets no task for, so the wait below needs both signs: two
    // photos, and the earlier one gone.
    state().onDropDone({folder + u"/DCIM"_s, frame, gif.fileName()});
    EXPECT_FALSE(state().dragOver);
    ASSERT_TRUE(
        testing::spinUntil([&] { return importedNames().size() == 2 && !importedNames().contains(u"earlier.jpg"_s); }));
    EXPECT_EQ(importedNames(), (QStringList {u"IMG_1.jpg"_s, u"IMG_2.jpg"_s}))
        << "capture time, not name or drop order";
    EXPECT_EQ(services.frameStore->frameFileFor(FrameType::landscape), frame) << "a wide frame is a landscape frame";
    EXPECT_EQ(services.imageStore->recentPrints().size(), 1) << "the earlier event went to the history";
    ASSERT_TRUE(testing::spinUntil([&] { return state().lastSnack() == tv::tr(u"הועלו {0} תמונות"_s, {u"2"_s}); }));
    for (const ImageItem &photo : services.imageStore->images())
        EXPECT_EQ(photo.duplicateCount(), 0) << "start from zero is on by default";
}

TEST_F(HomeImportFlow, TheDropSummaryCountsPhotosAndFrames)
{
    const QString photo = jpeg(u"a.jpg"_s);
    const QString frame = jpeg(u"my_frame.jpg"_s, 600, 400);
    ASSERT_TRUE(testing::awaitVoidTask(state().importFiles({photo, frame, folder + u"/notes"_s})));
    ASSERT_TRUE(testing::spinUntil([&] { return importedNames() == QStringList {u"a.jpg"_s}; }));
    ASSERT_TRUE(testing::spinUntil([&] { return state().lastSnack() == tv::tr(u"הועלו {0} תמונות"_s, {u"1"_s}); }));
    const QStringList shown = state().snacks();
    // indexOf gives -1 for a snack that was not shown, so the two checks below prove that both
    // appeared, the frame report first.
    const qsizetype frames = shown.indexOf(tv::tr(u"מסגרות נרשמו: אורך {0} • רוחב {1}{2}"_s, {u"לא"_s, u"כן"_s, {}}));
    const qsizetype summary = shown.indexOf(tv::tr(u"הועלו {0} תמונות ו-{1} מסגרות"_s, {u"1"_s, u"1"_s}));
    EXPECT_GE(frames, 0);
    EXPECT_GT(summary, frames) << shown.join(u" | "_s).toStdString();

    state().routeOpen = true;
    ASSERT_TRUE(testing::awaitVoidTask(state().importFiles({jpeg(u"b.jpg"_s)})));
    // The predicate is never true, so this just runs events for 100 ms and gives a wrongly started
    // import time to show itself.
    testing::spinUntil([] { return false; }, 100);
    EXPECT_EQ(importedNames(), QStringList {u"a.jpg"_s}) << "drops wait while the enlargements screen is open";
}

TEST_F(HomeImportFlow, AnAddingDropCountsCopiesInsteadOfDuplicatingPhotos)
{
    state().dropAddsImages = true;
    const QString a = jpeg(u"a.jpg"_s);
    const QString b = jpeg(u"b.jpg"_s);
    ASSERT_TRUE(testing::awaitVoidTask(state().addDroppedImages({a, a})));
    ASSERT_EQ(services.imageStore->images().size(), 1);
    EXPECT_EQ(services.imageStore->images().front().duplicateCount(), 2) << "the same new file twice: 2 copies";
    EXPECT_TRUE(state().pendingDropCounts.isEmpty());

    // One path is known and one is new: a.jpg goes from 2 to 3 copies and b.jpg enters with 1.
    ASSERT_TRUE(testing::awaitVoidTask(state().addDroppedImages({a, b})));
    ASSERT_EQ(importedNames(), (QStringList {u"a.jpg"_s, u"b.jpg"_s}));
    EXPECT_EQ(services.imageStore->images()[0].duplicateCount(), 3) << "a photo on screen gets one more copy";
    EXPECT_EQ(services.imageStore->images()[1].duplicateCount(), 1);

    ASSERT_TRUE(testing::awaitVoidTask(state().addDroppedImages({folder + u"/missing.jpg"_s})));
    EXPECT_TRUE(state().lastSnack().startsWith(u"חלק מהתמונות לא הועלו: "_s)) << state().lastSnack().toStdString();
    EXPECT_TRUE(state().pendingDropCounts.isEmpty()) << "a failed path leaves nothing pending";
}

TEST_F(HomeImportFlow, AnImportThatThrowsSaysSoInsteadOfEscaping)
{
    services.addPhoto(u"earlier.jpg"_s);
    services.filePicker->answer = {u"/photos/a.jpg"_s};
    // The exception is thrown inside the picker call, so the task has to catch it, show its text
    // and clear uploading. A true result from the await means that the task ended.
    services.filePicker->onPick = [] { throw std::runtime_error("the picker went away"); };
    ASSERT_TRUE(testing::awaitVoidTask(state().pickAndImport(), 5000));
    services.filePicker->onPick = {};
    EXPECT_EQ(state().lastSnack(), tv::tr(u"שגיאה בהעלאת תמונות: {0}"_s, {u"the picker went away"_s}));
    EXPECT_FALSE(state().uploading);
    EXPECT_EQ(services.imageStore->images().size(), 1) << "nothing was replaced";
}

TEST_F(HomeImportFlow, CancellingARawImportLeavesTheEventEmpty)
{
    QStringList raws;
    for (int i = 0; i < 4; ++i) {
        testing::DngFixture recipe;
        recipe.width = 640;
        recipe.height = 480;
        const QString path = folder + u"/RAW_%1.dng"_s.arg(i);
        ASSERT_TRUE(testing::writeDngFixture(path.toStdString(), recipe));
        raws << path;
    }
    services.addPhoto(u"earlier.jpg"_s);
    services.filePicker->answer = raws;
    // Cancelled from the progress card as soon as the import has started.
    bool sawProgressCard = false;
    services.filePicker->onPick = [&] {
        // With a zero delay the cancel waits for a later pass of the event loop, when the import
        // is under way. Cancelling directly in onPick would come before there was anything to
        // cancel.
        QTimer::singleShot(0, [&] {
            sawProgressCard = state().uploading && state().uploadHasRaw
                && state().lastSnack() == tv::tr(u"מפתח קבצי RAW ברקע... אפשר להמשיך לעבוד"_s);
            state().cancelUpload();
            EXPECT_FALSE(state().uploading);
        });
    };
    auto importing = state().pickAndImport();
    ASSERT_TRUE(testing::awaitVoidTask(std::move(importing), 60000));
    EXPECT_TRUE(sawProgressCard) << "the progress card stays while RAW files develop";
    // The callback would cancel the second import too, so it is removed before the files are
    // picked again.
    services.filePicker->onPick = {};
    EXPECT_TRUE(services.imageStore->images().isEmpty());
    // The old event was archived before the cancel took hold: it is in the history, and the screen
    // stays empty.
    EXPECT_EQ(services.imageStore->recentPrints().size(), 1);
    EXPECT_EQ(state().lastSnack(), tv::tr(u"הטעינה בוטלה"_s));
    EXPECT_EQ(services.filePicker->lastOptions.initialFolder, QString()) << "no folder stored before";
    EXPECT_EQ(services.preferences->getString(u"last_import_dir"_s), folder);

    // The same files again, not cancelled: developed through the host.
    ASSERT_TRUE(testing::awaitVoidTask(state().pickAndImport(), 60000));
    EXPECT_EQ(services.filePicker->lastOptions.initialFolder, folder);
    EXPECT_EQ(services.imageStore->images().size(), 4);
    EXPECT_FALSE(state().uploading);
    EXPECT_EQ(state().lastSnack(), tv::tr(u"הועלו {0} תמונות"_s, {u"4"_s}));
    // A path without a known RAW source gives an empty string, which cannot equal the folder, so
    // each photo must trace back to a file in it.
    for (const ImageItem &photo : services.imageStore->images())
        EXPECT_EQ(RawDevelopService::rawSourceOf(photo.path()).value_or(QString()).left(folder.size()), folder);
}

} // namespace
} // namespace tv
