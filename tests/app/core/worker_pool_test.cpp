/*
 * Checks that worker jobs run off the GUI thread, that their outcome returns as a Result, and that
 * a pool keeps to its order and thread count. Jobs are awaited from coroutines that resume on the
 * test's own thread. Data touched inside a job therefore needs a mutex or an atomic, while
 * counters changed after co_await are plain integers. Tests that start several jobs keep the tasks
 * in a vector and spin until all have finished, because the coroutines use the test's locals by
 * reference.
 */
#include "app/core/worker_pool.h"
#include "core_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace tv;
using namespace std::chrono_literals;

namespace {

std::string currentThreadName()
{
    // Zeroed first, so a failed call yields an empty name. Linux limits a thread name to 15
    // characters, and "info-worker-0" has 13.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace

TEST(RunInWorker, RunsOffTheGuiThreadAndResumesOnIt)
{
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread::id resumedOn;
    auto job = [&]() -> QCoro::Task<Result<int>> {
        // ranOn is written on the worker and read only after the await has ended, so it needs no
        // lock.
        auto r = co_await runInWorker([&ranOn, input = 20] {
            ranOn = std::this_thread::get_id();
            return input + 1;
        });
        resumedOn = std::this_thread::get_id();
        co_return r;
    };
    const auto result = tv::testing::awaitTask(job());
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->isSuccess());
    EXPECT_EQ(result->value(), 21);
    EXPECT_NE(ranOn, gui);
    EXPECT_EQ(resumedOn, gui);
}

TEST(RunInWorker, AThrowingJobEndsAsAFailure)
{
    const auto thrown = tv::testing::awaitTask(runInWorker([]() -> int { throw std::runtime_error("disk on fire"); }));
    ASSERT_TRUE(thrown.has_value());
    ASSERT_FALSE(thrown->isSuccess());
    EXPECT_TRUE(thrown->failure().message.contains(QStringLiteral("disk on fire")));

    // The job's return type is already a Result, so it is passed on without another layer: the
    // failure and its code are read directly from the outer one.
    const auto passed = tv::testing::awaitTask(runInWorker([]() -> Result<QString> {
        return ResultFailure(GeneralFailure(QStringLiteral("own"), QStringLiteral("GRID_ERROR")));
    }));
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->failure().code, QStringLiteral("GRID_ERROR")) << "a job's own Result comes through as it is";

    std::atomic<bool> ran {false};
    const auto voidJob = tv::testing::awaitTask(runInWorker([&ran] { ran = true; }));
    ASSERT_TRUE(voidJob.has_value());
    EXPECT_TRUE(voidJob->isSuccess());
    EXPECT_TRUE(ran);
}

TEST(WorkerPool, OneThreadTakesJobsFirstInFirstOut)
{
    WorkerPool pool(QStringLiteral("info-worker-"), 1);
    EXPECT_EQ(pool.startedThreads(), 0) << "threads start with the first job";
    std::mutex m;
    std::vector<int> order;
    std::vector<std::string> names;
    int finished = 0;
    std::vector<QCoro::Task<>> waiting;
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine, so submit
    // must outlive all the tasks it started. The parameter i is copied into the coroutine, and
    // from there into the job.
    auto submit = [&](int i) -> QCoro::Task<> {
        auto r = co_await pool.run([&, i] {
            std::this_thread::sleep_for(1ms);
            std::lock_guard lock(m);
            order.push_back(i);
            names.push_back(currentThreadName());
        });
        EXPECT_TRUE(r.isSuccess());
        ++finished;
    };
    for (int i = 0; i < 8; ++i)
        waiting.push_back(submit(i));
    ASSERT_TRUE(tv::testing::spinUntil([&] { return finished == 8; }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(names.front(), "info-worker-0");
    EXPECT_EQ(pool.startedThreads(), 1);
}

TEST(WorkerPool, AllThreadsWorkAtOnce)
{
    constexpr int kThreads = 4;
    WorkerPool pool(QStringLiteral("lr-worker-"), kThreads);
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    int together = 0;
    std::vector<QCoro::Task<>> waiting;
    int finished = 0;
    auto submit = [&]() -> QCoro::Task<> {
        // Each job waits until all four are running: only possible when the
        // pool really runs four at a time.
        auto r = co_await pool.run([&] {
            std::unique_lock lock(m);
            ++arrived;
            cv.notify_all();
            // Waiting releases the lock, which lets the next job count itself in. With only three
            // threads, arrived would stop at 3 until a wait timed out; that job returns false and
            // together stays below 4. The limit turns a hang into a failed check.
            return cv.wait_for(lock, 10s, [&] { return arrived == kThreads; });
        });
        if (r.isSuccess() && r.value())
            ++together;
        ++finished;
    };
    for (int i = 0; i < kThreads; ++i)
        waiting.push_back(submit());
    ASSERT_TRUE(tv::testing::spinUntil([&] { return finished == kThreads; }));
    EXPECT_EQ(together, kThreads);
}

TEST(WorkerPool, QueuedJobsEndAsFailuresWhenThePoolGoes)
{
    auto pool = std::make_unique<WorkerPool>(QStringLiteral("stop-"), 1);
    std::promise<void> release;
    // Each job holds its own copy of the future, which a plain std::future would not allow.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstStarted {false};
    std::vector<QCoro::Task<>> waiting;
    std::vector<bool> succeeded;
    int finished = 0;
    auto submit = [&](bool blocks) -> QCoro::Task<> {
        auto r = co_await pool->run([&firstStarted, released, blocks] {
            // Only the first job blocks. It occupies the single thread, so the other two are
            // certain to be still queued.
            if (blocks) {
                firstStarted = true;
                released.wait();
            }
            return 1;
        });
        succeeded.push_back(r.isSuccess());
        ++finished;
    };
    waiting.push_back(submit(true));
    waiting.push_back(submit(false));
    waiting.push_back(submit(false));
    // Without this wait the pool might go before the first job has begun, and that job could be
    // dropped like the others.
    ASSERT_TRUE(tv::testing::spinUntil([&] { return firstStarted.load(); }));
    // Destroying the pool blocks this thread until the running job ends, so the release has to
    // come from another one. The pause gives the destruction time to begin first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.set_value();
    });
    pool.reset(); // the running job finishes, the two queued behind it are dropped
    releaser.join();
    ASSERT_TRUE(tv::testing::spinUntil([&] { return finished == 3; }));
    // The order in which the three outcomes arrive is not part of the check; sorting puts false
    // before true.
    std::sort(succeeded.begin(), succeeded.end());
    EXPECT_EQ(succeeded, (std::vector<bool> {false, false, true}));
}
