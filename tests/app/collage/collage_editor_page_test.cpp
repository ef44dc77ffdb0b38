// The collage editor page worked by synthetic input over a real
// controller: the title bar's zoom, the tool bar's states, the selection
// bar, the shortcuts with their exact modifiers, the effects panel and tab
// rules, the busy state, export through a fake save dialog and sending to
// print.

#include "app/collage/captions_panel.h"
#include "app/collage/collage_canvas.h"
#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_editor_page.h"
#include "app/collage/collage_effects_panel.h"
#include "app/collage/collage_layouts_panel.h"
#include "app/collage/collage_side_panel.h"
#include "app/collage/photo_tray.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/main_top_bar.h"
#include "collage_panels_support.h"
#include "collage_test_support.h"
#include "platform/plugins.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <iostream>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the system's save dialog: it returns the path a test has put in answer and notes
// what it was asked. An empty asked list proves that no save dialog was reached.
class SavePicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &suggested) override
    {
        // Suggested names pile up over the calls, so their count is the number of times the dialog
        // was asked for. The extensions are those of the last call only.
        asked << suggested;
        extensions = options.extensions;
        return answer;
    }
    QString answer;
    QStringList asked;
    QStringList extensions;
};

class EditorPageTest : public CollagePanelsTest
{
protected:
    void SetUp() override
    {
        CollagePanelsTest::SetUp();
        // The layout direction belongs to the whole application, so TearDown() has to set it back
        // for the tests that follow.
        qApp->setLayoutDirection(Qt::RightToLeft);
        // The photo tray's tab is remembered beyond the life of one page, so without this a test
        // could start on the tab an earlier one left.
        PhotoTrayState::resetRememberedTabForTesting();
        sizes = std::make_unique<MagnetSizeManager>(prefs);
    }
    void TearDown() override
    {
        // The page holds plain pointers to the controller, the sizes, the images and the picker,
        // so it goes before the base fixture takes its own objects down.
        page.reset();
        qApp->setLayoutDirection(Qt::LeftToRight);
        CollagePanelsTest::TearDown();
    }

    CollageEditorPage &open()
    {
        // The callbacks only record: routes lists the pages asked for and closed counts the
        // requests to close. The page therefore stays alive after asking to close, and the test
        // can go on reading it.
        page = std::make_unique<CollageEditorPage>(
            CollageEditorPage::Links {.controller = controller.get(),
                                      .sizes = sizes.get(),
                                      .images = &images,
                                      .fonts = nullptr,
                                      .clock = &clock,
                                      .picker = &picker,
                                      .openRoute = [this](const QString &route) { routes << route; },
                                      .close = [this] { ++closed; },
                                      .showMessage = showMessage(),
                                      .collagesFolder = dir + u"/collages"_s});
        page->resize(1500, 950);
        page->show();
        // Lets the layout and the events posted while showing run, so that positions and sizes can
        // be read right after open().
        QApplication::processEvents();
        return *page;
    }

    // Four solid photos in c4, or the first n of them.
    void fillCells(int n = 4)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << jpeg(u"p%1.jpg"_s.arg(i), 60, 80);
        fill(paths);
    }

    // Sends the key straight to the widget, page or field, and returns once it has been handled,
    // so the next line can check the result. A key that a child widget ignores still travels up to
    // its parents, as a typed one would.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false, QWidget *to = nullptr)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, QString(), autoRepeat);
        QApplication::sendEvent(to ? to : page.get(), &press);
    }

    // Waits for a modal dialog, which may open only after the click has returned. The result is
    // null if none comes in time, so callers assert on it before use.
    QDialog *modal()
    {
        QDialog *dialog = nullptr;
        spinUntil([&] {
            dialog = qobject_cast<QDialog *>(qApp->activeModalWidget());
            return dialog != nullptr;
        });
        return dialog;
    }

    // Members are destroyed in reverse order, so the page, declared last, goes before the sizes,
    // images and picker it points to, even if TearDown() has not reset it.
    std::unique_ptr<MagnetSizeManager> sizes;
    ImageStore images;
    SavePicker picker;
    QStringList routes;
    int closed = 0;
    std::unique_ptr<CollageEditorPage> page;
};

TEST_F(EditorPageTest, NewUserSeesTitleBarToolBarAndPanelsInReadingOrder)
{
    open();
    // No project yet: the restore runs and the first notification shows it.
    ASSERT_TRUE(spinUntil([&] { return page->isReady(); }));
    QApplication::processEvents();
    EXPECT_EQ(page->subtitle()->text(), u"\u20667.5×10\u2069 ס״מ • 0 מתוך 4 תמונות"_s);
    EXPECT_FALSE(page->exportButton()->isEnabled());
    EXPECT_FALSE(page->sendButton()->isEnabled());
    EXPECT_TRUE(page->newCollageButton()->isEnabled());
    EXPECT_FALSE(page->undoButton()->isEnabled());
    EXPECT_TRUE(page->selectionHint()->text().startsWith(u"בחרו פריסה משמאל"_s));
    // Right to left: the layouts panel at the right, the side panel at the
    // left of the canvas.
    const int layoutsX = page->layoutsPanel()->mapTo(page.get(), QPoint()).x();
    const int canvasX = page->canvas()->mapTo(page.get(), QPoint()).x();
    const int sideX = page->sidePanel()->mapTo(page.get(), QPoint()).x();
    EXPECT_GT(layoutsX, canvasX);
    EXPECT_LT(sideX, canvasX);

    // The title bar's create-frame and settings open their pages by name;
    // back closes the editor.
    emit page->topBar()->createFrameRequested();
    emit page->topBar()->settingsRequested();
    emit page->topBar()->backRequested();
    EXPECT_EQ(routes, QStringList({u"/frame-designer"_s, u"/settings"_s}));
    EXPECT_EQ(closed, 1);
}

TEST_F(EditorPageTest, ZoomStepsStopAtTheirEnds)
{
    ready();
    open();
    // The zoom opens at step 4, which is 100%. The table walks down to step 2 and up to step 6,
    // and repeats each end to show that a further request changes nothing.
    EXPECT_EQ(page->topBar()->zoomText(), u"100%"_s);
    const struct
    {
        bool in;
        int step;
        QString label;
        double factor;
    } steps[] = {
        {false, 3, u"80%"_s, 0.8}, {false, 2, u"60%"_s, 0.6},  {false, 2, u"60%"_s, 0.6}, {true, 3, u"80%"_s, 0.8},
        {true, 4, u"100%"_s, 1.0}, {true, 5, u"135%"_s, 1.35}, {true, 6, u"180%"_s, 1.8}, {true, 6, u"180%"_s, 1.8},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.label.toStdString());
        s.in ? emit page->topBar()->zoomInRequested() : emit page->topBar()->zoomOutRequested();
        EXPECT_EQ(page->zoomStep(), s.step);
        EXPECT_EQ(page->topBar()->zoomText(), s.label);
        // The bar counts the other way round from the page: step 2 gives 6 and step 6 gives 2, so
        // the two always add up to 8.
        EXPECT_EQ(page->topBar()->look().zoomValue, 8 - s.step);
        EXPECT_DOUBLE_EQ(page->canvas()->look().zoom, s.factor);
    }
}

TEST_F(EditorPageTest, ShortcutsNeedTheirExactModifiersAndRepeat)
{
    ready();
    fillCells(2);
    open();
    controller->selectSlot(0);
    // Delete empties the cell but keeps it in the list, so the layout still has its four cells.
    key(Qt::Key_Delete);
    EXPECT_FALSE(project().cellSlots().at(0));
    EXPECT_EQ(project().cellSlots().size(), 4);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(project().cellSlots().at(0)) << "Ctrl+Alt+Z is no undo";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(project().cellSlots().at(0));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(project().cellSlots().at(0));
    // Meta works in place of Ctrl for undo, and Ctrl+Y redoes just as Ctrl+Shift+Z does. From here
    // to the end of the block the first cell switches between filled and empty to show which step
    // ran.
    key(Qt::Key_Z, Qt::MetaModifier);
    EXPECT_TRUE(project().cellSlots().at(0));
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(project().cellSlots().at(0));
    // The cell is already empty at this point, so the check shows that the additional Alt does not
    // let the key act as an undo.
    key(Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(project().cellSlots().at(0));

    // A held Backspace repeats: both photos go, one per key event.
    controller->undo();
    controller->selectSlot(0);
    key(Qt::Key_Backspace);
    // Each key event works on the selected cell, so the second one is selected by hand before the
    // repeated key arrives.
    controller->selectSlot(1);
    key(Qt::Key_Backspace, Qt::NoModifier, true);
    EXPECT_EQ(controller->filledCount(), 0);
    // Two photos were removed in two steps, so the first Ctrl+Z and its auto-repeat must undo one
    // each and bring both back.
    const int depth = controller->undoDepth();
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier, true);
    EXPECT_EQ(controller->undoDepth(), depth - 2);
    EXPECT_EQ(controller->filledCount(), 2);

    // Nothing selected: Delete does nothing; Escape clears a selection.
    controller->clearSelection();
    // Holding the pointer keeps the old project alive, so an equal pointer afterwards means that
    // no new project was made at all, not merely one with equal content.
    const ProjectPtr before = controller->project();
    key(Qt::Key_Delete);
    EXPECT_EQ(controller->project(), before);
    controller->selectSlot(1);
    key(Qt::Key_Escape);
    EXPECT_FALSE(controller->selectedSlotIndex());
}

TEST_F(EditorPageTest, KeysTypedInACaptionsTextEditOnlyTheText)
{
    ready();
    fillCells(2);
    open();
    controller->addCaption(u"שלום"_s);
    QApplication::processEvents();
    // Adding a caption brings the text tab forward. The captions panel and its field are looked up
    // only after that.
    ASSERT_EQ(page->tab(), CollageInspectorTab::text);
    CaptionsPanel *captions = page->sidePanel()->captionsPanel();
    ASSERT_NE(captions, nullptr);
    QPlainTextEdit *field = captions->textField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // With the cursor at the end, Backspace takes a letter of the caption while Delete has nothing
    // to take. In both cases the photos and the caption itself must stay.
    field->moveCursor(QTextCursor::End);
    const int filled = controller->filledCount();
    const int texts = int(project().texts().size());
    // The same keys sent to the page would remove a selection or undo a step. The unchanged counts
    // of photos and captions show that the field kept them to itself.
    key(Qt::Key_Backspace, Qt::NoModifier, false, field);
    key(Qt::Key_Delete, Qt::NoModifier, false, field);
    key(Qt::Key_Z, Qt::ControlModifier, false, field);
    EXPECT_EQ(controller->filledCount(), filled);
    EXPECT_EQ(int(project().texts().size()), texts);
}

TEST_F(EditorPageTest, SelectionBarFollowsTheSelection)
{
    ready();
    fillCells(2);
    open();
    // Tools are looked up by their Hebrew text, and a null result means that the bar does not
    // offer the tool at present.
    EXPECT_TRUE(page->selectionHint()->text().startsWith(u"לחצו על תמונה לעריכה"_s));
    EXPECT_EQ(page->selectionTool(u"הסרה"_s), nullptr);

    // Only cells 0 and 1 were filled, so cell 3 is empty and offers to choose a photo instead of
    // editing one.
    controller->selectSlot(3);
    EXPECT_TRUE(page->selectionHint()->text().startsWith(u"תא ריק נבחר"_s));
    EXPECT_NE(page->selectionTool(u"בחירה מהמחשב"_s), nullptr);

    controller->selectSlot(0);
    for (const QString &tool : {u"החלפה"_s, u"סיבוב"_s, u"היפוך"_s, u"כל התמונה"_s, u"אפקטים"_s, u"הסרה"_s})
        EXPECT_NE(page->selectionTool(tool), nullptr) << tool.toStdString();
    EXPECT_EQ(page->selectionTool(u"איפוס"_s), nullptr) << "nothing to reset yet";
    // The fit tool is a switch: once the whole photo is shown, its place is taken by the tool that
    // fills the cell again.
    page->selectionTool(u"כל התמונה"_s)->click();
    EXPECT_NE(page->selectionTool(u"מילוי התא"_s), nullptr);

    // A slider drag is one undo step, shows the reset, and makes no new
    // object under the page after its first step.
    const int depth = controller->undoDepth();
    ContinuousSlider *slider = page->zoomSlider();
    const QPoint start = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    int objects = 0;
    // The first step may add the reset tool, so the objects are counted after it. The other 99
    // steps must then leave the number as it is; a bar that gained widgets on each step would show
    // here.
    for (int i = 1; i <= 100; ++i) {
        slider->setSliderPosition(slider->sliderPosition() + 30);
        QApplication::processEvents();
        if (i == 1)
            objects = int(page->findChildren<QObject *>().size());
    }
    EXPECT_EQ(int(page->findChildren<QObject *>().size()), objects);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handleCentre(slider));
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    EXPECT_GT(project().cellSlots().at(0)->zoom, 1.0);
    ASSERT_NE(page->selectionTool(u"איפוס"_s), nullptr);
    // Reset takes back the change that made it appear, so the tool removes itself from the bar
    // when it is clicked.
    page->selectionTool(u"איפוס"_s)->click();
    EXPECT_EQ(page->selectionTool(u"איפוס"_s), nullptr);

    const QString id = controller->addCaption(u"כיתוב"_s);
    controller->selectCaption(id);
    for (const QString &tool : {u"עריכת הטקסט"_s, u"מרכוז"_s, u"מחיקה"_s})
        EXPECT_NE(page->selectionTool(tool), nullptr) << tool.toStdString();
}

TEST_F(EditorPageTest, CaptionTextDialogEditsTrimsAndRemovesABlankCaption)
{
    ready();
    fillCells(1);
    open();
    const QString id = controller->addCaption(u"שלום"_s);
    // No value means that the caption is gone, which an empty string could not tell apart from a
    // caption without text.
    const auto captionText = [&]() -> std::optional<QString> {
        for (const CollageCaption &c : project().texts())
            if (c.id == id)
                return c.text;
        return std::nullopt;
    };
    // Selecting the caption first puts its edit tool in the bar. The lambda returns a pointer, so
    // it cannot use ASSERT and reports a missing dialog as null for the caller to check.
    const auto openDialog = [&]() -> QPlainTextEdit * {
        controller->selectCaption(id);
        page->selectionTool(u"עריכת הטקסט"_s)->click();
        QDialog *dialog = modal();
        if (!dialog)
            return nullptr;
        EXPECT_EQ(dialog->windowTitle(), u"עריכת כיתוב"_s);
        return dialog->findChild<QPlainTextEdit *>(u"collageTextField"_s);
    };
    // The text travels apart from the key code, and the field inserts the text: Key_A with "x"
    // types an x.
    const auto press = [](QWidget *to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
        QKeyEvent event(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(to, &event);
    };

    QPlainTextEdit *field = openDialog();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), u"שלום"_s);
    EXPECT_EQ(field->placeholderText(), u"הקלידו טקסט…"_s);
    EXPECT_EQ(field->width(), 380);
    // The field has the focus as soon as the dialog opens, so the user can type without clicking
    // first.
    EXPECT_EQ(field->window()->focusWidget(), field);
    const int oneLine = field->height();
    // Shift+Enter breaks the line, Enter answers.
    press(field, Qt::Key_Return, Qt::ShiftModifier, u"\r"_s);
    // The field now ends in "x" and a space. The space is trimmed when Enter confirms, which is
    // why the caption is expected to end in x.
    press(field, Qt::Key_A, Qt::NoModifier, u"x"_s);
    press(field, Qt::Key_Space, Qt::NoModifier, u" "_s);
    EXPECT_GT(field->height(), oneLine) << "the field grows with its lines";
    press(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return captionText() == u"שלום\nx"_s; }))
        << captionText().value_or(u"<gone>"_s).toStdString();

    // Cancelled: nothing changes.
    field = openDialog();
    ASSERT_NE(field, nullptr);
    field->setPlainText(u"אחר"_s);
    // Cancelling is checked with a text already changed, so an edit that leaked into the caption
    // before the answer would be seen.
    field->window()->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton))->click();
    ASSERT_TRUE(spinUntil([] { return qApp->activeModalWidget() == nullptr; }));
    EXPECT_EQ(captionText(), u"שלום\nx"_s);

    // Blank after trimming: the caption goes, in one undo step.
    const int depth = controller->undoDepth();
    field = openDialog();
    ASSERT_NE(field, nullptr);
    // Spaces, a line break and a tab are trimmed to nothing, and a caption without text is removed
    // rather than kept as an invisible one.
    field->setPlainText(u"  \n \t"_s);
    field->window()->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    ASSERT_TRUE(spinUntil([&] { return !captionText(); }));
    EXPECT_EQ(controller->undoDepth(), depth + 1);
    // Shortcuts reach the page as key presses, so they would stop working if the focus were lost
    // with the dialog.
    EXPECT_EQ(page->window()->focusWidget(), page.get()) << "the page takes the keys again";
    // One undo brings the caption back with the text it had before the dialog, not with the blank
    // one.
    controller->undo();
    EXPECT_EQ(captionText(), u"שלום\nx"_s);
}

TEST_F(EditorPageTest, ToolsReadTheirTextsAgainWhenTheLanguageChanges)
{
    ready();
    fillCells(1);
    open();
    const QString id = controller->addCaption(u"שלום"_s);
    controller->selectCaption(id);
    // The Hebrew text remains the key for finding a tool in either language, so the lambda finds
    // it by that and returns what the button really shows.
    const auto shown = [&](const QString &hebrew) {
        QAbstractButton *tool = page->selectionTool(hebrew);
        return tool ? tool->text() : QString();
    };
    isEnglishNotifier().setValue(true);
    QApplication::processEvents();
    EXPECT_EQ(shown(u"עריכת הטקסט"_s), u"Edit text"_s);
    EXPECT_EQ(page->newCollageButton()->text(), u"New collage"_s);
    QStringList labels;
    // Labels that are not on view are left out, so a text from an earlier state of the bar cannot
    // satisfy the check.
    for (QLabel *label : page->selectionBar()->findChildren<QLabel *>())
        if (label->isVisible())
            labels << label->text();
    EXPECT_TRUE(labels.contains(u"Drag to move • the corner handle resizes"_s)) << labels.join(u'|').toStdString();
    // Changing the selection while English is on checks tools that were not in the bar at the
    // moment of the switch.
    controller->selectSlot(0);
    EXPECT_EQ(shown(u"החלפה"_s), u"Replace"_s);
    // Going back on the same page shows that the texts follow the language in both directions, for
    // the tool bar and the selection bar alike.
    isEnglishNotifier().setValue(false);
    QApplication::processEvents();
    EXPECT_EQ(shown(u"החלפה"_s), u"החלפה"_s);
    EXPECT_EQ(page->newCollageButton()->text(), u"קולאז׳ חדש"_s);
}

TEST_F(EditorPageTest, EffectsPanelFollowsFilledCellsAndTabsFollowCaptionsOnce)
{
    ready();
    fillCells(2);
    open();
    page->openEffectsPanel(0);
    EXPECT_EQ(page->effectsCell(), 0);
    EXPECT_EQ(page->sidePanel()->look().effectsCell, 0);
    // No cell was selected by the test, so finding the effects tool in the bar also shows that
    // opening the panel selects its cell.
    EXPECT_TRUE(page->selectionTool(u"אפקטים"_s)->property("highlighted").toBool());
    controller->selectSlot(1);
    EXPECT_EQ(page->effectsCell(), 1);
    controller->selectSlot(3); // empty: the panel stays on its cell
    EXPECT_EQ(page->effectsCell(), 1);
    // The panel still shows cell 1 although cell 3 is selected. Once that photo is gone there is
    // nothing to apply effects to, so the panel closes.
    controller->removePhotoAt(1);
    EXPECT_FALSE(page->effectsCell());

    page->openEffectsPanel(0);
    // One Escape both closes the effects panel and clears the selection.
    key(Qt::Key_Escape);
    EXPECT_FALSE(page->effectsCell());
    EXPECT_FALSE(controller->selectedSlotIndex());

    const QString id = controller->addCaption(u"כיתוב"_s);
    EXPECT_EQ(page->tab(), CollageInspectorTab::text);
    // Choosing the design tab here acts as the user leaving the text tab. Selecting the caption
    // that already brought the text tab forward must not pull the user back.
    emit page->sidePanel()->tabChosen(CollageInspectorTab::design);
    controller->selectCaption(id);
    EXPECT_EQ(page->tab(), CollageInspectorTab::design) << "the same caption brings the tab forward once";
}

TEST_F(EditorPageTest, NewCollageAsksOnlyWhenThereIsSomethingToLose)
{
    ready();
    open();
    const QString first = project().id();
    page->newCollageButton()->click();
    // The id is compared straight after the click, with no wait, so a dialog in between would fail
    // the check.
    EXPECT_NE(project().id(), first) << "an empty collage starts over without asking";

    // A caption without a single photo already counts as work to lose, so this time the page asks.
    controller->addCaption(u"רק כיתוב"_s);
    const QString withCaption = project().id();
    page->newCollageButton()->click();
    QDialog *dialog = modal();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    ASSERT_TRUE(spinUntil([&] { return project().id() != withCaption; }));
    EXPECT_TRUE(project().texts().isEmpty());
    // Starting over is itself an undo step: Ctrl+Z brings back the earlier collage with its id.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(project().id(), withCaption);
}

TEST_F(EditorPageTest, ExportThroughTheSaveDialogWhileBusyBlocksTheCanvasOnly)
{
    // The page size is fixed here because the pixel size of the file is checked below: 1800 / 7.5
    // and 2400 / 10 both give 240 pixels per centimetre.
    ready(MagnetSize {u"size_7.5x10"_s, u"7.5x10"_s, 7.5, 10, false});
    fillCells();
    open();
    // The answer has no extension; the export adds the one of its format, so the file is looked
    // for as mine.jpg.
    picker.answer = dir + u"/mine"_s;
    page->exportButton()->click();
    // The busy state is set by the time the click returns, before the file is ready, so a second
    // export cannot be started in between.
    ASSERT_EQ(page->busyText(), u"מכין קובץ באיכות מלאה…"_s);
    EXPECT_FALSE(page->exportButton()->isEnabled());
    EXPECT_FALSE(page->formatButton()->isEnabled());
    EXPECT_FALSE(page->sendButton()->isEnabled());
    EXPECT_TRUE(page->busyOverlay()->isVisible());
    // The overlay covers the whole parent of the canvas, so the space around the canvas is blocked
    // too, while the tool bar outside it still works.
    EXPECT_EQ(page->busyOverlay()->geometry(), page->canvas()->parentWidget()->rect());
    EXPECT_TRUE(page->undoButton()->isEnabled());
    // A click on the canvas lands on the overlay.
    const QPoint centre = page->canvas()->mapTo(page->canvas()->parentWidget(), page->canvas()->rect().center());
    EXPECT_EQ(page->canvas()->parentWidget()->childAt(centre), page->busyOverlay());

    // An empty busy text marks the end of the export. The long limit leaves room for rendering at
    // full size on a slow machine.
    ASSERT_TRUE(spinUntil([&] { return !page->busyText(); }, 60000));
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_TRUE(picker.asked[0].startsWith(u"קולאז׳ "_s) && picker.asked[0].endsWith(u".jpg"_s));
    EXPECT_EQ(picker.extensions, QStringList {u"jpg"_s});
    EXPECT_EQ(QImage(dir + u"/mine.jpg"_s).size(), QSize(1800, 2400));
    // The message names only the file, not its folder, and offers an action that shows it there.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], u"הקולאז׳ נשמר: mine.jpg"_s);
    ASSERT_TRUE(actions[0]);
    EXPECT_EQ(actions[0]->text, u"הצגה בתיקייה"_s);
}

TEST_F(EditorPageTest, ExportErrorIsOneLogLineAndOneMessage)
{
    ready();
    fillCells();
    open();
    // The log is collected from here on, so it must be set up before the export for the failure
    // line to be counted.
    LogLines log;
    // Linux lets nobody create files under /proc, so saving fails whichever user runs the test.
    picker.answer = u"/proc/no/such/place.png"_s;
    page->exportToFile(CollageExportFormat::png);
    ASSERT_TRUE(spinUntil([&] { return !page->busyText(); }, 60000));
    EXPECT_EQ(messages, QStringList {u"השמירה נכשלה — נסו מיקום אחר"_s});
    EXPECT_EQ(log.count(u"Collage export failed: "_s), 1);
    // A failure has to end the busy state just as a success does, or the user could not try
    // another place.
    EXPECT_TRUE(page->exportButton()->isEnabled());
}

TEST_F(EditorPageTest, EmptyCellsAreAskedAboutBeforeOutput)
{
    ready();
    fillCells(3);
    open();
    picker.answer = dir + u"/never"_s;
    page->exportButton()->click();
    QDialog *dialog = modal();
    ASSERT_NE(dialog, nullptr);
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // Three of the four cells are filled, so the question must speak of one empty cell.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == u"יש 1 תאים ריקים"_s; }));
    QPushButton *back = dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton));
    EXPECT_EQ(back->text(), u"חזרה לעריכה"_s);
    back->click();
    QApplication::processEvents();
    // The picker was not asked, which shows that the question about empty cells comes before the
    // save dialog and that going back ends the export there.
    EXPECT_TRUE(picker.asked.isEmpty());
    EXPECT_FALSE(page->busyText());
}

TEST_F(EditorPageTest, SendToPrintAsksAboutTheSizeThenJoinsThePhotos)
{
    // A 10 x 15 collage while 7.5 x 10 prints.
    ready();
    fillCells();
    open();
    const MagnetSize printSize = sizes->currentSize();
    // The question about the size appears only when the two sizes differ, so a changed default
    // would make the rest of this test meaningless.
    ASSERT_TRUE(printSizeDiffers(project().size(), printSize));

    // Cancel adds nothing and says nothing.
    page->sendButton()->click();
    QDialog *dialog = modal();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"collagePrintSizeDialog"_s);
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton))->click();
    QApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty());
    // The folder is made only when a collage is really written, so its absence shows that
    // cancelling stopped before the render.
    EXPECT_FALSE(QDir(dir + u"/collages"_s).exists());

    page->sendButton()->click();
    dialog = modal();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QPushButton *>(u"collageKeepSize"_s), nullptr);
    QPushButton *switchSize = dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton));
    // The button names the size of the collage, not the one now set for printing, because that is
    // the size it switches to.
    EXPECT_EQ(switchSize->text(), u"להדפיס ב-10×15 ס״מ"_s);
    switchSize->click();
    ASSERT_TRUE(spinUntil([&] { return !messages.isEmpty(); }, 60000));
    // The stored 10 x 15 size became current before the render.
    EXPECT_NE(sizes->currentSize(), printSize);
    // Either orientation will do, since a collage may be turned while the stored size is not. The
    // size that becomes current is one already known to the manager, not a new custom one.
    EXPECT_TRUE(sameDimensionsEitherWay(sizes->currentSize(), project().size()));
    EXPECT_FALSE(sizes->currentSize().isCustom);
    EXPECT_EQ(messages, QStringList {u"הקולאז׳ נוסף לרשימת ההדפסה"_s});
    const QStringList files = QDir(dir + u"/collages"_s).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    ASSERT_FALSE(images.images().isEmpty());
    // The photo added to the list must be the very file written to the folder, so printing reads
    // the rendered collage from disk.
    EXPECT_EQ(images.images().last().path(), dir + u"/collages/"_s + files[0]);
    ASSERT_TRUE(actions[0]);
    EXPECT_EQ(actions[0]->text, u"למסך ההדפסה"_s);
    // Running the message's action leads back to the print screen by closing the editor, which the
    // fixture counts.
    actions[0]->run();
    EXPECT_EQ(closed, 1);
}

TEST_F(EditorPageTest, SecondOpeningShowsTheCollageAtOnceWithNothingSelected)
{
    ready();
    fillCells(2);
    open();
    controller->selectSlot(0);
    const ProjectPtr shown = controller->project();
    // Destroying the page clears the selection in the controller, which outlives it. Without that
    // the next page would open with a cell still selected.
    page.reset();
    EXPECT_FALSE(controller->selectedSlotIndex());
    open();
    // Checked without waiting: the controller already has a project, so the second page needs no
    // restore and shows the very same object.
    EXPECT_TRUE(page->isReady());
    EXPECT_EQ(controller->project(), shown);
    EXPECT_TRUE(page->selectionHint()->text().startsWith(u"לחצו על תמונה לעריכה"_s));
}

} // namespace

namespace {

// Runs the editor's states once for each language and saves a picture of each; the parameter is
// true for English.
class EditorShotTest : public EditorPageTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // The base set-up forces right-to-left, so the direction for the language has to be set
        // after it.
        EditorPageTest::SetUp();
        isEnglishNotifier().setValue(GetParam());
        qApp->setLayoutDirection(GetParam() ? Qt::LeftToRight : Qt::RightToLeft);
    }
    QString suffix() const { return GetParam() ? u"_en.png"_s : u"_he.png"_s; }
};

TEST_P(EditorShotTest, EditorStates)
{
    ready();
    open();
    saveShot(*page, u"collage_editor_new"_s + suffix());

    fillCells();
    // Before most pictures a tool or panel that belongs to the state is looked up, so a picture of
    // the wrong state fails the test instead of passing unnoticed.
    controller->selectSlot(0);
    EXPECT_NE(page->selectionTool(u"החלפה"_s), nullptr);
    saveShot(*page, u"collage_editor_selected"_s + suffix());

    page->openEffectsPanel(0);
    EXPECT_NE(page->sidePanel()->effectsPanel(), nullptr);
    saveShot(*page, u"collage_editor_effects"_s + suffix());

    // Escape closes the effects panel and clears the cell, so the caption is the only thing
    // selected in the next picture.
    key(Qt::Key_Escape);
    const QString id = controller->addCaption(GetParam() ? u"Happy birthday"_s : u"יום הולדת שמח"_s);
    controller->selectCaption(id);
    EXPECT_NE(page->selectionTool(u"מרכוז"_s), nullptr);
    saveShot(*page, u"collage_editor_caption"_s + suffix());

    key(Qt::Key_Escape);
    picker.answer = dir + u"/shot"_s;
    page->exportButton()->click();
    // The picture is taken between the click and the wait below, while the overlay is still shown.
    ASSERT_TRUE(page->busyText());
    saveShot(*page, u"collage_editor_busy"_s + suffix());
    // Sending is disabled during an export, so the print size dialog can be opened only after this
    // one has ended.
    ASSERT_TRUE(spinUntil([&] { return !page->busyText(); }, 60000));

    // The default print size is 7.5 x 10; the collage is 10 x 15.
    page->sendButton()->click();
    QDialog *dialog = modal();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), u"collagePrintSizeDialog"_s);
    saveShot(*dialog, u"collage_editor_print_size"_s + suffix());
    // The dialog is answered before the test ends, so that it is not left open over a page about
    // to be destroyed.
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton))->click();
    QApplication::processEvents();
}

// The names replace the default indexes 0 and 1, so a failed run says at once which language it
// was.
INSTANTIATE_TEST_SUITE_P(Languages, EditorShotTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

} // namespace
