// The studio's creation tab with the real services against the test
// server: the style choices, the prompt and fix modes, the create bar's
// looks, the credit check with the purchase dialog, what is sent, and the
// offline panel's recheck on the fake clock.

#include "studio_tabs_test_support.h"

#include "app/ai/studio/ai_credits_dialog.h"
#include "app/ai/studio/ai_studio_creation_tab.h"
#include "app/ai/studio/ai_studio_tiles.h"

#include <QPlainTextEdit>
#include <QToolButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// Both strings go into the JSON unescaped, so a quote or backslash in them would break it. `extra`
// lands just before the closing brace and must start with its own comma: ", \"icon\": \"beach\""
// turns {"id": "beach", "name": "חוף"} into the same object with an icon member.
QByteArray styleJson(const char *id, const char *name, const char *extra = "")
{
    return QByteArray("{\"id\": \"") + id + "\", \"name\": \"" + name + "\"" + extra + "}";
}

// Two effects and three backgrounds, costs 1 and 3.
QByteArray stylesStatus(int balance)
{
    // The third argument adds members to the status object and starts with a comma, like `extra`
    // in styleJson. The order of the lists matters: interleaved they give anime, beach, oil, neon,
    // snow, so for the tests index 0 is an effect at cost 1 and index 1 a background at cost 3.
    return statusJson(balance, fourPacks(),
                      ", \"cost_fx\": 1, \"cost_bg\": 3, \"fx_styles\": [" + styleJson("anime", "אנימה") + ","
                          + styleJson("oil", "ציור שמן") + "], \"styles\": ["
                          + styleJson("beach", "חוף", ", \"icon\": \"beach\"") + "," + styleJson("neon", "ניאון") + ","
                          + styleJson("snow", "שלג") + "]");
}

// Brings the account status, one photo and the matting model into place before a test opens the
// studio, so that the creation tab starts from settled data. Tests assert `started` first and only
// then call openOnPhoto. The status is a parameter because most account cases differ only in that
// reply.
struct CreationFixture : TabsFixture
{
    explicit CreationFixture(QByteArray status = stylesStatus(12), bool withMatting = true)
        : TabsFixture(withMatting)
    {
        // The reply has to be scripted before the request that loadStatus makes, or the server
        // would have nothing prepared for it.
        scriptStatus(status);
        loadStatus();
        photo = addPhoto(u"party.jpg"_s);
        // The matting model is loaded before the tab asks for it.
        auto load = [this]() -> QCoro::Task<bool> {
            co_await matting.loadModels();
            co_return true;
        };
        // The coroutine reads `this` from the closure object, not from its own frame. The closure
        // is therefore a named local that lives until awaitTask has finished; a temporary lambda
        // could be gone before the coroutine resumes.
        testing::awaitTask(load());
    }
    // Opens the studio on the AI tab with the fixture's photo already chosen, so a prompt or a
    // style is all that is left to give. With closeAfterSubmit false the studio stays open after
    // sending and its state can still be checked.
    AiStudioDialog *openOnPhoto(bool closeAfterSubmit = false)
    {
        return open({.tab = StudioTab::ai, .imageId = photo.id(), .closeAfterSubmit = closeAfterSubmit});
    }
    QPushButton *createButton() { return find<QPushButton>(u"aiCreateButton"_s); }
    QPlainTextEdit *prompt() { return find<QPlainTextEdit>(u"aiPromptField"_s); }
    // Replaces the whole text instead of simulating keys, so it also works while the field is
    // hidden behind the style chip. The round of events lets queued updates run before the caller
    // checks anything.
    void type(const QString &text)
    {
        prompt()->setPlainText(text);
        QCoreApplication::processEvents();
    }
    // Indexes the interleaved list computed from the current state, not the server's separate
    // lists. `at` requires an index in range, so the status has to offer enough styles.
    StyleChoice styleChoiceAt(int i) { return styleChoices(state()).at(i); }
    // Returns the tiles in the order findChildren meets them, which the order tests compare with
    // the interleaved list. isVisibleTo asks whether a tile would show when the studio does, so
    // tiles that are hidden themselves, or sit in a hidden container, are left out.
    QList<AiSelectableTile *> styleTiles()
    {
        QList<AiSelectableTile *> out;
        for (AiSelectableTile *tile : studio->findChildren<AiSelectableTile *>(u"aiStyleTile"_s))
            if (tile->isVisibleTo(studio))
                out << tile;
        return out;
    }
    // Added by the constructor; sent requests are compared with its id, path and display name.
    ImageItem photo;
};

// Builds an expected entry for the table below. The name repeats the id, just as in the statuses
// the test builds, and `false` marks it as no background.
StyleChoice effect(const char *id)
{
    return {AiStyle {.id = QString::fromLatin1(id), .name = QString::fromLatin1(id)}, false};
}
StyleChoice background(const char *id)
{
    return {AiStyle {.id = QString::fromLatin1(id), .name = QString::fromLatin1(id)}, true};
}

// Checks the merge alone, without a studio or server. Effects lead each pair: a, b with x, y, z
// gives a, x, b, y, and the z that has no partner follows at the end.
TEST(AiCreationChoices, EffectsAndBackgroundsInterleaveTheLongerListsRestLast)
{
    struct Row
    {
        const char *tag;
        QList<const char *> effects;
        QList<const char *> backgrounds;
        // Passed on to styleChoices; false drops every background, even when the status lists
        // some.
        bool backgroundsPossible;
        QList<StyleChoice> expected;
    };
    const Row rows[] = {
        {"more backgrounds",
         {"a", "b"},
         {"x", "y", "z"},
         true,
         {effect("a"), background("x"), effect("b"), background("y"), background("z")}},
        {"more effects", {"a", "b", "c"}, {"x"}, true, {effect("a"), background("x"), effect("b"), effect("c")}},
        {"no matting model: no background", {"a"}, {"x", "y"}, false, {effect("a")}},
        {"nothing offered", {}, {}, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        AiAccountStatus status;
        for (const char *id : row.effects)
            status.fxStyles << AiStyle {.id = QString::fromLatin1(id), .name = QString::fromLatin1(id)};
        for (const char *id : row.backgrounds)
            status.styles << AiStyle {.id = QString::fromLatin1(id), .name = QString::fromLatin1(id)};
        const QList<StyleChoice> choices = styleChoices(status, row.backgroundsPossible);
        // Stops the test on a different size, because the loop runs over `choices` and would read
        // past the end of a shorter `expected`.
        ASSERT_EQ(choices.size(), row.expected.size());
        for (qsizetype i = 0; i < choices.size(); ++i) {
            EXPECT_EQ(choices[i].style.id, row.expected[i].style.id) << i;
            EXPECT_EQ(choices[i].isBackground, row.expected[i].isBackground) << i;
        }
    }
}

// The icon name wins over a group that is also set. Without an icon the group decides, and "Beach"
// as a group gives another value than "beach" as an icon, so the two lookups must stay apart. The
// group "castle" stands for the fallback.
TEST(AiCreationChoices, IconByIconNameThenGroupElseTheDefault)
{
    EXPECT_EQ(styleIconFor(AiStyle {.id = u"a"_s, .name = u"a"_s, .group = u"city"_s, .icon = u"beach"_s}), 0xf5b3u);
    EXPECT_EQ(styleIconFor(AiStyle {.id = u"a"_s, .name = u"a"_s, .group = u"castle"_s}), 0xf02e5u);
    EXPECT_EQ(styleIconFor(AiStyle {.id = u"a"_s, .name = u"a"_s, .group = u"Beach"_s}), 0xf596u);
}

// The status still lists three backgrounds, so only the missing model can remove them. What stays
// is the two effects in the server's order.
TEST(AiCreationTab, WithoutTheMattingModelNoBackgroundStyleIsOffered)
{
    CreationFixture f(stylesStatus(12), /*withMatting=*/false);
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    QStringList offered;
    for (AiSelectableTile *tile : f.styleTiles()) {
        EXPECT_FALSE(tile->property("isBackground").toBool());
        offered << tile->property("styleId").toString();
    }
    // Comparing the full list matters besides the property check above: a property that is not set
    // also reads as false, and a loop over no tiles would check nothing.
    EXPECT_EQ(offered, (QStringList {u"anime"_s, u"oil"_s}));
}

TEST(AiCreationTab, TilesInterleaveAndTheRandomTileNeverRepeatsTheSelectedOne)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    QStringList order;
    for (AiSelectableTile *tile : f.styleTiles())
        order << tile->property("styleId").toString();
    EXPECT_EQ(order, (QStringList {u"anime"_s, u"beach"_s, u"oil"_s, u"neon"_s, u"snow"_s}));
    auto *random = f.find<AiSelectableTile>(u"aiRandomStyle"_s);
    ASSERT_TRUE(random);

    // The choice is random, so a single tap could pass by luck. A picker that drew evenly from all
    // five would repeat the current style one time in five and would get through 39 comparisons
    // with a chance of about 0.02 percent.
    for (int i = 0; i < 40; ++i) {
        // A copy, because the tap replaces the selection in the state. Without a selection before
        // the tap there is nothing to compare.
        const std::optional<StyleChoice> before = f.state().selectedStyle;
        emit random->tapped();
        ASSERT_TRUE(f.state().selectedStyle);
        if (before) {
            EXPECT_FALSE(*f.state().selectedStyle == *before);
        }
    }
}

// Leaving out the selected style leaves exactly one candidate here, so each pick has to switch
// between the two. This is the smallest list for which a random pick makes sense.
TEST(AiCreationTab, WithTwoChoicesTheRandomTileAlwaysTakesTheOther)
{
    CreationFixture f(statusJson(
        12, fourPacks(), ", \"fx_styles\": [" + styleJson("anime", "אנימה") + "," + styleJson("oil", "שמן") + "]"));
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    // Starts from a known selection, since the loop reads the selected style before its first pick
    // and would otherwise dereference an empty optional.
    selectStyle(f.state(), f.styleChoiceAt(0));
    for (int i = 0; i < 10; ++i) {
        const QString was = f.state().selectedStyle->style.id;
        pickRandomStyle(f.state());
        EXPECT_NE(f.state().selectedStyle->style.id, was);
    }
}

// The random tile must not exist at all, rather than be hidden: the lookup by name has to return
// null. With one style it could only pick the selected one again.
TEST(AiCreationTab, OneChoiceHasNoRandomTile)
{
    CreationFixture f(statusJson(12, fourPacks(), ", \"fx_styles\": [" + styleJson("anime", "אנימה") + "]"));
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    EXPECT_FALSE(f.find<AiSelectableTile>(u"aiRandomStyle"_s));
    EXPECT_EQ(f.styleTiles().size(), 1);
}

// Walks one studio through every switch in turn, so each step starts from what the last one left.
// The rule checked is that a prompt and a style are never held together, and that changing the
// mode clears the input.
TEST(AiCreationTab, PromptStyleAndModeDropEachOther)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    // A reference, so the checks read the live state after each step and not a snapshot.
    AiStudioState &s = f.state();

    f.type(u"קאובויים במערב"_s);
    selectStyle(s, f.styleChoiceAt(1));
    EXPECT_TRUE(s.promptText.isEmpty()) << "choosing a style empties the prompt";
    EXPECT_TRUE(s.selectedStyle);
    EXPECT_FALSE(f.prompt()->isVisibleTo(f.studio)) << "the chip stands where the prompt was";
    EXPECT_TRUE(f.find<QWidget>(u"aiStyleChip"_s)->isVisibleTo(f.studio));
    EXPECT_EQ(textOf(f.studio, u"aiStyleChipText"_s), u"סגנון: חוף"_s);

    // Removing the chip brings back an empty field. The text typed before the style was chosen is
    // not restored.
    f.find<QToolButton>(u"aiStyleChipRemove"_s)->click();
    EXPECT_FALSE(s.selectedStyle);
    EXPECT_TRUE(f.prompt()->isVisibleTo(f.studio));
    EXPECT_TRUE(f.prompt()->toPlainText().isEmpty());

    selectStyle(s, f.styleChoiceAt(0));
    // The field is hidden behind the chip at this point, but setting its text still counts as
    // typing a prompt.
    f.type(u"x"_s);
    EXPECT_FALSE(s.selectedStyle) << "a prompt drops the style";

    f.type(u"שמיים"_s);
    // The field and the state are checked separately, because text left in only one of them would
    // show the user something other than what is sent.
    f.find<QPushButton>(u"aiModeFix"_s)->click();
    EXPECT_TRUE(s.fixMode);
    EXPECT_TRUE(s.promptText.isEmpty());
    EXPECT_TRUE(f.prompt()->toPlainText().isEmpty());
    f.type(u"תקן"_s);
    // The way back to the style mode clears the text as well, so a fix instruction cannot be sent
    // as a style prompt.
    f.find<QPushButton>(u"aiModeStyle"_s)->click();
    EXPECT_FALSE(s.fixMode);
    EXPECT_TRUE(f.prompt()->toPlainText().isEmpty());
    EXPECT_FALSE(s.selectedStyle);
}

TEST(AiCreationTab, CommonFixFillsThePromptAndFocusesIt)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    f.find<QPushButton>(u"aiModeFix"_s)->click();
    // This entry is the start of a sentence and ends with a space, for the user to complete. That
    // is why the cursor has to stand after the last character: its position must equal the length
    // of the text.
    applyCommonFix(f.state(), commonFixes()[1]);
    EXPECT_EQ(f.prompt()->toPlainText(), u"תמחק מהרקע את "_s);
    EXPECT_EQ(f.prompt()->textCursor().position(), f.prompt()->toPlainText().size());
    EXPECT_EQ(f.state().promptText, u"תמחק מהרקע את "_s);
}

// Covers what the create bar shows in one open studio, first the length limit for prompts, then
// the cost texts for each kind of creation.
TEST(AiCreationTab, CreateButtonNeedsThreeLettersOrAStyleAndShowsTheCost)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    struct Row
    {
        const char *tag;
        QString prompt;
        bool enabled;
    };
    // The length counts after trimming: "   ab  " has seven characters but only two letters and
    // stays off. The empty row comes after an accepted one, so it also shows that the button turns
    // off again.
    const Row rows[] = {
        {"two letters", u"ab"_s, false},
        {"two letters in spaces", u"   ab  "_s, false},
        {"three letters", u"abc"_s, true},
        {"empty", QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        f.type(row.prompt);
        EXPECT_EQ(f.createButton()->isEnabled(), row.enabled);
    }

    struct Cost
    {
        const char *tag;
        std::optional<int> choice; // index into the choices; none: prompt
        QString tooltip;
        QString hint;
    };
    // One credit and several are worded differently, so both numbers are needed. The promise about
    // faces differs too: an effect puts the original faces back, while a background keeps the
    // people's faces.
    const Cost costs[] = {
        {"effect", 0, u"צור · קרדיט 1"_s,
         u"כל יצירה = קרדיט 1 · יצירה שנכשלה לא מחויבת · הפנים המקוריים מוחזרים לתמונה"_s},
        {"background", 1, u"צור · 3 קרדיטים"_s,
         u"כל יצירה = 3 קרדיטים · יצירה שנכשלה לא מחויבת · הפנים של האנשים נשמרים"_s},
    };
    for (const Cost &cost : costs) {
        SCOPED_TRACE(cost.tag);
        selectStyle(f.state(), f.styleChoiceAt(*cost.choice));
        EXPECT_EQ(f.createButton()->toolTip(), cost.tooltip);
        EXPECT_EQ(textOf(f.studio, u"aiCreateHint"_s), cost.hint);
    }
    // The background at cost 3 is still selected when the mode changes. The hint has to fall back
    // to 1 credit, which shows that the old style no longer sets the price.
    f.find<QPushButton>(u"aiModeFix"_s)->click();
    EXPECT_EQ(textOf(f.studio, u"aiCreateHint"_s),
              u"כל תיקון = קרדיט 1 · תיקון שנכשל לא מחויב · רק מה שביקשתם משתנה"_s);
}

// The prompt typed in each row is long enough to enable the button on a working account, so only
// the account's status can keep it off.
TEST(AiCreationTab, BlockedAccountsShowTheirTextAndKeepCreateOff)
{
    struct Row
    {
        const char *tag;
        QByteArray status;
        QString hint;
    };
    // The first text is the app's own for a service that is not available. The second is the
    // server's account_notice, which must appear unchanged, tags included.
    const Row rows[] = {
        {"service off", "{\"ok\": true, \"available\": false, \"balance\": 0}",
         u"שירות ה-⁨AI⁩ עוד לא הופעל באתר. נסו שוב מאוחר יותר."_s},
        {"cannot spend", statusJson(0, "[]", ", \"can_spend\": false, \"account_notice\": \"<b>החשבון מושהה</b>\""),
         u"<b>החשבון מושהה</b>"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CreationFixture f(row.status);
        ASSERT_TRUE(f.started);
        f.openOnPhoto();
        f.type(u"קאובויים"_s);
        EXPECT_FALSE(f.createButton()->isEnabled());
        EXPECT_EQ(textOf(f.studio, u"aiCreateHint"_s), row.hint);
        // A QLabel left on automatic format would render the notice's tags as bold text. The
        // label's text reads the same either way, so the format needs its own check.
        EXPECT_EQ(f.find<QLabel>(u"aiCreateHint"_s)->textFormat(), Qt::PlainText);
    }
}

// The balance alone is enough, but the free part is not: 5 credits less 2 jobs at 2 each leaves 1,
// below the cost of 2. The button looks only at the balance and stays on; the reserved credits
// count when it is clicked.
TEST(AiCreationTab, ShortByReservedCreditsAsksToBuyAndSendsNothingWithoutAPurchase)
{
    CreationFixture f(statusJson(5, fourPacks(), ", \"cost_fx\": 2, \"cost_bg\": 2"));
    ASSERT_TRUE(f.started);
    // Two running jobs hold 4 credits.
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    // The jobs go straight to the job service, without the studio. Their replies are held back by
    // the server, so they stay unfinished and keep their credits reserved for the whole test.
    for (int i = 0; i < 2; ++i) {
        AiJobRequest held;
        held.imageId = f.photo.id();
        held.sourcePath = f.photo.path();
        held.originalPath = f.photo.path();
        held.thumbPath = f.photo.path();
        held.title = u"held"_s;
        held.prompt = u"held job"_s;
        held.cost = 2;
        f.jobs.submit(held);
    }
    ASSERT_EQ(f.jobs.reservedCredits(), 4);
    f.openOnPhoto();
    f.type(u"קאובויים"_s);
    ASSERT_TRUE(f.createButton()->isEnabled()) << "5 is not below 2";
    EXPECT_EQ(f.createButton()->toolTip(), u"צור · 2 קרדיטים"_s);

    f.createButton()->click();
    AiCreditsDialog *dialog = nullptr;
    // The dialog appears some time after the click, so the condition polls for it and stores it on
    // the way. If it never comes, the assert stops the test before the null pointer is used.
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownTopLevel<AiCreditsDialog>()) != nullptr; }));
    EXPECT_TRUE(
        textOf(dialog, u"aiCreditsMessage"_s).endsWith(u"אין מספיק קרדיטים ליצירה הזו. קנו חבילה כדי להמשיך."_s));
    dialog->reject();
    // Gives the code that waits for the dialog's answer time to go on, so that a job sent by
    // mistake would show in the count. The 2 jobs expected are the held ones.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.jobs.jobs().size(), 2) << "nothing was sent";
    EXPECT_FALSE(f.closed());
}

// With a balance of 0 the shortage is known before any click, so the tooltip and the hint already
// name it. The button still has to react, since it is the way to the purchase.
TEST(AiCreationTab, ShortByTheBalanceTheButtonOpensThePurchaseDialog)
{
    CreationFixture f(statusJson(0, fourPacks()));
    ASSERT_TRUE(f.started);
    f.openOnPhoto();
    f.type(u"קאובויים"_s);
    EXPECT_EQ(f.createButton()->toolTip(), u"אין מספיק קרדיטים — לחצו לקנייה"_s);
    EXPECT_EQ(textOf(f.studio, u"aiCreateHint"_s),
              u"אין מספיק קרדיטים ליצירה — קנו חבילה בכפתור \"קניית קרדיטים\" למעלה."_s);
    f.createButton()->click();
    AiCreditsDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownTopLevel<AiCreditsDialog>()) != nullptr; }));
    dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.jobs.jobs().isEmpty());
}

// Each row sends one job from a new fixture and compares the stored request with the input. The
// title is the trimmed prompt, the same with a prefix for a fix, or the style's name.
TEST(AiCreationTab, SentRequestsCarryTheTitleStyleAndPhoto)
{
    struct Row
    {
        const char *tag;
        bool fix;
        std::optional<int> choice;
        QString prompt;
        QString title;
        bool isBackground;
        int cost;
    };
    const Row rows[] = {
        {"free prompt", false, std::nullopt, u"  קאובויים במערב  "_s, u"קאובויים במערב"_s, false, 1},
        {"fix", true, std::nullopt, u" תמחק את הפח "_s, u"תיקון: תמחק את הפח"_s, false, 1},
        {"effect style", false, 0, QString(), u"אנימה"_s, false, 1},
        {"background style", false, 1, QString(), u"חוף"_s, true, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CreationFixture f;
        ASSERT_TRUE(f.started);
        // Both addresses are held because the rows differ in kind, and whichever one a job uses
        // must not answer. The job then stays in the list while its request is compared.
        f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
        f.server.script(apiPath("/generate"), ScriptedReply {.hold = true});
        f.openOnPhoto();
        // The mode has to change before the typing, because a mode change empties the prompt.
        if (row.fix)
            f.find<QPushButton>(u"aiModeFix"_s)->click();
        if (row.choice)
            selectStyle(f.state(), f.styleChoiceAt(*row.choice));
        else
            f.type(row.prompt);
        f.createButton()->click();
        // Sending is not finished when click returns, so the test waits for the job to appear
        // before it takes the first one.
        ASSERT_TRUE(waitUntil([&] { return !f.jobs.jobs().isEmpty(); }));
        const AiJobRequest sent = f.jobs.jobs().front().request;
        EXPECT_EQ(sent.title, row.title);
        EXPECT_EQ(sent.isFix, row.fix);
        EXPECT_EQ(sent.isBackground, row.isBackground);
        EXPECT_EQ(sent.cost, row.cost);
        // Exactly one of style and prompt is filled. The two checks together rule out a request
        // with both or with neither.
        EXPECT_EQ(sent.style.has_value(), row.choice.has_value());
        EXPECT_EQ(sent.prompt.has_value(), !row.choice.has_value());
        EXPECT_EQ(sent.imageId, f.photo.id());
        EXPECT_EQ(sent.sourcePath, f.photo.path());
        EXPECT_EQ(sent.originalPath, f.photo.path());
        EXPECT_EQ(sent.sourceName, f.photo.displayName());
        EXPECT_EQ(sent.orientation, AiOrientation::landscape);
        // The studio stays open for the next photo.
        EXPECT_FALSE(f.closed());
        // After sending, the tab is ready for another round: the title is kept, the photo choice
        // is open again, and prompt and style are empty so the same job is not sent twice by
        // accident.
        EXPECT_EQ(f.state().lastSentTitle, row.title);
        EXPECT_TRUE(f.state().pickingPhoto);
        EXPECT_TRUE(f.state().promptText.isEmpty());
        EXPECT_FALSE(f.state().selectedStyle);
    }
}

TEST(AiCreationTab, CloseAfterSubmitClosesWithTheTitle)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    f.openOnPhoto(/*closeAfterSubmit=*/true);
    f.type(u"קאובויים"_s);
    // Return would normally add a line to a plain text field; here it has to send like the button
    // does.
    QTest::keyClick(f.prompt(), Qt::Key_Return);
    // The result stays empty while the studio is open, so a value means that it has closed.
    ASSERT_TRUE(waitUntil([&] { return f.studio->result().has_value(); }));
    EXPECT_EQ(f.studio->result()->title, u"קאובויים"_s);
    EXPECT_FALSE(f.studio->result()->addedToSpread);
    EXPECT_EQ(f.jobs.jobs().size(), 1);
}

// Return follows the same limit as the button: two letters are too few. The studio is set to close
// after sending, but there is nothing to send.
TEST(AiCreationTab, EnterWithoutEnoughInputSendsNothing)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    f.openOnPhoto(true);
    f.type(u"ab"_s);
    QTest::keyClick(f.prompt(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.jobs.jobs().isEmpty());
    EXPECT_EQ(f.prompt()->toPlainText(), u"ab"_s) << "Enter adds no line either";
}

// Uses the plain TabsFixture, because CreationFixture loads a good status in its constructor and
// the panel needs a first status that fails. A refused connection gives the internet title, an
// answer with "ok" false the server title.
TEST(AiCreationTab, OfflinePanelByErrorCodeRechecksEverySixSeconds)
{
    struct Row
    {
        const char *tag;
        bool network;
        QString title;
    };
    const Row rows[] = {
        {"server down", false, u"אין חיבור לשרת של TessaVora"_s},
        {"no network", true, u"אין חיבור לאינטרנט"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        TabsFixture f;
        ASSERT_TRUE(f.started);
        // The closed port makes the connection itself fail, while the other row gets a proper
        // reply that reports an error. The panel tells the two apart.
        if (row.network)
            f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey),
                                    u"http://127.0.0.1:%1/"_s.arg(testing::TestHttpServer::closedPort()));
        else
            f.scriptStatus("{\"ok\": false, \"message\": \"תחזוקה\"}");
        const ImageItem photo = f.addPhoto(u"p.jpg"_s);
        f.open({.tab = StudioTab::ai, .imageId = photo.id()});
        ASSERT_TRUE(waitUntil([&] { return !f.service.isLoading(); }));
        QCoreApplication::processEvents();
        auto *offline = f.find<QWidget>(u"aiOffline"_s);
        ASSERT_TRUE(offline && offline->isVisibleTo(f.studio));
        EXPECT_EQ(textOf(f.studio, u"aiOfflineTitle"_s), row.title);
        EXPECT_EQ(f.find<QLabel>(u"aiOfflineIcon"_s)->property("network").toBool(), row.network);
        if (!row.network) {
            EXPECT_EQ(textOf(f.studio, u"aiOfflineText"_s), *f.service.lastError());
        }
        EXPECT_FALSE(f.find<QPushButton>(u"aiCreateButton"_s)->isEnabled());

        const qsizetype asked = f.server.requestsTo(apiPath("/status")).size();
        // The fake clock moves without real waiting. After 5 s the recheck due at 6 s must not
        // have been sent.
        f.clock.advance(5s);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), asked) << "not before 6 s";
        // The service is back.
        f.preferences.setString(QString::fromLatin1(kAiSiteAddressKey), f.server.baseUrl() + u"/"_s);
        f.scriptStatus(stylesStatus(7));
        // The reply scripted before it may still answer the next recheck.
        auto statusRequests = [&] { return f.server.requestsTo(apiPath("/status")).size(); };
        // The first step of 1 s completes the 6 s begun above; later steps are a full interval
        // each. The loop ends as soon as a status is held, and four rounds leave room for the
        // older failing reply to be used up.
        for (int i = 0; i < 4 && !f.service.status(); ++i) {
            // Counted before the clock moves, so that the wait below recognises the new request
            // and not an earlier one. The results of the waits are ignored because the assert
            // after the loop decides.
            const qsizetype sent = statusRequests();
            f.clock.advance(i == 0 ? 1s : 6s);
            waitUntil([&] { return statusRequests() > sent; }, 3000);
            waitUntil([&] { return !f.service.isLoading(); });
        }
        ASSERT_TRUE(f.service.status().has_value());
        QCoreApplication::processEvents();
        EXPECT_FALSE(offline->isVisibleTo(f.studio));
        EXPECT_TRUE(f.find<QWidget>(u"aiStyleGrid"_s)->isVisibleTo(f.studio));
        const qsizetype afterBack = f.server.requestsTo(apiPath("/status")).size();
        // Two full intervals pass. A recheck still running would have sent requests in that time.
        f.clock.advance(12s);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.server.requestsTo(apiPath("/status")).size(), afterBack) << "the recheck stopped";
    }
}

TEST(AiCreationTab, PreviewsComeOnlyFromSafeAddressesAsImages)
{
    struct Row
    {
        const char *url;
        bool allowed;
    };
    // https is accepted for an ordinary host, plain http only for the local machine. Other schemes
    // are refused, and so is an https address that carries a user name and password.
    const Row rows[] = {
        {"https://cdn.example.com/a.jpg", true},
        {"http://127.0.0.1:8080/a.jpg", true},
        {"http://localhost/a.jpg", true},
        {"http://cdn.example.com/a.jpg", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/a.jpg", false},
        {"https://user:pw@example.com/a", false},
        {"data:image/png;base64,AAAA", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isAllowedPreviewUrl(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;

    // Everything that cannot be used comes back as a null image, so the caller has one case to
    // handle. The last input is a single byte over the size limit.
    const QImage small = personPicture({60, 40});
    EXPECT_FALSE(decodeStylePreview(encodedPicture(small, "PNG")).isNull());
    EXPECT_TRUE(decodeStylePreview("<svg xmlns='http://www.w3.org/2000/svg'/>").isNull());
    EXPECT_TRUE(decodeStylePreview("not a picture").isNull());
    EXPECT_TRUE(decodeStylePreview(QByteArray(kStylePreviewMaxBytes + 1, 'x')).isNull());
}

// Four styles cover the four outcomes: a good picture, a reply that is no picture, a 404 and no
// preview address at all. Only the first may lose its placeholder.
TEST(AiCreationTab, AFailingPreviewKeepsThePlaceholder)
{
    CreationFixture f;
    ASSERT_TRUE(f.started);
    const QByteArray base = f.server.baseUrl().toUtf8();
    f.server.script("/previews/ok.png", {200, encodedPicture(personPicture({60, 40}), "PNG"), "image/png"});
    // The content type claims PNG while the body is HTML, so only decoding the bytes can find this
    // out.
    f.server.script("/previews/bad.png", {200, "<html>not a picture</html>", "image/png"});
    f.server.script("/previews/gone.png", {404, "", "image/png"});
    f.scriptStatus(statusJson(12, fourPacks(),
                              ", \"fx_styles\": ["
                                  + styleJson("ok", "טוב", ", \"preview\": \"" + base + "/previews/ok.png\"") + ","
                                  + styleJson("bad", "רע", ", \"preview\": \"" + base + "/previews/bad.png\"") + ","
                                  + styleJson("gone", "אין", ", \"preview\": \"" + base + "/previews/gone.png\"") + ","
                                  + styleJson("none", "בלי") + "]"));
    // The reply the fixture loaded answers once more before the new one.
    f.run(f.service.refreshStatus());
    f.run(f.service.refreshStatus());
    f.openOnPhoto();
    QHash<QString, AiSelectableTile *> tiles;
    for (AiSelectableTile *tile : f.styleTiles())
        tiles.insert(tile->property("styleId").toString(), tile);
    // Checked before the lookups, because tiles[id] on a missing id would insert a null pointer
    // and the next call would use it.
    ASSERT_EQ(tiles.size(), 4);
    // A placeholder that was removed and one that is hidden both count as not shown, so the test
    // does not depend on how the tile swaps in its picture.
    auto placeholderShown = [&](const QString &id) {
        QWidget *placeholder = tiles[id]->findChild<QWidget *>(u"aiStylePlaceholder"_s);
        return placeholder && placeholder->isVisibleTo(tiles[id]);
    };
    // The good picture shows that previews load at all. Without these two waits the placeholder
    // checks could pass simply because nothing had arrived yet.
    ASSERT_TRUE(waitUntil([&] { return !placeholderShown(u"ok"_s); }));
    ASSERT_TRUE(waitUntil([&] { return f.server.requestsTo("/previews/gone.png").size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(placeholderShown(u"bad"_s));
    EXPECT_TRUE(placeholderShown(u"gone"_s));
    EXPECT_TRUE(placeholderShown(u"none"_s));
    QStringList captions;
    for (QLabel *label : tiles[u"none"_s]->findChildren<QLabel *>())
        captions << label->text();
    EXPECT_TRUE(captions.contains(u"דוגמה בקרוב"_s)) << captions.join(u'|').toStdString();
}

} // namespace
} // namespace tv
