/*
 * Converts photo records and their frames to and from JSON, makes changed copies of a photo, and
 * compares and hashes them. Enum values travel as text through two name tables, which nameOf reads
 * by index and valueOf searches. Reading reports bad data by exceptions inside the helpers; the
 * public fromJson methods catch these and answer with a failure, so callers see a Result. The JSON
 * holds part of a photo's fields, and the rest come back with their defaults.
 */
#include "app/model/image_item.h"

#include "app/core/json_fields.h"
#include "app/core/texts.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace tv {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// The enum value is the index into the table, and N comes from the array itself. A value past the
// end gives empty text; a negative one turns into a huge size_t and ends the same way.
template<typename E, size_t N> QString nameOf(E value, const char *const (&names)[N])
{
    const auto index = size_t(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

// The reverse of nameOf, by exact and case-sensitive match: "Portrait" finds nothing. An unknown
// name is left to the caller, which may refuse it or fall back.
template<typename E, size_t N> std::optional<E> valueOf(const QString &name, const char *const (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return E(i);
    }
    return std::nullopt;
}

// Shared by ImageOrientation and FrameOrientation, so both enums must keep this order.
const char *const kOrientationNames[] = {"landscape", "portrait"};
// Must follow the order of FrameType: polaroid has the value 3 and reads the entry at index 3. A
// name changed here no longer matches records already stored.
const char *const kFrameTypeNames[] = {"none", "portrait", "landscape", "polaroid", "strips"};

using Stored = OrderedJsonFields;

// Relies on wrongKind not returning, since the pointer is dereferenced right after the check.
QSizeF requiredSize(const Stored &object, const char *key)
{
    const Json *value = object.objectAt(key);
    if (!value)
        Stored::wrongKind(key, "an object");
    const Stored size(*value, key);
    return QSizeF(size.requiredNumber("width"), size.requiredNumber("height"));
}

Json sizeJson(const QSizeF &size)
{
    Json out = Json::object();
    out["width"] = double(size.width());
    out["height"] = double(size.height());
    return out;
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// Compares the sides exactly, where QSizeF's own == allows a small difference. A NaN side differs
// even from itself, so a photo with one is unequal to its own copy.
bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return a.width() == b.width() && a.height() == b.height();
}

bool sameOptionalSize(const std::optional<QSizeF> &a, const std::optional<QSizeF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so testing one is enough; two absent sizes are
    // equal.
    return !a || sameSize(*a, *b);
}

// Lets exceptions pass, so that it serves both fromJson methods and each puts its own wording
// before the message.
AppliedFrame appliedFrameFrom(const Json &json)
{
    const Stored object(json, "the applied frame");
    AppliedFrame frame;
    frame.id = object.requiredText("id");
    frame.name = object.requiredText("name");
    frame.path = object.requiredText("path");
    const auto orientation = frameOrientationFromName(object.requiredText("orientation"));
    if (!orientation)
        Stored::wrongKind("orientation", "a frame orientation");
    frame.orientation = *orientation;
    frame.originalSize = requiredSize(object, "originalSize");
    return frame;
}

} // namespace

QString imageOrientationName(ImageOrientation value)
{
    return nameOf(value, kOrientationNames);
}
QString frameOrientationName(FrameOrientation value)
{
    return nameOf(value, kOrientationNames);
}
QString frameTypeName(FrameType value)
{
    return nameOf(value, kFrameTypeNames);
}
std::optional<ImageOrientation> imageOrientationFromName(const QString &name)
{
    return valueOf<ImageOrientation>(name, kOrientationNames);
}
std::optional<FrameOrientation> frameOrientationFromName(const QString &name)
{
    return valueOf<FrameOrientation>(name, kOrientationNames);
}
std::optional<FrameType> frameTypeFromName(const QString &name)
{
    return valueOf<FrameType>(name, kFrameTypeNames);
}
QString toString(ImageOrientation value)
{
    return u"ImageOrientation."_s + imageOrientationName(value);
}
QString toString(FrameOrientation value)
{
    return u"FrameOrientation."_s + frameOrientationName(value);
}
QString toString(FrameType value)
{
    return u"FrameType."_s + frameTypeName(value);
}

// Without a default case a compiler can warn when a new frame type has no label. The return after
// the switch serves values outside the enum.
QString frameTypeLabel(FrameType type)
{
    switch (type) {
    case FrameType::none:
        return tv::tr(u"ללא מסגרת"_s);
    case FrameType::portrait:
        return tv::tr(u"אורך"_s);
    case FrameType::landscape:
        return tv::tr(u"רוחב"_s);
    case FrameType::polaroid:
        return tv::tr(u"פולארויד"_s);
    case FrameType::strips:
        return tv::tr(u"סטריפים"_s);
    }
    return QString();
}

Json AppliedFrame::toJson() const
{
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["path"] = path.toStdString();
    out["orientation"] = frameOrientationName(orientation).toStdString();
    out["originalSize"] = sizeJson(originalSize);
    return out;
}

// Exceptions stop here: the text of whatever went wrong while reading becomes part of the failure
// message.
Result<AppliedFrame> AppliedFrame::fromJson(const Json &json)
{
    try {
        return ResultSuccess(appliedFrameFrom(json));
    } catch (const std::exception &e) {
        return ResultFailure(GeneralFailure(u"Could not read the applied frame: "_s + QString::fromUtf8(e.what())));
    }
}

ImageItem ImageItem::copyWith(const Changes &c) const
{
    // Starts from a full copy, so a field that the change does not mention keeps its value. A
    // field added to Changes has no effect until it gets its own test below.
    Fields f = m;
    if (c.id)
        f.id = *c.id;
    if (c.path)
        f.path = *c.path;
    // Assigned as an optional, without dereferencing, because the target is optional too. The test
    // is still needed: assigning an absent value would erase the current one.
    if (c.thumbnailPath)
        f.thumbnailPath = c.thumbnailPath;
    if (c.orientation)
        f.orientation = *c.orientation;
    // An absent value already means "keep", so removing needs a flag of its own. It is tested
    // first and therefore wins.
    if (c.clearOriginalBackgroundPath)
        f.originalBackgroundPath.reset();
    else if (c.originalBackgroundPath)
        f.originalBackgroundPath = c.originalBackgroundPath;
    if (c.clearAppliedFrame)
        f.appliedFrame.reset();
    else if (c.appliedFrame)
        f.appliedFrame = c.appliedFrame;
    if (c.frameType)
        f.frameType = *c.frameType;
    if (c.panOffset)
        f.panOffset = *c.panOffset;
    if (c.zoom)
        f.zoom = *c.zoom;
    if (c.rotation)
        f.rotation = *c.rotation;
    if (c.cellEditing)
        f.cellEditing = *c.cellEditing;
    if (c.duplicateCount)
        f.duplicateCount = *c.duplicateCount;
    if (c.faceCount)
        f.faceCount = c.faceCount;
    if (c.facesCounted)
        f.facesCounted = *c.facesCounted;
    if (c.clearSmartCount)
        f.smartCount.reset();
    else if (c.smartCount)
        f.smartCount = c.smartCount;
    if (c.cropFrameSize)
        f.cropFrameSize = c.cropFrameSize;
    if (c.starred)
        f.starred = *c.starred;
    if (c.cropLocked)
        f.cropLocked = *c.cropLocked;
    return ImageItem(std::move(f));
}

QString fileNameAfterSlash(const QString &path)
{
    // Looks for "/" alone, so a backslash counts as part of the name. "a/b.jpg" gives "b.jpg", and
    // a path that ends in "/" gives empty text.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ImageItem::displayName() const
{
    // A name that is present but empty is returned as it is; the path is used just when there is
    // no name.
    return m.name ? *m.name : fileNameAfterSlash(m.path);
}

// Judged by the pixel sides alone: 3000 x 2000 is landscape, and equal sides count as portrait.
// isRotated compares this with the stored orientation, so a square photo set to landscape counts
// as rotated.
ImageOrientation ImageItem::naturalOrientation() const
{
    // A comparison with NaN is false, so an unknown side reads as portrait.
    return m.dimensions.width() > m.dimensions.height() ? ImageOrientation::landscape : ImageOrientation::portrait;
}

Json ImageItem::toJson() const
{
    // Absent values are written as null rather than left out, so the set of keys is the same for
    // each photo. Zoom, pan, rotation and the face data are not kept.
    Json out = Json::object();
    out["id"] = m.id.toStdString();
    out["path"] = m.path.toStdString();
    out["name"] = textOrNull(m.name);
    out["orientation"] = imageOrientationName(m.orientation).toStdString();
    out["originalBackgroundPath"] = textOrNull(m.originalBackgroundPath);
    out["dimensions"] = sizeJson(m.dimensions);
    out["appliedFrame"] = m.appliedFrame ? m.appliedFrame->toJson() : Json(nullptr);
    out["frameType"] = frameTypeName(m.frameType).toStdString();
    out["duplicateCount"] = m.duplicateCount;
    return out;
}

// Strict about what identifies the photo and its shape, lenient about the frame type and a missing
// copy count.
Result<ImageItem> ImageItem::fromJson(const Json &json)
{
    try {
        const Stored object(json, "the photo");
        Fields f;
        f.id = object.requiredText("id");
        f.path = object.requiredText("path");
        f.name = object.optionalText("name");
        f.originalBackgroundPath = object.optionalText("originalBackgroundPath");
        // Looked up directly so that a missing key, a value that is not text and an unknown name
        // all end in the same error below.
        const auto orientationIt = json.find("orientation");
        std::optional<ImageOrientation> orientation;
        if (orientationIt != json.end() && orientationIt->is_string())
            orientation = imageOrientationFromName(QString::fromStdString(orientationIt->get<std::string>()));
        if (!orientation)
            Stored::wrongKind("orientation", "an image orientation");
        f.orientation = *orientation;
        f.dimensions = requiredSize(object, "dimensions");
        // A frame that is present but unreadable makes the whole photo fail, rather than loading
        // it without its frame.
        if (const Json *frame = object.find("appliedFrame"))
            f.appliedFrame = appliedFrameFrom(*frame);
        // Unlike the orientation, a missing or unknown frame type is no error: the photo loads
        // with none.
        const auto typeIt = json.find("frameType");
        if (typeIt != json.end() && typeIt->is_string())
            f.frameType
                = frameTypeFromName(QString::fromStdString(typeIt->get<std::string>())).value_or(FrameType::none);
        // A whole number only: the program never writes a fraction here.
        const Json *count = object.find("duplicateCount");
        // 2.0 is parsed as a floating-point number, so it is refused just like 2.5.
        if (count && !count->is_number_integer())
            Stored::wrongKind("duplicateCount", "a whole number");
        // Without a stored count the photo is printed once, the same default as in Fields.
        f.duplicateCount = count ? count->get<int>() : 1;
        return ResultSuccess(ImageItem(std::move(f)));
    } catch (const std::exception &e) {
        return ResultFailure(GeneralFailure(u"Could not read the photo: "_s + QString::fromUtf8(e.what())));
    }
}

bool operator==(const ImageItem &a, const ImageItem &b)
{
    // The pan offset is compared by coordinate because QPointF's == is fuzzy, and the sizes go
    // through the exact helpers for the same reason. A new field must be added to this chain, or
    // records that differ in it count as equal.
    const ImageItem::Fields &x = a.m;
    const ImageItem::Fields &y = b.m;
    return x.id == y.id && x.path == y.path && x.name == y.name && x.thumbnailPath == y.thumbnailPath
        && x.orientation == y.orientation && sameSize(x.dimensions, y.dimensions)
        && x.originalBackgroundPath == y.originalBackgroundPath && x.appliedFrame == y.appliedFrame
        && x.frameType == y.frameType && x.panOffset.x() == y.panOffset.x() && x.panOffset.y() == y.panOffset.y()
        && x.zoom == y.zoom && x.rotation == y.rotation && x.cellEditing == y.cellEditing
        && x.duplicateCount == y.duplicateCount && x.faceCount == y.faceCount && x.facesCounted == y.facesCounted
        && x.smartCount == y.smartCount && sameOptionalSize(x.cropFrameSize, y.cropFrameSize)
        && x.capturedAt == y.capturedAt && x.starred == y.starred && x.cropLocked == y.cropLocked;
}

// Photos that differ in zoom alone share a hash, and operator== tells them apart. A field added
// here must also take part in that comparison.
size_t qHash(const ImageItem &item, size_t seed)
{
    // Only fields compared exactly: equal items hash alike.
    return qHashMulti(seed, item.id(), item.path(), item.duplicateCount(), int(item.frameType()),
                      int(item.orientation()), item.starred());
}

} // namespace tv
