// One look baked into a JPEG against the real host's lr_codec: the host's
// whole-table bake, the general road through decode, strips and encode, and
// the one-thread bake for files only the general image reader knows.

#include "app/core/log.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/workers/look_bake_job.h"
#include "app/looks/workers/lr_decode.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "built_in_model.h"
#include "lr_codec_front.h"
#include "support/await_task.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using develop::builtInModel;
using testing::awaitTask;

// The pool loads this model and expectedBake renders with the same one, so a colour difference
// comes from the way a bake ran and not from the tables.
Result<std::shared_ptr<const develop::DevelopModel>> realModel()
{
    return ResultSuccess(builtInModel());
}

// A colour-table look (tone, contrast and saturation only), and the same
// with Whites2012, which the model renders with learned tone tables.
const LrValues kTableLook {{u"Exposure2012"_s, 0.5}, {u"Contrast2012"_s, 20}, {u"Vibrance"_s, 15}};
// Works on a copy, so kTableLook stays as it is for the other rows. The one added setting is what
// moves a look off the host's table road.
LrValues withWhites()
{
    LrValues values = kTableLook;
    values[u"Whites2012"_s] = 10;
    return values;
}

// Takes over the log for as long as it lives and then puts the earlier sink back. The sink holds
// this object's address, so a capture must stay where it was built, and nested ones must end in
// reverse order.
struct LogCapture
{
    QStringList lines;
    LogSink previous;
    LogCapture()
    {
        previous = setLogSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { setLogSink(previous); }
    QStringList bakeLines() const { return lines.filter(u"[LrBake]"_s); }
};

// What the bake should hold: the source as the application decodes it
// (upright sRGB), rendered on one thread.
DecodedRgba expectedBake(const QString &source, const LrValues &values)
{
    Result<DecodedRgba> decoded = decodeRgbaInApp(source, std::nullopt);
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. A failed
    // decode is recorded and the render goes on with an empty image.
    EXPECT_TRUE(decoded.isSuccess());
    DecodedRgba image = decoded.isSuccess() ? decoded.value() : DecodedRgba {};
    const DevelopSettings::Overrides overrides(values.begin(), values.end());
    develop::DevelopEngine engine(DevelopSettings::parse(QString(), overrides).value(), builtInModel());
    engine.renderWhole(image.bytes.data(), image.width, image.height);
    return image;
}

// The tolerance is in levels of 0..255 per channel. An ASSERT here leaves only this helper, so the
// calling test runs on after it.
void expectSameColours(const DecodedRgba &expected, const QString &baked, int tolerance)
{
    Result<DecodedRgba> decoded = decodeRgbaInApp(baked, std::nullopt);
    ASSERT_TRUE(decoded.isSuccess()) << baked.toStdString();
    const DecodedRgba &actual = decoded.value();
    // The sizes must agree before any pixel is read, since the offsets below come from the baked
    // image and index the expected one too.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    // The quadrant centres, away from the JPEG's blurred borders.
    for (const auto &[fx, fy] : {std::pair {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        // The row is cut to a whole number before it is multiplied by the width. At height 30,
        // 0.25 gives row 7; an uncut 7.5 would shift the sample half a row sideways. For 64x48 at
        // (0.75, 0.25) the offset is (12 * 64 + 48) * 4 = 3264.
        const std::size_t at = (std::size_t(fy * actual.height) * actual.width + std::size_t(fx * actual.width)) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(actual.bytes[at + c]), int(expected.bytes[at + c]), tolerance)
                << "at " << fx << "," << fy << " channel " << c;
    }
}

class LookBakeJobTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    LrCodecFront codec;
    // Declared after codec because it keeps a pointer into it: members are destroyed in reverse
    // order, so the pool goes first. The worker count of 2 reappears in the log line the first
    // test matches.
    LrWorkerPool pool {{.messenger = &codec.front, .workerCount = 2, .loadModel = &realModel}};
    LogCapture log;

    QString path(const QString &name) const { return dir.filePath(name); }
    // The name is fixed, so a second call within a test would overwrite the first source.
    QString jpegSource(std::vector<uint8_t> profile = {})
    {
        testing::ImageFixture recipe;
        recipe.width = 64;
        recipe.height = 48;
        recipe.iccProfile = std::move(profile);
        const QString source = path(u"source.jpg"_s);
        EXPECT_TRUE(testing::writeImageFixture(source.toStdString(), recipe));
        return source;
    }
    // Two layers of outcome: an empty optional means the wait brought no result, a failed Result
    // means the job itself reported an error. Callers check the outer one first.
    std::optional<Result<void>> bake(const LrValues &values, const QString &source, const QString &out)
    {
        const LookBakeJob job {.values = values, .sourcePath = source, .outputPath = out};
        return awaitTask(job.run(pool), 60000);
    }
};

TEST_F(LookBakeJobTest, TableLooksGoToTheHostAndOthersThroughDecodeStripsAndEncode)
{
    const QString source = jpegSource();
    struct Row
    {
        // Also names the output folder, so the tags must differ for each row to start without its
        // folder.
        const char *tag;
        LrValues values;
        int bakeLutCalls;
        int bakeLines;
    };
    const Row rows[] = {
        {"colour table", kTableLook, 1, 0},
        {"Whites2012 10", withWhites(), 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Both rows share one fixture. Without clearing, the first row's bakeLut call would still
        // be counted in the second, which expects 0.
        codec.calls.clear();
        log.lines.clear();
        // In a folder that does not exist yet.
        const QString out = path(QString::fromLatin1(row.tag).replace(u' ', u'_') + u"/new/baked.jpg"_s);
        const auto done = bake(row.values, source, out);
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->isSuccess()) << done->failure().message.toStdString();
        EXPECT_EQ(codec.calls["bakeLut"], row.bakeLutCalls);
        ASSERT_EQ(log.bakeLines().size(), row.bakeLines) << log.lines.join(u'\n').toStdString();
        if (row.bakeLines) {
            // The timings vary from run to run, so only the size, the wording and the worker count
            // are pinned.
            EXPECT_TRUE(QRegularExpression(
                            u"^\\[LrBake\\] 64x48: decode \\d+ms, engine \\d+ms, encode \\d+ms \\(2 workers\\)$"_s)
                            .match(log.bakeLines().first())
                            .hasMatch())
                << log.bakeLines().first().toStdString();
        }
        expectSameColours(expectedBake(source, row.values), out, 6);
    }
}

TEST_F(LookBakeJobTest, AProfileTheHostRefusesIsBakedOnTheGeneralRoadWithItsColours)
{
    const std::vector<uint8_t> adobe = testing::systemIccProfile("colord/AdobeRGB1998.icc");
    // With an empty profile the source would equal the plain one, which the host bakes itself, and
    // the fallback would go untested.
    ASSERT_FALSE(adobe.empty()) << "colord-data is not installed";
    const QString source = jpegSource(adobe);
    const QString out = path(u"adobe.jpg"_s);
    const auto done = bake(kTableLook, source, out);
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->isSuccess()) << done->failure().message.toStdString();
    // The one call is the host's refused attempt; the log line after it shows that the general
    // road then did the bake.
    EXPECT_EQ(codec.calls["bakeLut"], 1);
    EXPECT_EQ(log.bakeLines().size(), 1);
    // Converted from Adobe RGB before the look, like the app's own decode.
    expectSameColours(expectedBake(source, kTableLook), out, 6);
}

TEST_F(LookBakeJobTest, AFileOnlyTheGeneralReaderKnowsIsBakedOnOneThread)
{
    // PPM: neither the host's codec nor the application's decoder reads it.
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(QColor(200, 90, 40));
    // The lower half gets another colour, so flipped or misplaced rows show at the sampled rows 7
    // and 22.
    for (int y = 15; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixelColor(x, y, QColor(30, 80, 190));
    const QString source = path(u"source.ppm"_s);
    ASSERT_TRUE(image.save(source, "PPM"));
    // Guards the premise: if the application could decode this file, the job would have no need of
    // the one-thread bake.
    ASSERT_TRUE(decodeRgbaInApp(source, std::nullopt).isFailure());

    const QString out = path(u"one-off/baked.jpg"_s);
    const auto done = bake(withWhites(), source, out);
    ASSERT_TRUE(done);
    ASSERT_TRUE(done->isSuccess()) << done->failure().message.toStdString();
    EXPECT_TRUE(log.bakeLines().isEmpty());

    // Built by hand because expectedBake relies on the application's decoder, which refuses this
    // file.
    DecodedRgba expected {std::vector<std::uint8_t>(std::size_t(40) * 30 * 4), 40, 30};
    const QImage rgba = image.convertToFormat(QImage::Format_RGBX8888);
    // Each row's 160 bytes are fetched through constScanLine, so the copy does not depend on
    // QImage's line stride.
    for (int y = 0; y < 30; ++y)
        std::memcpy(&expected.bytes[std::size_t(y) * 40 * 4], rgba.constScanLine(y), 40 * 4);
    const LrValues values = withWhites();
    develop::DevelopEngine engine(
        DevelopSettings::parse(QString(), DevelopSettings::Overrides(values.begin(), values.end())).value(),
        builtInModel());
    engine.renderWhole(expected.bytes.data(), 40, 30);
    expectSameColours(expected, out, 6);
    // Written under a temporary name and renamed: nothing else is left.
    EXPECT_EQ(QDir(path(u"one-off"_s)).entryList(QDir::Files | QDir::Hidden), QStringList {u"baked.jpg"_s});

    // And directly, with its size.
    const auto size = awaitTask(bakeLookInOneOffWorker(
        LookBakeJob {.values = values, .sourcePath = source, .outputPath = path(u"direct.jpg"_s)}));
    ASSERT_TRUE(size && size->isSuccess());
    EXPECT_EQ(size->value(), QSize(40, 30));
}

TEST_F(LookBakeJobTest, AFileNothingDecodesFailsTheJob)
{
    const QString source = path(u"noise.jpg"_s);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    // Closing flushes the buffered bytes to disk before the job opens the file.
    file.close();
    const QString out = path(u"never.jpg"_s);
    // One look for each road, through the same pool: both must end in the same message, and the
    // first failure must leave the pool able to answer the second job.
    for (const LrValues &values : {kTableLook, withWhites()}) {
        const auto done = bake(values, source, out);
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->isFailure());
        EXPECT_EQ(done->failure().message, u"Cannot decode "_s + source);
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_TRUE(log.bakeLines().isEmpty());
}

} // namespace
} // namespace tv
