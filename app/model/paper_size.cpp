/*
 * Reads paper sizes sent over the channel and settles which one to select when a printer's list
 * arrives. Items enter through fromItem, which hands a map to fromMap and a bare name to the table
 * in fromName. The rest works on finished papers: normalizePaperName reduces names to comparable
 * text, matchesMm compares sides with a tolerance, and the class checks and restorePaperSelection
 * both build on these two. No state is kept between calls.
 */
#include "app/model/paper_size.h"

#include "app/core/log.h"
#include "channels/channel_args.h"
#include "common/numbers.h"

#include <cmath>
#include <cstdlib>

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;

namespace {

Result<PaperSize> badPaper(const QString &message)
{
    return ResultFailure(GeneralFailure(message, u"PARSE_ERROR"_s));
}

// The table is indexed by value.index(), so its names must stay in the order of the value's
// alternatives, with one name for each of them.
QString kindName(const EncodableValue &value)
{
    static const char *const names[]
        = {"null",       "bool",       "int32",      "int64",       "double", "string", "bytes",
           "int32 list", "int64 list", "float list", "double list", "list",   "map"};
    return QString::fromLatin1(names[value.index()]);
}

// The channel's integers are 32-bit, but a 64-bit one within range is the
// same number. Null counts as not sent; false for a value of another kind
// or out of range.
bool readInt(const EncodableMap &map, const char *key, int &field)
{
    const auto value = channels::optional<int64_t>(map, key, IfNull::Absent);
    if (value.isAbsent())
        return true;
    // The range is checked while the number is still 64-bit, because the cast below would
    // otherwise change it silently: 4294967506 would turn into 210.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return false;
    field = static_cast<int>(*value);
    return true;
}

// A text key: null counts as not sent; false for a value of another kind.
bool readText(const EncodableMap &map, const char *key, QString &field)
{
    const auto text = channels::optional<std::string>(map, key, IfNull::Absent);
    if (text.isFailure())
        return false;
    // A key not sent leaves the field as the caller set it.
    if (text)
        field = QString::fromStdString(*text);
    return true;
}

QString oneDecimal(double value)
{
    return QString::fromStdString(num::formatFixed(value, 1));
}

} // namespace

// Stops at the first bad field, so a paper is never returned half read. Fields not sent keep the
// struct's defaults: a map holding just an id gives a 210 by 297 paper with an empty name that is
// not the default.
Result<PaperSize> PaperSize::fromMap(const EncodableMap &map)
{
    PaperSize paper;
    paper.id.clear();
    paper.name.clear();
    if (!readText(map, "id", paper.id))
        return badPaper(u"paper \"id\" is not a text"_s);
    if (!readText(map, "name", paper.name))
        return badPaper(u"paper \"name\" is not a text"_s);
    if (!readInt(map, "width", paper.width))
        return badPaper(u"paper \"width\" is not an integer"_s);
    if (!readInt(map, "height", paper.height))
        return badPaper(u"paper \"height\" is not an integer"_s);
    const auto flag = channels::optional<bool>(map, "isDefault", IfNull::Absent);
    if (flag.isFailure())
        return badPaper(u"paper \"isDefault\" is not a boolean"_s);
    if (flag)
        paper.isDefault = *flag;
    const auto entries = channels::optional<EncodableMap>(map, "vendorOptions", IfNull::Absent);
    // Not sent or null leaves vendorOptions without a value, while an empty map gives an empty
    // QMap. The two differ under operator==. A single key or value that is not a text fails the
    // whole paper.
    if (!entries.isAbsent()) {
        if (!entries)
            return badPaper(u"paper \"vendorOptions\" is not a map"_s);
        QMap<QString, QString> taken;
        for (const auto &[key, value] : *entries) {
            const auto *k = key.getIf<std::string>();
            const auto *v = value.getIf<std::string>();
            if (!k || !v)
                return badPaper(u"paper \"vendorOptions\" holds a value that is not a text"_s);
            taken.insert(QString::fromStdString(*k), QString::fromStdString(*v));
        }
        paper.vendorOptions = std::move(taken);
    }
    return ResultSuccess(std::move(paper));
}

// Ignores case but otherwise needs the whole name to match: "LETTER" finds Letter, while "A4 Plus"
// is unknown although it begins with a known name.
PaperSize PaperSize::fromName(const QString &name)
{
    struct Known
    {
        // Compared with the lower-cased input, so an entry with a capital letter here would never
        // match.
        const char *lower;
        const char *id;
        const char *name;
        int width;
        int height;
    };
    static const Known known[] = {
        {"a4", "A4", "A4", 210, 297},
        {"letter", "Letter", "Letter", 216, 279},
        {"4x6", "4x6", "4x6 inch", 102, 152},
        {"5x7", "5x7", "5x7 inch", 127, 178},
        {"8x10", "8x10", "8x10 inch", 203, 254},
        {"a3", "A3", "A3", 297, 420},
        {"legal", "Legal", "Legal", 216, 356},
        {"10x15", "10x15", "10x15 cm", 100, 150},
        {"13x18", "13x18", "13x18 cm", 130, 180},
        {"15x20", "15x20", "15x20 cm", 150, 200},
        {"15x15", "15x15", "15x15 cm", 150, 150},
    };
    const QString lower = name.toLower();
    for (const Known &k : known) {
        if (lower == QLatin1String(k.lower))
            return {QString::fromLatin1(k.id), QString::fromLatin1(k.name), k.width, k.height, false, std::nullopt};
    }
    // An unknown name is not an error. It serves as both id and name and takes the A4 measures, so
    // isA4Paper holds for it through the size check.
    return {name, name, 210, 297, false, std::nullopt};
}

Result<std::optional<PaperSize>> PaperSize::fromItem(const EncodableValue &item)
{
    // Logged before parsing, so an item that then fails or is skipped can still be found in the
    // log.
    logLine("DEBUG: Processing paper size item: "_L1 + QString::fromStdString(channels::debugString(item)) + " ("_L1
            + kindName(item) + u')');
    if (const auto *map = item.getIf<EncodableMap>()) {
        // Keys that are not texts cannot name a field, so the map is read as
        // the text-keyed map it was meant to be.
        auto paper = fromMap(*map);
        if (!paper.isSuccess())
            return ResultFailure(paper.failure());
        return ResultSuccess(std::optional<PaperSize>(paper.value()));
    }
    if (const auto *text = item.getIf<std::string>())
        return ResultSuccess(std::optional<PaperSize>(fromName(QString::fromStdString(*text))));
    logLine("DEBUG: Unknown paper size item type: "_L1 + kindName(item));
    return ResultSuccess(std::optional<PaperSize>());
}

// The caller must pass the shorter side first; the paper's own sides are sorted here. Both sides
// have to fit: Letter (216 by 279) against 210 and 297 is 6 off on the short side but 18 off on
// the long one, so it is no match.
bool PaperSize::matchesMm(double shortSideMm, double longSideMm) const
{
    const double shortSide = std::min(width, height);
    const double longSide = std::max(width, height);
    return std::abs(shortSide - shortSideMm) <= 8 && std::abs(longSide - longSideMm) <= 8;
}

// Id and name stay as they are and matchesMm sorts the sides, so a turned paper keeps its paper
// class.
PaperSize PaperSize::turned() const
{
    PaperSize copy = *this;
    std::swap(copy.width, copy.height);
    return copy;
}

// The space between id and name is removed too, so the two run together: id "4x6" with name "4x6
// inch" gives "4x64x6inch". Callers therefore search for a part of this text and do not compare it
// whole.
QString PaperSize::classText() const
{
    return normalizePaperName(id + u' ' + name);
}

QString PaperSize::sizeLabel() const
{
    return QString::number(width) + u'×' + QString::number(height) + "mm"_L1;
}

QString PaperSize::label() const
{
    return name + " ("_L1 + sizeLabel() + u')';
}

// Leaves out vendorOptions, so two papers that print alike here can still be unequal.
QString PaperSize::toString() const
{
    return "PaperSize(id: "_L1 + id + ", name: "_L1 + name + ", width: "_L1 + QString::number(width) + ", height: "_L1
        + QString::number(height) + ", isDefault: "_L1 + (isDefault ? "true"_L1 : "false"_L1) + u')';
}

// A4 carries the default flag, so restorePaperSelection ends on it when nothing remembered fits.
std::vector<PaperSize> fallbackPaperList()
{
    return {
        {u"A4"_s, u"A4"_s, 210, 297, true, std::nullopt},
        {u"Letter"_s, u"Letter"_s, 216, 279, false, std::nullopt},
        {u"4x6"_s, u"4x6 inch"_s, 102, 152, false, std::nullopt},
    };
}

QString normalizePaperName(const QString &text)
{
    QString plain = text.toLower();
    // Has to come before the filter below, which would drop the sign and turn "10×15" into "1015".
    plain.replace(u'×', u'x');
    plain.replace(u'″', u'"');
    plain.replace(u'”', u'"');
    plain.replace(u'“', u'"');
    plain.replace(u'ʼ', u'\'');
    plain.replace(u'’', u'\'');
    plain.remove(u' ');

    QString kept;
    kept.reserve(plain.size());
    // By code point, so a character outside the BMP is dropped whole rather
    // than leaving half a surrogate pair behind.
    for (const char32_t c : plain.toUcs4()) {
        // Points and commas are dropped without a gap, so "8.5x11" becomes "85x11". Both sides of
        // a comparison must go through this function to agree.
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'(' || c == U')')
            kept.append(QChar(static_cast<char16_t>(c)));
    }
    return kept;
}

bool isA4Paper(const PaperSize &paper)
{
    return paper.classText().contains("a4"_L1) || paper.matchesMm(210, 297);
}

bool is6x8Paper(const PaperSize &paper)
{
    return paper.classText().contains("6x8"_L1) || paper.matchesMm(152.4, 203.2);
}

// Likewise 10x15 cm (100 by 150) counts as 4x6, being 1.6 and 2.4 mm off.
bool is4x6Paper(const PaperSize &paper)
{
    return paper.classText().contains("4x6"_L1) || paper.matchesMm(101.6, 152.4);
}

Result<std::vector<PaperSize>> paperListFailure(const AppFailure &failure)
{
    return ResultFailure(failure);
}

namespace {

QString nullable(const std::optional<int> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

// "4x6" -> "6x4", "10x15x2" -> "2x15x10"; a name without x stays itself.
QString swappedSides(const QString &normalized)
{
    // Text beside a side moves along with it: "4x6inch" becomes "6inchx4".
    QStringList pieces = normalized.split(u'x');
    std::reverse(pieces.begin(), pieces.end());
    return pieces.join(u'x');
}

} // namespace

// Each step runs only while nothing is chosen, and within a step the first fitting paper in list
// order wins. The order goes from the most exact clue to the weakest, so moving a step changes
// which paper users get back.
PaperRestore restorePaperSelection(const std::vector<PaperSize> &papers, const LastPaper &last)
{
    // Besides answering the empty list, this makes papers.front() below valid.
    if (papers.empty())
        return {};

    logLine("DEBUG: [UI] Paper restoration check: lastPaperSizeId="_L1 + last.id.value_or(u"null"_s)
            + ", lastPaperWidthMm="_L1 + nullable(last.widthMm) + ", lastPaperHeightMm="_L1 + nullable(last.heightMm));

    // Points into the caller's list and is copied into the result at the end, so the result does
    // not depend on the list afterwards.
    const PaperSize *chosen = nullptr;
    QString path;

    if (last.id) {
        for (const PaperSize &paper : papers) {
            if (paper.id == *last.id) {
                chosen = &paper;
                path = "by-id("_L1 + *last.id + u')';
                break;
            }
        }
    }
    if (!chosen && last.widthMm && last.heightMm) {
        // matchesMm wants the shorter side first, and the remembered paper may have been stored
        // turned. The first paper within tolerance is taken, not the nearest: a remembered 150 by
        // 100 picks a 102 by 152 paper if that is listed before a 100 by 150 one.
        const int shortSide = std::min(*last.widthMm, *last.heightMm);
        const int longSide = std::max(*last.widthMm, *last.heightMm);
        for (const PaperSize &paper : papers) {
            if (paper.matchesMm(shortSide, longSide)) {
                chosen = &paper;
                // The "tol=8" is plain text and has to follow the tolerance in matchesMm if that
                // changes.
                path = "by-mm("_L1 + oneDecimal(shortSide) + u'x' + oneDecimal(longSide) + " tol=8)"_L1;
                break;
            }
        }
    }
    if (!chosen && last.name && !last.name->isEmpty()) {
        const QString wanted = normalizePaperName(*last.name);
        const QString swapped = swappedSides(wanted);
        for (const PaperSize &paper : papers) {
            const QString text = paper.classText();
            // A remembered "6x4" finds the paper whose text is "4x64x6inch" through its swapped
            // form "4x6".
            if (text.contains(wanted) || text.contains(swapped)) {
                chosen = &paper;
                path = "by-name("_L1 + *last.name + u')';
                break;
            }
        }
    }
    if (!chosen) {
        for (const PaperSize &paper : papers) {
            if (paper.isDefault) {
                chosen = &paper;
                break;
            }
        }
        // With no paper flagged as default the first one is used, so chosen is not null from here
        // on. The path reads "default" in both cases.
        if (!chosen)
            chosen = &papers.front();
        path = u"default"_s;
    }

    logLine("DEBUG: [UI] Paper restoration path: "_L1 + path + " -> id="_L1 + chosen->id + " name="_L1 + chosen->name
            + u' ' + QString::number(chosen->width) + u'x' + QString::number(chosen->height) + "mm"_L1);
    return {*chosen, path};
}

} // namespace tv
