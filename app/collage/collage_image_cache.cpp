/*
 * Decodes photo files into upright images no larger than a given side, and keeps the results by
 * path. decodeImageFileNow does the work on the calling thread, and decodeImageFile runs it in a
 * worker. In the cache, load answers from the finished or failed paths, or joins a decode in
 * flight, so callers asking for the same path share one decode. runDecode then files the result,
 * announces it and resumes the waiters. No lock guards these tables, so the cache belongs to one
 * thread.
 */
#include "app/collage/collage_image_cache.h"

#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_reader.h"

#include <QColorSpace>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <vector>

namespace tv {

namespace {

struct DecodeFailure
{
    QString reason;
};

// EXIF orientations 5 to 8 include a quarter turn, so stored width and height trade places.
bool turnsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The first ICC profile that is not sRGB, or nothing; an EXIF colour space
// tag alone says nothing we could convert from.
std::optional<QByteArray> foreignProfile(const codecs::FrameInfo &info)
{
    for (const codecs::ColourContext &context : info.colourContexts) {
        if (context.kind != codecs::ColourContext::Kind::Profile || context.profile.empty())
            continue;
        // The first profile with any data decides: if it is sRGB, later ones are not looked at.
        if (!codecs::iccProfileIsNotSrgb(context.profile))
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(context.profile.data()), qsizetype(context.profile.size()));
    }
    return std::nullopt;
}

// Each return without an image sets failure.reason first, which decodeImageFileNow logs.
std::optional<QImage> decodeOrFail(const QString &path, int maxSide, DecodeFailure &failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure.reason = file.errorString();
        return std::nullopt;
    }
    // Read straight into the reader's buffer: an export decodes a dozen
    // photos at once, and every needless copy of a file is memory the
    // kernel has to hand out page by page.
    std::vector<uint8_t> bytes;
    // The buffer is cut to what was really read, in case the file became shorter. A size of zero
    // may also mean the size is not known, so readAll is tried then.
    if (const qint64 size = file.size(); size > 0) {
        bytes.resize(size_t(size));
        const qint64 got = file.read(reinterpret_cast<char *>(bytes.data()), size);
        if (got < 0) {
            failure.reason = file.errorString();
            return std::nullopt;
        }
        bytes.resize(size_t(got));
    } else {
        const QByteArray all = file.readAll();
        bytes.assign(all.begin(), all.end());
    }
    file.close();
    auto reader = codecs::openImageReader(std::move(bytes));
    if (!reader) {
        failure.reason = QStringLiteral("not an image this program reads");
        return std::nullopt;
    }
    const codecs::FrameInfo &info = reader->info();
    if (info.width == 0 || info.height == 0) {
        failure.reason = QStringLiteral("the image has no pixels");
        return std::nullopt;
    }
    // The limit is worked out on the upright picture and turned back for the decoder. A file
    // stored 4000 × 3000 with orientation 6 and maxSide 1000 is 3000 × 4000 upright, becomes 750 ×
    // 1000, and is asked for as 1000 × 750. Photos within the limit are not enlarged.
    const bool turned = turnsSides(info.orientation);
    const double uprightW = turned ? info.height : info.width;
    const double uprightH = turned ? info.width : info.height;
    double targetW = uprightW;
    double targetH = uprightH;
    if (maxSide < std::max(uprightW, uprightH)) {
        if (uprightW < uprightH) {
            targetH = maxSide;
            // A very thin photo could round to zero here, so at least one pixel is kept.
            targetW = std::max(1.0, std::round(uprightW * maxSide / uprightH));
        } else {
            targetW = maxSide;
            targetH = std::max(1.0, std::round(uprightH * maxSide / uprightW));
        }
    }
    const auto storedW = uint32_t(turned ? targetH : targetW);
    const auto storedH = uint32_t(turned ? targetW : targetH);
    codecs::DecodedImage decoded;
    if (!codecs::decodeScaledUpright(*reader, storedW, storedH, decoded) || decoded.pixels.empty()) {
        failure.reason = QStringLiteral("the image data is damaged");
        return std::nullopt;
    }
    // If QImage cannot get the memory, its height is 0, nothing is copied and a null image is
    // returned; renderCollage checks for that as well as for no image.
    QImage image(int(decoded.width), int(decoded.height), QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(decoded.pixels.data() + size_t(y) * decoded.width * 4, decoded.width * 4, image.scanLine(y));
    if (const std::optional<QByteArray> profile = foreignProfile(info)) {
        const QColorSpace space = QColorSpace::fromIccProfile(*profile);
        // A profile Qt cannot read leaves the pixels as stored: a photo with
        // slightly off colours beats no photo in the collage.
        if (space.isValid()) {
            image.setColorSpace(space);
            image.convertToColorSpace(QColorSpace::SRgb);
        }
    }
    // In place: the same bytes per pixel, no second picture.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

std::optional<QImage> decodeImageFileNow(const QString &path, int maxSide)
{
    DecodeFailure failure;
    std::optional<QImage> image = decodeOrFail(path, maxSide, failure);
    if (!image)
        logLine(QStringLiteral("Collage: could not decode ") + path + QStringLiteral(": ") + failure.reason);
    return image;
}

QCoro::Task<std::optional<QImage>> decodeImageFile(QString path, int maxSide)
{
    auto job = [path, maxSide] { return decodeImageFileNow(path, maxSide); };
    Result<std::optional<QImage>> result = co_await runInWorker(job);
    // A photo that cannot be decoded arrives as a success holding nothing, already logged. This
    // branch is for the job itself failing.
    if (!result.isSuccess()) {
        logLine(QStringLiteral("Collage: could not decode ") + path + QStringLiteral(": ") + result.failure().message);
        co_return std::nullopt;
    }
    co_return result.value();
}

// Shared by runDecode and the callers waiting on it, so it outlives the cache if need be.
struct CollageImageCache::Pending
{
    bool done = false;
    std::optional<QImage> image;
    std::vector<std::coroutine_handle<>> waiters;
};

class CollageImageCache::PendingAwaiter
{
public:
    explicit PendingAwaiter(std::shared_ptr<Pending> pending)
        : m_pending(std::move(pending))
    {
    }
    // True when the decoder finished without suspending; the caller then goes straight on and is
    // not added to a list nobody will resume again.
    bool await_ready() const noexcept { return m_pending->done; }
    void await_suspend(std::coroutine_handle<> awaiting) { m_pending->waiters.push_back(awaiting); }
    std::optional<QImage> await_resume() const { return m_pending->image; }

private:
    std::shared_ptr<Pending> m_pending;
};

CollageImageCache::CollageImageCache(Decoder decoder, QObject *parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
{
}

QCoro::Task<std::optional<QImage>> CollageImageCache::load(QString path)
{
    if (const auto found = m_decoded.constFind(path); found != m_decoded.cend())
        co_return *found;
    // A failed path is not tried again until retainOnly has dropped it.
    if (m_failed.contains(path))
        co_return std::nullopt;
    std::shared_ptr<Pending> pending = m_inFlight.value(path);
    if (!pending) {
        pending = std::make_shared<Pending>();
        // Inserted before runDecode starts, since that may finish at once and remove the entry;
        // inserted afterwards, it would stay behind.
        m_inFlight.insert(path, pending);
        // Not awaited here: it runs on when this caller stops waiting.
        runDecode(path, pending);
    }
    PendingAwaiter awaiter(pending);
    std::optional<QImage> image = co_await awaiter;
    co_return image;
}

QCoro::Task<> CollageImageCache::runDecode(QString path, std::shared_ptr<Pending> pending)
{
    // The cache may be destroyed during the decode. self then turns null, the tables and the
    // signal are left alone, and the waiters still get their image from pending.
    QPointer<CollageImageCache> self(this);
    QCoro::Task<std::optional<QImage>> decode = m_decoder(path, kMaxSide);
    std::optional<QImage> image = co_await decode;
    if (self) {
        m_inFlight.remove(path);
        if (image)
            m_decoded.insert(path, *image);
        else
            m_failed.insert(path);
        ++m_version;
    }
    // done and image are set before anyone is told, so a caller resumed or awaiting from now on
    // finds the result.
    pending->done = true;
    pending->image = std::move(image);
    // The list is taken out before the signal, because a slot may do anything, even delete the
    // cache. From there on, resuming needs only this local list.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(pending->waiters, {});
    if (self)
        emit changed();
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

// Does not start a decode. The pointer leads into m_decoded and may stop being valid when an image
// is added or dropped, so it should not be kept.
const QImage *CollageImageCache::imageFor(const QString &path) const
{
    const auto found = m_decoded.constFind(path);
    return found == m_decoded.cend() ? nullptr : &*found;
}

// erase returns the next entry, so the iterator moves on by itself only for kept ones. Decodes in
// flight are not stopped, and their results are stored even for paths outside keep.
void CollageImageCache::retainOnly(const QSet<QString> &keep)
{
    for (auto it = m_decoded.begin(); it != m_decoded.end();) {
        if (keep.contains(it.key()))
            ++it;
        else
            it = m_decoded.erase(it);
    }
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (keep.contains(*it))
            ++it;
        else
            it = m_failed.erase(it);
    }
}

} // namespace tv
