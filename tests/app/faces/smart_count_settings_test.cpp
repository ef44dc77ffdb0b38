// The smart count's settings: what a stored text loads as (the upgrade to
// this program's built-in rules, dropped and appended rules, the order, the
// clamps and the lenient flags), the stored form byte for byte, the rule's
// edited flag, and the store's load once and save on every change.

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_settings.h"
#include "app/faces/smart_count_settings_store.h"

#include "faces_test_support.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Reduces the settings to the rule ids in list order, so one comparison checks which rules are
// present, how they are ordered and that none is repeated.
QStringList idsOf(const SmartCountSettings &settings)
{
    QStringList ids;
    for (const SmartCountRule &rule : settings.rules)
        ids << rule.id;
    return ids;
}

// The built-in ids in the order a load must give them. Several rows compare the whole list, so a
// built-in rule that is added, renamed or moved needs the same change here.
const QStringList kBuiltInIds {u"couple"_s,   u"family"_s,  u"grown_child"_s, u"grandparents"_s,
                               u"siblings"_s, u"friends"_s, u"single"_s,      u"background"_s};

// Returns a reference into settings, which must outlive it. An id that is missing is recorded as a
// test failure and answered with a blank rule, so the caller's next checks still have something to
// read.
const SmartCountRule &ruleById(const SmartCountSettings &settings, const QString &id)
{
    for (const SmartCountRule &rule : settings.rules) {
        if (rule.id == id)
            return rule;
    }
    // Static because a reference to it is returned; an ordinary local would be gone by then.
    static const SmartCountRule none;
    ADD_FAILURE() << "no rule " << id.toStdString();
    return none;
}

// Json::parse throws on malformed text, so the rows must hold valid JSON; what is tested is the
// step after parsing. If the settings are refused, the failure is recorded and default-constructed
// settings let the row's check run on.
SmartCountSettings load(const char *stored)
{
    Result<SmartCountSettings> read = SmartCountSettings::fromJson(Json::parse(stored));
    EXPECT_TRUE(read.isSuccess()) << (read.isSuccess() ? "" : read.failure().message.toStdString());
    return read.isSuccess() ? read.value() : SmartCountSettings {};
}

TEST(SmartCountSettings, StoredTextLoadsAs)
{
    // Index 5 must be the friends rule, as in kBuiltInIds, because the second row compares the
    // loaded friends rule with these texts.
    const SmartCountRule &friends = builtInSmartCountRules()[5];
    struct Row
    {
        const char *tag;
        const char *stored;
        std::function<void(const SmartCountSettings &)> check;
    };
    const Row rows[] = {
        {"an empty object is the defaults", "{}",
         [](const SmartCountSettings &s) { EXPECT_EQ(s, SmartCountSettings::defaults()); }},
        {"an unedited built-in rule takes this program's texts and keeps only its switch",
         R"({"rules":[{"id":"friends","title":"old","when":"older text","copies":"none","enabled":false,
             "builtIn":true,"edited":false}]})",
         [&friends](const SmartCountSettings &s) {
             const SmartCountRule &r = ruleById(s, u"friends"_s);
             EXPECT_EQ(r.title, friends.title);
             EXPECT_EQ(r.when, friends.when);
             // The stored value was none, so person can come only from the built-in rule.
             EXPECT_EQ(r.copies, SmartCountCopies::person);
             EXPECT_FALSE(r.enabled);
             EXPECT_TRUE(r.builtIn);
             // Friends was the one rule stored, yet it ends up sixth: the missing rules are filled
             // in around it, not after it.
             EXPECT_EQ(idsOf(s), kBuiltInIds);
         }},
        {"an edited built-in rule keeps the user's texts and its place",
         R"({"rules":[{"id":"family","builtIn":true},{"id":"couple","title":"Bride & groom","when":"",
             "copies":"person","builtIn":true,"edited":true}]})",
         [](const SmartCountSettings &s) {
             // Family is stored ahead of couple, but couple comes out first. The built-in order
             // wins over the stored one, even for an edited rule.
             EXPECT_EQ(s.rules.first().id, u"couple"_s);
             EXPECT_EQ(s.rules.first().title, u"Bride & groom"_s);
             EXPECT_EQ(s.rules.first().copies, SmartCountCopies::person);
             EXPECT_TRUE(s.rules.first().edited);
             EXPECT_EQ(idsOf(s), kBuiltInIds);
         }},
        {"an unedited built-in id this program lacks, and an empty id, are dropped",
         R"({"rules":[{"id":"kids","title":"Kids","builtIn":true},{"id":"","title":"nameless"},
             {"title":"no id at all"}]})",
         [](const SmartCountSettings &s) { EXPECT_EQ(idsOf(s), kBuiltInIds); }},
        {"a missing built-in rule is appended, enabled, in its place before the user's rules",
         R"({"rules":[{"id":"c1","title":"Mine","builtIn":false},{"id":"couple","builtIn":true},
             {"id":"family","builtIn":true},{"id":"grown_child","builtIn":true},{"id":"grandparents","builtIn":true},
             {"id":"siblings","builtIn":true},{"id":"friends","builtIn":true},{"id":"single","builtIn":true}]})",
         [](const SmartCountSettings &s) {
             // c1 is stored first and ends last. Background, absent from the text, lands between
             // single and c1.
             EXPECT_EQ(idsOf(s), (kBuiltInIds + QStringList {u"c1"_s}));
             EXPECT_TRUE(ruleById(s, u"background"_s).enabled);
         }},
        {"user rules follow the built-in ones in their stored order",
         R"({"rules":[{"id":"c2","title":"B"},{"id":"single","builtIn":true},{"id":"c1","title":"A"}]})",
         [](const SmartCountSettings &s) {
             // c2 stays ahead of c1, so user rules are not sorted by id, and the built-in rule
             // stored between them makes no difference.
             EXPECT_EQ(idsOf(s), (kBuiltInIds + QStringList {u"c2"_s, u"c1"_s}));
         }},
        {"a user rule reads its fields leniently",
         R"({"rules":[{"id":7,"title":null,"when":"w","copies":"Person","enabled":"no","builtIn":"true",
             "edited":1}]})",
         [](const SmartCountSettings &s) {
             // The string "true" does not count as the builtIn flag. If it did, this would be an
             // unedited built-in rule with an unknown id and would be dropped, leaving background
             // as the last rule.
             const SmartCountRule &r = s.rules.last();
             EXPECT_EQ(r.id, u"7"_s);
             EXPECT_EQ(r.title, QString());
             // Names are matched with their case: "Person" is not person, so copies falls back to
             // group.
             EXPECT_EQ(r.copies, SmartCountCopies::group);
             // "no" is a string and not the boolean false, so the rule stays enabled; in the same
             // way the number 1 does not set edited.
             EXPECT_TRUE(r.enabled);
             EXPECT_FALSE(r.builtIn);
             EXPECT_FALSE(r.edited);
         }},
        {"counts are clamped high", R"({"duplicates":{"windowSeconds":500,"keepPerSession":9}})",
         [](const SmartCountSettings &s) {
             EXPECT_EQ(s.duplicates.windowSeconds, 120);
             EXPECT_EQ(s.duplicates.keepPerSession, 5);
         }},
        {"counts are clamped low, a fraction dropped",
         R"({"duplicates":{"windowSeconds":0,"keepPerSession":0.9,"checkEyes":false,"checkTilt":"false"}})",
         [](const SmartCountSettings &s) {
             // The lower bounds are 2 and 1: a window of 0 rises to 2, and 0.9 ends at 1.
             EXPECT_EQ(s.duplicates.windowSeconds, 2);
             EXPECT_EQ(s.duplicates.keepPerSession, 1);
             EXPECT_FALSE(s.duplicates.checkEyes);
             // The string "false" is not a boolean, so checkTilt keeps its default of true, while
             // the real false above switches checkEyes off.
             EXPECT_TRUE(s.duplicates.checkTilt);
         }},
        {"a huge count does not overflow", R"({"duplicates":{"windowSeconds":1e300,"keepPerSession":-1e300}})",
         [](const SmartCountSettings &s) {
             // Converting a double as large as 1e300 to int is undefined in C++, so the clamp has
             // to work on the double before the conversion.
             EXPECT_EQ(s.duplicates.windowSeconds, 120);
             EXPECT_EQ(s.duplicates.keepPerSession, 1);
         }},
        {"duplicates that are not an object are the defaults", R"({"duplicates":[1,2]})",
         [](const SmartCountSettings &s) { EXPECT_EQ(s.duplicates, DuplicateSettings {}); }},
        {"unsure is fewer only when exactly so; pairAdults false only as a boolean",
         R"({"unsure":"Fewer","pairAdults":"false","extra":" keep "})",
         [](const SmartCountSettings &s) {
             EXPECT_EQ(s.unsure, SmartCountUnsure::more);
             EXPECT_TRUE(s.pairAdults);
             // The spaces around the text are kept; nothing is trimmed.
             EXPECT_EQ(s.extra, u" keep "_s);
         }},
        {"fewer and pairAdults false", R"({"unsure":"fewer","pairAdults":false})",
         [](const SmartCountSettings &s) {
             EXPECT_EQ(s.unsure, SmartCountUnsure::fewer);
             EXPECT_FALSE(s.pairAdults);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        row.check(load(row.stored));
    }
}

TEST(SmartCountSettings, ShapesItCannotReadFail)
{
    // The limits of the lenient reading: a flag of the wrong type falls back to its default, but a
    // count of the wrong type fails the whole load. Likewise duplicates given as an array loads as
    // the defaults, while rules given as an object fails.
    for (const char *stored :
         {R"([])", R"({"rules":{}})", R"({"rules":[1]})", R"({"duplicates":{"windowSeconds":"20"}})",
          R"({"duplicates":{"keepPerSession":true}})"}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(SmartCountSettings::fromJson(Json::parse(stored)).isSuccess());
    }
}

TEST(SmartCountSettings, StoredFormByteForByte)
{
    SmartCountSettings settings = SmartCountSettings::defaults();
    // The right side copies couple before the assignment replaces the list it is read from. The
    // second title has Hebrew and quotes, to show that the quotes are escaped and the Hebrew is
    // written as plain UTF-8.
    settings.rules = {settings.rules.first(),
                      SmartCountRule {u"c5"_s, u"א \"b\""_s, QString(), SmartCountCopies::none, false, false, false}};
    settings.extra = u"x"_s;
    settings.unsure = SmartCountUnsure::fewer;
    settings.pairAdults = false;
    settings.duplicates.windowSeconds = 30;
    const std::string couple = settings.rules.first().title.toStdString();
    const std::string coupleWhen = settings.rules.first().when.toStdString();
    // Key order is part of the comparison: ordered_json keeps the order of insertion, where plain
    // nlohmann::json would sort by name. The couple texts are spliced in raw, so they must contain
    // nothing that JSON escapes, such as a quote or a backslash.
    const std::string expected = R"({"rules":[{"id":"couple","title":")" + couple + R"(","when":")" + coupleWhen
        + R"(","copies":"group","enabled":true,"builtIn":true,"edited":false},)"
          R"({"id":"c5","title":"א \"b\"","when":"","copies":"none","enabled":false,"builtIn":false,"edited":false}],)"
          R"("extra":"x","unsure":"fewer","duplicates":{"enabled":true,"windowSeconds":30,"keepPerSession":1,)"
          R"("acrossOrientation":true,"preferMorePeople":true,"checkEyes":true,"checkCutOff":true,"checkTilt":true,)"
          R"("checkSharpness":true},"pairAdults":false})";
    EXPECT_EQ(settings.toJson().dump(), expected);
    // And it reads back as it was, the missing built-in rules appended.
    SmartCountSettings back = load(expected.c_str());
    // Nine is couple, the seven built-in rules missing from the text, and c5, which moves from
    // second place to last.
    EXPECT_EQ(back.rules.size(), 9);
    EXPECT_EQ(back.rules.last(), settings.rules.last());
    EXPECT_EQ(back.duplicates, settings.duplicates);
}

// The flag decides at load whether the stored texts or this program's texts win. Switching a rule
// off must not set it, or the rule would stop taking newer built-in texts.
TEST(SmartCountRule, EditedOnlyByAChangeOfTitleDescriptionOrCopies)
{
    const SmartCountRule builtIn = builtInSmartCountRules().first();
    struct Row
    {
        const char *tag;
        SmartCountRule::Changes changes;
        bool edited;
    };
    // Fields left out of Changes keep the rule's value. The second row sets three fields to what
    // they already are, so edited has to follow a difference in value and not the mere presence of
    // a field.
    const Row rows[] = {
        {"enabled alone", {.enabled = false}, false},
        {"the same texts and copies", {.title = builtIn.title, .when = builtIn.when, .copies = builtIn.copies}, false},
        {"another title", {.title = u"x"_s}, true},
        {"another description", {.when = u"x"_s}, true},
        {"other copies", {.copies = SmartCountCopies::none}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const SmartCountRule next = builtIn.copyWith(row.changes);
        EXPECT_EQ(next.edited, row.edited);
        EXPECT_EQ(next.id, builtIn.id);
        EXPECT_TRUE(next.builtIn);
    }
    // Couple's copies goes from group to person and back to group; the rule then equals the
    // built-in one again but stays edited.
    SmartCountRule edited = builtIn.copyWith({.copies = SmartCountCopies::person});
    EXPECT_TRUE(edited.copyWith({.copies = builtIn.copies}).edited) << "once edited, always edited";
}

TEST(SmartCountRule, TranslatesOnlyBuiltInTexts)
{
    // The language is shared state that outlives the test, so it is set back below. The checks in
    // between are EXPECTs, which do not leave the test early and skip that step.
    setAppLanguage(true);
    const SmartCountRule &couple = builtInSmartCountRules().first();
    EXPECT_EQ(translateRuleText(couple.title), u"Couple"_s);
    EXPECT_TRUE(translateRuleText(couple.when).startsWith(u"Partners: bride and groom"_s));
    EXPECT_EQ(translateRuleText(u"זוג צעיר"_s), u"זוג צעיר"_s);
    for (const SmartCountRule &rule : builtInSmartCountRules()) {
        SCOPED_TRACE(rule.id.toStdString());
        // A text without a translation comes back unchanged, as the user's title above does, so a
        // difference shows that the translation exists.
        EXPECT_NE(translateRuleText(rule.title), rule.title) << "every built-in title has its English row";
        EXPECT_NE(translateRuleText(rule.when), rule.when);
    }
    setAppLanguage(false);
    EXPECT_EQ(translateRuleText(couple.title), couple.title);
}

// Gives each test its own preferences file in a new folder. The stores in the tests are locals
// that refer to *prefs, so they are gone before the fixture frees it. Inside namespace tv a bare
// testing means tv::testing, hence the leading colons for GoogleTest's class.
class SmartCountStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = QString::fromStdString(testing::makeTempDir("smart")) + u"/prefs.json"_s;
        prefs = std::make_unique<Preferences>(path);
    }
    std::optional<QString> stored() const { return prefs->getString(SmartCountSettingsStore::kKey); }

    QString path;
    std::unique_ptr<Preferences> prefs;
};

TEST_F(SmartCountStoreTest, LoadsOnceAndSavesEveryChange)
{
    ASSERT_TRUE(prefs->setString(SmartCountSettingsStore::kKey, uR"({"extra":"one","unsure":"fewer"})"_s));
    SmartCountSettingsStore store(*prefs);
    QSignalSpy changes(&store, &SmartCountSettingsStore::changed);
    EXPECT_EQ(store.settings(), SmartCountSettings::defaults()) << "the defaults until the first load";
    EXPECT_EQ(store.load().extra, u"one"_s);
    EXPECT_TRUE(store.loaded());
    // Changes the text behind the store's back: a second read would show up as "two".
    ASSERT_TRUE(prefs->setString(SmartCountSettingsStore::kKey, uR"({"extra":"two"})"_s));
    EXPECT_EQ(store.load().extra, u"one"_s) << "a later load reads nothing";

    store.save(store.settings().copyWith({.pairAdults = false}));
    // One signal for the first load and one for the save, with none for the load that read
    // nothing.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(QString::fromStdString(store.settings().toJson().dump()), stored().value_or(QString()));
    // The second Preferences reads the same file, so the change has to be on disk before it is
    // made.
    ASSERT_TRUE(prefs->flush());
    Preferences reread(path);
    SmartCountSettingsStore next(reread);
    EXPECT_FALSE(next.load().pairAdults);
    EXPECT_EQ(next.settings().unsure, SmartCountUnsure::fewer);

    store.restoreDefaults();
    EXPECT_EQ(store.settings(), SmartCountSettings::defaults());
    // Restoring writes the full default text under the key; merely removing the key would not
    // match.
    EXPECT_EQ(QString::fromStdString(SmartCountSettings::defaults().toJson().dump()), stored().value_or(QString()));
}

TEST_F(SmartCountStoreTest, AnUnreadableTextKeepsTheDefaultsAndStaysStored)
{
    // The first text fails as JSON. The second parses but has a string where a count belongs, so
    // fromJson refuses it. Both must end in the same log line and the same defaults.
    for (const QString &text : {u"not json"_s, uR"({"duplicates":{"windowSeconds":"20"}})"_s}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(prefs->setString(SmartCountSettingsStore::kKey, text));
        SmartCountSettingsStore store(*prefs);
        testing::CaughtLog log;
        EXPECT_EQ(store.load(), SmartCountSettings::defaults());
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.first().startsWith(u"SmartCountSettingsStore: load failed: "_s))
            << log.lines.first().toStdString();
        EXPECT_EQ(stored(), text) << "left alone until the next save";
        store.load();
        EXPECT_EQ(log.lines.size(), 1) << "a failed load is not tried again";
    }
}

} // namespace
} // namespace tv
