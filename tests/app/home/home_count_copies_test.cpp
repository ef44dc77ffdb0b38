// Counting the copies of every photo from the home screen: the question
// first, nothing changed when it is closed, every smart-count result
// dropped before either way of counting; and the copies control on the home
// cards, with its badge reaching the review, in both languages.

#include "app/ai/service/ai_credits_service.h"
#include "app/core/result.h"
#include "app/core/texts.h"
#include "app/faces/copies_mode_dialog.h"
#include "app/faces/copies_stepper.h"
#include "app/faces/smart_count_review_dialog.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "app/shell/chrome_button.h"
#include "app/shell/settings_row.h"
#include "home_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::HomeServices;

// Drives the copies question and the card's copies control on a real HomeScreen, with a fixed AI
// account and photos that already carry an uncertain smart count. The fixture builds the screen on
// first use, so tests add photos first; countCopies then starts the flow, hands the dialog to the
// test's answer and spins the event loop until the flow ends. Results are read from the image
// store and the last snack.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The dialog is opened from inside a running coroutine, so it is looked for while events are
// processed. Returns null when none shows within spinUntil's 20 seconds, and the caller has to
// check for that.
CopiesModeDialog *waitForCopiesDialog()
{
    CopiesModeDialog *found = nullptr;
    spinUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"copiesModeDialog"_s && w->isVisible())
                found = qobject_cast<CopiesModeDialog *>(w);
        }
        return found != nullptr;
    });
    return found;
}

// Replaces the status request with a fixed account that has counting available, so the smart
// option can be chosen with no network.
class ReadyAiCredits : public AiCreditsService
{
public:
    QCoro::Task<StatusOutcome> fetchStatus() override
    {
        // The account goes through setState first, so status() on the next line returns the same
        // values that the rest of the service holds.
        setState(AiAccountStatus {.balance = 50, .countCost = 2, .countMax = 120, .countAvailable = true}, false,
                 std::nullopt);
        co_return ResultSuccess(status());
    }
};

// A result of two faces and two copies marked low, the confidence that makes the card's badge ask
// for attention.
SmartCountResult lowConfidence()
{
    SmartCountResult result;
    result.confidence = u"low"_s;
    result.copies = 2;
    result.faces = {SmartCountFace {0.1, 0.1, 0.3, 0.4}, SmartCountFace {0.5, 0.1, 0.7, 0.4}};
    return result;
}

// Holds the services, the AI account and the settings store that the screen borrows by pointer.
// The screen is declared last and so is destroyed before them.
class HomeCountCopiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLanguage(false);
        store = std::make_unique<SmartCountSettingsStore>(*services.preferences);
    }
    void TearDown() override
    {
        // The screen goes before the language is set back, so the switch reaches no widgets of a
        // finished test.
        m_screen.reset();
        setAppLanguage(false);
    }

    HomeScreen &screen()
    {
        // Built on the first call only. Photos added before that are there for the screen's
        // start-up; later calls, including those through state(), get the same screen.
        if (!m_screen) {
            HomeScreenServices links = services.screenServices();
            links.aiCredits = &ai;
            links.smartCountSettings = store.get();
            m_screen = std::make_unique<HomeScreen>(links);
            m_screen->resize(1280, 720);
            m_screen->show();
            QApplication::processEvents();
        }
        return *m_screen;
    }
    HomeScreenState &state() { return *screen().state(); }

    // Runs countCopies; answer gets the dialog (when one opens).
    void countCopies(const std::function<void(CopiesModeDialog *)> &answer)
    {
        bool done = false;
        auto flow = state().countCopies();
        // The captures of a coroutine lambda live in the lambda object, not in the coroutine's
        // frame. The lambda is therefore a named local that lasts until the flow is done; calling
        // a temporary would leave the captures dangling.
        auto waiter = [&]() -> QCoro::Task<> {
            co_await flow;
            done = true;
        };
        auto running = waiter();
        // An empty answer means that no dialog is expected, so the helper goes straight to waiting
        // for the flow's end.
        if (answer) {
            CopiesModeDialog *dialog = waitForCopiesDialog();
            ASSERT_NE(dialog, nullptr);
            answer(dialog);
        }
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
    // copyWith gives a changed copy and leaves the store alone; replaceImage is what puts the
    // smart result into the store.
    ImageItem addCounted(const QString &name, int copies)
    {
        const ImageItem photo = services.addPhoto(name, copies);
        const ImageItem counted = photo.copyWith({.smartCount = lowConfidence()});
        services.imageStore->replaceImage(counted);
        return counted;
    }
    // Counts the photos that still have a smart result, reading the store afresh on each call.
    int smartResults() const
    {
        int n = 0;
        for (const ImageItem &photo : services.imageStore->images())
            n += photo.smartCount().has_value();
        return n;
    }

    HomeServices services;
    ReadyAiCredits ai;
    std::unique_ptr<SmartCountSettingsStore> store;
    std::unique_ptr<HomeScreen> m_screen;
};

TEST_F(HomeCountCopiesTest, NoPhotosNoQuestion)
{
    countCopies({});
    EXPECT_EQ(state().lastSnack(), u"אין תמונות לניתוח"_s);
    // The flow has already ended here, so a visible dialog would be one opened for an empty event.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == u"copiesModeDialog"_s && w->isVisible());
}

TEST_F(HomeCountCopiesTest, ClosingChangesNothingAndEitherChoiceDropsEverySmartResult)
{
    addCounted(u"a.jpg"_s, 2);
    addCounted(u"b.jpg"_s, 3);
    screen(); // the screen's start-up settles the photos first
    const QList<ImageItem> before = services.imageStore->images();
    ASSERT_EQ(smartResults(), 2);

    countCopies([](CopiesModeDialog *dialog) { dialog->findChild<QPushButton *>(u"copiesModeClose"_s)->click(); });
    // Compares the whole items, not only their copies, so a dropped smart result would also show.
    EXPECT_EQ(services.imageStore->images(), before);

    struct Row
    {
        const char *tag;
        const char *option;
    };
    for (const Row &row : {Row {"by faces", "facesOption"}, Row {"smart count", "smartOption"}}) {
        SCOPED_TRACE(row.tag);
        // The previous choice dropped the smart results, so both photos are put back before the
        // next one; otherwise the check for zero below would pass without any work.
        for (const ImageItem &photo : before)
            services.imageStore->replaceImage(photo);
        ASSERT_EQ(smartResults(), 2);
        countCopies([&row](CopiesModeDialog *dialog) {
            QTest::mouseClick(dialog->findChild<SettingsRow *>(QString::fromLatin1(row.option)), Qt::LeftButton);
        });
        EXPECT_EQ(smartResults(), 0);
        // 2 copies of the first photo and 3 of the second.
        EXPECT_EQ(services.imageStore->totalCopies(), 5) << "the copies stay until a count sets them";
        // No detector is linked here: the face count says it is not
        // available, the smart count finds no photo to send and says so.
        const QString expected = QString::fromLatin1(row.option) == u"facesOption"_s
            ? notAvailableFailure().message
            : u"הספירה החכמה הושלמה · לא נמצאו תמונות עם כמה אנשים — לא חויבתם"_s;
        EXPECT_TRUE(state().lastSnack().contains(expected)) << state().lastSnack().toStdString();
    }
    // The fixture only constructs the store and never loads it, so the loading came from the flow.
    EXPECT_TRUE(store->loaded()) << "the dialog read the rules";
}

TEST_F(HomeCountCopiesTest, TheCardsCopiesControlAndItsBadge)
{
    const ImageItem counted = addCounted(u"couple.jpg"_s, 2);
    const ImageItem plain = services.addPhoto(u"plain.jpg"_s, 1);
    services.imageStore->replaceImage(plain.copyWith({.facesCounted = true}));
    HomeScreen &home = screen();
    QApplication::processEvents();
    GalleryPhotoCard *card = home.grid()->cardFor(counted.id());
    ASSERT_NE(card, nullptr);
    auto *stepper = card->findChild<CopiesStepper *>();
    // isVisibleTo asks about the badge relative to its card, so the answer does not depend on
    // whether the card itself is scrolled into view.
    ASSERT_TRUE(stepper->badgeButton()->isVisibleTo(card));
    EXPECT_TRUE(stepper->badgeButton()->property("attention").toBool());
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    home.grab().save(dir + u"/home_copies_he.png"_s);
    setAppLanguage(true);
    QApplication::processEvents();
    // The stepper was found before the language switch, so the tooltips must change on the live
    // widget.
    EXPECT_EQ(stepper->plusButton()->toolTip(), u"Add a copy"_s);
    EXPECT_EQ(stepper->badgeButton()->toolTip(), u"Smart count: the AI was not sure — click to check"_s);
    home.grab().save(dir + u"/home_copies_en.png"_s);
    std::cout << "screenshots: " << dir.toStdString() << std::endl;
    setAppLanguage(false);
    QApplication::processEvents();

    // The home cards are given the review: the badge reaches it.
    stepper->badgeButton()->click();
    SmartCountReviewDialog *review = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<SmartCountReviewDialog *>(window); found && found->isVisible())
            review = found;
    ASSERT_NE(review, nullptr);
    // Only the photo with a smart result gets a page; plain.jpg has none.
    EXPECT_EQ(review->pages(), QStringList {counted.id()});
    review->close();
    QApplication::processEvents();

    // A count typed on the card is stored.
    QTest::mouseClick(stepper->countLabel(), Qt::LeftButton);
    // Selecting the old count makes the typed digits replace it instead of joining it.
    stepper->typedField()->selectAll();
    // The leading zero checks that the text is stored as a number: 07 becomes 7.
    QTest::keyClicks(stepper->typedField(), u"07"_s);
    QTest::keyClick(stepper->typedField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(services.imageStore->findById(counted.id())->duplicateCount(), 7);
}

} // namespace
} // namespace tv
