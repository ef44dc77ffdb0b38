#pragma once

// The physical size of one printed magnet in centimetres, with the JSON form
// it is stored in. The JSON form is shared with other modules (the collage
// editor stores its size in it), so its keys, their order and the ".0" of
// whole numbers must stay exactly as they are.

#include "app/core/result.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv {

enum class MagnetOrientation { Landscape, Portrait };

struct MagnetSize
{
    QString id;
    QString name;
    double widthCm = 0;
    double heightCm = 0;
    bool isCustom = false;

    friend bool operator==(const MagnetSize &a, const MagnetSize &b) = default;

    nlohmann::ordered_json toJson() const;
    // The compact text stored in the preferences, e.g.
    // {"id":"size_10x15","name":"10x15","widthCm":10.0,"heightCm":15.0,"isCustom":false}
    QString toJsonText() const;

    static Result<MagnetSize> fromJson(const nlohmann::json &json);
    static Result<MagnetSize> fromJsonText(const QString &text);

    bool isSquare() const;
    MagnetSize oriented(MagnetOrientation wanted) const;
    MagnetSize withDimensions(double newWidthCm, double newHeightCm) const;

    // A user-defined size; fails with the user-facing reason when a side is
    // out of range. nowMs is the id's time stamp (the clock when absent).
    static Result<MagnetSize> custom(const QString &name, double widthCm, double heightCm,
                                     std::optional<int64_t> nowMs = std::nullopt);
};

inline constexpr const char *kInvalidArgumentCode = "INVALID_ARGUMENT";

// The four sizes every installation has, in the order the pickers list them.
const std::vector<MagnetSize> &builtInMagnetSizes();
// "size_7_5x10": current before the preferences are read and after the
// current custom size is deleted.
const MagnetSize &defaultMagnetSize();

// True when both sides are within 0.01 cm; used to refuse a second custom
// size of the same dimensions (width against width, height against height).
bool sameMagnetDimensions(const MagnetSize &a, const MagnetSize &b);

// A centimetre value as floating-point text with at least one fractional
// digit (5 -> "5.0", 7.5 -> "7.5"), independent of the locale.
QString cmText(double cm);

} // namespace tv

template<> struct std::hash<tv::MagnetSize>
{
    std::size_t operator()(const tv::MagnetSize &size) const noexcept;
};
