/*
 * Turns one request into one reply: the engine for the request's signature is found or built
 * first, then the op text picks the pass to run on it. Pixel passes let the engine work in place
 * and move the buffer into the reply, while the statistics passes send back only numbers. For a
 * local-tone look the passes feed each other: `base` takes sums, counts and a total of the kind
 * `stats` returns, and `tone` takes the grid and key that `base` returns. The engine cache is the
 * only state here that outlives a request.
 */
#include "app/looks/workers/lr_worker.h"

#include "app/looks/engine/develop_settings.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tv {

namespace {

using develop::DevelopEngine;

// Items 6 to 8 of a strip request: the strip's first row, its row count and
// its pixels, checked against the image's width so that an engine never
// reads past the buffer.
struct StripItems
{
    int start = 0;
    int rows = 0;
    LrBuffer *pixels = nullptr;
};

// The returned pointer aims into the request, so the strip is usable only while item 8 stays in
// place. Ten rows of an image 100 wide must hold exactly 100 * 10 * 4 = 4000 bytes; that product
// is taken in size_t, because a large strip could overflow int.
StripItems stripItems(LrMessage &request, int width, int height)
{
    StripItems strip {lrIntItem(request, 6), lrIntItem(request, 7), &lrItem<LrBuffer>(request, 8)};
    if (width <= 0 || height <= 0 || strip.start < 0 || strip.rows <= 0 || strip.start + strip.rows > height
        || strip.pixels->size() != std::size_t(width) * std::size_t(strip.rows) * 4)
        throw LrMessageError("the strip does not fit the image");
    return strip;
}

// Width and height are read before the op is looked at, so even lutinfo, which uses neither, fails
// without items 4 and 5.
LrMessage answer(const QString &op, LrMessage &request, DevelopEngine &engine)
{
    const int width = lrIntItem(request, 4);
    const int height = lrIntItem(request, 5);
    if (op == u"lutinfo") {
        develop::LutInfoAnswer info = engine.lutInfo();
        // A look that is not a pure table still gets a successful reply, with the same four
        // positions but size 0 and no cube.
        if (!info.pure)
            return lrMessage(std::monostate(), false, std::int64_t(0), std::monostate());
        return lrMessage(std::monostate(), true, std::int64_t(info.size), LrBuffer::ofFloats(info.cube));
    }
    if (op == u"lut") {
        StripItems strip = stripItems(request, width, height);
        engine.applyLut(strip.pixels->data(), width, height, strip.start, strip.rows);
        // Moving a lent buffer moves only its pointer and size, so the reply refers to the
        // sender's own rows, already changed.
        return lrMessage(std::monostate(), std::move(*strip.pixels));
    }
    if (op == u"first") {
        StripItems strip = stripItems(request, width, height);
        // These two answers travel with the first pass's result, so they need no request of their
        // own. The text after them in the code, "lut" or "stats", tells the caller which layout
        // the reply has.
        const bool needsDetail = engine.needsDetail();
        const auto halo = std::int64_t(engine.haloRows(width, height));
        if (!engine.usesLocalTone()) {
            engine.applyLut(strip.pixels->data(), width, height, strip.start, strip.rows);
            return lrMessage(std::monostate(), QStringLiteral("lut"), needsDetail, halo, std::move(*strip.pixels));
        }
        develop::LocalToneStats stats = engine.stripStats(strip.pixels->data(), width, height, strip.start, strip.rows);
        // No pixels go back in this branch: the tone pass still has to run, and it needs the grid
        // and key worked out from such statistics.
        return lrMessage(std::monostate(), QStringLiteral("stats"), needsDetail, halo, LrBuffer::ofFloats(stats.sums),
                         LrBuffer::ofFloats(stats.counts), stats.total);
    }
    if (op == u"stats") {
        StripItems strip = stripItems(request, width, height);
        develop::LocalToneStats stats = engine.stripStats(strip.pixels->data(), width, height, strip.start, strip.rows);
        return lrMessage(std::monostate(), LrBuffer::ofFloats(stats.sums), LrBuffer::ofFloats(stats.counts),
                         stats.total);
    }
    if (op == u"base") {
        const std::vector<float> sums = lrItem<LrBuffer>(request, 6).floats();
        const std::vector<float> counts = lrItem<LrBuffer>(request, 7).floats();
        const double total = lrItem<double>(request, 8);
        develop::LocalToneBase base = engine.localToneBase(sums, counts, total, width, height);
        return lrMessage(std::monostate(), LrBuffer::ofFloats(base.baseGrid), base.key);
    }
    if (op == u"tone") {
        StripItems strip = stripItems(request, width, height);
        const std::vector<float> baseGrid = lrItem<LrBuffer>(request, 9).floats();
        const double key = lrItem<double>(request, 10);
        engine.applyTone(strip.pixels->data(), width, height, strip.start, strip.rows, baseGrid, key);
        return lrMessage(std::monostate(), std::move(*strip.pixels));
    }
    if (op == u"detail") {
        const int top = lrIntItem(request, 6);
        const int rows = lrIntItem(request, 7);
        LrBuffer &sent = lrItem<LrBuffer>(request, 8);
        const int shortSide = lrIntItem(request, 9);
        if (width <= 0 || height <= 0 || top < 0 || rows <= 0 || top + rows > height
            || sent.size() != std::size_t(width) * std::size_t(rows) * 4)
            throw LrMessageError("the detail region does not fit the image");
        // The strip's own rows inside the region, when the caller names
        // them: only those are rendered, the halo is only read.
        int keepTop = 0;
        int keepRows = -1;
        // The strip's start is made relative to the region: a region at row 90 with 60 rows and a
        // strip at row 100 with 40 give keepTop 10, and 10 + 40 fits in 60. Both items 10 and 11
        // must be present, otherwise the defaults above stand.
        if (request.size() > 11) {
            const int start = lrIntItem(request, 10);
            keepRows = lrIntItem(request, 11);
            keepTop = start - top;
            if (keepTop < 0 || keepRows < 0 || keepTop + keepRows > rows)
                throw LrMessageError("the strip is not inside its detail region");
        }
        // Regions overlap by their halo, and each reads its neighbours'
        // rows as the colour pass left them: a lent region is copied here,
        // on this worker, and never changed in place.
        LrBuffer region = sent.isLent() ? LrBuffer::copyOf(sent.data(), sent.size()) : std::move(sent);
        engine.applyDetail(region.data(), width, rows, shortSide, keepTop, keepRows);
        return lrMessage(std::monostate(), std::move(region));
    }
    return lrFailedReply(QStringLiteral("unknown op ") + op);
}

} // namespace

// The engines are held by pointer, so reordering the entries does not move them. The returned
// reference is good until a later call evicts that engine.
develop::DevelopEngine &LrEngineCache::engineFor(LrMessage &request)
{
    const QString &signature = lrItem<QString>(request, 1);
    auto hit = std::find_if(m_engines.begin(), m_engines.end(),
                            [&signature](const auto &entry) { return entry.first == signature; });
    if (hit != m_engines.end()) {
        // The most recent goes last.
        std::rotate(hit, hit + 1, m_engines.end());
        return *m_engines.back().second;
    }
    // Read only on a miss: a hit relies on the signature alone to stand for the same XMP and
    // values.
    const QString &xmp = lrItem<QString>(request, 2);
    const LrValues &values = lrItem<LrValues>(request, 3);
    const DevelopSettings::Overrides overrides(values.begin(), values.end());
    Result<DevelopSettings> settings = DevelopSettings::parse(xmp, overrides);
    // Thrown before anything is inserted, so a look that cannot be parsed leaves the cache as it
    // was and is parsed again on the next request.
    if (!settings.isSuccess())
        throw std::runtime_error(settings.failure().message.toStdString());
    auto engine = std::make_unique<DevelopEngine>(settings.value(), m_model,
                                                  develop::DevelopEngineConfig::forSignature(signature));
    m_engines.emplace_back(signature, std::move(engine));
    // The new engine is already at the back, so trimming from the front cannot drop it: with A, B
    // and C held, adding D makes four and A goes.
    while (m_engines.size() > kMaxEngines)
        m_engines.erase(m_engines.begin());
    return *m_engines.back().second;
}

std::vector<QString> LrEngineCache::signatures() const
{
    std::vector<QString> out;
    for (const auto &entry : m_engines)
        out.push_back(entry.first);
    return out;
}

LrMessage lrFailedReply(const QString &error)
{
    return lrMessage(error);
}

LrMessage lrWorkerOnMessage(LrWorkerState &state, LrMessage request)
{
    try {
        // The engine comes first, whatever the op: a request names its look.
        DevelopEngine &engine = state.engines.engineFor(request);
        return answer(lrItem<QString>(request, 0), request, engine);
    } catch (const std::exception &e) {
        return lrFailedReply(QString::fromUtf8(e.what()));
    } catch (...) {
        return lrFailedReply(QStringLiteral("the develop worker failed"));
    }
}

} // namespace tv
