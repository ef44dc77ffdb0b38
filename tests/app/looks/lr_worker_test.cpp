// The develop workers and their message protocol: the pool's threads and
// queues with handlers that hold their jobs, and the worker's engines and
// ops on the built-in model. These run in the ThreadSanitizer tree too.

#include "app/core/device_tier.h"
#include "app/looks/workers/lr_worker.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "built_in_model.h"
#include "hand_made_model.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

namespace tv {
namespace {

using develop::builtInModel;
using testing::awaitTask;

// Waits while keeping the test thread's event loop running, so that events posted to it are still
// handled. The condition is asked once more at the end, so one that came true in the last round
// counts, and false means the time ran out.
bool spin(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Jobs that tell which worker took them and wait until the test lets them
// finish; each reply is [null, tag, thread name].
struct HeldJobs
{
    // Guards permits and started, which the workers and the test thread share.
    std::mutex mutex;
    std::condition_variable wake;
    // How many held jobs may still finish. It is a count and not a flag, so a release made before
    // a job begins to wait is not lost.
    int permits = 0;
    // Tags in the order the jobs began, including those still held.
    std::vector<QString> started;

    LrWorkerHandler handler()
    {
        return [this](LrWorkerState &, LrMessage request) {
            // Linux limits thread names to 16 bytes with the terminating null, which this buffer
            // matches.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // Item 1 is where request() puts the signature, so the tests use the signature as the
            // job's tag.
            const QString tag = lrItem<QString>(request, 1);
            std::unique_lock lock(mutex);
            // Recorded before the wait, so the test can see that a job is running while it is
            // still held.
            started.push_back(tag);
            // Waiting gives up the mutex, which lets other workers record their jobs and release()
            // add permits. The condition sends a thread back to sleep if it wakes and another has
            // taken the permit.
            wake.wait(lock, [this] { return permits > 0; });
            --permits;
            return lrMessage(std::monostate(), tag, QString::fromLatin1(name));
        };
    }
    void release(int count)
    {
        {
            std::lock_guard lock(mutex);
            permits += count;
        }
        // Several permits may have been added, so all waiters wake and those that find none left
        // wait again.
        wake.notify_all();
    }
    std::size_t startedCount()
    {
        std::lock_guard lock(mutex);
        return started.size();
    }
    // Returns a copy made under the lock, since workers may append to the list while the caller
    // reads it.
    std::vector<QString> startedTags()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// Succeeds with a null model, which is enough for HeldJobs because its handler never touches the
// worker state.
Result<std::shared_ptr<const develop::DevelopModel>> noModel()
{
    return ResultSuccess(std::shared_ptr<const develop::DevelopModel>());
}

Result<std::shared_ptr<const develop::DevelopModel>> realModel()
{
    return ResultSuccess(builtInModel());
}

// Builds the six leading items: op, signature, XMP, values, width and height. The strip and detail
// tests append their own items after these, so the order here matters. Sizes are widened because
// the worker's messages carry integers as std::int64_t.
LrMessage request(const QString &op, const QString &signature, int width = 0, int height = 0,
                  const LrValues &values = {}, const QString &xmp = {})
{
    return lrMessage(op, signature, xmp, values, std::int64_t(width), std::int64_t(height));
}

// An error reply is a single string, while a successful one starts with a null item. An empty
// result therefore stands for a reply that is not an error.
QString errorOf(const LrMessage &reply)
{
    return reply.size() == 1 && std::holds_alternative<QString>(reply[0]) ? std::get<QString>(reply[0]) : QString();
}

TEST(LrWorkerPool, WorkerCountFollowsTheProcessorsAndThreadsAreNamedByIndex)
{
    struct Row
    {
        int processors;
        int workers;
    };
    // The expected counts leave two processors free but never drop below one worker: 8 gives 6, 4
    // gives 2 and 1 still gives 1.
    for (const Row row : {Row {4, 2}, Row {1, 1}, Row {8, 6}}) {
        SCOPED_TRACE(row.processors);
        // The processor count is set before the pool is built, as the pool gets no workerCount
        // here and has to work it out itself.
        resetDeviceStateForTesting(row.processors);
        HeldJobs held;
        LrWorkerPool pool({.loadModel = &noModel, .handler = held.handler()});
        EXPECT_EQ(pool.workerCount(), row.workers);
        std::vector<QCoro::Task<Result<LrMessage>>> jobs;
        for (int i = 0; i < row.workers; ++i)
            jobs.push_back(pool.send(request(u"op"_qs, QString::number(i)), false));
        // Every job on a worker of its own before any of them ends.
        ASSERT_TRUE(spin([&] { return held.startedCount() == std::size_t(row.workers); }));
        // One permit for each job, so all of them can finish.
        held.release(row.workers);
        std::set<QString> names;
        for (auto &job : jobs) {
            std::optional<Result<LrMessage>> reply = awaitTask(std::move(job));
            ASSERT_TRUE(reply && reply->isSuccess());
            // The handler put the thread name at index 2. It is read at index 1 because the pool
            // hands over the reply without its leading null.
            names.insert(std::get<QString>(reply->value()[1]));
        }
        std::set<QString> expected;
        for (int i = 0; i < row.workers; ++i)
            expected.insert(u"lr-worker-"_qs + QString::number(i));
        EXPECT_EQ(names, expected);
    }
    // Drops the pretend processor count so that it does not carry over into later tests.
    resetDeviceStateForTesting();
}

TEST(LrWorkerPool, InteractiveJobsOvertakeQueuedNormalOnesAndQueuesKeepTheirOrder)
{
    HeldJobs held;
    LrWorkerPool pool({.workerCount = 2, .loadModel = &noModel, .handler = held.handler()});
    std::vector<QCoro::Task<Result<LrMessage>>> jobs;
    // These two occupy both workers and stay held, so everything sent after them has to queue.
    jobs.push_back(pool.send(request(u"op"_qs, u"busy0"_qs), false));
    jobs.push_back(pool.send(request(u"op"_qs, u"busy1"_qs), false));
    ASSERT_TRUE(spin([&] { return held.startedCount() == 2; }));
    for (int i = 1; i <= 7; ++i)
        jobs.push_back(pool.send(request(u"op"_qs, u"normal"_qs + QString::number(i)), false));
    // Sent last on purpose: it can only start next by passing the seven normal jobs already
    // waiting.
    jobs.push_back(pool.send(request(u"op"_qs, u"interactive"_qs), true));
    // One worker frees up: the interactive job is the next to start.
    held.release(1);
    ASSERT_TRUE(spin([&] { return held.startedCount() == 3; }));
    // Indexes 0 and 1 are the two busy jobs, which may have started in either order.
    EXPECT_EQ(held.startedTags()[2], u"interactive"_qs);
    // One at a time, so the order the jobs start in is the order the pool
    // handed them out.
    for (std::size_t started = 3; started < jobs.size(); ++started) {
        // Each permit ends one job and frees one worker, which starts exactly one more. Waiting
        // for that start before the next release keeps two workers from racing to record their
        // tags.
        held.release(1);
        ASSERT_TRUE(spin([&] { return held.startedCount() == started + 1; }));
    }
    // Ten jobs were sent and eight permits given so far, one above and seven in the loop, so two
    // jobs are still held.
    held.release(2);
    for (auto &job : jobs)
        ASSERT_TRUE(awaitTask(std::move(job)));
    const std::vector<QString> tags = held.startedTags();
    std::vector<QString> normals;
    for (const QString &tag : tags)
        if (tag.startsWith(u"normal"))
            normals.push_back(tag);
    EXPECT_EQ(normals,
              (std::vector<QString> {u"normal1"_qs, u"normal2"_qs, u"normal3"_qs, u"normal4"_qs, u"normal5"_qs,
                                     u"normal6"_qs, u"normal7"_qs}));
}

TEST(LrWorkerPool, AFailedJobFailsAloneAndItsWorkerServesTheNext)
{
    // One worker, so the next job runs where the failure happened: an
    // unknown op, a malformed request, and an engine whose constructor
    // throws (a look needing a darks/lights pair the model lacks).
    develop::HandMadeModel hand;
    // Each of the two m values gets seven of the nine darks and lights pairs, 14 entries in all.
    nlohmann::ordered_json param = nlohmann::ordered_json::array();
    for (int m : {40, 50})
        for (double dk : {-30.0, 0.0, 30.0})
            for (double lt : {-30.0, 0.0, 30.0}) {
                // Darks 30 with lights 0 is the pair left out.
                if ((dk == 0 && lt == 0) || (dk == 30 && lt == 0))
                    continue;
                // A straight line of 257 points from 0 to 1.
                std::vector<double> curve;
                for (int i = 0; i <= 256; ++i)
                    curve.push_back(i / 256.0);
                param.push_back({{"k", "DL"}, {"m", m}, {"dk", dk}, {"lt", lt}, {"o", hand.add(curve)}});
            }
    // The table has to be in the index before load() builds the model from it.
    hand.index["param"] = param;
    const auto lacking = hand.load();
    LrWorkerPool pool({.workerCount = 1, .loadModel = [lacking] {
                           return Result<std::shared_ptr<const develop::DevelopModel>>(ResultSuccess(lacking));
                       }});
    struct Row
    {
        const char *tag;
        LrMessage message;
        QString error; // empty: any text
    };
    // Not const, because each message is moved into the pool when its row runs.
    std::vector<Row> rows;
    rows.push_back({"unknown op", request(u"x"_qs, u"plain"_qs), u"unknown op x"_qs});
    // The message ends after the op, so the signature that should follow is absent.
    rows.push_back({"no signature", lrMessage(u"lutinfo"_qs), {}});
    // Darks is 30 and lights is not set, which leads to the pair missing from the model.
    rows.push_back({"engine throws", request(u"lutinfo"_qs, u"darks"_qs, 0, 0, {{u"ParametricDarks"_qs, 30}}), {}});
    for (Row &row : rows) {
        SCOPED_TRACE(row.tag);
        std::optional<Result<LrMessage>> failed = awaitTask(pool.send(std::move(row.message), false));
        ASSERT_TRUE(failed);
        ASSERT_FALSE(failed->isSuccess());
        EXPECT_FALSE(failed->failure().message.isEmpty());
        if (!row.error.isEmpty()) {
            EXPECT_EQ(failed->failure().message, row.error);
        }
        // The same worker must now answer a valid request. With no values set the look is a pure
        // table, hence the true below, which is the first item once the pool has dropped the
        // leading null.
        std::optional<Result<LrMessage>> next = awaitTask(pool.send(request(u"lutinfo"_qs, u"plain"_qs), false));
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->isSuccess()) << next->failure().message.toStdString();
        EXPECT_EQ(std::get<bool>(next->value()[0]), true);
    }
}

TEST(LrWorkerPool, WithoutItsModelEveryJobFailsWithTheLoadError)
{
    LrWorkerPool pool({.workerCount = 1, .loadModel = [] {
                           return Result<std::shared_ptr<const develop::DevelopModel>>(
                               ResultFailure(GeneralFailure(u"damaged block"_qs)));
                       }});
    // The second round shows that the load error is not used up by the first job that meets it.
    for (int i = 0; i < 2; ++i) {
        std::optional<Result<LrMessage>> reply = awaitTask(pool.send(request(u"lutinfo"_qs, u"plain"_qs), false));
        ASSERT_TRUE(reply);
        ASSERT_FALSE(reply->isSuccess());
        // Only the end is compared, which leaves room for text in front of the loader's message.
        EXPECT_TRUE(reply->failure().message.endsWith(u"damaged block")) << reply->failure().message.toStdString();
    }
}

TEST(LrWorkerPool, DestroyedWithARenderInFlightFailsItWithoutHanging)
{
    // Declared outside the pool's scope, since the strips are rendered into this buffer and it
    // must still exist while the pool shuts down.
    std::vector<std::uint8_t> pixels(std::size_t(1200) * 800 * 4, 100);
    // Stays empty until the render returns, which is how the test tells an ended render from one
    // that hangs.
    std::optional<Result<void>> outcome;
    {
        LrWorkerPool pool({.workerCount = 2, .loadModel = &realModel});
        const LrValues look {{u"Exposure2012"_qs, 0.5}};
        auto render = [&]() -> QCoro::Task<> {
            outcome = co_await pool.renderStrips(pixels.data(), 1200, 800, look, QString());
        };
        // A QCoro task starts when it is called, so the render runs up to its first suspension
        // here, before any events are processed.
        auto running = render();
        // Started and under way on the workers.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // What is asserted is that the render ends at all within five seconds. The result itself is
    // not looked at, as a quick machine may finish the work before the pool goes.
    ASSERT_TRUE(spin([&] { return outcome.has_value(); }, 5000));
}

TEST(LrEngineCache, LeastRecentlyUsedEngineGoesAndFastIsItsOwnEngine)
{
    LrEngineCache cache(builtInModel());
    // The explicit return type keeps this a reference, so addresses can be compared. All messages
    // carry the same values, which leaves the signature as the only thing that can select a
    // different engine.
    auto use = [&](const QString &signature) -> develop::DevelopEngine & {
        LrMessage message = request(u"lutinfo"_qs, signature, 0, 0, {{u"Exposure2012"_qs, 0.3}});
        return cache.engineFor(message);
    };
    develop::DevelopEngine &full = use(u"a"_qs);
    develop::DevelopEngine &fast = use(u"a#fast"_qs);
    EXPECT_NE(&full, &fast);
    // Both engines got the same look, so the smaller table comes from the #fast ending of the
    // signature.
    EXPECT_EQ(full.config().lutSize, 33);
    EXPECT_EQ(fast.config().lutSize, 13);
    EXPECT_EQ(&use(u"a"_qs), &full); // a hit, and now the most recent
    use(u"b"_qs);
    // The list runs from least to most recently used. The hit on a moved it behind a#fast, and
    // without that hit a would be the one evicted next.
    EXPECT_EQ(cache.signatures(), (std::vector<QString> {u"a#fast"_qs, u"a"_qs, u"b"_qs}));
    use(u"c"_qs); // the fourth evicts the least recently used
    EXPECT_EQ(cache.signatures(), (std::vector<QString> {u"a"_qs, u"b"_qs, u"c"_qs}));
}

TEST(LrWorker, LutInfoAnswersTheWholeTableOnlyForPureTableLooks)
{
    LrWorkerState state(builtInModel());
    struct Row
    {
        const char *tag;
        LrValues values;
        bool pure;
    };
    const Row rows[] = {
        {"exposure", {{u"Exposure2012"_qs, 0.5}}, true},
        {"local tone", {{u"Shadows2012"_qs, 40}}, false},
        {"detail", {{u"Sharpness"_qs, 40}}, false},
        {"vignette", {{u"PostCropVignetteAmount"_qs, -30}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The tag doubles as the signature. Engines are kept by signature, so a shared one could
        // answer a later row with the engine of an earlier look.
        LrMessage reply
            = lrWorkerOnMessage(state, request(u"lutinfo"_qs, QString::fromLatin1(row.tag), 0, 0, row.values));
        // The size is checked first because an error reply has one item and the indexes below
        // would run past it.
        ASSERT_EQ(reply.size(), 4u) << errorOf(reply).toStdString();
        EXPECT_TRUE(std::holds_alternative<std::monostate>(reply[0]));
        EXPECT_EQ(std::get<bool>(reply[1]), row.pure);
        if (row.pure) {
            EXPECT_EQ(std::get<std::int64_t>(reply[2]), 33);
            // Three floats for each of the 33 x 33 x 33 grid points.
            EXPECT_EQ(std::get<LrBuffer>(reply[3]).floats().size(), 107811u);
        } else {
            // A look that is not a pure table still gets four items, with zero and null in place
            // of the size and the table.
            EXPECT_EQ(std::get<std::int64_t>(reply[2]), 0);
            EXPECT_TRUE(std::holds_alternative<std::monostate>(reply[3]));
        }
    }
}

TEST(LrWorker, StripOpsCheckTheStripAgainstTheImage)
{
    LrWorkerState state(builtInModel());
    const LrValues look {{u"Exposure2012"_qs, 0.5}};
    struct Row
    {
        const char *tag;
        int start;
        int rows;
        std::size_t bytes;
        bool ok;
    };
    // The image is 10 x 8, so a row is 40 bytes and three rows are 120. The short buffer lacks a
    // single byte, and rows 6 to 8 pass the last row, which is 7. The empty strip has a buffer of
    // matching size, so it is refused for its row count.
    const Row rows[] = {
        {"fits", 2, 3, 10 * 3 * 4, true},
        {"short buffer", 2, 3, 10 * 3 * 4 - 1, false},
        {"past the last row", 6, 3, 10 * 3 * 4, false},
        {"no rows", 0, 0, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        LrMessage message = request(u"lut"_qs, u"s"_qs, 10, 8, look);
        // The strip's first row, its row count and its pixels follow the six common items in this
        // order.
        message.emplace_back(std::int64_t(row.start));
        message.emplace_back(std::int64_t(row.rows));
        message.emplace_back(LrBuffer(std::vector<std::uint8_t>(row.bytes, 128)));
        const LrMessage reply = lrWorkerOnMessage(state, std::move(message));
        EXPECT_EQ(errorOf(reply).isEmpty(), row.ok) << errorOf(reply).toStdString();
        if (row.ok) {
            EXPECT_EQ(std::get<LrBuffer>(reply[1]).size(), row.bytes);
        }
    }
}

// A detail region may name the strip it carries: only the strip's rows are
// rendered, and a strip outside its region is refused.
TEST(LrWorker, DetailRendersTheStripItsRegionNames)
{
    LrWorkerState state(builtInModel());
    const LrValues look {{u"Sharpness"_qs, 150}};
    constexpr int kWidth = 10;
    constexpr std::size_t kRowBytes = kWidth * 4;
    // A region of rows 2 to 6 of a 10 x 8 image, in a checker sharpening
    // moves everywhere.
    std::vector<std::uint8_t> region(5 * kRowBytes);
    // Adding the row number shifts the pattern by one pixel on each row. The width is even, so
    // without it every row would start alike and give vertical stripes instead of a checker.
    for (std::size_t i = 0; i < region.size(); ++i)
        region[i] = ((i / 4) + (i / kRowBytes)) % 2 ? 90 : 160;
    struct Row
    {
        const char *tag;
        // The strip is given in image rows, while the two change fields count from the top of the
        // region. Image rows 3 and 4 are thus region rows 1 and 2, as the region starts at row 2.
        std::optional<std::pair<int, int>> strip; // start, rows
        bool ok;
        int changedTop = 0; // rows of the region
        int changedRows = 0;
    };
    // The last strip covers rows 5 to 7, which the image has but the region, ending at row 6, does
    // not. The check must therefore use the region's bounds and not the image's.
    const Row rows[] = {
        {"no strip named", std::nullopt, true, 0, 5},
        {"the middle rows", std::pair {3, 2}, true, 1, 2},
        {"starts above the region", std::pair {1, 2}, false},
        {"ends below the region", std::pair {5, 3}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        LrMessage message = request(u"detail"_qs, u"s"_qs, kWidth, 8, look);
        message.emplace_back(std::int64_t(2));
        message.emplace_back(std::int64_t(5));
        message.emplace_back(LrBuffer(region));
        message.emplace_back(std::int64_t(8));
        // The strip's two items are optional and come last. Without them the whole region is
        // rendered, as the first row expects.
        if (row.strip) {
            message.emplace_back(std::int64_t(row.strip->first));
            message.emplace_back(std::int64_t(row.strip->second));
        }
        LrMessage reply = lrWorkerOnMessage(state, std::move(message));
        ASSERT_EQ(errorOf(reply).isEmpty(), row.ok) << errorOf(reply).toStdString();
        // A refused request answers with the error alone, so there is no buffer to read.
        if (!row.ok)
            continue;
        const LrBuffer &out = std::get<LrBuffer>(reply[1]);
        // The reply keeps the size of the whole region even when only a strip of it was rendered.
        ASSERT_EQ(out.size(), region.size());
        for (int y = 0; y < 5; ++y) {
            const bool changed = !std::equal(region.begin() + y * kRowBytes, region.begin() + (y + 1) * kRowBytes,
                                             out.data() + y * kRowBytes);
            // Checked in both directions: rows inside the strip must differ from the input, and
            // rows outside it must come back byte for byte.
            EXPECT_EQ(changed, y >= row.changedTop && y < row.changedTop + row.changedRows) << "row " << y;
        }
    }
}

} // namespace
} // namespace tv
