// The edit side panel against the real stores, with time in the test's
// hands: which photos a change reaches and when it is written, frame
// thickness, reset and its undo, crop lock, the position in the magnet
// and the frame effects.

#include "app/adjust/auto_edit_card.h"
#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/adjust/effect_slider_row.h"
#include "app/adjust/photo_edit_store.h"
#include "app/adjust/processing_chip.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/frames/frame_store.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

// Drives one EditSidePanel over real stores and a FakeClock, so writes that wait for a time window
// land when a test advances the clock. A test adds photos, calls panel() to build the panel, works
// it through state() or through child widgets found by object name, then reads the stores back.
// state() and child() dereference m_panel, so panel() must come first unless the test fills
// m_panel itself. Calling panel() again swaps the panel but keeps the stores, the clock and the
// running count in changes.
class PanelFixture : public ::testing::Test
{
protected:
    // The preferences come first because the edit store and the preset store are built on them.
    // They sit in a temporary folder, which tests also use for the image files they write.
    PanelFixture()
    {
        folder = QString::fromStdString(testing::makeTempDir("panel"));
        prefs = std::make_unique<Preferences>(folder + u"/prefs.json"_s);
        edits = std::make_unique<PhotoEditStore>(prefs.get());
        ImageStore::Links links;
        // The image store has no access to the preferences, so this link carries a new crop lock
        // default into them. The crop lock test reads the key back from prefs to check that path.
        links.saveCropLockDefault = [this](bool locked) { prefs->setBool(u"crop_lock_default"_s, locked); };
        images = std::make_unique<ImageStore>(links);
        presets = std::make_unique<UserEffectPresetStore>(*prefs, clock);
    }

    // The defaults give a landscape photo whose cell has spare room at the sides: 3000 x 2000
    // covering 300 x 300 scales by 0.15 to 450 x 300. An empty cell stands for a photo that was
    // never laid out. The path names no real file, so tests that need pixels add their photos
    // another way.
    QString addPhoto(QSizeF size = {3000, 2000}, std::optional<QSizeF> cell = QSizeF(300, 300), double zoom = 1.0)
    {
        ImageItem::Fields f;
        f.id = ImageStore::newId();
        f.path = u"/photos/"_s + f.id + u".jpg"_s;
        f.dimensions = size;
        // The comparison is strict, so a square size is tagged portrait here.
        f.orientation = size.width() > size.height() ? ImageOrientation::landscape : ImageOrientation::portrait;
        f.cropFrameSize = cell;
        f.zoom = zoom;
        // The id is taken from the item the store hands back, so callers look up what was stored
        // and not the local fields.
        return images->addCopyOf(ImageItem(f), 1).id();
    }

    // Without an id the panel works on all photos; with one it works on that photo. The new panel
    // is constructed before the assignment destroys the old one, and references from an earlier
    // panel(), state() or child() call are dangling afterwards.
    EditSidePanel &panel(std::optional<QString> photoId = std::nullopt)
    {
        EditSidePanelLook look;
        look.open = true;
        look.photoId = photoId;
        m_panel = std::make_unique<EditSidePanel>(
            EditSidePanelServices {*edits, *images, frames, looks, *presets, mode, clock}, look);
        // Counts onChanged over the panels this method builds within a test and is never set back,
        // so expected counts after a second panel() call include the earlier ones.
        QObject::connect(m_panel.get(), &EditSidePanel::onChanged, [this] { ++changes; });
        return *m_panel;
    }
    EditSidePanelState &state() { return *m_panel->state(); }
    template<typename T> T *child(const QString &name) const { return m_panel->findChild<T *>(name); }

    // Every value the store holds for the type on the photo, one per write.
    std::vector<double> &watch(const QString &id, EffectType type)
    {
        // A std::list keeps its elements in place when it grows. The reference returned here and
        // the one held by the slot below therefore survive later watch() calls.
        auto &seen = m_writes.emplace_back();
        // The slot runs directly inside the signal, so it reads the value the store holds at that
        // very write. It runs for any revision of the photo, so a write to another type would add
        // this type's unchanged value again.
        QObject::connect(&edits->photoRevisionOf(id), &IntNotifier::changed,
                         [this, id, type, &seen] { seen.push_back(edits->effectsFor(id).valueOf(type)); });
        return seen;
    }

    QString folder;
    FakeClock clock;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<PhotoEditStore> edits;
    std::unique_ptr<ImageStore> images;
    FrameStore frames;
    LrLookService looks;
    EditModeNotifier mode {looks};
    std::unique_ptr<UserEffectPresetStore> presets;
    int changes = 0;

    // Declared after the stores, the clock and the notifiers it refers to, so it is destroyed
    // before them.
    std::unique_ptr<EditSidePanel> m_panel;

private:
    std::list<std::vector<double>> m_writes;
};

TEST_F(PanelFixture, OnePhotoWritesTheFirstStepAtOnceThenOncePerWindowAndTheLastValueLands)
{
    const QString id = addPhoto();
    const QString other = addPhoto();
    panel(id);
    std::vector<double> &writes = watch(id, EffectType::exposure);
    // The values run 5, 10, up to 50 with no time passing. The 5 is written immediately and opens
    // the window; 10 to 45 are each replaced by the next, leaving 50 to be written when the window
    // ends.
    for (int step = 1; step <= 10; ++step)
        state().setSliderValue(EffectType::exposure, step * 5.0);
    EXPECT_EQ(writes, std::vector<double>({5.0})) << "the first step at once, the rest wait for the window";
    clock.advance(16ms);
    EXPECT_EQ(writes, std::vector<double>({5.0, 50.0})) << "ten steps within 16 ms write the first and the last";
    // Nothing is waiting after the trailing write, so more idle time must not repeat it.
    clock.advance(100ms);
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(edits->effectsFor(other).valueOf(EffectType::exposure), 0.0);
    EXPECT_EQ(changes, 0) << "slider writes reach the host through the store's revisions";
}

TEST_F(PanelFixture, AllPhotosModeReachesEveryPhotoAndStoresTheSharpnessAndStrokeDefaults)
{
    const QStringList ids = {addPhoto(), addPhoto(), addPhoto()};
    panel();
    std::vector<double> &writes = watch(ids[2], EffectType::sharpness);
    // The 0.2 is written at once and 0.4 waits. After 16 ms, the length of the one-photo window,
    // there is still one write; 16 + 24 = 40 ms lets the 0.4 through.
    state().setSliderValue(EffectType::sharpness, 0.2);
    state().setSliderValue(EffectType::sharpness, 0.4);
    clock.advance(16ms);
    EXPECT_EQ(writes.size(), 1u) << "the all-photos window is 40 ms";
    clock.advance(24ms);
    EXPECT_EQ(writes.back(), 0.4);
    for (const QString &id : ids)
        EXPECT_EQ(edits->effectsFor(id).valueOf(EffectType::sharpness), 0.4);
    // In all-photos mode the value is also kept as a stored default, beside the values on the
    // photos.
    EXPECT_EQ(edits->storedDefault(EffectType::sharpness), 0.4);
    EXPECT_EQ(state().currentValue(EffectType::sharpness), 0.4);

    // Stroke has no immediate first write, unlike the sliders above: 0.3 is replaced by 0.35
    // before the delay ends, and the photos stay at 0 until then.
    state().onStrokeChanged(0.3);
    state().onStrokeChanged(0.35);
    EXPECT_EQ(edits->effectsFor(ids[0]).valueOf(EffectType::stroke), 0.0) << "50 ms debounce in all-photos mode";
    clock.advance(50ms);
    EXPECT_EQ(edits->effectsFor(ids[0]).valueOf(EffectType::stroke), 0.35);
    // The end of the drag writes the waiting 0.4 without any clock advance. It is also the point
    // where the host hears of a change; the debounced 0.35 before it raised none.
    state().onStrokeChanged(0.4);
    state().onStrokeChangeEnd();
    EXPECT_EQ(changes, 1) << "one change at release";
    for (const QString &id : ids)
        EXPECT_EQ(edits->effectsFor(id).valueOf(EffectType::stroke), 0.4);
    EXPECT_EQ(edits->storedDefault(EffectType::stroke), 0.4);
}

TEST_F(PanelFixture, AValueStillWaitingGoesToThePhotoItWasDraggedOn)
{
    const QString first = addPhoto();
    const QString second = addPhoto();
    EditSidePanel &p = panel(first);
    state().setSliderValue(EffectType::contrast, 0.1);
    // The 0.1 opened the window, so 0.3 is still waiting when the look changes to the second photo
    // on the next line.
    state().setSliderValue(EffectType::contrast, 0.3);
    // Switching photos must write the waiting value to the photo it belongs to. If the target were
    // looked up when the timer fires, the 0.3 would land on the second photo.
    p.setLook({.open = true, .photoId = second});
    EXPECT_EQ(edits->effectsFor(first).valueOf(EffectType::contrast), 0.3);
    // Longer than the 16 ms window, so a timer left over from the first photo would have fired by
    // now.
    clock.advance(50ms);
    EXPECT_EQ(edits->effectsFor(second).valueOf(EffectType::contrast), 0.0);
}

TEST_F(PanelFixture, CurrentValuesTakeTheFirstEditedPhotoAndNeutralOtherwise)
{
    // The image store is still empty here, so there is no photo to take values from, yet the map
    // must hold an entry for each effect type.
    panel();
    const EffectValueMap none = state().currentValues();
    ASSERT_EQ(none.size(), size_t(kEffectTypeCount));
    for (const auto &[type, value] : none)
        EXPECT_EQ(value, neutralValue(type)) << effectTypeName(type).toStdString();
    EXPECT_EQ(state().frameColor(), 0xFFFFFFFFu);
    EXPECT_FALSE(state().canReset());

    const QString a = addPhoto();
    const QString b = addPhoto();
    // The hue is on the second photo and the first holds none, so a lookup that stopped at the
    // first photo would miss the 0.25.
    edits->setEffect(b, EffectType::hue, 0.25);
    edits->setEffect(a, EffectType::strokeColor, 0);
    EXPECT_EQ(state().currentValue(EffectType::hue), 0.25);
    EXPECT_EQ(state().frameColor(), 0xFFFFFFFFu) << "no colour shows white";
}

TEST_F(PanelFixture, ResetThenUndoBringsBackValuesStylesAndTheDefaultsForNewPhotos)
{
    const QString a = addPhoto();
    const QString b = addPhoto();
    panel();
    edits->setEffect(a, EffectType::exposure, 30);
    edits->setStylePreset(b, StylePreset::cartoon);
    // Setting sharpness on several photos also records a stored default, which the reset has to
    // clear and the undo has to bring back.
    edits->setEffectForPhotos({a, b}, EffectType::sharpness, 0.6);
    ASSERT_EQ(edits->storedDefault(EffectType::sharpness), 0.6);
    // The edits above went straight to the store, so the panel is rebuilt to take them in before
    // it is asked about a reset.
    m_panel->rebuild();
    ASSERT_TRUE(state().canReset());

    std::optional<PanelNotice> shown;
    // Catching the notice here, instead of letting a snack bar show it, lets the test call its
    // action directly.
    state().showNotice = [&shown](PanelNotice n) { shown = std::move(n); };
    state().resetEdits();
    EXPECT_FALSE(edits->effectsFor(a).hasEffects());
    EXPECT_FALSE(edits->hasStylePreset(b));
    EXPECT_FALSE(edits->storedDefault(EffectType::sharpness).has_value());
    EXPECT_FALSE(state().canReset());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, u"כל התמונות חזרו למקור"_s);
    EXPECT_EQ(shown->actionText, u"ביטול האיפוס"_s);

    // The action puts back the exposure, the style and the stored default together. Reset and undo
    // count as one change each, which makes two.
    shown->action();
    EXPECT_EQ(edits->effectsFor(a).valueOf(EffectType::exposure), 30);
    EXPECT_EQ(edits->stylePresetOf(b), StylePreset::cartoon);
    EXPECT_EQ(edits->storedDefault(EffectType::sharpness), 0.6);
    EXPECT_EQ(changes, 2);
    // A second call must do nothing, or a late repeat could overwrite edits made after the first
    // undo.
    shown->action();
    EXPECT_EQ(changes, 2) << "an undo runs once";
}

TEST_F(PanelFixture, ResetNoticeCountsThePhotosReset)
{
    struct Case
    {
        const char *tag;
        int photos;
        bool onePhotoMode;
        bool removed;
        const char16_t *text;
    };
    // The wording follows the number of photos reset, not the mode: exactly one gives the singular
    // text, in either mode. An id that matches no photo resets none and gets the plural text.
    const Case cases[] = {
        {"one photo", 2, true, false, u"התמונה חזרה למקור"},
        {"all photos, one in the event", 1, false, false, u"התמונה חזרה למקור"},
        {"all photos", 3, false, false, u"כל התמונות חזרו למקור"},
        {"a photo the event no longer has", 1, true, true, u"כל התמונות חזרו למקור"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // A new store per case keeps the number of photos at c.photos, without those of the case
        // before.
        images = std::make_unique<ImageStore>();
        QString id;
        for (int i = 0; i < c.photos; ++i)
            id = addPhoto();
        edits->setEffect(id, EffectType::exposure, 10);
        // The photo goes before the panel is built, so the panel holds an id with no photo behind
        // it. It then offers no reset, but a direct resetEdits() still shows a notice.
        if (c.removed)
            images->removeById(id);
        panel(c.onePhotoMode ? std::optional<QString>(id) : std::nullopt);
        EXPECT_EQ(state().canReset(), !c.removed);
        QString text;
        state().showNotice = [&text](PanelNotice n) { text = n.text; };
        state().resetEdits();
        EXPECT_EQ(text, QString::fromUtf16(c.text));
    }
}

TEST_F(PanelFixture, CropLockReachesThePhotoOrAllAndBecomesTheDefaultOfLaterImports)
{
    const QString a = addPhoto();
    const QString b = addPhoto();
    panel(a);
    auto *toggle = child<QCheckBox>(u"cropLockSwitch"_s);
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // The click travels from the switch through the panel to the image store and on through the
    // link to the preferences. The default changes even though the panel targets a single photo;
    // the other photo stays unlocked.
    toggle->click();
    EXPECT_TRUE(images->findById(a)->cropLocked());
    EXPECT_FALSE(images->findById(b)->cropLocked());
    EXPECT_TRUE(images->cropLockDefault());
    EXPECT_EQ(prefs->getBool(u"crop_lock_default"_s), true);
    EXPECT_EQ(changes, 1);

    panel();
    // With no photo id the same setter reaches both photos, including the one locked above, and
    // turns the default off again.
    state().setCropLock(false);
    for (const ImageItem &photo : images->images())
        EXPECT_FALSE(photo.cropLocked());
    EXPECT_EQ(prefs->getBool(u"crop_lock_default"_s), false);

    // An id no photo has leaves every photo and the default alone.
    images->setCropLocked(u"gone"_s, true);
    EXPECT_FALSE(images->cropLockDefault());
}

TEST_F(PanelFixture, PositionMovesPhotosOfTheTargetOrientationByTheirSpareRoom)
{
    // An empty offset means the photo is to be left alone: it has the wrong orientation, no spare
    // room along the shift, or no known cell or pixel size.
    struct Case
    {
        const char *tag;
        QSizeF size;
        std::optional<QSizeF> cell;
        double zoom;
        PositionTarget target;
        QPointF shift;
        std::optional<QPointF> offset;
    };
    // The offset runs against the shift: shift 1 moves the image by minus the spare room. The
    // square photo covers 200 x 100 as 200 x 200, so 50 is spare above and below and shift -1
    // gives +50. At zoom 2 the portrait photo is 600 x 900 in a 300 high cell: 300 spare, half of
    // it for shift 0.5, so -150. Zoom 0.8 is raised to 1, leaving 300 x 450 and -75.
    const Case cases[] = {
        // 3000 x 2000 in a 300 x 300 cell: scale 0.15, 450 x 300, 75 spare on each side.
        {"landscape, right edge",
         {3000, 2000},
         QSizeF(300, 300),
         1,
         PositionTarget::landscape,
         {1, 0},
         QPointF(-75, 0)},
        {"landscape, fills the height", {3000, 2000}, QSizeF(300, 300), 1, PositionTarget::landscape, {0, 1}, {}},
        {"square counts as landscape",
         {2000, 2000},
         QSizeF(200, 100),
         1,
         PositionTarget::landscape,
         {0, -1},
         QPointF(0, 50)},
        {"portrait skipped for landscape", {2000, 3000}, QSizeF(300, 300), 1, PositionTarget::landscape, {1, 1}, {}},
        {"portrait, zoom 2",
         {2000, 3000},
         QSizeF(300, 300),
         2,
         PositionTarget::portrait,
         {0, 0.5},
         QPointF(0, -(900 - 300) / 2.0 * 0.5)},
        {"zoom below 1 counts as 1",
         {2000, 3000},
         QSizeF(300, 300),
         0.8,
         PositionTarget::portrait,
         {0, 1},
         QPointF(0, -75)},
        {"cell never laid out", {2000, 3000}, std::nullopt, 1, PositionTarget::portrait, {1, 1}, {}},
        {"no pixel size", {0, 0}, QSizeF(300, 300), 1, PositionTarget::portrait, {1, 1}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        ImageItem::Fields f;
        f.dimensions = c.size;
        f.cropFrameSize = c.cell;
        f.zoom = c.zoom;
        // The calculation needs no panel or store, so it is called directly on a bare item.
        const std::optional<QPointF> offset = magnetPanOffset(ImageItem(f), c.target, c.shift);
        // A mismatch ends the test here, so c.offset is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(offset.has_value(), c.offset.has_value());
        if (offset) {
            EXPECT_NEAR(offset->x(), c.offset->x(), 1e-9);
            EXPECT_NEAR(offset->y(), c.offset->y(), 1e-9);
        }
    }
}

TEST_F(PanelFixture, PadAndArrowsWriteThePhotosOnceAfterTheDebounce)
{
    const QString wide = addPhoto({3000, 2000});
    const QString tall = addPhoto({2000, 3000});
    panel();
    auto *pad = child<PositionPad>(u"positionPad"_s);
    auto *landscape = child<QPushButton>(u"positionLandscape"_s);
    ASSERT_TRUE(pad && landscape);
    // The target chosen here decides which photos the pad moves, so the portrait photo must stay
    // at 0, 0.
    landscape->click();
    EXPECT_EQ(state().positionTarget(), PositionTarget::landscape);
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(132, 66));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(132, 66));
    // The second press falls within the debounce of the first and replaces it. The left end of the
    // pad is shift -1, and with 75 spare at each side the landscape photo moves to +75.
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(0, 66));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(0, 66));
    EXPECT_EQ(images->findById(wide)->panOffset(), QPointF(0, 0)) << "not before 30 ms";
    clock.advance(30ms);
    EXPECT_EQ(images->findById(wide)->panOffset(), QPointF(75, 0)) << "the second position";
    EXPECT_EQ(images->findById(tall)->panOffset(), QPointF(0, 0));
    EXPECT_EQ(changes, 1);

    // One nudge adds 0.08, from -1 to -0.92. The shift changes at once, while the photos wait for
    // the debounce.
    child<QAbstractButton>(u"nudgeRight"_s)->click();
    EXPECT_NEAR(state().shift().x(), -0.92, 1e-9);
    child<QAbstractButton>(u"nudgeCentre"_s)->click();
    EXPECT_EQ(state().shift(), QPointF(0, 0));
    // The centre click replaced the nudge before its write was due, so the photo goes from 75 to
    // 0.
    clock.advance(30ms);
    EXPECT_EQ(images->findById(wide)->panOffset(), QPointF(0, 0));
    EXPECT_EQ(state().shiftOf(PositionTarget::portrait), QPointF(0, 0)) << "each target keeps its own pair";
}

TEST_F(PanelFixture, FrameEffectsNeedAFrameFileAndTintEveryType)
{
    EditSidePanel &p = panel();
    auto *header = child<QPushButton>(u"frameEffectsHeader"_s);
    auto *end = child<QLabel>(u"frameEffectsEnd"_s);
    auto *brightness = child<GradientSlider>(u"frameBrightness"_s);
    ASSERT_TRUE(header && end && brightness);
    EXPECT_EQ(end->text(), u"אין מסגרת"_s);
    header->click();
    EXPECT_TRUE(brightness->isHidden()) << "nothing to expand without a frame file";

    const QString file = folder + u"/frame.png"_s;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(file));
    // Setting the file is asynchronous, so the test waits for the task to succeed before the panel
    // is rebuilt to see the frame.
    ASSERT_TRUE(testing::awaitTask(frames.setFrameFile(FrameType::polaroid, file)));
    p.rebuild();
    header->click();
    EXPECT_FALSE(brightness->isHidden());
    // Emitting the signal bypasses whatever limits the slider itself has. The 1.4 is stored as 1.0
    // and reaches all four frame types, although only the polaroid was given a file.
    emit brightness->valueChanged(1.4);
    for (FrameType type : {FrameType::portrait, FrameType::landscape, FrameType::polaroid, FrameType::strips})
        EXPECT_EQ(frames.brightnessFor(type), 1.0);
    EXPECT_EQ(brightness->look().valueText, u"+100"_s);
    struct Case
    {
        double value;
        const char16_t *text;
    };
    // The text is the value times 100, rounded, with its sign taken before rounding: 0.004 becomes
    // 0.4 and shows as +0, while an exact 0 has no sign.
    for (const Case c : {Case {0.004, u"+0"}, Case {-0.25, u"-25"}, Case {0, u"0"}}) {
        emit brightness->valueChanged(c.value);
        EXPECT_EQ(brightness->look().valueText, QString::fromUtf16(c.text)) << c.value;
    }
}

TEST_F(PanelFixture, ModeSwitchShowsTheSectionsOfTheModeAndBasicEndsTheCompare)
{
    EditSidePanel &p = panel();
    auto *basic = child<QWidget>(u"editPanelBasic"_s);
    auto *advanced = child<QWidget>(u"editPanelAdvanced"_s);
    auto *toggle = child<QAbstractButton>(u"beforeAfterButton"_s);
    ASSERT_TRUE(basic && advanced && toggle);
    // isHidden() reads the widget's own state. isVisible() would also need its ancestors to be
    // shown, which this test does not arrange.
    EXPECT_FALSE(basic->isHidden());
    EXPECT_TRUE(advanced->isHidden());
    EXPECT_TRUE(child<QWidget>(u"beforeAfterToggle"_s)->isHidden());

    int modeChanges = 0;
    QObject::connect(&mode, &EditModeNotifier::changed, [&modeChanges] { ++modeChanges; });
    child<QAbstractButton>(u"editModeBasic"_s)->click();
    EXPECT_EQ(modeChanges, 0) << "the selected option has no action";
    child<QAbstractButton>(u"editModeAdvanced"_s)->click();
    EXPECT_EQ(mode.value(), EditMode::advanced);
    EXPECT_TRUE(basic->isHidden());
    EXPECT_FALSE(advanced->isHidden());
    toggle->click();
    EXPECT_TRUE(looks.showOriginal().value());
    EXPECT_EQ(toggle->toolTip(), u"מציג לפני העריכה — חזרה לאחרי (\\)"_s);

    // Also with the panel closed.
    p.setLook({.open = false, .photoId = std::nullopt});
    // The mode is set on the notifier, not through the panel's buttons. The compare has to end
    // with it because basic mode hides the toggle, which would leave no button there to switch it
    // off.
    mode.setValue(EditMode::basic);
    EXPECT_FALSE(looks.showOriginal().value());
    EXPECT_EQ(toggle->toolTip(), u"לפני העריכה (\\)"_s);
}

TEST_F(PanelFixture, CloseAlwaysAndFullScreenOnlyWithAPhotoTheHostCanOpen)
{
    const QString id = addPhoto();
    int closes = 0;
    int fullScreens = 0;
    EditSidePanel &p = panel(id);
    QObject::connect(&p, &EditSidePanel::onClose, [&closes] { ++closes; });
    QObject::connect(&p, &EditSidePanel::onOpenFullScreen, [&fullScreens] { ++fullScreens; });
    EXPECT_EQ(p.width(), EditSidePanel::kWidth);
    auto *fullScreen = child<QAbstractButton>(u"editPanelFullScreenButton"_s);
    ASSERT_NE(fullScreen, nullptr);
    // Having a photo is not enough: the button stays hidden until the look also says that the host
    // offers full screen.
    EXPECT_TRUE(fullScreen->isHidden());
    child<QAbstractButton>(u"editPanelCloseButton"_s)->click();
    child<QAbstractButton>(u"editPanelCloseText"_s)->click();
    EXPECT_EQ(closes, 2);

    p.setLook({.open = true, .photoId = id, .offersFullScreen = true});
    EXPECT_FALSE(fullScreen->isHidden());
    fullScreen->click();
    EXPECT_EQ(fullScreens, 1);
}

TEST_F(PanelFixture, SwatchesAndBlackAndWhiteGoThroughTheSliderSetter)
{
    const QString id = addPhoto();
    panel(id);
    child<QAbstractButton>(u"frameColorRed"_s)->click();
    // Effect values are doubles, which hold any 32-bit colour exactly, so the cast gives back the
    // full ARGB value. No clock advance is needed because a first step is written at once.
    EXPECT_EQ(quint32(edits->effectsFor(id).valueOf(EffectType::strokeColor)), 0xFFFF3B30u);
    // Ends the window opened by the swatch's write, so the grayscale click below does not meet it.
    clock.advance(16ms);
    m_panel->rebuild();
    EXPECT_TRUE(child<QAbstractButton>(u"frameColorRed"_s)->isChecked());
    EXPECT_FALSE(child<QAbstractButton>(u"frameColorWhite"_s)->isChecked());
    child<QAbstractButton>(u"grayscaleSwitch"_s)->click();
    EXPECT_EQ(edits->effectsFor(id).valueOf(EffectType::grayscale), 1.0);
}

} // namespace
} // namespace tv

namespace tv {
namespace {

TEST_F(PanelFixture, AutoEditRunsOnThePanelsPhotoOnlyAndItsMessageGoesAfterFourSeconds)
{
    // The automatic edit has to read pixels, so this photo gets a real file; the paths made by
    // addPhoto() point to none.
    const QString file = folder + u"/grey.jpg"_s;
    QImage grey(64, 64, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(grey.save(file));
    ImageItem::Fields f;
    f.path = file;
    f.dimensions = QSizeF(64, 64);
    const QString id = images->addCopyOf(ImageItem(f), 1).id();
    const QString other = addPhoto();

    // A photo the event no longer has: the card is off and a run changes
    // no other photo.
    panel(u"gone"_s);
    EXPECT_FALSE(state().canRunAutoEdit());
    EXPECT_FALSE(child<AutoEditCard>(u"autoEditCard"_s)->runButton()->isEnabled());
    QCoro::Task<> nothing = state().runAutoEdit();
    EXPECT_FALSE(state().autoEditRunning());
    EXPECT_FALSE(edits->effectsFor(id).hasEffects());
    EXPECT_FALSE(edits->effectsFor(other).hasEffects());

    panel(id);
    EXPECT_TRUE(child<AutoEditCard>(u"autoEditCard"_s)->runButton()->isEnabled());
    // The coroutine runs inside this call up to its first suspension, so the running state is
    // already set when the call returns.
    QCoro::Task<> run = state().runAutoEdit();
    EXPECT_TRUE(state().autoEditRunning());
    EXPECT_TRUE(child<AutoEditCard>(u"autoEditCard"_s)->look().running);
    QElapsedTimer waited;
    waited.start();
    // The analysis takes real time, which the fake clock does not drive, so the event loop is
    // pumped until it ends. The 20 s limit turns a hung run into a failed expectation instead of a
    // stuck test.
    while (state().autoEditRunning() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(state().autoEditRunning());
    EXPECT_TRUE(edits->effectsFor(id).isNonNeutral(EffectType::sharpness));
    EXPECT_FALSE(edits->effectsFor(other).hasEffects());
    ASSERT_TRUE(state().autoEditMessage());
    EXPECT_TRUE(state().autoEditMessage()->contains(u"חידוד תמונה"_s));
    EXPECT_EQ(changes, 1);
    // The message is timed by the fake clock, so the real wait above has used up none of it: 3999
    // ms leaves it in place and one more makes the full 4000.
    clock.advance(3999ms);
    EXPECT_TRUE(state().autoEditMessage());
    clock.advance(1ms);
    EXPECT_FALSE(state().autoEditMessage());
}

} // namespace
} // namespace tv

namespace tv {
namespace {

TEST_F(PanelFixture, TheResetNoticeStaysUntilItsUndoAndAPresetReachesThePanelsPhoto)
{
    const QString a = addPhoto();
    const QString b = addPhoto();
    QWidget window;
    window.resize(900, 700);
    EditSidePanel &p = panel(a);
    // The notice is shown inside the panel's window, so the panel needs a host that the test can
    // search for it.
    p.setParent(&window);
    window.show();
    edits->setEffect(a, EffectType::contrast, 0.4);
    p.rebuild();
    child<QPushButton>(u"editPanelResetButton"_s)->click();
    EXPECT_FALSE(edits->effectsFor(a).hasEffects());
    auto *notice = window.findChild<QWidget *>(u"appSnackBar"_s);
    ASSERT_NE(notice, nullptr);
    clock.advance(10s);
    QCoreApplication::processEvents();
    // The same pointer shows that the notice is still the first one. The check is fatal because
    // its button is clicked next.
    ASSERT_EQ(window.findChild<QWidget *>(u"appSnackBar"_s), notice) << "it outlives its 6 s";
    notice->findChild<QPushButton *>(u"appSnackBarAction"_s)->click();
    EXPECT_EQ(edits->effectsFor(a).valueOf(EffectType::contrast), 0.4);

    // A preset applied while the panel shows another photo sets that one.
    p.setLook({.open = true, .photoId = b});
    // Both values are on the photo without any clock advance, so a preset does not wait for the
    // slider window.
    state().applySliderValues({{EffectType::exposure, 12.0}, {EffectType::saturation, 0.7}});
    EXPECT_EQ(edits->effectsFor(b).valueOf(EffectType::exposure), 12.0);
    EXPECT_EQ(edits->effectsFor(b).valueOf(EffectType::saturation), 0.7);
    EXPECT_EQ(edits->effectsFor(a).valueOf(EffectType::exposure), 0.0);
    // The window would delete its children when it goes out of scope, while m_panel also owns this
    // one. Detaching it first prevents a double delete.
    p.setParent(nullptr);
}

TEST_F(PanelFixture, StyleChoiceShowsOnlyWithAStyleModelAndSetsTheTargetPhotos)
{
    const QString a = addPhoto();
    const QString b = addPhoto();
    bool loaded = false;
    EditSidePanelLook look;
    look.open = true;
    // Built by hand because panel() sets no style model callbacks. onChanged is not connected on
    // this path either, so changes would stay 0.
    EditSidePanelServices services {*edits, *images, frames, looks, *presets, mode, clock};
    services.styleModelLoaded = [&loaded] { return loaded; };
    m_panel = std::make_unique<EditSidePanel>(services, look);
    auto *row = child<QWidget>(u"styleRow"_s);
    auto *choice = child<QComboBox>(u"styleChoice"_s);
    ASSERT_TRUE(row && choice);
    EXPECT_TRUE(row->isHidden());

    // The callback reads this variable by reference, but the row does not appear until a rebuild
    // asks again.
    loaded = true;
    m_panel->rebuild();
    EXPECT_FALSE(row->isHidden());
    // QComboBox sends activated for a user's choice and not for setCurrentIndex(), so the test
    // emits it. The emit leaves the box's own index alone, so the index checked below has to come
    // from the panel. Entry 1 is the cartoon style and entry 0 removes the style.
    emit choice->activated(1);
    EXPECT_EQ(edits->stylePresetOf(a), StylePreset::cartoon);
    EXPECT_EQ(edits->stylePresetOf(b), StylePreset::cartoon);
    EXPECT_EQ(choice->currentIndex(), 1);
    emit choice->activated(0);
    EXPECT_FALSE(edits->hasStylePreset(a));
    EXPECT_FALSE(edits->hasStylePreset(b));
}

TEST_F(PanelFixture, WithoutAStyleModelTheRowSaysItIsNotInstalled)
{
    addPhoto();
    QString missing;
    EditSidePanelLook look;
    look.open = true;
    EditSidePanelServices services {*edits, *images, frames, looks, *presets, mode, clock};
    services.styleModelLoaded = [] { return false; };
    // An empty text means there is nothing to report yet and keeps the row hidden; a filled one
    // shows the row with the note.
    services.styleModelMissing = [&missing] { return missing; };
    m_panel = std::make_unique<EditSidePanel>(services, look);
    auto *row = child<QWidget>(u"styleRow"_s);
    auto *choice = child<QComboBox>(u"styleChoice"_s);
    auto *note = child<QLabel>(u"styleMissing"_s);
    ASSERT_TRUE(row && choice && note);
    EXPECT_TRUE(row->isHidden()) << "nothing to say while the model is still looked for";

    missing = u"the words /a/b"_s;
    m_panel->rebuild();
    EXPECT_FALSE(row->isHidden());
    EXPECT_FALSE(note->isHidden());
    // The label may carry zero-width spaces, which let a long path wrap, so they are removed
    // before the comparison.
    EXPECT_EQ(note->text().remove(QChar(0x200B)), missing);
    // The row is visible, but the choice inside it must not be usable without a model.
    EXPECT_FALSE(choice->isEnabled());
}

} // namespace
} // namespace tv

namespace tv {
namespace {

// A grey photo file the automatic fix can analyse.
QString addGreyPhoto(ImageStore &images, const QString &folder, int n)
{
    // n names the file and sets the shade, 100 + 10n, so 0, 1 and 2 give 100, 110 and 120. Reusing
    // an n in the same folder overwrites the earlier file.
    const QString file = folder + u"/grey%1.jpg"_s.arg(n);
    QImage grey(64, 64, QImage::Format_RGB32);
    grey.fill(QColor(100 + n * 10, 100 + n * 10, 100 + n * 10));
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
    // QString.
    EXPECT_TRUE(grey.save(file));
    ImageItem::Fields f;
    f.path = file;
    f.dimensions = QSizeF(64, 64);
    return images.addCopyOf(ImageItem(f), 1).id();
}

TEST_F(PanelFixture, TheAutoEditIsABatchInTheChipAndItsStopWritesTheEarlierValuesBack)
{
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << addGreyPhoto(*images, folder, i);
    // An edit made before the run shows that stopping restores earlier values instead of clearing
    // the photo.
    edits->setEffect(ids[0], EffectType::contrast, 0.4);
    QWidget window;
    window.resize(900, 900);
    EditSidePanel &p = panel();
    p.setParent(&window);
    window.show();
    auto *chip = child<ProcessingChip>(u"processingChip"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->state().shown());

    // Stopped once the second photo is analysed: the first is fixed by
    // then.
    std::vector<BatchProgress> seen;
    bool stopped = false;
    // The window is the context object, so the connection ends with it and the slot cannot outlive
    // the locals it captures by reference for longer than that.
    QObject::connect(&looks, &LrLookService::changed, &window, [&] {
        // The signal can also come without new progress, so a value equal to the last one is not
        // recorded again.
        if (looks.batchProgress() && (seen.empty() || seen.back() != *looks.batchProgress()))
            seen.push_back(*looks.batchProgress());
        if (!stopped && looks.batchProgress() && looks.batchProgress()->done == 2) {
            // Set before the click, because the stop can raise the same signal again while this
            // slot is still running.
            stopped = true;
            EXPECT_TRUE(chip->state().shown()) << "a batch shows at once";
            EXPECT_EQ(chip->labelText(), u"עריכה אוטומטית"_s);
            EXPECT_EQ(chip->countText(), u"2/3"_s);
            // Shows that the first photo really was changed, without which the restore checked
            // after the run would prove nothing.
            EXPECT_TRUE(edits->effectsFor(ids[0]).isNonNeutral(EffectType::sharpness));
            chip->stopButton()->click();
        }
    });
    QCoro::Task<> run = state().runAutoEdit();
    EXPECT_TRUE(state().autoEditRunning());
    EXPECT_EQ(looks.runningBatches(), 1);
    // Called while the first run is active, this must return without opening another batch.
    QCoro::Task<> second = state().runAutoEdit();
    EXPECT_EQ(looks.runningBatches(), 1) << "no second run while a batch runs";
    QElapsedTimer waited;
    waited.start();
    while (looks.runningBatches() > 0 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Fatal, because the checks below describe a stopped run and would mean nothing after one that
    // finished normally.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(looks.runningBatches(), 0);
    EXPECT_EQ(seen.front(), (BatchProgress {0, 3}));
    EXPECT_FALSE(state().autoEditRunning());
    EXPECT_FALSE(state().autoEditMessage()) << "a stopped run reports nothing";
    EXPECT_EQ(edits->effectsFor(ids[0]).valueOf(EffectType::contrast), 0.4);
    EXPECT_FALSE(edits->effectsFor(ids[0]).isNonNeutral(EffectType::sharpness)) << "the fixed photo is put back";
    for (const QString &id : ids.mid(1))
        EXPECT_FALSE(edits->effectsFor(id).hasEffects());
    auto *notice = window.findChild<QWidget *>(u"appSnackBar"_s);
    ASSERT_NE(notice, nullptr);
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel *label : notice->findChildren<QLabel *>())
            out << label->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains(u"העיבוד נעצר — התמונות חזרו למצב הקודם"_s)) << texts.join(u'|').toStdString();
    clock.advance(2999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.findChild<QWidget *>(u"appSnackBar"_s) && notice->isVisible());
    clock.advance(1s);
    // Delivers pending deleteLater() calls now; with no outer event loop running, they might
    // otherwise stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old notice pointer may be dangling by this point, so the widget is looked up afresh.
    // Either a deleted notice or a hidden one passes.
    QPointer<QWidget> later(window.findChild<QWidget *>(u"appSnackBar"_s));
    EXPECT_TRUE(!later || !later->isVisible()) << "the notice goes after 3 s";
    p.setParent(nullptr);
}

TEST_F(PanelFixture, AnAutoEditThatThrowsEndsItsBatchAndTheNextOneRuns)
{
    // Both targets are tried, the panel's own photo and all photos, and both must recover in the
    // same way.
    for (const bool onePhoto : {true, false}) {
        SCOPED_TRACE(onePhoto ? "the panel's photo" : "all photos");
        const QString id = addGreyPhoto(*images, folder, onePhoto ? 1 : 2);
        panel(onePhoto ? std::optional<QString>(id) : std::nullopt);
        // The fix's write is the step that fails, the first time only.
        bool thrown = false;
        // The slot runs inside the store's write, so its exception comes out of that write.
        // std::exchange returns the old flag while setting it, so the first change throws and
        // later ones pass.
        const QMetaObject::Connection failing
            = QObject::connect(&edits->photoRevisionOf(id), &IntNotifier::changed, [&thrown] {
                  if (!std::exchange(thrown, true))
                      throw std::runtime_error("disk gone");
              });
        auto runToTheEnd = [this] {
            QCoro::Task<> run = state().runAutoEdit();
            QElapsedTimer waited;
            waited.start();
            while (state().autoEditRunning() && waited.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        runToTheEnd();
        EXPECT_TRUE(thrown);
        EXPECT_FALSE(state().autoEditRunning());
        EXPECT_EQ(looks.runningBatches(), 0) << "the chip goes";
        // The failure is reported with the text for a photo that could not be analysed, and the
        // panel is ready for another run.
        EXPECT_EQ(state().autoEditMessage(), std::optional<QString>(u"לא ניתן לנתח את התמונה"_s));
        EXPECT_TRUE(state().canRunAutoEdit());

        // The failing connection is still in place but has already thrown once, so this run can
        // write its fix. Its message must differ from the failure text.
        runToTheEnd();
        EXPECT_FALSE(state().autoEditRunning());
        EXPECT_EQ(looks.runningBatches(), 0);
        EXPECT_TRUE(edits->effectsFor(id).isNonNeutral(EffectType::sharpness)) << "the second run fixes the photo";
        ASSERT_TRUE(state().autoEditMessage());
        EXPECT_NE(*state().autoEditMessage(), u"לא ניתן לנתח את התמונה"_s);
        // The slot refers to thrown, which ends with this pass of the loop, so it must be
        // disconnected before then.
        QObject::disconnect(failing);
        // Without this the all-photos pass would also work on the photo left from the pass before.
        images->removeById(id);
    }
}

TEST_F(PanelFixture, AnAutoEditForAPhotoTheEventNoLongerHasDoesNothing)
{
    // The photo has a readable file and could be fixed if it were picked by mistake, which gives
    // the last check its meaning.
    const QString a = addGreyPhoto(*images, folder, 1);
    panel(u"gone"_s);
    QCoro::Task<> run = state().runAutoEdit();
    // The run stops before it opens a batch, so the processing chip has nothing to show.
    EXPECT_EQ(looks.runningBatches(), 0);
    EXPECT_FALSE(state().autoEditRunning());
    EXPECT_FALSE(edits->effectsFor(a).hasEffects()) << "never the store's first photo";
}

} // namespace
} // namespace tv
