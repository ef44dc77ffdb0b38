// The AI tour over a real home screen, on a fake clock with real
// preferences: when it is offered and counted, how it closes and what it
// stores, where its card goes, the spotlight's steps, its last step's
// balance, and the ways into the studio (the AI button, the photo editor's
// new-style buttons) with their snacks and results.

#include "home_test_support.h"

#include "app/adjust/edit_side_panel.h"
#include "app/adjust/full_screen_editor.h"
#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/new_style_dialog.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/ai/studio/ai_look_blend.h"
#include "app/ai/studio/before_after_slider.h"
#include "app/core/fake_clock.h"
#include "app/core/texts.h"
#include "app/home/ai_intro_tour.h"
#include "app/home/home_screen.h"
#include "support/test_http_server.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// Runs the event loop until the condition holds (a bound, not a timing).
bool waitFor(const std::function<bool()> &condition, int boundMs = 10000)
{
    // Measures real time and not the fixture's fake clock, since replies from the test server and
    // Qt's animations take real time.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition that comes true in the last round before the bound still
    // counts.
    return condition();
}

QByteArray apiPath(const char *path)
{
    return QByteArray("/wp-json/tessavora-ai/v1") + path;
}

// Built as a local object and not as a GoogleTest fixture, so a test can choose the status reply
// and motion, and make a new one for each row of a table. A constructor cannot use ASSERT macros,
// so the server's start is kept in started for the test to check first.
struct TourFixture : testing::HomeServices
{
    explicit TourFixture(QByteArray status = "{\"ok\": true, \"available\": true, \"balance\": 7, \"packs\": []}",
                         bool motion = false)
    {
        // Fades land at once, so what is read right after a change is final.
        setAiLookMotion(motion);
        setAppLanguage(false);
        started = server.start();
        // Stored before the services are made, so that their requests go to the test server from
        // the start.
        preferences->setString(QString::fromLatin1(kAiSiteAddressKey), server.baseUrl() + u"/"_s);
        server.script(apiPath("/status"), ScriptedReply::json(200, status));
        auto ownedCredits = std::make_unique<AiCreditsService>(
            AiCreditsService::Links {.preferences = preferences, .clock = &clock, .supportFolder = folder});
        // The plain pointer is taken before ownership moves to the locator. It stays valid until
        // the destructor resets the locator.
        credits = ownedCredits.get();
        serviceLocator().registerSingleton(std::move(ownedCredits));
        auto ownedJobs = std::make_unique<AiJobsService>(
            AiJobsService::Links {.credits = credits,
                                  .creations = std::make_shared<AiCreationsStore>(*preferences, folder, clock),
                                  .images = imageStore,
                                  .clock = &clock});
        jobs = ownedJobs.get();
        serviceLocator().registerSingleton(std::move(ownedJobs));
    }
    ~TourFixture()
    {
        // Motion is a setting of the whole process, so it is turned back on for the tests that
        // follow.
        setAiLookMotion(true);
        // The screen was given the AI services, the clock and the image store, so it goes while
        // they still exist.
        screen.reset();
        // A studio is a window of its own and may still be open when a test ends early. It is
        // deleted here, before the services it works with.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                delete w;
        setAppLanguage(false);
        // A status request still on its way must end before its service
        // goes; the AI services go before the clock and server they were
        // given.
        QApplication::processEvents();
        waitFor([this] { return !credits->isLoading(); });
        QApplication::processEvents();
        serviceLocator().resetForTesting();
    }

    // A home screen starting (the tour's wait begins).
    HomeScreen &start(QSize size = {1280, 800})
    {
        // Calling this again stands for another start of the program with the same preferences.
        // The new screen is built first and the earlier one is destroyed when the pointer is
        // assigned.
        HomeScreenServices links = screenServices();
        links.aiJobs = jobs;
        links.aiCredits = credits;
        // The tour's wait runs on this clock, so it does not end until a test calls pass().
        links.clock = &clock;
        screen = std::make_unique<HomeScreen>(links);
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
        return *screen;
    }
    // Moving the clock makes waits fall due; the event round after it lets what they started take
    // effect before the test looks.
    void pass(std::chrono::milliseconds time)
    {
        clock.advance(time);
        QApplication::processEvents();
    }
    AiIntroTour *tour() const
    {
        if (!screen)
            return nullptr;
        // The tour lies over the whole window, so the search begins there and not at the home
        // screen. A closed tour may still be waiting for its deletion, so hidden ones are passed
        // over.
        for (AiIntroTour *t : screen->window()->findChildren<AiIntroTour *>())
            if (t->isVisible())
                return t;
        return nullptr;
    }
    // A key that was never written reads as zero times shown, and below as not disabled.
    qint64 shownCount() const { return preferences->getInt(QString::fromLatin1(kAiTourShownCountKey)).value_or(0); }
    bool disabled() const { return preferences->getBool(QString::fromLatin1(kAiTourDisabledKey)).value_or(false); }
    // Call it only while a tour is showing, since it searches inside tour() without a null check.
    QPushButton *button(const QString &name) { return tour()->findChild<QPushButton *>(name); }

    QString folder = QString::fromStdString(testing::makeTempDir("tour"));
    FakeClock clock;
    testing::TestHttpServer server;
    bool started = false;
    AiCreditsService *credits = nullptr;
    AiJobsService *jobs = nullptr;
    std::unique_ptr<HomeScreen> screen;
};

TEST(AiTour, OfferedOnTheFirstThreeStartsOnly)
{
    // One fixture serves all four starts, because the count that limits the tour lives in its
    // preferences.
    TourFixture f;
    ASSERT_TRUE(f.started);
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE(start);
        f.start();
        // 1100 ms and the 100 ms below add up to exactly 1.2 s, which pins the moment from both
        // sides.
        f.pass(1100ms);
        EXPECT_FALSE(f.tour()) << "not before 1.2 s";
        f.pass(100ms);
        if (start <= 3) {
            ASSERT_TRUE(f.tour());
            EXPECT_EQ(f.shownCount(), start) << "counted as it shows";
            // Escape without the tick closes the tour but does not disable it, so the next start
            // may offer it again.
            QTest::keyClick(f.tour(), Qt::Key_Escape);
            EXPECT_FALSE(f.tour());
        } else {
            // Over two minutes of fake time, far beyond the usual wait, so a tour that was merely
            // late would show up.
            for (int i = 0; i < 125; ++i)
                f.pass(1s);
            EXPECT_FALSE(f.tour());
            EXPECT_EQ(f.shownCount(), 3);
        }
    }
}

TEST(AiTour, TheTickStoresDisabledOnlyWhenTheTourCloses)
{
    struct Row
    {
        const char *tag;
        std::function<void(TourFixture &)> close;
    };
    const Row rows[] = {
        {"skip", [](TourFixture &f) { f.button(u"aiTourSkip"_s)->click(); }},
        {"escape", [](TourFixture &f) { QTest::keyClick(f.tour(), Qt::Key_Escape); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new fixture for each way of closing, as the first one leaves the tour disabled in its
        // preferences.
        TourFixture f;
        ASSERT_TRUE(f.started);
        f.start();
        f.pass(1200ms);
        ASSERT_TRUE(f.tour());
        f.tour()->findChild<QCheckBox *>(u"aiTourDoNotShow"_s)->click();
        EXPECT_TRUE(f.tour()->doNotShowAgain());
        EXPECT_FALSE(f.disabled()) << "ticking alone stores nothing";
        row.close(f);
        EXPECT_FALSE(f.tour());
        EXPECT_TRUE(f.disabled());
        EXPECT_EQ(f.shownCount(), 1);
        EXPECT_FALSE(shouldShowAiTour(*f.preferences));
    }
}

TEST(AiTour, WaitsWhileADialogIsOpenAndComesASecondAfter)
{
    TourFixture f;
    ASSERT_TRUE(f.started);
    f.start();
    // Declared after the fixture, so it is destroyed first. The fixture's destructor deletes open
    // dialogs, which must not include one on the stack.
    QDialog over(f.screen.get());
    over.open();
    QApplication::processEvents();
    // Six seconds in all, five times the normal wait, with the dialog open throughout.
    for (int i = 0; i < 5; ++i)
        f.pass(1200ms);
    EXPECT_FALSE(f.tour());
    EXPECT_EQ(f.shownCount(), 0);
    over.close();
    QApplication::processEvents();
    // The tour looks again a second after it was held back, so 1000 ms is enough here where a
    // fresh start needs 1200.
    f.pass(1000ms);
    ASSERT_TRUE(f.tour());
    EXPECT_EQ(f.shownCount(), 1);
}

TEST(AiTour, StepsSpotlightTapAreasAndButtons)
{
    TourFixture f;
    ASSERT_TRUE(f.started);
    f.start();
    f.pass(1200ms);
    AiIntroTour *tour = f.tour();
    ASSERT_TRUE(tour);
    QWidget *aiButton = f.screen->findChild<QWidget *>(u"aiButton"_s);
    ASSERT_TRUE(aiButton);
    // The button's box in the tour's own coordinates: both corners are mapped to the shared window
    // and subtracted, as neither widget need be the other's parent.
    const QRectF box(aiButton->mapTo(tour->window(), QPoint(0, 0)) - tour->mapTo(tour->window(), QPoint(0, 0)),
                     aiButton->size());
    ASSERT_EQ(tour->measuredTarget(), box);

    struct Row
    {
        AiTourStep step;
        bool target;
        QStringList buttons;
    };
    // The first step has no way back, and the last one offers finish and open now in place of skip
    // and next. Only these two point at the AI button.
    const Row rows[] = {
        {AiTourStep::door, true, {u"aiTourSkip"_s, u"aiTourNext"_s}},
        {AiTourStep::pick, false, {u"aiTourSkip"_s, u"aiTourPrevious"_s, u"aiTourNext"_s}},
        {AiTourStep::style, false, {u"aiTourSkip"_s, u"aiTourPrevious"_s, u"aiTourNext"_s}},
        {AiTourStep::create, false, {u"aiTourSkip"_s, u"aiTourPrevious"_s, u"aiTourNext"_s}},
        {AiTourStep::result, false, {u"aiTourSkip"_s, u"aiTourPrevious"_s, u"aiTourNext"_s}},
        {AiTourStep::go, true, {u"aiTourPrevious"_s, u"aiTourFinish"_s, u"aiTourOpenNow"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.step));
        ASSERT_EQ(tour->step(), row.step);
        EXPECT_EQ(tour->tapArea().has_value(), row.target);
        if (row.target) {
            // The area that takes the tap reaches 6 pixels beyond the button on each side.
            EXPECT_EQ(*tour->tapArea(), box.adjusted(-6, -6, 6, 6));
        }
        QStringList shown;
        for (const QString &name :
             {u"aiTourSkip"_s, u"aiTourPrevious"_s, u"aiTourNext"_s, u"aiTourFinish"_s, u"aiTourOpenNow"_s})
            if (f.button(name)->isVisibleTo(tour))
                shown << name;
        EXPECT_EQ(shown, row.buttons);
        if (row.step == AiTourStep::result) {
            EXPECT_TRUE(tour->findChild<QWidget *>(u"aiTourSlider"_s));
        }
        // The last step has no next button to click.
        if (row.step != AiTourStep::go)
            f.button(u"aiTourNext"_s)->click();
    }
    // The last step speaks of the balance the tour asked for.
    ASSERT_TRUE(waitFor([&] { return f.credits->status().has_value(); }));
    QApplication::processEvents();
    QStringList texts;
    for (QLabel *label : tour->findChildren<QLabel *>(u"aiTourText"_s))
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"יש לכם 7 קרדיטים לנסות."_s)) << texts.join(u'|').toStdString();

    f.button(u"aiTourPrevious"_s)->click();
    EXPECT_EQ(tour->step(), AiTourStep::result);
    // A tap on the dim layer does nothing; on door the button's area moves on.
    while (tour->step() != AiTourStep::door)
        tour->previous();
    // On the first step going back changes nothing, which also lets the loop above end there
    // safely for callers that go one too far.
    tour->previous();
    EXPECT_EQ(tour->step(), AiTourStep::door);
    // A corner 3 pixels in from the left and bottom edges, well away from the spotlight.
    QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(3, tour->height() - 3));
    EXPECT_EQ(tour->step(), AiTourStep::door);
    QTest::mouseClick(tour, Qt::LeftButton, {}, box.center().toPoint());
    EXPECT_EQ(tour->step(), AiTourStep::pick);
}

// With motion on, each look heads to its end over its own time; the frames
// between are Qt's, so only the ends and lengths are checked.
TEST(AiTour, FadesInAndOutAndMovesItsDots)
{
    // Repeats the default status only to reach the second argument, which turns motion on.
    TourFixture f("{\"ok\": true, \"available\": true, \"balance\": 7, \"packs\": []}", true);
    ASSERT_TRUE(f.started);
    f.start();
    f.pass(1200ms);
    AiIntroTour *tour = f.tour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->presence().target(), 1);
    EXPECT_EQ(tour->presence().durationMs(), 280);
    EXPECT_LT(tour->presence().value(), 1) << "it comes in faded";
    EXPECT_EQ(tour->dotsLook().value(), 0) << "the first step's dot is set, not moved";

    tour->next();
    // The dots look moves to the index of the step, so going from the first step to the second
    // heads from 0 to 1.
    EXPECT_EQ(tour->dotsLook().target(), 1);
    EXPECT_EQ(tour->dotsLook().durationMs(), 200);
    EXPECT_TRUE(tour->dotsLook().moving());
    ASSERT_TRUE(waitFor([&] { return tour->dotsLook().value() == 1 && tour->presence().value() == 1; }));
    EXPECT_FALSE(tour->graphicsEffect()) << "a settled layer paints without the fade";

    // The layer deletes itself after fading, so the test watches it through a QPointer, which
    // turns null at that moment.
    QPointer<AiIntroTour> fading(tour);
    // Begins as true, so the false checked below must have come from the finished signal.
    bool closedWith = true;
    bool gone = false;
    QObject::connect(tour, &AiIntroTour::finished, [&](bool start) { closedWith = start; });
    QObject::connect(tour, &AiIntroTour::gone, [&] { gone = true; });
    // Three things follow in order: finished comes at once with the answer, gone once the layer
    // has faded over 200 ms, and the deletion after that.
    tour->close(false);
    EXPECT_FALSE(closedWith) << "the answer does not wait for the fade";
    EXPECT_EQ(tour->presence().target(), 0);
    EXPECT_EQ(tour->presence().durationMs(), 200);
    EXPECT_TRUE(tour->isVisible()) << "still fading out";
    ASSERT_TRUE(waitFor([&] { return gone; }));
    ASSERT_TRUE(waitFor([&] { return !fading; })) << "the layer goes once faded out";
    EXPECT_EQ(f.shownCount(), 1);
}

// A button below the fold of its scroll view is brought into view first,
// and the tour is counted and shown only once it is there.
TEST(AiTour, ScrollsTheButtonIntoViewBeforeShowing)
{
    TourFixture f;
    ASSERT_TRUE(f.started);
    // The fixture turned motion off. With it on, scrolling takes time and the state before the
    // tour appears can be seen.
    setAiLookMotion(true);
    QWidget window;
    window.resize(400, 300);
    auto *area = new QScrollArea(&window);
    area->setGeometry(0, 0, 400, 300);
    auto *inside = new QWidget;
    inside->resize(380, 2000);
    auto *button = new QPushButton(u"AI"_s, inside);
    // At 1500 in a view 300 high, the button is far out of sight until the area scrolls.
    button->setGeometry(10, 1500, 100, 40);
    area->setWidget(inside);
    window.show();
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);

    // A QCoro task runs at once up to its first wait, so the lines below see the state while the
    // scrolling is under way. The task is kept in a variable and not awaited, as the test has to
    // run the event loop itself.
    QCoro::Task<bool> shown = showAiTour(button, *f.preferences, nullptr);
    EXPECT_EQ(f.shownCount(), 0) << "not counted while scrolling";
    EXPECT_FALSE(window.findChild<AiIntroTour *>());
    ASSERT_TRUE(waitFor([&] { return window.findChild<AiIntroTour *>() != nullptr; }));
    EXPECT_EQ(f.shownCount(), 1);
    // Mapped to the viewport, so it holds the button's place after scrolling and not its fixed
    // place in the content.
    const QRect inView(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(area->viewport()->rect().contains(inView));

    QPointer<AiIntroTour> tour(window.findChild<AiIntroTour *>());
    tour->close(false);
    ASSERT_TRUE(waitFor([&] { return !tour || !tour->isVisible(); }));
    // Carries out the pending deleteLater now, so the check below does not depend on a further
    // event round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tour);
}

TEST(AiTour, CardPlaceInWideAndNarrowWindows)
{
    const QRectF target(100, 60, 80, 40); // bottom 100, centre x 140
    struct Row
    {
        const char *tag;
        AiTourStep step;
        QSizeF window;
        std::optional<QRectF> target;
        double content;
        QRectF card;
    };
    // Without a target the card is 700 wide and centred: (1280 - 700) / 2 is 290. With one it
    // starts 22 under the target, at 122, and is 440 wide. Centred on 140 it would begin at -80,
    // so it is moved to 16; at the far end it stops at 1280 - 440 - 16, which is 824. Height 900
    // in a window of 600 is cut to 600 - 48, so 552, while 260 is kept even where the window is
    // too short.
    const Row rows[] = {
        {"centred without a target", AiTourStep::pick, {1280, 800}, std::nullopt, 400, {290, 200, 700, 400}},
        {"under the target, kept 16 from the edge", AiTourStep::door, {1280, 800}, target, 300, {16, 122, 440, 300}},
        {"narrow window: width less 32", AiTourStep::door, {400, 800}, target, 300, {16, 122, 368, 300}},
        {"short window: never below 260", AiTourStep::go, {1280, 300}, target, 500, {16, 122, 440, 260}},
        {"height capped by the window", AiTourStep::pick, {1280, 600}, std::nullopt, 900, {290, 24, 700, 552}},
        {"a target at the far end", AiTourStep::go, {1280, 800}, QRectF(1200, 60, 60, 40), 300, {824, 122, 440, 300}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const AiTourCardPlace at = placeAiTourCard(row.step, row.window, row.target, row.content);
        EXPECT_EQ(at.card, row.card);
        EXPECT_EQ(at.arrow.has_value(), row.target.has_value());
        if (row.target) {
            // The arrow is 18 square and centred under the target: for centre 140 and bottom 100
            // it begins at 131, 114. It reaches down to 132, so it overlaps the card's top edge at
            // 122.
            EXPECT_EQ(*at.arrow, QRectF(row.target->center().x() - 9, row.target->bottom() + 14, 18, 18));
        }
    }
}

TEST(AiTour, OpenNowOpensTheStudioForTheSelectedPhoto)
{
    TourFixture f;
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(u"a.jpg"_s);
    f.start();
    // Selected before the tour opens the studio, which takes its photo from this selection.
    f.screen->state()->selectedImageId = photo.id();
    f.pass(1200ms);
    ASSERT_TRUE(f.tour());
    while (f.tour()->step() != AiTourStep::go)
        f.tour()->next();
    f.button(u"aiTourOpenNow"_s)->click();
    AiStudioDialog *studio = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The studio is looked for among the top-level windows, and only a visible one counts, as
        // a closed one may not have been deleted yet.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<AiStudioDialog *>(w); d && d->isVisible())
                studio = d;
        return studio != nullptr;
    }));
    EXPECT_EQ(studio->options().tab, StudioTab::ai);
    EXPECT_EQ(studio->options().imageId, photo.id());
    EXPECT_TRUE(studio->options().closeAfterSubmit);
    // Sent: the studio closes with the title and the home screen says so.
    studio->state().finish(AiStudioResult {.title = u"קאובויים"_s});
    // The result was handed to the studio's state directly, so this covers the way back to the
    // home screen without sending a job.
    ASSERT_TRUE(waitFor([&] { return !f.screen->state()->lastSnack().isEmpty(); }));
    EXPECT_EQ(f.screen->state()->lastSnack(),
              u"\"קאובויים\" נשלח ליצירה — התוצאה תתווסף ליד התמונה המקורית. ההתקדמות בחלונית בפינה."_s);
}

// A JPEG of one colour imported into the fixture's event, with the server
// answering a transform with a picture of another; the photo's id.
QString importStylablePhoto(TourFixture &f)
{
    // The source is orange and the answer blue, so the two pictures cannot be taken for one
    // another. Both measure 300 by 200.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    const QString path = f.folder + u"/guests.jpg"_s;
    EXPECT_TRUE(picture.save(path, "JPEG"));
    QImage restyled(300, 200, QImage::Format_RGB32);
    restyled.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    restyled.save(&buffer, "PNG");
    // The reply carries the PNG as base64 text inside the JSON. It is scripted here, before a test
    // presses create, so the job finds it waiting.
    f.server.script(apiPath("/transform"),
                    ScriptedReply::json(200, R"({"ok": true, "image_base64": ")" + png.toBase64() + "\"}"));
    bool imported = false;
    auto import = [&]() -> QCoro::Task<> {
        auto added = co_await f.imageStore->addImageFile(path);
        imported = added.isSuccess();
    };
    // The lambda keeps its name because the coroutine reads its captures through the lambda
    // object, which has to live as long as the task runs.
    auto importing = import();
    // EXPECT and not ASSERT, since the function returns a value. A failed import shows up as the
    // empty id below, which callers check.
    EXPECT_TRUE(waitFor([&] { return imported; }));
    return f.imageStore->images().isEmpty() ? QString() : f.imageStore->images().front().id();
}

// The default status lists no styles, so tests that pick one in the studio pass this reply
// instead.
const QByteArray kStatusWithAStyle = "{\"ok\": true, \"available\": true, \"balance\": 7, \"packs\": [],"
                                     " \"fx_styles\": [{\"id\": \"anime\", \"name\": \"אנימה\"}]}";
// The name in quotes is that of the style in the status reply above, so both have to change
// together.
const QString kAnimeSent = u"\"אנימה\" נשלח ליצירה — התוצאה תתווסף ליד התמונה המקורית. ההתקדמות בחלונית בפינה."_s;

// In the studio that opened, the first style of the creation tab and its
// create button; false when no studio with a style came.
bool pickTheStyleAndCreate(TourFixture &f)
{
    AiStudioDialog *studio = nullptr;
    // An open studio is not enough: the wait goes on until the status has arrived and a style tile
    // exists, since the tile is used right after.
    if (!waitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<AiStudioDialog *>(w); d && d->isVisible())
                    studio = d;
            return studio && f.credits->status() && studio->findChild<QWidget *>(u"aiStyleTile"_s);
        }))
        return false;
    QApplication::processEvents();
    EXPECT_EQ(studio->options().tab, StudioTab::ai);
    // Called by name through Qt's meta-object system, so the tile need not be scrolled into view
    // or hit at the right spot.
    QMetaObject::invokeMethod(studio->findChild<QWidget *>(u"aiStyleTile"_s), "tapped");
    studio->findChild<QPushButton *>(u"aiCreateButton"_s)->click();
    return true;
}

// The result is a second photo after its source, the finished job's file.
void expectTheResultBesideItsSource(TourFixture &f, const QString &sourceId)
{
    // Waits longer than usual, as the job has to send the photo, receive the picture and add it to
    // the event. Photos are counted exactly, so the fixture must begin with the source alone.
    ASSERT_TRUE(waitFor([&] { return f.imageStore->images().size() == 2; }, 30000));
    const QList<ImageItem> photos = f.imageStore->images();
    EXPECT_EQ(photos[0].id(), sourceId);
    ASSERT_FALSE(f.jobs->jobs().isEmpty());
    EXPECT_EQ(f.jobs->jobs().front().status, AiJobStatus::done);
    ASSERT_TRUE(f.jobs->jobs().front().creationPath);
    // The new photo uses the very file the job wrote, not another copy of it.
    EXPECT_EQ(photos[1].path(), *f.jobs->jobs().front().creationPath);
}

// The text of the snack bar showing over the window, if one is.
QString snackOver(QWidget *window)
{
    // Reads the bar that is really on the window, not the last text kept in the home screen's
    // state. Bars nested deeper in other widgets are not considered.
    for (QWidget *snack : window->findChildren<QWidget *>(u"appSnackBar"_s, Qt::FindDirectChildrenOnly))
        if (snack->isVisible())
            if (auto *label = snack->findChild<QLabel *>())
                return label->text();
    return {};
}

TEST(AiEntry, AStyleFromTheHomeScreenComesBackBesideItsSource)
{
    TourFixture f(kStatusWithAStyle);
    ASSERT_TRUE(f.started);
    // Keeps the tour from coming up over the screen while the test clicks through it.
    disableAiTour(*f.preferences);
    const QString sourceId = importStylablePhoto(f);
    ASSERT_FALSE(sourceId.isEmpty());

    f.start();
    f.screen->state()->selectedImageId = sourceId;
    f.screen->findChild<QAbstractButton *>(u"aiButton"_s)->click();
    ASSERT_TRUE(pickTheStyleAndCreate(f));

    ASSERT_TRUE(waitFor([&] { return !f.screen->state()->lastSnack().isEmpty(); }));
    EXPECT_EQ(f.screen->state()->lastSnack(), kAnimeSent);
    expectTheResultBesideItsSource(f, sourceId);
}

// The photo editor's two "new style" buttons, each reached with one photo
// selected: shown and enabled, they lead through the studio to the snack
// and the result beside its source.
TEST(AiEntry, ANewStyleFromThePhotoEditorComesBackBesideItsSource)
{
    struct Row
    {
        const char *tag;
        // Opens the way in for the selected photo and gives what holds its
        // button.
        std::function<QWidget *(TourFixture &)> open;
        // Tells the two buttons apart: the full-screen editor's own panel holds a prominent one
        // too, so searching by type alone could give the wrong one.
        bool prominent;
        std::optional<QColor> textColour;
    };
    auto panelOf = [](TourFixture &f) { return f.screen->findChild<EditSidePanel *>(u"editSidePanel"_s); };
    // A missing owner gives a missing button, so a way in that failed to open is reported by the
    // one assertion on the button.
    auto buttonIn = [](QWidget *owner, bool prominent) -> NewStyleDialog * {
        if (!owner)
            return nullptr;
        for (NewStyleDialog *b : owner->findChildren<NewStyleDialog *>())
            if (b->prominent() == prominent)
                return b;
        return nullptr;
    };
    const Row rows[] = {
        {"the edit panel's", [&](TourFixture &f) -> QWidget * { return panelOf(f); }, true, std::nullopt},
        {"the full-screen editor's",
         [&](TourFixture &f) -> QWidget * {
             EditSidePanel *panel = panelOf(f);
             if (!panel)
                 return nullptr;
             auto *full = panel->findChild<QAbstractButton *>(u"editPanelFullScreenButton"_s);
             // The full-screen button may not be showing yet right after the photo is selected, so
             // its visibility is awaited before the click.
             if (!waitFor([&] { return full && full->isVisible(); }))
                 return nullptr;
             full->click();
             FullScreenEditor *editor = nullptr;
             // The condition also stores the editor it finds, so the pointer is set once the wait
             // succeeds.
             if (!waitFor([&] { return (editor = f.screen->window()->findChild<FullScreenEditor *>()) != nullptr; }))
                 return nullptr;
             // Its own panel holds a prominent one; the plain one is the bar's.
             return editor;
         },
         false, QColor(Qt::white)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new fixture for each button, because the final check expects exactly two photos and
        // reads the first job.
        TourFixture f(kStatusWithAStyle);
        ASSERT_TRUE(f.started);
        disableAiTour(*f.preferences);
        const QString sourceId = importStylablePhoto(f);
        ASSERT_FALSE(sourceId.isEmpty());
        f.start();
        // Selecting for editing, and not merely setting the selected id, is what brings up the
        // edit panel.
        f.screen->state()->selectForEdit(f.imageStore->images().front());
        QApplication::processEvents();

        NewStyleDialog *button = buttonIn(row.open(f), row.prominent);
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitFor([&] { return button->isVisible(); })) << "the button is shown for the photo";
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->photoId(), sourceId);
        auto *text = button->findChild<QLabel *>(u"newStyleText"_s);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), u"תמונה בסגנון חדש"_s);
        if (row.textColour) {
            EXPECT_EQ(text->palette().color(QPalette::WindowText), *row.textColour);
        }
        EXPECT_TRUE(button->width() > 0 && button->height() > 0);

        button->click();
        ASSERT_TRUE(pickTheStyleAndCreate(f));
        QString said;
        // The text is kept as soon as a bar is seen, since the bar may be gone by the time of the
        // comparison.
        ASSERT_TRUE(waitFor([&] { return !(said = snackOver(f.screen->window())).isEmpty(); }));
        EXPECT_EQ(said, kAnimeSent);
        expectTheResultBesideItsSource(f, sourceId);
    }
}

class AiTourScreens : public ::testing::TestWithParam<bool>
{
protected:
    void TearDown() override { setAppLanguage(false); }
};

// Every step over the home screen, saved into TV_SCREENSHOT_DIR (else the
// test's temporary folder); the card stays inside the window on each.
TEST_P(AiTourScreens, EveryStep)
{
    const bool english = GetParam();
    TourFixture f;
    ASSERT_TRUE(f.started);
    // Set after the fixture is made, because its constructor switches the language to Hebrew.
    setAppLanguage(english);
    f.start({1280, 800});
    f.pass(1200ms);
    AiIntroTour *tour = f.tour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
    // The last step shows the balance, so the status has to be in before the pictures are taken.
    ASSERT_TRUE(waitFor([&] { return f.credits->status().has_value(); }));
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    for (int step = 0; step < kAiTourStepCount; ++step) {
        SCOPED_TRACE(step);
        // Twenty rounds of 15 ms give about 300 ms of real time for layout and painting to settle
        // before the shot.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(15);
        }
        EXPECT_TRUE(QRect(QPoint(0, 0), tour->size()).contains(tour->cardRect()));
        if (tour->step() == AiTourStep::result) {
            // The build painted both pictures where the program finds them.
            auto *slider = tour->findChild<BeforeAfterSlider *>(u"aiTourSlider"_s);
            ASSERT_TRUE(slider);
            EXPECT_EQ(slider->look().before.size(), QSize(600, 900));
            EXPECT_EQ(slider->look().after.size(), QSize(600, 900));
        }
        const QImage shot = f.screen->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + u"/ai_tour_step%1_%2.png"_s.arg(step).arg(english ? u"en"_s : u"he"_s)));
        if (step + 1 < kAiTourStepCount)
            tour->next();
    }
}

// The names replace the plain index, so a failure says which language it happened in.
INSTANTIATE_TEST_SUITE_P(Languages, AiTourScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

TEST(NewStyleButton, HiddenWithoutThePhotoAndOpensTheStudioOnTabAi)
{
    TourFixture f;
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(u"a.jpg"_s);
    QWidget page;
    page.resize(900, 700);
    int done = 0;
    // An id that no photo has: the button has to stay hidden even when its page is shown. Both
    // buttons belong to the page, which deletes them.
    auto *missing = new NewStyleDialog(
        u"no-such-photo"_s, [&] { ++done; }, std::nullopt, true, &page);
    auto *plain = new NewStyleDialog(
        photo.id(), [&] { ++done; }, QColor(Qt::white), false, &page);
    page.show();
    QApplication::processEvents();
    EXPECT_FALSE(missing->isVisible());
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(plain->findChild<QLabel *>(u"newStyleText"_s)->text(), u"תמונה בסגנון חדש"_s);
    EXPECT_EQ(plain->findChild<QLabel *>(u"newStyleText"_s)->palette().color(QPalette::WindowText), QColor(Qt::white));

    plain->click();
    AiStudioDialog *studio = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<AiStudioDialog *>(w); d && d->isVisible())
                studio = d;
        return studio != nullptr;
    }));
    EXPECT_EQ(studio->options().tab, StudioTab::ai);
    EXPECT_EQ(studio->options().imageId, photo.id());
    EXPECT_TRUE(studio->options().closeAfterSubmit);
    studio->state().finish(AiStudioResult {.addedName = u"כוכבים"_s, .addedToSpread = true});
    // Both buttons raise the same counter, but only the visible one was clicked, so exactly one
    // call is expected once the studio has finished.
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    // The same result with addedToSpread off has its own wording, checked directly on the static
    // function without opening another studio.
    EXPECT_EQ(NewStyleDialog::snackTextFor(AiStudioResult {.addedName = u"כוכבים"_s, .addedToSpread = false}),
              u"התמונה \"כוכבים\" נוספה ליד התמונה המקורית"_s);
}

} // namespace
} // namespace tv
