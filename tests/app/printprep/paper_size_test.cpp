/*
 * Checks how papers and printers are read from names and channel maps, how papers are classified,
 * and how the last used paper is found again in a printer's list. Parsing returns a result object,
 * so the tests look at isSuccess() before they read value() or failure(). Restoring tries the id,
 * then the size, then the name, then a default, and reports the step that matched as a path text.
 * The two helpers build expected papers and input maps.
 */
#include "app/model/paper_size.h"
#include "app/printprep/printer_model.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using tv::PaperSize;
using tv::channels::EncodableList;
using tv::channels::EncodableMap;
using tv::channels::EncodableValue;

namespace {

PaperSize paper(const QString &id, const QString &name, int width, int height, bool isDefault = false)
{
    return {id, name, width, height, isDefault, std::nullopt};
}

// Lets a test write plain text keys; a nested map has to be wrapped in an EncodableValue by the
// caller.
EncodableMap map(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    EncodableMap out;
    for (const auto &[key, value] : entries)
        out.emplace(EncodableValue(std::string(key)), value);
    return out;
}

} // namespace

TEST(PaperSize, FromNameKnowsTheTableAndKeepsOtherTextsAsTheyAre)
{
    struct Row
    {
        QString name;
        PaperSize expected;
    };
    // Table names match in any case and come back in the table's spelling, with its id and size.
    // Text outside the table becomes both id and name and gets the A4 size. Nothing is trimmed, so
    // "Letter " with a trailing space is unknown and yields 210 x 297 instead of 216 x 279.
    const Row rows[] = {
        {u"A4"_s, paper(u"A4"_s, u"A4"_s, 210, 297)},
        {u"a4"_s, paper(u"A4"_s, u"A4"_s, 210, 297)},
        {u"LETTER"_s, paper(u"Letter"_s, u"Letter"_s, 216, 279)},
        {u"4x6"_s, paper(u"4x6"_s, u"4x6 inch"_s, 102, 152)},
        {u"15X15"_s, paper(u"15x15"_s, u"15x15 cm"_s, 150, 150)},
        {u"Letter "_s, paper(u"Letter "_s, u"Letter "_s, 210, 297)},
        {u"Custom.1"_s, paper(u"Custom.1"_s, u"Custom.1"_s, 210, 297)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(PaperSize::fromName(row.name), row.expected);
    }
}

TEST(PaperSize, FromMapAppliesDefaultsAndRefusesWrongTypes)
{
    auto empty = PaperSize::fromMap({});
    ASSERT_TRUE(empty.isSuccess());
    EXPECT_EQ(empty.value(), paper(QString(), QString(), 210, 297));
    EXPECT_FALSE(empty.value().vendorOptions);

    // Width comes as a 32-bit and height as a 64-bit integer, since both kinds must be accepted.
    auto full = PaperSize::fromMap(map({{"id", "na_index-4x6_4x6in"},
                                        {"name", "4x6"},
                                        {"width", int32_t(101)},
                                        {"height", int64_t(152)},
                                        {"isDefault", true},
                                        {"vendorOptions", EncodableValue(map({{"tray", "2"}}))}}));
    ASSERT_TRUE(full.isSuccess());
    EXPECT_EQ(full.value().id, u"na_index-4x6_4x6in"_s);
    EXPECT_EQ(full.value().width, 101);
    EXPECT_EQ(full.value().height, 152);
    EXPECT_TRUE(full.value().isDefault);
    ASSERT_TRUE(full.value().vendorOptions);
    EXPECT_EQ(full.value().vendorOptions->value(u"tray"_s), u"2"_s);

    // A null entry counts as a missing one and is not a type error.
    auto nulls = PaperSize::fromMap(map({{"id", EncodableValue()}, {"name", EncodableValue()}}));
    ASSERT_TRUE(nulls.isSuccess());
    EXPECT_TRUE(nulls.value().id.isEmpty());

    // One wrong type fails the whole paper: a fractional width is not rounded, numeric text is not
    // parsed, and 1 is not taken as true. The check reaches into the values of vendorOptions.
    const EncodableMap wrong[] = {
        map({{"width", 210.5}}),
        map({{"height", "297"}}),
        map({{"id", int32_t(4)}}),
        map({{"isDefault", int32_t(1)}}),
        map({{"vendorOptions", "tray=2"}}),
        map({{"vendorOptions", EncodableValue(map({{"tray", int32_t(2)}}))}}),
    };
    for (const EncodableMap &m : wrong) {
        SCOPED_TRACE(tv::channels::debugString(EncodableValue(m)));
        auto result = PaperSize::fromMap(m);
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.failure().code, u"PARSE_ERROR"_s);
    }
}

TEST(PaperSize, FromItemTakesMapsAndNamesAndSkipsTheRest)
{
    auto fromMap = PaperSize::fromItem(EncodableValue(map({{"name", "x"}})));
    ASSERT_TRUE(fromMap.isSuccess());
    ASSERT_TRUE(fromMap.value());
    EXPECT_EQ(fromMap.value()->name, u"x"_s);

    auto fromName = PaperSize::fromItem(EncodableValue("a4"));
    ASSERT_TRUE(fromName.isSuccess());
    EXPECT_EQ(fromName.value(), paper(u"A4"_s, u"A4"_s, 210, 297));

    // Three outcomes have to stay apart: a paper, a success without a paper for items that are
    // neither map nor text, and a failure for a map with bad fields.
    for (const EncodableValue &other :
         {EncodableValue(int32_t(3)), EncodableValue(), EncodableValue(EncodableList {})}) {
        auto skipped = PaperSize::fromItem(other);
        ASSERT_TRUE(skipped.isSuccess());
        EXPECT_FALSE(skipped.value());
    }
    EXPECT_FALSE(PaperSize::fromItem(EncodableValue(map({{"width", "wide"}}))).isSuccess());
}

TEST(PaperName, NormalisesToTheMatchingAlphabet)
{
    // Letters become lower case, the multiplication sign becomes x, and digits and round brackets
    // stay. Spaces, dots, dashes, quotes and inch marks vanish. Letters outside ASCII are dropped,
    // not replaced by a base letter, so "Ärger’s" ends up as "rgers".
    const std::pair<QString, QString> rows[] = {
        {u"4×6 in."_s, u"4x6in"_s},
        {u"A4 (210 x 297 mm)"_s, u"a4(210x297mm)"_s},
        {u"5″×7″"_s, u"5x7"_s},
        {u"Photo 6x8 – “Glossy”"_s, u"photo6x8glossy"_s},
        {u"Ärger’s 10-15 😀"_s, u"rgers1015"_s},
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(tv::normalizePaperName(text), expected);
    }
}

TEST(PaperClass, ByNameOrBySizeWithin8Millimetres)
{
    struct Row
    {
        const char *tag;
        PaperSize paper;
        bool a4;
        bool is6x8;
        bool is4x6;
    };
    // Sizes such as 100 x 100 or 1 x 1 match no class, so in those rows the text alone decides;
    // the "Custom" rows depend on size alone, in either orientation. The 8 mm limit is inclusive:
    // 211 - 203 = 8 still counts as 6x8, 212 does not. The classes do not exclude each other. Id
    // and name are searched as one joined text, so "4" and "x6" together make 4x6.
    const Row rows[] = {
        {"A4 by name", paper(u"x"_s, u"A4"_s, 100, 100), true, false, false},
        {"A4 landscape by size", paper(u"x"_s, u"Custom"_s, 297, 210), true, false, false},
        {"6x8 in brackets", paper(u"x"_s, u"Photo (6x8)"_s, 100, 100), false, true, false},
        {"6x8 by size", paper(u"x"_s, u"Custom"_s, 152, 203), false, true, false},
        {"6x8 long side 211", paper(u"x"_s, u"Custom"_s, 152, 211), false, true, false},
        {"long side 212 is too far", paper(u"x"_s, u"Custom"_s, 152, 212), false, false, false},
        {"4x6 by id", paper(u"4x6"_s, u"Postcard"_s, 100, 100), false, false, true},
        {"4x6 by size", paper(u"x"_s, u"Custom"_s, 102, 152), false, false, true},
        {"both classes by name", paper(u"a4"_s, u"6x8"_s, 1, 1), true, true, false},
        {"id and name run together", paper(u"4"_s, u"x6"_s, 1, 1), false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(tv::isA4Paper(row.paper), row.a4);
        EXPECT_EQ(tv::is6x8Paper(row.paper), row.is6x8);
        EXPECT_EQ(tv::is4x6Paper(row.paper), row.is4x6);
    }
}

TEST(PaperRestore, ById_BySize_ByName_ThenDefault)
{
    // The default paper stands last, which keeps "default" apart from "first in the list".
    const std::vector<PaperSize> papers = {
        paper(u"A4"_s, u"A4"_s, 210, 297),
        paper(u"P1"_s, u"Postcard"_s, 102, 152),
        paper(u"P2"_s, u"4x6"_s, 100, 150),
        paper(u"L"_s, u"Letter"_s, 216, 279, true),
    };
    struct Row
    {
        const char *tag;
        tv::LastPaper last;
        QString id;
        QString path;
    };
    // P2 is found by id although the remembered 102 x 152 is the size of P1, so the id wins over
    // the size. In the second row the size wins over the name: 152 x 102 is matched regardless of
    // orientation and gives P1, not A4. Names match in any case and with the sides swapped, so
    // "6x4" finds "4x6". L is both the "letter" match and the default, which is why the path is
    // compared as well.
    const Row rows[] = {
        {"by id", {u"P2"_s, std::nullopt, 102, 152}, u"P2"_s, u"by-id(P2)"_s},
        {"unknown id falls to size, whatever the name",
         {u"gone"_s, u"A4"_s, 152, 102},
         u"P1"_s,
         u"by-mm(102.0x152.0 tol=8)"_s},
        {"swapped name", {std::nullopt, u"6x4"_s, std::nullopt, std::nullopt}, u"P2"_s, u"by-name(6x4)"_s},
        {"name needs both sides for size",
         {std::nullopt, u"letter"_s, 216, std::nullopt},
         u"L"_s,
         u"by-name(letter)"_s},
        {"nothing matches: the default paper", {u"gone"_s, u"A3"_s, 420, 297}, u"L"_s, u"default"_s},
        {"empty name is not searched", {std::nullopt, u""_s, std::nullopt, std::nullopt}, u"L"_s, u"default"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const tv::PaperRestore restored = tv::restorePaperSelection(papers, row.last);
        ASSERT_TRUE(restored.paper);
        EXPECT_EQ(restored.paper->id, row.id);
        EXPECT_EQ(restored.path, row.path);
    }

    // Without a default paper the first one is taken; an empty list selects nothing.
    const std::vector<PaperSize> noDefault = {papers[1], papers[2]};
    EXPECT_EQ(tv::restorePaperSelection(noDefault, {}).paper->id, u"P1"_s);
    EXPECT_FALSE(tv::restorePaperSelection({}, {u"A4"_s, {}, {}, {}}).paper);
}

TEST(PaperLists, FallbackListAndFailureHandOn)
{
    const auto papers = tv::fallbackPaperList();
    ASSERT_EQ(papers.size(), 3u);
    // In the fallback list A4 is the default paper; the other two are not.
    EXPECT_EQ(papers[0], paper(u"A4"_s, u"A4"_s, 210, 297, true));
    EXPECT_EQ(papers[1], paper(u"Letter"_s, u"Letter"_s, 216, 279));
    EXPECT_EQ(papers[2], paper(u"4x6"_s, u"4x6 inch"_s, 102, 152));

    const auto failure = tv::GeneralFailure(u"offline"_s, u"PRINTER_ERROR"_s);
    auto list = tv::paperListFailure(failure);
    ASSERT_FALSE(list.isSuccess());
    EXPECT_EQ(list.failure(), failure);
}

TEST(PrinterModel, FromMapDefaultsAndRoundTrip)
{
    // Name and displayName are enough; a printer that says nothing about its state counts as
    // online.
    auto minimal = tv::PrinterModel::fromMap(map({{"name", "dnp"}, {"displayName", "DNP DS620"}}));
    ASSERT_TRUE(minimal.isSuccess());
    EXPECT_FALSE(minimal.value().isDefault);
    EXPECT_TRUE(minimal.value().isOnline);
    EXPECT_EQ(minimal.value().supportedPaperSizes, (QStringList {u"A4"_s, u"Letter"_s}));
    EXPECT_FALSE(minimal.value().description);
    EXPECT_FALSE(minimal.value().supportsColor);

    const auto entries = minimal.value().toEntries();
    QStringList keys;
    for (const auto &entry : entries)
        keys << entry.first;
    // Keys are compared in order, and fields without a value are still listed: entry 4, the
    // description, is present but null.
    EXPECT_EQ(keys,
              (QStringList {u"name"_s, u"displayName"_s, u"isDefault"_s, u"isOnline"_s, u"description"_s,
                            u"supportedPaperSizes"_s, u"supportedQualities"_s, u"supportedColorModes"_s,
                            u"supportsDuplex"_s, u"supportsColor"_s}));
    EXPECT_TRUE(entries[4].second.isNull());

    auto full = tv::PrinterModel::fromMap(map({{"name", "p"},
                                               {"displayName", "P"},
                                               {"isDefault", true},
                                               {"isOnline", false},
                                               {"description", "office"},
                                               {"supportedPaperSizes", EncodableValue(EncodableList {"4x6"})},
                                               {"supportedQualities", EncodableValue(EncodableList {"high"})},
                                               {"supportsDuplex", false}}));
    ASSERT_TRUE(full.isSuccess());
    // Reading back what toMap() wrote must give an equal printer. The input leaves out
    // supportedColorModes and supportsColor, so unset fields have to survive the trip too.
    auto back = tv::PrinterModel::fromMap(full.value().toMap());
    ASSERT_TRUE(back.isSuccess());
    EXPECT_EQ(back.value(), full.value());

    // The name is required, and a list field must be a list of texts: a bare "A4" or a number
    // inside the list is refused.
    const EncodableMap wrong[] = {
        map({{"displayName", "P"}}),
        map({{"name", "p"}, {"displayName", int32_t(1)}}),
        map({{"name", "p"}, {"displayName", "P"}, {"supportedPaperSizes", "A4"}}),
        map({{"name", "p"}, {"displayName", "P"}, {"supportedColorModes", EncodableValue(EncodableList {int32_t(1)})}}),
    };
    for (const EncodableMap &m : wrong) {
        SCOPED_TRACE(tv::channels::debugString(EncodableValue(m)));
        EXPECT_FALSE(tv::PrinterModel::fromMap(m).isSuccess());
    }
}
