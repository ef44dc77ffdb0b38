// The designer's controller: every command on a design, the selection kept
// in step, one notification per change, and the keyboard steps.

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/designer/frame_designer_controller.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Each test gets a controller of its own with empty preferences in a temporary folder. openWith()
// then brings it to a known state, so the tests can state exact ids, zIndex values and positions.
class DesignerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLanguage(false);
        prefs = std::make_unique<Preferences>(dir.filePath(u"prefs.json"_s));
        // The folder is handed over as a function, so the controller gets the path by calling it
        // rather than as a fixed string.
        controller = std::make_unique<FrameDesignerController>(*prefs, [this] { return dir.path(); });
    }

    // A design on the portrait template whose times are in the past, with
    // shapes at zIndex 0..n-1, ids e0..; e0 at (100, 100), 100 x 50.
    void openWith(int shapes)
    {
        // The shapes go in through the controller's own command, which is what gives them zIndex
        // 0, 1, 2 and so on.
        controller->newDesign(controller->templates().at(0));
        for (int i = 0; i < shapes; ++i) {
            CatalogElement c;
            c.assetPath = u"/e.svg"_s;
            c.defaultSize = {100, 50};
            controller->addSvgElement(c, {100, 100});
        }
        // Stable ids and an old stamp, so a change shows.
        QList<DesignerElement> elements = controller->design()->elements();
        // Adding an element generates its id, so the ids are rewritten on a copy of the list and
        // put back with the design below.
        for (qsizetype i = 0; i < elements.size(); ++i)
            elements[i].id = u"e"_s + QString::number(i);
        // The replacement is built in full from d before the assignment overwrites the design d
        // refers to, so d is read while it still holds the old values.
        const FrameDesign &d = *controller->design();
        const_cast<std::optional<FrameDesign> &>(controller->design())
            = FrameDesign(d.id(), d.name(), d.frameTemplate(), elements, kPast, kPast);
        // The copied elements may still carry a selection flag from being added. Clearing it here
        // brings the controller's id and the design's flags to the same state, and as selecting
        // does not stamp the design, kPast survives.
        controller->selectElement(std::nullopt);
    }

    // Looks into the current design on each call, so it shows the state after the latest command.
    // It needs an open design and an index within the list.
    const DesignerElement &at(int i) const { return controller->design()->elements().at(i); }

    // Far enough back that a stamp of the present can never equal it, even when a command runs in
    // the same millisecond as the setup.
    const QDateTime kPast {QDate(2020, 1, 1), QTime(0, 0)};
    QTemporaryDir dir;
    // Members are destroyed in reverse order: the controller goes first, then the preferences it
    // was built on, and the folder last.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<FrameDesignerController> controller;
};

} // namespace

TEST_F(DesignerTest, ANewDesignIsNamedAfterItsTemplate)
{
    QSignalSpy told(controller.get(), &FrameDesignerController::changed);
    // Moved away from 1 beforehand so that the reset by newDesign() can be seen. It also accounts
    // for the first of the two notifications counted below; the new design gives the other, with
    // its view reset included.
    controller->setZoom(3);
    controller->newDesign(controller->templates().at(0));
    ASSERT_TRUE(controller->design());
    EXPECT_EQ(controller->design()->name(), u"פרוייקט מסגרת אורך"_s);
    EXPECT_TRUE(controller->design()->elements().isEmpty());
    EXPECT_EQ(controller->design()->createdAt(), controller->design()->modifiedAt());
    EXPECT_EQ(controller->zoom(), 1.0) << "a new design resets the view";
    EXPECT_EQ(told.count(), 2);

    setAppLanguage(true);
    // A second controller, made after the switch to English, so that its templates and the word
    // before the template's name both come out in English.
    FrameDesignerController english(*prefs, [] { return QString(); });
    english.newDesign(english.templates().at(0));
    EXPECT_EQ(english.design()->name(), u"Project Portrait frame"_s);
    setAppLanguage(false);
}

TEST_F(DesignerTest, CommandsAsATable)
{
    // zIndex is given in list order. selected has three meanings: nullopt for no selection, an id
    // for that element, and an empty string for an element just added, whose generated id is not
    // known here. notifications counts the changed signals.
    struct Row
    {
        const char *tag;
        std::function<void(FrameDesignerController &)> command;
        QList<int> zIndex;
        int count;
        std::optional<QString> selected;
        bool modified;
        int notifications;
    };
    // Selecting and then removing gives two notifications, one per command: the removal clears the
    // selection within its own. The duplicate of e0 is appended with zIndex 0 + 1 = 1 while e0
    // stays selected. An added text takes the next free zIndex, 4 above 0..3, and is added and
    // selected in one notification. Commands that find nothing to change neither stamp the design
    // nor notify.
    const Row rows[] = {
        {"select", [](auto &c) { c.selectElement(u"e1"_s); }, {0, 1, 2, 3}, 4, u"e1"_s, false, 1},
        {"move",
         [](auto &c) {
             c.moveElement(u"e1"_s, {5, 6});
         },
         {0, 1, 2, 3},
         4,
         std::nullopt,
         true,
         1},
        {"remove", [](auto &c) { c.removeElement(u"e2"_s); }, {0, 1, 3}, 3, std::nullopt, true, 1},
        {"remove the selected",
         [](auto &c) {
             c.selectElement(u"e2"_s);
             c.removeElement(u"e2"_s);
         },
         {0, 1, 3},
         3,
         std::nullopt,
         true,
         2},
        {"delete selected",
         [](auto &c) {
             c.selectElement(u"e0"_s);
             c.deleteSelected();
         },
         {1, 2, 3},
         3,
         std::nullopt,
         true,
         2},
        {"delete with none selected", [](auto &c) { c.deleteSelected(); }, {0, 1, 2, 3}, 4, std::nullopt, false, 0},
        {"duplicate selected keeps the source selected",
         [](auto &c) {
             c.selectElement(u"e0"_s);
             c.duplicateSelected();
         },
         {0, 1, 2, 3, 1},
         5,
         u"e0"_s,
         true,
         2},
        {"back from 0..3 is -1", [](auto &c) { c.sendToBack(u"e2"_s); }, {0, 1, -1, 3}, 4, std::nullopt, true, 1},
        {"front from 0..3 is 4", [](auto &c) { c.bringToFront(u"e1"_s); }, {0, 4, 2, 3}, 4, std::nullopt, true, 1},
        {"an unknown id", [](auto &c) { c.bringToFront(u"zz"_s); }, {0, 1, 2, 3}, 4, std::nullopt, false, 0},
        {"change template",
         [](auto &c) { c.changeTemplate(c.templates().at(2)); },
         {0, 1, 2, 3},
         4,
         std::nullopt,
         true,
         1},
        {"text on a shape changes nothing",
         [](auto &c) { c.updateText(u"e0"_s, u"x"_s); },
         {0, 1, 2, 3},
         4,
         std::nullopt,
         false,
         0},
        {"an added text is selected at once",
         [](auto &c) {
             c.addTextElement(u"Mazal tov"_s, {1, 2}, 0xFFFF0000u, std::nullopt, 2);
         },
         {0, 1, 2, 3, 4},
         5,
         QString(),
         true,
         1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The design is opened before the spy exists, so the many notifications of the setup are
        // not counted.
        openWith(4);
        QSignalSpy told(controller.get(), &FrameDesignerController::changed);
        row.command(*controller);
        const FrameDesign &d = *controller->design();
        QList<int> z;
        for (const DesignerElement &e : d.elements())
            z.append(e.zIndex);
        EXPECT_EQ(z, row.zIndex);
        EXPECT_EQ(d.elements().size(), row.count);
        if (row.selected && row.selected->isEmpty()) {
            // The new element's own id.
            ASSERT_TRUE(controller->selectedElementId());
            EXPECT_EQ(*controller->selectedElementId(), d.elements().last().id);
            EXPECT_EQ(d.selectedElement()->id, d.elements().last().id);
        } else {
            // The selection is held twice, as an id in the controller and as a flag on the
            // element. Both are compared with the same expectation, so a command that updates only
            // one of them fails.
            EXPECT_EQ(controller->selectedElementId(), row.selected);
            EXPECT_EQ(d.selectedElement() ? std::optional(d.selectedElement()->id) : std::nullopt, row.selected);
        }
        EXPECT_EQ(d.modifiedAt() != kPast, row.modified);
        EXPECT_EQ(told.count(), row.notifications);
    }

    openWith(1);
    controller->selectElement(u"e0"_s);
    controller->duplicateSelected();
    // The offset of 20 is applied to both coordinates, from (100, 100), and the zIndex is that of
    // e0 plus one.
    EXPECT_EQ(at(1).position, QPointF(120, 120));
    EXPECT_EQ(at(1).zIndex, 1);

    // When the style brings its own colour, that becomes the element's color, and the colour
    // argument turns up as strokeColor. The two differ here so that a mix-up would show.
    controller->addTextElement(u"a"_s, {0, 0}, 0xFF00FF00u, DesignerTextStyle {.color = 0xFF123456u}, 3);
    // A copy, because the commands below change the design and the id is still needed for them.
    const DesignerElement text = controller->design()->elements().last();
    EXPECT_EQ(text.size, QSizeF(800, 120));
    EXPECT_EQ(text.color, 0xFF123456u);
    EXPECT_EQ(text.strokeColor, 0xFF00FF00u);
    // This style has a size but no colour, so the element has to go on with the colour it got from
    // the earlier style.
    controller->updateTextStyle(text.id, DesignerTextStyle {.fontSize = 40});
    EXPECT_EQ(controller->design()->elements().last().color, 0xFF123456u) << "a style without colour keeps it";
    controller->updateStroke(text.id, 5, 0xFF000000u);
    EXPECT_EQ(controller->design()->elements().last().strokeWidth, 5);
}

TEST_F(DesignerTest, NoDesignNothingChangesAndZoomIsBounded)
{
    // With no design open, each of these commands has to return quietly: no design comes into
    // being and nobody is notified.
    QSignalSpy told(controller.get(), &FrameDesignerController::changed);
    controller->selectElement(u"x"_s);
    controller->moveElement(u"x"_s, {1, 1});
    controller->duplicateSelected();
    controller->changeTemplate(controller->templates().at(1));
    controller->addTextElement(u"t"_s, {}, 0, std::nullopt, 0);
    EXPECT_FALSE(controller->design());
    EXPECT_EQ(told.count(), 0);
    // With no elements to stand above, numbering starts at 0.
    EXPECT_EQ(controller->nextZIndex(), 0);

    // Zoom belongs to the view and works without a design. It is held within 0.1 to 5: 8 is cut to
    // 5, and 0.05 raised to 0.1.
    controller->setZoom(8);
    EXPECT_EQ(controller->zoom(), 5.0);
    controller->setZoom(0.05);
    EXPECT_EQ(controller->zoom(), 0.1);
    // The grid starts out shown, so one toggle hides it; after a project has been opened and
    // closed it must be shown again and the pan back at zero.
    controller->toggleGrid();
    EXPECT_FALSE(controller->showGrid());
    controller->setPanOffset({3, 4});
    openWith(0);
    controller->closeProject();
    EXPECT_FALSE(controller->design());
    EXPECT_TRUE(controller->showGrid());
    EXPECT_EQ(controller->panOffset(), QPointF());
}

TEST_F(DesignerTest, KeysStepTheSelectedElement)
{
    struct Key
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
    };
    // The expected values are those after all the keys of the row, counted from e0 at (100, 100),
    // 100 x 50, not rotated.
    struct Row
    {
        const char *tag;
        QList<Key> keys;
        QPointF position;
        QSizeF size;
        double rotation;
    };
    const auto down = QEvent::KeyPress;
    const auto up = QEvent::KeyRelease;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // An arrow moves by 1, or by 5 with Shift; left, up, up, down gives x = 100 - 1 and y = 100 -
    // 1 - 1 + 1, so (99, 99). Equal and minus change both sides by a tenth, 100 x 50 to 110 x 55
    // or 90 x 45, and leave the position alone. A bracket turns by 5 degrees, which is 0.0873 in
    // radians. Repeats of a held key count as further steps, while releases do not.
    const Row rows[] = {
        {"right by one",
         {{down, Qt::Key_Right, none, false}, {up, Qt::Key_Right, none, false}},
         {101, 100},
         {100, 50},
         0},
        {"left, up, down",
         {{down, Qt::Key_Left, none, false},
          {down, Qt::Key_Up, none, false},
          {down, Qt::Key_Up, none, false},
          {down, Qt::Key_Down, none, false}},
         {99, 99},
         {100, 50},
         0},
        {"shift moves five", {{down, Qt::Key_Down, Qt::ShiftModifier, false}}, {100, 105}, {100, 50}, 0},
        {"a held key repeats",
         {{down, Qt::Key_Right, none, false}, {down, Qt::Key_Right, none, true}, {down, Qt::Key_Right, none, true}},
         {103, 100},
         {100, 50},
         0},
        {"key-up alone does nothing", {{up, Qt::Key_Right, none, false}}, {100, 100}, {100, 50}, 0},
        {"grow a tenth", {{down, Qt::Key_Equal, none, false}}, {100, 100}, {110, 55}, 0},
        {"shrink a tenth", {{down, Qt::Key_Minus, none, false}}, {100, 100}, {90, 45}, 0},
        {"the keypad's minus is not the shortcut",
         {{down, Qt::Key_Minus, Qt::KeypadModifier, false}},
         {100, 100},
         {100, 50},
         0},
        {"turn right", {{down, Qt::Key_BracketRight, none, false}}, {100, 100}, {100, 50}, 0.08726646259971647},
        {"delete and backspace do nothing here",
         {{down, Qt::Key_Delete, none, false}, {down, Qt::Key_Backspace, none, false}},
         {100, 100},
         {100, 50},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Opened afresh for each row, so steps do not add up from one row to the next.
        openWith(1);
        controller->selectElement(u"e0"_s);
        for (const Key &k : row.keys) {
            const QKeyEvent event(k.type, k.key, k.modifiers, QString(), k.autoRepeat);
            handleFrameDesignerKey(*controller, event);
        }
        EXPECT_EQ(at(0).position, row.position);
        EXPECT_EQ(at(0).size, row.size);
        EXPECT_DOUBLE_EQ(at(0).rotation, row.rotation);
        // Still one element, which is how the Delete and Backspace row proves that nothing was
        // removed.
        EXPECT_EQ(controller->design()->elements().size(), 1);
    }

    openWith(1);
    controller->selectElement(u"e0"_s);
    // 72 steps of 5 degrees make 360. The angle is a sum of 72 rounded steps, hence the small
    // tolerance in the check.
    for (int i = 0; i < 72; ++i)
        handleFrameDesignerKey(*controller, QKeyEvent(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier));
    EXPECT_NEAR(at(0).rotation, -2 * M_PI, 1e-9) << "a whole turn, not wrapped";

    // A text sized by its letters stays (0, 0).
    controller->addTextElement(u"t"_s, {0, 0}, 0, std::nullopt, 0);
    // A text is selected as soon as it is added, so the keys below act on it and not on e0.
    const QString textId = *controller->selectedElementId();
    DesignerElement text = controller->design()->elements().last();
    // Growing and shrinking multiply the size, so zero stays zero, and no smallest size may be
    // forced on it either.
    controller->updateElement(text.copyWith({.size = QSizeF(0, 0)}));
    handleFrameDesignerKey(*controller, QKeyEvent(QEvent::KeyPress, Qt::Key_Equal, Qt::NoModifier));
    handleFrameDesignerKey(*controller, QKeyEvent(QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier));
    EXPECT_EQ(controller->design()->findElement(textId)->size, QSizeF(0, 0));

    // No selection: the keys do nothing.
    controller->selectElement(std::nullopt);
    // A copy, since design() gives the live state and would otherwise be compared with itself.
    const FrameDesign before = *controller->design();
    EXPECT_FALSE(handleFrameDesignerKey(*controller, QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier)));
    EXPECT_EQ(*controller->design(), before);
}
