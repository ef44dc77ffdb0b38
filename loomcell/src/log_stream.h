#pragma once

#include <string_view>

namespace loomcell {

// One "LoomCell: " line on standard error, written whole and flushed: the
// host copies the stream to its console as it arrives, and lines of page
// workers running at once must not interleave.
void logLine(std::string_view text);

// A line written as given (the usage line and the transform trace carry no
// "LoomCell: " prefix of their own).
void logRawLine(std::string_view text);

} // namespace loomcell
