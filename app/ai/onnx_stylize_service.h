#pragma once

// Stand-in until the on-device style models are built: created not loaded
// at start-up, and registered.

namespace tv {

class OnnxStylizeService
{
public:
    bool isLoaded() const { return false; }
};

} // namespace tv
