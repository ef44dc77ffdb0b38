#pragma once

// One photo of the event as an immutable value: every change makes a new
// record with copyWith, and whoever holds it (normally ImageStore) puts the
// new record in the old one's place. Records compare by value over all of
// their fields. Only nine fields have a JSON form, used by the starred list.

#include "app/core/result.h"
#include "app/model/smart_count_result.h"

#include <QDateTime>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tv {

enum class ImageOrientation { landscape, portrait };
enum class FrameOrientation { landscape, portrait };
enum class FrameType { none, portrait, landscape, polaroid, strips };

// The stored names ("landscape", "polaroid", ...) and the printed form
// ("FrameType.polaroid").
QString imageOrientationName(ImageOrientation value);
QString frameOrientationName(FrameOrientation value);
QString frameTypeName(FrameType value);
std::optional<ImageOrientation> imageOrientationFromName(const QString &name);
std::optional<FrameOrientation> frameOrientationFromName(const QString &name);
std::optional<FrameType> frameTypeFromName(const QString &name);
QString toString(ImageOrientation value);
QString toString(FrameOrientation value);
QString toString(FrameType value);

// The short name of a frame kind shown on screen, in the current language.
QString frameTypeLabel(FrameType type);

// A designed frame kept on a photo.
struct AppliedFrame
{
    QString id;
    QString name;
    QString path; // the frame's PNG file
    FrameOrientation orientation = FrameOrientation::landscape;
    QSizeF originalSize; // pixels of the frame image

    // Exact, not QSizeF's fuzzy comparison: a frame that changed by a pixel
    // fraction is a different frame.
    friend bool operator==(const AppliedFrame &a, const AppliedFrame &b)
    {
        return a.id == b.id && a.name == b.name && a.path == b.path && a.orientation == b.orientation
            && a.originalSize.width() == b.originalSize.width() && a.originalSize.height() == b.originalSize.height();
    }

    nlohmann::ordered_json toJson() const;
    static Result<AppliedFrame> fromJson(const nlohmann::ordered_json &json);
};

class ImageItem
{
public:
    // The fields in declaration order, which is also the order of equality.
    struct Fields
    {
        QString id;
        QString path;
        std::optional<QString> name;
        std::optional<QString> thumbnailPath;
        ImageOrientation orientation = ImageOrientation::portrait;
        QSizeF dimensions {0, 0};
        std::optional<QString> originalBackgroundPath;
        std::optional<AppliedFrame> appliedFrame;
        FrameType frameType = FrameType::none;
        QPointF panOffset {0, 0};
        double zoom = 1.0;
        double rotation = 0.0;
        bool cellEditing = false;
        int duplicateCount = 1;
        std::optional<int> faceCount;
        bool facesCounted = false;
        std::optional<SmartCountResult> smartCount;
        std::optional<QSizeF> cropFrameSize;
        // The camera's wall-clock fields, held as UTC (see capture_time.h).
        std::optional<QDateTime> capturedAt;
        bool starred = false;
        bool cropLocked = false;
    };

    // What copyWith may change: a field that is given replaces the current
    // value. name, dimensions and capturedAt never change; thumbnailPath,
    // faceCount and cropFrameSize can be replaced but not emptied. A clear
    // flag wins over a value given for the same field.
    struct Changes
    {
        std::optional<QString> id {};
        std::optional<QString> path {};
        std::optional<QString> thumbnailPath {};
        std::optional<ImageOrientation> orientation {};
        std::optional<QString> originalBackgroundPath {};
        std::optional<AppliedFrame> appliedFrame {};
        std::optional<FrameType> frameType {};
        std::optional<QPointF> panOffset {};
        std::optional<double> zoom {};
        std::optional<double> rotation {};
        std::optional<bool> cellEditing {};
        std::optional<int> duplicateCount {};
        std::optional<int> faceCount {};
        std::optional<bool> facesCounted {};
        std::optional<SmartCountResult> smartCount {};
        std::optional<QSizeF> cropFrameSize {};
        std::optional<bool> starred {};
        std::optional<bool> cropLocked {};
        bool clearOriginalBackgroundPath = false;
        bool clearAppliedFrame = false;
        bool clearSmartCount = false;
    };

    ImageItem() = default;
    explicit ImageItem(Fields fields)
        : m(std::move(fields))
    {
    }

    const Fields &fields() const { return m; }
    const QString &id() const { return m.id; }
    const QString &path() const { return m.path; }
    const std::optional<QString> &name() const { return m.name; }
    const std::optional<QString> &thumbnailPath() const { return m.thumbnailPath; }
    ImageOrientation orientation() const { return m.orientation; }
    const QSizeF &dimensions() const { return m.dimensions; }
    const std::optional<QString> &originalBackgroundPath() const { return m.originalBackgroundPath; }
    const std::optional<AppliedFrame> &appliedFrame() const { return m.appliedFrame; }
    FrameType frameType() const { return m.frameType; }
    const QPointF &panOffset() const { return m.panOffset; }
    double zoom() const { return m.zoom; }
    double rotation() const { return m.rotation; }
    bool cellEditing() const { return m.cellEditing; }
    int duplicateCount() const { return m.duplicateCount; }
    const std::optional<int> &faceCount() const { return m.faceCount; }
    bool facesCounted() const { return m.facesCounted; }
    const std::optional<SmartCountResult> &smartCount() const { return m.smartCount; }
    const std::optional<QSizeF> &cropFrameSize() const { return m.cropFrameSize; }
    const std::optional<QDateTime> &capturedAt() const { return m.capturedAt; }
    bool starred() const { return m.starred; }
    bool cropLocked() const { return m.cropLocked; }

    ImageItem copyWith(const Changes &changes) const;
    ImageItem copyWith() const { return *this; }

    // name when present, else the part of path after its last "/".
    QString displayName() const;
    ImageOrientation naturalOrientation() const;
    bool isRotated() const { return m.orientation != naturalOrientation(); }

    nlohmann::ordered_json toJson() const;
    static Result<ImageItem> fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const ImageItem &a, const ImageItem &b);

private:
    Fields m;
};

size_t qHash(const ImageItem &item, size_t seed = 0);

// The part of a path after its last "/" (the whole path without one): the
// name new photos get.
QString fileNameAfterSlash(const QString &path);

} // namespace tv
