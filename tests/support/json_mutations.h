#pragma once

// Damaged copies of a stored JSON text, the same ones on every run: half
// changed as text (bytes flipped, cut, doubled, a stray token), half as
// JSON (one value replaced by a value of another kind, a key dropped, an
// entry doubled), so most still parse and reach the reader's own checks.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tv::testing {

namespace detail {

inline nlohmann::json otherValue(std::mt19937 &random)
{
    const nlohmann::json values[] = {nullptr,
                                     true,
                                     false,
                                     -1,
                                     0,
                                     4294967296.0,
                                     2147483648.0,
                                     1e300,
                                     -1e300,
                                     0.5,
                                     "",
                                     "text",
                                     "ים",
                                     nlohmann::json::array(),
                                     nlohmann::json::object(),
                                     nlohmann::json::array({1, "a", nullptr}),
                                     {{"t", "split"}, {"c", nlohmann::json::array()}}};
    return values[random() % std::size(values)];
}

// Every value of the tree, each a place one mutation can land.
inline void collect(nlohmann::json &value, std::vector<nlohmann::json *> &out)
{
    out.push_back(&value);
    if (value.is_array() || value.is_object())
        for (auto &child : value)
            collect(child, out);
}

inline std::string mutateAsJson(const nlohmann::json &seed, std::mt19937 &random)
{
    nlohmann::json copy = seed;
    std::vector<nlohmann::json *> places;
    collect(copy, places);
    nlohmann::json &place = *places[random() % places.size()];
    switch (random() % 4) {
    case 0:
    case 1:
        place = otherValue(random);
        break;
    case 2:
        if (place.is_object() && !place.empty()) {
            auto it = place.begin();
            std::advance(it, random() % place.size());
            place.erase(it);
        } else {
            place = otherValue(random);
        }
        break;
    default:
        if (place.is_array() && !place.empty())
            place.push_back(place[random() % place.size()]);
        else
            place = otherValue(random);
        break;
    }
    return copy.dump();
}

inline std::string mutateAsText(std::string text, std::mt19937 &random)
{
    const char *tokens[] = {"null", "1e308", "-1", "\"x\"", "[", "]", "{", "}", ",", ":", "\"", "\\u0000"};
    if (text.empty())
        return tokens[random() % std::size(tokens)];
    const std::size_t at = random() % text.size();
    switch (random() % 5) {
    case 0:
        text[at] = char(text[at] ^ (1 << (random() % 8)));
        break;
    case 1:
        text.erase(at, 1 + random() % 16);
        break;
    case 2:
        text.insert(at, text.substr(at, 1 + random() % 32));
        break;
    case 3:
        text.resize(at);
        break;
    default:
        text.insert(at, tokens[random() % std::size(tokens)]);
        break;
    }
    return text;
}

} // namespace detail

// count damaged copies of seed (a JSON text), the same for the same arguments.
inline std::vector<std::string> mutatedJsonTexts(const std::string &seed, int count, std::uint32_t start)
{
    std::mt19937 random(start);
    const nlohmann::json parsed = nlohmann::json::parse(seed);
    std::vector<std::string> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string text = random() % 2 ? detail::mutateAsJson(parsed, random) : detail::mutateAsText(seed, random);
        // Now and then a second change on top of the first.
        if (random() % 4 == 0)
            text = detail::mutateAsText(std::move(text), random);
        out.push_back(std::move(text));
    }
    return out;
}

} // namespace tv::testing
