/*
 * Adapts a channel's byte handler to typed method calls: setMethodCallHandler wraps the given
 * handler in one that decodes each message, and Reply encodes the outcome into an envelope for the
 * underlying BinaryReply.
 */
#include "method_channel.h"

namespace tv::channels {

bool Reply::success(const EncodableValue &value)
{
    return m_reply.send(encodeSuccessEnvelope(value));
}

bool Reply::error(const std::string &code, const std::string &message, const EncodableValue &details)
{
    return m_reply.send(encodeErrorEnvelope({code, message, details}));
}

bool Reply::notImplemented()
{
    // Empty bytes are the envelope that decodeEnvelope reads as NotImplemented.
    return m_reply.send({});
}

MethodChannel::MethodChannel(Messenger *messenger, std::string name)
    : m_messenger(messenger)
    , m_name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    if (m_messenger)
        m_messenger->setHandler(m_name, {});
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    if (!handler) {
        m_messenger->setHandler(m_name, {});
        return;
    }
    m_messenger->setHandler(m_name, [handler = std::move(handler)](const Bytes &message, BinaryReply binary) {
        Reply reply(std::move(binary));
        std::string why;
        auto call = decodeMethodCall(message, &why);
        if (!call) {
            reply.error("MALFORMED_CALL", why);
            return;
        }
        // The handler owns the reply and may keep it to answer later; dropping it unanswered
        // completes the call as Closed.
        handler(*call, std::move(reply));
    });
}

} // namespace tv::channels
