/*
 * Keeps the print settings and the user's margin sets as JSON texts in the preference store. A
 * read goes from the stored text through parsedOrNull into fromJson, which takes each value with
 * the small member readers: a bad number falls back quietly, while a wrong kind of object or text
 * throws WrongKind and ends as a failure. The load functions turn such a failure into defaults or
 * an empty list. A write dumps the whole record, except that the last printer and paper are
 * patched into the stored one. Nothing is cached here, so the preset functions read the list,
 * change it and store it again on each call.
 */
#include "app/printui/print_prefs.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "common/numbers.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// A member of the wrong kind where the record's shape is fixed (an object or
// a text) means the record is not one of ours; the read gives up.
struct WrongKind
{
    QString what;
};

// JSON null counts as missing, so the nulls that toJson writes for unset values read back as none.
// The pointer leads into object and is valid only while that lives unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An object member; none when missing or null.
const Json *objectMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (value && !value->is_object())
        throw WrongKind {QString::fromLatin1(key) + " is not an object"_L1};
    return value;
}

// An empty text is a value like any other; only a missing or null member gives none.
std::optional<QString> textMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw WrongKind {QString::fromLatin1(key) + " is not a text"_L1};
    return QString::fromStdString(value->get<std::string>());
}

// Converting a double outside int's range is undefined in C++, so the value is clamped before the
// cast and NaN is caught first, as a clamp would let it through. For example -2.9 gives -2 and
// 1e12 gives 2147483647.
int truncatedToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return int(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

// A whole number: a JSON number is truncated toward zero; a text is parsed
// as a whole number; anything else, or a text that does not parse, is none.
std::optional<int> wholeOf(const Json *value)
{
    if (!value)
        return std::nullopt;
    // Unsigned values take their own branch because one above the signed 64-bit range would turn
    // negative if read as int64. Both branches clamp instead of wrapping: 3000000000 becomes
    // 2147483647.
    if (value->is_number_integer()) {
        if (value->is_number_unsigned())
            return int(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::numeric_limits<int>::max()));
        return int(std::clamp<std::int64_t>(value->get<std::int64_t>(), std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max()));
    }
    if (value->is_number_float())
        return truncatedToInt(value->get<double>());
    if (value->is_string())
        return num::parseInt<int>(value->get<std::string>());
    return std::nullopt;
}

// A real number the same way; a text must parse to a finite number.
std::optional<double> realOf(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        const std::optional<double> parsed = num::parseDouble(value->get<std::string>());
        if (parsed && std::isfinite(*parsed))
            return parsed;
    }
    return std::nullopt;
}

// The fall-back covers three cases alike: no enclosing object, no such member, and a member that
// does not read as a number.
int wholeIn(const Json *object, const char *key, int fallback)
{
    return object ? wholeOf(member(*object, key)).value_or(fallback) : fallback;
}

double realIn(const Json *object, const char *key, double fallback)
{
    return object ? realOf(member(*object, key)).value_or(fallback) : fallback;
}

// True only for the JSON value true itself (not 1, not "true").
bool exactlyTrue(const Json *object, const char *key)
{
    const Json *value = object ? member(*object, key) : nullptr;
    return value && value->is_boolean() && value->get<bool>();
}

// Writes null rather than leaving the key out, so the stored record has the same members whether
// or not a value is set.
Json nullable(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json nullable(const std::optional<int> &number)
{
    return number ? Json(*number) : Json(nullptr);
}

// A paper side of 0 is how an unknown side was once stored.
std::optional<int> paperSide(const Json *paper, const char *key)
{
    // The test comes after truncation, so a stored 0.4 or a text "0" is an unknown side too.
    const std::optional<int> side = paper ? wholeOf(member(*paper, key)) : std::nullopt;
    return side && *side != 0 ? side : std::nullopt;
}

// Has three outcomes the callers tell apart: null for nothing stored or an empty text, the parsed
// value, and a discarded value for broken JSON, since the last argument turns exceptions off. A
// discarded value is neither null nor an object nor an array.
Json parsedOrNull(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return Json(nullptr);
    return Json::parse(text->toStdString(), nullptr, false);
}

Result<> stored(bool ok, const char *key)
{
    if (ok)
        return ResultSuccess();
    return ResultFailure(GeneralFailure(QString::fromLatin1(key) + " could not be stored"_L1));
}

} // namespace

// All members are read inside one try, so a WrongKind thrown by a late member drops the fields
// already filled in; a caller gets a complete record or a failure.
Result<PrintPrefs> PrintPrefs::fromJson(const Json &record)
{
    if (!record.is_object())
        return ResultFailure(GeneralFailure(u"the print preferences are not an object"_s));
    try {
        PrintPrefs p;
        const Json *remember = member(record, "remember");
        // The reverse of exactlyTrue: only the JSON value false switches this off. A missing
        // member, null, 0 or the text "false" leaves it on.
        p.remember = !(remember && remember->is_boolean() && !remember->get<bool>());
        p.lastPrinter = textMember(record, "lastPrinter");

        const Json *paper = objectMember(record, "lastPaper");
        p.lastPaperSizeId = textMember(record, "lastPaperSizeId");
        if (paper) {
            // The top-level id wins. The one inside lastPaper serves records without it, such as
            // one that saveLastPaperAndPrinter started from an empty object.
            if (!p.lastPaperSizeId)
                p.lastPaperSizeId = textMember(*paper, "id");
            p.lastPaperName = textMember(*paper, "name");
        }
        p.lastPaperWidthMm = paperSide(paper, "width");
        p.lastPaperHeightMm = paperSide(paper, "height");

        // A second, untouched instance supplies the fall-backs, so the default numbers stand only
        // in the struct.
        const PrintPrefs d;
        const Json *margins = objectMember(record, "marginsMm");
        p.marginTopMm = realIn(margins, "top", d.marginTopMm);
        p.marginRightMm = realIn(margins, "right", d.marginRightMm);
        p.marginBottomMm = realIn(margins, "bottom", d.marginBottomMm);
        p.marginLeftMm = realIn(margins, "left", d.marginLeftMm);

        const Json *layout = objectMember(record, "layout");
        p.rows = wholeIn(layout, "rows", d.rows);
        p.columns = wholeIn(layout, "columns", d.columns);

        const Json *cutGrid = objectMember(record, "cutGrid");
        p.showCutGrid = exactlyTrue(cutGrid, "show");
        p.cutGridWidthMm = realIn(cutGrid, "widthMm", d.cutGridWidthMm);
        // Without a cutGrid object there is nothing to hand to textMember, and p keeps the colour
        // it was constructed with.
        if (cutGrid)
            p.cutGridColor = textMember(*cutGrid, "color").value_or(d.cutGridColor);

        const Json *quality = objectMember(record, "quality");
        p.printDpi = wholeIn(quality, "printDpi", d.printDpi);
        // A stored 0 becomes 1 and 250 becomes 100, so the quality leaves here within 1 to 100
        // whatever the record says.
        p.printJpegQuality = std::clamp(wholeIn(quality, "printJpegQuality", d.printJpegQuality), 1, 100);
        p.exportDpi = wholeIn(quality, "exportDpi", d.exportDpi);
        p.exportJpegQuality = std::clamp(wholeIn(quality, "exportJpegQuality", d.exportJpegQuality), 1, 100);
        // Wider at the bottom than the range of the gamma dialog: 0 is accepted here, while 2.5 is
        // cut to 2.
        p.gammaCorrectionFactor
            = std::clamp(realIn(quality, "gammaCorrectionFactor", d.gammaCorrectionFactor), 0.0, 2.0);
        p.promptGammaBeforePrint = exactlyTrue(quality, "promptGammaBeforePrint");
        return ResultSuccess(std::move(p));
    } catch (const WrongKind &wrong) {
        return ResultFailure(GeneralFailure(wrong.what));
    }
}

// The paper's id is written twice, in lastPaper and as lastPaperSizeId, and fromJson looks at
// both. The ordered JSON type keeps the members in the order they are set here.
Json PrintPrefs::toJson() const
{
    Json paper = Json::object();
    paper["id"] = nullable(lastPaperSizeId);
    paper["name"] = nullable(lastPaperName);
    paper["width"] = nullable(lastPaperWidthMm);
    paper["height"] = nullable(lastPaperHeightMm);

    Json margins = Json::object();
    margins["top"] = marginTopMm;
    margins["right"] = marginRightMm;
    margins["bottom"] = marginBottomMm;
    margins["left"] = marginLeftMm;

    Json layout = Json::object();
    layout["rows"] = rows;
    layout["columns"] = columns;

    Json cutGrid = Json::object();
    cutGrid["show"] = showCutGrid;
    cutGrid["widthMm"] = cutGridWidthMm;
    cutGrid["color"] = cutGridColor.toStdString();

    Json quality = Json::object();
    quality["printDpi"] = printDpi;
    quality["printJpegQuality"] = printJpegQuality;
    quality["exportDpi"] = exportDpi;
    quality["exportJpegQuality"] = exportJpegQuality;
    quality["gammaCorrectionFactor"] = gammaCorrectionFactor;
    quality["promptGammaBeforePrint"] = promptGammaBeforePrint;

    Json record = Json::object();
    record["remember"] = remember;
    record["lastPrinter"] = nullable(lastPrinter);
    record["lastPaperSizeId"] = nullable(lastPaperSizeId);
    record["lastPaper"] = std::move(paper);
    record["marginsMm"] = std::move(margins);
    record["layout"] = std::move(layout);
    record["cutGrid"] = std::move(cutGrid);
    record["quality"] = std::move(quality);
    return record;
}

// Nothing stored gives the defaults without a log line. A text that is not JSON arrives as a
// discarded value, which is not null, so it goes on to fromJson, fails there as "not an object"
// and is logged before the defaults are returned.
PrintPrefs PrintPrefs::load(const Preferences &prefs)
{
    const Json record = parsedOrNull(prefs.getString(QString::fromLatin1(kPrintPrefsKey)));
    if (record.is_null())
        return defaults();
    Result<PrintPrefs> read = fromJson(record);
    if (!read.isSuccess()) {
        logLine("DEBUG: [PREFS] load error: "_L1 + read.failure().message);
        return defaults();
    }
    return read.value();
}

// Replaces the whole record: members that PrintPrefs does not know are gone afterwards, unlike
// with saveLastPaperAndPrinter.
Result<> PrintPrefs::save(Preferences &prefs, const PrintPrefs &value)
{
    return stored(prefs.setString(QString::fromLatin1(kPrintPrefsKey), QString::fromStdString(value.toJson().dump())),
                  kPrintPrefsKey);
}

// Looks at a key of its own, not at the lastPrinter member of the record, and passes on what is
// stored there unchecked.
std::optional<QString> PrintPrefs::readLastPrinterName(const Preferences &prefs)
{
    return prefs.getString(QString::fromLatin1(kLegacyLastPrinterKey));
}

// Works on the raw JSON and not through PrintPrefs, so unknown members and numbers kept as texts
// survive untouched. With {"remember":false} stored, printer "A" and width 100 give
// {"remember":false,"lastPrinter":"A","lastPaper":{"width":100}}.
Result<> saveLastPaperAndPrinter(Preferences &prefs, const std::optional<QString> &printerName,
                                 const LastPaperUpdate &paper)
{
    Json record = parsedOrNull(prefs.getString(QString::fromLatin1(kPrintPrefsKey)));
    if (!record.is_object())
        record = Json::object();
    if (printerName)
        record["lastPrinter"] = printerName->toStdString();

    // Looked up only after lastPrinter is set: the ordered JSON type holds its members in a
    // vector, so adding one may invalidate iterators. The object is copied into last, and old is
    // not used once the record changes again.
    const auto old = record.find("lastPaper");
    Json last = old != record.end() && old->is_object() ? *old : Json::object();
    if (paper.id)
        last["id"] = paper.id->toStdString();
    if (paper.name)
        last["name"] = paper.name->toStdString();
    if (paper.width)
        last["width"] = *paper.width;
    if (paper.height)
        last["height"] = *paper.height;
    record["lastPaper"] = std::move(last);

    const std::string text = record.dump();
    logLine("DEBUG: [PREFS] saveLastPaperAndPrinter -> "_L1 + QString::fromStdString(text));
    return stored(prefs.setString(QString::fromLatin1(kPrintPrefsKey), QString::fromStdString(text)), kPrintPrefsKey);
}

// A missing id or name becomes an empty text and a missing side becomes 0, not the 1.5 mm that
// PrintPrefs falls back to.
Result<MarginPreset> MarginPreset::fromJson(const Json &object)
{
    if (!object.is_object())
        return ResultFailure(GeneralFailure(u"a margin preset is not an object"_s));
    try {
        MarginPreset preset;
        preset.id = textMember(object, "id").value_or(QString());
        preset.name = textMember(object, "name").value_or(QString());
        preset.top = realIn(&object, "top", 0);
        preset.right = realIn(&object, "right", 0);
        preset.bottom = realIn(&object, "bottom", 0);
        preset.left = realIn(&object, "left", 0);
        return ResultSuccess(std::move(preset));
    } catch (const WrongKind &wrong) {
        return ResultFailure(GeneralFailure(wrong.what));
    }
}

Json MarginPreset::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["top"] = top;
    object["right"] = right;
    object["bottom"] = bottom;
    object["left"] = left;
    return object;
}

std::vector<MarginPreset> loadMarginPresets(const Preferences &prefs)
{
    const Json list = parsedOrNull(prefs.getString(QString::fromLatin1(kMarginPresetsKey)));
    if (!list.is_array())
        return {};
    std::vector<MarginPreset> presets;
    for (const Json &element : list) {
        Result<MarginPreset> preset = MarginPreset::fromJson(element);
        // One element that fails makes the whole result empty, including the presets already read
        // before it.
        if (!preset.isSuccess())
            return {};
        presets.push_back(std::move(preset.value()));
    }
    return presets;
}

Result<> saveMarginPresets(Preferences &prefs, const std::vector<MarginPreset> &presets)
{
    Json list = Json::array();
    for (const MarginPreset &preset : presets)
        list.push_back(preset.toJson());
    return stored(prefs.setString(QString::fromLatin1(kMarginPresetsKey), QString::fromStdString(list.dump())),
                  kMarginPresetsKey);
}

Result<MarginPreset> addMarginPreset(Preferences &prefs, const QString &name, double top, double right, double bottom,
                                     double left)
{
    std::vector<MarginPreset> presets = loadMarginPresets(prefs);
    // Filled by position, so the order of the struct's fields (id, name, top, right, bottom, left)
    // must match this line.
    const MarginPreset added {QUuid::createUuid().toString(QUuid::WithoutBraces), name, top, right, bottom, left};
    presets.push_back(added);
    const Result<> saved = saveMarginPresets(prefs, presets);
    if (!saved.isSuccess())
        return ResultFailure(saved.failure());
    return ResultSuccess(added);
}

// An id that is not in the list is no error: the same list is stored again, and the result tells
// only whether storing worked.
Result<> deleteMarginPreset(Preferences &prefs, const QString &id)
{
    std::vector<MarginPreset> presets = loadMarginPresets(prefs);
    std::erase_if(presets, [&id](const MarginPreset &preset) { return preset.id == id; });
    return saveMarginPresets(prefs, presets);
}

// Built anew on each call, so the labels follow the current language. The labels name the sides as
// top, bottom, left, right, but the fields run top, right, bottom, left: the first label's 1.4,
// 1.1, 1.5, 1.6 is therefore entered as 1.4, 1.6, 1.1, 1.5.
std::vector<BuiltInMarginPreset> builtInMarginPresets()
{
    return {
        {tv::tr(u"DNP – עליון 1.4 | תחתון 1.1 | שמאל 1.5 | ימין 1.6"_s), u"DNP"_s, 1.4, 1.6, 1.1, 1.5},
        {tv::tr(u"Mitsubishi D80 – עליון 1.3 | תחתון 1.1 | שמאל 2.1 | ימין 2.7"_s), u"Mitsubishi D80"_s, 1.3, 2.7, 1.1,
         2.1},
        {tv::tr(u"Mitsubishi D90 – עליון 1.4 | תחתון 0.5 | שמאל 2.0 | ימין 1.6"_s), u"Mitsubishi D90"_s, 1.4, 1.6, 0.5,
         2.0},
    };
}

} // namespace tv
