#pragma once

// One reader for the values inside a call's argument map and a reply's
// record, so every handler and every record reader follows the same kind
// rules:
// - kinds are strict: an int32 is not a bool, a string is not a number, an
//   int64 is not an int32 (a row count of another width is refused, not
//   narrowed);
// - int64_t also takes an int32, for quantities that are 64-bit by nature
//   (milliseconds, byte counts), since a sender may well put a small one
//   in an int32;
// - double takes only a double; Number is the kind for "a real, whole
//   numbers allowed": a double, or an int32 read as a double. Nothing reads
//   an int64 as a real;
// - StringList is a list whose every item is a string.
// What a null value means is part of each read (IfNull): not sent, or a
// value of the wrong kind. A read never throws; what to do with a failure is
// the caller's rule (answer an error, answer null, or take a default with
// valueOr).
//
// An Arg may point into the map it was read from: keep the map alive while
// the Arg is used.

#include "channels_export.h"
#include "encodable_value.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tv::channels {

enum class IfNull {
    Absent, // a null value counts as a key not sent
    Fails, // a null value is a value of the wrong kind
};

// A real that may come as a whole number (see above).
struct Number
{
};
// A list of strings, read as std::vector<std::string>.
struct StringList
{
};

struct CHANNELS_EXPORT ArgFailure
{
    std::string key;
    std::string expected; // the kind asked for, in words ("a 32-bit integer")
    bool missing = false; // not sent (or null counting as not sent), rather than of another kind

    // "rows: missing" or "rows: expected a 32-bit integer"
    std::string message() const;
};

template<typename T> class Arg
{
public:
    static Arg pointing(const T *value)
    {
        Arg a;
        a.m_pointer = value;
        return a;
    }
    static Arg holding(T value)
    {
        Arg a;
        a.m_held = std::move(value);
        return a;
    }
    static Arg absent() { return Arg(); }
    static Arg failed(ArgFailure failure)
    {
        Arg a;
        a.m_failure = std::move(failure);
        return a;
    }

    // A value of the asked kind was read.
    bool hasValue() const { return get() != nullptr; }
    explicit operator bool() const { return hasValue(); }
    // Neither a value nor a failure: an optional key not sent.
    bool isAbsent() const { return !hasValue() && !m_failure; }
    bool isFailure() const { return m_failure.has_value(); }
    // A required key not sent (or null counting as not sent).
    bool isMissing() const { return m_failure && m_failure->missing; }
    const ArgFailure &failure() const { return *m_failure; }

    const T *get() const { return m_held ? &*m_held : m_pointer; }
    const T &operator*() const { return *get(); }
    const T *operator->() const { return get(); }

    // The value, or fallback when the key was absent or of another kind: for
    // readers whose rule is "anything else counts as not sent".
    T valueOr(T fallback) const { return hasValue() ? *get() : std::move(fallback); }

private:
    const T *m_pointer = nullptr;
    std::optional<T> m_held;
    std::optional<ArgFailure> m_failure;
};

namespace args_detail {

template<typename K> struct Kind
{
    using Value = K;
};
template<> struct Kind<Number>
{
    using Value = double;
};
template<> struct Kind<StringList>
{
    using Value = std::vector<std::string>;
};

template<typename K> constexpr const char *kindName()
{
    if constexpr (std::is_same_v<K, bool>)
        return "a bool";
    else if constexpr (std::is_same_v<K, int32_t>)
        return "a 32-bit integer";
    else if constexpr (std::is_same_v<K, int64_t>)
        return "an integer";
    else if constexpr (std::is_same_v<K, double>)
        return "a double";
    else if constexpr (std::is_same_v<K, Number>)
        return "a number";
    else if constexpr (std::is_same_v<K, std::string>)
        return "a string";
    else if constexpr (std::is_same_v<K, StringList>)
        return "a list of strings";
    else if constexpr (std::is_same_v<K, EncodableList>)
        return "a list";
    else if constexpr (std::is_same_v<K, EncodableMap>)
        return "a map";
    else if constexpr (std::is_same_v<K, std::vector<uint8_t>>)
        return "a byte list";
    else if constexpr (std::is_same_v<K, std::vector<int32_t>>)
        return "an int32 list";
    else if constexpr (std::is_same_v<K, std::vector<int64_t>>)
        return "an int64 list";
    else if constexpr (std::is_same_v<K, std::vector<float>>)
        return "a float list";
    else if constexpr (std::is_same_v<K, std::vector<double>>)
        return "a double list";
    else
        static_assert(sizeof(K) == 0, "not a kind a channel value has");
}

template<typename K> Arg<typename Kind<K>::Value> readAs(const EncodableValue &value, std::string_view key)
{
    using Value = typename Kind<K>::Value;
    if constexpr (std::is_same_v<K, int64_t>) {
        if (const auto *i = value.getIf<int32_t>())
            return Arg<Value>::holding(*i);
    } else if constexpr (std::is_same_v<K, Number>) {
        if (const auto *i = value.getIf<int32_t>())
            return Arg<Value>::holding(double(*i));
    } else if constexpr (std::is_same_v<K, StringList>) {
        if (const auto *list = value.getIf<EncodableList>()) {
            Value out;
            out.reserve(list->size());
            for (const auto &item : *list) {
                const auto *text = item.getIf<std::string>();
                if (!text)
                    return Arg<Value>::failed({std::string(key), kindName<K>(), false});
                out.push_back(*text);
            }
            return Arg<Value>::holding(std::move(out));
        }
        return Arg<Value>::failed({std::string(key), kindName<K>(), false});
    }
    // The variant's own kinds: the Arg points at the stored value, so a
    // large byte list is not copied by reading it.
    if constexpr (!std::is_same_v<K, StringList>) {
        if (const Value *v = value.getIf<Value>())
            return Arg<Value>::pointing(v);
    }
    return Arg<Value>::failed({std::string(key), kindName<K>(), false});
}

CHANNELS_EXPORT const EncodableValue *lookUp(const EncodableMap &args, std::string_view key);

} // namespace args_detail

template<typename K> using ArgOf = Arg<typename args_detail::Kind<K>::Value>;

// A value that is not in a map (a call whose argument is the value itself);
// null is a value of the wrong kind. key names it in the failure.
template<typename K> ArgOf<K> argumentAs(const EncodableValue &value, std::string_view key = {})
{
    return args_detail::readAs<K>(value, key);
}

// A key that must be there: not sent is a failure with missing set.
template<typename K> ArgOf<K> required(const EncodableMap &args, std::string_view key, IfNull ifNull)
{
    const EncodableValue *value = args_detail::lookUp(args, key);
    if (!value || (value->isNull() && ifNull == IfNull::Absent))
        return ArgOf<K>::failed({std::string(key), args_detail::kindName<K>(), true});
    return args_detail::readAs<K>(*value, key);
}

// A key that may be left out: not sent is neither a value nor a failure.
template<typename K> ArgOf<K> optional(const EncodableMap &args, std::string_view key, IfNull ifNull)
{
    const EncodableValue *value = args_detail::lookUp(args, key);
    if (!value || (value->isNull() && ifNull == IfNull::Absent))
        return ArgOf<K>::absent();
    return args_detail::readAs<K>(*value, key);
}

// The same reads over a value that should be a map (a reply's record):
// anything else reads as a map without keys.
template<typename K> ArgOf<K> required(const EncodableValue &record, std::string_view key, IfNull ifNull)
{
    static const EncodableMap kEmpty;
    const auto *map = record.getIf<EncodableMap>();
    return required<K>(map ? *map : kEmpty, key, ifNull);
}

template<typename K> ArgOf<K> optional(const EncodableValue &record, std::string_view key, IfNull ifNull)
{
    static const EncodableMap kEmpty;
    const auto *map = record.getIf<EncodableMap>();
    return optional<K>(map ? *map : kEmpty, key, ifNull);
}

} // namespace tv::channels
