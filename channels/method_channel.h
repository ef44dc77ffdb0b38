#pragma once

// The host side of a named method channel: decodes each call and hands the
// handler a Reply that encodes whatever answer it is given.

#include "messenger.h"
#include "method_codec.h"

namespace tv::channels {

class CHANNELS_EXPORT Reply
{
public:
    Reply() = default;
    explicit Reply(BinaryReply reply)
        : m_reply(std::move(reply))
    {
    }
    Reply(Reply &&) noexcept = default;
    Reply &operator=(Reply &&) noexcept = default;

    // Each returns false when the call was already answered (the second
    // answer is logged and dropped).
    bool success(const EncodableValue &value = EncodableValue());
    bool error(const std::string &code, const std::string &message = {},
               const EncodableValue &details = EncodableValue());
    bool notImplemented();

    bool isAnswered() const { return m_reply.isAnswered(); }
    bool isValid() const { return m_reply.isValid(); }

private:
    BinaryReply m_reply;
};

class CHANNELS_EXPORT MethodChannel
{
public:
    using Handler = std::function<void(const MethodCall &call, Reply reply)>;

    MethodChannel(Messenger *messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return m_name; }
    void setMethodCallHandler(Handler handler);

private:
    Messenger *m_messenger;
    std::string m_name;
};

} // namespace tv::channels
