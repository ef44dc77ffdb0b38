/*
 * Checks how a machine's thread count turns into the sizes of a general and a codec pool, and how
 * the result of a pooled task gets back to the channel call that waits for it. In the tests built
 * on PoolRig, a call on the rig's channel queues the rig's current task, a worker runs it, and its
 * result is posted to a QObject receiver so that the reply can be answered. The tests poll for
 * that answer with spinUntil. The order of starting, stopping and releasing blocked tasks matters:
 * it decides whether a call ends with a value, with null or with the channel-closed error.
 */
#include "host/pools/task_pool.h"
#include "host/runner/result_poster.h"
#include "support/host_harness.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace tv::channels;
using tv::host::PoolSizes;
using tv::host::TaskPools;
using tv::testing::spinUntil;

TEST(TaskPools, SizesFollowTheHardwareThreads)
{
    struct Row
    {
        unsigned hw;
        PoolSizes sizes;
    };
    // Sizes are general first, then codec. The general pool gets half the hardware threads, held
    // between 2 and 8: 12 gives 6, 3 is raised to 2, and 64 is cut to 8. The codec pool has 2
    // threads up to 6 hardware threads and 4 from 8 on.
    const Row rows[] = {
        {1, {2, 2}}, {2, {2, 2}},  {3, {2, 2}},  {4, {2, 2}},  {6, {3, 2}},
        {8, {4, 4}}, {12, {6, 4}}, {16, {8, 4}}, {64, {8, 4}}, {0, {2, 2}}, // 0: not reported, counts as 4
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hw);
        EXPECT_EQ(TaskPools::sizesFor(row.hw), row.sizes);
        // The thread count comes from a function, so the test can play any machine. The started
        // pools must then agree with what sizesFor computed.
        TaskPools pools([hw = row.hw] { return hw; });
        QObject receiver;
        pools.startTaskPools(tv::host::postResultsTo(&receiver));
        EXPECT_EQ(pools.threadCounts(), row.sizes);
        pools.stopTaskPools();
        EXPECT_EQ(pools.threadCounts(), (PoolSizes {0, 0}));
    }
}

// Pool 1 has a thread per core: where each hardware thread has a core of its
// own, that is all of them.
TEST(TaskPools, GeneralPoolHasAThreadPerCore)
{
    struct Row
    {
        unsigned hw;
        unsigned perCore;
        PoolSizes sizes;
    };
    // The general pool gets threads divided by threads per core, again between 2 and 8: 16 by 4
    // gives 4, 12 by 1 is cut to 8, 2 by 4 is raised to 2. A per-core value of 0 counts as 2, so 8
    // threads give 4. The codec size depends on the thread count alone.
    const Row rows[] = {
        {8, 1, {8, 4}}, {4, 1, {4, 2}},  {12, 1, {8, 4}}, {1, 1, {2, 2}}, {16, 2, {8, 4}},
        {8, 0, {4, 4}}, {16, 4, {4, 4}}, {2, 4, {2, 2}},  {0, 1, {4, 2}}, // 0: not reported
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.hw << " threads, " << row.perCore << " per core");
        EXPECT_EQ(TaskPools::sizesFor(row.hw, row.perCore), row.sizes);
        TaskPools pools([hw = row.hw] { return hw; }, [perCore = row.perCore] { return perCore; });
        QObject receiver;
        pools.startTaskPools(tv::host::postResultsTo(&receiver));
        EXPECT_EQ(pools.threadCounts(), row.sizes);
        pools.stopTaskPools();
    }
}

namespace {

// A channel whose "run" method queues the given task on pool 1 or 2.
struct PoolRig
{
    explicit PoolRig(unsigned hw = 4)
        : pools([hw] { return hw; })
        , channel(&messenger, "pool")
    {
        pools.startTaskPools(tv::host::postResultsTo(&receiver));
        // The task is read when the call is handled, not when it is sent. A test sets it before
        // send() and must not replace it until that call has been handled.
        channel.setMethodCallHandler([this](const MethodCall &call, Reply reply) {
            if (call.method == "codec")
                pools.enqueueCodecTask(std::move(reply), task);
            else
                pools.enqueueGeneralTask(std::move(reply), task);
        });
    }

    // The returned optional stays empty until the reply comes. The callback shares ownership of
    // it, so a late reply still has somewhere to write after the caller has let go.
    std::shared_ptr<std::optional<ChannelReply>> send(const std::string &method = "general")
    {
        auto result = std::make_shared<std::optional<ChannelReply>>();
        ChannelClient(&messenger, "pool").invokeWithCallback(method, {}, [result](ChannelReply r) {
            *result = std::move(r);
        });
        return result;
    }

    // The receiver and the messenger are declared first so that they outlive the pools and the
    // channel, which hold pointers to them.
    QObject receiver;
    Messenger messenger;
    TaskPools pools;
    MethodChannel channel;
    tv::host::TaskFn task;
};

} // namespace

TEST(TaskPools, ResultOfAWorkerIsAnsweredOnTheGuiThread)
{
    PoolRig rig;
    std::atomic<bool> ranOnWorker {false};
    // The test's own thread plays the GUI thread, so any other thread counts as a worker.
    QThread *gui = QThread::currentThread();
    rig.task = [&] {
        ranOnWorker = QThread::currentThread() != gui;
        return EncodableValue(int32_t(7));
    };
    for (const char *pool : {"general", "codec"}) {
        SCOPED_TRACE(pool);
        auto result = rig.send(pool);
        ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
        EXPECT_TRUE(ranOnWorker);
        ASSERT_TRUE((*result)->isValue());
        EXPECT_EQ((*result)->value, EncodableValue(int32_t(7)));
    }
}

TEST(TaskPools, ATaskThatThrowsAnswersNull)
{
    PoolRig rig;
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // caller gets a null value, not an error and not the exception's text.
    rig.task = []() -> EncodableValue { throw std::runtime_error("decoder blew up"); };
    auto result = rig.send();
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    ASSERT_TRUE((*result)->isValue());
    EXPECT_TRUE((*result)->value.isNull());
    // The worker goes on with the next task.
    rig.task = [] { return EncodableValue(true); };
    auto next = rig.send();
    ASSERT_TRUE(spinUntil([&] { return next->has_value(); }));
    EXPECT_EQ((*next)->value, EncodableValue(true));
}

TEST(TaskPools, AnswerNullOnceStopped)
{
    PoolRig rig;
    std::atomic<bool> ran {false};
    rig.task = [&] {
        ran = true;
        return EncodableValue(true);
    };
    // A call made after the stop is answered with a null value and its task never runs. Calls
    // already queued when the stop comes end differently, with an error, as the next test shows.
    rig.pools.stopTaskPools();
    for (const char *pool : {"general", "codec"}) {
        auto result = rig.send(pool);
        ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
        ASSERT_TRUE((*result)->isValue());
        EXPECT_TRUE((*result)->value.isNull());
    }
    EXPECT_FALSE(ran);
    // The pools are not restarted.
    rig.pools.startTaskPools(tv::host::postResultsTo(&rig.receiver));
    EXPECT_FALSE(rig.pools.isRunning());
}

TEST(TaskPools, StoppingWithQueuedWorkEndsEveryWait)
{
    PoolRig rig(1); // two general workers
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started {0};
    rig.task = [&] {
        ++started;
        gate.wait();
        return EncodableValue(int32_t(1));
    };
    std::vector<std::shared_ptr<std::optional<ChannelReply>>> running;
    running.push_back(rig.send());
    running.push_back(rig.send());
    // Both workers must be held at the gate before more calls are sent; only then are the next
    // five sure to stay in the queue.
    ASSERT_TRUE(spinUntil([&] { return started == 2; }));
    std::vector<std::shared_ptr<std::optional<ChannelReply>>> queued;
    // These have to be queued before the stop. One that arrived after it would be answered with
    // null instead of the error expected below.
    for (int i = 0; i < 5; ++i)
        queued.push_back(rig.send());
    // Let the five calls reach the pool before it stops.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    // The stop gets a thread of its own so that this one can open the gate meanwhile; a stop that
    // waits for its workers would never return if called from here. The gate opens only after
    // isRunning() turns false, so that no freed worker takes a queued task.
    std::thread stopper([&] { rig.pools.stopTaskPools(); });
    ASSERT_TRUE(spinUntil([&] { return !rig.pools.isRunning(); }));
    release.set_value();
    stopper.join();

    auto allAnswered = [&] {
        for (auto &r : running)
            if (!r->has_value())
                return false;
        for (auto &r : queued)
            if (!r->has_value())
                return false;
        return true;
    };
    ASSERT_TRUE(spinUntil(allAnswered));
    for (auto &r : running) {
        ASSERT_TRUE((*r)->isValue()) << "a running task finishes and is answered";
        EXPECT_EQ((*r)->value, EncodableValue(int32_t(1)));
    }
    for (auto &r : queued) {
        ASSERT_TRUE((*r)->isError());
        EXPECT_EQ((*r)->error.code, kChannelClosed);
    }
    // Still 2, so none of the five queued tasks ran.
    EXPECT_EQ(started, 2);
}

TEST(TaskPools, SecondStartChangesNothing)
{
    PoolRig rig(16);
    QObject otherReceiver;
    std::atomic<int> posted {0};
    // This second poster counts its calls and returns false. A count of 0 at the end shows that
    // results still go through the poster of the first start.
    rig.pools.startTaskPools([&](std::unique_ptr<tv::host::PendingResult>) {
        ++posted;
        return false;
    });
    EXPECT_EQ(rig.pools.threadCounts(), (PoolSizes {8, 4}));
    rig.task = [] { return EncodableValue(int32_t(3)); };
    auto result = rig.send();
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->value, EncodableValue(int32_t(3)));
    EXPECT_EQ(posted, 0);
}

TEST(TaskPools, ResultForAGoneReceiverEndsTheWaitAsClosed)
{
    Messenger messenger;
    TaskPools pools([] { return 4u; });
    // Held by pointer, unlike the rig's receiver, so that it can be destroyed while the pools are
    // still running.
    auto receiver = std::make_unique<QObject>();
    pools.startTaskPools(tv::host::postResultsTo(receiver.get()));
    MethodChannel channel(&messenger, "pool");
    std::promise<void> release;
    auto gate = release.get_future().share();
    channel.setMethodCallHandler([&](const MethodCall &, Reply reply) {
        pools.enqueueGeneralTask(std::move(reply), [gate] {
            gate.wait();
            return EncodableValue(true);
        });
    });
    auto result = std::make_shared<std::optional<ChannelReply>>();
    ChannelClient(&messenger, "pool").invokeWithCallback("x", {}, [result](ChannelReply r) { *result = std::move(r); });
    // Gives the call time to reach the pool, so the receiver disappears between queueing the task
    // and its result.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // The receiver goes before the gate opens. In the other order the result could be posted in
    // time and answered as a value. The caller must get an error here, not wait forever.
    receiver.reset();
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    ASSERT_TRUE((*result)->isError());
    EXPECT_EQ((*result)->error.code, kChannelClosed);
    pools.stopTaskPools();
}
