#pragma once

// Stand-in until background composition is built: created at start-up
// holding the registered person matting service, and registered.

namespace tv {

class PersonMattingService;

class BackgroundCompositeService
{
public:
    explicit BackgroundCompositeService(PersonMattingService *matting)
        : m_matting(matting)
    {
    }

    PersonMattingService *matting() const { return m_matting; }

private:
    PersonMattingService *m_matting;
};

} // namespace tv
