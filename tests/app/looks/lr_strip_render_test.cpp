// Looks rendered in strips on the workers against the engine's whole-image
// render, the strip plan, and previews from the decode cache.

#include "app/looks/engine/develop_engine.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "built_in_model.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace tv {
namespace {

using develop::builtInModel;
using testing::awaitTask;

Result<std::shared_ptr<const develop::DevelopModel>> realModel()
{
    return ResultSuccess(builtInModel());
}

// The expected rows per strip are the height divided by the strip count, rounded up to whole
// blocks. For 6000 x 4000, 4000 rows over 18 strips is 222.2, which at 13 rows a block becomes 18
// blocks, or 234 rows. Seventeen such strips take 3978 rows and leave 22 for the last.
TEST(LrStripPlan, StripsCoverWholeBlockRows)
{
    struct Row
    {
        int width, height, workers;
        bool interactive;
        int v, n, rowsPerStrip, strips, lastRows;
    };
    // With six workers a non-interactive render is cut into 18 strips and an interactive one into
    // 6, while the 100 x 40 image stays in a single strip despite its six workers.
    const Row rows[] = {
        {6000, 4000, 6, false, 13, 18, 234, 18, 22}, {4000, 6000, 6, false, 13, 18, 338, 18, 254},
        {3000, 2000, 1, false, 6, 3, 672, 3, 656},   {1200, 800, 6, true, 2, 6, 134, 6, 130},
        {640, 427, 6, true, 1, 6, 72, 6, 67},        {100, 40, 6, false, 1, 1, 40, 1, 40},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        const LrStripPlan plan = lrStripPlan(row.width, row.height, row.workers, row.interactive);
        EXPECT_EQ(plan.blockSize, row.v);
        EXPECT_EQ(plan.blockSize, develop::DevelopEngine::blockSize(row.width, row.height));
        EXPECT_EQ(plan.maxStrips, row.n);
        EXPECT_EQ(plan.rowsPerStrip, row.rowsPerStrip);
        // This has to stop the test on a mismatch, because back() below needs at least one strip.
        ASSERT_EQ(int(plan.strips.size()), row.strips);
        EXPECT_EQ(plan.strips.back().rows, row.lastRows);
        // The row where the coming strip must begin. A gap or an overlap fails at the strip that
        // causes it, and the final total catches rows missing at the bottom.
        int next = 0;
        for (const LrStrip &strip : plan.strips) {
            EXPECT_EQ(strip.start, next);
            next += strip.rows;
        }
        EXPECT_EQ(next, row.height);
    }
}

// A photo-like picture: smooth light falling across the frame, coloured
// shapes with hard edges and fine texture, so local tone, clarity and
// sharpening all have something to change.
std::vector<std::uint8_t> generatedPhoto(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Light starts at 0.15 on the left edge and climbs towards 0.95 at the top right. Near
            // the bottom the climb is only about half as large, so brightness changes along both
            // axes.
            const double light = 0.15 + 0.8 * (double(x) / width) * (1 - 0.5 * double(y) / height);
            // At 1200 x 800 this is a circle of radius 200 around (360, 400).
            const bool disc = std::hypot(x - width * 0.3, y - height * 0.5) < height * 0.25;
            const double texture = 0.06 * std::sin(x * 0.9) * std::cos(y * 0.7);
            // The texture can push a channel outside 0 to 1, so it is clamped before the
            // conversion to a byte. A full 1.0 then becomes 255.5 and truncates to 255 instead of
            // leaving the byte's range.
            const double r = std::clamp(light * (disc ? 1.1 : 0.8) + texture, 0.0, 1.0);
            const double g = std::clamp(light * (disc ? 0.5 : 0.9) + texture, 0.0, 1.0);
            const double b = std::clamp(light * (disc ? 0.3 : 1.0) - texture, 0.0, 1.0);
            std::uint8_t *p = &pixels[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(r * 255 + 0.5);
            p[1] = std::uint8_t(g * 255 + 0.5);
            p[2] = std::uint8_t(b * 255 + 0.5);
            p[3] = 255;
        }
    return pixels;
}

// The reference picture: one engine renders the full frame in a single call, with no strips or
// workers involved. The engine works in place, so it gets a copy and the caller's source stays
// usable for the strip render and for counting changes.
std::vector<std::uint8_t> renderedWhole(const std::vector<std::uint8_t> &source, int width, int height,
                                        const LrValues &values)
{
    const DevelopSettings::Overrides overrides(values.begin(), values.end());
    Result<DevelopSettings> settings = DevelopSettings::parse(QString(), overrides);
    // A fatal ASSERT only compiles in a function returning void, so a helper with a result has to
    // use EXPECT here.
    EXPECT_TRUE(settings.isSuccess());
    develop::DevelopEngine engine(settings.value(), builtInModel());
    std::vector<std::uint8_t> pixels = source;
    engine.renderWhole(pixels.data(), width, height);
    return pixels;
}

// Records the ops the workers ran.
struct OpLog
{
    // Guards ops, which several worker threads append to at once.
    std::mutex mutex;
    std::vector<QString> ops;

    // The handler keeps a pointer to this log, so the log must outlive the pool. The tests declare
    // it before the pool, which destroys it after.
    LrWorkerHandler handler()
    {
        return [this](LrWorkerState &state, LrMessage request) {
            {
                // The op is copied out before the request is moved on, and the lock ends with this
                // block. Holding it through the render would make the workers take turns.
                std::lock_guard lock(mutex);
                ops.push_back(std::get<QString>(request[0]));
            }
            return lrWorkerOnMessage(state, std::move(request));
        };
    }
    // How often an op appears depends on the number of strips, so tests compare the set of ops and
    // not the list.
    std::set<QString> distinct()
    {
        std::lock_guard lock(mutex);
        return {ops.begin(), ops.end()};
    }
};

TEST(LrStripRender, StripsEqualTheWholeImageWithinOneLevel)
{
    constexpr int kWidth = 1200;
    constexpr int kHeight = 800;
    const std::vector<std::uint8_t> source = generatedPhoto(kWidth, kHeight);
    struct Look
    {
        const char *tag;
        LrValues values;
        // The exact set of ops the look should cause, so a needless extra pass fails the test just
        // as a missing one does.
        std::set<QString> ops;
    };
    const Look looks[] = {
        {"pure table", {{u"Exposure2012"_qs, 0.4}, {u"Contrast2012"_qs, 20}, {u"Vibrance"_qs, 25}}, {u"first"_qs}},
        {"local tone", {{u"Highlights2012"_qs, -60}, {u"Shadows2012"_qs, 50}}, {u"first"_qs, u"base"_qs, u"tone"_qs}},
        {"detail", {{u"Clarity2012"_qs, 40}, {u"Sharpness"_qs, 60}}, {u"first"_qs, u"detail"_qs}},
    };
    // One worker takes the strips in turn, while four can have several in progress and finish them
    // in another order. The pixels must match the reference either way.
    for (const int workers : {1, 4}) {
        OpLog log;
        LrWorkerPool pool({.workerCount = workers, .loadModel = &realModel, .handler = log.handler()});
        for (const Look &look : looks) {
            SCOPED_TRACE(std::string(look.tag) + ", workers " + std::to_string(workers));
            const std::vector<std::uint8_t> whole = renderedWhole(source, kWidth, kHeight, look.values);
            std::vector<std::uint8_t> strips = source;
            std::optional<Result<void>> done
                = awaitTask(pool.renderStrips(strips.data(), kWidth, kHeight, look.values, QString()), 60000);
            ASSERT_TRUE(done);
            ASSERT_TRUE(done->isSuccess()) << done->failure().message.toStdString();
            int worst = 0;
            std::size_t changed = 0;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                // The bytes are widened to int so that a difference below zero does not wrap.
                // Every channel counts, alpha included.
                worst = std::max(worst, std::abs(int(whole[i]) - int(strips[i])));
                changed += whole[i] != source[i];
            }
            EXPECT_LE(worst, 1);
            // The look did something, so equality means something.
            EXPECT_GT(changed, whole.size() / 10);
            EXPECT_EQ(log.distinct(), look.ops);
            // The pool and its log serve all three looks, so ops left from one look would show up
            // in the set of the next.
            log.ops.clear();
        }
    }
}

// Sharpness is the only setting, so whether the detail op appears depends on the flags alone. The
// two interactive rows differ just in the fast flag, which shows that being interactive does not
// drop the pass.
TEST(LrStripRender, AFastRenderSkipsTheDetailPassAndABakeRunsIt)
{
    constexpr int kWidth = 300;
    constexpr int kHeight = 200;
    const std::vector<std::uint8_t> source = generatedPhoto(kWidth, kHeight);
    const LrValues look {{u"Sharpness"_qs, 80}};
    OpLog log;
    LrWorkerPool pool({.workerCount = 2, .loadModel = &realModel, .handler = log.handler()});
    struct Row
    {
        const char *tag;
        LrWorkerPool::RenderFlags flags;
        bool detail;
    };
    const Row rows[] = {
        {"fast preview", {.interactive = true, .fast = true}, false},
        {"full preview", {.interactive = true, .fast = false}, true},
        {"bake", {.interactive = false, .fast = false}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        log.ops.clear();
        std::vector<std::uint8_t> pixels = source;
        std::optional<Result<void>> done
            = awaitTask(pool.renderStrips(pixels.data(), kWidth, kHeight, look, QString(), row.flags));
        ASSERT_TRUE(done && done->isSuccess());
        EXPECT_EQ(log.distinct().count(u"detail"_qs) == 1, row.detail);
    }
}

TEST(LrStripRender, APreviewNeverChangesTheCachedDecode)
{
    const QString path = QDir::tempPath() + u"/preview_source.jpg"_qs;
    ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), 400, 300));
    LrWorkerPool pool({.workerCount = 2, .loadModel = &realModel});
    std::optional<Result<std::shared_ptr<const DecodedRgba>>> cached = awaitTask(pool.decodeCached(path, 200));
    ASSERT_TRUE(cached && cached->isSuccess());
    // A real copy of the bytes. The cached value is a shared pointer, and comparing the entry with
    // itself later would hide a change made in place.
    const std::vector<std::uint8_t> before = cached->value()->bytes;
    const LrValues look {{u"Exposure2012"_qs, 1.0}, {u"Shadows2012"_qs, 40}};
    std::optional<Result<QImage>> preview = awaitTask(pool.renderPreview(path, 200, false, look, QString()));
    ASSERT_TRUE(preview && preview->isSuccess()) << preview->failure().message.toStdString();
    // The 400 x 300 fixture is halved to bring its longer side to 200.
    EXPECT_EQ(preview->value().size(), QSize(200, 150));
    // The first three bytes belong to pixel (0, 0), so this relies on the fixture having the same
    // colour there as at (5, 5).
    EXPECT_NE(preview->value().pixelColor(5, 5), QColor::fromRgb(before[0], before[1], before[2]));
    std::optional<Result<std::shared_ptr<const DecodedRgba>>> again = awaitTask(pool.decodeCached(path, 200));
    ASSERT_TRUE(again && again->isSuccess());
    // This compares pointers, so a second decode with equal bytes would still fail.
    EXPECT_EQ(again->value(), cached->value()); // the same entry
    EXPECT_EQ(again->value()->bytes, before);
    std::optional<Result<QImage>> plain = awaitTask(pool.decodeImage(path, 200));
    ASSERT_TRUE(plain && plain->isSuccess());
    EXPECT_EQ(plain->value().pixelColor(5, 5), QColor::fromRgb(before[0], before[1], before[2]));
}

TEST(LrStripRender, LutInfoOfAPureTableLook)
{
    LrWorkerPool pool({.workerCount = 1, .loadModel = &realModel});
    std::optional<Result<std::optional<LutInfo>>> pure
        = awaitTask(pool.lutInfo({{u"Exposure2012"_qs, 0.5}}, QString()));
    // Three layers are checked in order: the task ended, the job succeeded, and the look has a
    // table at all.
    ASSERT_TRUE(pure && pure->isSuccess() && pure->value());
    EXPECT_EQ(pure->value()->size, 33);
    // 33 x 33 x 33 grid points with three values each make 107811.
    EXPECT_EQ(pure->value()->cube.size(), 107811u);
    std::optional<Result<std::optional<LutInfo>>> local = awaitTask(pool.lutInfo({{u"Shadows2012"_qs, 30}}, QString()));
    ASSERT_TRUE(local && local->isSuccess());
    // A look that a table alone cannot express is not an error: the job succeeds with an empty
    // optional.
    EXPECT_FALSE(local->value());
}

TEST(LrEngineSignature, DiffersWheneverTheLookDoes)
{
    const QString xmp = u"<x:xmpmeta/>"_qs;
    const QString base = lrEngineSignature(xmp, {{u"Exposure2012"_qs, 0.5}}, false);
    EXPECT_EQ(lrEngineSignature(xmp, {{u"Exposure2012"_qs, 0.5}}, false), base);
    // Each variant changes one input: a trailing space in the XMP, a tiny step in a value, an
    // explicit zero for a setting the base leaves out, and the fast flag. They are compared with
    // the base, not with each other.
    const QString others[] = {
        lrEngineSignature(xmp + u' ', {{u"Exposure2012"_qs, 0.5}}, false),
        lrEngineSignature(xmp, {{u"Exposure2012"_qs, 0.5000001}}, false),
        lrEngineSignature(xmp, {{u"Exposure2012"_qs, 0.5}, {u"Contrast2012"_qs, 0}}, false),
        lrEngineSignature(xmp, {{u"Exposure2012"_qs, 0.5}}, true),
    };
    for (const QString &other : others)
        EXPECT_NE(other, base);
    EXPECT_TRUE(others[3].endsWith(u"#fast"));
}

} // namespace
} // namespace tv
