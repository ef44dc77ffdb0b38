// The copy-count rules page by synthetic input: adding, editing, turning
// off and deleting rules, the extra text saved only when it changed, the
// restore of the defaults, the texts in English, and the rule editor
// storing the texts it shows. Every change is checked in
// the preferences the store writes.

#include "app/core/preferences.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_rule_editor.h"
#include "app/faces/smart_count_rules_page.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_screen.h"

#include "faces_test_support.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Drives the page through real widgets in a shown window and reads each result back from the
// preferences file, so a check covers the way from a click to the saved JSON. The fixture builds
// preferences, store and page in that order, since each is constructed from the one before.
// Editing runs as a coroutine: withEditor starts the flow, waits for the dialog, lets the test
// fill it and spins until the flow ends. The route test at the end does without the fixture and
// reaches the page through the route table and the settings screen.
class RulesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is global to the process. False means Hebrew, which the tests take as their
        // starting point.
        setAppLanguage(false);
        // As the application draws it.
        qApp->setStyleSheet(currentAppTheme().styleSheet);
        prefs = std::make_unique<Preferences>(QString::fromStdString(testing::makeTempDir("rules")) + u"/p.json"_s);
        store = std::make_unique<SmartCountSettingsStore>(*prefs);
        // The window becomes the parent, but TearDown still deletes the page by hand.
        page = new SmartCountRulesPage(*store, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(900, 1400);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus changes and key presses need an active window, so a test stops here if it never
        // becomes one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        // The window member is declared first and so destroyed last, after the store. Left to its
        // parent, the page would outlive the store it was built on, and it saves typed text while
        // being deleted. Deleting null does nothing, so a test may delete the page itself if it
        // then clears the pointer.
        delete page;
        // Undone here as well, because a failed assertion can leave a test while the language is
        // still English.
        setAppLanguage(false);
        qApp->setStyleSheet(QString());
    }

    // The settings as the preferences file holds them now.
    SmartCountSettings stored() const
    {
        // Pending changes must reach the disk first, or the file read below would be older than
        // the store.
        EXPECT_TRUE(prefs->flush());
        QFile file(prefs->filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto all = nlohmann::json::parse(file.readAll().toStdString());
        const auto text = all.find(SmartCountSettingsStore::kKey.toStdString());
        // Until something is saved the key is absent, which counts as the defaults.
        if (text == all.end())
            return SmartCountSettings::defaults();
        // The value under the key is a string that itself holds JSON, hence the second parse.
        return SmartCountSettings::fromJson(nlohmann::ordered_json::parse(text->get<std::string>())).value();
    }
    SmartCountRuleCard *card(const QString &id) const
    {
        // Cards are found by object name, such as ruleCard_couple; the result is null if no card
        // has that id.
        return page->findChild<SmartCountRuleCard *>(u"ruleCard_"_s + id);
    }
    // Runs an editor flow: fill is given the dialog once it shows.
    void withEditor(QCoro::Task<> flow, const std::function<void(SmartCountRuleEditor *)> &fill)
    {
        bool done = false;
        auto waiter = [&]() -> QCoro::Task<> {
            co_await flow;
            done = true;
        };
        // The coroutine refers to flow, done and the lambda itself, so they have to stay alive
        // until it ends. The wait at the bottom sees to that.
        auto running = waiter();
        auto *editor = testing::waitForWindow<SmartCountRuleEditor>(u"smartCountRuleEditor"_s);
        ASSERT_NE(editor, nullptr);
        fill(editor);
        // The flow ends only when the dialog closes, so fill has to finish with a click that
        // closes it, either save or cancel.
        ASSERT_TRUE(testing::spinUntil([&] { return done; }));
    }
    void clickSave(SmartCountRuleEditor *editor)
    {
        editor->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
        QApplication::processEvents();
    }

    QWidget window;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SmartCountSettingsStore> store;
    SmartCountRulesPage *page = nullptr;
};

TEST_F(RulesPageTest, AddEditDisableAndDelete)
{
    EXPECT_EQ(page->ruleCards().size(), 8);
    // isVisibleTo asks whether the button is hidden within its card, whatever the state of the
    // window around it.
    for (SmartCountRuleCard *c : page->ruleCards())
        EXPECT_FALSE(c->deleteButton()->isVisibleTo(c)) << "built-in rules cannot be deleted";
    testing::saveScreenshot(window, u"rules_page_he.png"_s);

    // Two blank fields keep the editor open; a description alone is enough.
    withEditor(page->openRuleEditor(std::nullopt), [this](SmartCountRuleEditor *editor) {
        // Spaces count as blank, so this first save must leave the dialog open and without a
        // result.
        editor->titleField()->setText(u"   "_s);
        clickSave(editor);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(editor->result());
        editor->whenField()->setPlainText(u"  צלמים ומלצרים  "_s);
        editor->findChild<QAbstractButton *>(u"copies_none"_s)->click();
        clickSave(editor);
    });
    // The new rule joins the 8 built-in ones at the end of the list, which makes 9.
    ASSERT_EQ(stored().rules.size(), 9);
    const SmartCountRule added = stored().rules.last();
    EXPECT_TRUE(added.id.startsWith(u'c'));
    EXPECT_EQ(added.title, QString());
    // The two spaces on either side were trimmed before saving.
    EXPECT_EQ(added.when, u"צלמים ומלצרים"_s);
    EXPECT_EQ(added.copies, SmartCountCopies::none);
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.builtIn);
    ASSERT_NE(card(added.id), nullptr);
    EXPECT_TRUE(card(added.id)->deleteButton()->isVisibleTo(card(added.id)));

    // Editing starts from its texts and replaces it in place.
    withEditor(page->openRuleEditor(added), [this](SmartCountRuleEditor *editor) {
        EXPECT_EQ(editor->whenField()->toPlainText(), u"צלמים ומלצרים"_s);
        editor->titleField()->setText(u"צוות"_s);
        clickSave(editor);
    });
    // Still 9: the edited rule kept its id and place instead of being added again.
    EXPECT_EQ(stored().rules.size(), 9);
    EXPECT_EQ(stored().rules.last().title, u"צוות"_s);

    // A cancelled editor changes nothing.
    withEditor(page->openRuleEditor(std::nullopt), [](SmartCountRuleEditor *editor) {
        editor->titleField()->setText(u"x"_s);
        editor->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton))->click();
    });
    EXPECT_EQ(stored().rules.size(), 9);

    // Off: dimmed texts, an inert drop-down, edit still there.
    SmartCountRuleCard *friends = card(u"friends"_s);
    // Read before the click, as the colour to compare the dimmed one with.
    const QColor before = friends->titleLabel()->palette().color(QPalette::WindowText);
    friends->enabledSwitch()->click();
    // The friends rule is the sixth in the list, index 5.
    EXPECT_FALSE(stored().rules[5].enabled);
    EXPECT_FALSE(stored().rules[5].edited) << "turning a rule off is not an edit";
    // Dimming halves the opacity, for example from 1.0 to 0.5; the tolerance absorbs colour
    // rounding.
    EXPECT_NEAR(friends->titleLabel()->palette().color(QPalette::WindowText).alphaF(), before.alphaF() * 0.5, 0.01);
    EXPECT_FALSE(friends->copiesChoice()->isEnabled());
    EXPECT_TRUE(friends->editButton()->isEnabled());

    // Other copies for a built-in rule: it is edited from now on.
    SmartCountRuleCard *couple = card(u"couple"_s);
    couple->copiesChoice()->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the test
    // emits it by hand.
    emit couple->copiesChoice()->activated(1);
    EXPECT_EQ(stored().rules[0].copies, SmartCountCopies::person);
    EXPECT_TRUE(stored().rules[0].edited);

    // Delete: at once, without a question.
    card(added.id)->deleteButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(stored().rules.size(), 8);
    EXPECT_EQ(page->ruleCards().size(), 8);
}

TEST_F(RulesPageTest, ExtraTextSavedOnlyWhenItsTrimmedValueChanged)
{
    // Counts the saves, which the file alone could not show: an unneeded save would leave the same
    // content.
    QSignalSpy saves(store.get(), &SmartCountSettingsStore::changed);
    QPlainTextEdit *extra = page->extraField();
    extra->setFocus();
    QTest::keyClicks(extra, u"   "_s);
    // A press elsewhere ends the typing.
    QTest::mouseClick(card(u"family"_s)->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(saves.count(), 0) << "spaces only after an empty text save nothing";

    extra->setFocus();
    // The text goes in after the three spaces already typed and ends with one more; the stored
    // value has neither.
    extra->insertPlainText(u"בבר מצווה כל ילד מקבל עותק "_s);
    QTest::mouseClick(card(u"family"_s)->titleLabel(), Qt::LeftButton);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(stored().extra, u"בבר מצווה כל ילד מקבל עותק"_s);

    // Leaving the page keeps what was typed.
    extra->setFocus();
    // The expected text has one space before this word, so the earlier save trimmed only what it
    // stored and left the field's own trailing space alone.
    extra->insertPlainText(u"משלו"_s);
    delete page;
    // Keeps TearDown from deleting the page a second time.
    page = nullptr;
    EXPECT_EQ(stored().extra, u"בבר מצווה כל ילד מקבל עותק משלו"_s);
}

TEST_F(RulesPageTest, RestoreAndItsCancel)
{
    page->replaceRule(builtInSmartCountRules()[1].copyWith({.title = u"שלי"_s, .enabled = false}));
    // Built on the store's current list, so the change made by replaceRule just above has to be in
    // it already.
    page->saveRules(store->settings().rules
                    + QList<SmartCountRule> {{u"c1"_s, u"t"_s, u"w"_s, SmartCountCopies::group, true, false, false}});
    // Saved straight to the store, past the page. The switch and the radio button checked below
    // must follow by themselves.
    store->save(store->settings().copyWith({.extra = u"x"_s, .unsure = SmartCountUnsure::fewer, .pairAdults = false}));
    // Brings the field in line with the stored text, so no unsaved typing blurs the comparison.
    page->extraField()->setPlainText(u"x"_s);
    const SmartCountSettings changed = stored();
    EXPECT_FALSE(page->findChild<SettingsSwitchCard *>(u"pairAdultsCard"_s)->isChecked());
    EXPECT_TRUE(page->findChild<QAbstractButton *>(u"unsureFewer"_s)->isChecked());

    // Cancel comes first, so the confirmed round still starts from changed settings and has
    // something to restore.
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        bool done = false;
        auto flow = page->restoreDefaults();
        auto waiter = [&]() -> QCoro::Task<> {
            co_await flow;
            done = true;
        };
        auto running = waiter();
        QDialog *question = testing::waitForWindow<QDialog>(u"confirmDialog"_s);
        ASSERT_NE(question, nullptr);
        question->findChild<QPushButton *>(QString::fromLatin1(confirm ? kDialogActionButton : kDialogCancelButton))
            ->click();
        ASSERT_TRUE(testing::spinUntil([&] { return done; }));
        if (!confirm) {
            // Compares the whole settings, so a partial restore on cancel would show too.
            EXPECT_EQ(stored(), changed);
        }
    }
    EXPECT_EQ(stored(), SmartCountSettings::defaults());
    EXPECT_EQ(page->extraField()->toPlainText(), QString());
    // The added rule c1 is gone, so 9 cards are 8 again.
    EXPECT_EQ(page->ruleCards().size(), 8);
    EXPECT_TRUE(page->findChild<SettingsSwitchCard *>(u"pairAdultsCard"_s)->isChecked());
    EXPECT_TRUE(page->findChild<QAbstractButton *>(u"unsureMore"_s)->isChecked());
}

TEST_F(RulesPageTest, EnglishShowsBuiltInTextsInEnglishAndTheUsersAsTheyAre)
{
    // A user's rule with a Hebrew title, to show that only built-in texts are translated.
    page->saveRules(
        store->settings().rules
        + QList<SmartCountRule> {{u"c1"_s, u"זוג צעיר"_s, u"w"_s, SmartCountCopies::group, true, false, false}});
    setAppLanguage(true);
    // Lets the page take in the language change before its texts are read.
    QApplication::processEvents();
    EXPECT_EQ(page->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(card(u"couple"_s)->titleLabel()->text(), u"Couple"_s);
    EXPECT_EQ(card(u"background"_s)->titleLabel()->text(), u"People in the background"_s);
    EXPECT_EQ(card(u"c1"_s)->titleLabel()->text(), u"זוג צעיר"_s);
    EXPECT_EQ(card(u"c1"_s)->titleLabel()->textFormat(), Qt::PlainText) << "the user's text is never markup";
    EXPECT_EQ(card(u"c1"_s)->whenLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card(u"couple"_s)->copiesChoice()->currentText(), u"One copy for the whole group"_s);
    testing::saveScreenshot(window, u"rules_page_en.png"_s);

    // A built-in rule saved untouched from the English editor stores the
    // texts it showed and is edited from then on.
    const SmartCountRule couple = store->settings().rules.first();
    withEditor(page->openRuleEditor(couple), [this](SmartCountRuleEditor *editor) {
        EXPECT_EQ(editor->titleField()->text(), u"Couple"_s);
        clickSave(editor);
    });
    EXPECT_EQ(stored().rules.first().title, u"Couple"_s);
    EXPECT_EQ(stored().rules.first().when, tv::tr(couple.when));
    // Without this, a missing translation would go unnoticed, as the line above would compare the
    // text with itself.
    EXPECT_NE(stored().rules.first().when, couple.when) << "the description is shown in English too";
    EXPECT_TRUE(stored().rules.first().edited);

    // In Hebrew the shown texts are the stored ones: saving untouched
    // changes nothing.
    setAppLanguage(false);
    const SmartCountRule family = store->settings().rules[1];
    withEditor(page->openRuleEditor(family), [this](SmartCountRuleEditor *editor) { clickSave(editor); });
    // Equality covers the edited flag too, so an untouched save must not set it.
    EXPECT_EQ(stored().rules[1], family);
}

TEST(RulesPageRoute, TheSettingsEntryOpensThePage)
{
    setAppLanguage(false);
    Preferences prefs(QString::fromStdString(testing::makeTempDir("route")) + u"/p.json"_s);
    SmartCountSettingsStore store(prefs);
    RouteTable routes;
    // Gives the root a first page, the one left once the rules page has closed.
    routes.add(routes::home, [] { return new QWidget; });
    registerSmartCountRulesRoute(routes, store);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *root = new AppRoot(routes, {}, &window);
    layout->addWidget(root);
    window.show();

    SettingsScreenLinks links;
    links.prefs = &prefs;
    // The screen is not placed inside the root, yet its entry must open the page there.
    SettingsScreen settings(links);
    settings.openCopyCountRules();
    // The cast gives null for a page of another type, so the next check also proves which page
    // opened.
    auto *page = qobject_cast<SmartCountRulesPage *>(root->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ruleCards().size(), 8);
    page->findChild<QPushButton *>(u"backButton"_s)->click();
    QApplication::processEvents();
    // Back removed the rules page and left only the home page.
    EXPECT_EQ(root->pageCount(), 1);
}

} // namespace
} // namespace tv
