// The side panel with a stand-in for the editor that owns its tab and
// effects cell: the tab selector, the tab contents made anew, the effects
// panel in place of the tabs and the way back to the tab chosen before;
// and the screenshots of every tab, the effects panel and a caption's
// editor in Hebrew and in English.

#include "app/collage/captions_panel.h"
#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_effects_panel.h"
#include "app/collage/collage_side_panel.h"
#include "app/collage/collage_thumbnails.h"
#include "app/collage/photo_tray.h"
#include "app/collage/system_fonts_service.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "collage_panels_support.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Makes the folder before returning, because QImage::save() does not create missing directories.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The test holds the editor's state in look, and the panel changes only when setLook() hands that
// state back to it. A click on a tab travels as tabChosen, then look, then setLook().
class SidePanelTest : public CollagePanelsTest
{
protected:
    void SetUp() override
    {
        CollagePanelsTest::SetUp();
        // Dropped before a panel exists, so that no test starts from a tray tab chosen in an
        // earlier one.
        PhotoTrayState::resetRememberedTabForTesting();
        sizes = std::make_unique<MagnetSizeManager>(prefs);
        ready();
    }
    void TearDown() override
    {
        // The panel holds a bare pointer to the controller, so it goes before the base tears down.
        panel.reset();
        CollagePanelsTest::TearDown();
    }

    // The panel with the editor's part played here: a chosen tab closes
    // the effects panel, the back button closes it.
    CollageSidePanel &open()
    {
        panel = std::make_unique<CollageSidePanel>(CollageSidePanel::Links {.controller = controller.get(),
                                                                            .images = &images,
                                                                            .sizes = sizes.get(),
                                                                            .fonts = &fonts,
                                                                            .clock = &clock,
                                                                            .showMessage = showMessage()});
        QObject::connect(panel.get(), &CollageSidePanel::tabChosen, [this](CollageInspectorTab tab) {
            // The whole look is replaced, which is what empties effectsCell when a tab is chosen.
            look = {.tab = tab, .effectsCell = std::nullopt};
            panel->setLook(look);
        });
        QObject::connect(panel.get(), &CollageSidePanel::closeEffectsRequested, [this] {
            // Only the cell is cleared. With tab 1 chosen and cell 0 open, going back leaves tab 1
            // in look.
            look.effectsCell.reset();
            panel->setLook(look);
        });
        // Size and show come first because isVisible() is true only for a shown widget and the
        // clicks need laid-out children.
        panel->resize(CollageSidePanel::kWidth, 900);
        panel->show();
        QCoreApplication::processEvents();
        return *panel;
    }

    void settle()
    {
        // processEvents() alone does not deliver deleteLater() deletions at this loop level, so
        // they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    ImageStore images;
    SystemFontsService fonts;
    std::unique_ptr<MagnetSizeManager> sizes;
    std::unique_ptr<CollageSidePanel> panel;
    // open() neither clears nor applies this, so a test that opens twice resets it itself.
    CollageSidePanel::Look look;
};

TEST_F(SidePanelTest, TabsSwitchTheContentAndTheTrayStartsAnewOnItsReturn)
{
    open();
    EXPECT_EQ(panel->width(), 318);
    EXPECT_TRUE(panel->tabs()->isVisible());
    EXPECT_EQ(panel->tabs()->current(), 0);
    // A QPointer turns null when its object is destroyed, which tells a deleted tray from a hidden
    // one.
    QPointer<PhotoTray> first = panel->tray();
    ASSERT_TRUE(first);

    click(panel->tabs()->segment(1));
    settle();
    EXPECT_EQ(panel->tabs()->current(), 1);
    EXPECT_NE(panel->designPanel(), nullptr);
    EXPECT_EQ(panel->tray(), nullptr);
    EXPECT_TRUE(first.isNull()) << "the tray ends with its tab";

    click(panel->tabs()->segment(2));
    settle();
    ASSERT_NE(panel->captionsPanel(), nullptr);
    int adds = 0;
    // Connected to the side panel and not to the captions panel, so the count proves that the
    // click is passed on, and just once.
    QObject::connect(panel.get(), &CollageSidePanel::addCaptionRequested, [&adds] { ++adds; });
    click(panel->captionsPanel()->addButton());
    EXPECT_EQ(adds, 1);

    click(panel->tabs()->segment(0));
    settle();
    ASSERT_NE(panel->tray(), nullptr);
    int picks = 0;
    QObject::connect(panel.get(), &CollageSidePanel::addFromComputerRequested, [&picks] { ++picks; });
    click(panel->tray()->addButton());
    EXPECT_EQ(picks, 1);
}

TEST_F(SidePanelTest, TheEffectsPanelHidesTheTabsAndBackBringsTheTabChosenBefore)
{
    // Cell 0 gets its photo before the panel opens, since showsPhoto() is expected to be true for
    // it below.
    fill({jpeg(u"a.jpg"_s)});
    open();
    click(panel->tabs()->segment(1));
    settle();
    // The tab in look stays at design while the effects are open; the return below depends on
    // that.
    look.effectsCell = 0;
    panel->setLook(look);
    settle();
    EXPECT_FALSE(panel->tabs()->isVisible());
    ASSERT_NE(panel->effectsPanel(), nullptr);
    EXPECT_EQ(panel->designPanel(), nullptr);
    EXPECT_TRUE(panel->effectsPanel()->showsPhoto());

    click(panel->effectsPanel()->backButton());
    settle();
    EXPECT_TRUE(panel->tabs()->isVisible());
    EXPECT_EQ(panel->tabs()->current(), 1);
    EXPECT_NE(panel->designPanel(), nullptr);
    EXPECT_EQ(panel->effectsPanel(), nullptr);
}

TEST_F(SidePanelTest, ScreenshotsInHebrewAndEnglish)
{
    QStringList paths;
    for (int i = 1; i <= 6; ++i)
        paths << jpeg(u"shot"_s + QString::number(i) + u".jpg"_s, 80 + 10 * i, 60);
    // The store gets shot1 to shot4 only, while fill() is handed all six paths.
    for (const QString &path : paths.mid(0, 4)) {
        ImageItem::Fields fields;
        fields.id = path;
        fields.path = path;
        images.addCopyOf(ImageItem(fields), 1);
    }
    fill(paths); // four cells and two outside the layout
    // Cell 0 is the one whose effects panel is shot at the end of each round.
    controller->setSlotEffects(0, collageLooks().at(2).effectValues());
    controller->addCaption(u"מזל טוב!"_s);

    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        // The language is set before open() builds the panel, whose layout direction is checked
        // right after.
        isEnglishNotifier().setValue(english);
        const QString language = english ? u"english"_s : u"hebrew"_s;
        // The round before ended with effectsCell at 0, which would otherwise carry over into this
        // one.
        look = {};
        open();
        EXPECT_EQ(panel->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        // The language becomes part of the file name, so the rounds do not overwrite each other:
        // "photos" gives collage_photos_hebrew.png and then collage_photos_english.png.
        const auto shoot = [&](const QString &name) {
            settle();
            QCoreApplication::processEvents();
            EXPECT_TRUE(
                panel->grab().toImage().save(screenshotPath(u"collage_"_s + name + u'_' + language + u".png"_s)));
        };
        // The tiles' pictures decode on workers; the shot waits for them.
        EXPECT_TRUE(spinUntil([&] {
            // repaint() paints at once instead of queuing an update, so the grid goes through a
            // paint on each poll before the loader is asked.
            panel->tray()->grid()->viewport()->repaint();
            for (const PhotoTileGrid::Tile &tile : panel->tray()->grid()->tiles()) {
                // One picture still absent keeps the wait going; a grid without tiles would end it
                // at once.
                if (!panel->tray()->tileLoader().imageFor(tile.photo.displayPath))
                    return false;
            }
            return true;
        }));
        shoot(u"photos"_s);
        click(panel->tabs()->segment(1));
        shoot(u"design"_s);
        click(panel->tabs()->segment(2));
        settle();
        // The caption was added once before the loop, so both rounds select the same one, with the
        // captions tab already open.
        controller->selectCaption(project().texts().at(0).id);
        shoot(u"caption_editor"_s);
        look.effectsCell = 0;
        panel->setLook(look);
        shoot(u"effects"_s);
        // Ends the panel before the next round switches the language, so none lives through the
        // change.
        panel.reset();
    }
}

} // namespace
