// The image store's copies from faces: one photo, every photo, and the
// face analyses kept by file for the smart count.

#include "app/photos/image_store.h"

#include <QFile>

#include <sys/stat.h>

#include <exception>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

qint64 ImageStore::fileModifiedMillis(const QString &path)
{
    struct stat st;
    // An empty path is answered with -1 before stat is called.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void ImageStore::storeFaceResult(const QString &path, const FaceDetectionResult &result)
{
    // Without the photo's size the boxes cannot be turned into fractions,
    // so such a result is of no use to the smart count later.
    if (!result.imageWidth)
        return;
    m_faceResults.insert(path, {fileModifiedMillis(path), FileStamp::of(path), result});
}

void ImageStore::setCopiesFromFaces(const FaceDetectionResult &result, const QString &id)
{
    // The callers get here after a wait in which the list may have changed, so the index is looked
    // up now and a photo that is gone is left alone.
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    ImageItem::Changes changes;
    // The copy count never drops below 1: no faces give 1 copy with a faceCount of 0, three faces
    // give 3 and 3.
    changes.duplicateCount = std::max(1, result.facesCount);
    changes.faceCount = result.facesCount;
    changes.facesCounted = true;
    changes.clearSmartCount = true;
    // The changed item goes back into the same slot, so the event order stays as it was.
    m_images[index] = m_images[index].copyWith(changes);
}

QCoro::Task<Result<ImageItem>> ImageStore::detectFacesForImage(QString imageId)
{
    // This is a copy of the item, so its path stays usable if the list changes during the
    // detection.
    const std::optional<ImageItem> photo = findById(imageId);
    if (!photo)
        co_return ResultFailure(GeneralFailure(u"Image not found: "_s + imageId));
    if (!m_faceDetection.detectFaces)
        co_return ResultFailure(notAvailableFailure());
    try {
        const QString path = photo->path();
        Result<FaceDetectionResult> detected = co_await m_faceDetection.detectFaces(imageId, path);
        if (!detected.isSuccess())
            co_return ResultFailure(detected.failure());
        storeFaceResult(path, detected.value());
        setCopiesFromFaces(detected.value(), imageId);
        // The photo may have left the event while it was detected.
        const std::optional<ImageItem> updated = findById(imageId);
        if (!updated)
            co_return ResultFailure(GeneralFailure(u"Image not found: "_s + imageId));
        co_return ResultSuccess(*updated);
    } catch (const std::exception &e) {
        co_return ResultFailure(GeneralFailure(u"Face detection failed for image: "_s + exceptionText(e)));
    }
}

QCoro::Task<Result<QHash<QString, int>>> ImageStore::countFacesForAllImages(IsCancelled isCancelled)
{
    if (m_images.isEmpty())
        co_return ResultFailure(GeneralFailure(u"No images to analyze"_s));
    if (!m_faceDetection.detectBatch)
        co_return ResultFailure(notAvailableFailure());
    try {
        QStringList ids;
        QStringList paths;
        // The ids and paths are copied before the first wait, because the list may change while a
        // detection runs. Photos added after this point are not counted.
        for (const ImageItem &image : std::as_const(m_images)) {
            ids << image.id();
            paths << image.path();
        }
        QHash<QString, int> counts;
        int failed = 0;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString id = ids[i];
            const QString path = paths[i];
            // A cancel is a success with the counts so far, which may be empty; copies already set
            // stay.
            if (isCancelled && isCancelled())
                co_return ResultSuccess(counts);
            try {
                // A batch of one lets the cancel be asked between photos and keeps a failure to
                // the photo it belongs to.
                const QStringList oneId(id);
                const QStringList onePath(path);
                const Result<std::vector<FaceDetectionResult>> batch
                    = co_await m_faceDetection.detectBatch(oneId, onePath);
                if (!batch.isSuccess()) {
                    ++failed;
                    continue;
                }
                for (const FaceDetectionResult &result : batch.value()) {
                    storeFaceResult(path, result);
                    // The analysis is stored even when the photo has left the event, but no copies
                    // are set and the counts get no entry.
                    if (indexOf(result.imageId) < 0)
                        continue;
                    setCopiesFromFaces(result, result.imageId);
                    counts.insert(result.imageId, std::max(1, result.facesCount));
                }
            } catch (const std::exception &) {
                ++failed;
            }
        }
        // ids is not empty here, so this needs at least one real failure: with 3 photos, 2
        // failures still give a success and 3 do not.
        if (failed == ids.size())
            co_return ResultFailure(GeneralFailure(u"Face detection failed for all %1 images"_s.arg(ids.size())));
        co_return ResultSuccess(counts);
    } catch (const std::exception &e) {
        co_return ResultFailure(GeneralFailure(u"Face detection failed: "_s + exceptionText(e)));
    }
}

QCoro::Task<Result<FaceDetectionResult>> ImageStore::analyzeFacesCached(QString imageId, QString path)
{
    const auto cached = m_faceResults.constFind(path);
    // An entry stored while the file was missing never answers. An unchanged file is answered even
    // when no detector is linked.
    if (cached != m_faceResults.constEnd() && cached->stamp.exists && cached->stamp == FileStamp::of(path))
        co_return ResultSuccess(cached->result);
    if (!m_faceDetection.detectFaces)
        co_return ResultFailure(notAvailableFailure());
    Result<FaceDetectionResult> detected = co_await m_faceDetection.detectFaces(imageId, path);
    // Copies are not touched here. A failure goes back to the caller and is not stored, so the
    // next call tries again.
    if (detected.isSuccess())
        storeFaceResult(path, detected.value());
    co_return detected;
}

} // namespace tv
