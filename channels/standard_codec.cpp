/*
 * Turns an EncodableValue tree into bytes and back. encodeMessage fills a fresh buffer through
 * ByteWriter::writeValue, which calls itself for list items and map pairs; decodeMessage runs a
 * ByteReader over the bytes, and readValueAt recurses the same way with a depth count. Both sides
 * must agree on type bytes, size forms and padding, so a change to one needs its match in the
 * other. The reader keeps one position and the first error, and a failed read at any depth ends
 * the whole decode.
 */
#include "standard_codec.h"

#include "common/numbers.h"

#include <cstring>

namespace tv::channels {

namespace {

// Deeper nesting than any real argument map; the limit keeps a hostile or
// corrupt message from exhausting the stack.
constexpr int kMaxDepth = 128;

} // namespace

// Copies the bytes in the machine's own order, which gives the format's little endian on a
// little-endian processor. data must not point into the output buffer itself, because insert may
// move that buffer.
void ByteWriter::writeBytes(const void *data, size_t size)
{
    auto *p = static_cast<const uint8_t *>(data);
    m_out.insert(m_out.end(), p, p + size);
}

void ByteWriter::writeSize(size_t size)
{
    // 254 and 255 are taken as markers for the longer forms, so one byte reaches only to 253. Size
    // 253 becomes FD, 254 becomes FE FE 00, and 65536 becomes FF 00 00 01 00.
    if (size < 254) {
        writeByte(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        writeByte(254);
        uint16_t v = static_cast<uint16_t>(size);
        writeBytes(&v, 2);
    } else {
        writeByte(255);
        uint32_t v = static_cast<uint32_t>(size);
        writeBytes(&v, 4);
    }
}

void ByteWriter::writeAlignment(size_t alignment)
{
    // Counts from the start of the output buffer, so the buffer must hold nothing before the
    // message. With 13 bytes written and an alignment of 8, mod is 5 and three zeros bring the
    // next byte to 16.
    size_t mod = m_out.size() % alignment;
    if (mod)
        m_out.insert(m_out.end(), alignment - mod, 0);
}

namespace {

// The size is the number of elements, not bytes, and the padding follows it even when the list is
// empty, because the reader skips it in either case. Two int32 values at the start of a message
// take a type byte, a size byte, two zeros and then eight bytes of data, 12 in all.
template<typename T> void writeTypedList(ByteWriter &w, ValueType type, const std::vector<T> &list, size_t alignment)
{
    w.writeByte(static_cast<uint8_t>(type));
    w.writeSize(list.size());
    if (alignment > 1)
        w.writeAlignment(alignment);
    if (!list.empty())
        w.writeBytes(list.data(), list.size() * sizeof(T));
}

} // namespace

void ByteWriter::writeValue(const EncodableValue &value)
{
    struct Visitor
    {
        ByteWriter &w;
        void operator()(std::monostate) { w.writeByte(uint8_t(ValueType::Null)); }
        // The type byte alone carries the answer, so no payload follows.
        void operator()(bool v) { w.writeByte(uint8_t(v ? ValueType::True : ValueType::False)); }
        void operator()(int32_t v)
        {
            w.writeByte(uint8_t(ValueType::Int32));
            w.writeBytes(&v, 4);
        }
        void operator()(int64_t v)
        {
            w.writeByte(uint8_t(ValueType::Int64));
            w.writeBytes(&v, 8);
        }
        void operator()(double v)
        {
            w.writeByte(uint8_t(ValueType::Float64));
            // The padding sits between type byte and number: a double at the start of a message
            // has its type at byte 0, zeros in 1 to 7 and its value in 8 to 15.
            w.writeAlignment(8);
            w.writeBytes(&v, 8);
        }
        void operator()(const std::string &v)
        {
            w.writeByte(uint8_t(ValueType::String));
            w.writeSize(v.size());
            w.writeBytes(v.data(), v.size());
        }
        void operator()(const std::vector<uint8_t> &v) { writeTypedList(w, ValueType::UInt8List, v, 1); }
        void operator()(const std::vector<int32_t> &v) { writeTypedList(w, ValueType::Int32List, v, 4); }
        void operator()(const std::vector<int64_t> &v) { writeTypedList(w, ValueType::Int64List, v, 8); }
        void operator()(const std::vector<float> &v) { writeTypedList(w, ValueType::Float32List, v, 4); }
        void operator()(const std::vector<double> &v) { writeTypedList(w, ValueType::Float64List, v, 8); }
        void operator()(const EncodableList &v)
        {
            w.writeByte(uint8_t(ValueType::List));
            w.writeSize(v.size());
            for (const auto &item : v)
                w.writeValue(item);
        }
        void operator()(const EncodableMap &v)
        {
            w.writeByte(uint8_t(ValueType::Map));
            w.writeSize(v.size());
            // The size counts pairs, so twice as many values follow, each key directly before its
            // item.
            for (const auto &[key, item] : v) {
                w.writeValue(key);
                w.writeValue(item);
            }
        }
    };
    std::visit(Visitor {*this}, value.variant());
}

// Keeps the first error only, so its position is the place where reading went wrong. Returns false
// so that callers can fail and return in one statement.
bool ByteReader::fail(const std::string &why)
{
    if (m_error.empty())
        m_error = why + " at byte " + num::formatInt(m_pos);
    return false;
}

bool ByteReader::readByte(uint8_t &b)
{
    if (failed())
        return false;
    if (m_pos >= m_size)
        return fail("message ends early");
    b = m_data[m_pos++];
    return true;
}

bool ByteReader::readBytes(void *out, size_t size)
{
    if (failed())
        return false;
    // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + size could
    // overflow for a huge size.
    if (size > m_size - m_pos)
        return fail("message ends early");
    // The vector of an empty list may hand in a null pointer, which memcpy must not be given even
    // for zero bytes.
    if (size)
        std::memcpy(out, m_data + m_pos, size);
    m_pos += size;
    return true;
}

bool ByteReader::readSize(size_t &size)
{
    uint8_t first = 0;
    if (!readByte(first))
        return false;
    // The longer forms are accepted for small sizes too: FE 05 00 reads as 5, just as 05 does.
    if (first < 254) {
        size = first;
    } else if (first == 254) {
        uint16_t v = 0;
        if (!readBytes(&v, 2))
            return false;
        size = v;
    } else {
        uint32_t v = 0;
        if (!readBytes(&v, 4))
            return false;
        size = v;
    }
    return true;
}

bool ByteReader::readAlignment(size_t alignment)
{
    size_t mod = m_pos % alignment;
    if (mod == 0)
        return true;
    size_t pad = alignment - mod;
    if (pad > m_size - m_pos)
        return fail("message ends early");
    m_pos += pad;
    return true;
}

// The element limit is found by division, so no product can overflow: with 10 bytes left, at most
// two int32 values are accepted. out is assigned only after the whole list has been read.
template<typename T> bool ByteReader::readTypedList(EncodableValue &out, size_t alignment)
{
    size_t count = 0;
    if (!readSize(count))
        return false;
    if (alignment > 1 && !readAlignment(alignment))
        return false;
    // Check the declared size against what is left before allocating: a
    // four-byte size field must not reserve gigabytes.
    if (count > (m_size - m_pos) / sizeof(T))
        return fail("list longer than the message");
    std::vector<T> list(count);
    if (!readBytes(list.data(), count * sizeof(T)))
        return false;
    out = std::move(list);
    return true;
}

bool ByteReader::readValue(EncodableValue &out)
{
    return readValueAt(out, 0);
}

bool ByteReader::readValueAt(EncodableValue &out, int depth)
{
    // The outermost value has depth 0, so values at depth 128 are still read and one at 129 fails.
    if (depth > kMaxDepth)
        return fail("values nested too deeply");
    uint8_t typeByte = 0;
    if (!readByte(typeByte))
        return false;
    switch (static_cast<ValueType>(typeByte)) {
    case ValueType::Null:
        out = EncodableValue();
        return true;
    case ValueType::True:
        out = true;
        return true;
    case ValueType::False:
        out = false;
        return true;
    case ValueType::Int32: {
        int32_t v = 0;
        if (!readBytes(&v, 4))
            return false;
        out = v;
        return true;
    }
    case ValueType::Int64: {
        int64_t v = 0;
        if (!readBytes(&v, 8))
            return false;
        out = v;
        return true;
    }
    case ValueType::Float64: {
        double v = 0;
        if (!readAlignment(8) || !readBytes(&v, 8))
            return false;
        out = v;
        return true;
    }
    // A LargeInt is a number sent as text; it comes out as a plain string, and encoding it again
    // writes the String type.
    case ValueType::LargeInt:
    case ValueType::String: {
        size_t size = 0;
        if (!readSize(size))
            return false;
        if (size > m_size - m_pos)
            return fail("string longer than the message");
        std::string text(reinterpret_cast<const char *>(m_data + m_pos), size);
        m_pos += size;
        out = std::move(text);
        return true;
    }
    case ValueType::UInt8List:
        return readTypedList<uint8_t>(out, 1);
    case ValueType::Int32List:
        return readTypedList<int32_t>(out, 4);
    case ValueType::Int64List:
        return readTypedList<int64_t>(out, 8);
    case ValueType::Float32List:
        return readTypedList<float>(out, 4);
    case ValueType::Float64List:
        return readTypedList<double>(out, 8);
    case ValueType::List: {
        size_t count = 0;
        if (!readSize(count))
            return false;
        // Each element takes at least one byte.
        if (count > m_size - m_pos)
            return fail("list longer than the message");
        EncodableList list;
        list.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            EncodableValue item;
            if (!readValueAt(item, depth + 1))
                return false;
            list.push_back(std::move(item));
        }
        out = std::move(list);
        return true;
    }
    case ValueType::Map: {
        size_t count = 0;
        if (!readSize(count))
            return false;
        // A pair takes at least two bytes, one type byte for the key and one for the item, so 5
        // bytes left allow no more than two pairs.
        if (count > (m_size - m_pos) / 2)
            return fail("map longer than the message");
        EncodableMap map;
        for (size_t i = 0; i < count; ++i) {
            EncodableValue key;
            EncodableValue item;
            if (!readValueAt(key, depth + 1) || !readValueAt(item, depth + 1))
                return false;
            // A repeated key replaces the earlier item, so the map can end up smaller than count.
            map.insert_or_assign(std::move(key), std::move(item));
        }
        out = std::move(map);
        return true;
    }
    }
    // readByte has already moved past the type byte; stepping back makes the error name that
    // byte's own position.
    --m_pos;
    return fail("unknown value type " + num::formatInt(int(typeByte)));
}

Bytes encodeMessage(const EncodableValue &value)
{
    Bytes out;
    ByteWriter(out).writeValue(value);
    return out;
}

// The result holds either a value or an error text. An empty span fails, since even Null needs its
// type byte.
DecodedValue decodeMessage(std::span<const uint8_t> bytes)
{
    ByteReader reader(bytes.data(), bytes.size());
    EncodableValue value;
    if (!reader.readValue(value))
        return {std::nullopt, reader.error()};
    // A complete value followed by more bytes is refused as well, and the position given is the
    // first byte left over.
    if (!reader.atEnd())
        return {std::nullopt, "trailing bytes after the value at byte " + num::formatInt(reader.position())};
    return {std::move(value), {}};
}

} // namespace tv::channels
