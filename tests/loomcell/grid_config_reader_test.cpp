/*
 * Checks how job text becomes a GridConfig: sections, settings, effects records, and the texts and
 * paths that are refused. Most tests pass text through parse(), which wraps ParseGridConfigText,
 * and many build on kMinimal so that only the line under test varies. The first test goes full
 * circle, from a filled fixture through the host's writer and back. Tests of malformed settings
 * call ParseGridConfigText directly, because they look at what was filled in before the error. The
 * file test goes through ParseGridConfig with real paths.
 */
#include "grid_config.h"
#include "grid_config_writer.h"

#include "common/numbers.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <clocale>
#include <gtest/gtest.h>

namespace loomcell {
namespace {

using testing::gridConfigText;
using testing::GridJobFixture;

// Returns the config whatever the parser answered, so a test that leaves ok null does not notice a
// refusal. A GridConfigError passes straight through to the test.
GridConfig parse(const std::string &text, bool *ok = nullptr)
{
    GridConfig config;
    bool result = ParseGridConfigText(text, config);
    if (ok)
        *ok = result;
    return config;
}

// One image and one output are the least the parser accepts as a job. The closing newline lets
// tests append further sections. With a single image, 0 is the only effects index that names one.
const std::string kMinimal = "[images]\n/a.jpg\n[outputs]\n/p1.jpg\n";

TEST(GridConfigReader, ReadsWhatTheHostWrites)
{
    GridJobFixture fixture;
    // The first path comes back in third place: order and duplicates must survive, as must the
    // blank inside a path.
    fixture.imagePaths = {"/photos/one.jpg", "/photos/two words.jpg", "/photos/one.jpg"};
    // Blank lines are skipped on reading, so the empty second frame can only keep its place if the
    // text holds a word for it.
    fixture.framePaths = {"/frames/f.png", ""};
    fixture.outputPaths = {"/out/page_001.jpg"};
    fixture.rows = 3;
    fixture.columns = 4;
    fixture.pageWidth = 2480;
    fixture.pageHeight = 3508;
    fixture.marginLeft = 11;
    fixture.marginRight = 12;
    fixture.marginTop = 13;
    fixture.marginBottom = 14;
    fixture.jpegQuality = 97;
    fixture.showCutGrid = true;
    fixture.cutGridWidthMm = 0.25;
    fixture.cutGridColor = "lightGray";
    fixture.dpi = 300;
    fixture.threads = 4;
    fixture.magnetAspectRatio = 0.75;
    ImageEffects changed;
    changed.brightness = 0.6f;
    changed.stroke = 0.05f;
    // The top bit is set, which makes this 4279246896 in decimal, too large for a signed 32-bit
    // integer.
    changed.strokeColor = 0xFF102030u;
    changed.strokeExternal = false;
    changed.strokeFit = false;
    changed.gamma = 1.25f;
    changed.highlight = -0.5f;
    changed.viewportWidth = 320;
    changed.viewportHeight = 240;
    // A record belongs to the image with the same index, so two default records stand in front to
    // give the changed one to the third image.
    fixture.effects = {ImageEffects {}, ImageEffects {}, changed};

    bool ok = false;
    GridConfig c = parse(gridConfigText(fixture), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c.images, fixture.imagePaths);
    EXPECT_EQ(c.frames, fixture.framePaths);
    EXPECT_EQ(c.outputs, fixture.outputPaths);
    const GridSettings &s = c.settings;
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.cols, 4);
    EXPECT_EQ(s.pageWidth, 2480);
    EXPECT_EQ(s.pageHeight, 3508);
    EXPECT_EQ(s.marginLeft, 11);
    EXPECT_EQ(s.marginRight, 12);
    EXPECT_EQ(s.marginTop, 13);
    EXPECT_EQ(s.marginBottom, 14);
    EXPECT_EQ(s.jpegQuality, 97);
    EXPECT_TRUE(s.showCutGrid);
    EXPECT_DOUBLE_EQ(s.cutGridWidthMm, 0.25);
    EXPECT_EQ(s.cutGridColor, "lightGray");
    EXPECT_DOUBLE_EQ(s.dpi, 300.0);
    EXPECT_EQ(s.threads, 4);
    EXPECT_DOUBLE_EQ(s.magnetAspectRatio, 0.75);

    // Default records get no line, so only index 2 is read.
    ASSERT_EQ(c.effects.size(), 3u);
    const ImageEffects &e = c.effects[2];
    EXPECT_FLOAT_EQ(e.brightness, 0.6f);
    EXPECT_FLOAT_EQ(e.stroke, 0.05f);
    EXPECT_EQ(e.strokeColor, 0xFF102030u);
    EXPECT_FALSE(e.strokeExternal);
    EXPECT_FALSE(e.strokeFit);
    EXPECT_FLOAT_EQ(e.gamma, 1.25f);
    EXPECT_FLOAT_EQ(e.highlight, -0.5f);
    EXPECT_FLOAT_EQ(e.viewportWidth, 320);
    EXPECT_FLOAT_EQ(e.viewportHeight, 240);
    // Index 0 had no line of its own. Growing the list to reach index 2 filled the gap with
    // default records, whose brightness is 0.5.
    EXPECT_FLOAT_EQ(c.effects[0].brightness, 0.5f);
}

TEST(GridConfigReader, WriterLineMatchesTheFormatsExample)
{
    ImageEffects e;
    e.brightness = 0.6f;
    // A full line has 22 fields, the index first. The default colour 0xFFFFFFFF is written as the
    // unsigned decimal 4294967295, and 0.6f appears as 0.6, without the further digits a float
    // shows when widened to double.
    EXPECT_EQ(testing::effectsLine(2, e), "2,0.6,0,0.5,0.5,0,0,0,0,0,1,0,0,0,0,0,1,4294967295,1,1,0,1");
}

TEST(GridConfigReader, FileSyntax)
{
    struct Case
    {
        const char *tag;
        std::string text;
        std::vector<std::string> images;
        // The default is 2, so a 2 here shows that no rows line took effect.
        int rows;
    };
    // An unclosed bracket neither switches the section nor becomes a path, so /b.jpg still joins
    // the images. In the stray-lines case rows=9 comes before any section and is lost. In the last
    // case the text before the equals sign is "rows " with its blank, an unknown key, so the 7 is
    // passed over and the 5 counts.
    const Case cases[] = {
        {"bom and crlf",
         "\xEF\xBB\xBF[settings]\r\nrows=3\r\n[images]\r\n/a.jpg\r\n[outputs]\r\n/p.jpg\r\n",
         {"/a.jpg"},
         3},
        {"indented section and comment",
         "  \t[images]\n  # not a path\n#neither\n/a.jpg\n[outputs]\n/p.jpg\n",
         {"/a.jpg"},
         2},
        {"capitalised section is unknown",
         "[Images]\n/ignored.jpg\n[images]\n/a.jpg\n[outputs]\n/p.jpg\n",
         {"/a.jpg"},
         2},
        {"bracket without close keeps section",
         "[images]\n/a.jpg\n[settings\n/b.jpg\n[outputs]\n/p.jpg\n",
         {"/a.jpg", "/b.jpg"},
         2},
        {"text after the bracket is ignored", "[images] trailing\n/a.jpg\n[outputs]\n/p.jpg\n", {"/a.jpg"}, 2},
        {"lines before any section", "/stray.jpg\nrows=9\n[images]\n/a.jpg\n[outputs]\n/p.jpg\n", {"/a.jpg"}, 2},
        {"repeated section appends",
         "[images]\n/a.jpg\n[outputs]\n/p.jpg\n[images]\n/b.jpg\n",
         {"/a.jpg", "/b.jpg"},
         2},
        {"trailing blanks and quotes stay in a path",
         "[images]\n\"/a b.jpg\"  \n[outputs]\n/p.jpg\n",
         {"\"/a b.jpg\"  "},
         2},
        {"blank lines skipped, last line without lf", "[images]\n\n   \n\t\n/a.jpg\n[outputs]\n/p.jpg", {"/a.jpg"}, 2},
        {"key with a blank is not the key",
         "[settings]\nrows =7\nrows=5\n[images]\n/a.jpg\n[outputs]\n/p.jpg\n",
         {"/a.jpg"},
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        bool ok = false;
        GridConfig config = parse(c.text, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(config.images, c.images);
        EXPECT_EQ(config.settings.rows, c.rows);
        // The outputs hold /p.jpg alone in each text, so a line that slipped into that section
        // shows up here.
        EXPECT_EQ(config.outputs, std::vector<std::string> {"/p.jpg"});
    }
}

TEST(GridConfigReader, FramesNoneWordIsExact)
{
    // The word becomes an empty path that still takes a place in the list, which keeps /f.png
    // third. In capitals it is a path like any other.
    GridConfig c = parse(kMinimal + "[frames]\n(none)\n(NONE)\n/f.png\n");
    EXPECT_EQ(c.frames, (std::vector<std::string> {"", "(NONE)", "/f.png"}));
}

TEST(GridConfigReader, JobNeedsImagesAndOutputs)
{
    // Starts as true so that the first check cannot pass on a value nobody wrote.
    bool ok = true;
    GridConfig c = parse("[images]\n/a.jpg\n/b.jpg\n[settings]\nrows=4\n", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.images.size(), 2u); // read to the end all the same
    EXPECT_EQ(c.settings.rows, 4);
    // Outputs without images, and then no text at all, give a plain false; neither raises an
    // error.
    parse("[outputs]\n/p.jpg\n", &ok);
    EXPECT_FALSE(ok);
    parse("", &ok);
    EXPECT_FALSE(ok);
}

TEST(GridConfigReader, SettingValues)
{
    struct Case
    {
        const char *line;
        std::function<bool(const GridSettings &)> check;
    };
    // Only the exact words true and 1 switch the flag on, and a blank in front is enough to spoil
    // them. Numbers are more lenient: leading blanks, a plus sign and trailing text are accepted,
    // so 12abc reads as 12, and the hexadecimal 0x1p-2 is 1 times 2 to the power -2, or 0.25. A
    // colour keeps its blanks. An unknown key, or a key without an equals sign, leaves rows at its
    // default of 2.
    const Case cases[] = {
        {"showCutGrid=true", [](const GridSettings &s) { return s.showCutGrid; }},
        {"showCutGrid=1", [](const GridSettings &s) { return s.showCutGrid; }},
        {"showCutGrid=True", [](const GridSettings &s) { return !s.showCutGrid; }},
        {"showCutGrid=yes", [](const GridSettings &s) { return !s.showCutGrid; }},
        {"showCutGrid= 1", [](const GridSettings &s) { return !s.showCutGrid; }},
        {"dpi=300", [](const GridSettings &s) { return s.dpi == 300.0; }},
        {"cutGridWidthMm=0.25mm", [](const GridSettings &s) { return s.cutGridWidthMm == 0.25; }},
        {"cutGridWidthMm=  1e-1", [](const GridSettings &s) { return s.cutGridWidthMm == 0.1; }},
        {"cutGridWidthMm=0x1p-2", [](const GridSettings &s) { return s.cutGridWidthMm == 0.25; }},
        {"rows=12abc", [](const GridSettings &s) { return s.rows == 12; }},
        {"rows= +3", [](const GridSettings &s) { return s.rows == 3; }},
        {"marginLeft=-5", [](const GridSettings &s) { return s.marginLeft == -5; }},
        {"threads=2147483647", [](const GridSettings &s) { return s.threads == 2147483647; }},
        {"cutGridColor= black ", [](const GridSettings &s) { return s.cutGridColor == " black "; }},
        {"magnetAspectRatio=1.5", [](const GridSettings &s) { return s.magnetAspectRatio == 1.5; }},
        {"unknownKey=abc", [](const GridSettings &s) { return s.rows == 2; }},
        {"rows", [](const GridSettings &s) { return s.rows == 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The [images] line that opens kMinimal ends the settings section, so the line under test
        // stands alone in it.
        GridConfig config = parse(std::string("[settings]\n") + c.line + "\n" + kMinimal);
        EXPECT_TRUE(c.check(config.settings));
    }
}

TEST(GridConfigReader, MalformedSettingRaisesAndStopsReading)
{
    struct Case
    {
        const char *line;
        // The message is compared letter for letter, so it is part of what the parser promises.
        const char *error;
    };
    // Text in which no number begins is invalid, while a number the type cannot hold is out of
    // range. The cols values lie one step beyond each end of a 32-bit int, and 1e999 is beyond the
    // largest double. "mm" fails here although 0.25mm is accepted, because no digit comes first.
    const Case cases[] = {
        {"jpegQuality=", "invalid stoi argument"},
        {"rows=abc", "invalid stoi argument"},
        {"rows=-", "invalid stoi argument"},
        {"cols=2147483648", "stoi argument out of range"},
        {"cols=-2147483649", "stoi argument out of range"},
        {"rows=99999999999999999999999", "stoi argument out of range"},
        {"dpi=", "invalid stod argument"},
        {"dpi=.", "invalid stod argument"},
        {"dpi=mm", "invalid stod argument"},
        {"dpi=1e999", "stod argument out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Declared outside the try block because the check after the catch needs what was read
        // before the error.
        GridConfig config;
        try {
            ParseGridConfigText(std::string("[images]\n/a.jpg\n[settings]\n") + c.line + "\n[images]\n/b.jpg\n",
                                config);
            ADD_FAILURE() << "no error raised";
        } catch (const GridConfigError &e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The [images] section opens again after the bad line, so /b.jpg would be in the list had
        // reading gone on.
        EXPECT_EQ(config.images, std::vector<std::string> {"/a.jpg"}); // nothing after the line
    }
}

TEST(GridConfigReader, EffectsLines)
{
    struct Case
    {
        const char *tag;
        std::string line;
        bool applied;
        // Null where applied is false; the loop moves on before it would be called.
        std::function<bool(const ImageEffects &)> check;
    };
    // The first 18 fields with a comma at the end, so that a case can append fields 19 to 22. The
    // colour 4278190335 is 0xFF0000FF.
    const std::string full = "0,0.6,0.1,0.4,0.7,0.2,0.3,0.4,0.5,0.6,2,0.1,-0.1,300,200,0.05,1.5,4278190335,";
    // Fields are taken from left to right up to the first one that does not parse, and a record
    // needs at least 8 of them, index included. Fields after that point keep their defaults: with
    // x in ninth place, the 0.6 behind it never reaches shadow. A blank after 0.6 ends the line at
    // two fields, too few, so the record is dropped. The colour -1 wraps to 4294967295.
    const Case cases[] = {
        {"all 22 fields, fit 0", full + "0,1.5,0.25,0", true,
         [](const ImageEffects &e) {
             // Exact comparison works here because the parsed text and the literal round to the
             // same float.
             return e.brightness == 0.6f && e.contrast == 0.1f && e.saturation == 0.4f && e.exposure == 0.7f
                 && e.grayscale == 0.2f && e.temperature == 0.3f && e.sharpness == 0.4f && e.wbTint == 0.5f
                 && e.shadow == 0.6f && e.scale == 2.0f && e.offsetX == 0.1f && e.offsetY == -0.1f
                 && e.viewportWidth == 300 && e.viewportHeight == 200 && e.stroke == 0.05f && e.strokeScale == 1.5f
                 && e.strokeColor == 0xFF0000FFu && !e.strokeExternal && e.gamma == 1.5f && e.highlight == 0.25f
                 && !e.strokeFit;
         }},
        {"22 fields, fit 1", full + "1,1,0,1", true, [](const ImageEffects &e) { return e.strokeFit; }},
        {"19 fields, external 0", full + "0", true,
         [](const ImageEffects &e) { return !e.strokeExternal && e.strokeFit && e.gamma == 1.0f; }},
        {"18 fields keep external", full.substr(0, full.size() - 1), true,
         [](const ImageEffects &e) { return e.strokeExternal && e.strokeColor == 0xFF0000FFu; }},
        {"21 fields, fit stays on", full + "0,1.5,0.25", true,
         [](const ImageEffects &e) { return e.strokeFit && e.highlight == 0.25f; }},
        {"8 fields is enough", "0,0.6,0.1,0.4,0.7,0.2,0.3,0.4", true,
         [](const ImageEffects &e) { return e.sharpness == 0.4f && e.wbTint == 0.0f; }},
        {"7 fields is ignored", "0,0.6,0.1,0.4,0.7,0.2,0.3", false, nullptr},
        {"blank before a number is allowed", "0, 0.6, 0.1, 0.4, 0.7, 0.2, 0.3, 0.4", true,
         [](const ImageEffects &e) { return e.brightness == 0.6f && e.sharpness == 0.4f; }},
        {"blank before a comma stops", "0,0.6 ,0.1,0.4,0.7,0.2,0.3,0.4,0.5", false, nullptr},
        {"negative colour wraps", "0,0.5,0,0.5,0.5,0,0,0,0,0,1,0,0,0,0,0,1,-1", true,
         [](const ImageEffects &e) { return e.strokeColor == 0xFFFFFFFFu; }},
        {"a bad field keeps the rest at defaults", "0,0.6,0.1,0.4,0.7,0.2,0.3,0.4,x,0.6", true,
         [](const ImageEffects &e) { return e.sharpness == 0.4f && e.wbTint == 0.0f && e.shadow == 0.0f; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        GridConfig config = parse(kMinimal + "[effects]\n" + c.line + "\n");
        if (!c.applied) {
            // A dropped line must not even grow the list with a default record.
            EXPECT_TRUE(config.effects.empty());
            continue;
        }
        ASSERT_EQ(config.effects.size(), 1u);
        EXPECT_TRUE(c.check(config.effects[0]));
    }
}

TEST(GridConfigReader, EffectsIndexPlacement)
{
    std::string images = "[images]\n";
    // Eight images put the indices used below, 5 and 1, well inside the list.
    for (int i = 0; i < 8; ++i)
        images += "/img" + std::to_string(i) + ".jpg\n";
    const std::string head = images + "[outputs]\n/p.jpg\n[effects]\n";

    GridConfig c = parse(head + "5,0.7,0,0.5,0.5,0,0,0,0\n");
    // The list ends at the highest index read, 5, and so has 6 entries rather than one for each of
    // the 8 images.
    ASSERT_EQ(c.effects.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(c.effects[size_t(i)].brightness, 0.5f) << i;
    EXPECT_FLOAT_EQ(c.effects[5].brightness, 0.7f);

    // A later line replaces the whole record, without merging fields.
    c = parse(head + "1,0.7,0.3,0.5,0.5,0,0,0,0\n1,0.2,0,0.5,0.5,0,0,0,0\n");
    ASSERT_EQ(c.effects.size(), 2u);
    EXPECT_FLOAT_EQ(c.effects[1].brightness, 0.2f);
    // The 0.3 of the first line is gone.
    EXPECT_FLOAT_EQ(c.effects[1].contrast, 0.0f);
}

// An index is a number from the file: records that name no image are
// dropped rather than grown into a list of two thousand million entries.
TEST(GridConfigReader, EffectsIndexOutsideTheImagesIsDropped)
{
    // With one image only index 0 is in range. The indices before it are the largest int, a
    // negative one and one too large for 32 bits; the good record comes last to show that dropping
    // a line does not end the section.
    GridConfig c = parse(kMinimal
                         + "[effects]\n2147483647,0.7,0,0.5,0.5,0,0,0,0\n-1,0.7,0,0.5,0.5,0,0,0,0\n"
                           "99999999999999,0.7,0,0.5,0.5,0,0,0,0\n0,0.3,0,0.5,0.5,0,0,0,0\n");
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_FLOAT_EQ(c.effects[0].brightness, 0.3f);
}

TEST(GridConfigReader, FileThatIsNotARegularFileIsRefused)
{
    std::string dir = tv::testing::makeTempDir("cfg");
    GridConfig config;
    EXPECT_FALSE(ParseGridConfig(dir, config));
    EXPECT_FALSE(ParseGridConfig(dir + "/missing.txt", config));
    // This device never reports an end of file, so it has to be refused before anything tries to
    // read it whole.
    EXPECT_FALSE(ParseGridConfig("/dev/zero", config));
    EXPECT_FALSE(ParseGridConfig("", config));
    // The same directory with a proper file is accepted, which ties the refusals above to the
    // paths themselves.
    ASSERT_TRUE(tv::testing::writeFile(dir + "/ok.txt", std::vector<uint8_t>(kMinimal.begin(), kMinimal.end())));
    EXPECT_TRUE(ParseGridConfig(dir + "/ok.txt", config));
}

// A comma-decimal locale in the process (a Qt host sets the user's locale)
// must not change how numbers are written or read.
TEST(GridConfigReader, NumbersIgnoreTheLocale)
{
    const char *previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the pointer.
    std::string saved = previous ? previous : "C";
    // In this locale a C conversion such as strtod stops at the point, so 0.25 would read as 0.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/setup generates it";
    GridConfig c
        = parse("[settings]\ncutGridWidthMm=0.25\ndpi=299.5\n" + kMinimal + "[effects]\n0,0.75,0,0.5,0.5,0,0,0,0\n");
    std::string written = tv::num::formatG(0.25);
    // Restored before the checks, so that a failing ASSERT cannot leave the comma locale to the
    // tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_DOUBLE_EQ(c.settings.cutGridWidthMm, 0.25);
    EXPECT_DOUBLE_EQ(c.settings.dpi, 299.5);
    ASSERT_EQ(c.effects.size(), 1u);
    EXPECT_FLOAT_EQ(c.effects[0].brightness, 0.75f);
    EXPECT_EQ(written, "0.25");
}

} // namespace
} // namespace loomcell
