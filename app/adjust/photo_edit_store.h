#pragma once

// Stand-in until the photo edit model is built: the app-wide store of each
// photo's effects and style preset, created and initialised at start-up.

#include <QObject>

namespace tv {

class PhotoEditStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void initialize() { m_initialized = true; }
    bool isInitialized() const { return m_initialized; }

signals:
    void changed();

private:
    bool m_initialized = false;
};

} // namespace tv
