/*
 * Turns a photo's path into a smaller JPEG on disk and hands back its path or bytes, falling back
 * to the photo itself. Requests, prefetches and compress-ahead jobs each wait in their own queue;
 * a pump starts coroutines up to a limit, and a finished coroutine gives up its slot and gets the
 * pump run again. Requests and prefetches meet in sourcePathFor, which leads through
 * sourceBytesFor to buildSource, while compressedPath follows its own recipe. The members have no
 * lock, so worker lambdas capture copies and not the object, and a coroutine checks a QPointer
 * before using members after a wait.
 */
#include "app/printprep/print_source_cache.h"

#include "app/core/device_tier.h"
#include "app/core/fnv1a63_hex.h"
#include "app/core/host_link.h"
#include "app/core/worker_pool.h"
#include "app/printprep/byte_vectors.h"
#include "app/printprep/jpeg_orientation.h"
#include "channels/channel_client.h"
#include "platform/app_folders.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// These four fill the recipe in compressedPath. The edge, the target and the top quality also go
// into previewKey, so changing one of those three gives new file names and the copies already on
// disk are no longer looked up.
constexpr int kPreviewEdge = 2560;
constexpr int kPreviewTargetBytes = 819200;
constexpr int kPreviewMinQuality = 78;
constexpr int kPreviewMaxQuality = 92;

// No value means the file could not be opened; an empty file gives an empty array, so callers that
// need content test for both.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Shrinks (w, h) so the long side is edge, each side at least 1; never
// enlarges.
void fitLongSide(uint32_t width, uint32_t height, int edge, uint32_t &outWidth, uint32_t &outHeight)
{
    outWidth = width;
    outHeight = height;
    const uint32_t longSide = std::max(width, height);
    if (edge <= 0 || longSide <= uint32_t(edge))
        return;
    // A 6000 x 4000 photo with edge 2560 gives f = 0.4267 and so 2560 x 1707. A 10000 x 1 strip
    // would round to a height of 0, which the lower bound of 1 prevents. An edge of 0 or less
    // never gets here: the size stays as it is.
    const double f = double(edge) / double(longSide);
    outWidth = uint32_t(std::max(1.0, std::round(double(width) * f)));
    outHeight = uint32_t(std::max(1.0, std::round(double(height) * f)));
}

// Takes the quality as a percentage and passes a fraction on, so 92 becomes 0.92. Callers take an
// empty result as a failed encode.
QByteArray encodeJpeg(const codecs::DecodedImage &image, int quality)
{
    return toByteArray(codecs::EncodeImageToMemory(image.pixels.data(), image.width, image.height, false,
                                                   float(quality) / 100.0f, true));
}

// Renamed files only: a file of that name with content was written whole.
bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

// Returns true only after the commit, which is what puts the new content under the real name. On
// any earlier return the file already at that path, if there is one, stays untouched.
bool writeCacheFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write, for example on a full disk, must not reach commit, or a truncated JPEG would
    // pass hasContent from then on.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

CompressResult compressJpegToTarget(const CompressRequest &request)
{
    CompressResult out;
    std::unique_ptr<codecs::ImageReader> reader = codecs::openImageReader(toByteVector(request.bytes));
    if (!reader)
        return out;
    uint32_t width = 0;
    uint32_t height = 0;
    fitLongSide(reader->info().width, reader->info().height, request.maxEdge, width, height);
    codecs::DecodedImage image;
    if (!codecs::decodeScaledUpright(*reader, width, height, image) || image.pixels.empty())
        return out;
    int quality = request.maxQuality;
    QByteArray bytes = encodeJpeg(image, quality);
    // The photo is decoded once and only the encode is repeated. If the last pass is still over
    // the target, its bytes are returned all the same, so a caller that cares about size has to
    // compare it, as compressedPath does.
    while (!bytes.isEmpty() && bytes.size() > request.targetBytes && quality > request.minQuality) {
        quality -= 4;
        bytes = encodeJpeg(image, quality);
    }
    if (bytes.isEmpty())
        return out;
    out.bytes = std::move(bytes);
    out.quality = quality;
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

// Runs in a worker when the host delivers no JPEG. An empty result tells buildSource to hand out
// the photo's own bytes instead.
QByteArray makeFallbackSource(const QByteArray &photoBytes, int edge)
{
    // The tag is reset so the decoder keeps the stored orientation; turning
    // after scaling moves a quarter of the pixels a full-size turn would.
    const int orientation = readJpegOrientation(photoBytes);
    const QByteArray decodable = orientation != 1 ? resetJpegOrientationTag(photoBytes) : photoBytes;
    std::unique_ptr<codecs::ImageReader> reader = codecs::openImageReader(toByteVector(decodable));
    if (!reader)
        return {};
    uint32_t width = 0;
    uint32_t height = 0;
    fitLongSide(reader->info().width, reader->info().height, edge, width, height);
    codecs::DecodedImage image;
    if (!codecs::decodeScaledUpright(*reader, width, height, image) || image.pixels.empty())
        return {};
    // A quarter turn swaps the sides but keeps the long one at the edge: 4000 x 3000 with edge
    // 2000 is decoded as 2000 x 1500 and ends as 1500 x 2000. The size can therefore be fitted
    // before the turn.
    if (orientation != 1)
        image = codecs::applyTransform(image, codecs::OrientationToTransform(orientation));
    return encodeJpeg(image, 92);
}

PrintSourceCache::PrintSourceCache(QObject *parent)
    : PrintSourceCache(Options {}, parent)
{
}

PrintSourceCache::PrintSourceCache(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Both limits are calculated from this number, so it is settled once here and is not looked up
    // again.
    if (m_options.processors <= 0)
        m_options.processors = processorCount();
}

// Asks the host link on each call and keeps no pointer, so a messenger that is set after
// construction is still found. The result may be null, which nativeResizedJpeg checks.
channels::Messenger *PrintSourceCache::messenger() const
{
    return m_options.messenger ? m_options.messenger : hostLink().messenger;
}

// With the host's resizer, 4 processors give 2 jobs, 12 give 6 and 32 give 8. Without it, 4 give
// 2, 5 give 3 and 8 or more give 4. The value can drop during a run; pumpRequests then starts
// nothing new until enough running jobs have ended.
int PrintSourceCache::requestLimit() const
{
    const int p = m_options.processors;
    return m_nativeResizerAvailable ? std::clamp(p / 2, 2, 8) : std::clamp(p - 2, 2, 4);
}

// Counted apart from requests, so both kinds can fill their limits at the same time. When the app
// resizes by itself, fewer than 8 processors allow one prefetch and 8 or more allow two.
int PrintSourceCache::prefetchLimit() const
{
    const int p = m_options.processors;
    if (m_nativeResizerAvailable)
        return std::clamp(p / 2, 2, 8);
    return p < 8 ? 1 : 2;
}

// An empty string means there is no usable folder, and callers then work without stored copies.
// Only a success is remembered, so a failure is tried again on the next call.
QString PrintSourceCache::cacheDirectory()
{
    if (m_folder)
        return *m_folder;
    QString folder = m_options.folder;
    if (folder.isEmpty()) {
        const platform::FolderStatus root = platform::ensureAppFolder(platform::AppFolder::Temporary);
        if (!root.ok())
            return {};
        folder = root.path + u"/tessavora_print_src_cache"_s;
    }
    if (!platform::ensurePrivateFolder(folder).ok())
        return {};
    m_folder = folder;
    return folder;
}

// The edge is part of the hashed text, so one photo has a separate file for each edge, and a
// lookup for 1280 does not find the copy made for 2560. Empty when there is no cache folder.
QString PrintSourceCache::cachePathFor(const QString &photoPath, const FileStamp &stamp, int edge)
{
    const QString folder = cacheDirectory();
    if (folder.isEmpty())
        return {};
    const QString text = u"fastbake|"_s + photoPath + u'|' + stamp.text() + u'|' + QString::number(edge);
    return folder + u"/fb_"_s + fnv1a63Hex(text) + u".jpg"_s;
}

// compressedPath uses this as the bare file name, without the "fb_" prefix of print sources, so
// the two kinds can share one folder.
QString PrintSourceCache::previewKey(const QString &photoPath, const FileStamp &stamp) const
{
    return fnv1a63Hex(photoPath + u'|' + stamp.text() + u'|' + QString::number(kPreviewEdge) + u'|'
                      + QString::number(kPreviewTargetBytes) + u'|' + QString::number(kPreviewMaxQuality));
}

void PrintSourceCache::registerFile(const QString &path, int edge)
{
    m_registered.insert(path, edge);
}

std::optional<QString> PrintSourceCache::cachedSourcePath(const QString &photoPath, int edge)
{
    if (photoPath.isEmpty())
        return std::nullopt;
    // This comes before the stamp is read, so a registered file is answered without touching the
    // disk. One registered at 2560 serves requests up to 2560; for a larger edge it is treated
    // like any other photo.
    if (const auto registered = m_registered.constFind(photoPath);
        registered != m_registered.constEnd() && registered.value() >= edge)
        return photoPath;
    const FileStamp stamp = FileStamp::of(photoPath);
    if (!stamp.exists)
        return std::nullopt;
    const QString name = cachePathFor(photoPath, stamp, edge);
    if (name.isEmpty())
        return std::nullopt;
    // The stamp is read anew on each call and is part of the name, so a replaced photo does not
    // match an old entry. The set only spares a second look at the disk for a copy that was found
    // before.
    if (m_known.contains(name))
        return name;
    if (hasContent(name)) {
        m_known.insert(name);
        return name;
    }
    return std::nullopt;
}

// Answers from the disk first, then by joining a pending request, and only then by queueing a new
// one. With 2000 pending, a request for 1500 waits for that result, while one for 3000 is queued
// by itself.
QCoro::Task<QString> PrintSourceCache::request(QString photoPath, int edge)
{
    if (photoPath.isEmpty())
        co_return QString();
    if (std::optional<QString> existing = cachedSourcePath(photoPath, edge))
        co_return *existing;
    // A source made for a smaller edge would print soft: only a request for
    // at least this edge may answer this one.
    for (const PendingRequest &pending : m_pending.value(photoPath)) {
        if (pending.edge >= edge) {
            const Completion<QString> shared = pending.done;
            co_return co_await shared;
        }
    }
    Completion<QString> done;
    const quint64 id = ++m_nextRequestId;
    // The entry has to be in m_pending before the pump runs, because runRequest removes it at its
    // end and later calls look for it there. It stays listed while the job is queued as well as
    // while it runs.
    m_pending[photoPath].push_back({id, edge, done});
    m_requestQueue.push_back({id, photoPath, edge, done});
    pumpRequests();
    co_return co_await done;
}

void PrintSourceCache::pumpRequests()
{
    while (m_runningRequests < requestLimit() && !m_requestQueue.empty()) {
        QueuedRequest entry = std::move(m_requestQueue.front());
        m_requestQueue.pop_front();
        // Counted before the start because a QCoro task runs at once up to its first suspension,
        // and may even end and pump again inside this loop.
        ++m_runningRequests;
        // Ends on its own; the service lives for the run.
        QCoro::Task<> running = runRequest(std::move(entry));
    }
}

QCoro::Task<> PrintSourceCache::runRequest(QueuedRequest entry)
{
    QPointer<PrintSourceCache> self(this);
    std::optional<QString> made = co_await sourcePathFor(entry.path, entry.edge);
    if (!self)
        co_return;
    --m_runningRequests;
    auto pending = m_pending.find(entry.path);
    if (pending != m_pending.end()) {
        // Matched by id and not by path, since one photo can have several pending requests with
        // different edges.
        std::erase_if(pending.value(), [&](const PendingRequest &p) { return p.id == entry.id; });
        if (pending.value().empty())
            m_pending.erase(pending);
    }
    // Completed after the slot is freed and the entry removed, so a waiter that asks again does
    // not join a finished request. Without a print source the photo's own path is the answer.
    entry.done.complete(made.value_or(entry.path));
    pumpRequests();
}

void PrintSourceCache::prefetch(const QStringList &photoPaths, int edge)
{
    for (const QString &path : photoPaths) {
        // The mark includes the edge, as in "path|2560", so a photo finished for one edge is still
        // prefetched for another.
        const QString doneText = path + u'|' + QString::number(edge);
        if (path.isEmpty() || m_prefetchQueued.contains(path) || m_prefetchDone.contains(doneText))
            continue;
        if (cachedSourcePath(path, edge)) {
            m_prefetchDone.insert(doneText);
            continue;
        }
        m_prefetchQueue.push_back(path);
        m_prefetchQueued.insert(path);
    }
    pumpPrefetch(edge);
}

void PrintSourceCache::pumpPrefetch(int edge)
{
    while (m_prefetchRunning < prefetchLimit() && !m_prefetchQueue.empty()) {
        QString path = std::move(m_prefetchQueue.front());
        m_prefetchQueue.pop_front();
        m_prefetchQueued.remove(path);
        ++m_prefetchRunning;
        QCoro::Task<> running = runPrefetch(std::move(path), edge);
    }
}

QCoro::Task<> PrintSourceCache::runPrefetch(QString path, int edge)
{
    QPointer<PrintSourceCache> self(this);
    std::optional<QString> made = co_await sourcePathFor(path, edge);
    if (!self)
        co_return;
    // Only a success is marked, so a photo that failed can be queued again by a later prefetch
    // call.
    if (made)
        m_prefetchDone.insert(path + u'|' + QString::number(edge));
    --m_prefetchRunning;
    if (m_nativeResizerAvailable) {
        pumpPrefetch(edge);
        co_return;
    }
    // The app's own resizing competes with the screen for the processors.
    QTimer::singleShot(m_options.prefetchPause, this, [this, edge] { pumpPrefetch(edge); });
}

// Builds the bytes for the sake of the file they leave behind. No value when the build fails, the
// write fails or the photo does not decode, since none of these leaves a file.
QCoro::Task<std::optional<QString>> PrintSourceCache::sourcePathFor(QString photoPath, int edge)
{
    if (std::optional<QString> existing = cachedSourcePath(photoPath, edge))
        co_return existing;
    QPointer<PrintSourceCache> self(this);
    Result<QByteArray> bytes = co_await sourceBytesFor(photoPath, edge);
    if (!self || !bytes.isSuccess() || bytes.value().isEmpty())
        co_return std::nullopt;
    // Looking it up again confirms that the file is really there and adds it to m_known. A photo
    // replaced during the build now has another stamp, so the copy of the old one is not returned.
    co_return cachedSourcePath(photoPath, edge);
}

QCoro::Task<Result<QByteArray>> PrintSourceCache::sourceBytesFor(QString photoPath, int edge)
{
    const FileStamp stamp = FileStamp::of(photoPath);
    if (!stamp.exists)
        co_return ResultFailure(FileMissingFailure(u"Cannot read "_s + photoPath));
    const QString name = cachePathFor(photoPath, stamp, edge);
    if (!name.isEmpty() && hasContent(name)) {
        // A copy that cannot be read or turns out empty is no error: the code goes on and builds
        // it again.
        if (std::optional<QByteArray> bytes = readWholeFile(name); bytes && !bytes->isEmpty())
            co_return ResultSuccess(std::move(*bytes));
    }
    // The file name already stands for photo, stamp and edge. Without a cache folder there is no
    // name, so path and edge take its place and builds are still shared.
    const QString flightKey = name.isEmpty() ? u"|"_s + photoPath + u'|' + QString::number(edge) : name;
    if (const auto flying = m_bytesInFlight.constFind(flightKey); flying != m_bytesInFlight.constEnd()) {
        const Completion<Result<QByteArray>> shared = flying.value();
        co_return co_await shared;
    }
    Completion<Result<QByteArray>> done;
    // There is no wait between the lookup above and this insert, so a second caller cannot slip in
    // and start the same build.
    m_bytesInFlight.insert(flightKey, done);
    QPointer<PrintSourceCache> self(this);
    Result<QByteArray> built = co_await buildSource(photoPath, edge, name);
    if (self)
        m_bytesInFlight.remove(flightKey);
    // Done even when the object is gone, so that callers sharing this build get their result. The
    // completion is a local, not a member.
    done.complete(built);
    co_return built;
}

// Tries the host first and the app's own resizing second. An empty target means the bytes are
// returned without being stored. If the object goes away during the host call, the result is an
// empty success, which sourcePathFor takes as no source.
QCoro::Task<Result<QByteArray>> PrintSourceCache::buildSource(QString photoPath, int edge, QString target)
{
    QPointer<PrintSourceCache> self(this);
    std::optional<QByteArray> native = co_await nativeResizedJpeg(photoPath, edge, 0.92);
    if (!self)
        co_return ResultSuccess(QByteArray());
    if (native) {
        if (!target.isEmpty()) {
            auto write = [target, bytes = *native] { return writeCacheFile(target, bytes); };
            // A failed write only means the next request builds it again.
            Result<bool> written = co_await runInWorker(std::move(write));
            Q_UNUSED(written);
        }
        co_return ResultSuccess(std::move(*native));
    }
    auto fallback = [photoPath, edge, target]() -> QByteArray {
        std::optional<QByteArray> own = readWholeFile(photoPath);
        if (!own)
            return {};
        QByteArray made = makeFallbackSource(*own, edge);
        // The photo's own bytes are returned but not written to the target, so the cache does not
        // fill with full-size files under a print source's name.
        if (made.isEmpty())
            return *own;
        if (!target.isEmpty())
            writeCacheFile(target, made);
        return made;
    };
    Result<QByteArray> built = co_await runInWorker(std::move(fallback));
    co_return ResultSuccess(built.isSuccess() ? built.value() : QByteArray());
}

// No value makes buildSource use the app's own resizing. An edge below 1 is refused here, and that
// resizing then keeps the photo's full size.
QCoro::Task<std::optional<QByteArray>> PrintSourceCache::nativeResizedJpeg(QString photoPath, int maxEdge,
                                                                           double quality)
{
    channels::Messenger *host = messenger();
    if (!m_nativeResizerAvailable || photoPath.isEmpty() || maxEdge < 1 || !host)
        co_return std::nullopt;
    EncodableMap arguments {
        {EncodableValue("path"), EncodableValue(photoPath.toStdString())},
        {EncodableValue("maxEdge"), EncodableValue(int32_t(maxEdge))},
        {EncodableValue("quality"), EncodableValue(quality)},
    };
    QPointer<PrintSourceCache> self(this);
    const channels::ChannelClient client(host, "thumbnail_channel");
    const channels::ChannelReply reply = co_await client.invoke("getResizedJpeg", EncodableValue(std::move(arguments)));
    if (!self)
        co_return std::nullopt;
    // Only these two answers switch the host's resizer off, which also changes both job limits. An
    // error or an empty reply concerns this one photo, and the next one is sent to the host again.
    if (reply.isNotImplemented() || reply.isNoHandler()) {
        m_nativeResizerAvailable = false;
        co_return std::nullopt;
    }
    const auto *data = reply.isValue() ? reply.value.getIf<std::vector<uint8_t>>() : nullptr;
    if (!data || data->empty())
        co_return std::nullopt;
    co_return toByteArray(*data);
}

QCoro::Task<QString> PrintSourceCache::compressedPath(QString photoPath)
{
    const FileStamp stamp = FileStamp::of(photoPath);
    if (!stamp.exists)
        co_return photoPath;
    const QString folder = cacheDirectory();
    if (folder.isEmpty())
        co_return photoPath;
    const QString name = folder + u'/' + previewKey(photoPath, stamp) + u".jpg"_s;
    if (hasContent(name))
        co_return name;
    // A second caller for the same copy waits here for the first one's result. Nothing after the
    // wait uses a member, so no check of the object is needed.
    if (const auto flying = m_compressionsInFlight.constFind(name); flying != m_compressionsInFlight.constEnd()) {
        const Completion<std::optional<QString>> shared = flying.value();
        std::optional<QString> made = co_await shared;
        co_return made.value_or(photoPath);
    }
    Completion<std::optional<QString>> done;
    m_compressionsInFlight.insert(name, done);
    // Gives a path only once the smaller copy has been written. In the other cases nothing is
    // stored and the callers get the photo's own path.
    auto compress = [photoPath, name]() -> std::optional<QString> {
        std::optional<QByteArray> own = readWholeFile(photoPath);
        if (!own || own->isEmpty())
            return std::nullopt;
        CompressRequest recipe;
        recipe.bytes = *own;
        recipe.maxEdge = kPreviewEdge;
        recipe.targetBytes = kPreviewTargetBytes;
        recipe.minQuality = kPreviewMinQuality;
        recipe.maxQuality = kPreviewMaxQuality;
        const CompressResult result = compressJpegToTarget(recipe);
        // A copy no smaller than the photo only costs a decode more.
        if (result.bytes.isEmpty() || result.bytes.size() >= own->size())
            return std::nullopt;
        if (!writeCacheFile(name, result.bytes))
            return std::nullopt;
        return name;
    };
    QPointer<PrintSourceCache> self(this);
    Result<std::optional<QString>> made = co_await runInWorker(std::move(compress));
    if (self)
        m_compressionsInFlight.remove(name);
    const std::optional<QString> path = made.isSuccess() ? made.value() : std::nullopt;
    done.complete(path);
    co_return path.value_or(photoPath);
}

void PrintSourceCache::compressAhead(const QStringList &photoPaths, int atOnce)
{
    // The latest call sets the limit for the whole queue. At least 1, since with 0 the pump would
    // start nothing. A lower limit does not stop running jobs.
    m_compressAheadLimit = std::max(1, atOnce);
    // Only waiting photos are compared, so one that is already running can be queued again;
    // compressedPath then joins that job or finds its file.
    for (const QString &path : photoPaths)
        if (!path.isEmpty()
            && std::find(m_compressAheadQueue.begin(), m_compressAheadQueue.end(), path) == m_compressAheadQueue.end())
            m_compressAheadQueue.push_back(path);
    pumpCompressAhead();
}

// Running jobs carry on, and each finds the queue empty when it pumps at its end.
void PrintSourceCache::stopCompressingAhead()
{
    m_compressAheadQueue.clear();
}

void PrintSourceCache::pumpCompressAhead()
{
    while (m_compressAheadRunning < m_compressAheadLimit && !m_compressAheadQueue.empty()) {
        QString path = std::move(m_compressAheadQueue.front());
        m_compressAheadQueue.pop_front();
        ++m_compressAheadRunning;
        QCoro::Task<> running = runCompressAhead(std::move(path));
    }
}

QCoro::Task<> PrintSourceCache::runCompressAhead(QString path)
{
    QPointer<PrintSourceCache> self(this);
    // The returned path is dropped; what counts is the file that a later compressedPath call will
    // find.
    co_await compressedPath(path);
    if (!self)
        co_return;
    --m_compressAheadRunning;
    pumpCompressAhead();
}

// The path may be the photo's own, so success does not mean the bytes are compressed. It fails
// when the file at that path cannot be opened.
QCoro::Task<Result<QByteArray>> PrintSourceCache::compressedBytes(QString photoPath)
{
    const QString path = co_await compressedPath(photoPath);
    auto read = [path]() -> Result<QByteArray> {
        std::optional<QByteArray> bytes = readWholeFile(path);
        if (!bytes)
            return ResultFailure(FileMissingFailure(u"Cannot read "_s + path));
        return ResultSuccess(std::move(*bytes));
    };
    co_return co_await runInWorker(std::move(read));
}

QCoro::Task<QByteArray> PrintSourceCache::compressedSourceBytes(QString photoPath)
{
    Result<QByteArray> compressed = co_await compressedBytes(photoPath);
    if (compressed.isSuccess() && !compressed.value().isEmpty())
        co_return compressed.value();
    // A second attempt with the photo itself, for when the copy could not be read or was empty.
    auto read = [photoPath] { return readWholeFile(photoPath).value_or(QByteArray()); };
    Result<QByteArray> own = co_await runInWorker(std::move(read));
    co_return own.isSuccess() ? own.value() : QByteArray();
}

} // namespace tv
