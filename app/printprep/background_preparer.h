#pragma once

// Stand-in until background preparation is built: created idle at start-up
// and registered.

#include <QObject>

namespace tv {

class BackgroundPreparer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isPreparing() const { return false; }

signals:
    void changed();
};

} // namespace tv
