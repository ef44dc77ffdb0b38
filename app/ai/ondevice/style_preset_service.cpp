/*
 * Renders a photo in a style and keeps finished PNGs in a least-recently-used cache. A request
 * goes from the cache to the style model, then to face detection, and last to a worker that blends
 * the styled picture with the source's edges and brightness. A failed model run ends the
 * rendering, while missing faces merely leave out the stronger pull inside them. The cache is a
 * list in order of use plus a hash of iterators into it, and both must change together. The pixel
 * functions are static and use no members, so they can run on the worker.
 */
#include "app/ai/ondevice/style_preset_service.h"

#include "app/ai/ondevice/job_folder.h"
#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/time_limit.h"
#include "app/core/worker_pool.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kHighResolutionWidth = 1536;
constexpr int kPreviewWidth = 1024;
// Passing the style limit ends the rendering with nullopt; passing the much shorter face limit
// lets it go on without face areas.
constexpr int kStylizeLimitMs = 15000;
constexpr int kFaceLimitMs = 800;

} // namespace

// The reference binds to the object made just before it, so m_ownStylize must stay declared ahead
// of m_stylize: members are initialised in declaration order.
StylePresetService::StylePresetService()
    : m_ownStylize(std::make_unique<OnnxStylizeService>())
    , m_stylize(*m_ownStylize)
    , m_cacheLimit(kDefaultCacheBytes)
{
}

// m_ownStylize stays null here, and the caller's service must outlive this object.
StylePresetService::StylePresetService(OnnxStylizeService &stylize, qint64 cacheBytes)
    : m_stylize(stylize)
    , m_cacheLimit(cacheBytes)
{
}

// Defined here because the unique_ptr needs the complete OnnxStylizeService to delete it, and the
// header has just a forward declaration.
StylePresetService::~StylePresetService() = default;

// The size is part of the key so that preview and export renderings of one photo do not replace
// each other; an export key ends in "::w1536".
QString StylePresetService::cacheKey(const QString &photoId, StylePreset preset, int size)
{
    return photoId + u"::"_s + stylePresetName(preset) + u"::w"_s + QString::number(size);
}

QCoro::Task<std::optional<QByteArray>> StylePresetService::applyStylePreset(bool highResolution, QByteArray photoBytes,
                                                                            QString photoId, StylePreset preset)
{
    if (preset == StylePreset::none)
        co_return photoBytes;
    const int size = highResolution ? kHighResolutionWidth : kPreviewWidth;
    const QString key = cacheKey(photoId, preset, size);
    if (auto found = m_index.find(key); found != m_index.end()) {
        // splice moves the node to the front without copying it or invalidating iterators, so the
        // one in m_index stays good.
        m_entries.splice(m_entries.begin(), m_entries, found.value());
        co_return m_entries.front().second;
    }
    std::optional<QByteArray> rendered
        = co_await renderStylePreset(highResolution, std::move(photoBytes), photoId, preset, size);
    if (rendered)
        store(key, *rendered);
    co_return rendered;
}

void StylePresetService::store(const QString &key, const QByteArray &bytes)
{
    // Two overlapping renderings of one key: the later one stands.
    if (auto found = m_index.find(key); found != m_index.end()) {
        // The old size comes off first, so that m_cachedBytes stays the sum of the sizes in
        // m_entries. The list node goes before the index entry, since found holds the iterator to
        // it.
        m_cachedBytes -= found.value()->second.size();
        m_entries.erase(found.value());
        m_index.erase(found);
    }
    // A rendering larger than the whole budget would push out every other entry and then itself,
    // so it is left out.
    if (bytes.size() > m_cacheLimit)
        return;
    m_entries.emplace_front(key, bytes);
    m_index.insert(key, m_entries.begin());
    m_cachedBytes += bytes.size();
    // Drops entries from the least recently used end. With a limit of 100, 60 bytes held and 50
    // added make 110; if the last entry has 30, its removal leaves 80. The new entry fits the
    // limit by itself, so it survives.
    while (m_cachedBytes > m_cacheLimit && !m_entries.empty()) {
        m_cachedBytes -= m_entries.back().second.size();
        // The key is read from the last node, so the index entry has to go before pop_back.
        m_index.remove(m_entries.back().first);
        m_entries.pop_back();
    }
}

QCoro::Task<std::optional<QByteArray>> StylePresetService::renderStylePreset(bool highResolution, QByteArray photoBytes,
                                                                             QString photoId, StylePreset preset,
                                                                             int size)
{
    // Unreadable bytes end here, before the model is asked. The upright size is kept because the
    // face boxes are scaled from it later.
    const std::optional<std::pair<int, int>> stored = storedUprightSize(photoBytes);
    if (!stored)
        co_return std::nullopt;
    if (preset == StylePreset::none)
        co_return photoBytes;
    if (!co_await m_stylize.isAvailable())
        co_return std::nullopt;
    // Two levels of optional: the outer one is empty when the time ran out, the inner one when the
    // model gave no picture.
    std::optional<std::optional<RgbaImage>> styled
        = co_await awaitWithin(m_stylize.stylize(photoBytes, size), kStylizeLimitMs);
    if (!styled || !*styled)
        co_return std::nullopt;
    const std::vector<DetectedFace> faces = co_await detectFaces(photoId, photoBytes);
    // The closure owns everything it needs, so the worker does not depend on this object or on the
    // coroutine's locals.
    auto blend
        = [highResolution, picture = std::move(**styled), bytes = photoBytes, faces, stored = *stored]() -> QByteArray {
        std::optional<RgbaImage> source = decodeRgba(bytes, picture.width, picture.height);
        if (!source)
            return {};
        // The codec never enlarges: a picture styled larger than the photo
        // (a model of a fixed size) takes the source scaled up.
        const RgbaImage fitted = resized(*source, picture.width, picture.height);
        const std::vector<bool> mask = faceMaskOf(faces, stored.first, stored.second, picture.width, picture.height);
        return encodePng(blendKeepingFaces(highResolution, picture, fitted, mask));
    };
    Result<QByteArray> png = co_await runInWorker(std::move(blend));
    // Empty bytes are how the closure reports a failed decode or PNG encode.
    if (!png.isSuccess() || png.value().isEmpty())
        co_return std::nullopt;
    co_return png.value();
}

// Gives an empty list for each kind of failure, so that trouble with faces does not cost the
// caller the styled photo.
QCoro::Task<std::vector<DetectedFace>> StylePresetService::detectFaces(QString photoId, QByteArray bytes)
{
    if (!m_faces.isInitialized()) {
        // Started, not awaited: this rendering goes without face areas.
        if (m_faces.initialize) {
            // A QCoro task runs from its creation and goes on after its handle is dropped, so a
            // later rendering can find the detector ready.
            auto starting = m_faces.initialize();
            Q_UNUSED(starting);
        }
        co_return std::vector<DetectedFace> {};
    }
    std::optional<JobFile> file = writeJobFile(u"ae_face_"_s, photoId, u".png"_s, bytes);
    if (!file)
        co_return std::vector<DetectedFace> {};
    // The detector works from a path, hence the job file.
    std::optional<Result<FaceDetectionResult>> result
        = co_await awaitWithin(m_faces.detectFaces(photoId, file->path), kFaceLimitMs);
    file->remove();
    if (!result || !result->isSuccess())
        co_return std::vector<DetectedFace> {};
    co_return result->value().detectedFaces;
}

// Example: a 2000 x 1500 source shown at 1000 x 750 halves a box with left 400 and width 200 to
// 200 and 100. A margin of 20 moves the start to 180, the width becomes 140, and columns 180 to
// 320 are marked. Without faces the result is an empty vector, which the blend takes as no face
// areas.
std::vector<bool> StylePresetService::faceMaskOf(const std::vector<DetectedFace> &faces, int sourceWidth,
                                                 int sourceHeight, int width, int height)
{
    std::vector<bool> mask;
    if (faces.empty() || sourceWidth <= 0 || sourceHeight <= 0)
        return mask;
    mask.assign(size_t(width) * size_t(height), false);
    const double sx = double(width) / sourceWidth;
    const double sy = double(height) / sourceHeight;
    for (const DetectedFace &face : faces) {
        const FaceBox &box = face.boundingBox;
        const double bw = box.width * sx;
        const double x0 = std::clamp(box.left * sx - 0.2 * bw, 0.0, double(width - 1));
        const double bh = box.height * sy;
        const double y0 = std::clamp(box.top * sy - 0.2 * bh, 0.0, double(height - 1));
        // The inner max keeps the upper bound at 1 or more, as std::clamp requires bounds in
        // order; even a tiny box marks something.
        const double ew = std::clamp(1.4 * bw, 1.0, std::max(1.0, width - x0));
        const double eh = std::clamp(1.4 * bh, 1.0, std::max(1.0, height - y0));
        // The ends are inclusive, so they are capped at the last column and row to stay inside the
        // mask.
        const int xEnd = std::min(width - 1, int(std::ceil(x0 + ew)));
        const int yEnd = std::min(height - 1, int(std::ceil(y0 + eh)));
        for (int y = int(std::floor(y0)); y <= yEnd; ++y) {
            for (int x = int(std::floor(x0)); x <= xEnd; ++x)
                mask[size_t(y) * size_t(width) + size_t(x)] = true;
        }
    }
    return mask;
}

std::vector<int> StylePresetService::grayscaleLuma(const RgbaImage &image)
{
    std::vector<int> grey(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < grey.size(); ++i) {
        const uint8_t *p = image.pixels.data() + i * 4;
        // The weights add up to 1, so grey stays within 0..255: pure red gives 76.
        grey[i] = std::clamp(int(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2])), 0, 255);
    }
    return grey;
}

std::vector<int> StylePresetService::boxBlur3x3(const std::vector<int> &plane, int width, int height)
{
    // Sums are read from plane and written to a copy, so blurred values do not feed into their
    // neighbours. The outermost pixels keep their own value for want of a full 3 x 3
    // neighbourhood.
    std::vector<int> out = plane;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    sum += plane[size_t(y + dy) * size_t(width) + size_t(x + dx)];
            }
            out[size_t(y) * size_t(width) + size_t(x)] = int(std::lround(sum / 9.0));
        }
    }
    return out;
}

// Sobel gradients across and down; the border stays 0. Each gradient is at most 4 * 255 = 1020 in
// size, so the magnitude cannot pass about 1442.5 and the division by 1443 brings it into 0..1. A
// sharp upright step from 0 to 255 gives 1020 / 1443, about 0.71.
std::vector<double> StylePresetService::edgeMagnitudeMap(const std::vector<int> &plane, int width, int height)
{
    std::vector<double> out(plane.size(), 0.0);
    auto at = [&](int x, int y) { return plane[size_t(y) * size_t(width) + size_t(x)]; };
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            const int gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y)
                - at(x - 1, y + 1);
            const int gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1)
                - at(x + 1, y - 1);
            out[size_t(y) * size_t(width) + size_t(x)]
                = std::clamp(std::sqrt(double(gx) * gx + double(gy) * gy) / 1443.0, 0.0, 1.0);
        }
    }
    return out;
}

RgbaImage StylePresetService::blendKeepingFaces(bool highResolution, const RgbaImage &styled, const RgbaImage &source,
                                                const std::vector<bool> &faceMask)
{
    const int w = styled.width;
    const int h = styled.height;
    // The blur comes before the edge search so that fine grain counts less as an edge. The same
    // blurred plane is the brightness target below; no source colour enters the result.
    const std::vector<int> blur = boxBlur3x3(grayscaleLuma(source), w, h);
    const std::vector<double> edge = edgeMagnitudeMap(blur, w, h);
    const double strength = highResolution ? 0.35 : 0.25;
    RgbaImage out = styled;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
        const double e = edge[i];
        // Edges up to 0.2 are ignored. At 0.6 the weight is 0.5 to the power 0.8, about 0.57,
        // which in high resolution darkens the pixel by about 20 percent.
        const double weight = e > 0.2 ? std::clamp(std::pow((e - 0.2) / 0.8, 0.8), 0.0, 1.0) : 0.0;
        uint8_t *p = out.pixels.data() + i * 4;
        double rgb[3] = {double(p[0]), double(p[1]), double(p[2])};
        const double k = weight * strength;
        if (k > 0) {
            for (double &c : rgb)
                c *= 1 - k;
        }
        // Measured after the darkening, so the pull below works from the darkened colour.
        const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        const double f = !faceMask.empty() && faceMask[i] ? 0.3 : 0.15;
        // One offset for all three channels shifts brightness and keeps their differences, until
        // the clamp cuts in. With a blurred source of 200 and a luma of 100 it adds 30 inside a
        // face and 15 elsewhere.
        const double delta = (blur[i] - luma) * f;
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::lround(std::clamp(rgb[c] + delta, 0.0, 255.0)));
        p[3] = 255;
    }
    return out;
}

} // namespace tv
