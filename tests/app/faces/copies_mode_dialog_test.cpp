// The copy-count dialog: what the smart option shows and whether it can be
// chosen for each state of the AI service, the dialog following the service
// while it is open, its choices, and its link to the rules page.

#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_credits_dialog.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/texts.h"
#include "app/faces/copies_mode_dialog.h"
#include "app/faces/smart_count_rules_page.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_row.h"

#include "faces_test_support.h"
#include "support/test_env.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// A service whose state the test sets; a status request only counts.
class FakeAiCredits : public AiCreditsService
{
public:
    // Answers at once with the state the test has set and leaves it unchanged, so a dialog opened
    // while loading goes on loading until set() is called. status() here is the inherited member,
    // not the helper of that name below.
    QCoro::Task<StatusOutcome> fetchStatus() override
    {
        ++fetches;
        co_return ResultSuccess(status());
    }
    // Goes through the base class's setState, the same way for a state set before the dialog opens
    // and for one that arrives while it is open.
    void set(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error = std::nullopt)
    {
        setState(std::move(status), loading, std::move(error));
    }
    int fetches = 0;
};

// The defaults describe an offered count that costs 2 credits and takes up to 120 photos, so
// status(0) and status(1) are too poor for it and status(40) is enough.
AiAccountStatus status(int balance, int cost = 2, int max = 120, bool available = true)
{
    return AiAccountStatus {.balance = balance, .countCost = cost, .countMax = max, .countAvailable = available};
}

TEST(SmartCountOption, EachStateOfTheService)
{
    setAppLanguage(false);
    struct Row
    {
        const char *tag;
        std::optional<AiAccountStatus> status;
        bool loading;
        std::optional<QString> error;
        int photos;
        // Values are listed by position: price, description, whether the first load is shown, the
        // reason the option is refused, whether buying credits is offered, the balance line, and
        // whether it can be chosen.
        SmartCountOptionLook expected;
    };
    // The limit of 120 in this text and the price of 2 credits are also expected while no status
    // is known, so the option has fallback figures for both.
    const QString description = u"עותק אחד לכל בית — זוג או משפחה מקבלים 1, חברים מקבלים כל אחד. עד 120 תמונות."_s;
    // Both limits are inclusive: the ready row has a balance of 2 for a cost of 2 and 120 photos
    // for a maximum of 120, while a balance of 1 or 130 photos is refused. Loading matters only
    // without a status: the first row shows progress, the last keeps its balance and stays open to
    // choice. Tags in a server message are passed on unchanged; showing them as plain text is left
    // to the dialog.
    const Row rows[] = {
        {"the first request runs",
         std::nullopt,
         true,
         std::nullopt,
         10,
         {u"2 קרדיטים"_s, description, true, QString(), false, QString(), false}},
        {"offline, the service's message",
         std::nullopt,
         false,
         u"<b>השרת</b> לא עונה"_s,
         10,
         {u"2 קרדיטים"_s, description, false, u"<b>השרת</b> לא עונה"_s, false, QString(), false}},
        {"offline, no message",
         std::nullopt,
         false,
         std::nullopt,
         10,
         {u"2 קרדיטים"_s, description, false, u"אין חיבור לשרת"_s, false, QString(), false}},
        {"not offered now",
         status(50, 1, 120, false),
         false,
         std::nullopt,
         10,
         {u"קרדיט 1"_s, description, false, u"הספירה החכמה אינה זמינה כרגע."_s, false, QString(), false}},
        {"more photos than one count takes",
         status(50, 2, 120),
         false,
         std::nullopt,
         130,
         {u"2 קרדיטים"_s, description, false, u"עובד עד 120 תמונות בנגלה — בנגלה הזו יש 130."_s, false, QString(),
          false}},
        {"too few credits",
         status(1, 2),
         false,
         std::nullopt,
         10,
         {u"2 קרדיטים"_s, description, false, u"אין מספיק קרדיטים."_s, true, QString(), false}},
        {"ready; a refresh that runs keeps it ready",
         status(2, 2, 120),
         true,
         std::nullopt,
         120,
         {u"2 קרדיטים"_s, description, false, QString(), false, u"יתרה: 2 קרדיטים"_s, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(smartCountOptionLook(row.status, row.loading, row.error, row.photos), row.expected);
    }
}

class CopiesDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLanguage(false);
        // As the application draws it.
        qApp->setStyleSheet(currentAppTheme().styleSheet);
        prefs = std::make_unique<Preferences>(QString::fromStdString(testing::makeTempDir("mode")) + u"/p.json"_s);
        // The store is built on *prefs and declared after it, so members, destroyed in reverse,
        // let it go first.
        store = std::make_unique<SmartCountSettingsStore>(*prefs);
        window.resize(900, 700);
        window.show();
    }
    // The style sheet belongs to the one QApplication, so it is cleared for tests outside this
    // fixture.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // Opens the dialog over the window; run is given it once it shows.
    std::optional<FaceCountMode> withDialog(int photos, const std::function<void(CopiesModeDialog *)> &run)
    {
        std::optional<FaceCountMode> choice;
        bool done = false;
        // Dialog and test have to run side by side. The flow is awaited in a small coroutine that
        // suspends until the dialog ends, which leaves this function free to find the dialog and
        // work it.
        auto flow = showCopiesModeDialog(&window, photos, ai, *store);
        auto waiter = [&]() -> QCoro::Task<> {
            choice = co_await flow;
            done = true;
        };
        auto running = waiter();
        auto *dialog = testing::waitForWindow<CopiesModeDialog>(u"copiesModeDialog"_s);
        // An ASSERT cannot be used in a function that returns a value, hence this check and the
        // separate test for null.
        EXPECT_NE(dialog, nullptr);
        if (dialog)
            run(dialog);
        // run has to leave the dialog closed or a choice made; otherwise done is never set and
        // this check fails. An empty result means the dialog was closed without a choice.
        EXPECT_TRUE(testing::spinUntil([&] { return done; }));
        return choice;
    }

    QWidget window;
    FakeAiCredits ai;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SmartCountSettingsStore> store;
};

TEST_F(CopiesDialogTest, AStatusThatArrivesWhileOpenEnablesTheSmartOption)
{
    // Set before opening, so the dialog starts with no status and a request under way.
    ai.set(std::nullopt, true);
    const auto choice = withDialog(12, [this](CopiesModeDialog *dialog) {
        EXPECT_EQ(ai.fetches, 1) << "a fresh status is asked for";
        EXPECT_TRUE(store->loaded()) << "the settings are read for the rules";
        auto *smart = dialog->findChild<SettingsRow *>(u"smartOption"_s);
        auto *bar = dialog->findChild<QProgressBar *>(u"smartProgress"_s);
        // isVisibleTo asks whether the bar would show if the dialog does, so the answer does not
        // depend on the window itself being on screen.
        EXPECT_TRUE(bar->isVisibleTo(dialog));
        EXPECT_FALSE(smart->look().tappable);
        QTest::mouseClick(smart, Qt::LeftButton);
        // If the click had closed the dialog through a queued event, that would happen here,
        // before the visibility check.
        QApplication::processEvents();
        EXPECT_TRUE(dialog->isVisible()) << "a disabled option does nothing";
        testing::saveScreenshot(*dialog, u"copies_mode_loading_he.png"_s);

        // The checks follow without any event processing, so the dialog has to take over the new
        // state within this call.
        ai.set(status(40), false);
        EXPECT_FALSE(bar->isVisibleTo(dialog));
        EXPECT_TRUE(smart->look().tappable);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"smartStatus"_s)->text(), u"יתרה: 40 קרדיטים"_s);
        testing::saveScreenshot(*dialog, u"copies_mode_ready_he.png"_s);
        QTest::mouseClick(smart, Qt::LeftButton);
    });
    EXPECT_EQ(choice, FaceCountMode::ai);
}

TEST_F(CopiesDialogTest, ChoicesAndClosing)
{
    // A balance of 0 against a cost of 2 makes the smart option unavailable and offers the
    // purchase button. This state is kept through all four openings below.
    ai.set(status(0), false);
    EXPECT_EQ(withDialog(3,
                         [](CopiesModeDialog *dialog) {
                             auto *buy = dialog->findChild<QPushButton *>(u"buyCredits"_s);
                             EXPECT_TRUE(buy->isVisibleTo(dialog));
                             // The purchase dialog itself opens, on the same service.
                             buy->click();
                             auto *credits = testing::waitForWindow<AiCreditsDialog>(u"aiCreditsDialog"_s);
                             ASSERT_NE(credits, nullptr);
                             credits->findChild<QPushButton *>(u"aiCreditsClose"_s)->click();
                             // The purchase dialog has to be gone before the test goes on with the
                             // first one, which is still open beneath it and still waiting for a
                             // choice.
                             EXPECT_TRUE(testing::spinUntil([&] { return !credits->isVisible(); }));
                             // Server text is never read as markup.
                             EXPECT_EQ(dialog->findChild<QLabel *>(u"smartStatus"_s)->textFormat(), Qt::PlainText);
                             QTest::mouseClick(dialog->findChild<SettingsRow *>(u"facesOption"_s), Qt::LeftButton);
                         }),
              FaceCountMode::faces);
    // The close button and the Escape key must both end the flow without a value, so that leaving
    // is never taken for one of the modes.
    EXPECT_EQ(withDialog(
                  3, [](CopiesModeDialog *dialog) { dialog->findChild<QPushButton *>(u"copiesModeClose"_s)->click(); }),
              std::nullopt);
    EXPECT_EQ(withDialog(3, [](CopiesModeDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }), std::nullopt);

    // The language is switched while no dialog is open, so this covers a dialog built in English
    // and not one translated while showing.
    setAppLanguage(true);
    withDialog(3, [](CopiesModeDialog *dialog) {
        EXPECT_EQ(dialog->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"smartStatus"_s)->text(), u"Not enough credits."_s);
        testing::saveScreenshot(*dialog, u"copies_mode_en.png"_s);
        // Nothing is chosen here, and withDialog would go on waiting for an open dialog.
        dialog->reject();
    });
    // The language outlives the fixture, and TearDown does not put it back.
    setAppLanguage(false);
}

TEST_F(CopiesDialogTest, TheRulesPageOpensOverTheDialogAndItComesBack)
{
    RouteTable routes;
    routes.add(routes::home, [] { return new QWidget; });
    registerSmartCountRulesRoute(routes, *store);
    auto *layout = new QVBoxLayout(&window);
    // The root sits in the same window the dialog is opened over. That is how the test can look
    // for the rules page as the root's current page after the button is clicked.
    auto *root = new AppRoot(routes, {}, &window);
    layout->addWidget(root);
    QApplication::processEvents();

    const auto choice = withDialog(3, [root](CopiesModeDialog *dialog) {
        dialog->findChild<QPushButton *>(u"copiesModeRules"_s)->click();
        QApplication::processEvents();
        auto *page = qobject_cast<SmartCountRulesPage *>(root->currentPage());
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(dialog->isVisible()) << "the page is not hidden behind the dialog";
        // Going back deletes the page, after which the raw pointer must not be used; the guard can
        // still be asked.
        QPointer<QWidget> pageGuard(page);
        page->findChild<QPushButton *>(u"backButton"_s)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(pageGuard);
        // The popped page goes with the event loop's deferred deletes.
        ASSERT_TRUE(testing::spinUntil([dialog] {
            // Deferred deletes are delivered on each pass, since the dialog's return may depend on
            // the page being really gone and not merely popped.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog->isVisible();
        })) << "the dialog stays open below";
        // The choice is made in the dialog that came back, and withDialog still receives it:
        // hiding for the rules page did not end the flow.
        QTest::mouseClick(dialog->findChild<SettingsRow *>(u"facesOption"_s), Qt::LeftButton);
    });
    EXPECT_EQ(choice, FaceCountMode::faces);
}

} // namespace
} // namespace tv
