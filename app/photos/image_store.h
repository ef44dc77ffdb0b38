#pragma once

// The event's photos in memory, in capture-time order, with the photo lists
// of the last 15 earlier events of this run, the face analyses by file
// path, the crop-lock default of new photos and the frame type new photos
// take. Nothing of it is saved, and it tells nobody when it changes: every
// caller that changes it rebuilds its own screen. GUI thread only.

#include "app/core/clock.h"
#include "app/core/file_stamp.h"
#include "app/core/result.h"
#include "app/model/face_detection_result.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

namespace tv {

class ThumbnailWorkerPool;

struct RecentPrintEntry
{
    QDateTime time; // local time when the event was archived
    QList<ImageItem> images;
};

class ImageStore
{
public:
    // What the store asks of the frame store, the print-source cache and
    // the image-info workers. The composition root links them to its
    // services; an empty link answers "nothing" (no frame file, no designed
    // frames, no prefetch, no full decode of a file the host cannot measure).
    struct Links
    {
        std::function<bool(FrameType)> hasFrameFile;
        std::function<std::optional<AppliedFrame>(ImageOrientation)> firstAppliedFrameFor;
        std::function<int(FrameOrientation)> designedFrameCount;
        std::function<void(const QStringList &paths)> prefetch;
        ThumbnailWorkerPool *imageInfoWorkers = nullptr;
        // Keeps the crop-lock default for the next start; none in tests
        // that keep it in memory only.
        std::function<void(bool locked)> saveCropLockDefault;
    };

    static constexpr int kMaxRecentPrints = 15;

    explicit ImageStore(Clock &clock = systemClock());
    ImageStore(Links links, Clock &clock = systemClock());

    // Reading.
    QList<ImageItem> images() const { return m_images; }
    std::optional<ImageItem> findById(const QString &id) const;
    QList<RecentPrintEntry> recentPrints() const { return m_recentPrints; }
    int totalCopies() const;
    int framedCount() const;
    QList<ImageItem> imagesWithOrientation(ImageOrientation orientation) const;
    QVariantMap statistics() const;
    std::optional<FrameType> commonFrameType() const;

    bool cropLockDefault() const { return m_cropLockDefault; }
    // In memory only: what start-up read back. A user's choice goes through
    // the free setCropLockDefault, which also keeps it.
    void setCropLockDefault(bool locked) { m_cropLockDefault = locked; }
    std::optional<FrameType> currentFrameType() const { return m_currentFrameType; }
    void setCurrentFrameType(std::optional<FrameType> type) { m_currentFrameType = type; }

    // One photo, found by id.
    bool replaceImage(const ImageItem &item);
    bool removeById(const QString &id);
    Result<ImageItem> setDuplicateCount(const QString &id, int count);
    std::optional<ImageItem> setOrientation(const QString &id, ImageOrientation orientation);
    std::optional<ImageItem> toggleOrientation(const QString &id);

    // The crop lock of one photo, or of every photo; either also becomes
    // the default of photos imported later. An id no photo has changes
    // nothing, the default included.
    void setCropLocked(const QString &id, bool locked);
    void setCropLockedForAll(bool locked);

    // Many photos.
    void setAllDuplicateCounts(int count);
    void applyFrameType(FrameType type);
    int clearFrameType(FrameType type);
    void clearSmartCountResults(const QStringList &ids);
    // Before an import that replaces the event.
    void archiveAndClear();
    void sortImages();

    // Adding photos.
    QCoro::Task<Result<ImageItem>> addImageFile(QString path);

    // An import: every path becomes a photo with this many copies, made by
    // a few loops at once (RAW files developed first), appended in input
    // order and sorted into the event once at the end. isCancelled is asked
    // before every file and once at the end (a cancelled import adds
    // nothing); onProgress follows every file with (done, total, the path as
    // given). A partial import keeps what was made and fails with the count
    // of what was not.
    using IsCancelled = std::function<bool()>;
    using OnImportProgress = std::function<void(int done, int total, const QString &path)>;
    QCoro::Task<Result<QList<ImageItem>>> addImages(QStringList paths, int copies, IsCancelled isCancelled = {},
                                                    OnImportProgress onProgress = {});
    // One new photo for the file, not yet added: its size and capture time
    // from the cheapest source that knows them.
    QCoro::Task<Result<ImageItem>> createImageItem(QString path, int copies);
    // How many import loops run at once for n files.
    static int importLoopCount(int processors, int n);
    ImageItem addCopyOf(const ImageItem &item, int copies);
    std::optional<ImageItem> addAiResult(const QString &sourceId, const QString &resultPath, const QSizeF &size,
                                         const QString &suffix);
    // The photo on another background, in place: compose gets the photo as
    // first imported (its original background path, else its path) and
    // gives the composite's path or none. The caller tells the screens.
    using ComposeBackground = std::function<QCoro::Task<std::optional<QString>>(QString sourcePath)>;
    QCoro::Task<std::optional<ImageItem>> replaceBackground(QString id, ComposeBackground compose);

    // Face analyses by path. Only results that know the photo's size are
    // kept (the fallback detector's never are); an entry answers while the
    // file keeps its stamp, so a file replaced in place, even by a copy with
    // the same modification time, is detected again.
    struct FaceResultEntry
    {
        qint64 modifiedMillis = -1; // fileModifiedMillis when stored
        FileStamp stamp;
        FaceDetectionResult result;
    };
    void storeFaceResult(const QString &path, const FaceDetectionResult &result);
    const QHash<QString, FaceResultEntry> &faceResults() const { return m_faceResults; }

    // The face detection service as the store uses it, linked by the
    // composition root once the service exists; unlinked, every detection
    // fails.
    struct FaceDetection
    {
        std::function<QCoro::Task<Result<FaceDetectionResult>>(QString imageId, QString imagePath)> detectFaces;
        std::function<QCoro::Task<Result<std::vector<FaceDetectionResult>>>(QStringList imageIds,
                                                                            QStringList imagePaths)>
            detectBatch;
    };
    void setFaceDetection(FaceDetection detection) { m_faceDetection = std::move(detection); }

    // Copies from faces: each counted face is one copy, a photo without
    // counted faces gets 1; the photo's smart count goes. The photo is
    // replaced in place and nobody is told.
    QCoro::Task<Result<ImageItem>> detectFacesForImage(QString imageId);
    // Every photo, one at a time; isCancelled is asked before each. Gives
    // the copies set by photo id (those done before a cancel included);
    // fails only when no photo could be detected.
    QCoro::Task<Result<QHash<QString, int>>> countFacesForAllImages(IsCancelled isCancelled);
    // The stored analysis while the file is unchanged, else a new detection.
    QCoro::Task<Result<FaceDetectionResult>> analyzeFacesCached(QString imageId, QString path);
    // Whole milliseconds since the epoch; -1 when the file cannot be read.
    static qint64 fileModifiedMillis(const QString &path);

    // The event order: photos with a capture time first, oldest first, then
    // by file name; exposed for the import's own sorting.
    static bool eventOrderLess(const ImageItem &a, const ImageItem &b);

    // The frame a new photo takes from the current frame type and the frame
    // files that are set.
    ImageItem withDefaultFrame(const ImageItem &item) const;

    static QString newId();

private:
    qsizetype indexOf(const QString &id) const;
    bool hasFrameFile(FrameType type) const;

    Links m_links;
    Clock &m_clock;
    QList<ImageItem> m_images;
    QList<RecentPrintEntry> m_recentPrints;
    bool m_cropLockDefault = false;
    std::optional<FrameType> m_currentFrameType;
    friend void setCropLockDefault(ImageStore &store, bool locked);
    void setCopiesFromFaces(const FaceDetectionResult &result, const QString &id);

    QHash<QString, FaceResultEntry> m_faceResults;
    FaceDetection m_faceDetection;
};

// The crop lock new photos start with, kept in the preference
// "crop_lock_default" without waiting for the write.
void setCropLockDefault(ImageStore &store, bool locked);

} // namespace tv
