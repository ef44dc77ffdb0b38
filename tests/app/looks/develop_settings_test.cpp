/*
 * Checks how DevelopSettings turns XMP text into ordered strings, numbers, tone curves and an
 * optional preset name, and how overrides are laid over the result. Table rows feed fromXmp with
 * fixture files or with small documents that the helpers here assemble, and stringsOf and
 * numbersOf flatten the result for comparison with the expected pairs. The failure tests pin down
 * which texts are refused and with what message, including nesting and attribute counts on either
 * side of what is accepted. The override tests go through parse and withOverrides, where number
 * formatting, position and record identity matter.
 */
#include "looks_test_support.h"

#include <QXmlStreamReader>

#include <clocale>
#include <optional>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// One fixture file and everything reading it should yield. A setting whose text is not a usable
// number appears in strings but not in numbers, so the two lists may differ in length.
struct FixtureCase
{
    const char *file;
    TextPairs strings;
    NumberPairs numbers;
    std::vector<std::pair<QString, std::vector<CurvePoint>>> curves;
    // Stays empty when the preset has no name of its own. A Name carried as a plain attribute does
    // not count: the first row expects it among the strings and nullopt here.
    std::optional<QString> name;
};

// Makes n pairs whose values start at -5 to cover negative, zero and positive texts: for n = 40,
// prefix0 is "-5", prefix5 is "0" and prefix39 is "34".
TextPairs counted(const QString &prefix, int n)
{
    TextPairs out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(prefix + QString::number(i), QString::number(i - 5));
    return out;
}

// Must use the same i - 5 as counted(), because a row pairs the two as the text and the number of
// the same settings.
NumberPairs countedNumbers(const QString &prefix, int n)
{
    NumberPairs out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(prefix + QString::number(i), i - 5);
    return out;
}

std::vector<FixtureCase> fixtureCases()
{
    // The two_descriptions rows each expect a single run of 40 keys, HueAdjustmentSecond in one
    // and HueAdjustmentFirst in the other, not a merge. The row for
    // camera_raw_uri_other_prefix.xmp expects nothing at all, yet the read must still succeed.
    return {
        {"attribute_form.xmp",
         {{u"PresetType"_s, u"Normal"_s},
          {u"Version"_s, u"15.4"_s},
          {u"Exposure2012"_s, u"+0.50"_s},
          {u"WhiteBalance"_s, u"As Shot"_s},
          {u"Temperature"_s, u"5500"_s},
          {u"Name"_s, u"Carried as an attribute"_s},
          {u"ConvertToGrayscale"_s, u"False"_s},
          {u"Exposure2012Typo"_s, u"1e400"_s}},
         {{u"Version"_s, 15.4}, {u"Exposure2012"_s, 0.5}, {u"Temperature"_s, 5500}},
         {{u"ToneCurvePV2012"_s, {{0, 0}, {255, 250}}}},
         std::nullopt},
        // Written by exiftool 12.57: xpacket wrapper, single quotes, a
        // sequence for the curves and a language alternative for the name.
        {"element_form_exiftool.xmp",
         {{u"Contrast2012"_s, u"-12"_s}, {u"Exposure2012"_s, u"+0.50"_s}, {u"WhiteBalance"_s, u"As Shot"_s}},
         {{u"Contrast2012"_s, -12}, {u"Exposure2012"_s, 0.5}},
         {{u"ToneCurvePV2012"_s, {{0, 0}, {128, 140}, {255, 255}}}},
         u"Warm & \"soft\""_s},
        {"nested_look.xmp",
         {{u"Version"_s, u"15.4"_s},
          {u"ProcessVersion"_s, u"11.0"_s},
          {u"Contrast2012"_s, u"+15"_s},
          {u"Highlights2012"_s, u"-40"_s},
          {u"Shadows2012"_s, u"+30"_s},
          {u"LookTable"_s, u"E1095149FDB39D7A057BAB208837E2E1"_s},
          {u"Sharpness"_s, u"40"_s}},
         {{u"Version"_s, 15.4},
          {u"ProcessVersion"_s, 11},
          {u"Contrast2012"_s, 15},
          {u"Highlights2012"_s, -40},
          {u"Shadows2012"_s, 30},
          {u"Sharpness"_s, 40}},
         {},
         std::nullopt},
        {"two_descriptions_3_40.xmp",
         counted(u"HueAdjustmentSecond"_s, 40),
         countedNumbers(u"HueAdjustmentSecond"_s, 40),
         {},
         std::nullopt},
        {"two_descriptions_40_40.xmp",
         counted(u"HueAdjustmentFirst"_s, 40),
         countedNumbers(u"HueAdjustmentFirst"_s, 40),
         {},
         std::nullopt},
        {"entities.xmp",
         {{u"Copyright"_s, u"\u00A9 Ana & Ben <studio>"_s},
          {u"Exposure2012"_s, u"+1.25"_s},
          {u"Group"_s, u"'x' \"y\""_s},
          {u"Contrast2012"_s, u"+20"_s}},
         {{u"Exposure2012"_s, 1.25}, {u"Contrast2012"_s, 20}},
         {},
         u"Caf\u00E9 <noir> & more"_s},
        // The prefix text decides, not the namespace bound to it.
        {"crs_prefix_other_uri.xmp",
         {{u"Exposure2012"_s, u"-0.75"_s}, {u"Vibrance"_s, u"+10"_s}},
         {{u"Exposure2012"_s, -0.75}, {u"Vibrance"_s, 10}},
         {},
         std::nullopt},
        {"camera_raw_uri_other_prefix.xmp", {}, {}, {}, std::nullopt},
        {"crlf_bom.xmp",
         {{u"Exposure2012"_s, u"-1.00"_s}, {u"Clarity2012"_s, u"+8"_s}, {u"WhiteBalance"_s, u"Custom"_s}},
         {{u"Exposure2012"_s, -1}, {u"Clarity2012"_s, 8}},
         {},
         u"Windows\n preset"_s},
    };
}

TEST(DevelopSettingsFromXmp, ReadsEachFixtureByTheRules)
{
    for (const FixtureCase &row : fixtureCases()) {
        SCOPED_TRACE(row.file);
        const auto settings = DevelopSettings::fromXmp(fixtureText(row.file));
        // The streamed message is evaluated only when the assertion fails, so failure() is not
        // asked of a successful result. A failed ASSERT also ends the test, leaving later fixtures
        // unchecked.
        ASSERT_TRUE(settings.isSuccess()) << settings.failure().message.toStdString();
        EXPECT_EQ(stringsOf(settings.value()), row.strings);
        EXPECT_EQ(numbersOf(settings.value()), row.numbers);
        EXPECT_EQ(settings.value().curves().entries(), row.curves);
        EXPECT_EQ(settings.value().name(), row.name);
    }
}

// The value goes into the markup unescaped, so it must not contain a double quote, an ampersand or
// a less-than sign.
QString withAttribute(const QString &value)
{
    return u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description crs:Value=\""_s + value
        + u"\"/></rdf:RDF></x:xmpmeta>"_s;
}

// Shared by the two tests below so that the same rows run under the default locale and under one
// with a decimal comma.
void expectValueRule()
{
    const struct
    {
        QString text;
        // The text after surrounding white space is dropped, so " 7 " is stored as "7". Nothing
        // else is normalised: "-12.5e-1" keeps its spelling while its number is -1.25.
        QString stored;
        std::optional<double> number;
    } rows[] = {
        {u"+0.50"_s, u"+0.50"_s, 0.5},
        {u"-12.5e-1"_s, u"-12.5e-1"_s, -1.25},
        {u" 7 "_s, u"7"_s, 7},
        {u".5"_s, u".5"_s, 0.5},
        {u"As Shot"_s, u"As Shot"_s, std::nullopt},
        {u"nan"_s, u"nan"_s, std::nullopt},
        {u"inf"_s, u"inf"_s, std::nullopt},
        {u"-infinity"_s, u"-infinity"_s, std::nullopt},
        {u"1e400"_s, u"1e400"_s, std::nullopt},
        {u"0x10"_s, u"0x10"_s, std::nullopt},
        {u"0.5abc"_s, u"0.5abc"_s, std::nullopt},
        {u"0,5"_s, u"0,5"_s, std::nullopt},
        {u"++1"_s, u"++1"_s, std::nullopt},
        {u""_s, u""_s, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto settings = DevelopSettings::fromXmp(withAttribute(row.text));
        ASSERT_TRUE(settings.isSuccess());
        // Comparing the whole list also shows that an unreadable or empty value still leaves an
        // entry, rather than being dropped.
        EXPECT_EQ(stringsOf(settings.value()), (TextPairs {{u"Value"_s, row.stored}}));
        EXPECT_EQ(settings.value().number(u"Value"_s), row.number);
    }
}

TEST(DevelopSettingsFromXmp, ValueRuleKeepsTextAndReadsOnlyDecimalNumbers)
{
    expectValueRule();
}

TEST(DevelopSettingsFromXmp, ValueRuleIgnoresACommaDecimalLocale)
{
    // In this locale a locale-aware parser would read "0,5" as a half and stop at the point in
    // "+0.50", so both rows would catch it.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
    expectValueRule();
    // The locale belongs to the whole process, so it must not leak into later tests. This line is
    // reached even if an ASSERT inside expectValueRule fails, since that returns only from the
    // helper.
    std::setlocale(LC_ALL, "C");
}

TEST(DevelopSettingsFromXmp, Failures)
{
    const auto none = DevelopSettings::fromXmp(u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>"_s);
    ASSERT_TRUE(none.isFailure());
    EXPECT_EQ(none.failure().message, u"No rdf:Description"_s);

    const QString broken = u"<x:xmpmeta><rdf:Description crs:A=\"1\"></x:xmpmeta>"_s;
    QXmlStreamReader reader(broken);
    // The prefixes in the broken text are undeclared. With namespace processing on, the reader
    // would complain about them before it reached the mismatched closing tag, and the messages
    // would differ.
    reader.setNamespaceProcessing(false);
    // atEnd() also turns true on an error, so the loop stops at the bad tag. Taking the expected
    // message from Qt avoids hard-coding its wording.
    while (!reader.atEnd())
        reader.readNext();
    ASSERT_TRUE(reader.hasError());
    const auto notXml = DevelopSettings::fromXmp(broken);
    ASSERT_TRUE(notXml.isFailure());
    EXPECT_EQ(notXml.failure().message, reader.errorString());

    // An entity declared in a DOCTYPE is never expanded: the file is refused.
    const auto doctype = DevelopSettings::fromXmp(
        u"<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<x:xmpmeta><rdf:Description crs:Name=\"&b;\"/></x:xmpmeta>"_s);
    ASSERT_TRUE(doctype.isFailure());
    EXPECT_TRUE(doctype.failure().message.contains(u"DOCTYPE"_s));
}

TEST(DevelopSettingsFromXmp, ElementValueReplacesAttributeInItsPlace)
{
    // A keeps its first position but takes the element's 3, and C is appended after B. D holds an
    // rdf:Bag and E has another prefix, so neither is expected in the strings.
    const auto settings = DevelopSettings::fromXmp(
        u"<rdf:Description crs:A=\"1\" crs:B=\"2\"><crs:A>3</crs:A><crs:C>x</crs:C><crs:D><rdf:Bag><rdf:li>1</rdf:li>"
        "</rdf:Bag></crs:D><other:E>4</other:E></rdf:Description>"_s);
    ASSERT_TRUE(settings.isSuccess());
    EXPECT_EQ(stringsOf(settings.value()), (TextPairs {{u"A"_s, u"3"_s}, {u"B"_s, u"2"_s}, {u"C"_s, u"x"_s}}));
    EXPECT_EQ(numbersOf(settings.value()), (NumberPairs {{u"A"_s, 3}, {u"B"_s, 2}}));
}

// The text of an element is all character data below it, at any depth and
// in document order, character data sections included.
TEST(DevelopSettingsFromXmp, TextBelowAnElementIsReadAtAnyDepth)
{
    // The first list item gathers "1", "2", "8", ", ", "3" and "4" into "128, 34", which is the
    // point {128, 34}. The comment inside Vibrance adds nothing, so its text is "+7".
    const auto settings = DevelopSettings::fromXmp(
        u"<rdf:Description crs:A=\"1\"><crs:ToneCurvePV2012><rdf:Seq><rdf:li>1<b>2<c>8</c></b>, "
        "<![CDATA[3]]><d/>4</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"
        "<crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">Deep<i> and<j> <k>nested</k></j></i>"
        "</rdf:li></rdf:Alt></crs:Name><crs:Vibrance>+<!-- not text -->7</crs:Vibrance></rdf:Description>"_s);
    ASSERT_TRUE(settings.isSuccess());
    EXPECT_EQ(
        settings.value().curves().entries(),
        (std::vector<std::pair<QString, std::vector<CurvePoint>>> {{u"ToneCurvePV2012"_s, {{128, 34}, {255, 255}}}}));
    EXPECT_EQ(settings.value().name(), u"Deep and nested"_s);
    EXPECT_EQ(settings.value().number(u"Vibrance"_s), 7);
}

QString repeated(const QString &part, int times)
{
    QString out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// The running number keeps attribute names distinct within the element, as XML requires. The
// element closes itself, so it adds no open level for what follows.
QString descriptionWithAttributes(int count, const QString &prefix)
{
    QString out = u"<rdf:Description"_s;
    for (int i = 0; i < count; ++i)
        out += u" crs:"_s + prefix + QString::number(i) + u"=\"1\""_s;
    return out + u"/>"_s;
}

// Adds two open levels around the inner text, which the nesting rows count on: 254 nested elements
// make 256 in all, and 255 make 257.
QString xmpAround(const QString &inner)
{
    return u"<x:xmpmeta><rdf:RDF>"_s + inner + u"</rdf:RDF></x:xmpmeta>"_s;
}

// Texts made to cost the reader time or stack: elements nested far deeper
// than any preset, and more attributes than any preset carries, on one
// element or spread over several. Each is refused as a file that is not a
// preset, and what lies just inside the limits still reads.
TEST(DevelopSettingsFromXmp, RefusesTextsBeyondTheLimitsAsNoPreset)
{
    const QString value = u"<rdf:Description crs:Exposure2012=\"1\"/>"_s;
    // Markup-like text to be placed where it is not markup. Counting it by mistake would add 3,000
    // attributes for each place.
    const QString hidden = descriptionWithAttributes(3000, u"H"_s);
    const struct
    {
        const char *tag;
        QString xmp;
        // A word the failure message must contain, which tells a refusal for depth from one for
        // attributes.
        const char *refusedWith; // none: it reads
    } rows[] = {
        // 1.8 MB, which once overflowed the stack when the tree was freed.
        {"nested 262,625 deep", xmpAround(value + repeated(u"<a>"_s, 262'625) + repeated(u"</a>"_s, 262'625)),
         "nested"},
        {"nested 256 deep in all", xmpAround(value + repeated(u"<a>"_s, 254) + repeated(u"</a>"_s, 254)), nullptr},
        {"nested 257 deep", xmpAround(value + repeated(u"<a>"_s, 255) + repeated(u"</a>"_s, 255)), "nested"},
        // 1.9 MB of attributes on one element.
        {"150,000 attributes on one element", xmpAround(descriptionWithAttributes(150'000, u"A"_s)), "attributes"},
        {"4,096 attributes on one element", xmpAround(descriptionWithAttributes(4096, u"A"_s)), nullptr},
        {"eight elements of 2,048 attributes and one more",
         xmpAround(repeated(descriptionWithAttributes(2048, u"A"_s), 8) + u"<a b=\"1\"/>"_s), "attributes"},
        // 4,000 attributes, with 3,000 more in places that hold none.
        {"comments, character data, instructions and values hide attributes",
         xmpAround(descriptionWithAttributes(4000, u"A"_s) + u"<!-- "_s + hidden + u" --><![CDATA["_s + hidden
                   + u"]]><?pi "_s + hidden + u" ?><b c=\">"_s + repeated(u" d='1'"_s, 3000) + u"\"/>"_s),
         nullptr},
    };
    // Attribute names restart at 0 in each of the eight repeated elements, which is legal because
    // names need only be unique within one element. Their 8 x 2,048 attributes make 16,384, and
    // the last element brings the total to 16,385.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto settings = DevelopSettings::fromXmp(row.xmp);
        if (!row.refusedWith) {
            EXPECT_TRUE(settings.isSuccess()) << settings.failure().message.toStdString();
            continue;
        }
        ASSERT_TRUE(settings.isFailure());
        EXPECT_EQ(settings.failure().code, u"FORMAT_ERROR"_s);
        EXPECT_TRUE(settings.failure().message.contains(QString::fromLatin1(row.refusedWith)))
            << settings.failure().message.toStdString();
    }
}

TEST(DevelopSettingsOverrides, TextForms)
{
    // Whole values are written without decimals and fractions with two, so 2.5 becomes "+2.50".
    // Positive values carry a plus sign, while zero has no sign, even for -0.0.
    const std::pair<double, QString> rows[] = {
        {15, u"+15"_s},     {0.0, u"0"_s},      {-0.0, u"0"_s},      {-8, u"-8"_s},     {-30.0, u"-30"_s},
        {0.35, u"+0.35"_s}, {-0.5, u"-0.50"_s}, {-1.25, u"-1.25"_s}, {2.5, u"+2.50"_s},
    };
    for (const auto &[value, text] : rows)
        EXPECT_EQ(DevelopSettings::overrideText(value), text) << value;
}

TEST(DevelopSettingsOverrides, LayOverInPlaceAndAppend)
{
    // Text of only white space counts as no preset rather than as broken XML, so the result holds
    // just the overrides, in the order given.
    const auto blank = DevelopSettings::parse(u"  \n "_s, {{u"Exposure2012"_s, 0.5}, {u"Contrast2012"_s, 20}});
    ASSERT_TRUE(blank.isSuccess());
    EXPECT_EQ(stringsOf(blank.value()), (TextPairs {{u"Exposure2012"_s, u"+0.50"_s}, {u"Contrast2012"_s, u"+20"_s}}));
    EXPECT_EQ(numbersOf(blank.value()), (NumberPairs {{u"Exposure2012"_s, 0.5}, {u"Contrast2012"_s, 20}}));
    EXPECT_FALSE(blank.value().name());

    // Exposure2012 is already in the fixture, so its "+0.50" becomes "-1" in the same position.
    // Vibrance is new and goes to the end, and the curve and the name carry over.
    const auto preset = DevelopSettings::parse(fixtureText("element_form_exiftool.xmp"),
                                               {{u"Exposure2012"_s, -1}, {u"Vibrance"_s, 12}});
    ASSERT_TRUE(preset.isSuccess());
    EXPECT_EQ(stringsOf(preset.value()),
              (TextPairs {{u"Contrast2012"_s, u"-12"_s},
                          {u"Exposure2012"_s, u"-1"_s},
                          {u"WhiteBalance"_s, u"As Shot"_s},
                          {u"Vibrance"_s, u"+12"_s}}));
    EXPECT_EQ(preset.value().number(u"Exposure2012"_s), -1);
    EXPECT_EQ(preset.value().curves().size(), 1);
    EXPECT_EQ(preset.value().name(), u"Warm & \"soft\""_s);

    // No overrides must hand back the same record. Any override makes a new one, even Vibrance 12,
    // which the preset already holds, so a different record does not imply different values.
    EXPECT_TRUE(preset.value().withOverrides({}).isSameRecord(preset.value()));
    EXPECT_FALSE(preset.value().withOverrides({{u"Vibrance"_s, 12}}).isSameRecord(preset.value()));
    EXPECT_TRUE(DevelopSettings::parse(QString(), {}).value().isSameRecord(DevelopSettings::empty()));

    // Overrides do not rescue malformed text: the unclosed element still makes parse fail.
    const auto notXml = DevelopSettings::parse(u"<a>"_s, {{u"Exposure2012"_s, 1}});
    EXPECT_TRUE(notXml.isFailure());
}

} // namespace
} // namespace tv
