#pragma once

// Method calls and reply envelopes on top of the standard message codec.
// A call is the method name followed by the arguments. A reply is either a
// success envelope (0, value), an error envelope (1, code, message or null,
// details) or empty, which means "not implemented".

#include "standard_codec.h"

#include <optional>
#include <string>
#include <variant>

namespace tv::channels {

struct MethodCall
{
    std::string method;
    EncodableValue arguments;
};

struct ChannelError
{
    std::string code;
    std::string message;
    EncodableValue details;
    friend bool operator==(const ChannelError &, const ChannelError &) = default;
};

struct NotImplemented
{
    friend bool operator==(const NotImplemented &, const NotImplemented &) = default;
};

// What an envelope holds once decoded.
using Envelope = std::variant<EncodableValue, ChannelError, NotImplemented>;

CHANNELS_EXPORT Bytes encodeMethodCall(const MethodCall &call);
CHANNELS_EXPORT std::optional<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes,
                                                           std::string *error = nullptr);

CHANNELS_EXPORT Bytes encodeSuccessEnvelope(const EncodableValue &value);
CHANNELS_EXPORT Bytes encodeErrorEnvelope(const ChannelError &error);
CHANNELS_EXPORT std::optional<Envelope> decodeEnvelope(std::span<const uint8_t> bytes, std::string *error = nullptr);

} // namespace tv::channels
