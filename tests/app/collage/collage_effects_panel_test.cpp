// The effects panel of one cell against a real controller: the looks it
// shows chosen, the sliders' drags as undo steps, the resets, the copy to
// every photo and the cell without a photo.

#include "app/collage/collage_effects_panel.h"
#include "collage_panels_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// A real controller and a real panel, joined by a short chain: SetUp() makes the controller ready
// and puts a single photo in cell 0, open() builds a panel over one cell, and the tests then work
// the panel's own widgets. What a click or drag did is read back from the project through values()
// and from the chips through chosenLooks(), so a panel that redraws without storing, or stores
// without redrawing, fails. open() has to run first, since chosenLooks() and look() go through the
// panel pointer.
class EffectsPanelTest : public CollagePanelsTest
{
protected:
    void SetUp() override
    {
        CollagePanelsTest::SetUp();
        ready();
        fill({jpeg(u"a.jpg"_s)});
    }

    // Calling this again replaces the panel, so references and row pointers taken from an earlier
    // one must not be used afterwards. The panel is really shown because isVisible(), used for the
    // text of a cell without a photo, is true only inside a shown window.
    CollageEffectsPanel &open(int cell = 0)
    {
        panel = std::make_unique<CollageEffectsPanel>(*controller, cell, showMessage());
        panel->resize(318, 1000);
        panel->show();
        return *panel;
    }

    // An empty result has two causes: the cell has no photo, or its photo has no effects. Tests
    // that must tell these apart read the slot itself. The cell index has to exist in the
    // project's slots.
    EffectValues values(int cell = 0) const
    {
        const auto &slot = project().cellSlots().at(cell);
        return slot && slot->fx ? *slot->fx : EffectValues {};
    }

    // The names of the chosen look chips.
    QStringList chosenLooks() const
    {
        // Chips carry no name here: chip i is taken to stand for entry i of collageLooks(), so
        // both lists must keep the same order. All chosen chips are collected, which means a
        // comparison with a one-name list also proves that no second chip is lit.
        QStringList out;
        for (size_t i = 0; i < panel->lookChips().size(); ++i) {
            if (panel->lookChips()[i]->isChosen())
                out << collageLooks().at(qsizetype(i)).name;
        }
        return out;
    }

    // The name is looked up in the looks table, by the same index pairing as in chosenLooks(). A
    // name the table lacks gives nullptr, so renaming a look means changing the tests that click
    // it.
    ChoiceChip *look(const QString &name) const
    {
        for (size_t i = 0; i < panel->lookChips().size(); ++i) {
            if (collageLooks().at(qsizetype(i)).name == name)
                return panel->lookChips()[i];
        }
        return nullptr;
    }

    std::unique_ptr<CollageEffectsPanel> panel;
};

TEST_F(EffectsPanelTest, ACellWithoutEffectsShowsTheOriginalLookAndNothingToReset)
{
    open();
    EXPECT_TRUE(panel->showsPhoto());
    EXPECT_EQ(panel->title()->text(), u"אפקטים לתמונה 1"_s);
    EXPECT_EQ(chosenLooks(), QStringList {u"מקורי"_s});
    for (CollageEffectSliderRow *row : panel->sliderRows()) {
        SCOPED_TRACE(effectTypeName(row->type()).toStdString());
        EXPECT_FALSE(row->isChanged());
        EXPECT_EQ(row->valueLabel()->text(), effectValueText(row->type(), neutralValue(row->type())));
        EXPECT_FALSE(row->valueLabel()->font().bold());
        // isVisibleTo() asks whether the button would show if the panel did, so the answer depends
        // on the button's own hidden state and not on the window.
        EXPECT_FALSE(row->resetButton()->isVisibleTo(panel.get()));
    }
    EXPECT_FALSE(panel->grayscaleSwitch()->isChecked());
    EXPECT_FALSE(panel->resetButton()->isEnabled());
    EXPECT_FALSE(panel->applyAllButton()->isEnabled());
}

TEST_F(EffectsPanelTest, BlackAndWhiteLookThenTheSwitchOffKeepsTheContrast)
{
    open();
    click(look(u"שחור-לבן"_s));
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::grayscale), 1.0);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::contrast), 0.15);
    EXPECT_TRUE(panel->grayscaleSwitch()->isChecked());
    EXPECT_TRUE(panel->row(EffectType::contrast)->resetButton()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->row(EffectType::contrast)->valueLabel()->font().bold());
    EXPECT_EQ(chosenLooks(), QStringList {u"שחור-לבן"_s});

    const int depth = controller->undoDepth();
    // The switch writes grayscale alone. Contrast stays at 0.15, and that mix is neither the black
    // and white look (grayscale 1) nor the original one (contrast neutral), so no chip may stay
    // chosen.
    click(panel->grayscaleSwitch());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::grayscale), 0.0);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::contrast), 0.15);
    EXPECT_FALSE(panel->grayscaleSwitch()->isChecked());
    EXPECT_TRUE(chosenLooks().isEmpty());
}

TEST_F(EffectsPanelTest, WarmLookIsChosenAgainAtExactlyItsTemperature)
{
    open();
    click(look(u"חם"_s));
    ContinuousSlider *temperature = panel->row(EffectType::temperature)->slider();
    // 0.5 is 0.15 away from the look's 0.35, far more than matching forgives, so the chip lets go.
    dragSlider(temperature, 0.5);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::temperature), 0.5);
    EXPECT_TRUE(chosenLooks().isEmpty());
    dragSlider(temperature, 0.35, -20);
    // The value comes from a drag and may carry a rounding error, hence the 1e-12. That is far
    // inside the 0.001 a look match allows, so the chip lights up again.
    EXPECT_NEAR(values().valueOf(EffectType::temperature), 0.35, 1e-12);
    EXPECT_EQ(chosenLooks(), QStringList {u"חם"_s});
}

TEST_F(EffectsPanelTest, OneDragIsOneUndoStepAndAPressAloneIsNone)
{
    open();
    ContinuousSlider *exposure = panel->row(EffectType::exposure)->slider();
    const int depth = controller->undoDepth();
    // With nullopt the slider is pressed but not moved; a step recorded here would make an undo
    // that changes nothing.
    dragSlider(exposure, std::nullopt);
    EXPECT_EQ(controller->undoDepth(), depth);

    dragSlider(exposure, 40);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::exposure), 40);
    EXPECT_EQ(panel->row(EffectType::exposure)->valueLabel()->text(), effectValueText(EffectType::exposure, 40));
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    // One undo must lead back to 0, the value before the press, and not to some value the drag
    // passed on its way to 40.
    controller->undo();
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::exposure), 0);
    EXPECT_FALSE(panel->row(EffectType::exposure)->isChanged());
}

TEST_F(EffectsPanelTest, RowResetTakesOneEffectAndTheResetButtonAll)
{
    open();
    click(look(u"דרמטי"_s));
    const int depth = controller->undoDepth();
    click(panel->row(EffectType::shadow)->resetButton());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    // storedValue() is asked because valueOf() gives the neutral value both for a missing entry
    // and for one stored at neutral. The reset has to remove the entry, which is also what lets
    // isEmpty() hold after the full reset.
    EXPECT_FALSE(values().storedValue(EffectType::shadow).has_value());
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::contrast), 0.35);
    EXPECT_DOUBLE_EQ(values().valueOf(EffectType::saturation), 0.4);
    EXPECT_FALSE(panel->row(EffectType::shadow)->resetButton()->isVisibleTo(panel.get()));

    click(panel->resetButton());
    EXPECT_EQ(controller->undoDepth(), depth + 2);
    EXPECT_TRUE(values().isEmpty());
    EXPECT_EQ(chosenLooks(), QStringList {u"מקורי"_s});
    EXPECT_FALSE(panel->resetButton()->isEnabled());
}

TEST_F(EffectsPanelTest, ApplyToAllReachesThePhotoOutsideTheLayoutAndNeutralValuesClearEveryone)
{
    open();
    EXPECT_FALSE(panel->applyAllButton()->isEnabled()) << "one photo, none outside";

    // A second photo outside the layout, with effects of its own.
    CollageSlot outside = CollageSlot::forPhoto(jpeg(u"b.jpg"_s), 60, 40);
    // This blur is the bait: the cool values must replace the photo's own effects whole, so a
    // merge that kept blur 0.5 would fail the comparison below.
    outside.fx = EffectValues().withValue(EffectType::blur, 0.5);
    controller->setProject(project().copyWith({.overflow = QList<CollageSlot> {outside}}));
    EXPECT_TRUE(panel->applyAllButton()->isEnabled());

    click(look(u"קר"_s));
    click(panel->applyAllButton());
    const EffectValues cool = collageLooks().at(3).effectValues();
    EXPECT_EQ(values(), cool);
    ASSERT_EQ(project().overflow().size(), 1);
    EXPECT_EQ(project().overflow().at(0).fx, cool);
    EXPECT_EQ(project().cellSlots().at(1), std::nullopt) << "empty cells stay empty";
    EXPECT_EQ(messages, QStringList {u"האפקטים הוחלו על כל התמונות"_s});

    // Neutral values (a slider back at neutral is still stored) remove
    // everyone's effects.
    controller->setSlotEffects(0, EffectValues().withValue(EffectType::exposure, 0));
    const int depth = controller->undoDepth();
    click(panel->applyAllButton());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    // No effects at all is expected, rather than a stored set holding exposure 0, so a cleared
    // photo looks the same as one that never had effects.
    EXPECT_EQ(project().cellSlots().at(0)->fx, std::nullopt);
    EXPECT_EQ(project().overflow().at(0).fx, std::nullopt);
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(EffectsPanelTest, ACellWithoutAPhotoShowsOnlyItsTextAndTheWayBack)
{
    // The fixture's single photo sits in cell 0, so neither of these indexes has one to edit.
    for (int cell : {1, 9}) {
        SCOPED_TRACE(cell);
        open(cell);
        EXPECT_FALSE(panel->showsPhoto());
        EXPECT_TRUE(panel->noPhotoText()->isVisible());
        EXPECT_EQ(panel->noPhotoText()->text(), u"בחרו תמונה בקולאז׳ כדי לערוך אפקטים"_s);
        int backs = 0;
        QObject::connect(panel.get(), &CollageEffectsPanel::backRequested, [&backs] { ++backs; });
        click(panel->noPhotoBackButton());
        EXPECT_EQ(backs, 1);
    }
    // The edited cell emptied elsewhere turns the panel to the same text.
    open(0);
    EXPECT_TRUE(panel->showsPhoto());
    // The removal goes through the controller and not the panel, so the open panel has to follow
    // project changes by itself.
    controller->removePhotoAt(0);
    EXPECT_FALSE(panel->showsPhoto());
}

TEST(CollageLookMatch, TheBorderWidthPreventsAMatchItsColourAndSideDoNot)
{
    const CollageLook &original = collageLooks().at(0);
    const CollageLook &warm = collageLooks().at(2);
    struct Case
    {
        const char *tag;
        EffectValues values;
        bool original;
        bool warm;
    };
    // The two flags are the expected match with the original and the warm look. Border colour and
    // side are ignored, while a width of 0.01 rules out both. Warm sits at 0.35: 0.3509 is 0.0009
    // off and still matches, 0.352 is 0.002 off and matches neither.
    const Case cases[] = {
        {"nothing", {}, true, false},
        {"border colour and side",
         EffectValues().withValue(EffectType::strokeColor, 0.3).withValue(EffectType::strokeExternal, 0), true, false},
        {"a border width", EffectValues().withValue(EffectType::stroke, 0.01), false, false},
        {"warm within 0.001", warm.effectValues().withValue(EffectType::temperature, 0.3509), false, true},
        {"warm beyond 0.001", warm.effectValues().withValue(EffectType::temperature, 0.352), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(matchesLook(c.values, original), c.original);
        EXPECT_EQ(matchesLook(c.values, warm), c.warm);
    }
}

TEST(EffectValuesWithout, RemovesOnlyThatEntryAndLeavesTheSourceAlone)
{
    const EffectValues source = EffectValues().withValue(EffectType::contrast, 0.2).withValue(EffectType::exposure, 10);
    const EffectValues out = source.without(EffectType::contrast);
    EXPECT_FALSE(out.storedValue(EffectType::contrast).has_value());
    EXPECT_DOUBLE_EQ(out.valueOf(EffectType::contrast), neutralValue(EffectType::contrast));
    EXPECT_EQ(out.storedValue(EffectType::exposure), 10);
    EXPECT_EQ(source.storedValue(EffectType::contrast), 0.2);
    // Removing an entry that was not there gives an equal set, so callers need not check first.
    EXPECT_EQ(out.without(EffectType::blur), out);
}

} // namespace
