// The rules that turn a printer's consumables answers into a supply
// reading, row by row: count pairs, meaningful names, the integer keyword
// rules, and the queue's marker and supply attributes as entries.

#include "host/printing/supply_levels.h"
#include "host/printing/supply_reading.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>

namespace tv::host {
namespace {

// The outputs are compared only on rows that match, so this test does not fix what a failed parse
// leaves in them.
TEST(SupplyRules, CountPairs)
{
    struct Row
    {
        const char *text;
        bool found;
        int32_t remaining;
        int32_t total;
    };
    // A pair needs a slash between its numbers and a total above zero. "0/5" is accepted because a
    // remaining count of 0 is a valid reading, while "0/0 then 3/10" is refused outright: the
    // parser does not move on to the 3/10.
    const Row rows[] = {
        {"120 / 400", true, 120, 400},
        {"120/400", true, 120, 400},
        {"left 5/10 of 3/4", true, 5, 10}, // only the first pair counts
        {"0/0 then 3/10", false, 0, 0}, // the first pair has no total
        {"0/5", true, 0, 5},
        {"99999999999/400", false, 0, 0}, // does not fit 32 bits
        {"12 of 400", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        int32_t remaining = -1;
        int32_t total = -1;
        // A wrong verdict ends the whole test here, so the rows after it are not tried; a wrong
        // number further down only marks its own row as failed.
        ASSERT_EQ(ParseCountPair(row.text, &remaining, &total), row.found);
        if (row.found) {
            EXPECT_EQ(remaining, row.remaining);
            EXPECT_EQ(total, row.total);
        }
    }
}

// The text after the first colon is what counts, with spaces, line ends and quotes trimmed from
// both ends. "a: b: c" therefore gives "b: c", and what is left must hold more than zeros and
// dashes: "Name: 0-0" comes down to "0-0" and is refused.
TEST(SupplyRules, MeaningfulText)
{
    struct Row
    {
        const char *text;
        const char *out; // null: nothing meaningful
    };
    const Row rows[] = {
        {"Model: DS-RX1", "DS-RX1"}, {"  '6x4 (PC)'\r\n", "6x4 (PC)"},
        {"Name: 0-0", nullptr},      {"000", nullptr},
        {"a: b: c", "b: c"},         {"\"\"", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The start value proves that a refusal leaves the caller's string as it was; an empty
        // start could not tell that from a string that had been cleared.
        std::string out = "unchanged";
        ASSERT_EQ(ExtractMeaningfulText(row.text, &out), row.out != nullptr);
        EXPECT_EQ(out, row.out ? row.out : "unchanged");
    }
}

BidiEntry intAt(const char *path, int32_t v)
{
    BidiEntry e;
    e.path = path;
    e.type = BidiType::Int;
    e.intValue = v;
    return e;
}

// String, Enum and Text entries all carry their value in the text field, so the rows below pass a
// type where they want to show that each of them is read.
BidiEntry textAt(const char *path, const char *text, BidiType type = BidiType::String)
{
    BidiEntry e;
    e.path = path;
    e.type = type;
    e.text = text;
    return e;
}

// Each number is kept apart from its known flag because the two can differ: a capacity of 400 is
// expected as total 400 with totalKnown still false. The strings default to empty, so a row that
// expects no text can stop after the six level and count values.
struct Expected
{
    bool levelKnown;
    int32_t level;
    bool remainingKnown;
    int32_t remaining;
    bool totalKnown;
    int32_t total;
    std::string name = {};
    std::string type = {};
    std::string message = {};
};

TEST(SupplyRules, EntriesApplyByTheirPaths)
{
    struct Row
    {
        const char *tag;
        std::vector<BidiEntry> entries;
        Expected expected;
    };
    // Both values sit under the path that gives a level for an integer, as the first row shows. If
    // the type were ignored, a level of 1 or 40 would turn up in the row that expects no change.
    BidiEntry boolean = intAt("\\Printer.Consumables.Level", 1);
    boolean.type = BidiType::Bool;
    BidiEntry real;
    real.path = "\\Printer.Consumables.Level";
    real.type = BidiType::Float;
    real.floatValue = 40;
    // Within a row the entries apply in order, and the first value for a field holds. With
    // CurrentLevel 40 and then 35, the level is free for the 40, so the 35 goes to the remaining
    // count. Likewise a capacity of 400 is not replaced by the later 300, and "DS-RX1" is not
    // replaced by "Other".
    const Row rows[] = {
        {"a level above 100 is 100", {intAt("\\Printer.Consumables.Level", 130)}, {true, 100, false, 0, false, 0}},
        {"currentlevel sets the level, then the remaining count",
         {intAt("\\X.CurrentLevel", 40), intAt("\\X.CurrentLevel", 35)},
         {true, 40, true, 35, false, 0}},
        {"a negative level is left out", {intAt("\\X.Level", -2)}, {false, 0, false, 0, false, 0}},
        {"a capacity sets the total without making it known",
         {intAt("\\X.MaxCapacity", 400), intAt("\\X.Total", 300)},
         {false, 0, false, 0, false, 400}},
        {"a count pair gives remaining, total and the message; a later one changes nothing",
         {textAt("\\X.Status", "120 / 400"), textAt("\\X.Status", "110 / 400")},
         {false, 0, true, 120, true, 400, "", "", "120 / 400"}},
        {"a pair under a name path also names, when the name means something",
         {textAt("\\X.Name", "Model: DS-RX1"), textAt("\\X.Name", "Other")},
         {false, 0, false, 0, false, 0, "DS-RX1"}},
        {"a name of zeros leaves the name empty", {textAt("\\X.Name", "Name: 0-0")}, {false, 0, false, 0, false, 0}},
        {"type is trimmed and kept once",
         {textAt("\\X.Type", " 'ink-ribbon' ", BidiType::Enum), textAt("\\X.Type", "toner")},
         {false, 0, false, 0, false, 0, "", "ink-ribbon"}},
        {"a message path gives the message once",
         {textAt("\\X.Message", "Ribbon low", BidiType::Text), textAt("\\X.Message", "later")},
         {false, 0, false, 0, false, 0, "", "", "Ribbon low"}},
        {"bool and float values change nothing", {boolean, real}, {false, 0, false, 0, false, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new reading for each row, because values already set in it decide how later entries
        // are taken.
        SupplyReading r;
        ApplyBidiResponse(row.entries, r);
        EXPECT_EQ(r.levelKnown, row.expected.levelKnown);
        EXPECT_EQ(r.level, row.expected.level);
        EXPECT_EQ(r.remainingKnown, row.expected.remainingKnown);
        EXPECT_EQ(r.remaining, row.expected.remaining);
        EXPECT_EQ(r.totalKnown, row.expected.totalKnown);
        EXPECT_EQ(r.total, row.expected.total);
        EXPECT_EQ(r.name, row.expected.name);
        EXPECT_EQ(r.type, row.expected.type);
        EXPECT_EQ(r.message, row.expected.message);
    }
}

// Type and message describe a supply without saying how much is left, so the two together are not
// enough. The flag alone then makes the reading useful, with the count itself left at its default.
TEST(SupplyRules, UsefulNeedsACountALevelOrAName)
{
    SupplyReading r;
    r.type = "ink-ribbon";
    r.message = "ok";
    EXPECT_FALSE(r.useful());
    r.remainingKnown = true; // a remaining count of 0 is a reading
    EXPECT_TRUE(r.useful());
}

TEST(SupplyRules, ValueTextsAndHexPreview)
{
    BidiEntry real;
    real.type = BidiType::Float;
    // 2.5 has an exact binary form, so the six printed decimals are exact as well.
    real.floatValue = 2.5f;
    EXPECT_EQ(BidiValueToText(real), "2.500000");
    EXPECT_EQ(BidiValueToText(intAt("", -7)), "-7");
    BidiEntry blob;
    blob.type = BidiType::Blob;
    EXPECT_EQ(BidiValueToText(blob), "(bidiType 7)");

    // Bytes are printed in pairs with a space after each full pair, so the complete dump ends in a
    // space. With a limit of 3, the third byte stands alone as "64" and dots take the place of the
    // other five.
    const unsigned char deck[] = {0x0a, 0x00, 0x64, 0x00, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(HexPreview(deck, 8, 96), "0a00 6400 ffff ffff ");
    EXPECT_EQ(HexPreview(deck, 8, 3), "0a00 64...");
}

// Fills the integers and also the same numbers as decimal texts, so a reader of either form finds
// the values.
print::Attribute integers(const char *name, std::vector<int> values)
{
    print::Attribute a;
    a.name = name;
    a.syntax = "integer";
    a.integers = values;
    for (int v : values)
        a.texts.push_back(std::to_string(v));
    return a;
}

print::Attribute texts(const char *name, std::vector<std::string> values)
{
    print::Attribute a;
    a.name = name;
    a.syntax = "keyword";
    a.texts = std::move(values);
    return a;
}

// The marker attributes are parallel lists: position 0 in each describes the ribbon, position 1
// the ink. The remaining count of 120 appears only in the message, so it shows that the message is
// parsed as a count pair. Name and type come from the first marker, since the first value for a
// field holds.
TEST(SupplyRules, MarkersReadLikeAConsumablesAnswer)
{
    const std::vector<print::Attribute> queue = {
        texts("marker-names", {"Ribbon", "Ink"}), texts("marker-types", {"ink-ribbon", "ink"}),
        integers("marker-levels", {30, -1}),      integers("marker-high-levels", {400, 100}),
        texts("marker-message", {"120/400"}),
    };
    SupplyReading r;
    ApplyBidiResponse(markerEntries(queue), r);
    EXPECT_TRUE(r.levelKnown);
    EXPECT_EQ(r.level, 30);
    EXPECT_TRUE(r.remainingKnown);
    EXPECT_EQ(r.remaining, 120);
    EXPECT_TRUE(r.totalKnown);
    EXPECT_EQ(r.total, 400);
    EXPECT_EQ(r.name, "Ribbon");
    EXPECT_EQ(r.type, "ink-ribbon");
    EXPECT_EQ(r.message, "120/400");

    // The unknown level (-1) of the second marker and its percent high
    // level give no entries.
    for (const BidiEntry &e : markerEntries(queue))
        EXPECT_NE(e.path, "\\Printer.Consumables.Ink.Level");
}

// The unit decides where a level goes. The ribbon's 250 in unit "other" is a count and becomes the
// remaining number with 400 as its total, while the toner's 40 in percent becomes the level. The
// toner's capacity of 100 does not replace the 400. Descriptions go with supplies by position, and
// the first one names the reading.
TEST(SupplyRules, PrinterSupplyValuesReadByTheirUnit)
{
    const std::vector<print::Attribute> device = {
        texts("printer-supply",
              {"index=1;type=ribbonWax;maxcapacity=400;level=250;unit=other;",
               "index=2;type=toner;maxcapacity=100;level=40;unit=percent;"}),
        texts("printer-supply-description", {"6x4 (PC)", "Toner"}),
    };
    SupplyReading r;
    ApplyBidiResponse(supplyEntries(device), r);
    EXPECT_TRUE(r.levelKnown);
    EXPECT_EQ(r.level, 40);
    EXPECT_TRUE(r.remainingKnown);
    EXPECT_EQ(r.remaining, 250);
    EXPECT_EQ(r.total, 400);
    EXPECT_FALSE(r.totalKnown) << "the probe's fix-up decides";
    EXPECT_EQ(r.name, "6x4 (PC)");
}

// Reads in binary so that the line ends compare byte for byte. A file that cannot be opened gives
// an empty string.
std::string diagText()
{
    std::ifstream in(supplyDiagPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SupplyDiagFile, TruncatesEscapesAndNeverFollowsALink)
{
    const std::string path = supplyDiagPath();
    ASSERT_FALSE(path.empty());
    SupplyDiagLog("old");
    // Passing true empties the file first, which is why "old" is absent from the text expected
    // below.
    SupplyDiagLog("==== first ====", true);
    // The value carries a line end of its own, which written raw would start a second line that
    // looks like a result. Each control byte has to come out as \x and two hex digits, so the only
    // real line ends are those the logger adds.
    std::string forged = "name='a";
    forged += "\r\nResult: useful=yes";
    forged += '\x01';
    SupplyDiagLog(forged);
    EXPECT_EQ(diagText(), "==== first ====\r\nname='a\\x0d\\x0aResult: useful=yes\\x01\r\n");

    // Each line also goes to standard error, tagged.
    const std::string echo = path + ".stderr";
    // Keeps a copy of the real standard error to put back later. The sink is checked before the
    // switch, because an ASSERT that returned after it would leave the rest of the run writing to
    // the echo file.
    const int saved = ::dup(2);
    const int sink = ::open(echo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sink, 0);
    std::fflush(stderr);
    ::dup2(sink, 2);
    SupplyDiagLog("driver='x'");
    // Anything still buffered must go out while descriptor 2 points at the sink; after the switch
    // back it would land in the real standard error and be missing from the echo.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(sink);
    std::ifstream echoed(echo);
    // The echo ends in a plain \n, unlike the \r\n in the log file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(echoed), {}), "[PrinterSupply] driver='x'\n");
    std::filesystem::remove(echo);

    // A link planted in its place is not followed: the line is lost.
    const std::string target = path + ".target";
    // The temporary stream closes at the end of this statement, so "keep" is on disk before the
    // log call. The log file has to go next, since a link cannot be created over an existing name.
    std::ofstream(target) << "keep";
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    // Logs in the truncating mode, which would empty the target if the link were followed.
    SupplyDiagLog("==== second ====", true);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    // Removing the link leaves its target in place, so each needs a removal of its own.
    std::filesystem::remove(path);
    std::filesystem::remove(target);
}

} // namespace
} // namespace tv::host
