/*
 * Tests how print pages are prepared ahead of time, on a fake clock and with a fake page builder
 * whose runs end when the test says so. A photo list and paper setting go through the debounce
 * into a run, and the run's result is then looked up by its render key. Because time and run
 * endings are both under control, a test must advance the clock, turn the event loop with settle()
 * and end the run, in that order, before it checks an outcome. The last two tests use real folders
 * and links to check which paths count as temporary and what deleting a result may touch.
 */
#include "app/core/completion.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/preparation_scheduler.h"
#include "app/printprep/prepared_print.h"
#include "log_capture.h"
#include "platform/app_folders.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

// The path need not exist, because the fake runner looks only at ids. A count of 0 gives a photo
// that is in the list but not to be printed.
ImageItem photo(const QString &id, int copies = 1)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = u"/photos/"_s + id + u".jpg"_s;
    f.duplicateCount = copies;
    return ImageItem(std::move(f));
}

// The scheduler test passes no settings in its "no paper" row, so every state that is meant to run
// needs a paper such as this one.
PrintPageSettings withPaper()
{
    PrintPageSettings settings;
    settings.paper = PaperSize {u"a4"_s, u"A4"_s, 210, 297, false, std::nullopt};
    return settings;
}

// Resuming one coroutine can post the event that resumes the next, so a single turn of the loop
// may stop halfway through a chain. Five turns are a fixed bound, and they move no fake time:
// timers fire only through clock.advance().
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

using testing::LogCapture;

// Page building as the preparer sees it: each run waits until the test
// ends it, and then answers like the real one: superseded when its cancel
// test holds, else a page in a run folder of its own.
class FakeRuns
{
public:
    // Held by shared pointer from both the list and the suspended coroutine, so a Run stays at its
    // address when the list grows and its finish can still be awaited.
    struct Run
    {
        QString key;
        std::function<bool()> isCancelled;
        PrepareProgress progress;
        Completion<bool> finish;
        bool ended = false;
    };

    // The prepare function keeps a pointer to this object, so a FakeRuns must outlive every
    // preparer that was given its runner.
    BackgroundPreparer::Runner runner()
    {
        BackgroundPreparer::Runner r;
        // The key is the photo ids joined in order, so photos a and n give "an". Copies and
        // settings do not enter it, which lets a test tell from the key alone which photos reached
        // a run.
        r.renderKey = [](const std::vector<ImageItem> &photos, const PrintPageSettings &) {
            QString key;
            for (const ImageItem &p : photos)
                key += p.id();
            return key;
        };
        r.prepare = [this, key = r.renderKey](std::vector<ImageItem> photos, PrepareProgress progress,
                                              PrintPageSettings settings, std::function<bool()> isCancelled) {
            return run(key(photos, settings), std::move(progress), std::move(isCancelled));
        };
        return r;
    }

    // The arguments are taken by value because they are used again after the co_await, when the
    // caller's own objects may be gone.
    QCoro::Task<Result<PreparedPrint>> run(QString key, PrepareProgress progress, std::function<bool()> isCancelled)
    {
        auto run = std::make_shared<Run>();
        run->key = key;
        run->isCancelled = isCancelled;
        run->progress = progress;
        runs.push_back(run);
        // Suspends until endLatest() completes the run. The cancel test is asked after this point,
        // so what counts is whether the run is still wanted when it ends, not when it began.
        co_await run->finish;
        run->ended = true;
        if (isCancelled()) {
            co_return ResultFailure(GeneralFailure(u"superseded"_s, u"PREPARE_SUPERSEDED"_s));
        }
        // A real folder under the public temporary root is needed, since the tests check that
        // replaced and invalidated results vanish from disk. A new folder for each run keeps the
        // removal of an old result from touching the new one.
        const platform::FolderStatus folder
            = platform::makeJobFolder(platform::AppFolder::PublicTemporary, u"print_bg_"_s);
        PreparedPrint result;
        result.renderKey = key;
        result.pages << folder.path + u"/page_000.jpg"_s;
        // The page must exist as a file: a result whose page is missing no longer counts as ready.
        QFile page(result.pages.front());
        // EXPECT and not ASSERT, because ASSERT leaves the function with a plain return, which a
        // coroutine may not contain.
        EXPECT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("page");
        co_return ResultSuccess(result);
    }

    // Ends the latest run and lets the preparer take its outcome.
    void endLatest()
    {
        // A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_FALSE(runs.empty());
        runs.back()->finish.complete(true);
        settle();
    }

    std::vector<std::shared_ptr<Run>> runs;
};

// Members are built in this order and destroyed in reverse, so the clock and the fake runs are
// there before the preparer and outlast it.
class BackgroundPreparerTest : public ::testing::Test
{
protected:
    FakeClock clock;
    FakeRuns fake;
    BackgroundPreparer preparer {fake.runner(), clock};

    // Schedules the state and lets the debounce pass.
    void scheduleNow(const std::vector<ImageItem> &photos)
    {
        // The 600 ms match the preparer's own quiet time, so on return the run has started, has
        // been queued behind a running one, or was not needed because the result is ready.
        preparer.scheduleDebounced(photos, withPaper());
        clock.advance(600ms);
        settle();
    }
};

TEST_F(BackgroundPreparerTest, ChangesCloseTogetherGiveOneRunAfterTheQuietTime)
{
    std::vector<ImageItem> current {photo(u"a"_s)};
    int cellAspectUpdates = 0;
    NoPendingLooks looks;
    PreparationScheduler scheduler(
        preparer, nullptr, looks,
        [&] {
            // Reads the list by reference each time it is asked, so a start that comes later sees
            // photo b and not the a that was there at 0 ms.
            return PreparationState {current, withPaper(), {}};
        },
        clock, [&] { ++cellAspectUpdates; });

    scheduler.schedulePreparation(); // 0 ms: starts at once
    clock.advance(30ms);
    scheduler.schedulePreparation(); // 30 ms: within 100 ms of the start
    clock.advance(30ms);
    current = {photo(u"b"_s)};
    scheduler.schedulePreparation(); // 60 ms: the 150 ms timer restarts, due at 210
    // The callback runs on each call, not once per debounced start: three calls give three updates
    // although only one run follows.
    EXPECT_EQ(cellAspectUpdates, 3);

    // Two delays add up: the scheduler hands over at 60 + 150 = 210 ms, and the preparer then
    // waits its 600 ms, so the run is due at 810 ms. The clock stands at 60, so this step takes it
    // to 809. Without the restart, the wait begun at 0 ms would have ended at 600 and a run would
    // show here.
    clock.advance(809ms - 60ms);
    settle();
    EXPECT_TRUE(fake.runs.empty());
    clock.advance(1ms);
    settle();
    ASSERT_EQ(fake.runs.size(), 1u);
    EXPECT_EQ(fake.runs[0]->key, u"b"_s) << "the run takes the latest state";
    EXPECT_TRUE(preparer.isPreparing());
}

// Looks still being made hold the start back; their own notification
// schedules again.
class GatedLooks : public NoPendingLooks
{
public:
    // The answers are set per row. The ids handed over for baking are collected, so a test can see
    // which photos were asked for.
    int batches = 0;
    bool rawPending = false;
    QStringList rawBakes;
    int runningBatchCount() const override { return batches; }
    bool hasPendingRawLooks(const QStringList &) const override { return rawPending; }
    void bakePendingRawLooks(const QStringList &ids) override { rawBakes += ids; }
};

TEST_F(BackgroundPreparerTest, TheSchedulerWaitsForLooksAndSkipsEmptyStates)
{
    // Each row gives a state and the two look conditions, then the number of runs and the baked
    // ids expected from it.
    struct Row
    {
        const char *tag;
        std::vector<ImageItem> photos;
        bool paper;
        int batches;
        bool rawPending;
        size_t runs;
        QStringList rawBakes;
    } rows[] = {
        {"a plain state", {photo(u"a"_s), photo(u"n"_s, 0)}, true, 0, false, 1, {}},
        {"no paper", {photo(u"a"_s)}, false, 0, false, 0, {}},
        {"no photo with copies", {photo(u"n"_s, 0)}, true, 0, false, 0, {}},
        {"a look batch running", {photo(u"a"_s)}, true, 1, false, 0, {}},
        {"RAW looks pending: baked first", {photo(u"a"_s), photo(u"n"_s, 0)}, true, 0, true, 0, {u"a"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Fresh runs and a fresh preparer for each row, so that a result ready for "a" from one
        // row cannot spare the next row its run.
        FakeRuns runs;
        BackgroundPreparer own(runs.runner(), clock);
        GatedLooks looks;
        looks.batches = row.batches;
        looks.rawPending = row.rawPending;
        PreparationScheduler scheduler(
            own, nullptr, looks,
            [&] {
                return PreparationState {row.photos, row.paper ? std::optional(withPaper()) : std::nullopt, {}};
            },
            clock);
        // The first call hands over without the 150 ms delay, so 600 ms are enough here for a run
        // to start.
        scheduler.schedulePreparation();
        clock.advance(600ms);
        settle();
        EXPECT_EQ(runs.runs.size(), row.runs);
        EXPECT_EQ(looks.rawBakes, row.rawBakes);
        if (!runs.runs.empty()) {
            // The first row also holds photo n with 0 copies. If it were passed on, the key would
            // be "an".
            EXPECT_EQ(runs.runs[0]->key, u"a"_s) << "photos without copies are not prepared";
            runs.endLatest();
        }
    }
}

TEST_F(BackgroundPreparerTest, AChangeDuringARunSupersedesItAndChangingBackKeepsIt)
{
    scheduleNow({photo(u"k"_s)});
    ASSERT_EQ(fake.runs.size(), 1u);
    scheduleNow({photo(u"j"_s)});
    // Cancelling is a question the run asks, not a signal sent to it. The answer follows the
    // latest wanted state, so it can turn from true back to false, as it does a few lines below.
    EXPECT_TRUE(fake.runs[0]->isCancelled()) << "K is told to give up";
    scheduleNow({photo(u"k"_s)});
    EXPECT_FALSE(fake.runs[0]->isCancelled()) << "back to K: K goes on";

    fake.endLatest();
    EXPECT_TRUE(preparer.isReadyFor(u"k"_s));
    EXPECT_EQ(fake.runs.size(), 1u) << "the queued K is ready already";

    // Now a real change: K's successor J runs after the superseded run.
    scheduleNow({photo(u"x"_s)});
    scheduleNow({photo(u"j"_s)});
    // By now runs[0] is K and runs[1] is X, which was asked to give up when J came.
    ASSERT_EQ(fake.runs.size(), 2u);
    EXPECT_TRUE(fake.runs[1]->isCancelled());
    // X ends as superseded, and J starts within the same settle() without another wait on the
    // clock, because its quiet time had already passed.
    fake.endLatest();
    ASSERT_EQ(fake.runs.size(), 3u);
    EXPECT_EQ(fake.runs[2]->key, u"j"_s);
    fake.endLatest();
    EXPECT_TRUE(preparer.isReadyFor(u"j"_s));
}

TEST_F(BackgroundPreparerTest, AResultWhoseFilesAreGoneIsPreparedAgain)
{
    scheduleNow({photo(u"k"_s)});
    fake.endLatest();
    std::optional<PreparedPrint> ready = preparer.readyResultFor(u"k"_s);
    ASSERT_TRUE(ready);
    scheduleNow({photo(u"k"_s)});
    EXPECT_EQ(fake.runs.size(), 1u) << "a ready state costs no run";

    QFile::remove(ready->pages.front());
    // The lookup checks the disk as well as the key, so a lost page makes the state count as not
    // prepared and the next schedule starts run 2.
    EXPECT_FALSE(preparer.readyResultFor(u"k"_s));
    scheduleNow({photo(u"k"_s)});
    EXPECT_EQ(fake.runs.size(), 2u);
    fake.endLatest();
    EXPECT_TRUE(preparer.isReadyFor(u"k"_s));
}

TEST_F(BackgroundPreparerTest, AReplacedResultTakesItsRunFolderWithIt)
{
    scheduleNow({photo(u"k"_s)});
    fake.endLatest();
    const PreparedPrint first = *preparer.readyResultFor(u"k"_s);
    scheduleNow({photo(u"j"_s)});
    fake.endLatest();
    // The folder of the first page is checked, not just the page, so an empty folder left behind
    // would fail too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first.pages.front()).absolutePath()));

    // The same state prepared again (its files were lost) replaces it too.
    const PreparedPrint second = *preparer.readyResultFor(u"j"_s);
    QFile::remove(second.pages.front());
    scheduleNow({photo(u"j"_s)});
    fake.endLatest();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second.pages.front()).absolutePath()));
    // Old and new result share the key "j" here, so the clean-up must go by folder. Removing by
    // key would take the new pages as well.
    EXPECT_TRUE(preparer.readyResultFor(u"j"_s));
}

TEST_F(BackgroundPreparerTest, InvalidateDropsTheResultAndAbortKeepsIt)
{
    scheduleNow({photo(u"k"_s)});
    fake.endLatest();
    const PreparedPrint ready = *preparer.readyResultFor(u"k"_s);

    preparer.abortRun();
    settle();
    EXPECT_TRUE(preparer.readyResultFor(u"k"_s)) << "abortRun keeps the ready result";

    preparer.invalidate();
    EXPECT_FALSE(preparer.readyResultFor(u"k"_s));
    // The result is out of reach as soon as invalidate() returns, but its folder is looked for
    // only after the event loop has turned.
    settle();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(ready.pages.front()).absolutePath()));

    // A run that is invalidated while it goes stops and its result is not kept.
    scheduleNow({photo(u"j"_s)});
    preparer.invalidate();
    EXPECT_TRUE(fake.runs.back()->isCancelled());
    fake.endLatest();
    EXPECT_FALSE(preparer.isReadyFor(u"j"_s));
}

// The print side's wait, one row per situation: what it answers, whether
// the wait line is written, and which run folders remain.
TEST_F(BackgroundPreparerTest, WaitForResult)
{
    LogCapture log;
    const std::vector<ImageItem> k {photo(u"k"_s)};

    // No run and nothing ready: it runs the state itself, with the print's
    // progress, after a wait of 0 ms.
    {
        // Two layers: the outer one is set once the wait has returned, the inner one holds the
        // result or nothing. A wait that gave up is therefore different from one still going.
        std::optional<std::optional<PreparedPrint>> answer;
        int printProgress = 0;
        PrepareProgress progress = [&](int, int, const QString &, const std::optional<QString> &) { ++printProgress; };
        // The captures live in the lambda object and not in the coroutine, so the lambda must stay
        // alive until the wait has ended. Calling it as a temporary would leave dangling
        // references.
        auto waiter = [&]() -> QCoro::Task<> { answer = co_await preparer.waitForResult(k, progress, withPaper()); };
        auto running = waiter();
        settle();
        ASSERT_EQ(fake.runs.size(), 1u);
        // Reports through the callback the run was given, which shows that it leads to the print's
        // own progress.
        fake.runs.back()->progress(1, 2, u"Preparing images"_s, std::nullopt);
        EXPECT_EQ(printProgress, 1);
        fake.endLatest();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((*answer)->renderKey, u"k"_s);
        EXPECT_EQ(log.matching(u"[PREP_TIMING] waited "_s),
                  QStringList {u"[PREP_TIMING] waited 0ms for the background run"_s});
    }
    // Ready: answered at once, no run.
    {
        std::optional<std::optional<PreparedPrint>> answer;
        auto waiter = [&]() -> QCoro::Task<> { answer = co_await preparer.waitForResult(k, {}, withPaper()); };
        auto running = waiter();
        settle();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ(fake.runs.size(), 1u);
    }
    // A background run for the same state ends 2 s into the wait: its
    // result, from inside the loop, so no wait line.
    log.lines.clear();
    const std::vector<ImageItem> j {photo(u"j"_s)};
    scheduleNow(j);
    ASSERT_EQ(fake.runs.size(), 2u);
    {
        std::optional<std::optional<PreparedPrint>> answer;
        auto waiter = [&]() -> QCoro::Task<> { answer = co_await preparer.waitForResult(j, {}, withPaper()); };
        auto running = waiter();
        clock.advance(2s);
        settle();
        EXPECT_FALSE(answer);
        fake.endLatest();
        // The wait gets 30 ms of fake time to notice that the run it was waiting behind has ended.
        clock.advance(30ms);
        settle();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((*answer)->renderKey, u"j"_s);
        EXPECT_TRUE(log.matching(u"[PREP_TIMING] waited "_s).isEmpty());
    }
    // Another state is running: it is told to give up, then the wait runs
    // its own.
    const std::vector<ImageItem> x {photo(u"x"_s)};
    scheduleNow(x);
    ASSERT_EQ(fake.runs.size(), 3u);
    {
        std::optional<std::optional<PreparedPrint>> answer;
        auto waiter = [&]() -> QCoro::Task<> { answer = co_await preparer.waitForResult(k, {}, withPaper()); };
        auto running = waiter();
        settle();
        EXPECT_TRUE(fake.runs[2]->isCancelled());
        fake.endLatest();
        clock.advance(30ms);
        settle();
        ASSERT_EQ(fake.runs.size(), 4u);
        EXPECT_EQ(fake.runs[3]->key, u"k"_s);
        EXPECT_FALSE(fake.runs[3]->isCancelled());
        // A change while the print waits for K does not stop K.
        scheduleNow(x);
        // X is now the latest scheduled state, yet K stays wanted because a print waits for it.
        // Without that rule, an edit during the wait would cost the print its pages.
        EXPECT_FALSE(fake.runs[3]->isCancelled());
        fake.endLatest();
        ASSERT_TRUE(answer && *answer);
        EXPECT_EQ((*answer)->renderKey, u"k"_s);
    }
    // A run still busy at 60 s: none; its request stays queued until
    // abortRun drops it.
    preparer.invalidate();
    settle();
    scheduleNow(x);
    // Counted here and not written as a number, because the runs started so far depend on the
    // steps above. The check at the end only asks that none is added.
    const size_t before = fake.runs.size();
    {
        std::optional<std::optional<PreparedPrint>> answer;
        auto waiter = [&]() -> QCoro::Task<> { answer = co_await preparer.waitForResult(j, {}, withPaper()); };
        auto running = waiter();
        // 2001 steps of 30 ms make 60.03 s, just past the 60 s limit. Small steps let the wait
        // resume between them, and the loop ends early once there is an answer.
        for (int i = 0; i < 2001 && !answer; ++i) {
            clock.advance(30ms);
            settle();
        }
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        // Must come before the run is ended: otherwise the queued J would start as soon as X is
        // done.
        preparer.abortRun();
        fake.endLatest();
        EXPECT_EQ(fake.runs.size(), before) << "the dropped request never runs";
        EXPECT_FALSE(preparer.isReadyFor(u"x"_s)) << "the aborted run's result is not kept";
    }
}

TEST(TempRoots, OnlyPathsStrictlyInsideARootCount)
{
    const QString base = QString::fromStdString(testing::makeTempDir("roots"));
    const QString root = base + u"/root"_s;
    QDir().mkpath(root + u"/inside"_s);
    QDir().mkpath(base + u"/root-other/a"_s);
    QDir().mkpath(base + u"/outside"_s);
    // The first argument is the target and the second the link, so root/link leads to
    // base/outside.
    std::filesystem::create_directory_symlink((base + u"/outside"_s).toStdString(), (root + u"/link"_s).toStdString());
    // A plain prefix test would get several rows wrong. "root-other" begins with "root", and
    // root/inside/../../outside climbs to base/outside. A link counts by where it lies, but a path
    // going through it counts by where it leads.
    struct Row
    {
        const char *tag;
        QString path;
        bool inside;
    } rows[] = {
        {"the root itself", root, false},
        {"the root with a slash", root + u'/', false},
        {"a folder inside", root + u"/inside"_s, true},
        {"a file not yet made", root + u"/inside/page.jpg"_s, true},
        {"up and out", root + u"/inside/../../outside"_s, false},
        {"a sibling with the root as prefix", base + u"/root-other/a"_s, false},
        {"through a link to outside", root + u"/link/file"_s, false},
        {"the link itself", root + u"/link"_s, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(isUnderTempRoot(row.path, {root}), row.inside);
    }
}

TEST(DeletePreparedFiles, NeverDeletesOutsideTheTemporaryRoots)
{
    ASSERT_TRUE(platform::ensureAppFolder(platform::AppFolder::PublicTemporary).ok());
    const QString outside = QString::fromStdString(testing::makeTempDir("mine"));
    QFile keepMe(outside + u"/keep.jpg"_s);
    ASSERT_TRUE(keepMe.open(QIODevice::WriteOnly));
    keepMe.close();
    const QString run = platform::makeJobFolder(platform::AppFolder::PublicTemporary, u"print_bg_"_s).path;
    // The link sits inside the run folder and points at the folder with keep.jpg, so a removal
    // that followed links would empty that folder.
    std::filesystem::create_directory_symlink(outside.toStdString(), (run + u"/elsewhere"_s).toStdString());

    PreparedPrint result;
    result.pages << run + u"/page_000.jpg"_s;
    QFile page(result.pages.front());
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    // A folder of ours outside the roots, and a link from the run folder to it.
    result.tempFiles << run + u"/elsewhere"_s << outside;
    deletePreparedFiles(result);
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_TRUE(QFileInfo::exists(outside + u"/keep.jpg"_s)) << "the link went, not the folder it points to";
}

} // namespace
} // namespace tv
