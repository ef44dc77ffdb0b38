#pragma once

// The values that cross the app/host boundary. 32-bit and 64-bit integers are
// distinct kinds: the host's argument readers accept only the kind they ask
// for, so a conversion here would change which calls succeed.

#include "channels_export.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tv::channels {

class EncodableValue;

// Maps order their keys with this rather than operator<: the variant's own
// ordering asks whether a map of values is ordered, which depends on itself.
struct CHANNELS_EXPORT EncodableLess
{
    bool operator()(const EncodableValue &a, const EncodableValue &b) const;
};

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue, EncodableLess>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                                      std::vector<int32_t>, std::vector<int64_t>, std::vector<float>,
                                      std::vector<double>, EncodableList, EncodableMap>;

class CHANNELS_EXPORT EncodableValue : public EncodableVariant
{
public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    EncodableValue() = default;
    // A literal must not silently become a bool.
    EncodableValue(const char *text)
        : EncodableVariant(std::string(text))
    {
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template<typename T> bool is() const { return std::holds_alternative<T>(*this); }

    template<typename T> const T *getIf() const { return std::get_if<T>(this); }

    template<typename T> T *getIf() { return std::get_if<T>(this); }

    // Both 32-bit and 64-bit integers, for readers that do not care.
    bool isInteger() const { return is<int32_t>() || is<int64_t>(); }
    int64_t longValue() const;

    // Looks a string key up in a map value; null for anything else.
    const EncodableValue *find(const std::string &key) const;

    const EncodableVariant &variant() const { return *this; }
};

// Total order over all kinds (kind first, then value).
CHANNELS_EXPORT int compareValues(const EncodableValue &a, const EncodableValue &b);
CHANNELS_EXPORT bool operator==(const EncodableValue &a, const EncodableValue &b);
inline bool operator!=(const EncodableValue &a, const EncodableValue &b)
{
    return !(a == b);
}

// A readable form for logs and test failures.
CHANNELS_EXPORT std::string debugString(const EncodableValue &value);

} // namespace tv::channels
