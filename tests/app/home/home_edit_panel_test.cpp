// The edit side panel on the home screen with imported photos, driven by
// mouse and key events as the photographer drives it: one photo's
// exposure reaches its edits and its card, all-photos mode reaches every
// photo, and the before/after compare shows the photos unedited. The
// screenshots are the panel in both modes and both languages.
//
// Its own executable: run after the home screenshot test in one process,
// the panel's throttle timers stopped firing after the first write and
// the run hung. Not understood yet; the lead has the note.

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/effect_slider_row.h"
#include "app/core/texts.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "home_test_support.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Runs the edit panel through three stages on one imported event of six equal grey photos: one
// photo's exposure, the before/after compare, then all-photos mode. Input goes in as mouse events
// on the real sliders and buttons, and results are read both from the edit store and from pixels
// of the grabbed cards. The stages share the fixture's screen and edits, so their order matters:
// the compare needs the exposure left by the first stage. Pauses between steps let the panel, its
// throttled writes and the cards catch up.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// Runs the event loop for the full time, since the condition is never true. A plain sleep would
// also stop the timers and repaints being waited for.
void pause(int ms)
{
    testing::spinUntil([] { return false; }, ms);
}

// Imports the event once per test and offers the helpers that the stages share. The screen is
// declared after the services and the host it works with, so it is destroyed before them.
class HomeEditPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        services.connectHost(host.messenger());
        const std::string folder = testing::makeTempDir("event");
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            testing::JpegFixture recipe;
            recipe.width = 600;
            recipe.height = 400;
            recipe.solid = true;
            // A flat mid grey leaves room to get brighter and gives the same colour wherever the
            // card is sampled. Capture times run one minute apart, 18:10 to 18:15.
            recipe.colour = {110, 110, 110};
            recipe.dateTimeOriginal = "2026:06:01 18:" + std::to_string(10 + i) + ":00";
            const std::string path = folder + "/IMG_" + std::to_string(2000 + i) + ".jpg";
            ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
            paths << QString::fromStdString(path);
        }
        services.filePicker->answer = paths;
        isEnglishNotifier().setValue(false);
        home = std::make_unique<HomeScreen>(services.screenServices());
        home->resize(1400, 860);
        home->show();
        auto importing = home->state()->pickAndImport();
        ASSERT_TRUE(testing::spinUntil([&] { return services.imageStore->images().size() == paths.size(); }, 30000));
        // The store lists the photos before their thumbnails are done. Sampling a card earlier
        // could read a placeholder, so each path must be ready first.
        ASSERT_TRUE(testing::spinUntil(
            [&] {
                return std::all_of(paths.begin(), paths.end(),
                                   [&](const QString &p) { return services.thumbnails.isReady(p); });
            },
            30000));
        // These items are used for their ids; current edits are looked up in the edit store.
        photos = services.imageStore->images();
        pause(200);
    }

    void TearDown() override { isEnglishNotifier().setValue(false); }

    EditSidePanel *panel() const { return home->findChild<EditSidePanel *>(); }
    // Looked up on each call, because the stages call rebuild() and a kept pointer might not
    // survive it.
    StepSlider *exposureSlider() const
    {
        return panel()->findChild<EffectSliderRow *>(u"effectRow_exposure"_s)->slider();
    }

    // Press on the slider's handle and move it in small steps toward the
    // given fraction of the range, as a hand does, then release.
    void drag(StepSlider *slider, double toFraction)
    {
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = Qt::Horizontal;
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = slider->sliderPosition();
        opt.sliderValue = slider->value();
        // Tells the style which way values grow. Right-to-left layout mirrors a horizontal slider
        // and an inverted appearance mirrors it again, so the two cancel out when both hold.
        opt.upsideDown = slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft);
        opt.subControls = QStyle::SC_All;
        // The press has to land on the handle; on the bare groove it would not start a drag. The
        // style is asked for the handle's place, as that depends on the style and the value.
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
        // The handle's own width is not travel, so a full sweep moves it by the slider's width
        // less the handle.
        const int span = slider->width() - handle.width();
        const double now = double(slider->value()) / slider->maximum();
        // With a span of 200, going from 0.5 to 0.75 is 50 pixels to the right, or 50 to the left
        // when the slider is mirrored.
        const int dx = int((toFraction - now) * span) * (opt.upsideDown ? -1 : 1);
        const QPoint start = handle.center();
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        // Steps of about 6 pixels: a distance of 120 gives 20 moves, the tenth at 60. The lower
        // bound of 1 keeps one move for tiny distances and avoids a division by zero.
        const int steps = std::max(1, std::abs(dx) / 6);
        for (int i = 1; i <= steps; ++i) {
            const QPointF at(start.x() + dx * i / steps, start.y());
            // A move during a drag names no button as its cause but lists the left one as held,
            // which is what the slider needs to keep following.
            QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(start.x() + dx, start.y()));
    }

    // Grabs the screen anew on each call and samples the middle of the card, mapping from window
    // to home coordinates through global ones. A card that is not found fails the test and gives
    // an invalid colour.
    QColor cardCentre(const QString &id)
    {
        const QImage image = home->grab().toImage();
        const std::optional<QRect> card = home->grid()->cardRectInWindow(id);
        EXPECT_TRUE(card);
        return card ? image.pixelColor(home->mapFromGlobal(home->window()->mapToGlobal(card->center()))) : QColor();
    }

    void shoot(const char *name)
    {
        // Lets the panel and the cards settle after the last change before the picture is taken.
        pause(350);
        const QString path = screenshotPath(QString::fromLatin1(name));
        EXPECT_TRUE(home->grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }

    void onePhoto(QColor before);
    void allPhotosModeReachesEveryPhoto();
    void beforeAfterShowsTheCardsUnedited(QColor unedited);

    testing::HomeServices services;
    testing::HostHarness host;
    std::unique_ptr<HomeScreen> home;
    QList<ImageItem> photos;
};

TEST_F(HomeEditPanel, OnePhotoAllPhotosAndBeforeAfter)
{
    // Taken before any edit; both the brightening and the compare are measured against this
    // colour.
    const QColor before = cardCentre(photos[0].id());
    {
        SCOPED_TRACE("one photo");
        onePhoto(before);
    }
    {
        SCOPED_TRACE("before and after");
        beforeAfterShowsTheCardsUnedited(before);
    }
    {
        SCOPED_TRACE("all photos");
        allPhotosModeReachesEveryPhoto();
    }
}

// Edits the first photo alone and checks its stored value, its card and its reset icon, with the
// second photo as the control. It leaves the exposure in place for the compare stage.
void HomeEditPanel::onePhoto(QColor before)
{
    home->state()->selectForEdit(photos[0]);
    pause(400);
    ASSERT_TRUE(panel()->isVisible());
    drag(exposureSlider(), 0.9);
    // The last step lands after the panel's throttle; a loaded machine may
    // take longer than the throttle itself.
    testing::spinUntil(
        [&] {
            return services.editStore->effectsFor(photos[0].id()).valueOf(EffectType::exposure)
                == exposureSlider()->doubleValue();
        },
        5000);
    const double exposure = services.editStore->effectsFor(photos[0].id()).valueOf(EffectType::exposure);
    // The wait above may run out without failing, so the value is checked here on its own.
    EXPECT_NEAR(exposure, exposureSlider()->doubleValue(), 1e-9) << "the last value lands";
    EXPECT_GT(exposure, 50);
    // The second photo must stay neutral, which shows that the drag wrote to the selected photo
    // only.
    EXPECT_EQ(services.editStore->effectsFor(photos[1].id()).valueOf(EffectType::exposure), 0.0);
    auto *reset = panel()->findChild<EffectSliderRow *>(u"effectRow_exposure"_s)->resetButton();
    EXPECT_FALSE(reset->isHidden());
    EXPECT_TRUE(panel()->findChild<EffectSliderRow *>(u"effectRow_contrast"_s)->resetButton()->isHidden())
        << "reset icons only off neutral";
    pause(200);
    const QColor after = cardCentre(photos[0].id());
    EXPECT_GT(after.lightness(), before.lightness() + 20) << "the card shows the brighter photo";

    shoot("edit_panel_one_photo_basic_hebrew.png");
    isEnglishNotifier().setValue(true);
    // The screen is rebuilt after each language switch so that the grab shows the panel in the new
    // language.
    home->rebuild();
    shoot("edit_panel_one_photo_basic_english.png");
    isEnglishNotifier().setValue(false);
    home->rebuild();
}

// One road per process run: the host harness and the imported event are
// made once for the three stages.
void HomeEditPanel::allPhotosModeReachesEveryPhoto()
{
    // Closing first ends the one-photo selection left by the earlier stage; the toggle then opens
    // the panel for all photos.
    home->state()->closeEditPanel();
    pause(400);
    home->state()->toggleEditPanel();
    home->findChild<EditModeSwitch *>()->option(EditMode::basic)->click();
    pause(400);
    ASSERT_TRUE(panel()->isVisible());
    drag(panel()->findChild<EffectSliderRow *>(u"effectRow_sharpness"_s)->slider(), 0.5);
    drag(exposureSlider(), 0.8);
    pause(80);
    const double exposure = exposureSlider()->doubleValue();
    for (const ImageItem &photo : photos) {
        // The first photo still had its own exposure from the first stage, so equality here also
        // shows that the all-photos value replaced it.
        EXPECT_EQ(services.editStore->effectsFor(photo.id()).valueOf(EffectType::exposure), exposure);
        EXPECT_GT(services.editStore->effectsFor(photo.id()).valueOf(EffectType::sharpness), 0.0);
    }
    // Working on all photos also stores the value as a default, beside writing it to each photo.
    EXPECT_TRUE(services.editStore->storedDefault(EffectType::sharpness).has_value());
    shoot("edit_panel_all_photos_basic_hebrew.png");
    isEnglishNotifier().setValue(true);
    home->rebuild();
    shoot("edit_panel_all_photos_basic_english.png");
    isEnglishNotifier().setValue(false);
    home->rebuild();
}

// Needs the first photo to be already brightened. Turns the compare on in advanced mode, checks
// the card against the unedited colour, then checks that basic mode ends the compare.
void HomeEditPanel::beforeAfterShowsTheCardsUnedited(QColor unedited)
{
    home->state()->closeEditPanel();
    pause(400);
    home->state()->selectForEdit(photos[0]);
    pause(400);
    // Makes sure there is an edit to hide; without a visible difference the compare below would
    // pass while doing nothing.
    ASSERT_GT(cardCentre(photos[0].id()).lightness(), unedited.lightness() + 20);

    QTest::mouseClick(panel()->findChild<QAbstractButton *>(u"editModeAdvanced"_s), Qt::LeftButton);
    auto *toggle = panel()->findChild<QAbstractButton *>(u"beforeAfterButton"_s);
    ASSERT_TRUE(toggle->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The switch flips within the click, while the cards need the pause below to be redrawn.
    EXPECT_TRUE(services.looks.showOriginal().value());
    pause(250);
    EXPECT_TRUE(home->findChild<BeforeBadge *>()->isVisible());
    // The edited card was more than 20 lighter, so a tolerance of 6 tells the two apart.
    EXPECT_NEAR(cardCentre(photos[0].id()).lightness(), unedited.lightness(), 6) << "the photo unedited";
    shoot("edit_panel_one_photo_advanced_hebrew.png");
    isEnglishNotifier().setValue(true);
    home->rebuild();
    shoot("edit_panel_one_photo_advanced_english.png");

    // Basic mode ends the compare, also with the panel closed.
    home->state()->closeEditPanel();
    pause(400);
    // The mode switch is looked up from the home screen, as it has to work here with the panel
    // closed.
    home->findChild<EditModeSwitch *>()->option(EditMode::basic)->click();
    EXPECT_FALSE(services.looks.showOriginal().value());
    EXPECT_FALSE(home->findChild<BeforeBadge *>()->isVisible());

    // No photo is selected any more, so the panel opens in all-photos mode, still in English from
    // the step above.
    home->state()->toggleEditPanel();
    QTest::mouseClick(panel()->findChild<QAbstractButton *>(u"editModeAdvanced"_s), Qt::LeftButton);
    shoot("edit_panel_all_photos_advanced_english.png");
    isEnglishNotifier().setValue(false);
    home->rebuild();
    shoot("edit_panel_all_photos_advanced_hebrew.png");
}

} // namespace
} // namespace tv
