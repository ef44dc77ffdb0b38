#pragma once

#include <cstdint>
#include <string>

namespace tv::host {

// Which composer made (or failed to make) a job's pages.
enum class GridRoad {
    None, // no composer ran (the configuration could not be written)
    Server, // the running composer server
    OneShot, // a single run of the composer program
    BuiltIn, // the host's own composer: no effects, borders or cut lines
};

struct GridResult
{
    bool success = false;
    std::string errorMessage;
    int32_t loadTimeMs = 0;
    int32_t composeTimeMs = 0;
    int32_t totalTimeMs = 0;
    // The built-in composer made the pages, so they lack the colour
    // effects, borders and cut lines the app previewed.
    bool degraded = false;
    GridRoad road = GridRoad::None;
};

} // namespace tv::host
