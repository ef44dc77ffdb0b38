#pragma once

// Stand-in until the print UI is built: created and initialised at start-up,
// and registered.

#include <QObject>

namespace tv {

class PrintProgress : public QObject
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
