#pragma once

// The app side of a named method channel: invoke() encodes the call, sends
// it and completes on the GUI thread with exactly one ChannelReply.

#include "messenger.h"
#include "method_codec.h"

#include <QCoroTask>

#include <coroutine>

namespace tv::channels {

// Failure codes of the transport itself, beside the host's own codes.
inline constexpr const char *kChannelClosed = "CHANNEL_CLOSED";
inline constexpr const char *kMalformedReply = "MALFORMED_REPLY";

struct CHANNELS_EXPORT ChannelReply
{
    enum class Kind { Value, Error, NotImplemented, NoHandler };
    Kind kind = Kind::Value;
    EncodableValue value;
    ChannelError error;

    bool isValue() const { return kind == Kind::Value; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    bool isNoHandler() const { return kind == Kind::NoHandler; }

    static ChannelReply fromResponse(BinaryResponse response);
};

class CHANNELS_EXPORT ChannelClient
{
public:
    ChannelClient(Messenger *messenger, std::string channel)
        : m_messenger(messenger)
        , m_channel(std::move(channel))
    {
    }

    const std::string &channel() const { return m_channel; }

    void invokeWithCallback(const std::string &method, const EncodableValue &arguments,
                            std::function<void(ChannelReply)> done) const;

    QCoro::Task<ChannelReply> invoke(std::string method, EncodableValue arguments = EncodableValue()) const;

private:
    Messenger *m_messenger;
    std::string m_channel;
};

} // namespace tv::channels
