// The controller's caption operations: where a new caption goes and how it
// is coloured for the page under it, and that a change or removal keeps the
// other captions, their order and the undo history whole.

#include "app/collage/collage_controller.h"
#include "app/core/fake_clock.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Fifteen wide and ten high, so the page lies flat.
const MagnetSize kSize {u"size_10x15"_s, u"10x15"_s, 15, 10, false};

class CaptionsTest : public ::testing::Test
{
protected:
    CaptionsTest() { controller = make(); }

    std::unique_ptr<CollageController> make()
    {
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = QString::fromStdString(makeTempDir("captions")) + u"/current_collage.json"_s;
        links.decoder = fake.decoder();
        links.seed = 3;
        return std::make_unique<CollageController>(std::move(links));
    }

    // Must run before a test uses project(), which stays null until the restore is done. The inner
    // coroutine captures nothing and takes the controller as a parameter, so it doesn't depend on
    // the lambda object living on.
    CollageController &ready()
    {
        auto restore = [](CollageController &c) -> QCoro::Task<bool> {
            QCoro::Task<> running = c.restoreOrCreate(kSize);
            co_await running;
            co_return true;
        };
        awaitTask(restore(*controller));
        return *controller;
    }

    // Caption texts in list order. It dereferences the project, so it needs ready() first.
    QStringList texts() const
    {
        QStringList out;
        for (const CollageCaption &caption : controller->project()->texts())
            out << caption.text;
        return out;
    }

    FakeClock clock;
    FakeDecoder fake;
    // Declared last so that it is destroyed first, while the clock its links point to still
    // exists.
    std::unique_ptr<CollageController> controller;
};

TEST_F(CaptionsTest, TheFirstCaptionReadsOnThePageUnderIt)
{
    struct Case
    {
        const char *name;
        std::uint32_t bg;
        bool photo;
        std::uint32_t color;
        bool shadow;
    };
    // Dark text without a shadow is expected in one case, a light page with no photo. The second
    // row keeps the white page and adds one photo, and that alone turns the text white and gives
    // it a shadow.
    const Case cases[] = {
        {"white and empty", 0xFFFFFFFFu, false, 0xFF222222u, false},
        {"white with a photo", 0xFFFFFFFFu, true, 0xFFFFFFFFu, true},
        {"black and empty", 0xFF000000u, false, 0xFFFFFFFFu, true},
        // Luminance 0.52: not light enough for dark text.
        {"mid grey and empty", 0xFFC0C0C0u, false, 0xFFFFFFFFu, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new controller for each case keeps the caption list empty, so the caption is a first
        // one and lands at 0.88 each time.
        controller = make();
        CollageController &c = ready();
        CollageProject page = c.project()->copyWith({.bg = test.bg});
        if (test.photo)
            page = page.withSlot(2, CollageSlot::forPhoto(u"/p/a.jpg"_s, 40, 30));
        // The page has to be in place before addCaption, because the colour is picked from the
        // page as it stands at that moment.
        c.setProject(page);
        const QString id = c.addCaption(u"מזל טוב"_s);
        const CollageCaption caption = c.project()->texts().last();
        EXPECT_EQ(caption.id, id);
        EXPECT_EQ(caption.color, test.color);
        EXPECT_EQ(caption.shadow, test.shadow);
        EXPECT_TRUE(caption.bold);
        EXPECT_FALSE(caption.bg);
        EXPECT_FALSE(caption.font);
        EXPECT_DOUBLE_EQ(caption.cx, 0.5);
        EXPECT_DOUBLE_EQ(caption.cy, 0.88);
        EXPECT_DOUBLE_EQ(caption.fs, 0.07);
    }
}

TEST_F(CaptionsTest, LaterCaptionsStepDownTheMiddleAndAreSelected)
{
    CollageController &c = ready();
    // Selected before the listener is connected, so it adds nothing to notes. It also gives
    // addCaption a cell selection to drop, which the check on selectedSlotIndex needs.
    c.selectSlot(1);
    int notes = 0;
    QObject::connect(&c, &CollageController::changed, [&] { ++notes; });
    QStringList ids;
    for (int i = 0; i < 6; ++i)
        ids << c.addCaption(u"t%1"_s.arg(i));
    // After the first, the heights follow 0.5 + 0.08 * (n % 4), with n captions already there: n =
    // 1 gives 0.58, n = 3 gives 0.74, n = 4 is back at 0.5 and n = 5 repeats 0.58.
    const double heights[] = {0.88, 0.58, 0.66, 0.74, 0.5, 0.58};
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(c.project()->texts().at(i).cy, heights[i]) << i;
    EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size());
    EXPECT_EQ(c.selectedCaptionId(), ids.last());
    EXPECT_FALSE(c.selectedSlotIndex());
    // Each addition is one step, and the listeners hear of the selection too.
    EXPECT_EQ(c.undoDepth(), 6);
    EXPECT_EQ(notes, 12);
    // Undo takes away the sixth caption, which is the selected one, so the selection has to go
    // with it.
    c.undo();
    EXPECT_EQ(c.project()->texts().size(), 5);
    EXPECT_FALSE(c.selectedCaptionId());
}

TEST_F(CaptionsTest, UpdateAndRemoveKeepTheOthersInTheirPlaces)
{
    CollageController &c = ready();
    const QString a = c.addCaption(u"a"_s);
    const QString b = c.addCaption(u"b"_s);
    c.addCaption(u"c"_s);
    const int depth = c.undoDepth();

    // copyWith leaves the id alone, and the id is how updateCaption finds the caption to replace.
    c.updateCaption(c.project()->texts().at(1).copyWith({.text = u"B"_s, .cx = 0.2}));
    EXPECT_EQ(texts(), (QStringList {u"a"_s, u"B"_s, u"c"_s}));
    EXPECT_DOUBLE_EQ(c.project()->texts().at(1).cx, 0.2);
    EXPECT_EQ(c.undoDepth(), depth + 1);

    // A drag's moves go without steps between its begin and end.
    c.beginGesture();
    for (double cx : {0.3, 0.4, 0.45})
        c.updateCaption(c.project()->texts().at(0).copyWith({.cx = cx}), false);
    c.endGesture();
    EXPECT_EQ(c.undoDepth(), depth + 2);
    EXPECT_DOUBLE_EQ(c.project()->texts().at(0).cx, 0.45);

    // An id that is not there changes no caption.
    CollageCaption stranger = c.project()->texts().at(0);
    stranger.id = u"nobody"_s;
    // The new text makes a wrong match visible: had any caption been replaced, "x" would show up
    // in texts().
    c.updateCaption(stranger.copyWith({.text = u"x"_s}));
    EXPECT_EQ(texts(), (QStringList {u"a"_s, u"B"_s, u"c"_s}));

    c.selectCaption(b);
    c.removeCaption(b);
    EXPECT_EQ(texts(), (QStringList {u"a"_s, u"c"_s}));
    EXPECT_FALSE(c.selectedCaptionId());
    // The removed caption returns to the middle with its edited text "B", not the "b" it was added
    // with.
    c.undo();
    EXPECT_EQ(texts(), (QStringList {u"a"_s, u"B"_s, u"c"_s}));

    c.removeCaption(a, false);
    EXPECT_EQ(texts(), (QStringList {u"B"_s, u"c"_s}));
}

// The fixture's constructor makes a controller but restores nothing, so without ready() there is
// no project.
TEST_F(CaptionsTest, NothingHappensWithoutACollage)
{
    CollageCaption caption;
    caption.id = u"x"_s;
    // Qt compares null and empty strings as equal, so either would pass as the id of a caption
    // that was not added.
    EXPECT_EQ(controller->addCaption(u"a"_s), QString());
    controller->updateCaption(caption);
    controller->removeCaption(u"x"_s);
    EXPECT_FALSE(controller->project());
    EXPECT_FALSE(controller->canUndo());
    EXPECT_FALSE(controller->selectedCaptionId());
}

} // namespace
