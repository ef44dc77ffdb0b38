#pragma once

#include "codecs_export.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::codecs {

// Writes to path + ".tmp", then renames it onto path, so a reader sees the
// old file or the whole new one. On failure the temporary file is removed
// and the target is left as it was. A link planted at the temporary name is
// not followed.
CODECS_EXPORT bool WriteFileAtomic(const std::string &path, const uint8_t *data, size_t size);

} // namespace tv::codecs
