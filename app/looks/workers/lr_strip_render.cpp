// Looks rendered in strips on the workers, and the screen images of
// previews made from cached decodes.

#include "app/looks/workers/lr_worker_pool.h"

#include <algorithm>
#include <cstring>

namespace tv {

namespace {

AppFailure malformedReply(const char *what)
{
    return GeneralFailure(QStringLiteral("a develop worker's reply is malformed: ") + QString::fromLatin1(what));
}

// What the first pass says of the look, the same for every strip.
struct FirstPassFacts
{
    // True when the first pass only measured the strips, so the base and tone passes must follow;
    // false when its replies already hold the finished colours.
    bool statistics = false;
    bool needsDetail = false;
    // Rows above and below a region that the detail pass needs to read but does not give back.
    int haloRows = 0;
};

// Reads items 0 to 2 only; what follows them depends on the kind. A reading error is turned into
// an empty result, so the coroutine can answer with a Result instead of an exception.
std::optional<FirstPassFacts> firstPassFacts(LrMessage &reply)
{
    try {
        const QString &kind = lrItem<QString>(reply, 0);
        if (kind != u"lut" && kind != u"stats")
            return std::nullopt;
        return FirstPassFacts {kind == u"stats", lrItem<bool>(reply, 1), lrIntItem(reply, 2)};
    } catch (const LrMessageError &) {
        return std::nullopt;
    }
}

// Null when the item is missing or holds another type. The pointer leads into the reply and is
// good only while that message lives.
LrBuffer *bufferItem(LrMessage &reply, std::size_t i)
{
    return i < reply.size() ? std::get_if<LrBuffer>(&reply[i]) : nullptr;
}

// Copies a strip's reply back into the image, unless it is the strip's own
// rows lent and changed in place; false when its size is not the strip's.
bool writeBack(std::uint8_t *pixels, int width, const LrStrip &strip, const LrBuffer *rows, int skipRows = 0)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    // A larger buffer is accepted, because a detail reply also holds halo rows. skipRows counts
    // those ahead of the strip: a strip starting at row 1000 in a buffer that starts at row 940
    // skips 60.
    if (!rows || rows->size() < rowBytes * std::size_t(skipRows + strip.rows))
        return false;
    std::uint8_t *to = pixels + std::size_t(strip.start) * rowBytes;
    const std::uint8_t *from = rows->data() + std::size_t(skipRows) * rowBytes;
    // Rows lent and changed in place come back at the very address they belong to and need no
    // copy. memmove also allows a source that overlaps the image.
    if (from != to)
        std::memmove(to, from, rowBytes * std::size_t(strip.rows));
    return true;
}

// The buffer refers to the image itself, so the pixels must stay in place until each request that
// borrows them has been answered.
LrBuffer lendRows(std::uint8_t *pixels, int width, int start, int rows)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    return LrBuffer::lent(pixels + std::size_t(start) * rowBytes, rowBytes * std::size_t(rows));
}

// The size comes from the decode and the pixels from bytes, so a rendered copy of the same size
// can be passed. The image owns its rows and does not depend on the cache entry afterwards.
QImage imageFromRgba(const DecodedRgba &decode, const std::uint8_t *bytes)
{
    QImage image(decode.width, decode.height, QImage::Format_RGBA8888);
    const std::size_t rowBytes = std::size_t(decode.width) * 4;
    for (int y = 0; y < decode.height; ++y)
        std::memcpy(image.scanLine(y), bytes + std::size_t(y) * rowBytes, rowBytes);
    return image;
}

} // namespace

// Changes the pixels in place through up to four rounds: "first", then "base" and "tone" when the
// look needs statistics, then "detail". The caller must keep width × height × 4 bytes alive until
// the task completes. After a failure the image may be partly rendered, so it should be discarded.
QCoro::Task<Result<void>> LrWorkerPool::renderStrips(std::uint8_t *pixels, int width, int height, LrValues values,
                                                     QString xmp, RenderFlags flags)
{
    // Besides ending early, this guarantees that the plan has at least one strip, which reading
    // the front reply below relies on.
    if (width <= 0 || height <= 0)
        co_return ResultSuccess();
    // The shared cell can outlive the pool. It is tested after a wait and before the pool is used
    // again, as the pool may have gone in the meantime.
    const std::shared_ptr<LrWorkerPool *> self = m_self;
    const QString signature = lrEngineSignature(xmp, values, flags.fast);
    const LrStripPlan plan = lrStripPlan(width, height, m_workerCount, flags.interactive);
    // Items 0 to 5 are the same in each request of this render, so the operations add their own
    // from item 6 on.
    auto header = [&](const char *op) {
        return lrMessage(QString::fromLatin1(op), signature, xmp, values, std::int64_t(width), std::int64_t(height));
    };
    // A request lending a strip's rows (items 6 to 8). Strips never
    // overlap, and every pass waits for all its replies, even after a
    // failure, before the image is touched again or given back.
    auto stripRequest = [&](const char *op, const LrStrip &strip) {
        LrMessage request = header(op);
        request.emplace_back(std::int64_t(strip.start));
        request.emplace_back(std::int64_t(strip.rows));
        request.emplace_back(lendRows(pixels, width, strip.start, strip.rows));
        return request;
    };

    std::vector<LrMessage> firstJobs;
    for (const LrStrip &strip : plan.strips)
        firstJobs.push_back(stripRequest("first", strip));
    Result<std::vector<LrMessage>> first = co_await sendAll(std::move(firstJobs), flags.interactive);
    if (!first.isSuccess())
        co_return ResultFailure(first.failure());
    std::vector<LrMessage> &firstReplies = first.value();
    // Replies are matched to strips by index, so the counts must agree before any reply is read.
    if (firstReplies.size() != plan.strips.size())
        co_return ResultFailure(malformedReply("one reply per strip"));
    const std::optional<FirstPassFacts> facts = firstPassFacts(firstReplies.front());
    if (!facts)
        co_return ResultFailure(malformedReply("the first pass"));
    if (!facts->statistics) {
        for (std::size_t i = 0; i < plan.strips.size(); ++i) {
            if (!writeBack(pixels, width, plan.strips[i], bufferItem(firstReplies[i], 3)))
                co_return ResultFailure(malformedReply("a strip of another size"));
        }
    } else {
        // The statistics of all strips make one grid, in strip order.
        std::vector<float> sums;
        std::vector<float> counts;
        double total = 0;
        // Strips hold whole block rows, so joining their sums and counts from top to bottom gives
        // the grid of the full image with no block row split between two replies. The totals are
        // simply added.
        for (LrMessage &reply : firstReplies) {
            const LrBuffer *stripSums = bufferItem(reply, 3);
            const LrBuffer *stripCounts = bufferItem(reply, 4);
            const double *stripTotal = reply.size() > 5 ? std::get_if<double>(&reply[5]) : nullptr;
            if (!stripSums || !stripCounts || !stripTotal)
                co_return ResultFailure(malformedReply("the statistics of a strip"));
            const std::vector<float> s = stripSums->floats();
            const std::vector<float> c = stripCounts->floats();
            sums.insert(sums.end(), s.begin(), s.end());
            counts.insert(counts.end(), c.begin(), c.end());
            total += *stripTotal;
        }
        if (!*self)
            co_return ResultFailure(GeneralFailure(QStringLiteral("the develop workers stopped")));
        // Sent once, as the base is worked out from the whole grid and not per strip. Its two
        // results go unchanged to each tone job, so neighbouring strips are toned from the same
        // values.
        LrMessage baseRequest = header("base");
        baseRequest.emplace_back(LrBuffer::ofFloats(sums));
        baseRequest.emplace_back(LrBuffer::ofFloats(counts));
        baseRequest.emplace_back(total);
        Result<LrMessage> base = co_await send(std::move(baseRequest), flags.interactive);
        if (!base.isSuccess())
            co_return ResultFailure(base.failure());
        const LrBuffer *baseGrid = bufferItem(base.value(), 0);
        const double *key = base.value().size() > 1 ? std::get_if<double>(&base.value()[1]) : nullptr;
        if (!baseGrid || !key)
            co_return ResultFailure(malformedReply("the base"));
        if (!*self)
            co_return ResultFailure(GeneralFailure(QStringLiteral("the develop workers stopped")));
        std::vector<LrMessage> toneJobs;
        for (const LrStrip &strip : plan.strips) {
            LrMessage request = stripRequest("tone", strip);
            // Each job gets the whole grid in a buffer of its own, not just the part that its
            // strip covers.
            request.emplace_back(LrBuffer::copyOf(baseGrid->data(), baseGrid->size()));
            request.emplace_back(*key);
            toneJobs.push_back(std::move(request));
        }
        Result<std::vector<LrMessage>> tone = co_await sendAll(std::move(toneJobs), flags.interactive);
        if (!tone.isSuccess())
            co_return ResultFailure(tone.failure());
        for (std::size_t i = 0; i < plan.strips.size(); ++i) {
            if (!writeBack(pixels, width, plan.strips[i], bufferItem(tone.value()[i], 0)))
                co_return ResultFailure(malformedReply("a strip of another size"));
        }
    }
    // A fast render stops after the colours even when the look asks for detail.
    if (!facts->needsDetail || flags.fast)
        co_return ResultSuccess();
    // The worker count is read from the pool just below, so the pool must still exist here.
    if (!*self)
        co_return ResultFailure(GeneralFailure(QStringLiteral("the develop workers stopped")));

    // Every region reads the finished colour pass of its neighbours, so
    // nothing is written back before all detail jobs have answered. The
    // regions are the strips joined into one run per worker: each region
    // reads its halo without keeping it, and clarity's halo is wider than a
    // strip of a bake, so fewer regions read far fewer rows twice.
    const int halo = std::max(0, facts->haloRows);
    const std::size_t regionCount = std::min(plan.strips.size(), std::size_t(std::max(1, m_workerCount)));
    std::vector<LrStrip> regions;
    for (std::size_t i = 0; i < regionCount; ++i) {
        // Twelve strips for five workers are joined as 2, 2, 3, 2 and 3. There are no more regions
        // than strips, so each region gets at least one, and together they cover the image without
        // gaps.
        const LrStrip &first = plan.strips[i * plan.strips.size() / regionCount];
        const LrStrip &last = plan.strips[(i + 1) * plan.strips.size() / regionCount - 1];
        regions.push_back({first.start, last.start + last.rows - first.start});
    }
    std::vector<int> regionTops;
    std::vector<LrMessage> detailJobs;
    for (const LrStrip &strip : regions) {
        // The halo is cut off at the image's edges. A region of 500 rows from row 1000 with a halo
        // of 60, in an image 1520 rows high, lends rows 940 to 1519, which is 580 rows.
        const int top = std::max(strip.start - halo, 0);
        const int bottom = std::min(height, strip.start + strip.rows + halo);
        LrMessage request = header("detail");
        request.emplace_back(std::int64_t(top));
        request.emplace_back(std::int64_t(bottom - top));
        // Unlike strips, these lent ranges overlap in their halos. A worker that changed its lent
        // rows in place would feed altered rows to a neighbour.
        request.emplace_back(lendRows(pixels, width, top, bottom - top));
        // Item 9 is the shorter side of the whole image, not of the region. Items 10 and 11 name
        // the rows to finish, counted from the top of the image and not from the lent rows.
        request.emplace_back(std::int64_t(std::min(width, height)));
        request.emplace_back(std::int64_t(strip.start));
        request.emplace_back(std::int64_t(strip.rows));
        regionTops.push_back(top);
        detailJobs.push_back(std::move(request));
    }
    Result<std::vector<LrMessage>> detail = co_await sendAll(std::move(detailJobs), flags.interactive);
    if (!detail.isSuccess())
        co_return ResultFailure(detail.failure());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const LrStrip &strip = regions[i];
        // The rows to skip are taken from the clamped top and not from the halo: the region at row
        // 0 has nothing above it and skips none.
        if (!writeBack(pixels, width, strip, bufferItem(detail.value()[i], 0), strip.start - regionTops[i]))
            co_return ResultFailure(malformedReply("a detail region of another size"));
    }
    co_return ResultSuccess();
}

// Asks a worker whether the look is only a colour table. An empty optional inside a success means
// that it is not, which differs from a failed request. Width and height are sent as 0 because no
// image is involved.
QCoro::Task<Result<std::optional<LutInfo>>> LrWorkerPool::lutInfo(LrValues values, QString xmp)
{
    LrMessage request = lrMessage(QStringLiteral("lutinfo"), lrEngineSignature(xmp, values, false), xmp, values,
                                  std::int64_t(0), std::int64_t(0));
    Result<LrMessage> reply = co_await send(std::move(request), false);
    if (!reply.isSuccess())
        co_return ResultFailure(reply.failure());
    LrMessage &items = reply.value();
    const bool *pure = items.empty() ? nullptr : std::get_if<bool>(&items[0]);
    if (!pure)
        co_return ResultFailure(malformedReply("lutinfo"));
    if (!*pure)
        co_return ResultSuccess(std::optional<LutInfo>());
    const std::int64_t *size = items.size() > 1 ? std::get_if<std::int64_t>(&items[1]) : nullptr;
    const LrBuffer *cube = bufferItem(items, 2);
    // The table has size³ entries of three 4-byte floats, so a size of 33 must come with 431,244
    // bytes. Checking this first keeps a wrong size from being paired with the floats.
    if (!size || !cube || cube->size() != std::size_t(*size) * std::size_t(*size) * std::size_t(*size) * 3 * 4)
        co_return ResultFailure(malformedReply("lutinfo"));
    co_return ResultSuccess(std::optional<LutInfo>(LutInfo {int(*size), cube->floats()}));
}

QCoro::Task<Result<QImage>> LrWorkerPool::renderPreview(QString path, int maxEdge, bool fast, LrValues values,
                                                        QString xmp)
{
    const std::shared_ptr<LrWorkerPool *> self = m_self;
    Result<std::shared_ptr<const DecodedRgba>> decoded = co_await decodeCached(path, maxEdge);
    if (!decoded.isSuccess())
        co_return ResultFailure(decoded.failure());
    if (!*self)
        co_return ResultFailure(GeneralFailure(QStringLiteral("the develop workers stopped")));
    // The shared pointer held in decoded keeps these pixels alive during the render, even if the
    // cache drops the entry meanwhile.
    const DecodedRgba &decode = *decoded.value();
    // The render works on a copy: the cached decode serves the next preview.
    std::vector<std::uint8_t> copy = decode.bytes;
    // Previews are interactive, which gives one strip per worker instead of the three of a bake.
    const RenderFlags flags {true, fast};
    Result<void> rendered
        = co_await renderStrips(copy.data(), decode.width, decode.height, std::move(values), std::move(xmp), flags);
    if (!rendered.isSuccess())
        co_return ResultFailure(rendered.failure());
    co_return ResultSuccess(imageFromRgba(decode, copy.data()));
}

// The photo without a look, through the same cache as renderPreview, so both share one decode for
// equal path and edge. The pool is not used after the wait, so no test for its end is needed.
QCoro::Task<Result<QImage>> LrWorkerPool::decodeImage(QString path, int maxEdge)
{
    Result<std::shared_ptr<const DecodedRgba>> decoded = co_await decodeCached(path, maxEdge);
    if (!decoded.isSuccess())
        co_return ResultFailure(decoded.failure());
    co_return ResultSuccess(imageFromRgba(*decoded.value(), decoded.value()->bytes.data()));
}

} // namespace tv
