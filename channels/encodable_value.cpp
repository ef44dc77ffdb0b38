/*
 * Orders, searches and prints the dynamically typed values that channels carry. compareValues is
 * the core: it compares the kind first and the content second, and recurses through lists and
 * maps. EncodableLess and operator== are both built on it, so map key lookup and equality agree on
 * what counts as the same value. debugString walks the same nested structure to produce text.
 */
#include "encodable_value.h"

#include "common/numbers.h"

#include <algorithm>

namespace tv::channels {

int64_t EncodableValue::longValue() const
{
    if (auto *v = getIf<int32_t>())
        return *v;
    if (auto *v = getIf<int64_t>())
        return *v;
    // Any other kind, a double or a numeric string included, gives 0, so a caller that must tell a
    // real 0 from a wrong kind has to check isInteger() first.
    return 0;
}

const EncodableValue *EncodableValue::find(const std::string &key) const
{
    auto *map = getIf<EncodableMap>();
    if (!map)
        return nullptr;
    // The key is wrapped as a string value, so only string keys can match: looking up "1" does not
    // find an entry whose key is the integer 1. The returned pointer refers into the map and lasts
    // only as long as that entry.
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

namespace {

template<typename T> int compareScalars(const T &x, const T &y)
{
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Lexicographic order: the first differing element decides, and length matters only when one
// vector is a prefix of the other. So {1, 3} sorts after {1, 2, 9}, while {1, 2} sorts before it.
template<typename T> int compareVectors(const std::vector<T> &x, const std::vector<T> &y)
{
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        int c;
        if constexpr (std::is_same_v<T, EncodableValue>)
            c = compareValues(x[i], y[i]);
        else
            c = compareScalars(x[i], y[i]);
        if (c)
            return c;
    }
    return compareScalars(x.size(), y.size());
}

// Both maps are already sorted by EncodableLess, so walking them in step pairs up equal keys, and
// maps with the same entries compare equal whatever order they were filled in.
int compareMaps(const EncodableMap &x, const EncodableMap &y)
{
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end() && j != y.end(); ++i, ++j) {
        if (int c = compareValues(i->first, j->first))
            return c;
        if (int c = compareValues(i->second, j->second))
            return c;
    }
    return compareScalars(x.size(), y.size());
}

} // namespace

int compareValues(const EncodableValue &a, const EncodableValue &b)
{
    // Different kinds are never equal, even when the numbers match: int32_t 5 has index 2 and
    // int64_t 5 has index 3, so the first sorts lower. The order of the alternatives in
    // EncodableVariant is therefore part of the sort order.
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&b](const auto &x) -> int {
            using T = std::decay_t<decltype(x)>;
            // The indexes are equal at this point, so b holds the same T and get_if cannot return
            // null.
            const T &y = *std::get_if<T>(&b);
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, EncodableMap>)
                return compareMaps(x, y);
            else if constexpr (requires {
                                   x.size();
                                   x[0];
                               }
                               && !std::is_same_v<T, std::string>)
                return compareVectors(x, y);
            else
                return compareScalars(x, y);
        },
        static_cast<const EncodableVariant &>(a));
}

bool EncodableLess::operator()(const EncodableValue &a, const EncodableValue &b) const
{
    return compareValues(a, b) < 0;
}

bool operator==(const EncodableValue &a, const EncodableValue &b)
{
    return compareValues(a, b) == 0;
}

namespace {

template<typename T> std::string listString(const char *kind, const std::vector<T> &list)
{
    std::string out = kind;
    out += "[";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ", ";
        // The cast widens uint8_t elements to a number, so bytes print as bytes[65] and not as
        // characters.
        if constexpr (std::is_floating_point_v<T>)
            out += num::formatShortest(list[i]);
        else
            out += num::formatInt(static_cast<int64_t>(list[i]));
    }
    return out + "]";
}

} // namespace

std::string debugString(const EncodableValue &value)
{
    struct Visitor
    {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(int32_t v) const { return num::formatInt(v); }
        // The suffixes keep kinds apart in the text: int32_t 5 prints as 5, int64_t 5 as 5L, and a
        // double ends in d.
        std::string operator()(int64_t v) const { return num::formatInt(v) + "L"; }
        std::string operator()(double v) const { return num::formatShortest(v) + "d"; }
        // The content is not escaped, so quotes inside the string appear as they are.
        std::string operator()(const std::string &v) const { return "\"" + v + "\""; }
        std::string operator()(const std::vector<uint8_t> &v) const { return listString("bytes", v); }
        std::string operator()(const std::vector<int32_t> &v) const { return listString("i32", v); }
        std::string operator()(const std::vector<int64_t> &v) const { return listString("i64", v); }
        std::string operator()(const std::vector<float> &v) const { return listString("f32", v); }
        std::string operator()(const std::vector<double> &v) const { return listString("f64", v); }
        std::string operator()(const EncodableList &v) const
        {
            std::string out = "[";
            for (size_t i = 0; i < v.size(); ++i)
                out += (i ? ", " : "") + debugString(v[i]);
            return out + "]";
        }
        std::string operator()(const EncodableMap &v) const
        {
            std::string out = "{";
            bool first = true;
            for (const auto &[k, val] : v) {
                out += (first ? "" : ", ") + debugString(k) + ": " + debugString(val);
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Visitor {}, value.variant());
}

} // namespace tv::channels
