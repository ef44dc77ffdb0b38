/*
 * Converts method calls and reply envelopes to and from bytes, using ByteWriter and ByteReader for
 * the values inside. Each decoder mirrors its encoder's field order, so the two must change
 * together. Decoding is strict: a failed read, a wrong type or leftover bytes give nullopt, with
 * the reason stored if the caller passed an error string.
 */
#include "method_codec.h"

namespace tv::channels {

Bytes encodeMethodCall(const MethodCall &call)
{
    Bytes out;
    ByteWriter w(out);
    // The name is written as a full value, not as raw text, which lets the decoder read any value
    // here and then check that it is a string.
    w.writeValue(EncodableValue(call.method));
    w.writeValue(call.arguments);
    return out;
}

std::optional<MethodCall> decodeMethodCall(std::span<const uint8_t> bytes, std::string *error)
{
    ByteReader r(bytes.data(), bytes.size());
    EncodableValue name;
    EncodableValue args;
    auto fail = [&](const std::string &why) -> std::optional<MethodCall> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!r.readValue(name))
        return fail(r.error());
    auto *method = name.getIf<std::string>();
    if (!method)
        return fail("the method name is not a string");
    if (!r.readValue(args))
        return fail(r.error());
    // Leftover bytes mean the two sides disagree on the layout, so the call is refused even though
    // both values were readable.
    if (!r.atEnd())
        return fail("trailing bytes after the method call");
    return MethodCall {*method, std::move(args)};
}

Bytes encodeSuccessEnvelope(const EncodableValue &value)
{
    Bytes out;
    ByteWriter w(out);
    w.writeByte(0);
    w.writeValue(value);
    return out;
}

Bytes encodeErrorEnvelope(const ChannelError &e)
{
    Bytes out;
    ByteWriter w(out);
    w.writeByte(1);
    w.writeValue(EncodableValue(e.code));
    // An empty message travels as null, and decodeEnvelope leaves the message empty on null, so
    // the round trip gives back the same ChannelError.
    w.writeValue(e.message.empty() ? EncodableValue() : EncodableValue(e.message));
    w.writeValue(e.details);
    return out;
}

std::optional<Envelope> decodeEnvelope(std::span<const uint8_t> bytes, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::optional<Envelope> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // This must come before the kind byte is read: empty input is a valid answer here, not a
    // truncated one.
    if (bytes.empty())
        return Envelope(NotImplemented {});
    ByteReader r(bytes.data(), bytes.size());
    uint8_t kind = 0;
    // The result needs no check because at least one byte is known to be present.
    r.readByte(kind);
    if (kind == 0) {
        EncodableValue value;
        if (!r.readValue(value))
            return fail(r.error());
        if (!r.atEnd())
            return fail("trailing bytes after the reply");
        return Envelope(std::move(value));
    }
    if (kind == 1) {
        EncodableValue code;
        EncodableValue message;
        EncodableValue details;
        // The || chain stops at the first failed read, so r.error() describes that one and later
        // fields are not read from a bad position.
        if (!r.readValue(code) || !r.readValue(message) || !r.readValue(details))
            return fail(r.error());
        if (!r.atEnd())
            return fail("trailing bytes after the error reply");
        auto *codeText = code.getIf<std::string>();
        if (!codeText)
            return fail("the error code is not a string");
        ChannelError e;
        e.code = *codeText;
        if (auto *m = message.getIf<std::string>())
            e.message = *m;
        else if (!message.isNull())
            return fail("the error message is neither text nor null");
        e.details = std::move(details);
        return Envelope(std::move(e));
    }
    return fail("unknown reply kind");
}

} // namespace tv::channels
