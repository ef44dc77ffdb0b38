// The layouts panel against a real controller: the chips and what they
// show, the family sections, the empty state that makes a layout, the
// message when photos are left out, drawings that follow the page's shape,
// and that changes which do not touch the panel leave it alone.

#include "app/collage/collage_layouts_panel.h"
#include "app/core/fake_clock.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTest>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// The label puts the shorter side first, but the two numbers behind it decide the shape: 15 then
// 10 is the wide page here, 10 then 15 the tall one below. DrawingsFollowThePageShape tells the
// two apart by them.
const MagnetSize kLandscape {u"size_10x15"_s, u"10x15"_s, 15, 10, false};
const MagnetSize kPortrait {u"size_15x10"_s, u"15x10"_s, 10, 15, false};

class LayoutsPanelTest : public ::testing::Test
{
protected:
    // Builds a controller but no project and no panel; a test gets those from open(). The autosave
    // goes into a temporary directory, and the fixed seed keeps whatever the controller derives
    // from it the same on each run.
    LayoutsPanelTest()
    {
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = QString::fromStdString(makeTempDir("layouts")) + u"/current_collage.json"_s;
        links.decoder = fake.decoder();
        links.seed = 11;
        controller = std::make_unique<CollageController>(std::move(links));
    }

    // Must come before anything that reads the project or the panel. The controller finishes
    // restoring first, so the panel is built on a project that already exists. The panel stays
    // owned by the fixture; the caller gets a reference to it.
    LayoutsPanel &open(const MagnetSize &size = kLandscape)
    {
        // Turns the valueless task into one that yields a bool for awaitTask. The lambda captures
        // nothing and takes the size by value, so the coroutine keeps its own copy across the
        // suspension.
        auto restore = [](CollageController &c, MagnetSize s) -> QCoro::Task<bool> {
            QCoro::Task<> running = c.restoreOrCreate(s);
            co_await running;
            co_return true;
        };
        awaitTask(restore(*controller, size));
        panel = std::make_unique<LayoutsPanel>(*controller);
        panel->resize(LayoutsPanel::kWidth, 900);
        panel->show();
        // Messages pile up over the whole test, so a later check of the size can show that a step
        // added none.
        QObject::connect(panel.get(), &LayoutsPanel::message, [this](const QString &m) { messages << m; });
        return *panel;
    }

    // n photos: as many in the cells as fit, the rest in the overflow.
    void havePhotos(int n)
    {
        CollageSlots cells;
        QList<CollageSlot> overflow;
        // Depends on the layout at the time of the call, so a test that wants another layout has
        // to choose it first.
        const int count = controller->project()->layout().cellCount();
        for (int i = 0; i < n; ++i) {
            const CollageSlot s = CollageSlot::forPhoto(u"/p/%1.jpg"_s.arg(i), 300, 200);
            if (i < count)
                cells << s;
            else
                overflow << s;
        }
        // Names the cells and the overflow alone, leaving the layout and style as they were, and
        // goes through the controller so that the panel hears of it as it would in use.
        controller->setProject(controller->project()->copyWith({.cellSlots = cells, .overflow = overflow}));
    }

    // A set, so many layouts with four cells leave a single 4. The ids must be in the catalogue,
    // because the pointer from byId is used unchecked.
    QSet<int> shownCellCounts() const
    {
        QSet<int> counts;
        for (const QString &id : panel->shownLayoutIds())
            counts << CollageLayouts::byId(id)->cellCount();
        return counts;
    }

    // Members are destroyed in reverse order of declaration: the panel goes before the controller
    // it refers to, and the controller before the clock whose address it holds.
    FakeClock clock;
    FakeDecoder fake;
    std::unique_ptr<CollageController> controller;
    std::unique_ptr<LayoutsPanel> panel;
    QStringList messages;
};

TEST_F(LayoutsPanelTest, ChipsFilterByCellCount)
{
    LayoutsPanel &p = open();
    EXPECT_EQ(p.shownLayoutIds().size(), 52);
    struct Case
    {
        int filter;
        QSet<int> counts;
    };
    // kAll comes last so that the full count of 52 below is reached by leaving a filter, not just
    // by opening the panel.
    for (const Case &test :
         {Case {7, {10, 12, 13, 14, 16, 20, 25}}, Case {6, {7, 8, 9}}, Case {0, {1}}, Case {LayoutsPanel::kAll, {}}}) {
        SCOPED_TRACE(test.filter);
        p.chip(test.filter)->click();
        EXPECT_EQ(p.filter(), test.filter);
        EXPECT_TRUE(p.chip(test.filter)->isChecked());
        // An empty set means the counts are not compared, as for kAll.
        if (!test.counts.isEmpty()) {
            EXPECT_EQ(shownCellCounts(), test.counts);
        }
    }
    EXPECT_EQ(p.shownLayoutIds().size(), 52);
    // Choosing the selected chip again keeps it.
    p.chip(LayoutsPanel::kAll)->click();
    EXPECT_TRUE(p.chip(LayoutsPanel::kAll)->isChecked());
}

TEST_F(LayoutsPanelTest, FamilySectionsCountTheirLayouts)
{
    LayoutsPanel &p = open();
    // Counts from the catalogue itself, so the panel's figures are checked against a separate sum.
    // Both bounds are inclusive.
    auto count = [](CollageLayoutCategory family, int smallest, int largest) {
        int n = 0;
        for (const CollageLayout &layout : CollageLayouts::catalogue())
            n += layout.family == family && layout.cellCount() >= smallest && layout.cellCount() <= largest ? 1 : 0;
        return n;
    };
    for (int filter : {LayoutsPanel::kAll, 1, 7}) {
        SCOPED_TRACE(filter);
        p.setFilter(filter);
        // kAll is negative and has no entry in the table of filters, hence the made-up range 0 to
        // 999, wider than the largest layout of 25 cells.
        const int smallest = filter < 0 ? 0 : photoCountFilters()[std::size_t(filter)].smallest;
        const int largest = filter < 0 ? 999 : photoCountFilters()[std::size_t(filter)].largest;
        for (auto family : {CollageLayoutCategory::classic, CollageLayoutCategory::featured,
                            CollageLayoutCategory::mosaic, CollageLayoutCategory::pinterest}) {
            const int n = count(family, smallest, largest);
            QLabel *title = p.sectionTitle(family);
            // A family without a match hides its whole section, not just the title. With filter 7,
            // which starts at 10 cells, mosaic keeps m10 and m12, so its title ends in 2.
            EXPECT_EQ(title->parentWidget()->isVisibleTo(&p), n > 0);
            if (n > 0) {
                EXPECT_TRUE(title->text().endsWith(u" · "_s + QString::number(n))) << title->text().toStdString();
            }
        }
    }
}

TEST_F(LayoutsPanelTest, AsManyAsMineWithNoLayoutMakesOne)
{
    LayoutsPanel &p = open();
    // Eleven is the smallest count from 1 up that no built-in layout has, so the filter finds
    // nothing and the empty state must appear.
    havePhotos(11);
    EXPECT_EQ(p.chip(LayoutsPanel::kLikeMine)->text(), u"כמו שלי (11)"_s);
    p.chip(LayoutsPanel::kLikeMine)->click();
    EXPECT_TRUE(p.shownLayoutIds().isEmpty());
    EXPECT_TRUE(p.emptyState()->isVisibleTo(&p));
    EXPECT_EQ(p.createButton()->text(), u"צור פריסה ל-11 תמונות"_s);
    EXPECT_TRUE(p.emptyState()->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
    p.createButton()->click();
    // The new layout takes in the photos that had been in the overflow as well.
    EXPECT_EQ(controller->project()->layout().cellCount(), 11);
    EXPECT_EQ(controller->project()->overflow().size(), 0);
}

TEST_F(LayoutsPanelTest, WithoutPhotos)
{
    LayoutsPanel &p = open();
    havePhotos(1);
    p.chip(LayoutsPanel::kLikeMine)->click();
    EXPECT_EQ(shownCellCounts(), QSet<int> {1});
    // The last photo goes: back to all layouts.
    controller->removePhotoAt(0);
    // The panel is not touched between the removal and this check: it has to leave the filter by
    // itself, since that filter's chip disappears.
    EXPECT_EQ(p.filter(), LayoutsPanel::kAll);
    EXPECT_FALSE(p.chip(LayoutsPanel::kLikeMine)->isVisibleTo(&p));
    EXPECT_FALSE(p.smartButton(0)->isEnabled());
    EXPECT_FALSE(p.smartButton(1)->isEnabled());
    EXPECT_TRUE(p.smartButton(2)->isEnabled());
    EXPECT_TRUE(p.shapeHint()->isVisibleTo(&p));
    p.smartButton(2)->click();
    EXPECT_GE(controller->project()->layout().cellCount(), 3);
    // A made layout carries no id, which sets it apart from one of the catalogue's.
    EXPECT_FALSE(controller->project()->layoutId());
}

TEST_F(LayoutsPanelTest, ACardTooSmallForThePhotosSaysHowManyAreLeftOut)
{
    LayoutsPanel &p = open();
    havePhotos(5);
    QTest::mouseClick(p.card(u"c2h"_s), Qt::LeftButton);
    EXPECT_EQ(controller->project()->layoutId(), u"c2h"_s);
    // Five photos on two cells leave 5 - 2 = 3 outside, the number in the message and in the
    // overflow.
    EXPECT_EQ(messages, QStringList {u"3 תמונות נשארו מחוץ לפריסה — הן יחזרו אם תבחרו פריסה גדולה יותר"_s});
    EXPECT_EQ(controller->project()->overflow().size(), 3);
    EXPECT_TRUE(p.card(u"c2h"_s)->look().current);

    QTest::mouseClick(p.card(u"c9"_s), Qt::LeftButton);
    // Nine cells hold the five photos again, so no second message comes and 9 - 5 = 4 cells stay
    // empty.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(controller->filledCount(), 5);
    EXPECT_EQ(controller->project()->cellSlots().size() - controller->filledCount(), 4);
    EXPECT_FALSE(p.card(u"c2h"_s)->look().current);
    EXPECT_TRUE(p.card(u"c9"_s)->look().current);
}

TEST_F(LayoutsPanelTest, DrawingsFollowThePageShape)
{
    struct Case
    {
        const char *name;
        MagnetSize size;
        bool spiralTurned;
        int height;
    };
    for (const Case &test : {Case {"landscape", kLandscape, false, 63}, Case {"portrait", kPortrait, true, 138}}) {
        SCOPED_TRACE(test.name);
        // The old panel refers to the old controller, so it has to go before the controller is
        // replaced below.
        panel.reset();
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = QString::fromStdString(makeTempDir("layouts")) + u"/current_collage.json"_s;
        links.decoder = fake.decoder();
        controller = std::make_unique<CollageController>(std::move(links));
        LayoutsPanel &p = open(test.size);
        const CollageLayout *spiral = CollageLayouts::byId(u"m5s"_s);
        // Checked together with the next line, so the test would also fail if the spiral and its
        // transposition were equal.
        EXPECT_EQ(p.card(u"m5s"_s)->look().tree == LayoutSplit::transposed(spiral->tree), test.spiralTurned);
        EXPECT_EQ(p.card(u"m5s"_s)->look().tree == spiral->tree, !test.spiralTurned);
        EXPECT_EQ(p.card(u"c9"_s)->look().tree, CollageLayouts::byId(u"c9"_s)->tree);
        EXPECT_EQ(p.card(u"c9"_s)->drawingSize(), QSize(100, test.height));
    }
}

TEST_F(LayoutsPanelTest, ChangesOutsideThePanelRebuildNothing)
{
    LayoutsPanel &p = open();
    havePhotos(3);
    // Taken after the photos are in, so that a rebuild caused by them does not count.
    const int before = p.rebuildCount();
    for (int i = 0; i < 200; ++i)
        controller->selectSlot(i % 4);
    controller->setProject(controller->project()->copyWith({.bg = 0xFF000000u, .spacing = 0.03}));
    controller->addCaption(u"x"_s);
    EXPECT_EQ(p.rebuildCount(), before);
    controller->fitLayoutToPhotos();
    // One call that changes the layout costs exactly one rebuild.
    EXPECT_EQ(p.rebuildCount(), before + 1);
}

TEST_F(LayoutsPanelTest, NothingWithoutACollage)
{
    // open() is not called here, so the controller has no project yet.
    LayoutsPanel bare(*controller);
    EXPECT_EQ(bare.signature(), QString());
    // Shown first, because a child of a hidden parent is invisible anyway and the check below
    // would prove nothing.
    bare.show();
    EXPECT_FALSE(bare.findChild<QWidget *>()->isVisible());
}

} // namespace
