#pragma once

// The standard message codec in its binary form: one type byte per value,
// sizes in one byte below 254, else 254 + uint16 or 255 + uint32, little
// endian, typed lists and doubles aligned to their element size from the
// start of the message.

#include "encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tv::channels {

enum class ValueType : uint8_t {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    LargeInt = 5,
    Float64 = 6,
    String = 7,
    UInt8List = 8,
    Int32List = 9,
    Int64List = 10,
    Float64List = 11,
    List = 12,
    Map = 13,
    Float32List = 14,
};

using Bytes = std::vector<uint8_t>;

class CHANNELS_EXPORT ByteWriter
{
public:
    explicit ByteWriter(Bytes &out)
        : m_out(out)
    {
    }
    void writeByte(uint8_t b) { m_out.push_back(b); }
    void writeBytes(const void *data, size_t size);
    void writeSize(size_t size);
    void writeAlignment(size_t alignment);
    void writeValue(const EncodableValue &value);

private:
    Bytes &m_out;
};

class CHANNELS_EXPORT ByteReader
{
public:
    ByteReader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Every read fails rather than run past the end; after a failure the
    // reader stays failed and error() says where.
    bool readByte(uint8_t &b);
    bool readBytes(void *out, size_t size);
    bool readSize(size_t &size);
    bool readAlignment(size_t alignment);
    bool readValue(EncodableValue &out);

    bool atEnd() const { return m_pos == m_size; }
    size_t position() const { return m_pos; }
    bool failed() const { return !m_error.empty(); }
    const std::string &error() const { return m_error; }

private:
    bool fail(const std::string &why);
    bool readValueAt(EncodableValue &out, int depth);
    template<typename T> bool readTypedList(EncodableValue &out, size_t alignment);

    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_error;
};

CHANNELS_EXPORT Bytes encodeMessage(const EncodableValue &value);

struct DecodedValue
{
    std::optional<EncodableValue> value;
    std::string error;
};

// The whole buffer must be exactly one value.
CHANNELS_EXPORT DecodedValue decodeMessage(std::span<const uint8_t> bytes);

} // namespace tv::channels
