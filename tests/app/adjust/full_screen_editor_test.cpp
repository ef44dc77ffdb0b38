// The full-screen editor over a small event: where it opens, walking
// without wrapping, copies and exposure from the keys in both edit modes,
// the before/after key, a photo removed while it is open, and its
// screenshots in Hebrew and English (run under xvfb for real fonts).

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/full_screen_editor.h"
#include "app/adjust/lr_slider_spec.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::awaitTask;

// Gives each test its own temporary folder, stores and look service, with at most one editor open
// at a time. Tests send keys straight to that editor and then read the outcome from the stores or
// from the editor itself. The order of the members matters, since later ones hold pointers or
// references to earlier ones and are destroyed before them.
class EditorFixture : public ::testing::Test
{
protected:
    // The links carry raw pointers to images, pool and clock, which is why these are members
    // declared above looks. The mode notifier is built from *looks, so the look service has to
    // exist first.
    EditorFixture()
    {
        LrLookService::Links links;
        links.images = &images;
        links.workers = &pool;
        links.clock = &clock;
        links.supportFolder = dir.filePath(u"support"_s);
        links.neutralValue = [](const QString &key) { return lrNeutralValue(key); };
        looks = std::make_unique<LrLookService>(std::move(links));
        mode = std::make_unique<EditModeNotifier>(*looks);
    }
    // The editor goes first, so none is open when the language flips back. Resetting the flag here
    // rather than in the tests also covers a test that an ASSERT ends early.
    ~EditorFixture() override
    {
        m_editor.reset();
        isEnglishNotifier().setValue(false);
    }
    // Writes a 64 by 48 JPEG and waits until the store has taken it in. EXPECT does not stop the
    // function, so a failed import has to fall through to an empty ImageItem instead of reading a
    // value that is not there.
    ImageItem addPhoto(const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), 64, 48));
        auto added = awaitTask(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    EditSidePanelServices services() { return {edits, images, frames, *looks, presets, *mode, clock}; }
    // Replaces the current editor, so a reference returned by an earlier call dangles after the
    // next one. The editor is shown and pending events are run because the tests check isVisible()
    // and positions, which mean little before that.
    FullScreenEditor &open(const QString &id)
    {
        m_editor = std::make_unique<FullScreenEditor>(services(), id);
        m_editor->resize(1280, 800);
        m_editor->show();
        QApplication::processEvents();
        return *m_editor;
    }
    // sendEvent delivers at once and directly to the editor, whatever has the focus, so the effect
    // can be checked on the next line. open() must have been called before.
    void press(int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {}, bool repeat = false,
               quint32 scanCode = 0)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text, repeat);
        QApplication::sendEvent(m_editor.get(), &event);
    }
    // Uses only the id and reads the current item from the store, because the ImageItem a test
    // holds was taken when the photo was added. The photo must still be in the store.
    int copiesOf(const ImageItem &photo) const { return images.findById(photo.id())->duplicateCount(); }
    double exposureOf(const ImageItem &photo) const
    {
        return edits.effectsFor(photo.id()).valueOf(EffectType::exposure);
    }

    // Declared first and so removed last, after the stores whose files lie inside it.
    QTemporaryDir dir;
    FakeClock clock;
    testing::HostHarness host;
    // Takes its messenger from host, which therefore has to be declared above it.
    LrWorkerPool pool {{.messenger = host.messenger(), .workerCount = 2}};
    ImageStore images {clock};
    Preferences prefs {dir.filePath(u"prefs.json"_s)};
    // Keeps to the same rule: prefs must be declared before the stores built on it.
    PhotoEditStore edits {&prefs};
    FrameStore frames;
    UserEffectPresetStore presets {prefs, clock};
    std::unique_ptr<LrLookService> looks;
    std::unique_ptr<EditModeNotifier> mode;
    // Last of all, so that the editor is destroyed before the services it was given.
    std::unique_ptr<FullScreenEditor> m_editor;
};

TEST_F(EditorFixture, WhereItOpensAndWalkingWithoutWrapping)
{
    // With no photos in the store, no id can be found, and the editor shows its unavailable state
    // with the general title.
    FullScreenEditor &empty = open(u"x"_s);
    EXPECT_TRUE(empty.showsUnavailable());
    EXPECT_EQ(empty.titleText(), u"עריכת תמונה"_s);
    EXPECT_EQ(empty.positionText(), QString());

    const ImageItem a = addPhoto(u"a.jpg"_s);
    FullScreenEditor &one = open(a.id());
    EXPECT_FALSE(one.previousButton()->isVisible());
    EXPECT_FALSE(one.nextButton()->isVisible());
    EXPECT_EQ(one.positionText(), QString()) << "no position for one photo";
    // With a single photo both arrows have nowhere to go, and the index stays 0.
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(one.state()->index(), 0);
    EXPECT_EQ(one.sidePanel()->objectName(), u"fullscreen_effects_sidebar"_s);
    EXPECT_EQ(one.sidePanel()->look().photoId, a.id());

    const ImageItem b = addPhoto(u"b.jpg"_s);
    const ImageItem c = addPhoto(u"c.jpg"_s);
    FullScreenEditor &gone = open(u"gone"_s);
    EXPECT_EQ(gone.state()->index(), 0) << "an id the event lacks opens the first photo";
    EXPECT_EQ(gone.titleText(), a.displayName());
    EXPECT_EQ(gone.positionText(), u"1 / 3"_s);
    EXPECT_FALSE(gone.previousButton()->isVisible());
    EXPECT_TRUE(gone.nextButton()->isVisible());
    // Already at index 0, so the key must not jump to the third photo.
    press(Qt::Key_Left);
    EXPECT_EQ(gone.state()->index(), 0) << "no wrap at the start";

    FullScreenEditor &editor = open(b.id());
    EXPECT_EQ(editor.positionText(), u"2 / 3"_s);
    // From index 1 the first press reaches 2, the last photo; the second, sent as a key repeat,
    // has to stay there.
    press(Qt::Key_Right);
    press(Qt::Key_Right, {}, {}, true);
    EXPECT_EQ(editor.state()->index(), 2) << "no wrap at the end";
    EXPECT_EQ(editor.titleText(), c.displayName());
    EXPECT_EQ(editor.sidePanel()->look().photoId, c.id());
    editor.previousButton()->click();
    EXPECT_EQ(editor.state()->index(), 1);

    // A photo removed while the editor is open: its place says so, the
    // others stay reachable.
    images.removeById(b.id());
    // The index is still 1, where b was, so the editor shows the gap rather than moving to a
    // neighbour by itself.
    editor.rebuild();
    EXPECT_TRUE(editor.showsUnavailable());
    EXPECT_EQ(editor.titleText(), u"עריכת תמונה"_s);
    press(Qt::Key_Right);
    EXPECT_FALSE(editor.showsUnavailable());
    EXPECT_EQ(editor.titleText(), c.displayName());
    // Two presses, because the first leads from c back to the gap left by b and the second on to
    // a.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_EQ(editor.titleText(), a.displayName());

    int closes = 0;
    // The signal is only a request: the editor stays alive after it, which is why Escape and both
    // buttons can be tried on the same one and counted to three.
    QObject::connect(editor.state(), &FullScreenEditorState::closeRequested, [&] { ++closes; });
    press(Qt::Key_Escape);
    editor.findChild<QPushButton *>(u"fullScreenEditorDone"_s)->click();
    editor.findChild<QPushButton *>(u"fullScreenEditorClose"_s)->click();
    EXPECT_EQ(closes, 3);
}

TEST_F(EditorFixture, CopiesAndExposureFromTheKeys)
{
    const ImageItem a = addPhoto(u"a.jpg"_s);
    FullScreenEditor &editor = open(a.id());
    press(Qt::Key_7, {}, u"7"_s);
    EXPECT_EQ(copiesOf(a), 7);
    // A digit replaces the count, it does not add to it or form a longer number: 7 followed by 3
    // gives 3, not 10 or 73.
    press(Qt::Key_3, Qt::KeypadModifier, u"3"_s);
    EXPECT_EQ(copiesOf(a), 3);
    press(Qt::Key_Home, Qt::KeypadModifier);
    EXPECT_EQ(copiesOf(a), 7) << "keypad 7 with Num Lock off";
    press(Qt::Key_0, {}, u"0"_s);
    EXPECT_EQ(copiesOf(a), 0);
    EXPECT_EQ(editor.copiesStepper()->property("text").toString(), u"0"_s) << "the count shows at once";

    // Basic mode: five points, stopping at the ends.
    edits.setEffect(a.id(), EffectType::exposure, 98);
    // 98 + 5 would be 103, so the step is cut to the upper limit of 100.
    press(Qt::Key_Plus, {}, u"+"_s);
    EXPECT_EQ(exposureOf(a), 100);
    press(Qt::Key_Equal, Qt::ShiftModifier, u"+"_s);
    EXPECT_EQ(exposureOf(a), 100);
    edits.setEffect(a.id(), EffectType::exposure, -100);
    press(Qt::Key_Minus, Qt::KeypadModifier, u"-"_s);
    EXPECT_EQ(exposureOf(a), -100);
    // Starting from the lower limit makes a wrongly accepted key visible: the value would rise to
    // -95.
    press(Qt::Key_Plus, Qt::ControlModifier, u"+"_s);
    EXPECT_EQ(exposureOf(a), -100) << "Control + is not a binding";

    // Advanced mode: 0.1 stop of the look, on the slider's grid, held down
    // too; the basic exposure stays.
    mode->setValue(EditMode::advanced);
    press(Qt::Key_Plus, {}, u"+"_s);
    // The look's value starts at its neutral 0 and grows by 0.1 a press. The photo is fetched
    // again by id, so that the service gets the store's current item.
    EXPECT_DOUBLE_EQ(looks->currentValue(*images.findById(a.id()), u"Exposure2012"_s), 0.1);
    press(Qt::Key_Plus, {}, u"+"_s, true);
    EXPECT_DOUBLE_EQ(looks->currentValue(*images.findById(a.id()), u"Exposure2012"_s), 0.2);
    press(Qt::Key_Underscore, Qt::ShiftModifier, u"_"_s);
    EXPECT_DOUBLE_EQ(looks->currentValue(*images.findById(a.id()), u"Exposure2012"_s), 0.1);
    // The basic exposure is kept apart from the look, so three steps in the advanced mode leave it
    // at -100.
    EXPECT_EQ(exposureOf(a), -100);
}

TEST_F(EditorFixture, AStaleLookIsBakedAsSoonAsItsPhotoIsShown)
{
    const ImageItem a = addPhoto(u"a.jpg"_s);
    const ImageItem b = addPhoto(u"b.jpg"_s);
    // A batch's looks wait until something asks for them.
    looks->applyValues({a, b}, {{u"Exposure2012"_s, 0.5}}, {.preview = false, .batch = true});
    // A baked photo is recognised by its path, which then points into the lightroom_looks folder.
    // The item is looked up on each call, since a copy taken earlier would keep the old path.
    auto baked
        = [&](const ImageItem &photo) { return images.findById(photo.id())->path().contains(u"lightroom_looks"_s); };
    open(a.id());
    // Baking runs on the workers, so the test has to wait for it. ASSERT ends the test on a
    // timeout, because the check on b says something only once a is done.
    ASSERT_TRUE(testing::spinUntil([&] { return baked(a); }));
    EXPECT_FALSE(baked(b));
    // Showing b is the only thing that changes here, so it must be what starts the second bake.
    press(Qt::Key_Right);
    ASSERT_TRUE(testing::spinUntil([&] { return baked(b); }));
}

TEST_F(EditorFixture, TheBackslashTogglesBeforeAfterOnlyInTheAdvancedMode)
{
    const ImageItem a = addPhoto(u"a.jpg"_s);
    open(a.id());
    press(Qt::Key_Backslash, {}, u"\\"_s, false, 51);
    EXPECT_FALSE(looks->showOriginal().value()) << "basic mode: nothing";
    mode->setValue(EditMode::advanced);
    const struct
    {
        const char *tag;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool repeat;
        quint32 scanCode;
        // Says whether the press should flip the view, not which state it should end in, since
        // each row starts from the state the previous one left.
        bool toggles;
    } rows[] = {
        {"by character", Qt::Key_Backslash, {}, u"\\"_s, false, 0, true},
        {"with Shift, by the key", Qt::Key_Bar, Qt::ShiftModifier, u"|"_s, false, 51, true},
        {"the key on another layout", Qt::Key_Dead_Grave, {}, u"`"_s, false, 51, true},
        {"Control", Qt::Key_Backslash, Qt::ControlModifier, u"\\"_s, false, 51, false},
        {"held down", Qt::Key_Backslash, {}, u"\\"_s, true, 51, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // From false the first three rows lead to true, false and true, and the last two must
        // leave it at true.
        const bool before = looks->showOriginal().value();
        press(row.key, row.modifiers, row.text, row.repeat, row.scanCode);
        EXPECT_EQ(looks->showOriginal().value() != before, row.toggles);
    }
}

// Returns the full path for a screenshot, in the folder named by TV_SCREENSHOT_DIR or else in a
// screenshots folder under the system's temporary directory. The folder is created first, as
// QImage::save does not create missing ones.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

TEST_F(EditorFixture, ScreenshotsInHebrewAndEnglishWithTheHeaderLeftToRight)
{
    addPhoto(u"a.jpg"_s);
    const ImageItem b = addPhoto(u"b.jpg"_s);
    addPhoto(u"c.jpg"_s);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Hebrew");
        isEnglishNotifier().setValue(english);
        // The middle one of three photos, so there is a neighbour on either side. The language is
        // set before the editor is built, and the rebuild below comes after the layout direction
        // has been changed.
        FullScreenEditor &editor = open(b.id());
        editor.setLayoutDirection(english ? Qt::LeftToRight : Qt::RightToLeft);
        editor.rebuild();
        QApplication::processEvents();
        auto *done = editor.findChild<QPushButton *>(u"fullScreenEditorDone"_s);
        auto *title = editor.findChild<QWidget *>(u"fullScreenEditorTitle"_s);
        auto *close = editor.findChild<QPushButton *>(u"fullScreenEditorClose"_s);
        // The same order of x positions is expected in both passes, although a right-to-left
        // layout would normally mirror the row.
        EXPECT_LT(done->x(), title->x());
        EXPECT_LT(title->x(), close->x());
        // The check is an icon drawn in the icon font; the text font has
        // no such glyph and would show a box in its place.
        EXPECT_EQ(done->text(), english ? u"Done"_s : u"סיום"_s);
        EXPECT_FALSE(done->icon().pixmap(18, 18).toImage().isNull());
        EXPECT_EQ(qobject_cast<TextLabel *>(title)->elidedLines(), 1) << "a long name is cut";
        EXPECT_EQ(close->toolTip(), english ? u"Close (Esc)"_s : u"סגור (Esc)"_s);
        const QImage shot = editor.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(
            shot.save(screenshotPath(english ? u"full_screen_editor_en.png"_s : u"full_screen_editor_he.png"_s)));
        // The advanced mode: the presets and the camera-raw sliders.
        mode->setValue(EditMode::advanced);
        // Lets the side panel finish switching to the advanced controls before it is captured.
        QApplication::processEvents();
        EXPECT_TRUE(editor.grab().toImage().save(screenshotPath(english ? u"full_screen_editor_advanced_en.png"_s
                                                                        : u"full_screen_editor_advanced_he.png"_s)));
        // The mode belongs to the fixture and outlives the editor, so without this the English
        // pass would take its first picture in the advanced mode.
        mode->setValue(EditMode::basic);
    }
}

} // namespace
} // namespace tv
