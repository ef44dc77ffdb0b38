#pragma once

// What the preset library needs besides the look service's own operations:
// reading a chosen XMP file within bounds, and the library file's name.

#include "app/core/result.h"

#include <QString>

namespace tv {

// A preset file is a few kilobytes; anything bigger than this is not one,
// and is never read whole into memory.
inline constexpr qint64 kMaxPresetFileBytes = 4 * 1024 * 1024;

// The text of a chosen preset file: UTF-8, invalid sequences refused. Fails
// for a file that is not a plain file, cannot be read or is larger than
// kMaxPresetFileBytes.
Result<QString> readPresetFile(const QString &path);

} // namespace tv
