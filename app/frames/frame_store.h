#pragma once

// Stand-in until the frame designer is built: the app-wide store of frame
// files per frame type and of designed frames. It answers the two questions
// the photo store asks; changing a frame file is not available yet.

#include "app/core/result.h"
#include "app/photos/image_item.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

namespace tv {

class FrameStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when a frame image file is set for that type.
    bool hasFrameFile(FrameType type) const;

    // The first designed frame for the orientation: the portrait list for
    // portrait photos, the landscape list for landscape ones; none when that
    // list is empty.
    std::optional<AppliedFrame> firstAppliedFrameFor(ImageOrientation orientation) const;

    const QList<AppliedFrame> &landscapeFrames() const { return m_landscapeFrames; }
    const QList<AppliedFrame> &portraitFrames() const { return m_portraitFrames; }

    QCoro::Task<Result<>> setFrameFile(FrameType type, QString path);
    // Forgets the type's frame file (no file is deleted, nobody is told).
    void clearFrameFile(FrameType type) { m_frameFiles.remove(int(type)); }

signals:
    void changed();

private:
    QHash<int, QString> m_frameFiles;
    QList<AppliedFrame> m_landscapeFrames;
    QList<AppliedFrame> m_portraitFrames;
};

} // namespace tv
