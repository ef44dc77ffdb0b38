#pragma once

// Stand-in until the photo record is built: only the small types that the
// frame store and start-up already use. Replaced in place by ImageItem's own
// header.

#include <QSizeF>
#include <QString>

namespace tv {

enum class ImageOrientation { landscape, portrait };
enum class FrameOrientation { landscape, portrait };
enum class FrameType { none, portrait, landscape, polaroid, strips };

// A designed frame kept on a photo.
struct AppliedFrame
{
    QString id;
    QString name;
    QString path; // the frame's PNG file
    FrameOrientation orientation = FrameOrientation::landscape;
    QSizeF originalSize;

    friend bool operator==(const AppliedFrame &a, const AppliedFrame &b)
    {
        return a.id == b.id && a.name == b.name && a.path == b.path && a.orientation == b.orientation
            && a.originalSize == b.originalSize;
    }
};

} // namespace tv
