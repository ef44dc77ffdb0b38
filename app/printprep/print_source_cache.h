#pragma once

// Stand-in until the print-size copies are built: created and initialised at
// start-up and registered. Prefetching makes nothing yet; callers ignore its
// outcome anyway.

#include <QObject>
#include <QStringList>

namespace tv {

class PrintSourceCache : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void initialize() { m_initialized = true; }
    bool isInitialized() const { return m_initialized; }

    void prefetch(const QStringList &photoPaths, int longEdge = 2560)
    {
        Q_UNUSED(photoPaths);
        Q_UNUSED(longEdge);
    }

private:
    bool m_initialized = false;
};

} // namespace tv
