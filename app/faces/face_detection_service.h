#pragma once

// Stand-in until face counting is built: the shared on-device face
// detection, registered at start-up.

#include <QObject>

namespace tv {

class FaceDetectionService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace tv
