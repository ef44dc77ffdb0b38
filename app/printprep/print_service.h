#pragma once

// Stand-in until print preparation is built: created at start-up and
// registered.

#include <QObject>

namespace tv {

class PrintService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace tv
