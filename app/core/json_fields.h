#pragma once

// The one way stored JSON records are read: each field by its key, the kind
// its value must have, and the value a missing key (or null) gives. A value
// of another kind throws JsonFieldError naming the key; what that means for
// the record is decided once per list by readJsonEntries: either the whole
// file fails, or the other entries are kept and the failed ones are handed
// back as they were stored, so a later save can write them again.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tv {

class JsonFieldError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

template<typename Json> class BasicJsonFields
{
public:
    // Throws when the value is not an object: then no field can be read.
    explicit BasicJsonFields(const Json &object, const char *what = "entry")
        : m_object(object)
    {
        if (!object.is_object())
            throw JsonFieldError(std::string(what) + " is not a JSON object");
    }

    const Json &object() const { return m_object; }

    // Null for a missing key and for null.
    const Json *find(const char *key) const
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    std::optional<QString> optionalText(const char *key) const
    {
        const Json *value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            wrongKind(key, "text");
        return QString::fromStdString(value->template get<std::string>());
    }
    QString text(const char *key, const QString &fallback = {}) const { return optionalText(key).value_or(fallback); }
    // A field without a default: missing or null is an error too.
    QString requiredText(const char *key) const
    {
        std::optional<QString> value = optionalText(key);
        if (!value)
            wrongKind(key, "text");
        return *value;
    }

    std::optional<double> optionalNumber(const char *key) const
    {
        const Json *value = find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_number())
            wrongKind(key, "a number");
        return value->template get<double>();
    }
    double number(const char *key, double fallback) const { return optionalNumber(key).value_or(fallback); }
    double requiredNumber(const char *key) const
    {
        const std::optional<double> value = optionalNumber(key);
        if (!value)
            wrongKind(key, "a number");
        return *value;
    }
    // Outside the range the nearest end (NaN cannot come from JSON).
    double clamped(const char *key, double fallback, double low, double high) const
    {
        return std::clamp(number(key, fallback), low, high);
    }
    // The fraction dropped; a value outside [low, high] is refused, so no
    // later conversion to an integer type is undefined.
    double whole(const char *key, double fallback, double low, double high) const
    {
        const double value = std::trunc(number(key, fallback));
        if (!(value >= low && value <= high))
            wrongKind(key, "a whole number in range");
        return value;
    }

    // The lenient flags: only the boolean that is not the default counts;
    // any other value leaves the default.
    bool flag(const char *key, bool fallback) const
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || !it->is_boolean())
            return fallback;
        return it->template get<bool>();
    }
    // A flag that must be a boolean when present.
    bool strictFlag(const char *key, bool fallback) const
    {
        const Json *value = find(key);
        if (!value)
            return fallback;
        if (!value->is_boolean())
            wrongKind(key, "true or false");
        return value->template get<bool>();
    }

    // Null when missing; throws when the value has another kind.
    const Json *array(const char *key) const { return ofKind(key, &Json::is_array, "a list"); }
    const Json *objectAt(const char *key) const { return ofKind(key, &Json::is_object, "an object"); }

    [[noreturn]] static void wrongKind(const char *key, const char *expected)
    {
        throw JsonFieldError(std::string("\"") + key + "\" is not " + expected);
    }

private:
    const Json *ofKind(const char *key, bool (Json::*is)() const noexcept, const char *expected) const
    {
        const Json *value = find(key);
        if (value && !(value->*is)())
            wrongKind(key, expected);
        return value;
    }

    const Json &m_object;
};

using JsonFields = BasicJsonFields<nlohmann::json>;
using OrderedJsonFields = BasicJsonFields<nlohmann::ordered_json>;

// What a list does with an entry whose reading throws.
enum class FailedEntry {
    failsTheList, // the error reaches the caller: nothing of the list is used
    isKeptAside, // the other entries are read; this one is handed back as stored
};

template<typename T, typename Json> struct JsonEntries
{
    QList<T> read; // in stored order
    int invalid = 0; // entries the reader answered with none (dropped on purpose)
    std::vector<Json> unreadable; // as stored, in stored order
    QString firstError;
};

// read(entry) gives the record, none for an entry that is invalid by the
// format's own rule (dropped, not an error), or throws for one it cannot
// read. A list value that is not a list fails whatever the policy.
template<typename T, typename Json, typename Read>
JsonEntries<T, Json> readJsonEntries(const Json &list, FailedEntry policy, Read read)
{
    if (!list.is_array())
        throw JsonFieldError("the stored value is not a JSON list");
    JsonEntries<T, Json> entries;
    for (const Json &entry : list) {
        std::optional<T> value;
        try {
            value = read(entry);
        } catch (const std::exception &e) {
            if (policy == FailedEntry::failsTheList)
                throw;
            if (entries.unreadable.empty())
                entries.firstError = QString::fromUtf8(e.what());
            entries.unreadable.push_back(entry);
            continue;
        }
        if (value)
            entries.read.append(std::move(*value));
        else
            ++entries.invalid;
    }
    return entries;
}

} // namespace tv
