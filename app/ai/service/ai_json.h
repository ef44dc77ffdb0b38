#pragma once

// Reading the loosely typed values of the AI web API's replies.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace tv {

using AiJson = nlohmann::ordered_json;

// A value of the wrong JSON type where a reply fixes one.
class AiReplyTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The value as text: a text as it is, a number as its digits, true/false;
// null and absent give the empty text.
QString aiJsonText(const AiJson &value);
QString aiJsonText(const AiJson &object, const char *key);

// A number truncated toward zero; none when absent or null; any other type
// throws AiReplyTypeError.
std::optional<int> aiJsonWholeNumber(const AiJson &object, const char *key);
std::optional<double> aiJsonReal(const AiJson &object, const char *key);
// A text; none when absent or null; any other type throws.
std::optional<QString> aiJsonString(const AiJson &object, const char *key);
// Only the JSON value true.
bool aiJsonIsTrue(const AiJson &object, const char *key);

} // namespace tv
