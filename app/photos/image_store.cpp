/*
 * Holds the photos of one event in memory and carries out the edits, counts and imports made on
 * them. An edit finds the photo by id, builds a changed copy with copyWith and puts it back in the
 * same slot. For a batch, addImages starts several loops that share one ImportRun; each calls
 * createImageItem, which only builds a photo, and addImages appends the results and sorts. The
 * import methods are coroutines, so the list can change at each co_await and the store must
 * outlive them. Links to other parts are optional and are tested before use.
 */
#include "app/photos/image_store.h"

#include "app/core/device_tier.h"
#include "app/core/worker_pool.h"
#include "app/photos/capture_time.h"
#include "app/photos/image_info.h"
#include "app/photos/quick_meta.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/thumbnail_worker_pool.h"
#include "channels/channel_args.h"
#include "platform/app_folders.h"
#include "platform/codecs/image_metadata.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Every failure of createImageItem starts so, whatever its kind, so the
// import's summary and the log read alike for a missing file, an undecodable
// one and an unexpected error.
const QString kCreateFailurePrefix = QStringLiteral("Failed to create image item: ");

// Width must be strictly greater for landscape, so a square picture of 1000 by 1000 counts as
// portrait.
ImageOrientation orientationOf(double width, double height)
{
    return width > height ? ImageOrientation::landscape : ImageOrientation::portrait;
}

// Gives only one of the two plain frame types; none, polaroid and strips never come from here.
FrameType frameTypeMatching(ImageOrientation orientation)
{
    return orientation == ImageOrientation::portrait ? FrameType::portrait : FrameType::landscape;
}

// The key that eventOrderLess compares by name: the part after the last slash of either kind, in
// lower case. Both "C:\trip\IMG_2.JPG" and "/trip/IMG_2.JPG" give "img_2.jpg". With no slash,
// lastIndexOf gives -1, the cut becomes 0 and the whole text is kept.
QString sortName(const ImageItem &item)
{
    const QString &text = item.name() ? *item.name() : item.path();
    const qsizetype cut = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'));
    return text.mid(cut + 1).toLower();
}

// Does nothing for an empty list or an unset link. An exception from the link is swallowed, so a
// count change that has already been stored still returns normally to its caller.
void requestPrefetch(const ImageStore::Links &links, const QStringList &paths)
{
    if (paths.isEmpty() || !links.prefetch)
        return;
    try {
        links.prefetch(paths);
    } catch (...) {
        // Preparing print-size copies early only saves time later.
    }
}

// What the worker finds out about a file for addImageFile.
struct FileFacts
{
    // Stays false when the picture could not be decoded; the other fields then hold nothing to
    // use.
    bool decoded = false;
    int width = 0;
    int height = 0;
    std::optional<qint64> capturedAtMillis;
};

// Runs on a worker thread, so it takes a plain path and returns plain values and touches no store
// member. The picture is decoded in full just to learn its upright size; the pixels are dropped on
// return.
FileFacts readFileFacts(const std::string &path)
{
    FileFacts facts;
    codecs::DecodedImage image;
    if (!decodeUpright(path, image))
        return facts;
    facts.decoded = true;
    facts.width = int(image.width);
    facts.height = int(image.height);
    // The camera's own time wins; the file's modification time is asked for only when EXIF gives
    // none. If both are missing the photo stays undated and sorts after the dated ones.
    std::optional<QDateTime> taken = exifCaptureTime(path);
    if (!taken)
        taken = fileModificationCaptureTime(path);
    if (taken)
        facts.capturedAtMillis = captureTimeMillis(*taken);
    return facts;
}

} // namespace

ImageStore::ImageStore(Clock &clock)
    : ImageStore(Links {}, clock)
{
}

ImageStore::ImageStore(Links links, Clock &clock)
    : m_links(std::move(links))
    , m_clock(clock)
{
}

QString ImageStore::newId()
{
    // A fresh random UUID in its 36-character form, without the braces Qt adds by default.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A linear search that returns -1 when no photo has the id. The index holds only until the list is
// next sorted, shortened or awaited across, so look it up again after any of these.
qsizetype ImageStore::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_images.size(); ++i) {
        if (m_images[i].id() == id)
            return i;
    }
    return -1;
}

// An unset link counts as having no frame file, which makes the frame choices below fall back
// instead of calling an empty function.
bool ImageStore::hasFrameFile(FrameType type) const
{
    return m_links.hasFrameFile && m_links.hasFrameFile(type);
}

// Returns a copy, so changing it does not touch the list; replaceImage puts a changed one back.
std::optional<ImageItem> ImageStore::findById(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_images[i];
}

// Adds up the copies to print, not the photos: three photos with counts 1, 0 and 4 give 5.
int ImageStore::totalCopies() const
{
    int sum = 0;
    for (const ImageItem &item : m_images)
        sum += item.duplicateCount();
    return sum;
}

int ImageStore::framedCount() const
{
    // A photo counts once if it has a designed frame, a frame type, or both.
    return int(std::count_if(m_images.begin(), m_images.end(), [](const ImageItem &item) {
        return item.appliedFrame().has_value() || item.frameType() != FrameType::none;
    }));
}

QList<ImageItem> ImageStore::imagesWithOrientation(ImageOrientation orientation) const
{
    QList<ImageItem> out;
    for (const ImageItem &item : m_images) {
        if (item.orientation() == orientation)
            out.append(item);
    }
    return out;
}

QVariantMap ImageStore::statistics() const
{
    const int total = int(m_images.size());
    const int framed = framedCount();
    // Without the link the number of designed frames is reported as 0.
    const auto frames = [this](FrameOrientation orientation) {
        return m_links.designedFrameCount ? m_links.designedFrameCount(orientation) : 0;
    };
    return {
        {u"totalImages"_s, total},
        {u"imagesWithFrames"_s, framed},
        {u"imagesWithoutFrames"_s, total - framed},
        {u"landscapeImages"_s, int(imagesWithOrientation(ImageOrientation::landscape).size())},
        {u"portraitImages"_s, int(imagesWithOrientation(ImageOrientation::portrait).size())},
        {u"landscapeFrames"_s, frames(FrameOrientation::landscape)},
        {u"portraitFrames"_s, frames(FrameOrientation::portrait)},
        {u"totalCopies"_s, totalCopies()},
    };
}

// Gives a type only when all photos agree. An empty list and a mixed one both give nullopt, while
// a list of unframed photos gives FrameType::none, so callers must tell nullopt and none apart.
std::optional<FrameType> ImageStore::commonFrameType() const
{
    if (m_images.isEmpty())
        return std::nullopt;
    const FrameType first = m_images.first().frameType();
    for (const ImageItem &item : m_images) {
        if (item.frameType() != first)
            return std::nullopt;
    }
    return first;
}

// Matches by the id inside the item and overwrites that slot without sorting again. False means
// the id is no longer in the list and nothing was stored.
bool ImageStore::replaceImage(const ImageItem &item)
{
    const qsizetype i = indexOf(item.id());
    if (i < 0)
        return false;
    m_images[i] = item;
    return true;
}

// Locking one photo also moves the default, so photos imported later start with the same setting.
// An unknown id returns early and leaves the default alone.
void ImageStore::setCropLocked(const QString &id, bool locked)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    m_images[i] = m_images[i].copyWith({.cropLocked = locked});
    tv::setCropLockDefault(*this, locked);
}

void ImageStore::setCropLockedForAll(bool locked)
{
    for (ImageItem &item : m_images)
        item = item.copyWith({.cropLocked = locked});
    tv::setCropLockDefault(*this, locked);
}

// The new default is kept in memory first and then handed to the save link if there is one.
// addImageFile, addAiResult and createImageItem read it when they build a photo.
void setCropLockDefault(ImageStore &store, bool locked)
{
    store.m_cropLockDefault = locked;
    if (store.m_links.saveCropLockDefault)
        store.m_links.saveCropLockDefault(locked);
}

bool ImageStore::removeById(const QString &id)
{
    return m_images.removeIf([&id](const ImageItem &item) { return item.id() == id; }) > 0;
}

// Zero is a valid count and keeps the photo in the list with no copies; only negative counts are
// refused. The returned item is the one now stored.
Result<ImageItem> ImageStore::setDuplicateCount(const QString &id, int count)
{
    if (count < 0)
        return ResultFailure(GeneralFailure(u"Duplicate count must be at least 0"_s));
    const qsizetype i = indexOf(id);
    if (i < 0)
        return ResultFailure(GeneralFailure(u"Image not found: "_s + id));
    // A copy rather than a reference, because the slot is overwritten below and the old count is
    // still needed afterwards.
    const ImageItem old = m_images[i];
    ImageItem::Changes changes;
    changes.duplicateCount = count;
    // A count set by hand replaces what the smart count decided.
    changes.clearSmartCount = count != old.duplicateCount();
    const ImageItem updated = old.copyWith(changes);
    m_images[i] = updated;
    // Prefetch is asked for only when the count goes from 0 to above 0. A change from 2 to 3 asks
    // for nothing.
    if (old.duplicateCount() == 0 && count > 0 && !updated.path().isEmpty())
        requestPrefetch(m_links, {updated.path()});
    return ResultSuccess(updated);
}

// Returns the photo as it stands after the call, unchanged if it already had this orientation, or
// nullopt for an unknown id.
std::optional<ImageItem> ImageStore::setOrientation(const QString &id, ImageOrientation orientation)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    const ImageItem &old = m_images[i];
    if (old.orientation() == orientation)
        return old;
    ImageItem::Changes changes;
    changes.orientation = orientation;
    // A plain portrait or landscape frame follows the photo when the frame file for the new
    // orientation exists, and the designed frame is then dropped. Without that file the frame
    // fields are left as they are. None, polaroid and strips do not depend on orientation and are
    // not touched.
    if (old.frameType() == FrameType::portrait || old.frameType() == FrameType::landscape) {
        const FrameType matching = frameTypeMatching(orientation);
        if (hasFrameFile(matching)) {
            changes.frameType = matching;
            changes.clearAppliedFrame = true;
        }
    }
    m_images[i] = old.copyWith(changes);
    return m_images[i];
}

// Works out the opposite orientation and leaves the change to setOrientation, so the frame rules
// there apply here too.
std::optional<ImageItem> ImageStore::toggleOrientation(const QString &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    const ImageOrientation other = m_images[i].orientation() == ImageOrientation::landscape
        ? ImageOrientation::portrait
        : ImageOrientation::landscape;
    return setOrientation(id, other);
}

// A negative count is ignored without a report, unlike setDuplicateCount, which returns a failure.
void ImageStore::setAllDuplicateCounts(int count)
{
    if (count < 0)
        return;
    QStringList wereEmpty;
    for (ImageItem &item : m_images) {
        // Must be tested before the item is overwritten on the next step, since the old count of 0
        // is what marks a photo for prefetch. The paths are gathered and sent in one request after
        // the loop.
        if (count > 0 && item.duplicateCount() == 0 && !item.path().isEmpty())
            wereEmpty.append(item.path());
        item = item.copyWith({.duplicateCount = count});
    }
    requestPrefetch(m_links, wereEmpty);
}

// Portrait and landscape types go only to photos of the same orientation, and the others keep what
// they had. None, polaroid and strips go to each photo. Wherever the type is set, the designed
// frame is cleared with it.
void ImageStore::applyFrameType(FrameType type)
{
    for (ImageItem &item : m_images) {
        const bool applies = (type == FrameType::portrait && item.orientation() == ImageOrientation::portrait)
            || (type == FrameType::landscape && item.orientation() == ImageOrientation::landscape)
            || type == FrameType::none || type == FrameType::polaroid || type == FrameType::strips;
        if (applies)
            item = item.copyWith({.frameType = type, .clearAppliedFrame = true});
    }
}

// Returns how many photos were changed, so 0 means that none had this type.
int ImageStore::clearFrameType(FrameType type)
{
    int changed = 0;
    for (ImageItem &item : m_images) {
        if (item.frameType() == type) {
            item = item.copyWith({.frameType = FrameType::none, .clearAppliedFrame = true});
            ++changed;
        }
    }
    return changed;
}

// Ids that match no photo, or a photo without a smart count, are passed over. The duplicate count
// itself is kept.
void ImageStore::clearSmartCountResults(const QStringList &ids)
{
    for (ImageItem &item : m_images) {
        if (item.smartCount() && ids.contains(item.id()))
            item = item.copyWith({.clearSmartCount = true});
    }
}

void ImageStore::archiveAndClear()
{
    // An empty event leaves no entry, so clearing twice in a row does not fill the history with
    // blanks.
    if (!m_images.isEmpty()) {
        const auto millis
            = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch()).count();
        // Newest first, so the trimming below drops the oldest entries from the end. The entry
        // takes its copy of the list before the list is cleared.
        m_recentPrints.prepend(RecentPrintEntry {QDateTime::fromMSecsSinceEpoch(millis), m_images});
        while (m_recentPrints.size() > kMaxRecentPrints)
            m_recentPrints.removeLast();
    }
    m_images.clear();
}

// Earlier capture times come first, dated photos come before undated ones, and equal or missing
// times fall back to the file name. With A at 10:00, B at 09:00 and C undated, the order is B, A,
// C. The names are already in lower case, so the case-sensitive comparison in effect ignores case.
// As a sort predicate it must return false for two equal items.
bool ImageStore::eventOrderLess(const ImageItem &a, const ImageItem &b)
{
    const auto &ta = a.capturedAt();
    const auto &tb = b.capturedAt();
    if (ta && tb && *ta != *tb)
        return *ta < *tb;
    if (ta.has_value() != tb.has_value())
        return ta.has_value();
    return QString::compare(sortName(a), sortName(b), Qt::CaseSensitive) < 0;
}

void ImageStore::sortImages()
{
    // A stable sort keeps photos that compare equal in the order they were added, so sorting again
    // does not shuffle them.
    std::stable_sort(m_images.begin(), m_images.end(), &ImageStore::eventOrderLess);
}

// Chooses the frame a new photo starts with and returns a changed copy; the list is not touched.
// Callers pass an item with FrameType::none, because a type already set would stop the
// designed-frame fallback at the end.
ImageItem ImageStore::withDefaultFrame(const ImageItem &item) const
{
    const std::optional<FrameType> current = m_currentFrameType;
    const bool portraitFile = hasFrameFile(FrameType::portrait);
    const bool landscapeFile = hasFrameFile(FrameType::landscape);
    const FrameType matching = frameTypeMatching(item.orientation());

    // Polaroid and strips win whatever the photo's orientation. Next, with both frame files
    // present, each photo gets the one that matches it. With no current type, the matching file is
    // used if it exists. Otherwise a current portrait or landscape type is kept only for photos of
    // that orientation: with current portrait and only a portrait file, a landscape photo gets no
    // type here.
    std::optional<FrameType> chosen;
    if (current == FrameType::polaroid || current == FrameType::strips) {
        chosen = *current;
    } else if (portraitFile && landscapeFile) {
        chosen = matching;
    } else if (!current || *current == FrameType::none) {
        if (hasFrameFile(matching))
            chosen = matching;
    } else if (*current == matching) {
        chosen = *current;
    }

    ImageItem out = item;
    if (chosen)
        out = out.copyWith({.frameType = *chosen, .clearAppliedFrame = true});
    // Only a photo still without a frame type is offered a designed frame, and it stays unframed
    // if the link has none for its orientation.
    if (out.frameType() == FrameType::none && m_links.firstAppliedFrameFor) {
        if (std::optional<AppliedFrame> frame = m_links.firstAppliedFrameFor(out.orientation()))
            out = out.copyWith({.appliedFrame = *frame});
    }
    return out;
}

// Adds one photo and sorts the list, using a full decode in a worker for the size. The path is
// taken by value because a reference could dangle once the coroutine has suspended. A missing
// file, an undecodable one and a worker error come back as different failure types, and the list
// is unchanged in all three cases.
QCoro::Task<Result<ImageItem>> ImageStore::addImageFile(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        co_return ResultFailure(FileMissingFailure(u"Image file does not exist: "_s + path));

    // Before the worker: the metadata library's set-up is not thread-safe.
    codecs::initializeMetadataLibrary();
    const std::string localPath = path.toStdString();
    // The lambda owns its copy of the path, so the worker shares no string with this coroutine.
    auto readFacts = [localPath] { return readFileFacts(localPath); };
    Result<FileFacts> read = co_await runInWorker(readFacts);
    if (!read.isSuccess())
        co_return ResultFailure(GeneralFailure(u"Failed to add image: "_s + read.failure().message));
    const FileFacts &facts = read.value();
    if (!facts.decoded)
        co_return ResultFailure(ImageDecodeFailure(u"Could not decode image: "_s + path));

    ImageItem::Fields fields;
    fields.id = newId();
    fields.path = path;
    fields.name = fileNameAfterSlash(path);
    fields.dimensions = QSizeF(facts.width, facts.height);
    fields.orientation = orientationOf(facts.width, facts.height);
    if (facts.capturedAtMillis)
        fields.capturedAt = captureTimeFromMillis(*facts.capturedAtMillis);
    // Left at none so that withDefaultFrame makes the choice.
    fields.frameType = FrameType::none;
    fields.duplicateCount = 1;
    fields.cropLocked = m_cropLockDefault;
    const ImageItem item = withDefaultFrame(ImageItem(std::move(fields)));
    m_images.append(item);
    sortImages();
    co_return ResultSuccess(item);
}

// The copy gets its own id and appears as a separate photo. Editing state, face count, smart count
// and frames are reset, and the default frame is chosen afresh. It goes to the end of the list and
// no sort follows.
ImageItem ImageStore::addCopyOf(const ImageItem &item, int copies)
{
    ImageItem::Changes changes;
    changes.id = newId();
    changes.duplicateCount = copies;
    changes.cellEditing = false;
    changes.facesCounted = false;
    changes.frameType = FrameType::none;
    changes.clearAppliedFrame = true;
    changes.clearSmartCount = true;
    const ImageItem copy = withDefaultFrame(item.copyWith(changes));
    m_images.append(copy);
    return copy;
}

// Adds a picture made from an existing photo as a new photo and leaves the source in place.
// Returns nullopt if the source has left the list.
std::optional<ImageItem> ImageStore::addAiResult(const QString &sourceId, const QString &resultPath, const QSizeF &size,
                                                 const QString &suffix)
{
    const std::optional<ImageItem> source = findById(sourceId);
    if (!source)
        return std::nullopt;
    const ImageOrientation orientation = orientationOf(size.width(), size.height());
    const QString display = source->displayName();
    // Only the last extension is cut: "beach.day.png" with suffix "x" becomes "beach.day_x.jpg". A
    // name without a dot is used whole.
    const qsizetype dot = display.lastIndexOf(u'.');
    const QString stem = dot < 0 ? display : display.left(dot);

    ImageItem::Fields fields;
    fields.id = newId();
    fields.path = resultPath;
    fields.name = stem + u'_' + suffix + u".jpg"_s;
    fields.orientation = orientation;
    fields.dimensions = size;
    // The source's capture time is carried over, which makes the result sort next to its source by
    // time.
    fields.capturedAt = source->capturedAt();
    fields.duplicateCount = 1;
    fields.cropLocked = m_cropLockDefault;
    // Frames are copied only if the result has the source's orientation, since a portrait frame
    // does not fit a landscape picture. Otherwise the result starts without a frame.
    if (orientation == source->orientation()) {
        fields.frameType = source->frameType();
        fields.appliedFrame = source->appliedFrame();
    }
    const ImageItem item(std::move(fields));
    m_images.append(item);
    sortImages();
    return item;
}

// Swaps the photo's picture for a composed one and keeps its id and place in the list. A nullopt
// means an unknown id, no compose function, no composite, or a photo removed during the wait;
// nothing is stored then.
QCoro::Task<std::optional<ImageItem>> ImageStore::replaceBackground(QString id, ComposeBackground compose)
{
    const std::optional<ImageItem> photo = findById(id);
    if (!photo || !compose)
        co_return std::nullopt;
    // Every replacement starts from the photo as first imported.
    const QString source = photo->originalBackgroundPath().value_or(photo->path());
    const std::optional<QString> composite = co_await compose(source);
    // The photo may have left the event, or moved, while it was composed.
    const qsizetype i = indexOf(id);
    if (!composite || i < 0)
        co_return std::nullopt;
    ImageItem::Changes changes;
    changes.path = *composite;
    // Remembered so that a second replacement composes from this path again and not from the first
    // composite.
    changes.originalBackgroundPath = source;
    // Emptied because the old thumbnail shows the previous background.
    changes.thumbnailPath = QString();
    const ImageItem replaced = m_images[i].copyWith(changes);
    m_images[i] = replaced;
    co_return replaced;
}

namespace {

// What an import needs to know of a file before it is a photo.
struct PhotoFacts
{
    // Filled only after usableSize has passed, so a PhotoFacts that reaches createImageItem has
    // both sides above 0.
    int width = 0;
    int height = 0;
    std::optional<qint64> capturedAtMillis;
    std::optional<QString> thumbnailPath;
};

// The legacy thumbnail cache of the Windows design sat in the shared system
// temporary folder, where another user could plant a size, a date or a
// picture for any of our photos. Here it is only read from our private
// temporary root, and only while that root is really ours. Nothing writes
// it, so it is never created.
QString legacyCacheFolder()
{
    const QString root = platform::appFolderPath(platform::AppFolder::Temporary);
    if (!platform::checkPrivateFolder(root).ok())
        return {};
    return root + u"/tessavora_thumb_cache"_s;
}

// The cache names its files by the padded base64url form of the key, so
// any path becomes one flat file name.
QString legacyCacheFile(const QString &folder, const QString &key, QLatin1StringView extension)
{
    return folder + u'/' + QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) + extension;
}

// Gives nullopt for a missing key, and for text, null or any other value that is not a number.
std::optional<qint64> jsonInteger(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        // The fraction is cut off, so 4032.7 gives 4032. The bound stays below the qint64 limit of
        // about 9.22e18, because casting a double outside the range is undefined.
        const double value = it->get<double>();
        if (std::isfinite(value) && std::fabs(value) < 9e18)
            return qint64(value);
    }
    return std::nullopt;
}

// Sizes from a file or a reply: both sides present, above 0 and in range.
bool usableSize(std::optional<qint64> width, std::optional<qint64> height)
{
    // The upper bound lets callers cast to int without overflow.
    return width && height && *width > 0 && *height > 0 && *width <= INT_MAX && *height <= INT_MAX;
}

// Returns nullopt for each kind of miss, such as no folder, no file, broken JSON or an unusable
// size, so that the caller goes on to the next source.
std::optional<PhotoFacts> readLegacyCache(const QString &path, qint64 modifiedMillis)
{
    const QString folder = legacyCacheFolder();
    if (folder.isEmpty())
        return std::nullopt;
    // The modification time is part of the key, so a file edited since then looks up a different
    // name and misses its old record. A path "/p/a.jpg" changed at 1700000000250 gives
    // "/p/a.jpg|1700000000250", to which the endings for the record and the thumbnail are added.
    const QString stamp = path + u'|' + QString::number(modifiedMillis);
    QFile meta(legacyCacheFile(folder, stamp + u"|meta"_s, ".json"_L1));
    if (!meta.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A few numbers: anything larger is not one of these files.
    const QByteArray bytes = meta.read(64 * 1024);
    // The last argument turns parse exceptions off: broken or empty text gives a discarded value,
    // which the is_object test below refuses.
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const std::optional<qint64> width = jsonInteger(json, "width");
    const std::optional<qint64> height = jsonInteger(json, "height");
    // A stored zero size would make a photo nothing can print; let the
    // file itself be measured instead.
    if (!usableSize(width, height))
        return std::nullopt;
    PhotoFacts facts;
    facts.width = int(*width);
    facts.height = int(*height);
    facts.capturedAtMillis = jsonInteger(json, "capturedAtMillis");
    const QString thumbnail = legacyCacheFile(folder, stamp + u"|256|60"_s, ".jpg"_L1);
    // The thumbnail is optional; a record without one still supplies the size and time.
    if (QFileInfo::exists(thumbnail))
        facts.thumbnailPath = thumbnail;
    return facts;
}

// A key that is absent gives an invalid QVariant, and a value that does not convert leaves ok
// false; both become nullopt instead of a misleading 0.
std::optional<qint64> variantInteger(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return value.isValid() && ok ? std::optional<qint64>(number) : std::nullopt;
}

// The host's header read: no pixels decoded.
QCoro::Task<std::optional<PhotoFacts>> quickFacts(QString path)
{
    const std::optional<QVariantMap> meta = co_await fetchQuickMeta(path);
    if (!meta)
        co_return std::nullopt;
    const std::optional<qint64> width = variantInteger(*meta, u"width"_s);
    const std::optional<qint64> height = variantInteger(*meta, u"height"_s);
    if (!usableSize(width, height))
        co_return std::nullopt;
    PhotoFacts facts;
    facts.width = int(*width);
    facts.height = int(*height);
    facts.capturedAtMillis = variantInteger(*meta, u"capturedAtMillis"_s);
    co_return facts;
}

// A null in the reply is treated like a missing key, so an unknown capture time does not become 0.
std::optional<int64_t> replyInteger(const channels::EncodableMap &reply, const char *key)
{
    const auto value = channels::optional<int64_t>(reply, key, channels::IfNull::Absent);
    return value ? std::optional<int64_t>(*value) : std::nullopt;
}

// A full decode in an image-info worker, measuring only. The worker
// answers zero sizes for a file it cannot read; that is no photo.
QCoro::Task<std::optional<PhotoFacts>> workerFacts(ThumbnailWorkerPool *workers, QString path)
{
    // Without a pool there is no last resort, and createImageItem reports the file as undecodable.
    if (!workers)
        co_return std::nullopt;
    channels::EncodableMap request {
        {channels::EncodableValue("path"), channels::EncodableValue(path.toStdString())},
        {channels::EncodableValue("thumb"), channels::EncodableValue(false)},
        {channels::EncodableValue("longEdge"), channels::EncodableValue(int32_t(256))},
        {channels::EncodableValue("quality"), channels::EncodableValue(int32_t(60))},
        {channels::EncodableValue("skipExif"), channels::EncodableValue(true)},
    };
    const channels::EncodableMap reply = co_await workers->run(std::move(request));
    const std::optional<int64_t> width = replyInteger(reply, "width");
    const std::optional<int64_t> height = replyInteger(reply, "height");
    if (!usableSize(width, height))
        co_return std::nullopt;
    PhotoFacts facts;
    facts.width = int(*width);
    facts.height = int(*height);
    if (const std::optional<int64_t> millis = replyInteger(reply, "capturedAtMillis"))
        facts.capturedAtMillis = *millis;
    co_return facts;
}

// Serves both as a test that the file can be found and as part of the cache key. Seconds and
// nanoseconds are joined into milliseconds: 1700000000 s and 250000000 ns give 1700000000250.
std::optional<qint64> modificationMillis(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Rethrows the stored exception because that is the only standard way to see its type and read its
// text.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

// One import as its loops share it. The loops run on the GUI thread and
// touch it only between their waits.
struct ImportRun
{
    QStringList paths;
    int copies = 1;
    ImageStore::IsCancelled isCancelled;
    ImageStore::OnImportProgress onProgress;
    std::vector<std::optional<ImageItem>> made; // one slot per path, input order
    // The next path to hand out, shared by the loops. It only moves forward, so a path is taken by
    // one loop.
    qsizetype next = 0;
    // Counts finished files, failed ones included, so progress can reach the total even if some
    // photos are missing.
    int done = 0;
    std::optional<QString> error; // the first unexpected error stops every loop

    bool cancelled() const { return isCancelled && isCancelled(); }

    // Reports the path as the user gave it, not the developed copy. Files finish in any order, so
    // the path reported need not be the one at position done.
    void countDone(const QString &path)
    {
        ++done;
        if (onProgress)
            onProgress(done, int(paths.size()), path);
    }
};

// Takes paths until none are left, the run is cancelled or some loop has hit an error. A failed
// file only leaves its slot empty and the loop goes on. An exception is stored in the run instead
// of leaving the coroutine, and the other loops see it before they take another file. The shared
// pointer keeps the run alive for as long as a loop needs it.
QCoro::Task<> runImportLoop(ImageStore *store, std::shared_ptr<ImportRun> run)
{
    try {
        while (!run->error && run->next < run->paths.size() && !run->cancelled()) {
            // The index is taken and advanced with no wait in between, so two loops cannot get the
            // same file.
            const qsizetype index = run->next++;
            const QString path = run->paths[index];
            QString source = path;
            // A raw file is developed first, and the photo is then built from the developed file's
            // path. A failed development counts as done and leaves the slot empty.
            if (RawDevelopService::isRawPath(path)) {
                const std::optional<QString> developed = co_await RawDevelopService::develop(path);
                if (!developed) {
                    run->countDone(path);
                    continue;
                }
                source = *developed;
            }
            Result<ImageItem> item = co_await store->createImageItem(source, run->copies);
            if (item.isSuccess())
                run->made[size_t(index)] = std::move(item.value());
            run->countDone(path);
        }
    } catch (...) {
        if (!run->error)
            run->error = errorText(std::current_exception());
    }
}

} // namespace

// Imports a batch and adds what succeeded in one step at the end, so the list gains no
// half-finished batch during the waits.
QCoro::Task<Result<QList<ImageItem>>> ImageStore::addImages(QStringList paths, int copies, IsCancelled isCancelled,
                                                            OnImportProgress onProgress)
{
    try {
        auto run = std::make_shared<ImportRun>();
        run->paths = paths;
        run->copies = copies;
        run->isCancelled = std::move(isCancelled);
        run->onProgress = std::move(onProgress);
        // Sized before any loop starts, because loops write to their slots by index.
        run->made.resize(size_t(paths.size()));

        // Every loop starts at once and runs to its first wait; awaiting
        // them one after another then waits for the slowest.
        const int loopCount = importLoopCount(processorCount(), int(paths.size()));
        std::vector<QCoro::Task<>> loops;
        loops.reserve(size_t(loopCount));
        for (int i = 0; i < loopCount; ++i)
            loops.push_back(runImportLoop(this, run));
        for (QCoro::Task<> &loop : loops)
            co_await loop;

        // Tested before the error, so a cancelled run gives an empty success even if a loop
        // failed. Photos already built are dropped, and the list is unchanged, as it is on an
        // error.
        if (run->cancelled())
            co_return ResultSuccess(QList<ImageItem> {});
        if (run->error)
            co_return ResultFailure(GeneralFailure(u"Batch add failed: "_s + *run->error));

        // Walks the slots in input order, whatever order the files finished in, so photos that
        // sort as equal keep the user's order.
        QList<ImageItem> added;
        for (std::optional<ImageItem> &item : run->made) {
            if (item)
                added.append(std::move(*item));
        }
        m_images.append(added);
        sortImages();
        // With 10 paths and 8 photos built, those 8 are already in the list when the failure
        // "Failed to add 2 images" is returned. A failure here therefore does not mean that
        // nothing was added.
        const qsizetype missing = paths.size() - added.size();
        if (missing > 0)
            co_return ResultFailure(GeneralFailure(u"Failed to add "_s + QString::number(missing) + u" images"_s));
        co_return ResultSuccess(added);
    } catch (...) {
        co_return ResultFailure(GeneralFailure(u"Batch add failed: "_s + errorText(std::current_exception())));
    }
}

// Builds a photo from a file but does not add it; addImages does that once all loops have ended.
// Exceptions are turned into a failure here, so one bad file does not stop the batch.
QCoro::Task<Result<ImageItem>> ImageStore::createImageItem(QString path, int copies)
{
    try {
        // Runs to its end before the first co_await, so the list cannot change under the
        // iteration.
        for (const ImageItem &item : m_images) {
            if (item.path() == path)
                co_return ResultFailure(GeneralFailure(u"Image already exists"_s));
        }
        const std::optional<qint64> modified = modificationMillis(path);
        if (!modified)
            co_return ResultFailure(FileMissingFailure(kCreateFailurePrefix + u"Image file does not exist: "_s + path));

        // The cheapest source first: a cached record, then the host's header
        // read, and only then a full decode in a worker.
        std::optional<PhotoFacts> facts = readLegacyCache(path, *modified);
        if (!facts)
            facts = co_await quickFacts(path);
        if (!facts)
            facts = co_await workerFacts(m_links.imageInfoWorkers, path);
        // A photo of 0 by 0 pixels would only fail later, in print
        // preparation, far from the file that caused it.
        if (!facts) {
            // The file is looked for again because it may have been removed during the waits; the
            // failure then says it is missing, not that it is undecodable.
            if (!modificationMillis(path))
                co_return ResultFailure(
                    FileMissingFailure(kCreateFailurePrefix + u"Image file does not exist: "_s + path));
            co_return ResultFailure(ImageDecodeFailure(kCreateFailurePrefix + u"Could not decode image: "_s + path));
        }

        ImageItem::Fields fields;
        fields.id = newId();
        fields.path = path;
        fields.name = fileNameAfterSlash(path);
        fields.thumbnailPath = facts->thumbnailPath;
        fields.dimensions = QSizeF(facts->width, facts->height);
        fields.orientation = orientationOf(facts->width, facts->height);
        if (facts->capturedAtMillis)
            fields.capturedAt = captureTimeFromMillis(*facts->capturedAtMillis);
        fields.frameType = FrameType::none;
        fields.duplicateCount = copies;
        fields.cropLocked = m_cropLockDefault;
        co_return ResultSuccess(withDefaultFrame(ImageItem(std::move(fields))));
    } catch (...) {
        co_return ResultFailure(GeneralFailure(kCreateFailurePrefix + errorText(std::current_exception())));
    }
}

// Never more loops than files, and none for an empty or negative n. With no loops, addImages goes
// straight on and returns an empty success.
int ImageStore::importLoopCount(int processors, int n)
{
    // The image-info workers' rule: one processor stays with the GUI thread.
    return std::min(ThumbnailWorkerPool::sizeFor(processors), std::max(0, n));
}

} // namespace tv
