/*
 * Tests the pieces that carry a print job: the device mode record, the facts read from a JPEG
 * header, the gamma table and the PDF page writer. Records and pictures are handled as byte
 * vectors, and a refusal shows as an empty result. The PDF test joins several pieces, since the
 * facts of a fixture JPEG go with its bytes into the writer, whose output is collected in a
 * string.
 */
#include "host/printing/device_mode.h"
#include "host/printing/page_print_job.h"
#include "host/printing/pdf_page_writer.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tv::host {
namespace {

// Copies by length, so zero bytes inside the string survive.
std::vector<uint8_t> bytesOf(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(DeviceModeRecord, RoundTripsItsChoices)
{
    const DeviceMode mode {"TV_Photo", "na_index-4x6_4x6in", {{"print-color-mode", "color"}, {"print-quality", "5"}}};
    const auto bytes = encodeDeviceMode(mode);
    ASSERT_FALSE(bytes.empty());
    std::string why;
    const auto back = decodeDeviceMode(bytes, "TV_Photo", &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, mode);
}

TEST(DeviceModeRecord, RefusesRecordsThatAreNotWholeOrNotThisPrintersOwn)
{
    // Without its last five characters the record ends in "media=iso_a4_210x2". That still looks
    // like a value, but the closing newline is gone and the record must be refused as cut.
    const std::string whole = std::string("TVDEVMODE 1\nprinter=TV_Photo\nmedia=iso_a4_210x297mm\n");
    struct Row
    {
        const char *tag;
        std::string bytes;
        const char *why;
    };
    // The Windows row gives its length of 6 explicitly because the literal contains zero bytes and
    // would otherwise end after the first character.
    const Row rows[] = {
        {"empty", "", "too short"},
        {"a few bytes", "TVDEV", "too short"},
        {"cut in a line", whole.substr(0, whole.size() - 5), "too short"},
        {"a Windows device mode", std::string("\x48\x00\x50\x00\x20\x00", 6) + std::string(200, '\0'),
         "not a device mode record"},
        {"another version", "TVDEVMODE 2\nprinter=TV_Photo\nmedia=\n", "of another version"},
        {"another printer", "TVDEVMODE 1\nprinter=TV_Other\nmedia=\n", "for another printer"},
        {"no printer line", "TVDEVMODE 1\nmedia=iso_a4_210x297mm\n", "malformed"},
        {"an unknown line", "TVDEVMODE 1\nprinter=TV_Photo\nsomething\n", "malformed"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        std::string why;
        EXPECT_FALSE(decodeDeviceMode(bytesOf(row.bytes), "TV_Photo", &why));
        EXPECT_EQ(why, row.why);
    }
    // The uncut record is accepted, so the cut row fails for its cut alone. The reason pointer may
    // be null.
    EXPECT_TRUE(decodeDeviceMode(bytesOf(whole), "TV_Photo", nullptr));
}

// The record is made of lines, so a break inside a value would start a new one, here a second
// printer line. Encoding refuses with an empty vector.
TEST(DeviceModeRecord, AValueWithALineBreakIsNeverWritten)
{
    EXPECT_TRUE(encodeDeviceMode({"TV_Photo", "a4\nprinter=other", {}}).empty());
    EXPECT_TRUE(encodeDeviceMode({"TV_Photo", "", {{"print-quality", "4\n"}}}).empty());
}

TEST(JpegFacts, ReadsTheFrameAndRefusesWhatIsNotAJpeg)
{
    const std::string path = testing::makeTempDir("jpeg") + "/page.jpg";
    ASSERT_TRUE(testing::writeJpegFixture(path, 64, 48));
    const auto bytes = testing::readFile(path);
    const auto facts = readJpegFacts(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 64);
    EXPECT_EQ(facts->height, 48);
    EXPECT_EQ(facts->components, 3);

    struct Row
    {
        const char *tag;
        std::vector<uint8_t> bytes;
    };
    // The last row announces a segment of 65535 bytes in a file of 7, so the length must be
    // checked before it is followed.
    const Row rows[] = {
        {"empty", {}},
        {"a PNG", bytesOf("\x89PNG\r\n\x1a\n0000000000000")},
        {"the header cut before the frame", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
        {"a segment longer than the file", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x00}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_FALSE(readJpegFacts(row.bytes));
    }
}

TEST(PrintGamma, MapsMidGreyAsThePrintRoadExpects)
{
    // 255 x (128 / 255)^(1 / 2.2) is about 186.4.
    EXPECT_EQ(gammaTable(2.2)[128], 186);
    EXPECT_EQ(gammaTable(1.0)[128], 128);
    // Out of range gammas are clamped rather than dividing by zero.
    EXPECT_EQ(gammaTable(0)[128], 0);
    // White stays white at any exponent, since 1 raised to it is still 1.
    EXPECT_EQ(gammaTable(0)[255], 255);
}

// A comma-decimal locale must not reach the numbers of the PDF.
TEST(PdfPageWriter, WritesNumbersWithoutTheLocale)
{
    const std::string path = testing::makeTempDir("pdf") + "/page.jpg";
    ASSERT_TRUE(testing::writeJpegFixture(path, 64, 48));
    const auto jpeg = testing::readFile(path);
    const auto facts = readJpegFacts(jpeg);
    ASSERT_TRUE(facts);

    // The locale belongs to the whole process, so it is set back once the PDF is complete.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "de_DE.UTF-8 is not generated (scripts/setup)";
    std::string pdf;
    PdfPageWriter writer([&pdf](const char *data, size_t size) {
        pdf.append(data, size);
        return true;
    });
    // A4 in points: 210 mm / 25.4 x 72 and 297 mm / 25.4 x 72.
    const double a4Width = 595.2756;
    const double a4Height = 841.8898;
    ASSERT_TRUE(writer.addPage(a4Width, a4Height, placeImage(64, 48, {18, 36, 559.5, 770.1}), *facts, jpeg));
    ASSERT_TRUE(writer.finish());
    std::setlocale(LC_ALL, "C");

    // Three decimals are written and trailing zeros stay, so 841.8898 becomes 841.890.
    EXPECT_NE(pdf.find("/MediaBox [0 0 595.276 841.890]"), std::string::npos);
    EXPECT_EQ(pdf.find("595,"), std::string::npos);
}

} // namespace
} // namespace tv::host
