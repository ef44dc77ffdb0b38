// The camera-raw automatic enhancement's analysis on made-up pixel
// buffers, and its decode of files: the analysis width, the size cap read
// from the header and files that are not photos.

#include "app/adjust/lr_auto_enhance.h"

#include "support/fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Builds a run of equal pixels, four bytes each in the order red, green, blue, alpha, with alpha
// at 255. There are no rows or width, so a test controls only the share each colour has. Joining
// two runs makes a mix: 970 + 30 pixels gives 3% bright ones, enough for the 98th percentile to
// fall among them, and 98 + 2 gives 2% neutrals.
QByteArray solid(int pixels, uchar r, uchar g, uchar b)
{
    QByteArray out;
    out.reserve(pixels * 4);
    for (int i = 0; i < pixels; ++i)
        out.append(char(r)).append(char(g)).append(char(b)).append(char(255));
    return out;
}

// For lookups by key. The map sorts the pairs and drops repeated keys, so order and duplicates can
// only be checked through keysOf().
std::map<QString, double> asMap(const LrEnhanceValues &values)
{
    return std::map<QString, double>(values.begin(), values.end());
}

// Keeps the order and any repeats of the result, which asMap() loses.
QStringList keysOf(const LrEnhanceValues &values)
{
    QStringList keys;
    for (const auto &[key, value] : values)
        keys << key;
    return keys;
}

// The order counts, because the test compares the joined key lists. These eight are expected even
// for an empty buffer; the two white balance keys follow them only when the photo has enough
// neutral mid-tones.
const QStringList kToneKeys = {u"Exposure2012"_s, u"Highlights2012"_s, u"Shadows2012"_s, u"Whites2012"_s,
                               u"Blacks2012"_s,   u"Contrast2012"_s,   u"Vibrance"_s,    u"Saturation"_s};

TEST(AutoEnhanceValues, Cases)
{
    const QStringList withBalance = kToneKeys + QStringList {u"IncrementalTemperature"_s, u"IncrementalTint"_s};
    const struct
    {
        const char *tag;
        // A function rather than a buffer, so each row's pixels are made only when its turn comes.
        std::function<QByteArray()> pixels;
        double strength;
        // Expected values; keys left out are not checked.
        std::map<QString, double> expected;
        // The complete key list in order, so an unexpected key fails the row as well as a missing
        // one.
        QStringList keys;
    } rows[] = {
        {"mid grey at 0.75",
         [] { return solid(1000, 128, 128, 128); },
         0.75,
         {{u"Exposure2012"_s, 0},
          {u"Highlights2012"_s, 0},
          {u"Shadows2012"_s, 0},
          {u"Whites2012"_s, 19},
          {u"Blacks2012"_s, -26},
          {u"Contrast2012"_s, 19},
          {u"Vibrance"_s, 23},
          {u"Saturation"_s, 4},
          {u"IncrementalTemperature"_s, 0},
          {u"IncrementalTint"_s, 0}},
         withBalance},
        {"mid grey at strength 0",
         [] { return solid(1000, 128, 128, 128); },
         0.0,
         {{u"Exposure2012"_s, 0},
          {u"Highlights2012"_s, 0},
          {u"Shadows2012"_s, 0},
          {u"Whites2012"_s, 0},
          {u"Blacks2012"_s, 0},
          {u"Contrast2012"_s, 0},
          {u"Vibrance"_s, 0},
          {u"Saturation"_s, 0},
          {u"IncrementalTemperature"_s, 0},
          {u"IncrementalTint"_s, 0}},
         withBalance},
        {"strength above 1 counts as 1",
         [] { return solid(1000, 128, 128, 128); },
         3.0,
         {{u"Whites2012"_s, 25}, {u"Blacks2012"_s, -35}, {u"Contrast2012"_s, 25}, {u"Vibrance"_s, 30}},
         withBalance},
        // Median 0.2: 0.7 x log2(lin(0.46) / lin(0.2)) = 1.70 stops. A
        // luma of 0.2 is not yet a mid-tone: no white balance.
        {"dark photo brightened", [] { return solid(1000, 51, 51, 51); }, 1.0, {{u"Exposure2012"_s, 1.7}}, kToneKeys},
        // The same median, but 3% of it already near white: brightening
        // would burn it, so the exposure stays.
        {"dark photo with a bright 98th percentile",
         [] { return solid(970, 51, 51, 51) + solid(30, 240, 240, 240); },
         1.0,
         {{u"Exposure2012"_s, 0}},
         kToneKeys},
        {"bright photo darkened",
         [] { return solid(1000, 200, 200, 200); },
         1.0,
         {{u"Exposure2012"_s, -0.65}},
         withBalance},
        {"no neutral mid-tones: no white balance",
         [] { return solid(1000, 230, 20, 20); },
         0.75,
         {{u"Vibrance"_s, 0}, {u"Saturation"_s, 0}},
         kToneKeys},
        {"neutrals under 3% of the photo: no white balance",
         [] { return solid(98, 230, 20, 20) + solid(2, 128, 128, 128); },
         0.75,
         {},
         kToneKeys},
        {"empty buffer", [] { return QByteArray(); }, 0.75, {}, kToneKeys},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const LrEnhanceValues values = autoEnhanceValues(row.pixels(), row.strength);
        // Compared as joined text so that a failure prints both lists in readable form.
        EXPECT_EQ(keysOf(values).join(u',').toStdString(), row.keys.join(u',').toStdString());
        const std::map<QString, double> got = asMap(values);
        for (const auto &[key, value] : row.expected) {
            // at() would throw on a missing key. The assertion leaves the test first, which also
            // skips the rows after this one.
            ASSERT_TRUE(got.contains(key)) << key.toStdString();
            // The tolerance only covers floating-point noise, so the analysis has to return
            // rounded values. The rows agree on this: whites of 25 at full strength become 25 x
            // 0.75 = 18.75, expected as 19, and blacks of -35 become -26.25, expected as -26.
            EXPECT_NEAR(got.at(key), value, 1e-9) << key.toStdString();
        }
        // Runs over every returned value, including those a row does not list. It matters most for
        // the empty buffer, where dividing by a pixel count of zero would give NaN or infinity.
        for (const auto &[key, value] : values)
            EXPECT_TRUE(std::isfinite(value)) << key.toStdString();
    }
}

// Checks only the sign of each correction, not its size. Blue 40 above red asks for a positive
// temperature, red 40 above blue for a negative one, and green 30 above the other two for a
// positive tint. at() throws if a key is absent, so these tinted greys must also still count as
// neutral.
TEST(AutoEnhanceValues, ColourCastsAreCorrectedTowardsNeutral)
{
    // A bluish grey is warmed, a greenish one pushed to magenta: both
    // positive.
    const std::map<QString, double> blue = asMap(autoEnhanceValues(solid(500, 100, 110, 140), 1.0));
    EXPECT_GT(blue.at(u"IncrementalTemperature"_s), 0);
    const std::map<QString, double> green = asMap(autoEnhanceValues(solid(500, 110, 140, 110), 1.0));
    EXPECT_GT(green.at(u"IncrementalTint"_s), 0);
    const std::map<QString, double> warm = asMap(autoEnhanceValues(solid(500, 140, 120, 100), 1.0));
    EXPECT_LT(warm.at(u"IncrementalTemperature"_s), 0);
}

// Each test gets its own temporary folder, removed with the fixture. path() only builds a name in
// it and does not create or check the file.
class AutoEnhanceFile : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(AutoEnhanceFile, DecodesAtTheAnalysisWidthAndRefusesWhatIsNoPhoto)
{
    ASSERT_TRUE(testing::writeJpegFixture(path("wide.jpg").toStdString(), 1024, 512));
    // 1024 x 512 is reduced to 256 wide with its proportions kept, so 128 high, at four bytes a
    // pixel.
    EXPECT_EQ(decodeForEnhancement(path("wide.jpg")).size(), 256 * 128 * 4);
    // Shares of pixels do not change with the size: a small photo is read
    // as it is.
    ASSERT_TRUE(testing::writeJpegFixture(path("small.jpg").toStdString(), 64, 48));
    EXPECT_EQ(decodeForEnhancement(path("small.jpg")).size(), 64 * 48 * 4);
    // Upright: a portrait stored as landscape with orientation 6.
    testing::JpegFixture turned;
    // The turn has to come before the width is measured. Upright, 512 x 256 becomes 256 x 512,
    // already at the analysis width, so nothing is reduced. Limiting the stored width first would
    // give 256 x 128, turned to 128 x 256, a quarter of the expected bytes.
    turned.width = 512;
    turned.height = 256;
    turned.orientation = 6;
    ASSERT_TRUE(testing::writeJpegFixture(path("turned.jpg").toStdString(), turned));
    EXPECT_EQ(decodeForEnhancement(path("turned.jpg")).size(), 256 * 512 * 4);

    EXPECT_TRUE(autoEnhanceFile(path("wide.jpg"), 0.75).has_value());

    // The name ends in .jpg, so only the contents can give the file away.
    QFile text(path("notes.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a photo");
    text.close();
    EXPECT_FALSE(autoEnhanceFile(path("notes.jpg"), 0.75));
    EXPECT_FALSE(autoEnhanceFile(path("missing.jpg"), 0.75));
}

TEST_F(AutoEnhanceFile, AHeaderOverTheSizeCapIsRefusedBeforeDecoding)
{
    ASSERT_TRUE(testing::writeJpegFixture(path("small.jpg").toStdString(), 64, 48));
    QFile file(path("small.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The frame header (SOF0) claims 40000 x 40000.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    bytes[sof + 5] = char(0x9C);
    bytes[sof + 6] = char(0x40);
    bytes[sof + 7] = char(0x9C);
    bytes[sof + 8] = char(0x40);
    QFile huge(path("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(bytes);
    huge.close();
    // Only the four size bytes differ from the 64 x 48 file, so the refusal comes from the claimed
    // size. The decode reports it as an empty buffer, the whole enhancement as no value.
    EXPECT_TRUE(decodeForEnhancement(path("huge.jpg")).isEmpty());
    EXPECT_FALSE(autoEnhanceFile(path("huge.jpg"), 0.75));
}

} // namespace
} // namespace tv
