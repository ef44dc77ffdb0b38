// The captions panel against a real controller and the installed fonts:
// quick captions and where they land, the typing run as one undo step, the
// caption typed empty, the font list, the size slider's range, toggles,
// colours and delete, and caption texts shown as they were typed.

#include "app/collage/captions_panel.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_painter.h"
#include "app/collage/system_fonts_service.h"
#include "collage_panels_support.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// 5 March 2026, 10:00 in Jerusalem.
const Clock::WallTime kFifthOfMarch {std::chrono::seconds(1772697600)};

// Tests call ready() first and then open(), since the panel is built on the controller that the
// base fixture holds.
class CaptionsPanelTest : public CollagePanelsTest
{
protected:
    void TearDown() override
    {
        // The panel refers to the controller, so it has to go before the base class takes its own
        // things down.
        panel.reset();
        CollagePanelsTest::TearDown();
    }

    // Without a font service the panel is tested apart from the installed fonts. The window is
    // shown and made active because focus, which starts and ends a typing run, needs an active
    // window.
    CaptionsPanel &open(SystemFontsService *service = nullptr)
    {
        panel = std::make_unique<CaptionsPanel>(*controller, service, clock);
        panel->resize(318, 1000);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        return *panel;
    }

    // Reads the project anew at each call, so it gives the caption as it is after the last change.
    // Tests that edit one take a copy and hand it to updateCaption().
    const CollageCaption &caption(int i = 0) const { return project().texts().at(i); }

    // Somewhere else takes the focus: the end of a typing run.
    void leaveField()
    {
        // Any other widget that accepts focus would do; the add button is only focused, not
        // clicked, so no caption is added. The events are run so that work left to the event loop
        // is done before the test looks.
        panel->addButton()->setFocus();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<CaptionsPanel> panel;
};

// The colour of a new caption depends on what lies behind it: dark without a shadow on an empty
// white page, white with a shadow over a photo or on black.
TEST_F(CaptionsPanelTest, QuickCaptionsLandLowThenInTurnAndReadOnThePage)
{
    struct Case
    {
        const char *tag;
        std::uint32_t bg;
        bool photo;
        std::uint32_t color;
        bool shadow;
    };
    const Case cases[] = {
        {"white and empty", 0xFFFFFFFFu, false, 0xFF222222u, false},
        {"white with a photo", 0xFFFFFFFFu, true, 0xFFFFFFFFu, true},
        {"black and empty", 0xFF000000u, false, 0xFFFFFFFFu, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // The old panel must be gone before its controller is replaced.
        panel.reset();
        controller = makeController();
        ready();
        controller->setStyle({.bg = c.bg});
        if (c.photo)
            fill({jpeg(u"a.jpg"_s)});
        open();
        click(panel->quickButtons()[0]);
        ASSERT_EQ(project().texts().size(), 1);
        EXPECT_EQ(caption().text, u"מזל טוב!"_s);
        EXPECT_EQ(caption().color, c.color);
        EXPECT_EQ(caption().shadow, c.shadow);
        EXPECT_TRUE(caption().bold);
        EXPECT_DOUBLE_EQ(caption().cy, 0.88);
        EXPECT_EQ(controller->selectedCaptionId(), caption().id);
        EXPECT_TRUE(panel->editor()->isVisible());
    }
    // The last case left one caption, so these five make six. With n captions already there, the
    // heights match 0.5 + 0.08 * (n % 4): n = 1 gives 0.58, n = 3 gives 0.74, n = 4 starts again
    // at 0.5. Only the first caption lands at 0.88.
    for (int i = 0; i < 5; ++i)
        click(panel->quickButtons()[1]);
    QList<double> heights;
    for (const CollageCaption &c : project().texts())
        heights << c.cy;
    EXPECT_EQ(heights, (QList<double> {0.88, 0.58, 0.66, 0.74, 0.5, 0.58}));
    EXPECT_EQ(caption(1).text, u"יום הולדת שמח"_s);
}

TEST_F(CaptionsPanelTest, TheDateCaptionIsDayMonthYear)
{
    // The clock is moved before the panel opens, so the button's label is made from this date. The
    // label and the caption it adds must agree.
    clock.advance(kFifthOfMarch - clock.wallNow());
    ready();
    open();
    EXPECT_EQ(panel->quickButtons()[2]->text(), u"05.03.2026"_s);
    click(panel->quickButtons()[2]);
    EXPECT_EQ(caption().text, u"05.03.2026"_s);
}

TEST_F(CaptionsPanelTest, FiveTypedCharactersAreOneUndoStep)
{
    ready();
    open();
    EXPECT_EQ(panel->hint()->text(), u"הוסיפו כיתוב — שם, תאריך או ברכה. אפשר לגרור אותו על הקולאז׳."_s);
    click(panel->quickButtons()[0]);
    const QString before = caption().text;
    panel->textField()->setFocus();
    panel->textField()->moveCursor(QTextCursor::End);
    // Taken after the quick caption was added, which is a step of its own, so that only the typing
    // is counted.
    const int depth = controller->undoDepth();
    QTest::keyClicks(panel->textField(), u"abcde"_s);
    EXPECT_TRUE(panel->typing());
    // The caption follows the keys at once, while the run is still open; leaving the field closes
    // it as a single step.
    EXPECT_EQ(caption().text, before + u"abcde"_s);
    leaveField();
    EXPECT_FALSE(panel->typing());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    controller->undo();
    EXPECT_EQ(caption().text, before);
    EXPECT_EQ(panel->textField()->toPlainText(), before) << "the field follows an undo while it has no focus";
}

TEST_F(CaptionsPanelTest, ACaptionTypedEmptyGoesWhenTheFieldIsLeftAndOneUndoBringsItBack)
{
    ready();
    open();
    click(panel->quickButtons()[1]);
    const QString id = caption().id;
    panel->textField()->setFocus();
    panel->textField()->selectAll();
    const int depth = controller->undoDepth();
    QTest::keyClick(panel->textField(), Qt::Key_Delete);
    // Two spaces follow the deletion because a caption of nothing but blanks counts as empty too.
    QTest::keyClicks(panel->textField(), u"  "_s);
    ASSERT_EQ(project().texts().size(), 1) << "still there while typing";
    leaveField();
    EXPECT_TRUE(project().texts().isEmpty());
    // Emptying the text, typing the blanks and removing the caption share one step. The undo
    // therefore returns to the full text under the same id, not to an empty caption.
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_FALSE(panel->editor()->isVisible());
    controller->undo();
    ASSERT_EQ(project().texts().size(), 1);
    EXPECT_EQ(caption().id, id);
    EXPECT_EQ(caption().text, u"יום הולדת שמח"_s);
}

TEST_F(CaptionsPanelTest, TheListShowsTextsAsTypedAndSelectsOnClick)
{
    ready();
    open();
    // Added through the controller, not the panel, so the list has to follow changes made
    // elsewhere. Each new caption becomes the selected one, which is why the second row is
    // selected at first.
    controller->addCaption(u"<b>x</b>\nשורה"_s);
    controller->addCaption(u"שני"_s);
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_TRUE(panel->listHeading()->isVisible());
    // The row shows markup as plain characters and turns the line break into a space to stay on
    // one line. The text field further down keeps the break.
    EXPECT_EQ(panel->rows()[0]->text(), u"<b>x</b> שורה"_s);
    EXPECT_FALSE(panel->rows()[0]->isSelected());
    EXPECT_TRUE(panel->rows()[1]->isSelected());
    click(panel->rows()[0]);
    EXPECT_EQ(controller->selectedCaptionId(), caption(0).id);
    EXPECT_TRUE(panel->rows()[0]->isSelected());
    EXPECT_EQ(panel->textField()->toPlainText(), u"<b>x</b>\nשורה"_s);
    controller->clearSelection();
    EXPECT_EQ(panel->hint()->text(), u"בחרו כיתוב כדי לערוך אותו"_s);
    EXPECT_FALSE(panel->editor()->isVisible());
}

TEST_F(CaptionsPanelTest, TogglesCentringColoursAndDeleteAreOneStepEach)
{
    ready();
    open();
    click(panel->quickButtons()[0]);
    CollageCaption moved = caption();
    // Moved off the middle first, so that the centring step has something to change. Height is
    // left at 0.88, and centring must not touch it.
    moved.cx = 0.2;
    controller->updateCaption(moved);

    struct Step
    {
        const char *tag;
        QWidget *button;
        std::function<bool(const CollageCaption &)> holds;
    };
    // The steps run in this order on one caption and each changes a property from its present
    // value. A click that changed nothing would fail both the check and the undo count.
    const Step steps[] = {
        {"bold off", panel->boldToggle(), [](const CollageCaption &c) { return !c.bold; }},
        {"shadow on", panel->shadowToggle(), [](const CollageCaption &c) { return c.shadow; }},
        {"backing on", panel->backingToggle(), [](const CollageCaption &c) { return c.bg; }},
        {"centred", panel->centreButton(), [](const CollageCaption &c) { return c.cx == 0.5 && c.cy == 0.88; }},
        {"red", panel->colors()->swatches()[3], [](const CollageCaption &c) { return c.color == 0xFFE53935u; }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tag);
        const int depth = controller->undoDepth();
        click(step.button);
        EXPECT_TRUE(step.holds(caption()));
        EXPECT_EQ(controller->undoDepth(), depth + 1);
    }
    EXPECT_FALSE(static_cast<ChoiceChip *>(panel->boldToggle())->isChosen());
    EXPECT_TRUE(static_cast<ChoiceChip *>(panel->backingToggle())->isChosen());
    EXPECT_TRUE(panel->colors()->swatches()[3]->isSelected());

    // A custom colour leaves out transparency and fills the custom swatch.
    click(panel->colors()->customSwatch());
    // The dialog does not block the click, so the test can fetch it and act as the user would.
    QColorDialog *dialog = panel->colors()->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // The alpha of 100 must be dropped: 10, 20, 30 are 0A, 14, 1E, stored with a full FF in front.
    dialog->setCurrentColor(QColor(10, 20, 30, 100));
    dialog->accept();
    EXPECT_EQ(caption().color, 0xFF0A141Eu);
    EXPECT_TRUE(panel->colors()->customSwatch()->isSelected());
    EXPECT_FALSE(panel->colors()->customSwatch()->showsIcon());
    // Choosing a ready-made colour empties the custom swatch again, and its icon returns.
    click(panel->colors()->swatches()[0]);
    EXPECT_TRUE(panel->colors()->customSwatch()->showsIcon());

    const int depth = controller->undoDepth();
    click(panel->deleteButton());
    EXPECT_TRUE(project().texts().isEmpty());
    EXPECT_EQ(controller->undoDepth(), depth + 1);
}

TEST_F(CaptionsPanelTest, TheSizeSliderKeepsToItsRange)
{
    ready();
    open();
    click(panel->quickButtons()[0]);
    CollageCaption big = caption();
    // Beyond the slider's upper end of 0.4. The handle stops at the last step, but showing the
    // caption must not write the limit back, so 0.45 stays until the user drags.
    big.fs = 0.45;
    controller->updateCaption(big);
    EXPECT_EQ(panel->sizeSlider()->value(), ContinuousSlider::kSteps) << "0.45 shows as 0.4";
    EXPECT_DOUBLE_EQ(caption().fs, 0.45);
    const int depth = controller->undoDepth();
    // The whole drag is one undo step, and its result may be off by one slider step, since the
    // slider moves in kSteps steps.
    dragSlider(panel->sizeSlider(), 0.1, -60);
    EXPECT_NEAR(caption().fs, 0.1, 0.4 / ContinuousSlider::kSteps); // one step of the scale
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    dragSlider(panel->sizeSlider(), 0.02, -200);
    EXPECT_GE(caption().fs, 0.02);
}

TEST_F(CaptionsPanelTest, TheFontListHoldsTheInstalledFamiliesAndAChosenOneDrawsTheCaption)
{
    SystemFontsService fonts;
    ready();
    open(&fonts);
    click(panel->quickButtons()[0]);
    // The families arrive after the panel has opened. Until then the list is not complete, so the
    // test waits for more than the default entry.
    ASSERT_TRUE(spinUntil([&] { return panel->fontList()->count() > 1; }));
    QStringList names;
    for (int i = 0; i < panel->fontList()->count(); ++i)
        names << panel->fontList()->itemText(i);
    EXPECT_EQ(names.first(), u"ברירת מחדל"_s);
    EXPECT_EQ(panel->fontList()->currentIndex(), 0);
    const auto has = [&names](const QString &part) {
        return std::any_of(names.begin(), names.end(), [&part](const QString &n) { return n.contains(part); });
    };
    EXPECT_TRUE(has(u"CLM"_s)) << "culmus";
    EXPECT_TRUE(has(u"DejaVu"_s));
    EXPECT_TRUE(has(u"Noto"_s));

    // Paints the current caption alone on white, so two renderings differ only if the caption or
    // its font does.
    const auto render = [this] {
        const QSize size(300, 200);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintCaption(painter, QSizeF(size), caption());
        return image;
    };
    const QImage before = render();
    const int index = int(names.indexOf(u"MiriamMonoCLM Bold"_s));
    // A missing name gives -1 and the default entry is 0, so only an index above 0 is a real
    // family.
    ASSERT_GT(index, 0) << "a culmus family";
    const int depth = controller->undoDepth();
    panel->fontList()->setCurrentIndex(index);
    // QComboBox sends activated only for a user's choice, not for setCurrentIndex(), so the test
    // sends it by hand.
    emit panel->fontList()->activated(index);
    // The font reaches the caption some time after the choice, hence the wait. A caption without a
    // value here uses the default font.
    ASSERT_TRUE(spinUntil([&] { return caption().font.has_value(); }));
    EXPECT_EQ(caption().font, u"MiriamMonoCLM Bold"_s);
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_TRUE(fonts.isLoaded(u"MiriamMonoCLM Bold"_s));
    EXPECT_NE(render(), before);

    // A font that is not installed reads as the default and stays.
    CollageCaption foreign = caption();
    foreign.font = u"Not Installed Anywhere"_s;
    // Showing the default entry must not overwrite the name held in the caption.
    controller->updateCaption(foreign);
    EXPECT_EQ(panel->fontList()->currentIndex(), 0);
    EXPECT_EQ(caption().font, u"Not Installed Anywhere"_s);
}

} // namespace
