#pragma once

// A photo's on-device style. No operation of this system assigns one: a
// style reaches a photo only by being copied with its edits or restored by
// an undo, and every value after `none` renders with the same style model.

namespace tv {

enum class StylePreset { none, cartoon };

} // namespace tv
