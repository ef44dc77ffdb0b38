#pragma once

// What the develop workers and their pool say to each other. A message is a
// list of items; byte buffers in it are moved, never copied, so ownership of
// a table or a grid passes with the message and the sender keeps no
// reference. A strip of a picture may instead be lent: its rows stay where
// they are, and the sender leaves them alone until the reply is back.

#include <QString>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tv {

// The camera-raw values of a look, by key.
using LrValues = std::map<QString, double>;

// A byte buffer that can only be moved: the one copy of a strip, a table or
// a grid while it travels, or rows of a picture lent for one request.
class LrBuffer
{
public:
    LrBuffer() = default;
    explicit LrBuffer(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    LrBuffer(const LrBuffer &) = delete;
    LrBuffer &operator=(const LrBuffer &) = delete;
    LrBuffer(LrBuffer &&other) noexcept
        : m_bytes(std::move(other.m_bytes))
        , m_lent(std::exchange(other.m_lent, nullptr))
        , m_lentSize(std::exchange(other.m_lentSize, 0))
    {
    }
    LrBuffer &operator=(LrBuffer &&other) noexcept
    {
        m_bytes = std::move(other.m_bytes);
        m_lent = std::exchange(other.m_lent, nullptr);
        m_lentSize = std::exchange(other.m_lentSize, 0);
        return *this;
    }

    // Rows of the sender's picture, not copied: a 24-megapixel picture
    // would otherwise be copied out and back on one thread for every pass.
    // The sender keeps them alive and neither reads nor writes them until
    // the reply is back; the worker may change them in place.
    static LrBuffer lent(std::uint8_t *data, std::size_t size)
    {
        LrBuffer buffer;
        buffer.m_lent = data;
        buffer.m_lentSize = size;
        return buffer;
    }
    bool isLent() const { return m_lent != nullptr; }
    std::uint8_t *data() { return m_lent ? m_lent : m_bytes.data(); }
    const std::uint8_t *data() const { return m_lent ? m_lent : m_bytes.data(); }

    // The sender's one copy of some bytes.
    static LrBuffer copyOf(const std::uint8_t *data, std::size_t size)
    {
        return LrBuffer(std::vector<std::uint8_t>(data, data + size));
    }
    static LrBuffer ofFloats(const std::vector<float> &values)
    {
        return copyOf(reinterpret_cast<const std::uint8_t *>(values.data()), values.size() * sizeof(float));
    }

    std::size_t size() const { return m_lent ? m_lentSize : m_bytes.size(); }
    std::vector<float> floats() const
    {
        std::vector<float> out(size() / sizeof(float));
        if (!out.empty())
            std::memcpy(out.data(), data(), out.size() * sizeof(float));
        return out;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t *m_lent = nullptr;
    std::size_t m_lentSize = 0;
};

using LrItem = std::variant<std::monostate, bool, std::int64_t, double, QString, LrValues, LrBuffer>;
using LrMessage = std::vector<LrItem>;

// The failure a request gets when an item is missing or of another kind.
class LrMessageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Item i of a message as T; throws LrMessageError when it is not one.
template<typename T> T &lrItem(LrMessage &message, std::size_t i)
{
    if (i >= message.size())
        throw LrMessageError("message item " + std::to_string(i) + " is missing");
    T *value = std::get_if<T>(&message[i]);
    if (!value)
        throw LrMessageError("message item " + std::to_string(i) + " is of another kind");
    return *value;
}

inline int lrIntItem(LrMessage &message, std::size_t i)
{
    return int(lrItem<std::int64_t>(message, i));
}

// Builds a message from its items, moving the buffers in.
template<typename... Items> LrMessage lrMessage(Items &&...items)
{
    LrMessage message;
    message.reserve(sizeof...(items));
    (message.emplace_back(std::forward<Items>(items)), ...);
    return message;
}

} // namespace tv
