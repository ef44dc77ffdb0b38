// The design tab against a real controller and the real magnet size
// dialog: the size text and orientation, the size picked for the collage
// alone, the quick styles, the sliders as undo steps, the background and
// the reset of the proportions.

#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_layouts.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/printprep/magnet_size_manager.h"
#include "collage_panels_support.h"

#include <QColorDialog>
#include <QLabel>
#include <QPushButton>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Width comes before height in these rows, so the three cover a portrait, a landscape and a square
// page.
const MagnetSize k75x10 {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10, false};
const MagnetSize k20x15 {u"size_20x15"_s, u"20x15"_s, 20, 15, false};
const MagnetSize k10x10 {u"size_10x10"_s, u"10x10"_s, 10, 10, false};

class DesignPanelTest : public CollagePanelsTest
{
protected:
    // The base set-up runs first, and the manager then works on the fixture's prefs, so a test can
    // read the same store that the manager writes to.
    void SetUp() override
    {
        CollagePanelsTest::SetUp();
        sizes = std::make_unique<MagnetSizeManager>(prefs);
    }

    // Builds the panel over the controller as it is now, so a test calls ready() first to give
    // that controller a project. The panel is shown because isVisible() on its child widgets stays
    // false while their parent is hidden.
    CollageDesignPanel &open()
    {
        panel = std::make_unique<CollageDesignPanel>(*controller, *sizes);
        panel->resize(318, 1100);
        panel->show();
        return *panel;
    }

    // Reads the chosen state back from the chips, taking chip i to stand for entry i of
    // collageStyles(). A list is returned so that a test can tell no chosen style, one, and
    // several by mistake apart.
    QStringList chosenStyles() const
    {
        QStringList out;
        for (size_t i = 0; i < panel->styleChips().size(); ++i) {
            if (panel->styleChips()[i]->isChosen())
                out << collageStyles().at(qsizetype(i)).name;
        }
        return out;
    }

    // Opens the dialog with the change button, picks the row with the
    // title and confirms; waits for the collage to take the size.
    void pickInDialog(const QString &title)
    {
        // Only the address is kept, to be compared after the dialog is confirmed. The wait at the
        // end therefore needs a new project object, and a pick that changes nothing would fail
        // there.
        const CollageProject *before = controller->project().get();
        click(panel->changeSizeButton());
        MagnetSizeDialog *dialog = nullptr;
        // The dialog is looked up again on each turn until it is visible, since a click on a
        // hidden row would not reach it. A failed ASSERT here leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(spinUntil(
            [&] {
                dialog = panel->findChild<MagnetSizeDialog *>(QString::fromLatin1(kMagnetSizeDialogName));
                return dialog && dialog->isVisible();
            },
            5000));
        // Rows are matched by their shown title, unit included, so callers pass the text as the
        // dialog displays it. The flag turns a misspelt title into a failure that names it.
        bool found = false;
        for (auto *row : dialog->findChildren<MagnetSizeRow *>(QString::fromLatin1(kMagnetRowName))) {
            if (row->look().title == title) {
                QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
                found = true;
            }
        }
        ASSERT_TRUE(found) << title.toStdString();
        click(dialog->findChild<QPushButton *>(QString::fromLatin1(kMagnetConfirmButton)));
        ASSERT_TRUE(spinUntil([&] { return controller->project().get() != before; }, 5000));
    }

    std::unique_ptr<MagnetSizeManager> sizes;
    std::unique_ptr<CollageDesignPanel> panel;
};

TEST_F(DesignPanelTest, SizeTextAndOrientationFollowThePage)
{
    struct Case
    {
        MagnetSize size;
        QString text;
        bool selector;
        int chosen;
    };
    // U+2066 and U+2069 isolate the numbers as left-to-right text, so 7.5×10 is not reordered
    // beside the Hebrew unit. Segment 0 is portrait and 1 is landscape. The square page hides the
    // selector, so its 0 is not compared.
    const Case cases[] = {
        {k75x10, u"\u20667.5×10\u2069 ס״מ"_s, true, 0},
        {k20x15, u"\u206620×15\u2069 ס״מ"_s, true, 1},
        {k10x10, u"\u206610×10\u2069 ס״מ"_s, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each size gets a controller of its own, so no case starts from the page or the undo
        // steps of the one before.
        controller = makeController();
        ready(c.size);
        open();
        EXPECT_EQ(panel->sizeText()->text(), c.text);
        EXPECT_EQ(panel->orientation()->isVisible(), c.selector);
        if (c.selector) {
            EXPECT_EQ(panel->orientation()->current(), c.chosen);
        }
    }
}

TEST_F(DesignPanelTest, LandscapeTurnsThePageInOneStepAndTheChosenSegmentDoesNothing)
{
    ready(k75x10);
    open();
    // The page is already portrait, so a click on segment 0 must leave the depth as it is. Segment
    // 1 then swaps the sides, 7.5x10 to 10x7.5, in one step, and the size keeps its id.
    const int depth = controller->undoDepth();
    click(panel->orientation()->segment(0));
    EXPECT_EQ(controller->undoDepth(), depth);
    click(panel->orientation()->segment(1));
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_DOUBLE_EQ(project().size().widthCm, 10);
    EXPECT_DOUBLE_EQ(project().size().heightCm, 7.5);
    EXPECT_EQ(project().size().id, k75x10.id);
    EXPECT_EQ(panel->sizeText()->text(), u"\u206610×7.5\u2069 ס״מ"_s);
    EXPECT_EQ(panel->orientation()->current(), 1);
}

TEST_F(DesignPanelTest, APickedSizeKeepsTheCollagesOrientationAndLeavesThePrintSizeAlone)
{
    ASSERT_EQ(sizes->addCustomSize(MagnetSize::custom(u"13x18"_s, 13, 18, 1).value()).outcome,
              MagnetSizeManager::AddedCustomSize::Outcome::Added);
    // Both values are read after the custom size is added, so whatever adding does to them is not
    // mistaken for an effect of the picks below.
    const MagnetSize current = sizes->currentSize();
    const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kCurrentMagnetSizeKey));

    // The collage is landscape, so the portrait 13x18 must arrive turned, as 18 wide and 13 high.
    ready(k20x15);
    open();
    pickInDialog(u"13x18 ס״מ"_s);
    EXPECT_DOUBLE_EQ(project().size().widthCm, 18);
    EXPECT_DOUBLE_EQ(project().size().heightCm, 13);

    // A square has no orientation to keep: the size arrives exactly as listed, as one undo step,
    // and the selector goes away.
    const int depth = controller->undoDepth();
    pickInDialog(u"10x10 ס״מ"_s);
    EXPECT_EQ(project().size(), k10x10);
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_FALSE(panel->orientation()->isVisible());

    // The manager's live value and the stored preference are compared separately. The stored one
    // is an optional, so a key that was absent must still be absent.
    EXPECT_EQ(sizes->currentSize(), current);
    EXPECT_EQ(prefs->getString(QString::fromLatin1(kCurrentMagnetSizeKey)), stored);
}

TEST_F(DesignPanelTest, QuickStylesAreChosenWithinHalfAThousandth)
{
    ready();
    open();
    EXPECT_EQ(chosenStyles(), QStringList {u"קלאסי"_s});
    // A spacing 0.0004 away from the style's 0.015 still counts as that style, while 0.0005 away
    // no longer does, and then no chip is chosen.
    controller->setStyle({.spacing = 0.015 + 0.0004});
    EXPECT_EQ(chosenStyles(), QStringList {u"קלאסי"_s});
    controller->setStyle({.spacing = 0.015 + 0.0005});
    EXPECT_TRUE(chosenStyles().isEmpty());

    // A style sets more than the spacing: this one also brings its background and corner radius,
    // and the chosen mark moves to it.
    click(panel->styleChips()[5]);
    EXPECT_EQ(project().bg(), 0xFF151515u);
    EXPECT_DOUBLE_EQ(project().radius(), 0.012);
    EXPECT_EQ(chosenStyles(), QStringList {u"כהה"_s});
    // Again on the chosen one: one more undo step with equal values.
    const int depth = controller->undoDepth();
    click(panel->styleChips()[5]);
    EXPECT_EQ(controller->undoDepth(), depth + 1);
}

TEST_F(DesignPanelTest, SlidersShowShareOfTheirEndAndOneDragIsOneStep)
{
    ready();
    // A margin beyond the slider's end, as an autosave file may hold.
    controller->setStyle({.margin = 0.2}, false);
    open();
    // The label shows the true share, 0.2 / 0.12 = 166.7 %, rounded to 167, while the handle can
    // go no further than its last step. Dragging the handle then brings the margin back within
    // 0.12.
    EXPECT_EQ(panel->marginRow()->percentLabel()->text(), u"167%"_s);
    EXPECT_EQ(panel->marginRow()->slider()->value(), ContinuousSlider::kSteps);
    EXPECT_EQ(panel->spacingRow()->percentLabel()->text(), u"19%"_s); // 0.015 / 0.08 = 18.75 %
    dragSlider(panel->marginRow()->slider(), 0.1);
    EXPECT_LE(project().margin(), 0.12);

    ContinuousSlider *corners = panel->radiusRow()->slider();
    const int depth = controller->undoDepth();
    // A drag without a target value must leave no undo step behind. The next one runs to the end,
    // 0.12, and counts as one step, so a single undo goes straight back to 0.
    dragSlider(corners, std::nullopt);
    EXPECT_EQ(controller->undoDepth(), depth);
    dragSlider(corners, 0.12, 200);
    EXPECT_DOUBLE_EQ(project().radius(), 0.12);
    EXPECT_EQ(panel->radiusRow()->percentLabel()->text(), u"100%"_s);
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    controller->undo();
    EXPECT_DOUBLE_EQ(project().radius(), 0);
    EXPECT_EQ(panel->radiusRow()->percentLabel()->text(), u"0%"_s);
}

TEST_F(DesignPanelTest, BackgroundSwatchesAndTheCustomColour)
{
    ready();
    open();
    ColorSwatchRow *row = panel->background();
    ASSERT_EQ(row->swatches().size(), 15u);
    // The starting background is the first swatch, so the custom swatch has no colour to show and
    // carries its icon instead.
    EXPECT_TRUE(row->swatches()[0]->isSelected());
    EXPECT_TRUE(row->customSwatch()->showsIcon());

    const int depth = controller->undoDepth();
    click(row->swatches()[12]);
    EXPECT_EQ(project().bg(), 0xFF1F3A5Fu);
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_TRUE(row->swatches()[12]->isSelected());

    // The click returns while the colour dialog is still open, which lets the test work the dialog
    // from here. Without an alpha channel the picked colour stays opaque, hence the 0xFF in front
    // of 123456.
    click(row->customSwatch());
    QColorDialog *dialog = row->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->windowTitle(), u"צבע מותאם"_s);
    dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
    dialog->accept();
    EXPECT_EQ(project().bg(), 0xFF123456u);
    EXPECT_FALSE(row->customSwatch()->showsIcon());
    EXPECT_TRUE(row->customSwatch()->isSelected());
    // The picked colour is none of the fixed ones, so the custom swatch must be the only one
    // selected.
    for (ColorSwatch *swatch : row->swatches())
        EXPECT_FALSE(swatch->isSelected());
}

TEST_F(DesignPanelTest, ResetProportionsGivesTheLayoutItsOwnWeightsBack)
{
    ready();
    open();
    const CollageLayout *c4 = CollageLayouts::byId(u"c4"_s);
    ASSERT_NE(c4, nullptr);
    // Dividers dragged by hand: four cells with weights of their own.
    const LayoutNode dragged = LayoutSplit::column(
        {LayoutSplit::rowOfCells(2, std::vector {0.7, 0.3}), LayoutSplit::rowOfCells(2)}, std::vector {0.6, 0.4});
    controller->setProject(project().copyWith({.layout = dragged}));
    // Makes sure the dragged weights really differ from the layout's own. Otherwise the last check
    // would pass even if the button did nothing.
    ASSERT_FALSE(project().layout() == c4->treeFor(project().aspect()));
    click(panel->resetProportionsButton());
    // The layout's tree is asked for by page aspect, so the expected one is taken for the aspect
    // the collage has now.
    EXPECT_EQ(project().layout(), c4->treeFor(project().aspect()));
}

} // namespace
