// The stored print settings read back field by field with their
// fall-backs, written in their fixed form, merged by the last-paper save,
// and the user's margin presets.

#include "app/core/preferences.h"
#include "app/printui/print_prefs.h"

#include "support/test_env.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace tv {

// Failures print the record as its JSON.
void PrintTo(const PrintPrefs &prefs, std::ostream *os)
{
    *os << prefs.toJson().dump();
}

namespace {

// Gives each test a preferences file in a fresh temporary folder, with direct access to the raw
// text of the print record, so a test can store text that save() would not write and see exactly
// what was written.
class PrintPrefsTest : public ::testing::Test
{
protected:
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("prefs") + "/prefs.json")};

    void store(const char *text) { ASSERT_TRUE(prefs.setString(u"print_prefs_v2"_s, QString::fromUtf8(text))); }
    QString stored() const { return prefs.getString(u"print_prefs_v2"_s).value_or(u"(none)"_s); }
};

TEST_F(PrintPrefsTest, StoredRecordReadsFieldByFieldWithItsFallBacks)
{
    // Each row's function changes only what its record should alter in the defaults, so every
    // field it leaves alone is checked against its default too. A bad value inside a section
    // usually costs just that value, but in the last rows a part of the wrong kind drops the whole
    // record: remember is false in the text and still reads true.
    const struct
    {
        const char *tag;
        const char *stored; // null: nothing stored
        std::function<void(PrintPrefs &)> expect; // applied to the defaults
    } rows[] = {
        {"nothing stored", nullptr, [](PrintPrefs &) {}},
        {"an empty record keeps 1.5 mm margins, never 0", "{}", [](PrintPrefs &) {}},
        {"a missing margin is 1.5 mm", R"({"marginsMm":{"top":2,"left":"0.5"}})",
         [](PrintPrefs &p) {
             // Numbers written as text are read too, so "0.5" gives 0.5. Right and bottom are
             // absent and keep 1.5.
             p.marginTopMm = 2;
             p.marginLeftMm = 0.5;
         }},
        {"an unreadable margin is 1.5 mm", R"({"marginsMm":{"top":"edge","right":true}})", [](PrintPrefs &) {}},
        {"remember false", R"({"remember":false})", [](PrintPrefs &p) { p.remember = false; }},
        {"remember 0 stays true", R"({"remember":0})", [](PrintPrefs &) {}},
        {"remember as text", R"({"remember":"false"})", [](PrintPrefs &) {}},
        {"remember null", R"({"remember":null})", [](PrintPrefs &) {}},
        {"cut grid and gamma prompt only for true itself",
         R"({"cutGrid":{"show":1},"quality":{"promptGammaBeforePrint":"true"}})", [](PrintPrefs &) {}},
        {"cut grid and gamma prompt on",
         R"({"cutGrid":{"show":true,"widthMm":0.2,"color":"black"},"quality":{"promptGammaBeforePrint":true}})",
         [](PrintPrefs &p) {
             // The switch needs a real JSON true; the row above shows that 1 and the text "true"
             // leave both switches off.
             p.showCutGrid = true;
             p.cutGridWidthMm = 0.2;
             p.cutGridColor = u"black"_s;
             p.promptGammaBeforePrint = true;
         }},
        {"a null colour is dark grey", R"({"cutGrid":{"color":null}})", [](PrintPrefs &) {}},
        {"quality 0 reads 1, 150 reads 100", R"({"quality":{"printJpegQuality":0,"exportJpegQuality":150}})",
         [](PrintPrefs &p) {
             // Quality is held to the range 1 to 100, so a number outside it moves to the nearer
             // end and does not fall back to 95.
             p.printJpegQuality = 1;
             p.exportJpegQuality = 100;
         }},
        {"quality as whole text, and a fraction as text falls back",
         R"({"quality":{"printJpegQuality":"90","exportJpegQuality":"90.5"}})",
         [](PrintPrefs &p) { p.printJpegQuality = 90; }},
        {"a number is truncated", R"({"quality":{"printJpegQuality":89.9,"printDpi":1200.7}})",
         [](PrintPrefs &p) {
             // The fraction is cut off, not rounded: 89.9 gives 89.
             p.printJpegQuality = 89;
             p.printDpi = 1200;
         }},
        {"gamma 3.5 reads 2.0", R"({"quality":{"gammaCorrectionFactor":3.5}})",
         [](PrintPrefs &p) { p.gammaCorrectionFactor = 2.0; }},
        {"gamma -1 reads 0.0", R"({"quality":{"gammaCorrectionFactor":-1}})",
         [](PrintPrefs &p) { p.gammaCorrectionFactor = 0.0; }},
        {"layout", R"({"layout":{"rows":"3","columns":4}})",
         [](PrintPrefs &p) {
             p.rows = 3;
             p.columns = 4;
         }},
        {"paper width 0 is none, 101.9 is 101",
         R"({"lastPaper":{"id":"4x6","name":"4x6 inch","width":0,"height":101.9}})",
         [](PrintPrefs &p) {
             p.lastPaperSizeId = u"4x6"_s;
             p.lastPaperName = u"4x6 inch"_s;
             // The width is left unset, because a stored 0 counts as no width at all.
             p.lastPaperHeightMm = 101;
         }},
        {"the record's paper id wins over the paper's", R"({"lastPaperSizeId":"A","lastPaper":{"id":"B"}})",
         [](PrintPrefs &p) { p.lastPaperSizeId = u"A"_s; }},
        {"the paper's id without one of the record", R"({"lastPrinter":"TV_Photo","lastPaper":{"id":"B"}})",
         [](PrintPrefs &p) {
             // The id inside the paper is used only when the record has none at its top level, as
             // the row before shows.
             p.lastPrinter = u"TV_Photo"_s;
             p.lastPaperSizeId = u"B"_s;
         }},
        // Records that are not ours read as the defaults.
        {"a list", "[1,2]", [](PrintPrefs &) {}},
        {"not JSON", "{\"remember\":", [](PrintPrefs &) {}},
        {"margins as a list", R"({"remember":false,"marginsMm":[1,2,3,4]})", [](PrintPrefs &) {}},
        {"a printer that is a number", R"({"remember":false,"lastPrinter":7})", [](PrintPrefs &) {}},
        {"a paper name that is a number", R"({"remember":false,"lastPaper":{"name":4}})", [](PrintPrefs &) {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // Removes the previous row's record, which the row with nothing stored depends on.
        ASSERT_TRUE(prefs.clearAll());
        if (row.stored)
            store(row.stored);
        PrintPrefs expected = PrintPrefs::defaults();
        row.expect(expected);
        EXPECT_EQ(PrintPrefs::load(prefs), expected);
    }
}

TEST_F(PrintPrefsTest, JsonFormIsFixedAndReadsBack)
{
    // The text is compared whole, so the order of the keys is part of the form. Values not set are
    // written as null, and a whole-number margin or gamma keeps its ".0".
    EXPECT_EQ(PrintPrefs::defaults().toJson().dump(),
              R"({"remember":true,"lastPrinter":null,"lastPaperSizeId":null,)"
              R"("lastPaper":{"id":null,"name":null,"width":null,"height":null},)"
              R"("marginsMm":{"top":1.5,"right":1.5,"bottom":1.5,"left":1.5},"layout":{"rows":2,"columns":2},)"
              R"("cutGrid":{"show":false,"widthMm":0.5,"color":"darkGray"},)"
              R"("quality":{"printDpi":600,"printJpegQuality":95,"exportDpi":600,"exportJpegQuality":95,)"
              R"("gammaCorrectionFactor":1.0,"promptGammaBeforePrint":false}})");

    PrintPrefs p;
    p.lastPrinter = u"DNP DS620"_s;
    // One field fills two places in the text: lastPaperSizeId and the id inside lastPaper.
    p.lastPaperSizeId = u"w288h432"_s;
    p.lastPaperName = u"4x6 inch"_s;
    p.lastPaperWidthMm = 101;
    p.lastPaperHeightMm = 152;
    p.marginTopMm = 1.4;
    p.marginRightMm = 1.6;
    p.marginBottomMm = 1.1;
    // A margin of 0 is a real choice: it is written as 0.0 and reads back as 0, whereas a missing
    // margin would read as 1.5.
    p.marginLeftMm = 0;
    p.rows = 3;
    p.columns = 1;
    p.showCutGrid = true;
    p.cutGridWidthMm = 0.15;
    p.cutGridColor = u"gray"_s;
    p.printDpi = 300;
    p.printJpegQuality = 90;
    p.gammaCorrectionFactor = 1.25;
    p.promptGammaBeforePrint = true;
    EXPECT_EQ(p.toJson().dump(),
              R"({"remember":true,"lastPrinter":"DNP DS620","lastPaperSizeId":"w288h432",)"
              R"("lastPaper":{"id":"w288h432","name":"4x6 inch","width":101,"height":152},)"
              R"("marginsMm":{"top":1.4,"right":1.6,"bottom":1.1,"left":0.0},"layout":{"rows":3,"columns":1},)"
              R"("cutGrid":{"show":true,"widthMm":0.15,"color":"gray"},)"
              R"("quality":{"printDpi":300,"printJpegQuality":90,"exportDpi":600,"exportJpegQuality":95,)"
              R"("gammaCorrectionFactor":1.25,"promptGammaBeforePrint":true}})");

    ASSERT_TRUE(PrintPrefs::save(prefs, p).isSuccess());
    // Exact equality holds for fractions such as 1.4 and 0.15, because the JSON library writes
    // enough digits to restore the same double.
    EXPECT_EQ(PrintPrefs::load(prefs), p);
}

TEST_F(PrintPrefsTest, LastPaperSaveMergesIntoTheStoredRecord)
{
    // Deliberately partial: it has no margins, and its layout has only rows. The expected results
    // show that the save leaves such gaps as they are and does not fill in defaults.
    const char *full = R"({"remember":true,"lastPrinter":"old","lastPaperSizeId":"A4",)"
                       R"("lastPaper":{"id":"A4","name":"A4","width":210,"height":297},"layout":{"rows":3}})";
    const struct
    {
        const char *tag;
        const char *before; // null: nothing stored
        std::optional<QString> printer;
        // The values are id, name, width and height. An empty one leaves the stored value alone,
        // or is left out when there is none, so the "[1,2]" rows end with just the keys that were
        // given.
        LastPaperUpdate paper;
        const char *after;
    } rows[] = {
        {"only a printer keeps the paper",
         full,
         u"new"_s,
         {},
         R"({"remember":true,"lastPrinter":"new","lastPaperSizeId":"A4",)"
         R"("lastPaper":{"id":"A4","name":"A4","width":210,"height":297},"layout":{"rows":3}})"},
        {"id and name keep the sizes, the record's id stays",
         full,
         std::nullopt,
         {u"4x6"_s, u"4x6 inch"_s, {}, {}},
         R"({"remember":true,"lastPrinter":"old","lastPaperSizeId":"A4",)"
         R"("lastPaper":{"id":"4x6","name":"4x6 inch","width":210,"height":297},"layout":{"rows":3}})"},
        {"a stored list starts over",
         "[1,2]",
         u"P"_s,
         {u"A4"_s, {}, 210, 297},
         R"({"lastPrinter":"P","lastPaper":{"id":"A4","width":210,"height":297}})"},
        {"without a printer it is left out",
         "[1,2]",
         std::nullopt,
         {u"A4"_s, {}, {}, {}},
         R"({"lastPaper":{"id":"A4"}})"},
        {"nothing stored", nullptr, u"P"_s, {}, R"({"lastPrinter":"P","lastPaper":{}})"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        ASSERT_TRUE(prefs.clearAll());
        if (row.before)
            store(row.before);
        ASSERT_TRUE(saveLastPaperAndPrinter(prefs, row.printer, row.paper).isSuccess());
        // Compared as raw text, so a key that was added, dropped or moved would be noticed;
        // reading through load() would hide it behind the fall-backs.
        EXPECT_EQ(stored(), QString::fromUtf8(row.after));
    }
    // What the start-over left behind still prints with margins.
    const PrintPrefs after = PrintPrefs::load(prefs);
    // This reads the record of the last row, which holds a printer and an empty paper. The margins
    // therefore come from the fall-back of 1.5.
    EXPECT_EQ(after.lastPrinter, u"P"_s);
    EXPECT_EQ(after.marginTopMm, 1.5);
    EXPECT_EQ(after.marginLeftMm, 1.5);
}

TEST_F(PrintPrefsTest, MarginPresetsLoadAddAndDelete)
{
    const QString key = u"user_margin_presets_v1"_s;
    // Presets have fall-backs of their own: a missing or null margin reads 0, not the 1.5 of the
    // print record, and a missing id reads as an empty string. A margin written as text is still
    // read, so "1.2" gives 1.2.
    ASSERT_TRUE(prefs.setString(key, uR"([{"name":"Only"},{"id":"x","name":"Text","top":"1.2","left":null}])"_s));
    const std::vector<MarginPreset> loaded = loadMarginPresets(prefs);
    // Has to hold before the entries are indexed.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], (MarginPreset {QString(), u"Only"_s, 0, 0, 0, 0}));
    EXPECT_EQ(loaded[1], (MarginPreset {u"x"_s, u"Text"_s, 1.2, 0, 0, 0}));

    // In turn: a record where a list belongs, a list with a number in it, an id that is a number,
    // and text that is cut short. One bad entry empties the whole list, even when the entry before
    // it is readable.
    for (const char *broken : {R"({"id":"x"})", R"([{"id":"x"},3])", R"([{"id":5}])", "[{"}) {
        SCOPED_TRACE(broken);
        ASSERT_TRUE(prefs.setString(key, QString::fromUtf8(broken)));
        EXPECT_TRUE(loadMarginPresets(prefs).empty());
    }

    // After a broken list the next preset is the only one.
    const Result<MarginPreset> added = addMarginPreset(prefs, u"Wide"_s, 45.0, -2.0, 1.26, 2.04);
    ASSERT_TRUE(added.isSuccess());
    // The form of a random UUID in lower case without braces: the third group starts with its
    // version, 4, and the fourth with 8, 9, a or b.
    static const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    EXPECT_TRUE(uuid.match(added.value().id).hasMatch()) << added.value().id.toStdString();
    // The id differs on each run, so the expected text is built around the returned one, which
    // also shows that the caller gets the id that was stored.
    EXPECT_EQ(prefs.getString(key),
              uR"([{"id":")"_s + added.value().id
                  + uR"(","name":"Wide","top":45.0,"right":-2.0,"bottom":1.26,"left":2.04}])"_s);

    // Two presets share the id "a" with another between them; deleting by id has to remove both
    // and keep "b".
    ASSERT_TRUE(
        saveMarginPresets(
            prefs, {{u"a"_s, u"A"_s, 1, 1, 1, 1}, {u"b"_s, u"B"_s, 2, 2, 2, 2}, {u"a"_s, u"A again"_s, 3, 3, 3, 3}})
            .isSuccess());
    ASSERT_TRUE(deleteMarginPreset(prefs, u"a"_s).isSuccess());
    const std::vector<MarginPreset> left = loadMarginPresets(prefs);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, u"b"_s);
}

} // namespace
} // namespace tv
