/*
 * Holds effect settings as a short list of type and value pairs, where each change yields a new
 * record and leaves the old one as it was. Both withValue and fromJson replace an entry that is
 * already there, so a type has at most one entry. Lookup, comparison and hashing all lean on that
 * rule.
 */
#include "app/adjust/effect_values.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

std::optional<double> EffectValues::storedValue(EffectType type) const
{
    for (const Entry &e : m_entries) {
        if (e.first == type)
            return e.second;
    }
    return std::nullopt;
}

double EffectValues::valueOf(EffectType type) const
{
    if (type == EffectType::strokeExternal)
        return 1;
    return storedValue(type).value_or(neutralValue(type));
}

EffectValues EffectValues::withValue(EffectType type, double value) const
{
    const auto [lo, hi] = effectRange(type);
    const double clamped = std::clamp(value, lo, hi);
    EffectValues out = *this;
    for (Entry &e : out.m_entries) {
        if (e.first == type) {
            e.second = clamped;
            return out;
        }
    }
    // The loop has returned if the type was stored, so this is its first entry; appending keeps
    // the order of first setting.
    out.m_entries.emplace_back(type, clamped);
    return out;
}

EffectValues EffectValues::without(EffectType type) const
{
    EffectValues out = *this;
    std::erase_if(out.m_entries, [type](const Entry &e) { return e.first == type; });
    return out;
}

bool EffectValues::hasEffects() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const Entry &e) { return e.second != neutralValue(e.first); });
}

bool EffectValues::isNonNeutral(EffectType type) const
{
    const auto v = storedValue(type);
    return v && *v != neutralValue(type);
}

nlohmann::ordered_json EffectValues::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const Entry &e : m_entries)
        out[effectTypeName(e.first).toStdString()] = e.second;
    return out;
}

EffectValues EffectValues::fromJson(const nlohmann::json &json)
{
    EffectValues out;
    if (!json.is_object())
        return out;
    // A plain nlohmann::json object walks its keys in sorted order, so the entries come back by
    // name, not in the order toJson wrote them.
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto type = effectTypeFromName(QString::fromStdString(it.key()));
        if (!type || !it.value().is_number())
            continue;
        const double value = it.value().get<double>();
        bool replaced = false;
        // If two names lead to the same type, the later value wins and the entry stays single.
        for (Entry &e : out.m_entries) {
            if (e.first == *type) {
                e.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            out.m_entries.emplace_back(*type, value);
    }
    return out;
}

QString EffectValues::toString() const
{
    if (m_entries.empty())
        return u"ImageEffectsModel(no effects)"_s;
    QStringList parts;
    for (const Entry &e : m_entries)
        parts << effectTypeLabel(e.first) + u": "_s + effectValueText(e.first, e.second);
    return u"ImageEffectsModel("_s + parts.join(u", "_s) + u")"_s;
}

bool operator==(const EffectValues &a, const EffectValues &b)
{
    if (a.m_entries.size() != b.m_entries.size())
        return false;
    // With equal sizes and one entry per type, searching one way is enough: {A: 1, B: 2} equals
    // {B: 2, A: 1}.
    for (const EffectValues::Entry &e : a.m_entries) {
        const auto other = b.storedValue(e.first);
        if (!other || *other != e.second)
            return false;
    }
    return true;
}

size_t EffectValues::hash() const
{
    // XOR gives the same result in any order, which operator== requires: records that compare
    // equal must hash alike. An empty record hashes to 0.
    size_t h = 0;
    for (const Entry &e : m_entries)
        h ^= ::qHash(static_cast<int>(e.first)) ^ ::qHash(e.second);
    return h;
}

} // namespace tv
