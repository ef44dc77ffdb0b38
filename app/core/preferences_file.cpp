/*
 * Reads a preferences file's bytes into a JSON object, or nothing, and turns stored values back
 * into indented text.
 */
#include "app/core/preferences_file.h"

namespace tv {

using json = nlohmann::json;

std::optional<json> parsePreferencesFile(const QByteArray &bytes)
{
    bool tooDeep = false;
    auto limitDepth = [&tooDeep](int depth, json::parse_event_t event, json &) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && depth >= kMaxPreferencesNesting) {
            // Discarding only this container would still yield an object, silently short of a
            // value, so the flag refuses the whole file. The outermost object has depth 0.
            tooDeep = true;
            return false; // not kept; the parse itself never recurses
        }
        return true;
    };
    json parsed = json::parse(bytes.constData(), bytes.constData() + bytes.size(), limitDepth, false);
    if (tooDeep || parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

QByteArray preferencesFileText(const json &values)
{
    return QByteArray::fromStdString(values.dump(2, ' ', false, json::error_handler_t::replace) + '\n');
}

} // namespace tv
