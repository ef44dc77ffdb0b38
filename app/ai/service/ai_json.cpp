/*
 * Reads single values out of parsed JSON. aiJsonText turns numbers, booleans and nested values
 * into text, while the typed readers throw AiReplyTypeError when the kind is wrong. The readers
 * that take a key share one lookup, so a missing key, a null and a non-object all count as absent.
 */
#include "app/ai/service/ai_json.h"

#include "common/numbers.h"

#include <cmath>
#include <limits>

namespace tv {

namespace {

const AiJson *member(const AiJson &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

QString aiJsonText(const AiJson &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Unsigned values are read as such, because one above the signed 64-bit maximum would turn
    // negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<quint64>())
                                          : QString::number(value.get<qint64>());
    if (value.is_number_float())
        return QString::fromStdString(num::formatShortest(value.get<double>()));
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return {};
    // Arrays and objects come back as their JSON source.
    return QString::fromStdString(value.dump());
}

QString aiJsonText(const AiJson &object, const char *key)
{
    const AiJson *value = member(object, key);
    return value ? aiJsonText(*value) : QString();
}

std::optional<int> aiJsonWholeNumber(const AiJson &object, const char *key)
{
    const AiJson *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw AiReplyTypeError(std::string("\"") + key + "\" is not a number");
    // The fraction is cut towards zero: 12.9 gives 12 and -0.5 gives 0. The range is checked
    // before the cast, which is undefined for a value like 3000000000 that no 32-bit int holds;
    // the negated test refuses NaN as well.
    const double number = std::trunc(value->get<double>());
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        throw AiReplyTypeError(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(number);
}

std::optional<double> aiJsonReal(const AiJson &object, const char *key)
{
    const AiJson *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw AiReplyTypeError(std::string("\"") + key + "\" is not a number");
    return value->get<double>();
}

std::optional<QString> aiJsonString(const AiJson &object, const char *key)
{
    const AiJson *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw AiReplyTypeError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(value->get<std::string>());
}

// Only a real boolean counts: 1 or "true" gives false without throwing.
bool aiJsonIsTrue(const AiJson &object, const char *key)
{
    const AiJson *value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace tv
