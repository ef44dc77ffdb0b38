// The enlargements as the photographer meets them in the whole app: a
// photo starred on the home screen, the enlargements page opened from the
// side bar, one enlargement's exposure and frame thickness changed in the
// real edit side panel and its cell cropped in its card; the event photo
// and what the print side panel prints carry the same values.

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/photo_edit_store.h"
#include "app/core/service_locator.h"
#include "app/gallery/enlargements_screen.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/home/home_screen_state.h"
#include "app/photos/image_store.h"
#include "app/photos/starred_store.h"
#include "app/printui/print_sidebar.h"
#include "home/app_run_support.h"
#include "platform/app_folders.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QDir>
#include <QSlider>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::spinUntil;

// Runs the whole app on two generated photos and follows one starred photo from the home screen to
// the print side panel. The class below replaces the file dialog: it hands back a prepared list of
// paths, so the import runs without a user. Edits are then made through the page's own widgets and
// read back from the shared edit store, while the crop is read back from the image store. Two ids
// matter throughout: the event photo's own id, and the key derived from it under which the
// enlargement's effects are kept. The steps build on one another, so a failed wait ends the test.
class AnswerPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return answer; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }
    QStringList answer;
};

TEST(EnlargementsFromHome, EditsInThePanelAndTheCellReachTheEventPhotoAndThePrint)
{
    // Must come before the app starts: the waits below compare the number of photos and stars for
    // equality, so anything left in this folder by an earlier run could upset them.
    QDir(platform::appFolderPath(platform::AppFolder::Support)).removeRecursively();
    const std::string folder = testing::makeTempDir("enlarge-walk");
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        testing::JpegFixture recipe;
        recipe.width = 600;
        recipe.height = 400;
        const std::string path = folder + "/IMG_" + std::to_string(3000 + i) + ".jpg";
        ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
        paths << QString::fromStdString(path);
    }
    testing::HostHarness host;
    testing::AppRun app;
    auto picker = std::make_unique<AnswerPicker>();
    // The list is filled in before the move, because the local pointer is empty once the app has
    // taken the picker.
    picker->answer = paths;
    app.plugins.setFilePicker(std::move(picker));
    ASSERT_TRUE(app.start(host.messenger()));
    ImageStore &images = locate<ImageStore>();
    PhotoEditStore &edits = locate<PhotoEditStore>();

    HomeScreen *home = testing::AppRun::home();
    auto importing = home->state()->pickAndImport();
    ASSERT_TRUE(spinUntil([&] { return images.images().size() == 2; }, 30000));
    // A copy taken before any edit. Its id and path serve as the reference for every later
    // comparison, while the current state is fetched from the stores again.
    const ImageItem event = images.images().first();
    home->state()->toggleStar(event);
    // Waits for the star to be readable from the store, not just for the click to be handled. A
    // load that yields nothing counts as not ready yet.
    ASSERT_TRUE(spinUntil([] {
        const auto stored = testing::awaitTask(StarredStore::load());
        return stored && stored->size() == 1;
    }));

    auto *openButton = home->findChild<QAbstractButton *>(u"enlargementsButton"_s);
    ASSERT_NE(openButton, nullptr);
    openButton->click();
    auto *page = testing::AppRun::waitForPage<EnlargementsScreen>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->state().enlargements().size() == 1; }));
    auto *card = page->findChild<GalleryPhotoCard *>();
    // The page's state can list the enlargement before its card widget exists, so the lookup is
    // repeated inside the wait and assigns the pointer used from here on.
    ASSERT_TRUE(spinUntil([&] { return (card = page->findChild<GalleryPhotoCard *>()) != nullptr; }));
    EXPECT_EQ(card->look().item.id(), event.id()) << "the card carries the photo's own id";

    // The edit button of the card opens the real panel on the enlargement.
    auto *editButton = card->findChild<QAbstractButton *>(u"editButton"_s);
    ASSERT_NE(editButton, nullptr);
    editButton->click();
    EditSidePanel *panel = page->editPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->state(), nullptr);
    // Effects of the enlargement live under this key and not under the photo's id. That separation
    // is what lets the event photo keep an exposure of 0 below.
    const QString key = enlargementEffectsKey(event.id());
    ASSERT_TRUE(spinUntil([&] { return panel->look().open && panel->look().photoId == key; }));

    auto *exposure = panel->findChild<EffectSliderRow *>(u"effectRow_exposure"_s);
    ASSERT_NE(exposure, nullptr);
    exposure->slider()->setValue(exposure->slider()->maximum() * 3 / 4);
    // The value is read back from the row, so the test does not depend on the slider's scale. It
    // must not be 0, or the check that the event photo stays at 0 would prove nothing.
    const double exposureValue = exposure->value();
    ASSERT_NE(exposureValue, 0);
    auto *stroke = panel->findChild<StrokeSlider *>();
    ASSERT_NE(stroke, nullptr);
    stroke->row()->slider()->setValue(stroke->row()->slider()->maximum() / 2);
    const double strokeValue = stroke->value();
    ASSERT_GT(strokeValue, 0);
    ASSERT_TRUE(spinUntil([&] {
        const EffectValues values = edits.effectsFor(key);
        return values.valueOf(EffectType::exposure) == exposureValue
            && values.valueOf(EffectType::stroke) == strokeValue;
    }));
    EXPECT_EQ(edits.effectsFor(event.id()).valueOf(EffectType::exposure), 0) << "the event photo's edits stay";

    testing::spinUntil([] { return false; }, 400); // the panel's slide
    // The picture is a by-product: the result of saving it is not tested, so an unwritable folder
    // does not fail the walkthrough.
    const QString shots = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                         : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(shots);
    page->window()->grab().save(shots + u"/enlargements_edit_panel_he.png"_s);

    // The cell of the card cropped, as the cell view reports it.
    card = page->findChild<GalleryPhotoCard *>();
    ImageItem::Changes crop;
    crop.zoom = 1.6;
    crop.panOffset = QPointF(14, -9);
    crop.cropFrameSize = QSizeF(210, 150);
    crop.cropLocked = true;
    emit card->itemChanged(card->look().item.copyWith(crop));

    // There is no wait between the signal and this read, so the page has to store the crop under
    // the event photo's id before the emit returns.
    const ImageItem after = *images.findById(event.id());
    EXPECT_DOUBLE_EQ(after.zoom(), 1.6);
    EXPECT_EQ(after.panOffset(), QPointF(14, -9));
    EXPECT_EQ(after.cropFrameSize(), std::optional<QSizeF>(QSizeF(210, 150)));
    EXPECT_TRUE(after.cropLocked());
    // Looks the card up afresh on every turn, as the pointer from before the crop may no longer be
    // the card on show.
    ASSERT_TRUE(spinUntil([&] {
        auto *shown = page->findChild<GalleryPhotoCard *>();
        return shown && shown->look().item.zoom() == 1.6;
    }));

    // What the print side panel prints: the enlargement key, whose edits
    // the page building looks up, and the same placement.
    auto *sidebar = page->findChild<PrintSidebar *>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_EQ(sidebar->look().photos.size(), 1);
    const ImageItem printed = sidebar->look().photos.first();
    EXPECT_EQ(printed.id(), key);
    EXPECT_EQ(printed.path(), event.path());
    EXPECT_DOUBLE_EQ(printed.zoom(), 1.6);
    EXPECT_EQ(printed.panOffset(), QPointF(14, -9));
    EXPECT_EQ(printed.cropFrameSize(), std::optional<QSizeF>(QSizeF(210, 150)));
    EXPECT_TRUE(printed.cropLocked());
    // Looking the effects up by the printed item's id closes the chain: the panel wrote under the
    // key, and the print side finds the same values through it.
    EXPECT_EQ(edits.effectsFor(printed.id()).valueOf(EffectType::exposure), exposureValue);
    EXPECT_EQ(edits.effectsFor(printed.id()).valueOf(EffectType::stroke), strokeValue);

    // The thickness slider of the page reaches the same edits.
    page->findChild<QSlider *>(u"strokeSlider"_s)->setValue(4);
    // Slider position 4 must read back as a stroke of 0.2, which is 0.05 per position. It replaces
    // the thickness set in the panel, and again without a wait.
    EXPECT_DOUBLE_EQ(edits.effectsFor(key).valueOf(EffectType::stroke), 0.2);
}

} // namespace
} // namespace tv
