#pragma once

// A photo's on-device style. No operation of this system assigns one: a
// style reaches a photo by the edit panel's style choice (shown only while
// a style model is loaded), by being copied with its edits or restored by
// an undo. Every value after `none` renders with the same style model; its
// name enters only the cache keys.

#include <QString>

namespace tv {

enum class StylePreset { none, cartoon };

inline QString stylePresetName(StylePreset preset)
{
    switch (preset) {
    case StylePreset::none:
        return QStringLiteral("none");
    case StylePreset::cartoon:
        return QStringLiteral("cartoon");
    }
    return QStringLiteral("none");
}

} // namespace tv
