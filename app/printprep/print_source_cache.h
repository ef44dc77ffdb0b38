#pragma once

// Print sources: JPEG copies of the photos scaled to the long edge a page
// needs, and compressed copies (2560 px, about 800 KiB) that cell
// pre-rendering reads instead of the full photo. Both are named by the
// photo's path and file stamp, so a photo replaced in place, even with its
// old modification time, gets new copies and an old copy is never
// rewritten. Files are written under a temporary name and renamed, so only
// complete files are ever found and reused; they live in the private
// temporary folder and are trimmed at start-up, never deleted here.
//
// Copies come from the host's resizer ("getResizedJpeg") while it answers;
// once it says it does not implement that, the app makes them itself for
// the rest of the run, with fewer jobs at once. Requests (a cell on screen,
// a page) and prefetches (ahead of a preparation) queue separately, and a
// request and a prefetch of the same photo share one build. All
// bookkeeping is on the GUI thread; decoding and encoding run in workers.

// moc cannot parse <coroutine>'s concepts; it needs nothing from this header.
#ifndef Q_MOC_RUN
#include "app/core/completion.h"
#endif
#include "app/core/result.h"
#include "app/printprep/render_key.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace tv::channels {
class Messenger;
}

namespace tv {

// The compressed copy's recipe, and what a pass of it gives.
struct CompressRequest
{
    QByteArray bytes;
    int maxEdge = 2560;
    int targetBytes = 819200;
    int minQuality = 78;
    int maxQuality = 92;
};
struct CompressResult
{
    QByteArray bytes; // empty when the photo did not decode
    int quality = 0;
    int width = 0;
    int height = 0;
};
// Decodes any supported format upright, fits it into maxEdge and encodes
// at maxQuality, then 4 lower at a time while the file is over the target
// and the quality above the minimum (so 92, 88, 84, 80, 76 for the
// defaults). Pure; run it in a worker.
CompressResult compressJpegToTarget(const CompressRequest &request);

// The app's own print source: the photo decoded scaled to the edge (the
// decoder shrinks while decoding), turned upright after scaling, encoded at
// quality 92. Empty when the bytes do not decode. Pure; run it in a worker.
QByteArray makeFallbackSource(const QByteArray &photoBytes, int edge);

class PrintSourceCache : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        channels::Messenger *messenger = nullptr; // none: the host link's
        int processors = 0; // 0: this machine's
        QString folder; // empty: the private temporary folder's
        std::chrono::milliseconds prefetchPause {150};
    };

    explicit PrintSourceCache(QObject *parent = nullptr);
    explicit PrintSourceCache(Options options, QObject *parent = nullptr);

    void initialize() { m_initialized = true; }
    bool isInitialized() const { return m_initialized; }

    // A path that always reads as the photo: its print source, or the photo
    // itself when none can be made. A request that is already under way is
    // shared only when it was made for at least this edge.
    QCoro::Task<QString> request(QString photoPath, int edge);
    // Queues print sources for the photos that have none yet; returns at once.
    void prefetch(const QStringList &photoPaths, int edge = 2560);
    // An existing print source; checks the disk synchronously.
    std::optional<QString> cachedSourcePath(const QString &photoPath, int edge);
    QCoro::Task<std::optional<QString>> sourcePathFor(QString photoPath, int edge);
    // The print source's bytes, building it when missing; the photo's own
    // bytes when it cannot be made. Fails only when the photo is missing.
    QCoro::Task<Result<QByteArray>> sourceBytesFor(QString photoPath, int edge);
    // A file that is a print source in its own right (a baked look copy).
    void registerFile(const QString &path, int edge);

    QString cacheDirectory();
    QString cachePathFor(const QString &photoPath, const FileStamp &stamp, int edge);
    QString previewKey(const QString &photoPath, const FileStamp &stamp) const;

    // The host's resized JPEG (quality 0..1), or none.
    QCoro::Task<std::optional<QByteArray>> nativeResizedJpeg(QString photoPath, int maxEdge, double quality);
    bool nativeResizerAvailable() const { return m_nativeResizerAvailable; }

    // The compressed copy's path, or the photo's own when it cannot be made
    // or would not be smaller.
    QCoro::Task<QString> compressedPath(QString photoPath);
    QCoro::Task<Result<QByteArray>> compressedBytes(QString photoPath);
    // The compressed copy's bytes, else the photo's own; empty when neither
    // can be read.
    QCoro::Task<QByteArray> compressedSourceBytes(QString photoPath);
    // Makes the compressed copies of the photos ahead of their use, in
    // their order and at most atOnce at a time; returns at once. A copy
    // already made or being made is not made again. stopCompressingAhead
    // drops the photos not yet started.
    void compressAhead(const QStringList &photoPaths, int atOnce);
    void stopCompressingAhead();

    // How many jobs of each kind may run at once now.
    int requestLimit() const;
    int prefetchLimit() const;

private:
    struct QueuedRequest
    {
        quint64 id = 0;
        QString path;
        int edge = 0;
        Completion<QString> done;
    };
    struct PendingRequest
    {
        quint64 id = 0;
        int edge = 0;
        Completion<QString> done;
    };

    void pumpRequests();
    QCoro::Task<> runRequest(QueuedRequest entry);
    void pumpPrefetch(int edge);
    QCoro::Task<> runPrefetch(QString path, int edge);
    void pumpCompressAhead();
    QCoro::Task<> runCompressAhead(QString path);
    QCoro::Task<Result<QByteArray>> buildSource(QString photoPath, int edge, QString target);
    channels::Messenger *messenger() const;

    Options m_options;
    bool m_initialized = false;
    bool m_nativeResizerAvailable = true;
    std::optional<QString> m_folder;
    QHash<QString, int> m_registered;
    QSet<QString> m_known;
    QHash<QString, std::vector<PendingRequest>> m_pending;
    std::deque<QueuedRequest> m_requestQueue;
    int m_runningRequests = 0;
    quint64 m_nextRequestId = 0;
    std::deque<QString> m_prefetchQueue;
    QSet<QString> m_prefetchQueued;
    int m_prefetchRunning = 0;
    QSet<QString> m_prefetchDone;
    QHash<QString, Completion<Result<QByteArray>>> m_bytesInFlight;
    QHash<QString, Completion<std::optional<QString>>> m_compressionsInFlight;
    std::deque<QString> m_compressAheadQueue;
    int m_compressAheadLimit = 1;
    int m_compressAheadRunning = 0;
};

// Writes the bytes under a temporary name in the target's folder and
// renames them onto it, so the target is either missing or complete.
bool writeCacheFile(const QString &path, const QByteArray &bytes);

} // namespace tv
