#pragma once

#include <cstdint>
#include <string_view>

namespace tv::host {

// "YYYY:MM:DD HH:MM:SS" to milliseconds since 1970, the wall-clock fields
// taken as if they were UTC (no time-zone conversion: the camera's clock has
// no zone). 0 when the text does not parse or names no real date.
int64_t ParseExifDateMillis(std::string_view text);

} // namespace tv::host
