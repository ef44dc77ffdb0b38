/*
 * Sends a method call as bytes through the messenger and turns whatever comes back into one
 * ChannelReply. invokeWithCallback is the base path; invoke builds on it by suspending its
 * coroutine on a ReplyAwaiter, whose callback stores the reply and resumes. Both go through
 * fromResponse, so a closed channel, undecodable bytes and an error sent by the host all reach the
 * caller as Kind::Error and differ only in the code.
 */
#include "channel_client.h"

namespace tv::channels {

ChannelReply ChannelReply::fromResponse(BinaryResponse response)
{
    ChannelReply out;
    switch (response.kind) {
    case BinaryResponse::Kind::NoHandler:
        out.kind = Kind::NoHandler;
        return out;
    case BinaryResponse::Kind::Closed:
        out.kind = Kind::Error;
        out.error = {kChannelClosed, "the channel closed before it answered", {}};
        return out;
    // Only this kind carries bytes to decode. They may be empty, which decodes to NotImplemented
    // below rather than to a malformed reply.
    case BinaryResponse::Kind::Reply:
        break;
    }
    std::string why;
    auto envelope = decodeEnvelope(response.bytes, &why);
    if (!envelope) {
        out.kind = Kind::Error;
        out.error = {kMalformedReply, why, {}};
        return out;
    }
    if (auto *value = std::get_if<EncodableValue>(&*envelope)) {
        out.value = std::move(*value);
    } else if (auto *error = std::get_if<ChannelError>(&*envelope)) {
        out.kind = Kind::Error;
        out.error = std::move(*error);
    } else {
        out.kind = Kind::NotImplemented;
    }
    return out;
}

void ChannelClient::invokeWithCallback(const std::string &method, const EncodableValue &arguments,
                                       std::function<void(ChannelReply)> done) const
{
    m_messenger->send(
        m_channel, encodeMethodCall({method, arguments}),
        [done = std::move(done)](BinaryResponse response) { done(ChannelReply::fromResponse(std::move(response))); });
}

namespace {

// A named awaiter with a constructor, never a braced temporary: GCC 12
// destroys members of an aggregate temporary inside co_await twice.
struct ReplyAwaiter
{
    ReplyAwaiter(const ChannelClient *c, std::string m, EncodableValue a)
        : client(c)
        , method(std::move(m))
        , arguments(std::move(a))
    {
    }

    const ChannelClient *client;
    std::string method;
    EncodableValue arguments;
    ChannelReply result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The callback writes through this, so the awaiter must stay alive until the reply comes;
        // invoke keeps it as a local in the coroutine frame. The messenger queues both the call
        // and its answer, so on the messenger's thread resume() cannot run before await_suspend
        // has returned.
        client->invokeWithCallback(method, arguments, [this, handle](ChannelReply reply) {
            result = std::move(reply);
            handle.resume();
        });
    }
    ChannelReply await_resume() { return std::move(result); }
};

} // namespace

QCoro::Task<ChannelReply> ChannelClient::invoke(std::string method, EncodableValue arguments) const
{
    ReplyAwaiter awaiter(this, std::move(method), std::move(arguments));
    ChannelReply reply = co_await awaiter;
    co_return reply;
}

} // namespace tv::channels
