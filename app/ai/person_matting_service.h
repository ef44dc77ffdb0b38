#pragma once

// Stand-in until person matting is built: created not loaded at start-up,
// and registered.

namespace tv {

class PersonMattingService
{
public:
    bool isLoaded() const { return false; }
};

} // namespace tv
