// The settings page by synthetic input: the language switch, the display
// mode tiles, the copy switches, the column width, and the two maintenance
// actions with a fake folder picker.

#include "app/core/diagnostics_report.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/faces/copy_setting_switches.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/material_icons.h"
#include "app/shell/settings_row.h"
#include "app/shell/settings_screen.h"
#include "app/shell/theme_settings_store.h"
#include "platform/plugins.h"

#include "shell_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Answers a folder request at once with whatever the test put in folder, and notes the title it
// was asked with. An empty folder is how a cancelled picker looks to the caller.
class FakePicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &options) override
    {
        titles << options.title;
        return folder;
    }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }
    QString folder;
    QStringList titles;
};

// Keeps the event loop turning until the condition holds or 20 seconds have passed, so work that
// never ends fails a test instead of hanging it. The condition is asked once more at the end,
// which counts a success from the last round.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

bool awaitVoidTask(QCoro::Task<> task)
{
    bool done = false;
    // A coroutine lambda reaches its captures through the lambda object, not through its own
    // frame. It must therefore stay a named local that lives until the wait is over; calling a
    // temporary here would leave the captures dangling.
    auto waiter = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    auto running = waiter();
    return spinUntil([&] { return done; });
}

// Looks up to 200 times, with up to 10 ms of events between looks, so it gives up after some two
// seconds and returns null. Callers have to check for that before they press a button.
QDialog *waitForDialog(const QString &name)
{
    for (int i = 0; i < 200; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The visibility check passes over a dialog of the same name that has been closed but
            // is not deleted yet.
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<QDialog *>(w);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return nullptr;
}

// Gives the text of the snack's first label, or an empty string when the window has no snack. Only
// direct children are searched, so the window passed in must be the one that carries the snack.
QString snackText(QWidget *window)
{
    // The newest: a replaced snack may not be deleted yet.
    const QList<QWidget *> snacks = window->findChildren<QWidget *>(u"appSnackBar"_s, Qt::FindDirectChildrenOnly);
    if (snacks.isEmpty())
        return {};
    QWidget *snack = snacks.last();
    auto *label = snack->findChild<QLabel *>();
    return label ? label->text() : QString();
}

void clickCentre(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class SettingsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLanguage(false);
        auto picker = std::make_unique<FakePicker>();
        // The registry takes over the picker on the next line, so the plain pointer is kept first.
        // It stays good for as long as the registry holds the picker.
        fakePicker = picker.get();
        registry.setFilePicker(std::move(picker));
        // The page is not handed a picker through its links; it finds the fake one by way of this
        // process-wide link, which has to be set before an export runs.
        setHostLink(HostLink {nullptr, &registry, nullptr});
        folder = QString::fromStdString(testing::makeTempDir("settings"));
        prefs = std::make_unique<Preferences>(folder + u"/prefs.json"_s);
        theme = std::make_unique<ThemeSettingsStore>();
        // The stored mode is loaded before the page is built, so the tiles start from a settled
        // state.
        awaitVoidTask(theme->load(prefs.get()));
        SettingsScreenLinks links;
        links.prefs = prefs.get();
        links.theme = theme.get();
        links.copySettingCards = [this](QWidget *parent) { return copySettingCards(prefs.get(), parent); };
        links.maintenance.prefs = prefs.get();
        // Fixes the time at 9:05 on 7 March 2025, from which the report's name gets its
        // 20250307_0905. The seconds do not appear in it.
        links.maintenance.now = [this] { return now; };
        // The two folders are only named here, not created; a cleanup test makes what it needs
        // inside them.
        links.maintenance.folders = {folder + u"/support"_s, folder + u"/private-temp"_s};
        screen = std::make_unique<SettingsScreen>(links);
        screen->resize(1000, 900);
        screen->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The page goes first, because it holds plain pointers to the preferences and the theme
        // store. The language and the host link belong to the whole process, so they are put back
        // for the next test.
        screen.reset();
        setAppLanguage(false);
        setHostLink(HostLink {});
    }

    // Runs the cleanup and answers its question with the named button.
    bool answerCleanup(const char *button)
    {
        // The task runs up to its question as soon as it is called and then waits, which is why
        // the dialog can be looked for before the task is awaited. Awaiting it first would wait
        // for an answer that nobody gives.
        auto running = screen->clearLocalData();
        QDialog *dialog = waitForDialog(u"confirmDialog"_s);
        if (!dialog)
            return false;
        dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        return awaitVoidTask(std::move(running));
    }

    // Members are destroyed in reverse order, so the registry, the preferences and the theme store
    // all outlast the page, even without the reset in TearDown.
    platform::PluginRegistry registry;
    FakePicker *fakePicker = nullptr;
    QString folder;
    QDateTime now {QDate(2025, 3, 7), QTime(9, 5, 33, 417)};
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ThemeSettingsStore> theme;
    std::unique_ptr<SettingsScreen> screen;
};

TEST_F(SettingsScreenTest, LanguageSwitchTurnsThePageAtOnce)
{
    auto *card = screen->findChild<LanguageCard *>(u"languageCard"_s);
    ASSERT_NE(card, nullptr);
    auto *title = card->findChild<QLabel *>(u"switchCardTitle"_s);
    auto *rules = screen->findChild<QWidget *>(u"copyCountRulesRow"_s);
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(title->text(), u"שפה"_s);
    EXPECT_EQ(card->findChild<QLabel *>(u"switchCardSubtitle"_s)->text(), u"עברית"_s);
    testing::grabToPng(*screen, u"settings_he.png"_s);

    card->switchButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(isEnglishNotifier().value());
    EXPECT_EQ(screen->layoutDirection(), Qt::LeftToRight);
    // This is the label found before the switch, so the page has to change its texts in place.
    // Building new labels would leave the pointer dangling.
    EXPECT_EQ(title->text(), u"Language"_s);
    EXPECT_EQ(card->findChild<QLabel *>(u"switchCardSubtitle"_s)->text(), u"English"_s);
    EXPECT_TRUE(card->switchButton()->isChecked());
    // Every text of the page follows, the switch cards of faces too.
    const QStringList texts = [&] {
        // Collected after the click, from the labels of the whole page, so a card that kept its
        // Hebrew text would be missed in the checks below.
        QStringList all;
        for (QLabel *label : screen->findChildren<QLabel *>())
            all << label->text();
        return all;
    }();
    EXPECT_TRUE(texts.contains(u"Export diagnostics"_s));
    EXPECT_TRUE(texts.contains(u"Start every photo at 0 copies"_s));
    EXPECT_TRUE(texts.contains(u"Display mode"_s));
    EXPECT_NE(rules, nullptr);
    testing::grabToPng(*screen, u"settings_en.png"_s);
}

TEST_F(SettingsScreenTest, ModeTileStoresAndTheCurrentOneChangesNothing)
{
    auto *row = screen->findChild<DisplayModeRow *>(u"displayModeRow"_s);
    ASSERT_NE(row, nullptr);
    const int rebuilds = row->rebuildCount();
    clickCentre(screen->findChild<QWidget *>(u"modeTile_system"_s));
    QApplication::processEvents();
    // Choosing the mode already in force must not even store it: the key stays absent, so a
    // default remains distinct from a choice.
    EXPECT_EQ(row->rebuildCount(), rebuilds);
    EXPECT_FALSE(prefs->contains(u"theme_mode"_s));

    clickCentre(screen->findChild<QWidget *>(u"modeTile_dark"_s));
    // The choice is stored by a task that may finish later, so the test waits for the mode to
    // change before it reads the key.
    ASSERT_TRUE(spinUntil([&] { return theme->mode() == ThemeModeSetting::dark; }));
    EXPECT_EQ(prefs->getString(u"theme_mode"_s), std::optional<QString>(u"dark"_s));
    EXPECT_EQ(row->rebuildCount(), rebuilds + 1);
    QApplication::processEvents();
    // The check mark exists in both tiles and only its visibility differs, so finding the widget
    // alone would prove nothing.
    EXPECT_TRUE(
        screen->findChild<QWidget *>(u"modeTile_dark"_s)->findChild<QWidget *>(u"modeTileCheck"_s)->isVisible());
    EXPECT_FALSE(
        screen->findChild<QWidget *>(u"modeTile_system"_s)->findChild<QWidget *>(u"modeTileCheck"_s)->isVisible());
}

TEST_F(SettingsScreenTest, CopySwitchesStoreTheirKeys)
{
    const struct
    {
        QString key;
        bool fallback;
    } rows[] = {{kAutoAdvanceOnCopyKey, true}, {kHomeStartFromZeroKey, true}, {kDropAddsImagesKey, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        auto *card = screen->findChild<SettingsSwitchCard *>(row.key);
        ASSERT_NE(card, nullptr);
        // No key is stored yet, so the card has to show its default. The first click stores the
        // opposite, and the second stores the default as a real value and does not remove the key.
        // For the last row that is false, true, false.
        EXPECT_EQ(card->isChecked(), row.fallback);
        clickCentre(card);
        EXPECT_EQ(prefs->getBool(row.key), std::optional<bool>(!row.fallback));
        clickCentre(card);
        EXPECT_EQ(prefs->getBool(row.key), std::optional<bool>(row.fallback));
    }
}

TEST_F(SettingsScreenTest, ColumnIsAtMost720Wide)
{
    // The page is 1000 wide here, more than the limit, so the column stops at the limit. At 500 it
    // has to fill the viewport instead, which may be narrower than the page.
    EXPECT_EQ(screen->column()->width(), SettingsScreen::kMaxColumnWidth);
    screen->resize(500, 700);
    QApplication::processEvents();
    auto *scroll = screen->findChild<QScrollArea *>(u"settingsScroll"_s);
    EXPECT_EQ(screen->column()->width(), scroll->viewport()->width());
    EXPECT_LT(screen->column()->width(), 500 + 1);
}

// HOME for the length of a test, put back after it.
class ScopedHome
{
public:
    // The old value is saved in the initialiser, before the body overwrites it. Asking whether the
    // variable is set keeps an unset HOME apart from an empty one, so each comes back as it was.
    explicit ScopedHome(const std::optional<QString> &home)
        : m_saved(qEnvironmentVariableIsSet("HOME") ? std::optional(qEnvironmentVariable("HOME")) : std::nullopt)
    {
        set(home);
    }
    ~ScopedHome() { set(m_saved); }

private:
    // No value removes the variable, while an empty string sets it to nothing. The export test has
    // a row for each.
    static void set(const std::optional<QString> &home)
    {
        if (home)
            qputenv("HOME", home->toUtf8());
        else
            qunsetenv("HOME");
    }
    std::optional<QString> m_saved;
};

TEST_F(SettingsScreenTest, ACancelledPickerWritesToTheDesktopThenHomeThenNowhere)
{
    const QString home = QString::fromStdString(testing::makeTempDir("home"));
    const QString name = u"tessavora_diagnostics_20250307_0905.txt"_s;
    const QString desktop = home + u"/Desktop"_s;
    struct Case
    {
        const char *what;
        std::optional<QString> home;
        bool withDesktop;
        QString expected; // empty: nothing is written
    };
    const Case cases[] = {
        {"HOME with a Desktop folder", home, true, desktop + u"/"_s + name},
        {"HOME without one", home, false, home + u"/"_s + name},
        {"no HOME", std::nullopt, false, {}},
        {"an empty HOME", QString(), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one home folder, so the files of the row before are cleared first.
        // Otherwise an old report could pass for a new one, or a left Desktop folder could change
        // where the next goes.
        QDir(desktop).removeRecursively();
        QFile::remove(home + u"/"_s + name);
        if (c.withDesktop) {
            ASSERT_TRUE(QDir().mkpath(desktop));
        }
        // Lives for one turn of the loop, so HOME is back to its old value before the next row
        // sets it again.
        const ScopedHome scoped(c.home);
        fakePicker->folder.clear();
        fakePicker->titles.clear();
        ASSERT_TRUE(awaitVoidTask(screen->exportDiagnostics()));
        EXPECT_EQ(fakePicker->titles, QStringList {tv::tr(u"בחר תיקייה לשמירת דוח דיאגנוסטיקה"_s)});
        // An unset and an empty HOME must end alike: with the message that the export was
        // cancelled and no report in the home folder.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(snackText(screen.get()), tv::tr(u"נבחר לבטל ייצוא דיאגנוסטיקה"_s));
            EXPECT_FALSE(QFileInfo::exists(home + u"/"_s + name));
        } else {
            EXPECT_EQ(snackText(screen.get()), tv::tr(u"דוח נשמר: {0}"_s, {pathRun(c.expected)}));
            EXPECT_TRUE(QFileInfo::exists(c.expected));
        }
        if (c.withDesktop) {
            // With a Desktop folder the report goes there only, with no second copy in the home
            // folder.
            EXPECT_FALSE(QFileInfo::exists(home + u"/"_s + name));
        }
    }
}

TEST_F(SettingsScreenTest, ExportWritesToThePickedFolder)
{
    const QString reports = QString::fromStdString(testing::makeTempDir("picked"));
    fakePicker->folder = reports;
    ASSERT_TRUE(awaitVoidTask(screen->exportDiagnostics()));
    const QString path = reports + u"/tessavora_diagnostics_20250307_0905.txt"_s;
    EXPECT_EQ(snackText(screen.get()), tv::tr(u"דוח נשמר: {0}"_s, {pathRun(path)}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 21); // twenty lines, each ended by a break
    EXPECT_EQ(lines[0], u"=== Tessavora Diagnostics ==="_s);
    EXPECT_EQ(lines[8], u"  OS: linux"_s);
    EXPECT_TRUE(lines[20].isEmpty());

    // An unwritable target: a plain file where the folder should be.
    QFile blocker(reports + u"/not-a-folder"_s);
    // No file can be created below a plain file, so the write fails whatever the rights of the
    // user running the test.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fakePicker->folder = blocker.fileName();
    ASSERT_TRUE(awaitVoidTask(screen->exportDiagnostics()));
    // Filling the message with an empty string leaves only the words before the reason. The reason
    // itself comes from the system, so the test does not compare it.
    EXPECT_TRUE(snackText(screen.get()).startsWith(tv::tr(u"שגיאה ביצוא דיאגנוסטיקה: {0}"_s, {QString()})));
}

TEST_F(SettingsScreenTest, APageLeftFirstShowsNoMessage)
{
    const QString reports = QString::fromStdString(testing::makeTempDir("leftpage"));
    fakePicker->folder = reports;
    QWidget window;
    window.resize(800, 600);
    window.show();
    SettingsScreenLinks links;
    links.prefs = prefs.get();
    // These links carry no clock, so the report's name is not fixed and the test counts the files
    // instead. The page is a child of the window, where a message would be looked for.
    auto *page = new SettingsScreen(links, &window);
    page->show();
    auto running = page->exportDiagnostics();
    delete page; // while the sizes are still being counted
    // The task goes on after its page is gone. It has to finish the report, but may not touch the
    // page or put a message in the window that is still there.
    ASSERT_TRUE(awaitVoidTask(std::move(running)));
    EXPECT_EQ(QDir(reports).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(window.findChild<QWidget *>(u"appSnackBar"_s), nullptr);
}

TEST_F(SettingsScreenTest, CleanupAsksFirst)
{
    prefs->setString(u"app_language"_s, u"he"_s);
    QDir().mkpath(folder + u"/support/vornel_cache/x"_s);

    // Cancelling comes first on purpose: the key and the folder it must leave alone are the same
    // ones the confirmed run then has to remove.
    ASSERT_TRUE(answerCleanup(kDialogCancelButton));
    EXPECT_TRUE(prefs->contains(u"app_language"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/support/vornel_cache/x"_s));

    ASSERT_TRUE(answerCleanup(kDialogActionButton));
    // Every key has to go, not just the one set above.
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + u"/support/vornel_cache"_s));
    EXPECT_EQ(snackText(screen.get()), tv::tr(u"הניקוי הושלם. מומלץ לסגור ולפתוח מחדש את האפליקציה."_s));
}

TEST_F(SettingsScreenTest, WhatTheCleanupCannotRemoveIsLeftQuietly)
{
    // A temporary root open to other users is not ours to empty.
    prefs->setString(u"app_language"_s, u"he"_s);
    const QString temp = folder + u"/private-temp"_s;
    ASSERT_TRUE(QDir().mkpath(temp + u"/vornel_temp"_s));
    // Adds reading and entering for other users to the owner's rights. That alone makes the
    // cleanup pass the folder by, since the owner could still delete what is in it.
    ASSERT_TRUE(QFile::setPermissions(temp,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));

    ASSERT_TRUE(answerCleanup(kDialogActionButton));
    // The folder that is passed by does not stop the rest: the preferences are cleared all the
    // same, and the closing message is the usual one.
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(temp + u"/vornel_temp"_s));
    EXPECT_EQ(snackText(screen.get()), tv::tr(u"הניקוי הושלם. מומלץ לסגור ולפתוח מחדש את האפליקציה."_s));
}

TEST_F(SettingsScreenTest, ChevronsPointInTheReadingDirectionFromTheStart)
{
    // Counts the labels whose whole text is the given icon, so a chevron that kept its old
    // direction shows up in the other count.
    const auto chevrons = [](QWidget *page, char32_t glyph) {
        int count = 0;
        for (auto *label : page->findChildren<QLabel *>())
            count += label->text() == materialIcon(glyph) ? 1 : 0;
        return count;
    };
    constexpr char32_t left = 0xE5CB;
    constexpr char32_t right = 0xE5CC;
    SettingsScreenLinks links;
    links.prefs = prefs.get();
    {
        // Built where everything is right to left already, as in the
        // Hebrew app: no change of direction ever reaches the rows.
        const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        SettingsScreen hebrew(links);
        // Put back before the checks, so the other tests get the old direction whatever the
        // outcome here.
        QGuiApplication::setLayoutDirection(before);
        EXPECT_EQ(chevrons(&hebrew, left), 4);
        EXPECT_EQ(chevrons(&hebrew, right), 0);
    }
    // The fixture's page takes the other path: it has lived through the language setting, and is
    // then turned to English while it exists. The page built after the switch has to start out
    // right by itself.
    EXPECT_EQ(chevrons(screen.get(), left), 4);
    setAppLanguage(true);
    QApplication::processEvents();
    EXPECT_EQ(chevrons(screen.get(), right), 4);
    SettingsScreen english(links);
    EXPECT_EQ(chevrons(&english, right), 4);
    EXPECT_EQ(chevrons(&english, left), 0);
}

TEST_F(SettingsScreenTest, AboutDialogNamesTheProductItsVersionAndItsMaker)
{
    // The task ends only when the dialog is closed, so it is kept here, the open dialog is
    // examined, and the task is awaited after the button is clicked.
    auto shown = showAppAboutDialog(screen.get());
    QDialog *dialog = waitForDialog(u"appAboutDialog"_s);
    ASSERT_NE(dialog, nullptr);
    // Joins the texts of all labels with that name. The rights notice is made of two labels, hence
    // the bar in its expected text.
    const auto text = [dialog](const char *name) {
        QStringList texts;
        for (auto *label : dialog->findChildren<QLabel *>(QString::fromLatin1(name)))
            texts << label->text();
        return texts.join(u'|');
    };
    EXPECT_EQ(text("aboutTitle"), u"אודות Tessavora"_s);
    EXPECT_EQ(text("aboutVersion"), u"גרסה 4.0 Ostra Edition"_s);
    EXPECT_EQ(text("aboutDeveloper"), u"מפתח: www.tessavora.com"_s);
    EXPECT_EQ(text("aboutRights"), u"© 2026 Tessavora|All rights reserved."_s);
    for (auto *label : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(u"example"_s, Qt::CaseInsensitive));
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    ASSERT_TRUE(awaitVoidTask(std::move(shown)));
}

TEST(SettingsRowTest, FadesWithoutAnActionAndTapsWithOne)
{
    // The last field of the look says whether the row has an action. Without one the row is faded
    // by a graphics effect, unless it was given an extra widget, as the next row shows.
    SettingsRow still(SettingsRowLook {0xE3D0, u"title"_s, u"subtitle"_s, false, false});
    EXPECT_NE(still.graphicsEffect(), nullptr);
    SettingsRow withExtra(SettingsRowLook {0xE3D0, u"title"_s, u"subtitle"_s, false, false}, nullptr,
                          new QLabel(u"extra"_s));
    EXPECT_EQ(withExtra.graphicsEffect(), nullptr);

    SettingsRow row(SettingsRowLook {0xE3D0, u"title"_s, u"subtitle"_s, false, true});
    row.resize(300, 80);
    row.show();
    EXPECT_EQ(row.graphicsEffect(), nullptr);
    int taps = 0;
    QObject::connect(&row, &SettingsRow::tapped, [&] { ++taps; });
    clickCentre(&row);
    EXPECT_EQ(taps, 1);
    // A look is replaced as a whole, so the test copies the current one and changes a single
    // field; the others stay as they were.
    SettingsRowLook selected = row.look();
    selected.selected = true;
    row.setLook(selected);
    // The amount moves to 1 over time, so it is waited for and not read right after the new look
    // is set.
    ASSERT_TRUE(spinUntil([&] { return row.selectedAmount() == 1.0; }));
}

} // namespace
} // namespace tv
