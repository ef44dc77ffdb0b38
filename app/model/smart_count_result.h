#pragma once

// Stand-in until the smart count is built: the copy-count result kept on a
// photo. The photo model only stores and compares it; it reads none of its
// fields.

namespace tv {

struct SmartCountResult
{
    friend bool operator==(const SmartCountResult &, const SmartCountResult &) = default;
};

} // namespace tv
