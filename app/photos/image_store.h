#pragma once

// Stand-in until the event photo store is built: start-up registers it and
// sets its crop-lock default. Replaced in place by the real ImageStore.

namespace tv {

class ImageStore
{
public:
    bool cropLockDefault() const { return m_cropLockDefault; }
    void setCropLockDefault(bool locked) { m_cropLockDefault = locked; }

private:
    bool m_cropLockDefault = false;
};

} // namespace tv
