/*
 * Checks the XMP text written for a preset, first by its exact layout and then by reading it again
 * with the app's own reader and with exiftool. Source settings come from small XML snippets,
 * fixtures or overrides, go through writePresetXmp, and are compared either as raw lines or as
 * values parsed back. The expected attributes start from one fixed list, over which the settings'
 * own strings are laid. Since these lists are compared as sequences, the order of attributes is
 * tested along with their values.
 */
#include "app/looks/presets/xmp_preset_writer.h"

#include "looks_test_support.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// The UUID handed to the writer. It shows up in the text when the settings carry none of their
// own.
const QString kUuid = u"5F0C3A1E9B7D4C2A8E6F1B3D5A7C9E01"_s;

// The attributes expected even from empty settings, in the order they are written. A change of
// order or value in the writer must be made here too.
TextPairs fixedAttributes(const QString &uuid)
{
    return {{u"PresetType"_s, u"Normal"_s},
            {u"Cluster"_s, QString()},
            {u"UUID"_s, uuid},
            {u"SupportsAmount"_s, u"False"_s},
            {u"SupportsColor"_s, u"True"_s},
            {u"SupportsMonochrome"_s, u"True"_s},
            {u"SupportsHighDynamicRange"_s, u"True"_s},
            {u"SupportsNormalDynamicRange"_s, u"True"_s},
            {u"SupportsSceneReferred"_s, u"True"_s},
            {u"SupportsOutputReferred"_s, u"True"_s},
            {u"CameraModelRestriction"_s, QString()},
            {u"Copyright"_s, QString()},
            {u"ContactInfo"_s, QString()},
            {u"Version"_s, u"15.4"_s},
            {u"ProcessVersion"_s, u"11.0"_s},
            {u"HasSettings"_s, u"True"_s}};
}

DevelopSettings settingsOf(const QString &xmp)
{
    // On a failure the reader's message goes into the test output, and empty settings are returned
    // so that the caller can continue.
    auto parsed = DevelopSettings::fromXmp(xmp);
    EXPECT_TRUE(parsed.isSuccess()) << (parsed.isFailure() ? parsed.failure().message.toStdString() : "");
    return parsed.isSuccess() ? parsed.value() : DevelopSettings::empty();
}

// The parts of a written text: its attribute lines as written (key and raw
// text), the name line and the curve lines.
struct WrittenParts
{
    TextPairs attributes;
    QString nameLine;
    QStringList curveLines;
};

// Cuts the text up by line position and indentation instead of parsing it, so escapes stay visible
// as written. It therefore depends on one attribute per line and on the name line coming right
// after the line that closes the start tag.
WrittenParts partsOf(const QString &xmp)
{
    WrittenParts parts;
    const QStringList lines = xmp.split(u'\n');
    // The first four lines come before the attributes and are skipped; the comparison with the
    // stored text covers them.
    int i = 4;
    for (; i < lines.size() && lines[i] != u"   >"_s; ++i) {
        const QString &line = lines[i];
        EXPECT_TRUE(line.startsWith(u"   crs:"_s) && line.endsWith(u'"')) << line.toStdString();
        const qsizetype eq = line.indexOf(u"=\""_s);
        // The prefix takes 7 characters. In a line with the key UUID and the value AB, eq is 11
        // and the size 16, so the key is 4 characters from 7 and the value 16 - 11 - 3 = 2
        // characters from 13, without its quotes.
        parts.attributes.emplace_back(line.mid(7, eq - 7), line.mid(eq + 2, line.size() - eq - 3));
    }
    // Gives an empty string when the closing line was not found, so the comparison fails instead
    // of reading past the end.
    parts.nameLine = lines.value(i + 1);
    // Steps over the closing line and the name line; the latter starts with the same prefix and
    // would otherwise be taken for a curve.
    for (i += 2; i < lines.size() && lines[i].startsWith(u"   <crs:"_s); ++i)
        parts.curveLines << lines[i];
    return parts;
}

// Compares the complete text, including the opening lines that partsOf passes over.
TEST(XmpPresetWriter, MyLookEqualsTheStoredText)
{
    const auto settings = DevelopSettings::empty().withOverrides({{u"Exposure2012"_s, 0.5}});
    EXPECT_EQ(writePresetXmp(settings, u"My look"_s, kUuid), fixtureText("my_look.xmp"));
}

TEST(XmpPresetWriter, Layout)
{
    const auto withStrings = [](const QString &attributes, const QString &elements = {}) {
        return settingsOf(u"<rdf:Description "_s + attributes + u">"_s + elements + u"</rdf:Description>"_s);
    };
    // The preset's own UUID takes the place of the given one inside the fixed list. Vibrance is
    // not in that list, so it follows at the end although the source has it before the UUID.
    TextPairs fixedPlusUuid = fixedAttributes(u"PRESET-OWN-UUID"_s);
    fixedPlusUuid.emplace_back(u"Vibrance"_s, u"+5"_s);
    // Ampersand, quote and less-than sign are escaped in an attribute, while the greater-than sign
    // and the apostrophe stay plain, even where the source had the former as an entity.
    TextPairs fixedPlusGroup = fixedAttributes(kUuid);
    fixedPlusGroup.emplace_back(u"Group"_s, u"a &amp; &quot;b&quot; &lt;c> 'd'"_s);

    const struct
    {
        const char *tag;
        DevelopSettings settings;
        QString name;
        TextPairs attributes;
        // The name as it stands in the element, already escaped. A lone greater-than sign stays
        // plain and is escaped only where it would end "]]>"; the forbidden characters are
        // dropped.
        QString nameText;
        // Points are expected sorted by x, not in source order: 63.5, 127.49 followed by -0.5, 0
        // becomes -1, 0 and then 64, 127. A value such as -0.4 must come out as 0, without a minus
        // sign.
        QStringList curveLines;
    } rows[] = {
        {"empty settings", DevelopSettings::empty(), u"Plain"_s, fixedAttributes(kUuid), u"Plain"_s, {}},
        {"empty name", DevelopSettings::empty(), QString(), fixedAttributes(kUuid), QString(), {}},
        {"Name attribute is not written",
         withStrings(u"crs:Name=\"Old\""_s),
         u"New"_s,
         fixedAttributes(kUuid),
         u"New"_s,
         {}},
        {"the preset's UUID keeps third place",
         withStrings(u"crs:Vibrance=\"+5\" crs:UUID=\"PRESET-OWN-UUID\""_s),
         u"U"_s,
         fixedPlusUuid,
         u"U"_s,
         {}},
        {"attribute escaping",
         withStrings(u"crs:Group=\"a &amp; &quot;b&quot; &lt;c&gt; 'd'\""_s),
         u"G"_s,
         fixedPlusGroup,
         u"G"_s,
         {}},
        {"name escaping",
         DevelopSettings::empty(),
         u"A & \"B\" <C> D"_s,
         fixedAttributes(kUuid),
         u"A &amp; &quot;B&quot; &lt;C> D"_s,
         {}},
        // "]]>" in element content and characters XML forbids would make the
        // saved preset unreadable.
        {"name that would break the file",
         DevelopSettings::empty(),
         u"x]]>y\u0001z\u001F\uFFFE]]"_s,
         fixedAttributes(kUuid),
         u"x]]&gt;yz]]"_s,
         {}},
        {"curves rounded half away from zero",
         withStrings(QString(),
                     u"<crs:ToneCurvePV2012><rdf:Seq><rdf:li>63.5, 127.49</rdf:li><rdf:li>-0.5, 0</rdf:li>"
                     "</rdf:Seq></crs:ToneCurvePV2012><crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 0</rdf:li>"
                     "<rdf:li>255, 254.5</rdf:li></rdf:Seq></crs:ToneCurvePV2012Red>"_s),
         u"C"_s,
         fixedAttributes(kUuid),
         u"C"_s,
         {u"   <crs:ToneCurvePV2012><rdf:Seq><rdf:li>-1, 0</rdf:li><rdf:li>64, 127</rdf:li></rdf:Seq>"
          "</crs:ToneCurvePV2012>"_s,
          u"   <crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq>"
          "</crs:ToneCurvePV2012Red>"_s}},
        // Beyond the 64-bit integer range a point was once written as
        // -9223372036854775808.
        {"curve points far outside 0..255 written in full",
         withStrings(QString(),
                     u"<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 1e20</rdf:li><rdf:li>-1e19, -0.4</rdf:li>"
                     "</rdf:Seq></crs:ToneCurvePV2012>"_s),
         u"F"_s,
         fixedAttributes(kUuid),
         u"F"_s,
         {u"   <crs:ToneCurvePV2012><rdf:Seq><rdf:li>-10000000000000000000, 0</rdf:li>"
          "<rdf:li>0, 100000000000000000000</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const QString xmp = writePresetXmp(row.settings, row.name, kUuid);
        EXPECT_TRUE(xmp.endsWith(u"  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"_s));
        EXPECT_FALSE(xmp.contains(u'\r'));
        const WrittenParts parts = partsOf(xmp);
        EXPECT_EQ(parts.attributes, row.attributes);
        // The name element is expected even for an empty name, with nothing between its tags.
        EXPECT_EQ(parts.nameLine,
                  u"   <crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">"_s + row.nameText
                      + u"</rdf:li></rdf:Alt></crs:Name>"_s);
        EXPECT_EQ(parts.curveLines, row.curveLines);
        EXPECT_TRUE(DevelopSettings::fromXmp(xmp).isSuccess());
    }
}

// Empty settings gain two numbers by being written: of the fixed attributes, Version and
// ProcessVersion read as numbers, while the others, such as "True", remain text. Both numbers are
// also kept among the strings.
TEST(XmpPresetWriter, EmptySettingsReadBackWithTwoNumbers)
{
    const auto back = settingsOf(writePresetXmp(DevelopSettings::empty(), u"Plain"_s, kUuid));
    EXPECT_EQ(numbersOf(back), (NumberPairs {{u"Version"_s, 15.4}, {u"ProcessVersion"_s, 11}}));
    EXPECT_EQ(stringsOf(back), fixedAttributes(kUuid));
    EXPECT_EQ(back.name(), u"Plain"_s);
}

// What the reader gives back for written settings: the fixed list with the
// settings' strings laid over it, without "Name".
TextPairs expectedReadBack(const DevelopSettings &settings)
{
    InsertionOrderedMap<QString> all;
    for (const auto &[k, v] : fixedAttributes(kUuid))
        all.insert(k, v);
    // Relies on a repeated key taking the new value but keeping its first place, as the writer
    // does with UUID. Keys outside the fixed list follow in the settings' own order.
    for (const auto &[k, v] : settings.strings().entries())
        all.insert(k, v);
    TextPairs out;
    // The writer puts the name into an element, so a Name attribute from the source must not come
    // back as a string.
    for (const auto &[k, v] : all.entries())
        if (k != u"Name"_s)
            out.emplace_back(k, v);
    return out;
}

DevelopSettings richSettings()
{
    return settingsOf(
               u"<rdf:Description crs:WhiteBalance=\"As Shot\" crs:Temperature=\"5200\" crs:UUID=\"OWN\" "
               "crs:Copyright=\"&#169; Ana &amp; Ben\" crs:ConvertToGrayscale=\"True\" crs:Name=\"attr\">"
               "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>64.4, 59.6</rdf:li><rdf:li>255, 255"
               "</rdf:li></rdf:Seq></crs:ToneCurvePV2012><crs:ToneCurvePV2012Blue><rdf:Seq><rdf:li>0, 10</rdf:li>"
               "<rdf:li>255, 245</rdf:li></rdf:Seq></crs:ToneCurvePV2012Blue></rdf:Description>"_s)
        .withOverrides({{u"Exposure2012"_s, 0.35}, {u"Contrast2012"_s, -20}, {u"Temperature"_s, 4800}});
}

TEST(XmpPresetWriter, WriteThenReadKeepsStringsCurvesAndName)
{
    const struct
    {
        const char *tag;
        DevelopSettings settings;
        QString name;
    } rows[] = {
        {"attribute form", settingsOf(fixtureText("attribute_form.xmp")), u"From attributes"_s},
        {"element form", settingsOf(fixtureText("element_form_exiftool.xmp")), u"Warm & \"soft\" <2>"_s},
        {"entities", settingsOf(fixtureText("entities.xmp")), u"Caf\u00E9"_s},
        {"curve point beyond the 64-bit range", settingsOf(fixtureText("curve_point_beyond_int64.xmp")), u"Far"_s},
        {"curve points at the ends of the double range", settingsOf(fixtureText("colour_grading_nan_curve.xmp")),
         u"Farther"_s},
        {"overrides over a preset", richSettings(), u"Mixed"_s},
        {"no name", richSettings(), QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto back = settingsOf(writePresetXmp(row.settings, row.name, kUuid));
        EXPECT_EQ(stringsOf(back), expectedReadBack(row.settings));
        // Curves are written in whole numbers, so they are compared with the rounded source and
        // not with the source itself.
        EXPECT_EQ(back.curves().entries(), roundedCurves(row.settings));
        // An empty name reads back as no name at all. The Name attribute in richSettings must not
        // step in for it.
        EXPECT_EQ(back.name(), row.name.isEmpty() ? std::nullopt : std::optional<QString>(row.name));
    }
}

// exiftool is the independent reader: every camera-raw value we wrote must
// come back from it the same.
TEST(XmpPresetWriter, ExiftoolReadsTheWrittenValues)
{
    const DevelopSettings settings = richSettings();
    const QString path = QDir::tempPath() + u"/written.xmp"_s;
    {
        // The inner scope closes the file, so its buffered text is on disk before exiftool opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writePresetXmp(settings, u"Mixed & <matched>"_s, kUuid).toUtf8());
    }
    // Error output is joined to the normal output so that the check on the exit status can show
    // why exiftool failed.
    const std::string command = "exiftool -j -XMP-crs:all '" + path.toStdString() + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << "exiftool (libimage-exiftool-perl) must be installed: " << output;
    // exiftool's JSON is an array with one object for each file, here a single one.
    const auto read = nlohmann::json::parse(output).at(0);

    // exiftool's tag table names a few camera-raw properties its own way.
    const auto tagName = [](const QString &key) {
        return key == u"Temperature"_s ? std::string("ColorTemperature") : key.toStdString();
    };
    for (const auto &[key, text] : expectedReadBack(settings)) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(read.contains(tagName(key)));
        const auto &value = read.at(tagName(key));
        // exiftool gives some values as JSON booleans or numbers and not as text, so the expected
        // text is converted to match: "True" is compared as true, and a numeric text by its value.
        if (value.is_boolean())
            EXPECT_EQ(text.toLower(), value.get<bool>() ? u"true"_s : u"false"_s);
        else if (value.is_number())
            EXPECT_EQ(parseCameraRawNumber(text), value.get<double>());
        else
            EXPECT_EQ(text.toStdString(), value.get<std::string>());
    }
    for (const auto &[key, points] : roundedCurves(settings)) {
        SCOPED_TRACE(key.toStdString());
        std::vector<std::string> expected;
        // The casts lose nothing, because these points are already rounded and lie within 0..255;
        // the middle one gives "64, 60".
        for (const CurvePoint &p : points)
            expected.push_back(std::to_string(static_cast<int>(p.x)) + ", " + std::to_string(static_cast<int>(p.y)));
        EXPECT_EQ(read.at(key.toStdString()).get<std::vector<std::string>>(), expected);
    }
    EXPECT_EQ(read.at("Name").get<std::string>(), "Mixed & <matched>");
}

} // namespace
} // namespace tv
