/*
 * Holds the built-in rules and turns the smart count settings into JSON and back. Saving writes
 * out every rule in full; loading merges the stored rules with the built-in list, so unedited
 * rules follow the program's present texts while the user's own and edited ones stay as stored.
 * The edited flag, kept up by SmartCountRule::copyWith, decides which way a built-in rule goes,
 * and rule ids tie the two lists together. Changes are made on copies through copyWith, and
 * enabledRules picks out the rules that are in use.
 */
#include "app/faces/smart_count_settings.h"

#include "app/core/json_fields.h"
#include "app/core/texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// A stored value as text: a string as it is, another value as it is
// written, nothing for a missing key or null.
QString textOf(const Json &object, const char *key)
{
    // On a value that is not an object find gives end, so the result is empty text.
    // SmartCountRule::fromJson depends on this, as it reads its texts before it checks for an
    // object.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? fromUtf8(it->get<std::string>()) : fromUtf8(it->dump());
}

using Stored = OrderedJsonFields;

// A stored count: missing or null gives the default; a fraction is dropped
// before the clamp (the program itself writes whole numbers), and the clamp
// comes first so a huge stored number cannot overflow.
int clampedCount(const Stored &object, const char *key, int fallback, int low, int high)
{
    // For windowSeconds (2 to 120) a stored 7.9 becomes 7, -3 becomes 2 and 1e12 becomes 120.
    // Converting to int before the clamp would be undefined for the last.
    return int(std::clamp(std::trunc(object.number(key, fallback)), double(low), double(high)));
}

// Compares with the names that smartCountCopiesName writes, so the spelling lives in one place. A
// new kind of copies must be added to this list too, or its stored name will not be recognised.
std::optional<SmartCountCopies> copiesFromName(const QString &name)
{
    for (SmartCountCopies copies : {SmartCountCopies::group, SmartCountCopies::person, SmartCountCopies::none}) {
        if (smartCountCopiesName(copies) == name)
            return copies;
    }
    return std::nullopt;
}

SmartCountRule builtIn(const char16_t *id, const char16_t *title, const char16_t *when, SmartCountCopies copies)
{
    // Filled by position, so the order must match the fields of SmartCountRule. The rule starts
    // enabled, built in and unedited, with its texts in the source language; translateRuleText
    // translates them.
    return SmartCountRule {
        QString::fromUtf16(id), QString::fromUtf16(title), QString::fromUtf16(when), copies, true, true, false};
}

} // namespace

// These names are written to the stored settings. Renaming one makes rules stored under the old
// name load as group.
QString smartCountCopiesName(SmartCountCopies copies)
{
    switch (copies) {
    case SmartCountCopies::group:
        return u"group"_s;
    case SmartCountCopies::person:
        return u"person"_s;
    case SmartCountCopies::none:
        return u"none"_s;
    }
    return u"group"_s;
}

// For display only, in the current language, so it must not be stored or compared. A value outside
// the enum gives empty text, where the name above falls back to group.
QString smartCountCopiesLabel(SmartCountCopies copies)
{
    switch (copies) {
    case SmartCountCopies::group:
        return tv::tr(u"עותק אחד לכל הקבוצה"_s);
    case SmartCountCopies::person:
        return tv::tr(u"עותק לכל אחד"_s);
    case SmartCountCopies::none:
        return tv::tr(u"בלי עותק"_s);
    }
    return {};
}

// Built on the first call and shared afterwards. The order here is the order after a load, and ids
// must stay unique and unchanged: under a new id, a stored unedited rule is dropped and the new
// one comes in enabled, which loses the user's choice to turn it off.
const QList<SmartCountRule> &builtInSmartCountRules()
{
    static const QList<SmartCountRule> rules {
        builtIn(u"couple", u"זוג",
                u"בני זוג: חתן וכלה, או גבר ואישה בגיל דומה שמצטלמים כזוג רומנטי. הורה עם הבן או הבת (למשל אבא של "
                u"הכלה עם הכלה) הם לא זוג, וגם לא שני חברים או שתי חברות",
                SmartCountCopies::group),
        builtIn(u"family", u"משפחה",
                u"הורה או הורים עם הילדים שגרים איתם — גם נערים. ילדים שייכים למבוגרים שמצטלמים איתם: אם המבוגרים "
                u"היחידים הם החתן והכלה — אלה הילדים שלהם; אם יש מבוגרים אחרים — הילדים שלהם, גם כשהם עומדים משני "
                u"הצדדים",
                SmartCountCopies::group),
        builtIn(u"grown_child", u"הורה וילד בוגר",
                u"הורה עם בן או בת בוגרים שכבר לא גרים בבית — למשל אבא או אמא של הכלה או החתן עם הכלה או החתן: כל "
                u"אחד מהם בית נפרד",
                SmartCountCopies::person),
        builtIn(u"grandparents", u"סבא וסבתא",
                u"סבא וסבתא עם נכדים: הסבים קבוצה אחת, והנכדים (עם ההורים שלהם, אם יש) קבוצה נפרדת",
                SmartCountCopies::group),
        builtIn(u"siblings", u"אחים",
                u"ילדים שהם אחים, בלי ההורים בתמונה: דומים זה לזה, בגדים תואמים, מחובקים — בית אחד",
                SmartCountCopies::group),
        builtIn(u"friends", u"חברים",
                u"מבוגרים או ילדים שמצטלמים כחבורה של חברים ולא כזוג או משפחה — למשל כמה גברים, כמה נשים, הכלה עם "
                u"חברה, או ילדים מהכיתה",
                SmartCountCopies::person),
        builtIn(u"single", u"אדם לבד", u"אדם שלא שייך לאף זוג או משפחה בתמונה", SmartCountCopies::group),
        builtIn(u"background", u"אנשים ברקע",
                u"מי שלא חלק מהצילום: עומד מאחורי מי שמצטלם בלי להצטלם איתו, עובר ברקע, מטושטש, או חתוך בקצה התמונה",
                SmartCountCopies::none),
    };
    return rules;
}

QString translateRuleText(const QString &text)
{
    for (const SmartCountRule &rule : builtInSmartCountRules()) {
        // Only an exact match is translated, so texts the user wrote come back as typed. A text of
        // the user's that equals a built-in title or description is translated as well.
        if (text == rule.title || text == rule.when)
            return tv::tr(text);
    }
    return text;
}

// ---- SmartCountRule

SmartCountRule SmartCountRule::copyWith(const Changes &changes) const
{
    SmartCountRule next = *this;
    if (changes.title)
        next.title = *changes.title;
    if (changes.when)
        next.when = *changes.when;
    if (changes.copies)
        next.copies = *changes.copies;
    if (changes.enabled)
        next.enabled = *changes.enabled;
    // Compared with this rule's values, not with next, which already holds the new ones. The flag
    // never goes back to false, even when the old text is typed in again. Turning a rule on or off
    // does not count as an edit, so such a built-in rule still gets the program's texts at the
    // next load.
    next.edited = edited || (changes.title && *changes.title != title) || (changes.when && *changes.when != when)
        || (changes.copies && *changes.copies != copies);
    return next;
}

Json SmartCountRule::toJson() const
{
    // The texts of unedited built-in rules are written too, though a load replaces them with the
    // program's own.
    Json json = Json::object();
    json["id"] = toUtf8(id);
    json["title"] = toUtf8(title);
    json["when"] = toUtf8(when);
    json["copies"] = toUtf8(smartCountCopiesName(copies));
    json["enabled"] = enabled;
    json["builtIn"] = builtIn;
    json["edited"] = edited;
    return json;
}

SmartCountRule SmartCountRule::fromJson(const Json &json)
{
    SmartCountRule rule;
    rule.id = textOf(json, "id");
    rule.title = textOf(json, "title");
    rule.when = textOf(json, "when");
    const auto copies = json.find("copies");
    // A name that is not known is read as group; a value that is not a string leaves the default
    // of a new rule.
    if (copies != json.end() && copies->is_string())
        rule.copies = copiesFromName(fromUtf8(copies->get<std::string>())).value_or(SmartCountCopies::group);
    // Returns before the flags are read, leaving a rule with an empty id.
    if (!json.is_object())
        return rule;
    const Stored flags(json, "a rule");
    rule.enabled = flags.flag("enabled", true);
    // A rule stored without this flag counts as the user's own, so the merge keeps its stored
    // texts even when its id is a built-in one.
    rule.builtIn = flags.flag("builtIn", false);
    rule.edited = flags.flag("edited", false);
    return rule;
}

// ---- DuplicateSettings

Json DuplicateSettings::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["windowSeconds"] = windowSeconds;
    json["keepPerSession"] = keepPerSession;
    json["acrossOrientation"] = acrossOrientation;
    json["preferMorePeople"] = preferMorePeople;
    json["checkEyes"] = checkEyes;
    json["checkCutOff"] = checkCutOff;
    json["checkTilt"] = checkTilt;
    json["checkSharpness"] = checkSharpness;
    return json;
}

Result<DuplicateSettings> DuplicateSettings::fromJson(const Json &json)
{
    try {
        const Stored object(json, "the duplicate settings");
        DuplicateSettings d;
        // A missing value gives 20 seconds, a stored 1 is raised to 2 and 500 is lowered to 120.
        // The number kept per session is held to 1 to 5 in the same way.
        d.windowSeconds = clampedCount(object, "windowSeconds", 20, 2, 120);
        d.keepPerSession = clampedCount(object, "keepPerSession", 1, 1, 5);
        d.enabled = object.flag("enabled", true);
        d.acrossOrientation = object.flag("acrossOrientation", true);
        d.preferMorePeople = object.flag("preferMorePeople", true);
        d.checkEyes = object.flag("checkEyes", true);
        d.checkCutOff = object.flag("checkCutOff", true);
        d.checkTilt = object.flag("checkTilt", true);
        d.checkSharpness = object.flag("checkSharpness", true);
        return ResultSuccess(d);
    } catch (const JsonFieldError &e) {
        // A field error ends the whole read, so the caller gets a failure and never a half-filled
        // object.
        return ResultFailure(GeneralFailure(QString::fromUtf8(e.what())));
    }
}

// ---- SmartCountSettings

SmartCountSettings SmartCountSettings::defaults()
{
    SmartCountSettings settings;
    // The list is a copy, so changing these settings leaves the shared built-in list as it is.
    settings.rules = builtInSmartCountRules();
    return settings;
}

// Keeps the order of the settings. The runner sends this list with each analysis, so a rule turned
// off is not sent to the AI at all.
QList<SmartCountRule> SmartCountSettings::enabledRules() const
{
    QList<SmartCountRule> out;
    for (const SmartCountRule &rule : rules) {
        if (rule.enabled)
            out << rule;
    }
    return out;
}

SmartCountSettings SmartCountSettings::copyWith(const Changes &changes) const
{
    // A field left unset in the changes keeps its value, while one that is set replaces it even
    // when empty, so the extra text can be cleared. The duplicate settings are carried over as
    // they are.
    SmartCountSettings next = *this;
    if (changes.rules)
        next.rules = *changes.rules;
    if (changes.extra)
        next.extra = *changes.extra;
    if (changes.unsure)
        next.unsure = *changes.unsure;
    if (changes.pairAdults)
        next.pairAdults = *changes.pairAdults;
    return next;
}

Json SmartCountSettings::toJson() const
{
    Json list = Json::array();
    for (const SmartCountRule &rule : rules)
        list.push_back(rule.toJson());
    Json json = Json::object();
    json["rules"] = std::move(list);
    json["extra"] = toUtf8(extra);
    json["unsure"] = unsure == SmartCountUnsure::fewer ? "fewer" : "more";
    json["duplicates"] = duplicates.toJson();
    json["pairAdults"] = pairAdults;
    return json;
}

Result<SmartCountSettings> SmartCountSettings::fromJson(const Json &json)
{
    if (!json.is_object())
        return ResultFailure(GeneralFailure(u"the settings are not an object"_s));
    const QList<SmartCountRule> &builtIns = builtInSmartCountRules();
    // Gives the place in the built-in list, or -1 for an id that is not there. Both the merge and
    // the sort use it.
    const auto builtInIndex = [&builtIns](const QString &id) -> qsizetype {
        for (qsizetype i = 0; i < builtIns.size(); ++i) {
            if (builtIns[i].id == id)
                return i;
        }
        return -1;
    };

    // A rule that is not an object fails the whole load: the settings in
    // use stay, and the stored text is not read in part.
    QList<SmartCountRule> kept;
    try {
        const Stored object(json, "the settings");
        if (const Json *stored = object.array("rules")) {
            const JsonEntries<SmartCountRule, Json> rules = readJsonEntries<SmartCountRule>(
                *stored, FailedEntry::failsTheList, [](const Json &element) -> std::optional<SmartCountRule> {
                    // Made only for the check in its constructor: SmartCountRule::fromJson accepts
                    // a value that is not an object and would return an empty rule for it.
                    const Stored mustBeAnObject(element, "a rule");
                    SmartCountRule rule = SmartCountRule::fromJson(element);
                    // The steps below match rules by id, so an entry without one yields no rule.
                    if (rule.id.isEmpty())
                        return std::nullopt;
                    return rule;
                });
            for (const SmartCountRule &rule : rules.read) {
                // The user's own rules and edited built-in ones are kept just as stored, even when
                // the program's text for that id has changed since.
                if (!rule.builtIn || rule.edited) {
                    kept << rule;
                    continue;
                }
                // An unedited built-in rule carries this program's texts and
                // copies and keeps only the user's choice to use it; one
                // this program no longer has is dropped.
                const qsizetype index = builtInIndex(rule.id);
                if (index < 0)
                    continue;
                SmartCountRule current = builtIns[index];
                // A stored "couple" that is unedited and turned off thus comes back with the
                // present text and copies, still off.
                current.enabled = rule.enabled;
                kept << current;
            }
        }
    } catch (const JsonFieldError &e) {
        return ResultFailure(GeneralFailure(QString::fromUtf8(e.what())));
    }
    // Adds the built-in rules the stored list lacks, which is how a rule new to the program
    // reaches old settings. It also means that a built-in rule taken out of the list returns at
    // the next load, and that settings without any rules get the full set. An edited rule has the
    // same id, so no second one is added beside it.
    for (const SmartCountRule &rule : builtIns) {
        const bool present
            = std::any_of(kept.cbegin(), kept.cend(), [&rule](const SmartCountRule &k) { return k.id == rule.id; });
        if (!present)
            kept << rule;
    }
    // Built-in ids in the built-in order, everything else after them in the
    // stored order.
    std::stable_sort(kept.begin(), kept.end(), [&](const SmartCountRule &a, const SmartCountRule &b) {
        const qsizetype ia = builtInIndex(a.id);
        const qsizetype ib = builtInIndex(b.id);
        // An id that is not built in sorts as the length of the list: with eight built-in rules
        // "friends" is 5 and such a rule is 8. The stable sort keeps rules of equal rank in stored
        // order. It is needed because the loop above puts missing rules at the end.
        return (ia < 0 ? builtIns.size() : ia) < (ib < 0 ? builtIns.size() : ib);
    });

    SmartCountSettings settings;
    settings.rules = std::move(kept);
    settings.extra = textOf(json, "extra");
    const auto unsure = json.find("unsure");
    // Only the exact text "fewer" selects fewer; a missing key, another type or another word gives
    // more.
    settings.unsure = unsure != json.end() && unsure->is_string() && unsure->get<std::string>() == "fewer"
        ? SmartCountUnsure::fewer
        : SmartCountUnsure::more;
    const auto duplicates = json.find("duplicates");
    // Missing duplicate settings, or a value that is not an object, leave the defaults. An object
    // with a field that cannot be read fails the load of all settings.
    if (duplicates != json.end() && duplicates->is_object()) {
        Result<DuplicateSettings> read = DuplicateSettings::fromJson(*duplicates);
        if (!read.isSuccess())
            return ResultFailure(read.failure());
        settings.duplicates = read.value();
    }
    settings.pairAdults = Stored(json, "the settings").flag("pairAdults", true);
    return ResultSuccess(settings);
}

} // namespace tv
