#pragma once

// Camera-raw settings of a look: the values of a preset's XMP text with the
// photographer's slider overrides laid over them. Immutable once built; the
// engine stages only read it.

#include "app/core/result.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tv {

// A map that keeps the place where each key was first inserted; a later
// value for the same key replaces the value in that place.
template<typename V> class InsertionOrderedMap
{
public:
    void insert(const QString &key, V value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            m_entries[*it].second = std::move(value);
            return;
        }
        m_index.insert(key, static_cast<int>(m_entries.size()));
        m_entries.emplace_back(key, std::move(value));
    }
    const V *find(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
    }
    bool contains(const QString &key) const { return m_index.contains(key); }
    const std::vector<std::pair<QString, V>> &entries() const { return m_entries; }
    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<QString, V>> m_entries;
    QHash<QString, int> m_index;
};

struct CurvePoint
{
    double x = 0;
    double y = 0;
    friend bool operator==(const CurvePoint &, const CurvePoint &) = default;
};

class DevelopSettings
{
public:
    using Numbers = InsertionOrderedMap<double>;
    using Strings = InsertionOrderedMap<QString>;
    using Curves = InsertionOrderedMap<std::vector<CurvePoint>>;
    // Slider values keyed like the numbers, in the order they are applied.
    using Overrides = std::vector<std::pair<QString, double>>;

    // The look without a preset: one shared record with nothing in it.
    static const DevelopSettings &empty();

    // Fails with the parser's error when the text is not well-formed XML,
    // and with "No rdf:Description" when it has no Description element.
    static Result<DevelopSettings> fromXmp(const QString &xmp);
    // A blank text starts from the empty record; the overrides are laid over.
    static Result<DevelopSettings> parse(const QString &xmp, const Overrides &overrides);

    // The same record when there is nothing to lay over.
    DevelopSettings withOverrides(const Overrides &overrides) const;

    // The text an override stands as: "+15", "0", "-8", "+0.35", "-1.25".
    static QString overrideText(double value);

    const Numbers &numbers() const { return m_data->numbers; }
    const Strings &strings() const { return m_data->strings; }
    const Curves &curves() const { return m_data->curves; }
    const std::optional<QString> &name() const { return m_data->name; }

    std::optional<double> number(const QString &key) const
    {
        const double *v = m_data->numbers.find(key);
        return v ? std::optional<double>(*v) : std::nullopt;
    }

    // ConvertToGrayscale, lower-cased, is "true" or "1".
    bool isGrayscale() const;

    // True when both hold the very same record (not an equal copy).
    bool isSameRecord(const DevelopSettings &other) const { return m_data == other.m_data; }

private:
    struct Data
    {
        Numbers numbers;
        Strings strings;
        Curves curves;
        std::optional<QString> name;
    };
    explicit DevelopSettings(std::shared_ptr<const Data> data)
        : m_data(std::move(data))
    {
    }

    std::shared_ptr<const Data> m_data;
};

// The value rule of camera-raw text: ordinary decimal notation with an
// optional sign, fraction and exponent, after one leading "+" is dropped.
// No hexadecimal, no "nan" or "inf", nothing out of the double range.
std::optional<double> parseCameraRawNumber(QStringView trimmed);

} // namespace tv
