// The small edit controls: value texts, reset marks, slider steps, the
// frame-thickness slider's own value, the automatic-edit card and the
// before/after elements.

#include "app/adjust/auto_edit_card.h"
#include "app/adjust/edit_controls.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/lr_edits_panel.h"
#include "app/adjust/lr_slider_spec.h"
#include "app/adjust/quick_effect_slider.h"
#include "app/adjust/rotation_ruler_painter.h"
#include "app/core/clock.h"
#include "app/looks/lr_look_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

TEST(EditControls, RotationRulerDegreesReadLeftToRightOnEveryPage)
{
    // The same ruler on a Hebrew and on an English page: "-15" never turns
    // into "15-".
    const auto draw = [](Qt::LayoutDirection direction) {
        QImage image(220, 26, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so without the fill the two pictures could
        // differ where the ruler paints nothing.
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setLayoutDirection(direction);
        RotationRulerPainter(-8, 15, Qt::red).paint(painter, image.width());
        return image;
    };
    const QImage rtl = draw(Qt::RightToLeft);
    EXPECT_TRUE(rtl == draw(Qt::LeftToRight));
}

TEST(EditControls, ValueTextsAndResetMarks)
{
    enum class Control { quick, gradient, row };
    struct Case
    {
        const char *tag;
        Control control;
        EffectType type;
        double value;
        const char16_t *text;
        bool reset;
    };
    // The text is rounded while the reset mark goes by the value itself: exposure -0.4 reads 0,
    // with no minus sign, yet can still be reset. The quick slider adds a percent sign to contrast
    // and the row does not. A row prints 150 for exposure although its thumb stops at 100. Hue
    // 0.25 is a quarter turn, so 90 degrees.
    const Case cases[] = {
        {"quick exposure rounds", Control::quick, EffectType::exposure, 37.4, u"+37", true},
        {"quick exposure to zero", Control::quick, EffectType::exposure, -0.4, u"0", true},
        {"quick contrast percent", Control::quick, EffectType::contrast, -0.256, u"-26%", true},
        {"quick contrast zero", Control::quick, EffectType::contrast, 0, u"0", false},
        {"quick sharpness zero", Control::quick, EffectType::sharpness, 0, u"0", false},
        {"quick sharpness", Control::quick, EffectType::sharpness, 0.42, u"+42", true},
        {"quick brightness neutral", Control::quick, EffectType::brightness, 0.5, u"0", false},
        {"quick others as the effect", Control::quick, EffectType::hue, 0.25, u"90°", true},
        {"gradient temperature", Control::gradient, EffectType::temperature, 0.3, u"+30", true},
        {"gradient tint neutral", Control::gradient, EffectType::wbTint, 0, u"0", false},
        {"row contrast zero", Control::row, EffectType::contrast, 0, u"0", false},
        {"row contrast", Control::row, EffectType::contrast, 0.35, u"+35", true},
        {"row exposure past its range", Control::row, EffectType::exposure, 150, u"+150", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        QString text;
        bool reset = false;
        if (c.control == Control::quick) {
            QuickEffectSlider slider(c.type, c.value);
            text = slider.valueText();
            // isHidden reads the button's own flag. isVisible would also need shown parents, and
            // these controls are never shown, so it would be false in each case.
            reset = !slider.resetButton()->isHidden();
        } else if (c.control == Control::gradient) {
            WhiteBalanceControl wb;
            // The line that is not being tested is held at 0, its neutral value.
            wb.setValues(c.type == EffectType::temperature ? c.value : 0, c.type == EffectType::wbTint ? c.value : 0);
            GradientSlider *line = c.type == EffectType::temperature ? wb.temperatureLine() : wb.tintLine();
            text = line->valueLabel()->text();
            EXPECT_TRUE(text.startsWith(QChar(0x2066))) << "the value is one left-to-right run";
            // Strips one character from each end, the opening U+2066 isolate and its closing mark,
            // so that one expected text format serves the three kinds of control.
            text = text.mid(1, text.size() - 2);
            reset = !line->resetButton()->isHidden();
            EXPECT_FALSE(line->resetButton()->parentWidget()->isHidden()) << "its box keeps the line still";
        } else {
            EffectSliderRow row(c.type, c.value);
            text = row.valueLabel()->text();
            EXPECT_TRUE(text.startsWith(QChar(0x2066))) << "the value is one left-to-right run";
            text = text.mid(1, text.size() - 2);
            reset = !row.resetButton()->isHidden();
        }
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        EXPECT_EQ(reset, c.reset);
    }
}

TEST(EditControls, EverySliderRunsFromTheLeftInBothLanguages)
{
    // The basic rows, the compact bars, the colour lines and the camera-raw
    // rows: a press of the right arrow and the thumb at the top of the range
    // both point the same way, whatever the page's direction.
    for (Qt::LayoutDirection page : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(page == Qt::RightToLeft ? "Hebrew" : "English");
        // The controls below are children of root and are deleted with it, so each page direction
        // gets a fresh set.
        QWidget root;
        root.setLayoutDirection(page);
        auto *row = new EffectSliderRow(EffectType::contrast, 0, &root);
        auto *quick = new QuickEffectSlider(EffectType::contrast, 0, &root);
        auto *wb = new WhiteBalanceControl(&root);
        auto *lr = new LrSliderRow(lrSliderSpecsByKey().value(u"Exposure2012"_s), systemClock(), &root);
        for (QSlider *slider : std::initializer_list<QSlider *> {row->slider(), quick->slider(),
                                                                 wb->temperatureLine()->slider(), lr->slider()}) {
            SCOPED_TRACE(slider->parentWidget()->metaObject()->className());
            // Nothing lays these sliders out, so they get a size here; the thumb check below
            // compares against half of this width, 100.
            slider->resize(200, 24);
            EXPECT_FALSE(slider->isRightToLeft());
            slider->setValue(slider->maximum());
            QStyleOptionSlider option;
            // QSlider's own method for filling the option is protected, so the fields are set by
            // hand. A horizontal slider counts as upside down when exactly one of inverted
            // appearance and right-to-left direction holds.
            option.initFrom(slider);
            option.orientation = Qt::Horizontal;
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = slider->maximum();
            option.sliderValue = slider->maximum();
            option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
            const QRect thumb
                = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
            EXPECT_GT(thumb.center().x(), slider->width() / 2) << "the top of the range at the right";
            // Starting at the minimum leaves the key room to add. A slider running the other way
            // would stay at the minimum and fail the check.
            slider->setValue(slider->minimum());
            QTest::keyClick(slider, Qt::Key_Right);
            EXPECT_GT(slider->value(), slider->minimum()) << "the right arrow adds";
        }
    }
}

TEST(EditControls, ResetSetsTheNeutralValueAndOnlySharpnessCarriesTheNote)
{
    for (EffectType type : allEffectTypes()) {
        SCOPED_TRACE(effectTypeName(type).toStdString());
        const auto [min, max] = effectRange(type);
        // Picks an end of the range that is not the neutral value, so reset has something to
        // change even for an effect whose neutral value is its maximum.
        const double off = neutralValue(type) == max ? min : max;
        EffectSliderRow row(type, off);
        // Stays empty if no signal arrives, and an empty optional never equals a number, so
        // silence fails the check too.
        std::optional<double> set;
        QObject::connect(&row, &EffectSliderRow::valueChanged, [&set](double v) { set = v; });
        row.resetButton()->click();
        EXPECT_EQ(set, neutralValue(type));
        EXPECT_EQ(row.infoIcon() != nullptr, type == EffectType::sharpness);
        EXPECT_EQ(row.slider()->divisions(), effectSliderDivisions(type));
    }
    EffectSliderRow exposure(EffectType::exposure, 150);
    EXPECT_EQ(exposure.slider()->doubleValue(), 100.0) << "the thumb sits at the value clamped";
    // From -100 to 100 in steps of 0.5 there are 200 / 0.5 = 400 steps.
    EXPECT_EQ(exposure.slider()->maximum(), 400) << "steps of 0.5";
}

TEST(EditControls, StrokeSliderThumbFollowsEveryStepAndReleaseEndsOnce)
{
    StrokeSlider stroke(0);
    stroke.resize(280, 60);
    stroke.show();
    std::vector<double> steps;
    int ends = 0;
    QObject::connect(&stroke, &StrokeSlider::valueChanged, [&steps](double v) { steps.push_back(v); });
    QObject::connect(&stroke, &StrokeSlider::changeEnded, [&ends] { ++ends; });
    StepSlider *slider = stroke.row()->slider();
    const QRect r = slider->rect();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(8, r.center().y()));
    for (int x = 20; x <= r.width() - 20; x += 40) {
        // In a move event the changed button is NoButton, while the held buttons must name the
        // left one for the move to count as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, r.center().y()), slider->mapToGlobal(QPointF(x, r.center().y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        // The first moves may stay within the starting step and send nothing, so there may be no
        // last step to compare with yet.
        if (!steps.empty()) {
            EXPECT_EQ(stroke.value(), steps.back()) << "the owner has written nothing";
            EXPECT_EQ(slider->doubleValue(), steps.back());
        }
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(r.width() - 20, r.center().y()));
    EXPECT_GT(steps.size(), 2u);
    EXPECT_EQ(ends, 1);
    // A multiple of 0.05 times 20 is a whole number, as in 0.15 * 20 = 3, apart from
    // floating-point error.
    for (double v : steps)
        EXPECT_NEAR(v * 20, std::round(v * 20), 1e-9) << "steps of 0.05";
}

TEST(EditControls, AutoEditCardRunsOnlyWhenIdleAndEnabled)
{
    AutoEditCard card({.running = false, .enabled = false});
    EXPECT_FALSE(card.runButton()->isEnabled()) << "no photos";
    card.setLook({.running = false, .enabled = true, .strength = 0.75});
    EXPECT_TRUE(card.runButton()->isEnabled());
    EXPECT_TRUE(card.runButton()->text().endsWith(u"עריכה אוטומטית"_s));
    EXPECT_EQ(card.strengthLabel()->text(), u"75%"_s);
    int runs = 0;
    QObject::connect(&card, &AutoEditCard::runRequested, [&runs] { ++runs; });
    card.runButton()->click();
    EXPECT_EQ(runs, 1);

    card.setLook({.running = true, .enabled = true, .strength = 0.75});
    EXPECT_FALSE(card.runButton()->isEnabled());
    EXPECT_TRUE(card.runButton()->text().endsWith(u"מעבד..."_s));
    EXPECT_EQ(card.runButton()->toolTip(), u"אפשר לעצור בפס העיבוד למעלה"_s);

    std::vector<double> strengths;
    QObject::connect(&card, &AutoEditCard::strengthChanged, [&strengths](double v) { strengths.push_back(v); });
    card.strengthSlider()->setFocus();
    // The card still has its running look here, so this also shows that the strength can be
    // changed during a run. One step is 0.05, taking 0.75 to 0.8.
    card.strengthSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(strengths.size(), 1u);
    EXPECT_NEAR(strengths[0], 0.8, 1e-9);
    card.setLook({.running = false, .enabled = true, .strength = 0.1});
    EXPECT_EQ(card.strengthLabel()->text(), u"10%"_s);
    EXPECT_EQ(autoEditStrengthText(0.95), u"95%"_s);
}

class BeforeAfterTest : public ::testing::Test
{
protected:
    LrLookService looks;
};

TEST_F(BeforeAfterTest, ModesOtherThanAdvancedEndTheCompare)
{
    // Setting the mode acts on the look service given here: moving to basic clears showOriginal,
    // and the flag is not remembered for the way back to advanced.
    EditModeNotifier mode(looks);
    mode.setValue(EditMode::advanced);
    looks.toggleShowOriginal();
    mode.setValue(EditMode::basic);
    EXPECT_FALSE(looks.showOriginal().value());
    mode.setValue(EditMode::advanced);
    EXPECT_FALSE(looks.showOriginal().value()) << "switching to advanced leaves it off";
    EXPECT_EQ(editModeText(mode.value()), u"EditMode.advanced"_s);
}

TEST_F(BeforeAfterTest, BadgeShowsWhileTheLooksAreHiddenAndAClickShowsThemAgain)
{
    QWidget page;
    auto *badge = new BeforeBadge(looks, &page);
    // The toggle is a stack object with page as its parent. Declared after page, it is destroyed
    // first and takes itself off the page; in the other order the page would delete it as well.
    BeforeAfterToggle toggle(looks, &page);
    // isVisible is true only when the parents are shown too, so the page has to be shown before
    // the badge is tested.
    page.show();
    EXPECT_TRUE(badge->isHidden()) << "no room taken while the looks show";
    EXPECT_EQ(toggle.button()->toolTip(), u"לפני העריכה (\\)"_s);

    toggle.button()->click();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_TRUE(toggle.button()->isChecked());
    EXPECT_GT(badge->sizeHint().width(), 0);

    // No layout sizes the badge, so it takes its own hint, and the centre sent with both events
    // then lies within it.
    badge->resize(badge->sizeHint());
    const QPointF centre = QRectF(badge->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, badge->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(badge, &press);
    // On release the changed button is still the left one, but none is held any more, hence
    // NoButton for the held buttons.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, badge->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(badge, &release);
    EXPECT_FALSE(looks.showOriginal().value());
    EXPECT_TRUE(badge->isHidden());
    EXPECT_FALSE(toggle.button()->isChecked());

    // A badge made while the looks are hidden shows at once.
    looks.toggleShowOriginal();
    // A child added to a page already shown stays hidden until it is shown itself, so this passes
    // only if the badge reads the current state when it is made instead of waiting for the next
    // change.
    BeforeBadge late(looks, &page);
    EXPECT_FALSE(late.isHidden());
}

} // namespace
} // namespace tv
