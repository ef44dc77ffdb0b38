// The style model's road: the size a photo is styled at, the interleaved
// and the planar attempt, and how each kind of output becomes a picture.

#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/core/texts.h"
#include "ondevice_test_support.h"
#include "support/await_task.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Red runs across the photo, green and blue are fixed: a wrong turn,
// a lost channel or a wrong range each move a channel far off.
QByteArray gradientPhoto(int width, int height)
{
    return encoded(
        drawn(width, height, [width](int x, int) { return qRgb(x * 255 / std::max(1, width - 1), 40, 200); }));
}

struct StyleRow
{
    const char *tag;
    const char *kind;
    QStringList args;
    int photoWidth;
    int photoHeight;
    int width; // the working width asked for
    int expectWidth; // 0: no picture
    int expectHeight;
    int green; // expected green and blue of every pixel
    int blue;
};

class StylizeRoads : public ::testing::TestWithParam<StyleRow>
{
};

TEST_P(StylizeRoads, GivesThePictureOfItsKind)
{
    const StyleRow &row = GetParam();
    QTemporaryDir models;
    writeModel(models.path(), u"animegan_v3.onnx"_s, QString::fromLatin1(row.kind), row.args);
    OnnxStylizeService service(models.path());
    auto image = awaitTask(service.stylize(gradientPhoto(row.photoWidth, row.photoHeight), row.width), 60000);
    ASSERT_TRUE(image.has_value());
    if (!row.expectWidth) {
        EXPECT_FALSE(image->has_value());
        return;
    }
    ASSERT_TRUE(image->has_value());
    const RgbaImage &picture = **image;
    EXPECT_EQ(picture.width, row.expectWidth);
    EXPECT_EQ(picture.height, row.expectHeight);
    for (const auto &[x, y] :
         {std::pair {0, 0}, {picture.width / 2, picture.height / 2}, {picture.width - 1, picture.height - 1}}) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        EXPECT_NEAR(picture.at(x, y)[1], row.green, 1);
        EXPECT_NEAR(picture.at(x, y)[2], row.blue, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StylizeRoads,
    ::testing::Values(
        // 1 - x of (r, 40, 200) is (255 - r, 215, 55).
        StyleRow {"narrow_photo_keeps_its_own_size", "style_nhwc", {}, 101, 53, 1536, 101, 53, 215, 55},
        // 1536 x round(1536 / 2000 * 1001) = 769, both rounded up to 8.
        StyleRow {"wide_photo_at_1536_rounded_up_to_8", "style_nhwc", {}, 2000, 1001, 1536, 1536, 776, 215, 55},
        // 1024 x round(1024 / 1500 * 701) = 479 -> 480.
        StyleRow {"preview_at_1024", "style_nhwc", {}, 1500, 701, 1024, 1024, 480, 215, 55},
        StyleRow {"nchw_model_through_the_planar_attempt", "style_nchw", {}, 64, 48, 1024, 64, 48, 215, 55},
        StyleRow {"output_in_0_to_255", "style_nhwc", {u"255"_s, u"0"_s}, 64, 48, 1024, 64, 48, 215, 55},
        StyleRow {"output_in_minus_1_to_1", "style_nhwc", {u"2"_s, u"-1"_s}, 64, 48, 1024, 64, 48, 215, 55},
        StyleRow {"four_channels_give_none", "style_four", {}, 64, 48, 1024, 0, 0, 0, 0},
        // 3 * 16 * 16 values for a 40 x 30 photo: a 16 x 16 picture of
        // the photo's corner, unchanged.
        StyleRow {"flat_output_of_a_square", "style_square", {u"16"_s}, 40, 30, 1024, 16, 16, 40, 200}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST(OnnxStylize, RangeWrittenBesideTheModelWinsOverTheGuess)
{
    // A bright photo through a 0..255 model gives values up to 35: read
    // as 0..1 they would clamp to white.
    const QByteArray bright = encoded(drawn(32, 24, [](int x, int) { return qRgb(220 + x, 230, 240); }));
    struct Row
    {
        const char *tag;
        const char *declared; // nullptr: no file beside the model
        int green;
    };
    for (const Row &row : {Row {"guessed", nullptr, 255}, Row {"declared", "0..255", 25}}) {
        SCOPED_TRACE(row.tag);
        QTemporaryDir models;
        writeModel(models.path(), u"cartoon_gan.onnx"_s, u"style_nhwc"_s, {u"255"_s, u"0"_s});
        if (row.declared) {
            ASSERT_TRUE(writeFile(models.filePath(u"cartoon_gan.json"_s),
                                  QByteArray("{\"outputRange\": \"") + row.declared + "\"}"));
        }
        OnnxStylizeService service(models.path());
        auto image = awaitTask(service.stylize(bright, 1024), 60000);
        ASSERT_TRUE(image && *image);
        EXPECT_NEAR((**image).at(5, 5)[1], row.green, 1);
    }
}

TEST(OnnxStylize, WithoutAModelNothingIsAvailableAfterOneAttempt)
{
    QTemporaryDir models;
    OnnxStylizeService service(models.path());
    EXPECT_TRUE(service.missingModelText().isEmpty()) << "not looked for yet";
    EXPECT_EQ(awaitTask(service.isAvailable()), std::optional<bool>(false));
    // The user is told what is missing and where it is looked for.
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        setAppLanguage(english);
        const QString text = service.missingModelText();
        EXPECT_TRUE(text.startsWith(english ? u"Cartoon style: "_s : u"סגנון קריקטורה: "_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(OnnxStylizeService::styleModelFiles().first()));
        EXPECT_TRUE(text.contains(QDir(models.path()).dirName()));
    }
    setAppLanguage(false);
    // A model that appears later is not looked for again in this run.
    writeModel(models.path(), u"anime_style.onnx"_s, u"style_nhwc"_s);
    EXPECT_EQ(awaitTask(service.isAvailable()), std::optional<bool>(false));
    auto image = awaitTask(service.stylize(gradientPhoto(16, 16), 1024));
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->has_value());
}

TEST(OnnxStylize, LaterModelFileServesWhenTheFirstIsDamaged)
{
    QTemporaryDir models;
    ASSERT_TRUE(writeFile(models.filePath(u"AnimeGANv3_large_Ghibli_c1_e299.onnx"_s), "not a model"));
    writeModel(models.path(), u"whitebox_cartoon.onnx"_s, u"style_nhwc"_s);
    OnnxStylizeService service(models.path());
    EXPECT_EQ(awaitTask(service.isAvailable(), 60000), std::optional<bool>(true));
}

} // namespace
