/*
 * Sends calls through a real Messenger within one process, with a MethodChannel to handle them and
 * a ChannelClient to make them. Calls and answers travel by the Qt event loop, so a test sends
 * first and then turns the loop until its callback has left a mark. The tests therefore need a
 * QCoreApplication to exist and have to run on its thread. They cover where and how often an
 * answer arrives, and what the caller sees when the handler gives none.
 */
#include "channels/channel_client.h"
#include "channels/method_channel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace tv::channels;

namespace {

// Each pass handles events for about 10 ms at most. done() is asked once more at the end, so a
// condition met in the last pass counts even if time ran out. A timeout only returns false, so
// callers have to assert on the result.
bool spin(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

ChannelReply callAndWait(Messenger &m, const std::string &channel, const std::string &method,
                         EncodableValue args = EncodableValue())
{
    // The slot is shared so that a callback that comes after the timeout still writes to live
    // memory. After a timeout the caller gets a default ChannelReply along with the failed
    // expectation.
    auto result = std::make_shared<std::optional<ChannelReply>>();
    // The client is a temporary, gone before the loop turns, so a pending call must not depend on
    // it.
    ChannelClient(&m, channel).invokeWithCallback(method, args, [result](ChannelReply r) { *result = std::move(r); });
    EXPECT_TRUE(spin([&] { return result->has_value(); }));
    return result->value_or(ChannelReply {});
}

} // namespace

TEST(Messenger, AnswerFromAnotherThreadArrivesOnTheGuiThread)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    std::thread worker;
    channel.setMethodCallHandler([&](const MethodCall &call, Reply reply) {
        // The reply can only be moved into the thread's closure or copied there; the arguments are
        // copied because call is a mere reference and the thread may run after the handler
        // returns.
        worker = std::thread([reply = std::move(reply), args = call.arguments]() mutable { reply.success(args); });
    });
    std::atomic<QThread *> deliveredOn {nullptr};
    std::optional<ChannelReply> got;
    ChannelClient(&messenger, "test").invokeWithCallback("echo", EncodableValue(int32_t(42)), [&](ChannelReply r) {
        deliveredOn = QThread::currentThread();
        got = std::move(r);
    });
    ASSERT_TRUE(spin([&] { return got.has_value(); }));
    // The answer came from the worker, so the thread has been started by now. It has to be joined
    // before it goes out of scope, since destroying a joinable std::thread ends the program.
    worker.join();
    EXPECT_EQ(deliveredOn.load(), QCoreApplication::instance()->thread());
    ASSERT_TRUE(got->isValue());
    EXPECT_EQ(got->value, EncodableValue(int32_t(42)));
}

TEST(Messenger, NeverAnswersSynchronously)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    bool handlerRan = false;
    channel.setMethodCallHandler([&](const MethodCall &, Reply reply) {
        handlerRan = true;
        reply.success();
    });
    bool answered = false;
    ChannelClient(&messenger, "test").invokeWithCallback("x", {}, [&](ChannelReply) { answered = true; });
    // Even with both ends on one thread the call is queued, so code right after an invoke runs
    // before the handler does.
    EXPECT_FALSE(handlerRan);
    EXPECT_FALSE(answered);
    ASSERT_TRUE(spin([&] { return answered; }));
    EXPECT_TRUE(handlerRan);
}

TEST(Messenger, SecondAnswerIsIgnored)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    bool secondAccepted = true;
    channel.setMethodCallHandler([&](const MethodCall &, Reply reply) {
        reply.success(EncodableValue("first"));
        // The reply stays usable after the first answer; the false returned here is how a handler
        // learns that it came too late.
        secondAccepted = reply.error("LATE", "too late");
    });
    int answers = 0;
    std::optional<ChannelReply> got;
    ChannelClient(&messenger, "test").invokeWithCallback("x", {}, [&](ChannelReply r) {
        ++answers;
        got = std::move(r);
    });
    ASSERT_TRUE(spin([&] { return got.has_value(); }));
    // A second delivery would be queued and show up only in later turns of the loop, so a few are
    // run before counting.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(secondAccepted);
    EXPECT_EQ(got->value, EncodableValue("first"));
}

TEST(Messenger, OutcomesOtherThanAValue)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    channel.setMethodCallHandler([](const MethodCall &call, Reply reply) {
        if (call.method == "fail")
            reply.error("PRINT_FAILED", "paper jam", EncodableValue(int32_t(7)));
        else if (call.method == "drop")
            return; // the reply goes out of scope unanswered
        else
            reply.notImplemented();
    });

    ChannelReply failed = callAndWait(messenger, "test", "fail");
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.error, (ChannelError {"PRINT_FAILED", "paper jam", EncodableValue(int32_t(7))}));

    ChannelReply dropped = callAndWait(messenger, "test", "drop");
    ASSERT_TRUE(dropped.isError());
    // A reply dropped without an answer still reaches the caller, as an error with this code, so
    // no call is left waiting.
    EXPECT_EQ(dropped.error.code, kChannelClosed);

    EXPECT_TRUE(callAndWait(messenger, "test", "other").isNotImplemented());
    // No handler is registered for this channel, which is an outcome of its own, apart from a
    // handler that answers not implemented.
    EXPECT_TRUE(callAndWait(messenger, "nobody", "x").isNoHandler());
}

TEST(Messenger, MalformedCallBytesAreAnsweredWithAnError)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    bool handlerRan = false;
    channel.setMethodCallHandler([&](const MethodCall &, Reply reply) {
        handlerRan = true;
        reply.success();
    });
    std::optional<ChannelReply> got;
    // Goes past ChannelClient, which would encode a proper call. The name claims 9 bytes and has
    // 1, and the error comes back without the handler being run.
    messenger.send("test", Bytes {0x07, 0x09, 'x'}, [&](BinaryResponse r) { got = ChannelReply::fromResponse(r); });
    ASSERT_TRUE(spin([&] { return got.has_value(); }));
    EXPECT_FALSE(handlerRan);
    ASSERT_TRUE(got->isError());
    EXPECT_EQ(got->error.code, "MALFORMED_CALL");
}

TEST(Messenger, AnswerAfterTheMessengerIsGoneIsHarmless)
{
    // Declared outside the block so that the reply outlives the messenger and the channel. The
    // callback fails the test if it ever runs, be it on destruction or on the late answer.
    std::optional<Reply> kept;
    {
        Messenger messenger;
        MethodChannel channel(&messenger, "test");
        channel.setMethodCallHandler([&](const MethodCall &, Reply reply) { kept = std::move(reply); });
        ChannelClient(&messenger, "test").invokeWithCallback("x", {}, [](ChannelReply) { FAIL(); });
        ASSERT_TRUE(spin([&] { return kept.has_value(); }));
    }
    // Joining at once means the late answer has been given before the loop turns again, which
    // would deliver anything still queued.
    std::thread([&] { kept->success(EncodableValue(true)); }).join();
    QCoreApplication::processEvents();
}

TEST(ChannelClient, InvokeAsACoroutine)
{
    Messenger messenger;
    MethodChannel channel(&messenger, "test");
    channel.setMethodCallHandler(
        [](const MethodCall &call, Reply reply) { reply.success(EncodableValue(call.method)); });
    ChannelClient client(&messenger, "test");
    // waitFor turns the event loop until the task ends, and the queued call needs that to be
    // handled at all. The client is a named local so that it outlives the coroutine.
    ChannelReply reply = QCoro::waitFor(client.invoke("hello"));
    ASSERT_TRUE(reply.isValue());
    EXPECT_EQ(reply.value, EncodableValue("hello"));
}
