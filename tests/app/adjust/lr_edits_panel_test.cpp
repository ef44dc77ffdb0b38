// The camera-raw panel and its automatic enhancement against the real look
// service, the real develop workers and the real host for their bakes:
// sliders driven by synthetic pointer events, bake delays on a fake clock,
// the resets, what outlives the panel, and the enhancement's loops, stop
// and failures.

#include "app/adjust/auto_edit_card.h"
#include "app/adjust/lr_edits_panel.h"
#include "app/adjust/processing_chip.h"
#include "app/core/fake_clock.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::awaitTask;
using testing::spinUntil;

// Runs an action of the panel to its end; false when it did not end in
// time.
bool finish(QCoro::Task<> task)
{
    // awaitTask() hands back the task's result, or nothing on a timeout, so a task without a
    // result is wrapped in one that returns true. The inner task is a parameter, not a capture, so
    // the coroutine's own frame keeps it alive while it is suspended.
    auto done = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    return awaitTask(done(std::move(task))).value_or(false);
}

// Several rounds, since handling one event can post another. It does not wait for the worker pool:
// results from there need spinUntil().
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// `held` is the set of buttons down after the event, so a release passes none while a press and a
// move pass the left one. A move has no button of its own. sendEvent() delivers at once, so the
// caller can check the outcome on its next line.
void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Holds the real store, workers and look service around a fake clock. A test adds photos, calls
// mount() for a panel and then moves the clock by hand. Delays pass only through clock.advance(),
// while decoding and baking take real time on the workers and are waited for with spinUntil() or
// finish().
class LrEditsFixture : public ::testing::Test
{
public:
    LrEditsFixture() { makeLooks(dir.filePath(u"support"_s)); }
    // The panel goes first because it was built on the service, the store and the clock. The panel
    // memory is global to the process, so without clearing it one test's open sections and
    // strength would reach the next.
    ~LrEditsFixture() override
    {
        m_panel.reset();
        lrEditsPanelMemory() = {};
    }

    // Replaces the service, so it has to be called before mount(): a panel already built keeps its
    // reference to the old one. The links are plain pointers to the fixture's members, which
    // therefore have to outlive the service.
    void makeLooks(const QString &support)
    {
        LrLookService::Links links;
        links.images = &images;
        links.workers = &pool;
        links.clock = &clock;
        links.supportFolder = support;
        links.neutralValue = [](const QString &key) { return lrNeutralValue(key); };
        looks = std::make_unique<LrLookService>(std::move(links));
    }
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. On
    // failure the test goes on with an empty item.
    ImageItem addPhoto(const QString &name, int width = 64, int height = 48)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), width, height));
        auto added = awaitTask(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : ImageItem();
    }
    // Puts an item in the store whose file is plain text. The item is built by hand instead of
    // going through addImageFile(), and its size of 64 x 48 is merely stated.
    ImageItem addBrokenPhoto(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a photo");
        file.close();
        ImageItem::Fields f;
        f.path = path;
        f.dimensions = QSizeF(64, 48);
        return images.addCopyOf(ImageItem(f), 1);
    }
    // A test's ImageItem is a copy from the time it was added, and a bake changes the path of the
    // stored one. Looking it up again by id gives the present state; value() throws if the photo
    // has been removed.
    ImageItem now(const ImageItem &photo) const { return images.findById(photo.id()).value(); }
    // A bake shows in the item's path, which then points into the folder of baked looks.
    bool baked(const ImageItem &photo) const { return now(photo).path().contains(u"lightroom_looks"_s); }

    // Destroys the previous panel before building the next, so references from an earlier mount()
    // are dead afterwards, and connections that use the panel as their context end with it.
    // Without an id the panel has no photo of its own, and an enhancement then covers all photos
    // in the store.
    LrEditsPanel &mount(std::optional<QString> photoId = std::nullopt)
    {
        m_panel.reset();
        m_panel = std::make_unique<LrEditsPanel>(*looks, images, photoId, clock);
        m_panel->resize(290, 1600);
        // Needed for the isVisible() checks, since children of a hidden window count as not
        // visible.
        m_panel->show();
        m_panel->state()->showNotice = [this](const QString &text) { notices << text; };
        settle();
        return *m_panel;
    }
    LrEditsPanelState &state() { return *m_panel->state(); }
    static const LrSliderSpec &spec(const QString &key) { return *lrSliderSpecsByKey().constFind(key); }

    // Members are destroyed in reverse order. The panel, declared last, goes before the service,
    // and the service before the store, the pool and the clock it points to. The host comes before
    // the pool because the pool is built with its messenger.
    QTemporaryDir dir;
    FakeClock clock;
    testing::HostHarness host;
    LrWorkerPool pool {{.messenger = host.messenger(), .workerCount = 2}};
    ImageStore images {clock};
    std::unique_ptr<LrLookService> looks;
    QStringList notices;
    std::unique_ptr<LrEditsPanel> m_panel;
};

// Follows one drag through the panel, the service and the bake. The clock is stepped to 1 ms
// before each deadline and then past it, so a delay that is too short fails as well as one that is
// too long.
TEST_F(LrEditsFixture, ADragShowsItsValuePreviewsAt720AndBakesLateWhileDraggingSoonAfterRelease)
{
    const ImageItem photo = addPhoto(u"a.jpg"_s);
    LrEditsPanel &panel = mount(photo.id());
    LrSliderRow *row = panel.row(u"Exposure2012"_s);
    ASSERT_NE(row, nullptr);
    QSlider *slider = row->slider();
    ASSERT_TRUE(slider->isVisible());
    const QPoint middle(slider->width() / 2, slider->height() / 2);
    sendMouse(slider, QEvent::MouseButtonPress, middle, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, middle + QPoint(30, 0), Qt::LeftButton);
    const double dragged = row->value();
    ASSERT_GT(dragged, 0);
    EXPECT_EQ(row->valueText(), spec(u"Exposure2012"_s).formatValue(dragged));
    EXPECT_EQ(state().liveValues().at(u"Exposure2012"_s), dragged);
    // While dragging, the value is in two places: the panel's live values and the look in the
    // service, which the preview is drawn from.
    ASSERT_NE(looks->lookFor(now(photo)), nullptr);
    EXPECT_EQ(looks->lookFor(now(photo))->values.at(u"Exposure2012"_s), dragged);
    EXPECT_EQ(looks->previewEdges()[photo.id()], 720);

    // Each step of the drag pushes the bake 2.5 s further out.
    clock.advance(2000ms);
    // This step comes at 2000 ms and moves the bake from 2500 to 4500 ms. The checks at 4000 and
    // 4499 ms would both find a bake running if the first deadline still held.
    sendMouse(slider, QEvent::MouseMove, middle + QPoint(40, 0), Qt::LeftButton);
    clock.advance(2000ms);
    settle();
    EXPECT_EQ(looks->bakesRunning(), 0);
    EXPECT_FALSE(baked(photo));
    clock.advance(499ms);
    settle();
    EXPECT_EQ(looks->bakesRunning(), 0) << "2.5 s after the last step, not before";

    // The release at 4499 ms has to replace the drag's deadline, not add to it. A leftover timer
    // would start the bake 1 ms later, which the check after 449 ms would catch. The new deadline
    // is 450 ms after the release.
    sendMouse(slider, QEvent::MouseButtonRelease, middle + QPoint(40, 0), Qt::NoButton);
    const double released = row->value();
    EXPECT_TRUE(state().liveValues().empty()) << "the display falls back to the look";
    EXPECT_EQ(looks->currentValue(now(photo), u"Exposure2012"_s), released);
    clock.advance(449ms);
    settle();
    EXPECT_EQ(looks->bakesRunning(), 0);
    clock.advance(1ms);
    // The clock only starts the bake. The work itself runs on the pool, so its end is waited for
    // in real time.
    ASSERT_TRUE(spinUntil([&] { return baked(photo); }));
    EXPECT_EQ(row->valueText(), spec(u"Exposure2012"_s).formatValue(released));
}

TEST_F(LrEditsFixture, ALookWaitingForItsBakeShowsInTheChipAfterItsDelayAndGoesWhenBaked)
{
    const ImageItem photo = addPhoto(u"a.jpg"_s);
    ProcessingChip chip(clock);
    chip.show();
    // The chip is the context object, so the connection ends when the chip is destroyed at the end
    // of the test, before the service.
    QObject::connect(looks.get(), &LrLookService::changed, &chip,
                     [&] { chip.setInputs(processingChipInputs(*looks)); });
    // An interactive change gets the long delay of a drag, 2.5 s, which leaves time for the chip
    // to appear at 0.9 s while the photo is still unbaked.
    looks->applyValues({photo}, {{u"Exposure2012"_s, 0.5}}, {.preview = true, .interactive = true});
    EXPECT_EQ(looks->pendingCount(), 1);
    EXPECT_FALSE(chip.state().shown());
    clock.advance(900ms);
    EXPECT_TRUE(chip.state().shown());
    EXPECT_EQ(chip.labelText(), u"מעבד תמונה"_s);
    EXPECT_EQ(chip.countText(), QString()) << "no count for one photo";
    EXPECT_FALSE(baked(photo));
    // Brings the total to 2.9 s, past the 2.5 s delay. The chip has to go together with the
    // finished bake, so both are awaited in one condition.
    clock.advance(2s);
    ASSERT_TRUE(spinUntil([&] { return baked(photo) && !chip.state().shown(); }));

    // Several waiting: the label counts them.
    QList<ImageItem> more;
    for (int i = 0; i < 5; ++i)
        more << addPhoto(u"m%1.jpg"_s.arg(i));
    looks->applyValues(more, {{u"Contrast2012"_s, 10}}, {.preview = false, .batch = false});
    // Reads the inputs directly instead of the chip, so the 0.9 s before the chip shows plays no
    // part.
    EXPECT_EQ(processingChipInputs(*looks).label, u"מעבד 5 תמונות"_s);
}

TEST_F(LrEditsFixture, ResetsAndAPanelWithoutAPhoto)
{
    // Taken from the slider table so that the check after each row covers the whole group,
    // whichever tab a slider is on.
    const QStringList hsl = [] {
        QStringList keys;
        for (const LrSliderGroup &group : lrSliderSpecs())
            if (group.key == u"hsl"_s)
                for (const LrSliderSpec &s : group.sliders)
                    keys << s.key;
        return keys;
    }();
    ASSERT_EQ(hsl.size(), 24);
    // The result is used without comparing it to the end because the 24 keys found above already
    // prove that the group exists.
    const LrSliderGroup &hslGroup = *std::find_if(lrSliderSpecs().begin(), lrSliderSpecs().end(),
                                                  [](const LrSliderGroup &g) { return g.key == u"hsl"_s; });
    const struct
    {
        const char *tag;
        bool photo;
        LrValues before;
        // Runs after the panel is mounted, with the values in `before` already applied to the
        // photo.
        std::function<void(LrEditsFixture &, LrEditsPanel &)> act;
        // The look's values after; none: no look at all.
        std::optional<LrValues> after;
    } rows[] = {
        {"double-click on the label line",
         true,
         {{u"Exposure2012"_s, 1.0}, {u"Contrast2012"_s, 20}},
         [](LrEditsFixture &, LrEditsPanel &p) {
             // The reset takes the key out of the look instead of writing a zero, so only the
             // contrast is expected to remain.
             QWidget *line = p.row(u"Exposure2012"_s)->labelLine();
             QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(line->mapToGlobal(QPoint(5, 5))),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(line, &click);
         },
         LrValues {{u"Contrast2012"_s, 20}}},
        {"double tap on the slider, 30 ms after the release",
         true,
         {{u"Exposure2012"_s, 1.0}},
         [](LrEditsFixture &f, LrEditsPanel &p) {
             QSlider *slider = p.row(u"Exposure2012"_s)->slider();
             // Right of the middle, so the first tap itself sets a value other than zero and the
             // reset has something to undo. The second tap lands 10 pixels further on and still
             // counts as the same double tap.
             const QPoint at(slider->width() * 3 / 5, slider->height() / 2);
             sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
             sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
             f.clock.advance(100ms);
             sendMouse(slider, QEvent::MouseButtonPress, at + QPoint(10, 0), Qt::LeftButton);
             EXPECT_TRUE(p.row(u"Exposure2012"_s)->resetArmed());
             sendMouse(slider, QEvent::MouseButtonRelease, at + QPoint(10, 0), Qt::NoButton);
             // The reset waits 30 ms after the second release: at 29 ms the look is still there,
             // at 30 ms it is gone. Exposure was its only value, so no look remains at all.
             f.clock.advance(29ms);
             EXPECT_NE(f.looks->lookFor(f.images.images().first()), nullptr);
             f.clock.advance(1ms);
         },
         std::nullopt},
        {"two taps 401 ms apart are no double tap",
         true,
         {{u"Contrast2012"_s, 20}},
         [](LrEditsFixture &f, LrEditsPanel &p) {
             // Tapping the exact middle leaves the exposure neutral, so the look should still hold
             // only its contrast. The final 100 ms is well past the 30 ms after which a wrongly
             // armed reset would have acted.
             QSlider *slider = p.row(u"Exposure2012"_s)->slider();
             const QPoint at(slider->width() / 2, slider->height() / 2);
             sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
             sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
             f.clock.advance(401ms);
             sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton);
             EXPECT_FALSE(p.row(u"Exposure2012"_s)->resetArmed());
             sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::NoButton);
             f.clock.advance(100ms);
         },
         LrValues {{u"Contrast2012"_s, 20}}},
        {"the HSL section's reset reaches tabs not shown",
         true,
         {{u"HueAdjustmentRed"_s, 30}, {u"LuminanceAdjustmentBlue"_s, -40}, {u"Exposure2012"_s, 0.5}},
         [&hslGroup](LrEditsFixture &f, LrEditsPanel &p) {
             // Opens the section and shows its first tab, while the changed blue luminance belongs
             // to another one. The reset has to work on the section's whole slider list, not on
             // the rows in view, and must leave the exposure alone.
             f.state().toggleSection(u"hsl"_s);
             f.state().selectHslTab(0);
             ASSERT_TRUE(p.sectionReset(u"hsl"_s)->isVisible());
             EXPECT_TRUE(f.state().sectionHasChanges(hslGroup));
             p.sectionReset(u"hsl"_s)->click();
         },
         LrValues {{u"Exposure2012"_s, 0.5}}},
        {"reset all drops the look",
         true,
         {{u"Exposure2012"_s, 0.5}, {u"Vibrance"_s, 10}},
         [](LrEditsFixture &f, LrEditsPanel &p) {
             EXPECT_FALSE(p.resetAllButton()->isVisible()) << "not while the look waits for its bake";
             // Lets the delay run out so that the bake can start. The button appears only once
             // nothing is pending, and rebuild() brings the panel up to date before it is read.
             f.clock.advance(1s);
             ASSERT_TRUE(spinUntil([&] { return f.looks->pendingCount() == 0; }));
             p.rebuild();
             ASSERT_TRUE(p.resetAllButton()->isVisible());
             p.resetAllButton()->click();
         },
         std::nullopt},
        {"no photo: the drag shows, nothing is applied, the release goes back",
         false,
         {},
         [](LrEditsFixture &f, LrEditsPanel &p) {
             EXPECT_FALSE(p.resetAllButton()->isVisible());
             EXPECT_FALSE(p.autoEditCard()->look().enabled);
             LrSliderRow *row = p.row(u"Exposure2012"_s);
             EXPECT_EQ(row->value(), 0);
             QSlider *slider = row->slider();
             const QPoint middle(slider->width() / 2, slider->height() / 2);
             sendMouse(slider, QEvent::MouseButtonPress, middle, Qt::LeftButton);
             sendMouse(slider, QEvent::MouseMove, middle + QPoint(30, 0), Qt::LeftButton);
             // The value moves although there is no photo to write it to, because the row reads
             // the live values first. The release clears them, which takes the row back to 0.
             EXPECT_GT(row->value(), 0);
             sendMouse(slider, QEvent::MouseButtonRelease, middle + QPoint(30, 0), Qt::NoButton);
             EXPECT_EQ(row->value(), 0);
             EXPECT_EQ(f.looks->pendingCount(), 0);
             // With no photo these two only have to return without doing harm.
             f.state().resetAll();
             f.state().resetSection(lrSliderSpecs().first());
         },
         std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // Every row starts with an empty store and a fresh panel memory. Otherwise the section
        // opened by the HSL row would already be open for the rows after it, and images().first()
        // could be an older photo.
        for (const ImageItem &photo : images.images())
            images.removeById(photo.id());
        lrEditsPanelMemory() = {};
        std::optional<ImageItem> photo;
        // The rows share one folder, so the file name is taken from the first 12 characters of the
        // tag. A new tag has to differ from the others within those characters.
        if (row.photo)
            photo = addPhoto(QString::fromLatin1(row.tag).left(12).replace(u' ', u'_') + u".jpg"_s);
        if (photo && !row.before.empty())
            looks->applyValues({*photo}, row.before);
        LrEditsPanel &p = mount(photo ? std::optional<QString>(photo->id()) : std::nullopt);
        row.act(*this, p);
        settle();
        if (!photo)
            continue;
        const LookAssignment *look = looks->lookFor(now(*photo));
        // No value means that the look itself must be gone, which is not the same as a look with
        // an empty set of values.
        if (!row.after) {
            EXPECT_EQ(look, nullptr);
            continue;
        }
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->values, *row.after);
        for (const QString &key : hsl)
            EXPECT_EQ(looks->currentValue(now(*photo), key), 0) << key.toStdString();
    }
}

TEST_F(LrEditsFixture, SectionsTheHslTabAndTheStrengthOutliveThePanel)
{
    addPhoto(u"a.jpg"_s);
    LrEditsPanel &first = mount();
    EXPECT_TRUE(first.row(u"Exposure2012"_s)->isVisible()) << "basic starts open";
    EXPECT_FALSE(first.row(u"ParametricShadows"_s)->isVisible());
    // Each click changes one thing the memory has to keep: curve opens, basic closes, HSL opens
    // and its third tab is chosen. The strength is reported through the card as if its control had
    // been moved.
    first.sectionHeader(u"curve"_s)->click();
    first.sectionHeader(u"basic"_s)->click();
    first.sectionHeader(u"hsl"_s)->click();
    first.hslTabChip(2)->click();
    first.autoEditCard()->strengthChanged(0.5);

    // From here on `first` refers to a destroyed panel. Whatever the new one shows can only have
    // come from the shared memory.
    LrEditsPanel &second = mount();
    EXPECT_TRUE(second.row(u"ParametricShadows"_s)->isVisible());
    EXPECT_FALSE(second.row(u"Exposure2012"_s)->isVisible());
    EXPECT_TRUE(second.hslTabChip(2)->isChecked());
    EXPECT_TRUE(second.row(u"LuminanceAdjustmentRed"_s)->isVisible());
    EXPECT_FALSE(second.row(u"HueAdjustmentRed"_s)->isVisible());
    EXPECT_EQ(second.autoEditCard()->look().strength, 0.5);
}

TEST_F(LrEditsFixture, EnhancingOnePhotoAppliesAndBakesWithoutProgress)
{
    const ImageItem photo = addPhoto(u"a.jpg"_s, 320, 240);
    addPhoto(u"other.jpg"_s);
    mount(photo.id());
    bool progressSeen = false;
    // Listens to every change instead of checking at the end, since a progress shown only briefly
    // would be gone by then.
    QObject::connect(looks.get(), &LrLookService::changed, m_panel.get(),
                     [&] { progressSeen = progressSeen || looks->batchProgress().has_value(); });
    // The task starts running at the call, before anything awaits it, so the busy state and the
    // label can be checked before finish() takes it to its end.
    auto run = state().runAutoEnhance();
    EXPECT_TRUE(state().enhancing());
    EXPECT_EQ(looks->batchLabel(), u"עריכה אוטומטית"_s);
    ASSERT_TRUE(finish(std::move(run)));
    EXPECT_FALSE(state().enhancing());
    EXPECT_FALSE(progressSeen);
    // The clock is never advanced in this test, so the bake cannot be waiting for one of the usual
    // delays.
    EXPECT_TRUE(baked(photo)) << "one photo is baked before the run ends";
    const LookAssignment *look = looks->lookFor(now(photo));
    ASSERT_NE(look, nullptr);
    EXPECT_FALSE(look->values.empty());
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    EXPECT_EQ(looks->lookFor(images.images()[1]), nullptr) << "only the panel's photo";
}

TEST_F(LrEditsFixture, EnhancingThreePhotosRunsTwoLoopsToThreeOfThree)
{
    QList<ImageItem> photos;
    for (int i = 0; i < 3; ++i)
        photos << addPhoto(u"p%1.jpg"_s.arg(i));
    mount();
    std::vector<BatchProgress> seen;
    QObject::connect(looks.get(), &LrLookService::changed, m_panel.get(), [&] {
        // The signal also comes for changes other than progress, so equal neighbours are stored
        // once. A skipped step or a count going backwards would still show in the list.
        if (looks->batchProgress() && (seen.empty() || seen.back() != *looks->batchProgress()))
            seen.push_back(*looks->batchProgress());
    });
    ASSERT_TRUE(finish(state().runAutoEnhance()));
    const std::vector<BatchProgress> expected = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(seen, expected);
    for (const ImageItem &photo : photos) {
        const LookAssignment *look = looks->lookFor(now(photo));
        ASSERT_NE(look, nullptr);
        EXPECT_TRUE(look->batch) << "baked on demand";
    }
    EXPECT_EQ(looks->runningBatches(), 0);
}

TEST_F(LrEditsFixture, TheStopBringsTheEarlierLooksBack)
{
    QList<ImageItem> photos;
    for (int i = 0; i < 3; ++i)
        photos << addPhoto(u"p%1.jpg"_s.arg(i));
    // Gives the first photo a baked look from before the run. The stop has to bring this one back,
    // while the other two have none to return to.
    looks->applyValues({photos[0]}, {{u"Exposure2012"_s, 1.0}});
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return baked(photos[0]); }));
    ASSERT_TRUE(spinUntil([&] { return looks->pendingCount() == 0; }));
    mount();
    ProcessingChip chip(clock);
    chip.show();
    bool stopped = false;
    // Stops from inside the signal at two of three, so the stop arrives while the run is still
    // going. The flag is set before the click because the click itself can cause further signals,
    // which would otherwise stop it again.
    QObject::connect(looks.get(), &LrLookService::changed, m_panel.get(), [&] {
        chip.setInputs(processingChipInputs(*looks));
        if (!stopped && looks->batchProgress() && looks->batchProgress()->done == 2) {
            stopped = true;
            chip.stopButton()->click();
        }
    });
    QObject::connect(&chip, &ProcessingChip::stopRequested, looks.get(), &LrLookService::cancelProcessing);
    // A stopped run still has to end by itself, or finish() would time out.
    ASSERT_TRUE(finish(state().runAutoEnhance()));
    ASSERT_TRUE(stopped);
    const LookAssignment *first = looks->lookFor(now(photos[0]));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->values, (LrValues {{u"Exposure2012"_s, 1.0}}));
    for (const ImageItem &photo : photos.mid(1))
        EXPECT_EQ(looks->lookFor(now(photo)), nullptr);
    EXPECT_TRUE(notices.isEmpty()) << "a stop is no failure";
}

TEST_F(LrEditsFixture, NothingDecodableSaysSoOnce)
{
    addBrokenPhoto(u"a.jpg"_s);
    addBrokenPhoto(u"b.jpg"_s);
    mount();
    ASSERT_TRUE(finish(state().runAutoEnhance()));
    // Two photos fail but the list holds exactly one notice, so the failure is reported per run
    // and not per photo.
    EXPECT_EQ(notices, QStringList {u"לא ניתן לנתח את התמונה"_s});
    EXPECT_FALSE(state().enhancing());
}

TEST_F(LrEditsFixture, AFailedBakeIsNoEnhancementAndThePhotoKeepsItsFile)
{
    // The folder for baked looks cannot be made: a file stands in its way.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the service before the panel is mounted. A folder cannot be created below a plain
    // file, so the photo decodes normally and only the saving fails, which is why the notice
    // differs from the one for photos that cannot be analysed.
    makeLooks(dir.filePath(u"blocked/support"_s));
    const ImageItem photo = addPhoto(u"a.jpg"_s, 320, 240);
    mount(photo.id());
    ASSERT_TRUE(finish(state().runAutoEnhance()));
    EXPECT_EQ(notices, QStringList {u"לא ניתן לשמור את העריכה האוטומטית"_s});
    // The item must still point to the original file, not to a baked one that was never written.
    EXPECT_EQ(now(photo).path(), photo.path());
    EXPECT_EQ(looks->pendingCount(), 0) << "the chip goes";
    EXPECT_FALSE(processingChipInputs(*looks).busy);
}

} // namespace
} // namespace tv
