/*
 * Exercises the home screen through key presses, clicks and direct calls on its state, and checks
 * the result in the stores, the preferences and the snack texts. The fixture builds the screen on
 * first use, so a test can add photos before it exists. Flows that open a dialog return a task:
 * the test starts it, pumps events until the dialog is found by its object name, clicks in it, and
 * then awaits the task. Rules that need no screen, such as labels, row navigation and scroll
 * estimates, are tested as plain functions on fixed values.
 */
#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/full_screen_editor.h"
#include "app/core/core_test_support.h"
#include "app/core/texts.h"
#include "app/gallery/magnet_size_dialog.h"
#include "app/home/drop_zone.h"
#include "app/home/home_dialogs.h"
#include "app/home/home_rules.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "app/printui/billing.h"
#include "home_test_support.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::HomeServices;

// Waits for the dialog of that name to open, for the flows that await one.
template<typename T = QDialog> T *waitForDialog(const QString &name)
{
    // Each pass looks through the top-level windows and then runs pending events, for up to 200
    // passes. The caller gets null when no visible dialog has the name, or when the match is of
    // another type, so it must check the result.
    for (int i = 0; i < 200; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<T *>(w);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return nullptr;
}

void click(QWidget *parent, const char *name)
{
    // The assert ends this helper but not the test that called it, so a missing button is reported
    // and the test carries on without the click. The events run afterwards let queued effects of
    // the click happen before the caller looks.
    auto *button = parent->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
    QApplication::processEvents();
}

class HomeScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { isEnglishNotifier().setValue(false); }

    // Builds the screen at the first call, and state() comes through here too. A test that needs
    // other services must set m_screen itself before calling either.
    HomeScreen &screen()
    {
        if (!m_screen) {
            m_screen = std::make_unique<HomeScreen>(services.screenServices());
            m_screen->resize(1280, 720);
            m_screen->show();
            QApplication::processEvents();
        }
        return *m_screen;
    }
    HomeScreenState &state() { return *screen().state(); }

    // Reads the photo again from the store, since the item a test holds is a copy from when it was
    // added. The photo must still be in the store, as the result is used without a check.
    int copiesOf(const ImageItem &photo) { return services.imageStore->findById(photo.id())->duplicateCount(); }

    HomeServices services;
    std::unique_ptr<HomeScreen> m_screen;
};

TEST_F(HomeScreenTest, ArrowsSpaceAndDigitsMoveTheCursorAndSetCopies)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    const ImageItem b = services.addPhoto(u"b.jpg"_s);
    const ImageItem c = services.addPhoto(u"c.jpg"_s);
    HomeScreen &home = screen();

    // Any arrow with nothing highlighted starts at the first photo.
    QTest::keyClick(&home, Qt::Key_Left);
    EXPECT_EQ(state().highlightedImageId, a.id());
    QTest::keyClick(&home, Qt::Key_Left);
    EXPECT_EQ(state().highlightedImageId, a.id()) << "the first photo stays";
    QTest::keyClick(&home, Qt::Key_Space);
    EXPECT_EQ(state().highlightedImageId, b.id());
    QTest::keyClick(&home, Qt::Key_Right);
    QTest::keyClick(&home, Qt::Key_Right);
    EXPECT_EQ(state().highlightedImageId, c.id()) << "the last photo stays";

    // A digit sets the copies and, with auto-advance, moves on; the keypad's
    // digits count the same, and a held Shift is a different key.
    QTest::keyClick(&home, Qt::Key_Left);
    QTest::keyClick(&home, Qt::Key_3, Qt::KeypadModifier);
    EXPECT_EQ(copiesOf(b), 3);
    EXPECT_EQ(state().highlightedImageId, c.id());
    QTest::keyClick(&home, Qt::Key_7);
    EXPECT_EQ(copiesOf(c), 7);
    QTest::keyClick(&home, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(copiesOf(c), 7) << "Ctrl+digit is not a copies key";

    state().autoAdvanceOnCopy = false;
    QTest::keyClick(&home, Qt::Key_0);
    EXPECT_EQ(copiesOf(c), 0);
    EXPECT_EQ(state().highlightedImageId, c.id()) << "without auto-advance the cursor stays";
}

TEST_F(HomeScreenTest, KeyPressesOnAThousandPhotosMakeNoObjects)
{
    for (int i = 0; i < 1000; ++i)
        services.addPhoto(u"p"_s + QString::number(i) + u".jpg"_s, 1, i % 5 ? QSizeF(2000, 3000) : QSizeF(3000, 2000));
    HomeScreen &home = screen();
    // A shortcut needs its window to be active, so activation and focus are set and checked before
    // keys are sent.
    QApplication::setActiveWindow(&home);
    home.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(home.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &home);
    // The keys go through the screen's shortcuts, not its own key handler.
    QSignalSpy shortcutRuns(home.findChild<QShortcut *>(), &QShortcut::activated);
    const int rebuildsBefore = home.rebuildCount();

    const Qt::Key keys[] = {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_2, Qt::Key_1};
    QTest::keyClick(&home, keys[0]);
    QApplication::processEvents();
    // The count is taken after one press, so objects made on first use are in the baseline. The
    // 199 presses that follow must leave it unchanged.
    const int objectsAfterFirst = int(home.findChildren<QObject *>().size());
    for (int i = 1; i < 200; ++i) {
        QTest::keyClick(&home, keys[i % std::size(keys)]);
        QApplication::processEvents();
    }
    EXPECT_GE(shortcutRuns.count(), 1);
    EXPECT_GE(home.rebuildCount() - rebuildsBefore, 200) << "every press showed the state again";
    EXPECT_EQ(int(home.findChildren<QObject *>().size()), objectsAfterFirst);
}

TEST_F(HomeScreenTest, TheKeysStayTheScreensWhileAButtonOrTheGridHasFocus)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    const ImageItem b = services.addPhoto(u"b.jpg"_s);
    HomeScreen &home = screen();
    QApplication::setActiveWindow(&home);
    // Both are widgets that would normally use arrow keys themselves, to scroll or to move the
    // focus, so the screen has to get the key first.
    for (QWidget *focused : {static_cast<QWidget *>(home.grid()->findChild<QAbstractScrollArea *>()),
                             static_cast<QWidget *>(home.toolbar()->findChild<QAbstractButton *>())}) {
        ASSERT_NE(focused, nullptr);
        SCOPED_TRACE(focused->metaObject()->className());
        // The cursor ended on b in the earlier round, so it goes back to a for the right arrow to
        // have a step to make.
        state().highlightedImageId = a.id();
        focused->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, Qt::Key_Right);
        EXPECT_EQ(state().highlightedImageId, b.id());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_4);
        EXPECT_EQ(copiesOf(b), 4);
    }
}

TEST_F(HomeScreenTest, ADigitThatHidesThePhotoMovesTheCursorToTheFirstVisible)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s, 1);
    const ImageItem b = services.addPhoto(u"b.jpg"_s, 1);
    services.addPhoto(u"c.jpg"_s, 1);
    HomeScreen &home = screen();
    state().copiesOnlyFilter = true;
    // Starting in the middle tells the rule apart: hiding b leaves a and c, and the cursor goes to
    // a rather than on to c.
    state().highlightedImageId = b.id();
    QTest::keyClick(&home, Qt::Key_0);
    EXPECT_EQ(copiesOf(b), 0);
    EXPECT_EQ(state().highlightedImageId, a.id());
    EXPECT_EQ(state().visibleImages().size(), 2);
}

TEST_F(HomeScreenTest, PlusAndMinusStepTheExposureOfThePanelPhotoBeforeTheHighlightedOne)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    const ImageItem b = services.addPhoto(u"b.jpg"_s);
    HomeScreen &home = screen();
    auto exposure
        = [&](const ImageItem &p) { return services.editStore->effectsFor(p.id()).valueOf(EffectType::exposure); };

    QTest::keyClick(&home, Qt::Key_Plus);
    EXPECT_EQ(exposure(a), 0) << "no target, nothing changes";

    state().highlightedImageId = b.id();
    // The unshifted = key counts as plus, as does the keypad's, and the two presses together bring
    // the exposure to 10.
    QTest::keyClick(&home, Qt::Key_Equal);
    QTest::keyClick(&home, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(exposure(b), 10);

    state().selectForEdit(a);
    // selectForEdit took the cursor off, so it is put back on b to give the keys two possible
    // targets.
    state().highlightedImageId = b.id();
    QTest::keyClick(&home, Qt::Key_Minus);
    // The underscore counts as minus too, so the two presses bring a from 0 to -10.
    QTest::keyClick(&home, Qt::Key_Underscore, Qt::ShiftModifier);
    EXPECT_EQ(exposure(a), -10) << "the panel's photo wins";
    EXPECT_EQ(exposure(b), 10);

    // The backslash is the screen's own key even while it does nothing.
    QKeyEvent backslash(QEvent::KeyPress, Qt::Key_Backslash, Qt::NoModifier, u"\\"_s);
    EXPECT_TRUE(state().handleKey(&backslash));
}

TEST_F(HomeScreenTest, InTheAdvancedModeTheKeysStepTheLookAndTheBackslashKeyTogglesBeforeAfter)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    // The notifier is local to the test while the fixture's screen would outlive it, which is why
    // the screen is released at the end of this test.
    EditModeNotifier mode(services.looks);
    mode.setValue(EditMode::advanced);
    HomeScreenServices withMode = services.screenServices();
    withMode.editMode = &mode;
    // Assigned directly instead of through screen(), which would build the screen without this
    // notifier.
    m_screen = std::make_unique<HomeScreen>(withMode);
    HomeScreen &home = *m_screen;
    home.resize(1280, 720);
    home.show();
    QApplication::processEvents();
    auto exposure
        = [&] { return services.looks.currentValue(*services.imageStore->findById(a.id()), u"Exposure2012"_s); };

    state().highlightedImageId = a.id();
    QTest::keyClick(&home, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(exposure(), 0.1);
    QTest::keyClick(&home, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(&home, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(exposure(), -0.1);
    EXPECT_EQ(services.editStore->effectsFor(a.id()).valueOf(EffectType::exposure), 0) << "not the basic exposure";

    // A row toggles either by its character, with scan code 0, or by the key itself, where scan
    // code 51 is enough although the key and text are not a backslash. Shift is allowed, while
    // Control and auto-repeat are refused even when both the character and the code match.
    const struct
    {
        const char *tag;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool repeat;
        quint32 scanCode;
        bool toggles;
    } rows[] = {
        {"by character", Qt::Key_Backslash, {}, u"\\"_s, false, 0, true},
        {"the key on another layout", Qt::Key_Dead_Grave, {}, u"`"_s, false, 51, true},
        {"Shift", Qt::Key_Bar, Qt::ShiftModifier, u"|"_s, false, 51, true},
        {"Control", Qt::Key_Backslash, Qt::ControlModifier, u"\\"_s, false, 51, false},
        {"held down", Qt::Key_Backslash, {}, u"\\"_s, true, 51, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // The flag keeps its value from row to row, so each row is judged by a change and not by a
        // fixed state.
        const bool before = services.looks.showOriginal().value();
        // The event is built by hand because a simulated key click cannot carry a scan code or the
        // auto-repeat mark.
        QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.scanCode, 0, 0, row.text, row.repeat);
        state().handleKey(&event);
        EXPECT_EQ(services.looks.showOriginal().value() != before, row.toggles);
    }
    mode.setValue(EditMode::basic);
    const bool before = services.looks.showOriginal().value();
    QTest::keyClick(&home, Qt::Key_Backslash);
    EXPECT_EQ(services.looks.showOriginal().value(), before) << "basic mode: nothing";
    m_screen.reset();
}

TEST_F(HomeScreenTest, TheFullScreenActionOpensTheEditorOverTheWindowAndEscapeClosesIt)
{
    services.addPhoto(u"a.jpg"_s);
    const ImageItem b = services.addPhoto(u"b.jpg"_s);
    HomeScreen &home = screen();
    state().selectForEdit(b);
    home.findChild<EditSidePanel *>()->onOpenFullScreen();
    auto *editor = home.window()->findChild<FullScreenEditor *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->geometry(), home.window()->rect());
    EXPECT_EQ(editor->titleText(), u"b.jpg"_s);
    EXPECT_EQ(editor->positionText(), u"2 / 2"_s);
    QPointer<FullScreenEditor> open(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(testing::spinUntil([&] {
        // Deferred deletions are not carried out by processing events alone, so they are sent here
        // on every check. The QPointer turns null once the editor is really destroyed, not merely
        // hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return open.isNull();
    }));
}

TEST_F(HomeScreenTest, EditClicksAndTheEffectsToggleFollowTheirStates)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    const ImageItem b = services.addPhoto(u"b.jpg"_s);
    screen();
    HomeScreenState &s = state();

    s.highlightedImageId = a.id();
    s.selectForEdit(a);
    EXPECT_TRUE(s.editPanelOpen);
    EXPECT_EQ(s.selectedImageId, a.id());
    EXPECT_FALSE(s.highlightedImageId) << "selecting a photo takes the cursor off it";
    s.selectForEdit(b);
    EXPECT_EQ(s.selectedImageId, b.id());
    // Selecting the photo that is already selected closes the panel and drops the selection;
    // selecting another, as above, keeps the panel open.
    s.selectForEdit(b);
    EXPECT_FALSE(s.editPanelOpen);
    EXPECT_FALSE(s.selectedImageId);

    s.selectForEdit(a);
    // Hiding the panel by the toggle keeps the selection, unlike a second click on the photo, and
    // opening it again by the toggle drops it.
    s.toggleEditPanel();
    EXPECT_FALSE(s.editPanelOpen);
    EXPECT_EQ(s.selectedImageId, a.id()) << "the status bar keeps the photo";
    s.toggleEditPanel();
    EXPECT_TRUE(s.editPanelOpen);
    EXPECT_FALSE(s.selectedImageId) << "reopened for all photos";
}

TEST_F(HomeScreenTest, CopiesStarsZoomAndTheCopiesOnlyView)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s, 0);
    HomeScreen &home = screen();
    HomeScreenState &s = state();

    s.setCopies(a.id(), -1);
    EXPECT_EQ(copiesOf(a), 0);
    EXPECT_TRUE(s.lastSnack().startsWith(u"שגיאה בעדכון מספר העותקים: "_s)) << s.lastSnack().toStdString();

    s.starredCount = 0;
    s.toggleStar(services.imageStore->findById(a.id()).value());
    EXPECT_EQ(s.starredCount, 1);
    EXPECT_TRUE(services.imageStore->findById(a.id())->starred());
    // The count is forced to 0 while the photo is still starred, so taking the star off would
    // bring it to -1 without a floor.
    s.starredCount = 0;
    s.toggleStar(services.imageStore->findById(a.id()).value());
    EXPECT_EQ(s.starredCount, 0) << "never below zero";

    // The columns stay within 2 and 6: adding at 6 and removing at 2 change nothing, and the step
    // from 2 to 3 is written to the preferences.
    s.gridColumns = 6;
    s.addGridColumn();
    EXPECT_EQ(s.gridColumns, 6);
    s.gridColumns = 2;
    s.removeGridColumn();
    EXPECT_EQ(s.gridColumns, 2);
    s.addGridColumn();
    EXPECT_EQ(s.gridColumns, 3);
    EXPECT_EQ(services.preferences->getInt(u"home_grid_zoom_v1"_s), 3);

    EXPECT_EQ(home.mainAreaView(), home.grid());
    s.toggleCopiesOnlyFilter();
    EXPECT_EQ(home.mainAreaView()->objectName(), u"noCopiesView"_s) << "every photo has 0 copies";
    click(home.mainAreaView(), "showAllPhotos");
    EXPECT_FALSE(s.copiesOnlyFilter);
    EXPECT_EQ(home.mainAreaView(), home.grid());

    // Emptiness comes before the filter: with the filter on and no photos left, the view is the
    // drop zone and not noCopiesView.
    services.imageStore->removeById(a.id());
    s.toggleCopiesOnlyFilter();
    EXPECT_EQ(home.mainAreaView(), home.dropZone()) << "an empty event shows the drop zone, filter or not";
}

TEST_F(HomeScreenTest, PricePerPageTakesACommaAndRefusesWhatIsNotAPrice)
{
    screen();
    struct Row
    {
        const char *tag;
        QString typed;
        std::optional<double> stored;
    };
    const Row rows[] = {
        {"comma", u"1,5"_s, 1.5},
        {"dot", u"2.25"_s, 2.25},
        {"zero", u"0"_s, 0.0},
        {"negative", u"-1"_s, std::nullopt},
        {"words", u"abc"_s, std::nullopt},
        {"empty", u""_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Both the stored and the live price go back to 9 for each row, so a refused entry can be
        // told by the 9 that remains.
        services.preferences->setDouble(QString::fromLatin1(kPricePerPageKey), 9);
        state().pricePerPage = 9;
        // The task stops at the open dialog, so it is kept and awaited after the click; awaiting
        // it here would wait for an answer that nobody gives.
        auto running = state().editPricePerPage();
        QDialog *dialog = waitForDialog(u"pricePerPageDialog"_s);
        ASSERT_NE(dialog, nullptr);
        auto *field = dialog->findChild<QLineEdit *>(QString::fromLatin1(kPriceField));
        EXPECT_EQ(field->text(), u"9.00"_s) << "filled in with two decimals";
        field->setText(row.typed);
        click(dialog, kDialogActionButton);
        ASSERT_TRUE(testing::awaitVoidTask(std::move(running)));
        if (row.stored) {
            EXPECT_EQ(state().pricePerPage, *row.stored);
            EXPECT_EQ(readPricePerPage(services.preferences), *row.stored);
        } else {
            EXPECT_EQ(state().pricePerPage, 9);
            EXPECT_EQ(state().lastSnack(), u"ערך מחיר לא תקין"_s);
        }
    }
}

TEST_F(HomeScreenTest, ThePhotoMenuShowsDetailsAndDeletesWithoutAsking)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s, 2, {6000, 4000});
    screen();
    auto details = state().showPhotoMenu(a);
    QDialog *sheet = waitForDialog(u"bottomSheet"_s);
    ASSERT_NE(sheet, nullptr);
    click(sheet, "sheetRow0");
    QDialog *dialog = waitForDialog(u"photoDetailsDialog"_s);
    ASSERT_NE(dialog, nullptr);
    QStringList lines;
    for (QLabel *label : dialog->findChildren<QLabel *>(u"detailLine"_s))
        lines << label->text();
    EXPECT_EQ(lines, photoDetailsLines(a));
    click(dialog, kDialogActionButton);
    ASSERT_TRUE(testing::awaitVoidTask(std::move(details)));

    auto removing = state().showPhotoMenu(a);
    sheet = waitForDialog(u"bottomSheet"_s);
    ASSERT_NE(sheet, nullptr);
    click(sheet, "sheetRow1");
    // No dialog is answered between the click and this wait, so a question before deleting would
    // leave the task hanging and fail the test.
    ASSERT_TRUE(testing::awaitVoidTask(std::move(removing)));
    EXPECT_TRUE(services.imageStore->images().isEmpty());
    EXPECT_EQ(state().lastSnack(), u"התמונה נמחקה"_s);
}

TEST(HomeDialogs, ADialogWhoseWindowGoesEndsItsWait)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    ImageItem::Fields fields;
    fields.dimensions = {10, 10};
    auto waiting = showPhotoDetailsDialog(window.get(), ImageItem(fields));
    ASSERT_NE(waitForDialog(u"photoDetailsDialog"_s), nullptr);
    // The dialog goes with its parent window without a button being pressed. The task must end on
    // that too, or whoever awaits it would wait for ever.
    window.reset();
    EXPECT_TRUE(testing::awaitVoidTask(std::move(waiting), 2000));
}

TEST_F(HomeScreenTest, DeletingAFrameAsksFirstThenClearsItFromThePhotos)
{
    const ImageItem a = services.addPhoto(u"a.jpg"_s);
    screen();
    // The photos' frame type and the current frame type are separate values. Both are set here,
    // and the deletion must clear both.
    services.imageStore->applyFrameType(FrameType::strips);
    services.imageStore->setCurrentFrameType(FrameType::strips);

    auto declined = state().confirmDeleteFrame(FrameType::strips);
    QDialog *dialog = waitForDialog(u"confirmDialog"_s);
    ASSERT_NE(dialog, nullptr);
    click(dialog, kDialogCancelButton);
    ASSERT_TRUE(testing::awaitVoidTask(std::move(declined)));
    EXPECT_EQ(services.imageStore->findById(a.id())->frameType(), FrameType::strips);

    // The badge's sheet leads to the same question.
    auto sheetDone = state().openFrameOptions(FrameType::strips);
    QDialog *sheet = waitForDialog(u"bottomSheet"_s);
    ASSERT_NE(sheet, nullptr);
    click(sheet, "sheetRow1");
    // The sheet's task ends while the question is still open, so the deletion below has no task to
    // await and is found by polling the store.
    ASSERT_TRUE(testing::awaitVoidTask(std::move(sheetDone)));
    dialog = waitForDialog(u"confirmDialog"_s);
    ASSERT_NE(dialog, nullptr);
    click(dialog, kDialogActionButton);
    ASSERT_TRUE(
        testing::spinUntil([&] { return services.imageStore->findById(a.id())->frameType() == FrameType::none; }));
    EXPECT_FALSE(services.imageStore->currentFrameType());
    EXPECT_EQ(state().lastSnack(),
              tv::tr(u"מסגרת {0} נמחקה • הוסרה מ-{1} תמונות"_s, {frameTypeLabel(FrameType::strips), u"1"_s}));
}

TEST_F(HomeScreenTest, ApplyingAFrameWithoutAFileAsksForOneAndACancelledPickerSaysNothing)
{
    services.addPhoto(u"a.jpg"_s);
    screen();
    services.filePicker->answer = {};
    ASSERT_TRUE(testing::awaitVoidTask(state().applyFrameType(FrameType::portrait)));
    EXPECT_EQ(services.filePicker->calls, 1);
    EXPECT_EQ(services.filePicker->lastOptions.extensions, QStringList {u"png"_s});
    EXPECT_TRUE(state().lastSnack().isEmpty());

    ASSERT_TRUE(testing::awaitVoidTask(state().applyFrameType(FrameType::none)));
    EXPECT_EQ(state().lastSnack(), u"הוסרו כל המסגרות"_s);
}

TEST_F(HomeScreenTest, TakingAPhotoBackFromAnEarlierEvent)
{
    const QString folder = QString::fromStdString(testing::makeTempDir("history"));
    const QString existing = folder + u"/kept.jpg"_s;
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte is enough: taking a photo back depends on the file being there, and does not need
    // it to decode.
    file.write("x");
    file.close();
    screen();
    state().startFromZero = true;

    ImageItem::Fields gone;
    gone.id = u"old-gone"_s;
    gone.path = folder + u"/gone.jpg"_s;
    EXPECT_FALSE(state().addCopyFromHistory(ImageItem(gone)));
    EXPECT_EQ(state().lastSnack(), u"קובץ התמונה לא נמצא בדיסק"_s);

    ImageItem::Fields kept;
    kept.id = u"old-kept"_s;
    kept.path = existing;
    // The effect is filed under the old id and read back under the added photo's id, so the edits
    // must follow the photo into the current event.
    services.editStore->setEffect(u"old-kept"_s, EffectType::exposure, 20);
    EXPECT_TRUE(state().addCopyFromHistory(ImageItem(kept)));
    ASSERT_EQ(services.imageStore->images().size(), 1);
    const ImageItem added = services.imageStore->images().front();
    EXPECT_EQ(added.duplicateCount(), 0);
    EXPECT_EQ(services.editStore->effectsFor(added.id()).valueOf(EffectType::exposure), 20);
    EXPECT_FALSE(state().addCopyFromHistory(ImageItem(kept))) << "already on screen";
}

TEST_F(HomeScreenTest, RecentPrintsPageThroughEarlierEventsAndBringAPhotoBack)
{
    const QString folder = QString::fromStdString(testing::makeTempDir("recent"));
    auto photoFile = [&](const QString &name) {
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return file.fileName();
    };
    auto addAt = [&](const QString &path) {
        ImageItem::Fields fields;
        fields.id = ImageStore::newId();
        fields.path = path;
        services.imageStore->addCopyOf(ImageItem(fields), 1);
    };
    addAt(photoFile(u"oldest.jpg"_s));
    // Archiving closes an event, which gives three in the end: oldest, older, and a last one with
    // back and stays.
    services.imageStore->archiveAndClear();
    addAt(photoFile(u"older.jpg"_s));
    services.imageStore->archiveAndClear();
    const QString back = photoFile(u"back.jpg"_s);
    addAt(back);
    addAt(photoFile(u"stays.jpg"_s));
    services.imageStore->archiveAndClear();
    // The newest event is at the front and its second photo is stays, so one tile starts disabled
    // and the other enabled.
    services.imageStore->addCopyOf(services.imageStore->recentPrints().front().images[1], 1);
    screen();
    state().startFromZero = false;

    auto running = state().openRecentPrints();
    QDialog *dialog = waitForDialog(u"recentPrintsDialog"_s);
    ASSERT_NE(dialog, nullptr);
    auto position = [&] { return dialog->findChild<QLabel *>(u"printPosition"_s)->text(); };
    auto *older = dialog->findChild<QPushButton *>(u"olderPrint"_s);
    auto *newer = dialog->findChild<QPushButton *>(u"newerPrint"_s);
    // Events are numbered from the oldest, so the newest opens as 3 of 3 and has nothing newer to
    // go to.
    EXPECT_EQ(position(), tv::tr(u"הדפסה {0} מתוך {1}"_s, {u"3"_s, u"3"_s}));
    EXPECT_FALSE(newer->isEnabled());
    older->click();
    older->click();
    EXPECT_EQ(position(), tv::tr(u"הדפסה {0} מתוך {1}"_s, {u"1"_s, u"3"_s}));
    EXPECT_FALSE(older->isEnabled());
    EXPECT_TRUE(newer->isEnabled());
    newer->click();
    newer->click();

    // Looks the tile up at each call, so the check after the click reads the button the dialog has
    // then, even if the page was rebuilt.
    auto tile = [&](int i) { return dialog->findChild<QPushButton *>(u"recentPhoto%1"_s.arg(i)); };
    ASSERT_NE(tile(1), nullptr);
    EXPECT_FALSE(tile(1)->isEnabled()) << "already on screen";
    ASSERT_TRUE(tile(0)->isEnabled());
    tile(0)->click();
    QApplication::processEvents();
    EXPECT_FALSE(tile(0)->isEnabled()) << "added, so now on screen";
    EXPECT_EQ(services.imageStore->images().size(), 2);
    EXPECT_EQ(services.imageStore->images().back().path(), back);
    EXPECT_EQ(services.imageStore->images().back().duplicateCount(), 1);
    click(dialog, "recentPrintsClose");
    ASSERT_TRUE(testing::awaitVoidTask(std::move(running)));
}

TEST(HomeRules, FrameChipsFollowTheCommonFrameType)
{
    auto hasFile = [](FrameType type) { return type == FrameType::portrait; };
    using B = FrameTypeButtonSpec;
    // A common polaroid frame leaves two chips, itself and none. In each entry the first flag
    // means selected and the second means that a frame file exists.
    EXPECT_EQ(frameTypeButtons(FrameType::polaroid, hasFile),
              (QList<B> {{FrameType::polaroid, true, false}, {FrameType::none, false, false}}));
    EXPECT_EQ(frameTypeButtons(std::nullopt, hasFile),
              (QList<B> {{FrameType::none, false, false},
                         {FrameType::landscape, false, false},
                         {FrameType::portrait, false, true},
                         {FrameType::polaroid, false, false}}));
    const auto portrait = frameTypeButtons(FrameType::portrait, hasFile);
    ASSERT_EQ(portrait.size(), 4);
    EXPECT_TRUE(portrait[2].selected);
    EXPECT_FALSE(frameTypeButtons(FrameType::none, [](FrameType) { return true; })[0].hasFrameFile)
        << "none never has a frame file";
}

TEST_F(HomeScreenTest, TheMagnetSizeButtonMakesTheChosenSizeCurrent)
{
    HomeScreen &home = screen();
    auto *button = home.findChild<QAbstractButton *>(u"magnetSizeButton"_s);
    ASSERT_NE(button, nullptr);
    button->click();
    auto *dialog = waitForDialog<MagnetSizeDialog>(QString::fromLatin1(kMagnetSizeDialogName));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->state().selected(), defaultMagnetSize()) << "opened on the current size";
    const auto rows = dialog->findChildren<MagnetSizeRow *>(QString::fromLatin1(kMagnetRowName));
    ASSERT_GE(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    click(dialog, kMagnetConfirmButton);
    // The click started the flow inside the screen, so there is no task to await; up to 50 passes
    // of the event queue wait for the snack instead.
    for (int i = 0; i < 50 && state().lastSnack().isEmpty(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(services.magnetSizes->currentSize(), builtInMagnetSizes()[1]);
    EXPECT_EQ(services.preferences->getString(u"current_magnet_size"_s), builtInMagnetSizes()[1].toJsonText());
    EXPECT_EQ(state().lastSnack(), u"גודל מגנט עודכן: 10x15"_s);
    EXPECT_EQ(state().magnetSizeLabel(), u"10x15 ס״מ"_s);
}

TEST(HomeRules, MagnetSizeLabels)
{
    isEnglishNotifier().setValue(false);
    EXPECT_EQ(magnetSizeLabel(MagnetSize {u"size_5x7"_s, u"5x7.5"_s, 5, 7.5, false}), u"5x7.5 ס״מ"_s);
    // A custom size is labelled by its measures and not by its name. Whole numbers show no
    // decimals, so 10 by 15 gives 10x15, while 7.5 keeps its half.
    EXPECT_EQ(magnetSizeLabel(MagnetSize {u"c1"_s, u"mine"_s, 7.5, 10, true}), u"7.5x10 ס״מ"_s);
    EXPECT_EQ(magnetSizeLabel(MagnetSize {u"c2"_s, u"mine"_s, 10, 15, true}), u"10x15 ס״מ"_s);
    EXPECT_EQ(moneyText(12 * 1.5), u"18.00"_s);
    EXPECT_EQ(moneyText(0), u"0.00"_s);
}

TEST(HomeRules, PhotoDetailsLines)
{
    isEnglishNotifier().setValue(false);
    ImageItem::Fields landscape;
    landscape.orientation = ImageOrientation::landscape;
    landscape.dimensions = {6000, 4000};
    landscape.duplicateCount = 2;
    // The characters around the size are the left-to-right isolate and its end mark; they keep
    // 6000×4000 from being reordered inside the right-to-left Hebrew line.
    EXPECT_EQ(photoDetailsLines(ImageItem(landscape)),
              (QStringList {u"כיוון: רוחב"_s, u"מידות: \u20666000×4000\u2069"_s, u"ללא מסגרת"_s, u"מספר עותקים: 2"_s}));

    ImageItem::Fields portrait;
    portrait.orientation = ImageOrientation::portrait;
    portrait.dimensions = {3999.7, 5999.2};
    portrait.frameType = FrameType::polaroid;
    const QStringList lines = photoDetailsLines(ImageItem(portrait));
    EXPECT_EQ(lines[0], u"כיוון: אורך"_s);
    EXPECT_EQ(lines[1], u"מידות: \u20663999×5999\u2069"_s) << "cut, not rounded";
    EXPECT_EQ(lines[2], tv::tr(u"מסגרת: {0}"_s, {frameTypeLabel(FrameType::polaroid)}));

    ImageItem::Fields designed;
    // A designed frame is shown by its own name, Gold here. When the name is empty, a text for an
    // unknown frame takes its place instead of a blank.
    designed.appliedFrame = AppliedFrame {u"f"_s, u"Gold"_s, u"/f.png"_s, FrameOrientation::portrait, {10, 10}};
    EXPECT_EQ(photoDetailsLines(ImageItem(designed))[2], u"מסגרת: Gold"_s);
    designed.appliedFrame->name.clear();
    EXPECT_EQ(photoDetailsLines(ImageItem(designed))[2], u"מסגרת: לא ידוע"_s);
}

TEST(HomeRules, RowNavigationPicksTheNearestCardOfTheNextRow)
{
    // Two rows of cards of different heights (portrait and landscape cells,
    // centred on their row), 100 wide with 16 between them.
    auto r
        = [](double x, double centreY, double h) { return std::optional<QRectF>(QRectF(x, centreY - h / 2, 100, h)); };
    // Cards of one row share a centre and not a top edge: card 0 starts at 16 and card 1 at 57.5,
    // so a comparison of tops would put card 1 in a lower row.
    const QList<std::optional<QRectF>> rects = {
        r(16, 91, 150), r(132, 91, 67),   r(248, 91, 150), // row 0
        r(16, 257, 67), r(132, 257, 150), std::nullopt, // row 1, last card not built
    };
    struct Row
    {
        const char *tag;
        int from;
        bool down;
        int expected;
    };
    // -1 means that there is nowhere to go. From card 2, centred at 298, the built cards below are
    // centred at 66 and 182, so card 4 wins by 116 against 232.
    const Row rows[] = {
        {"down below", 0, true, 3},
        {"down from a short card", 1, true, 4},
        {"down from the right edge: nearest built card", 2, true, 4},
        {"up", 4, false, 1},
        {"up from a short card", 3, false, 0},
        {"down from the last row: nothing", 3, true, -1},
        {"up from the first row: nothing", 0, false, -1},
        {"a card that is not built", 5, true, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(nearestInNextRow(rects, row.from, row.down), row.expected);
    }
    // Two candidates at the same distance: the earlier one.
    const QList<std::optional<QRectF>> tie = {r(116, 50, 100), r(16, 166, 100), r(216, 166, 100)};
    // The start is centred at 166 and the two cards below at 66 and 266, both 100 away.
    EXPECT_EQ(nearestInNextRow(tie, 0, true), 1);
}

TEST(HomeRules, CursorStepsAndScrollEstimate)
{
    // -1 stands for no highlight. An empty list keeps it, while in a list of 5 a step back from it
    // lands on 0. Steps from a highlighted photo stop at the ends, 0 and 4.
    EXPECT_EQ(stepHighlight(0, -1, 1), -1);
    EXPECT_EQ(stepHighlight(5, -1, -1), 0);
    EXPECT_EQ(stepHighlight(5, 4, 1), 4);
    EXPECT_EQ(stepHighlight(5, 0, -1), 0);
    EXPECT_EQ(stepHighlight(5, 2, 1), 3);
    // Index 9 of 10 in 4 columns: 3 rows, the last one: the end of the range.
    EXPECT_EQ(estimatedScrollFor(9, 10, 4, 500), 500);
    // Index 4 is in row 1 of rows 0 to 2, so the estimate is half of 500.
    EXPECT_EQ(estimatedScrollFor(4, 10, 4, 500), 250);
    // With 3 photos in 4 columns the last row is row 0, so there is no span of rows to divide by,
    // and the result is empty.
    EXPECT_FALSE(estimatedScrollFor(2, 3, 4, 500)) << "one row";
}

} // namespace
} // namespace tv
