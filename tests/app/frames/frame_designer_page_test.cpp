// The designer's page and canvas as the photographer uses them: the export
// with its messages and flags, the uploaded frame, the template switch,
// presses on the canvas (double presses, handles, switching), drops, the
// refit, the sampler, and where side-panel elements land.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/frames/designer/color_sample_dialog.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/frame_designer_page.h"
#include "designer_test_support.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using tv::testing::run;
using tv::testing::ScriptedPicker;

// Runs the event loop until done() holds or ms have gone by. A timeout is not reported, so a
// caller has to check the condition again afterwards. Each round handles pending events for up to
// 10 ms, which lets queued callbacks and timers of the page make progress meanwhile.
void waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Gives each test a page of its own, with preferences, controller and files in a fresh temporary
// folder and with scripted answers in place of file dialogs.
class PageTest : public ::testing::Test
{
protected:
    // Built from the bottom up: the controller takes the preferences by reference and the page
    // takes the controller, the picker and the clock.
    void SetUp() override
    {
        // false selects Hebrew, the language of the messages these tests expect.
        setAppLanguage(false);
        prefs = std::make_unique<Preferences>(dir.filePath(u"prefs.json"_s));
        controller = std::make_unique<FrameDesignerController>(*prefs, [this] { return dir.path(); });
        page = std::make_unique<FrameDesignerPage>(*controller, &picker, QString::fromUtf8(TV_DATA_DIR), clock);
        page->resize(1280, 800);
        page->show();
        QCoreApplication::processEvents();
    }

    // An uploaded 30 x 20 frame: a 3-wide blue border, the rest clear.
    QString tinyFrame(const QString &name = u"my frame.png"_s)
    {
        QImage frame(30, 20, QImage::Format_ARGB32);
        frame.fill(qRgb(0, 0, 255));
        QPainter p(&frame);
        // With the default blending, painting a transparent colour would leave the blue as it was.
        // Source mode overwrites the pixels, alpha included, and so cuts the hole: 30 - 3 - 24 and
        // 20 - 3 - 14 both leave 3 for the far border.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(3, 3, 24, 14, Qt::transparent);
        p.end();
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(frame.save(path));
        return path;
    }

    // Goes through the page's real upload path, with the picker answering with the tiny frame, and
    // settles so that the first fit is done before a test sets its own zoom or pan.
    void openTinyFrame()
    {
        picker.openAnswer = tinyFrame();
        run(page->uploadFrameTemplate());
        ASSERT_TRUE(controller->design());
        settle();
    }

    // Lets the canvas fit and the switch settle.
    void settle()
    {
        // Five rounds of at least 20 ms each, for work that takes several turns of the event loop
        // and not just one.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
    }

    // Text of the last snack bar found in the page's window, or an empty string when there is
    // none. Earlier bars may still exist, so the last match is read, not the first.
    QString lastSnack() const
    {
        const QList<QFrame *> snacks = page->window()->findChildren<QFrame *>(u"appSnackBar"_s);
        if (snacks.isEmpty())
            return {};
        QLabel *label = snacks.back()->findChild<QLabel *>();
        return label ? label->text() : QString();
    }

    QToolButton *action(const char *name) const { return page->findChild<QToolButton *>(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the page goes first, then the controller and the
    // preferences, and the picker, clock and folder they were given outlive them.
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedPicker picker;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<FrameDesignerController> controller;
    std::unique_ptr<FrameDesignerPage> page;
};

TEST_F(PageTest, UploadedFrameIsNamedByItsFileAndSizedByItsHeader)
{
    openTinyFrame();
    const FrameTemplate &t = controller->design()->frameTemplate();
    EXPECT_EQ(t.name, u"my frame.png"_s);
    EXPECT_EQ(t.size, QSizeF(30, 20));
    EXPECT_EQ(t.type, FrameTemplateType::custom);
    EXPECT_EQ(t.backgroundColor, 0u);
    EXPECT_TRUE(t.id.startsWith(u"custom_"_s));
    EXPECT_EQ(picker.lastOptions.extensions, QStringList {u"png"_s});

    // Closes the good design first; otherwise design() would still hold it and the check below
    // could not show that the bad upload opened nothing.
    controller->closeProject();
    QFile bad(dir.filePath(u"bad.png"_s));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The file has the right extension but no image content, so the upload must fail on reading
    // the data, not on the name.
    bad.write("not a picture");
    bad.close();
    picker.openAnswer = bad.fileName();
    run(page->uploadFrameTemplate());
    EXPECT_FALSE(controller->design());
    EXPECT_EQ(lastSnack(), u"שגיאה בטעינת קובץ התמונה"_s);
}

TEST_F(PageTest, ExportMessagesFlagsAndTheFileWritten)
{
    openTinyFrame();
    struct Row
    {
        const char *tag;
        QString answer;
        QString written; // empty: nothing written
        // Compared as a prefix, so the failing row can leave out the detail that follows the
        // colon.
        QString message;
    };
    const QString target = dir.filePath(u"out"_s);
    const Row rows[] = {
        {"cancelled", QString(), QString(), u"הייצוא בוטל"_s},
        {"no extension gets .png", target, target + u".png"_s, u"הקובץ נשמר בהצלחה: "_s + pathRun(target + u".png"_s)},
        {"capital extension kept", target + u"2.PNG"_s, target + u"2.PNG"_s,
         u"הקובץ נשמר בהצלחה: "_s + pathRun(target + u"2.PNG"_s)},
        {"a folder that cannot be made", u"/proc/no/such/frame.png"_s, QString(), u"שגיאה בייצוא: "_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        picker.saveAnswer = row.answer;
        // The task is held, not run to its end at once, so that the page can be looked at in the
        // middle of the export.
        auto running = page->exportDesignPng();
        // An empty answer stands for a cancelled file dialog, which leaves no running export to
        // look at.
        if (!row.answer.isEmpty()) {
            // While it runs: the action is disabled and shows the ring.
            waitFor([&] { return page->exporting(); }, 2000);
            // waitFor gives up silently after 2 seconds, so the flag is checked here.
            EXPECT_TRUE(page->exporting());
            EXPECT_FALSE(action("exportAction")->isEnabled());
            EXPECT_TRUE(page->findChild<QWidget *>(u"exportProgressRing"_s)->isVisible());
        }
        run(std::move(running));
        // These hold after every outcome, cancelled and failed ones too: the flags are down, the
        // action is usable again and the ring is gone.
        EXPECT_FALSE(page->exporting());
        EXPECT_FALSE(page->capturing());
        EXPECT_TRUE(action("exportAction")->isEnabled());
        EXPECT_FALSE(page->findChild<QWidget *>(u"exportProgressRing"_s)->isVisible());
        EXPECT_TRUE(lastSnack().startsWith(row.message)) << lastSnack().toStdString();
        if (!row.written.isEmpty()) {
            const QImage out(row.written);
            // The 30 x 20 frame is exported 200 times larger. Its 3-wide border becomes 600
            // pixels, so (100, 100) is blue, while the centre (3000, 2000) falls in the clear part
            // and must keep alpha 0.
            EXPECT_EQ(out.size(), QSize(6000, 4000));
            EXPECT_EQ(out.pixel(100, 100), qRgb(0, 0, 255));
            EXPECT_EQ(qAlpha(out.pixel(3000, 2000)), 0);
        }
    }
    // The suggestion is made from the design's name: the space in "my frame.png" becomes an
    // underscore, the name keeps its own .png, and the suffix follows it.
    EXPECT_EQ(picker.lastSuggested, u"פרוייקט_my_frame.png.png"_s);
    EXPECT_EQ(picker.lastOptions.defaultSuffix, u"png"_s);
    // QDir::Hidden is needed for names that begin with a dot to be listed at all. The check comes
    // after all four rows, so it covers the failed and the cancelled export as well.
    EXPECT_EQ(QDir(dir.path()).entryList({u"*.tmp*"_s, u".*"_s}, QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file left beside the targets";
}

// The export must depend on the design alone, so two very different views of the same design have
// to give identical files.
TEST_F(PageTest, TheSameBytesAtAnyWindowSizeZoomOrPan)
{
    openTinyFrame();
    CatalogElement star;
    star.id = u"s"_s;
    star.assetPath = tinyFrame(u"star.png"_s);
    // An 8 x 6 element at (10, 10) lies within the frame's clear middle, so the export has a
    // placed picture to draw besides the template.
    star.defaultSize = {8, 6};
    page->addLibraryElementAt(star, {10, 10});
    QByteArray first;
    for (QSize window : {QSize(1280, 800), QSize(700, 1000)}) {
        page->resize(window);
        // Resizing refits the canvas and overwrites zoom and pan. The refit has to be over before
        // the values below are set, or both passes would export from a fitted view.
        settle();
        controller->setZoom(window.width() == 1280 ? 3.0 : 0.2);
        controller->setPanOffset(window.width() == 1280 ? QPointF(-500, 40) : QPointF(30, 900));
        picker.saveAnswer = dir.filePath(u"same_%1.png"_s.arg(window.width()));
        run(page->exportDesignPng());
        QFile file(picker.saveAnswer);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Whole files are compared, not only pixels, so anything in the PNG that varied from one
        // export to the next would fail here too.
        const QByteArray bytes = file.readAll();
        ASSERT_FALSE(bytes.isEmpty());
        // The first pass only stores its bytes; the second is compared with them.
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_EQ(bytes, first);
    }
}

TEST_F(PageTest, FitsOnOpenAndRefitsOnResize)
{
    controller->newDesign(controller->templates().at(0));
    settle();
    const QSize area = page->canvas()->size();
    // The expected values come from the same fitTemplate() for a 1875 x 2500 template. What is
    // tested is that the page applies the fit to the canvas's real area, not the formula itself.
    const std::optional<CanvasFit> fit = fitTemplate({1875, 2500}, QSizeF(area));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(controller->zoom(), fit->zoom, 1e-9);
    EXPECT_EQ(controller->panOffset(), fit->pan);
    // A zoom far from any fit, so that the check below passes only if the resize really set it
    // again.
    controller->setZoom(4);
    page->resize(900, 700);
    settle();
    // The canvas size is read again, since the layout gave the canvas a new area when the page was
    // resized.
    const std::optional<CanvasFit> refit = fitTemplate({1875, 2500}, QSizeF(page->canvas()->size()));
    EXPECT_NEAR(controller->zoom(), refit->zoom, 1e-9);
    EXPECT_EQ(controller->panOffset(), refit->pan);
}

TEST_F(PageTest, ChangingTemplateHidesTheCanvasForTwoFramesAndKeepsTheElements)
{
    controller->newDesign(controller->templates().at(0));
    page->addTextAtCenter(u"שלום"_s, {150, 150}, std::nullopt, 0, 0xFFFFFFFFu);
    settle();
    const FrameTemplate polaroid = controller->templates().at(2);
    page->onTemplatePicked(polaroid);
    // Checked before any event is handled: the switch has to begin inside onTemplatePicked()
    // itself, so that the canvas is already hidden when control returns.
    EXPECT_TRUE(page->templateSwitching());
    EXPECT_FALSE(page->canvas()->isVisible());
    waitFor([&] { return !page->templateSwitching(); }, 2000);
    EXPECT_EQ(controller->design()->frameTemplate().id, polaroid.id);
    ASSERT_EQ(controller->design()->elements().size(), 1);
    // This is the place worked out for the first template; changing the template neither scales
    // nor recentres the elements.
    EXPECT_EQ(controller->design()->elements()[0].position, QPointF(737.5, 1200)) << "kept where it was";
    EXPECT_TRUE(page->canvas()->isVisible());
}

TEST_F(PageTest, SidePanelElementsLandCentred)
{
    controller->newDesign(controller->templates().at(0));
    page->addTextAtCenter(u"טקסט"_s, {150, 150}, std::nullopt, 2, 0xFF000000u);
    const std::optional<DesignerElement> text = controller->design()->selectedElement();
    ASSERT_TRUE(text);
    // The template is 1875 x 2500, so its centre is (937.5, 1250); the text's corner lies 200 to
    // the left of it and 50 above.
    EXPECT_EQ(text->position, QPointF(737.5, 1200));
    EXPECT_EQ(text->size, QSizeF(800, 120));
    // The element type follows from the path's extension, in either case of letters: .SVG gives
    // svg, while .jpeg and a path with no extension both give image.
    struct Row
    {
        QString assetPath;
        DesignerElementType type;
    };
    for (const Row &row :
         {Row {u"/e/heart.SVG"_s, DesignerElementType::svg}, Row {u"/e/heart.jpeg"_s, DesignerElementType::image},
          Row {u"/e/heart"_s, DesignerElementType::image}}) {
        CatalogElement c;
        c.id = row.assetPath;
        c.assetPath = row.assetPath;
        c.defaultSize = {100, 60};
        page->addLibraryElementCentered(c);
        // A newly added element becomes the selected one, which is how the test gets hold of it.
        const std::optional<DesignerElement> added = controller->design()->selectedElement();
        ASSERT_TRUE(added);
        EXPECT_EQ(added->type, row.type) << row.assetPath.toStdString();
        // Here the corner is the centre less half the default size: 937.5 - 50 = 887.5 and 1250 -
        // 30 = 1220.
        EXPECT_EQ(added->position, QPointF(887.5, 1220));
        EXPECT_EQ(added->size, QSizeF(100, 60));
    }
}

// The canvas on its own, with a fixed look and the requests it makes.
class CanvasTest : public ::testing::Test
{
protected:
    // At zoom 0.5 without pan, the text covers (50, 50) to (250, 150) in view pixels and the image
    // (50, 500) to (250, 700). Both fit in the 1000 x 800 canvas, and the presses and drags below
    // rely on these places.
    void SetUp() override
    {
        setAppLanguage(false);
        canvas = std::make_unique<FrameCanvas>(QString::fromUtf8(TV_DATA_DIR), clock);
        canvas->resize(1000, 800);
        canvas->show();
        connect();
        FrameTemplate t = builtInFrameTemplates().at(0);
        DesignerElement text;
        text.id = u"text"_s;
        text.type = DesignerElementType::text;
        text.text = u"שלום"_s;
        text.position = {100, 100};
        text.size = {400, 200};
        text.zIndex = 0;
        DesignerElement image;
        image.id = u"image"_s;
        image.type = DesignerElementType::image;
        image.imagePath = u"/nowhere.png"_s;
        image.position = {100, 1000};
        image.size = {400, 400};
        image.zIndex = 1;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(0);
        look.design = FrameDesign(u"d1"_s, u"p"_s, t, {text, image}, at, at);
        look.zoom = 0.5;
        look.pan = {0, 0};
        canvas->setLook(look);
        settle();
    }

    // Only records what the canvas asks for. Nothing applies the requests to the look, so after a
    // press or a drag the canvas still shows the old element until a test calls setLook().
    void connect()
    {
        QObject::connect(canvas.get(), &FrameCanvas::selectRequested, [this](const QString &id) { selects << id; });
        QObject::connect(canvas.get(), &FrameCanvas::updateRequested,
                         [this](const DesignerElement &e) { updates << e; });
        QObject::connect(canvas.get(), &FrameCanvas::moveRequested, [this](const QString &id, QPointF p) {
            moves << std::pair {id, p};
        });
        QObject::connect(canvas.get(), &FrameCanvas::dropRequested, [this](const CatalogElement &e, QPointF p) {
            drops << std::pair {e, p};
        });
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

    // View point of a template point at the look's zoom and pan.
    QPoint view(QPointF templatePoint) const { return (templatePoint * look.zoom + look.pan).toPoint(); }

    // A press and release on one spot, without movement. The time between two presses comes from
    // the fake clock, which the tests advance themselves.
    void press(QPointF templatePoint)
    {
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, view(templatePoint));
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, view(templatePoint));
    }

    // The text editor is a window of its own, so it is looked for among the top-level widgets.
    // Visibility is checked because a closed dialog may still exist for a while.
    QDialog *editor() const
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"textEditDialog"_s && w->isVisible())
                return static_cast<QDialog *>(w);
        }
        return nullptr;
    }

    // Marks just the element with this id as selected and clears the others; an unknown id would
    // leave nothing selected. The design is replaced by a copy, and the canvas learns of it
    // through setLook().
    void withSelected(const QString &id)
    {
        QList<DesignerElement> elements = look.design->elements();
        for (DesignerElement &e : elements)
            e.isSelected = e.id == id;
        look.design = look.design->copyWith({.elements = elements});
        canvas->setLook(look);
    }

    FakeClock clock;
    std::unique_ptr<FrameCanvas> canvas;
    FrameCanvasLook look;
    QStringList selects;
    QList<DesignerElement> updates;
    QList<std::pair<QString, QPointF>> moves;
    QList<std::pair<CatalogElement, QPointF>> drops;
};

TEST_F(CanvasTest, DoublePressEditsATextAndOnlySelectsAnImage)
{
    press({200, 200});
    // One millisecond under the limit; the 350 ms case below shows that the limit itself no longer
    // counts as a double press.
    clock.advance(349ms);
    press({200, 200});
    settle();
    QDialog *dialog = editor();
    ASSERT_TRUE(dialog) << "two presses within 350 ms on a text";
    dialog->reject();
    settle();
    // Both presses of a double press ask for selection; the editor comes in addition to that.
    EXPECT_EQ(selects, (QStringList {u"text"_s, u"text"_s}));

    selects.clear();
    // Moves well past the limit, so the next press cannot pair up with the earlier ones.
    clock.advance(1s);
    press({200, 200});
    clock.advance(350ms);
    press({200, 200});
    settle();
    EXPECT_FALSE(editor()) << "350 ms apart is two single presses";

    // This press follows one on the text with no time between them, and another on the image comes
    // 100 ms later. Neither pair may open the editor.
    press({200, 1100});
    clock.advance(100ms);
    press({200, 1100});
    settle();
    EXPECT_FALSE(editor()) << "an image is only selected";
    EXPECT_EQ(selects.back(), u"image"_s);

    // Outside both elements' boxes. The request then carries an empty id.
    press({900, 500});
    EXPECT_EQ(selects.back(), QString()) << "empty canvas clears the selection";
}

TEST_F(CanvasTest, ControlsTakeThePressAndTheButtonsAct)
{
    withSelected(u"image"_s);
    settle();
    // Emptied so that the last check of the test speaks only of the presses on the controls.
    selects.clear();
    // The image's view box: (50, 500) 200 x 200; its column starts at x 258.
    const SelectionControls c = selectionControls(*look.design->selectedElement(), {400, 400}, 0.5, {0, 0});
    // The second value is +kRotateStep and not 0: the first update was only recorded, so the image
    // still has its original rotation when the second button is pressed.
    const QList<std::pair<CanvasButton, double>> expected = {
        {CanvasButton::rotateLeft, -kRotateStep},
        {CanvasButton::rotateRight, kRotateStep},
    };
    for (int i = 0; i < 2; ++i) {
        const QPoint at = c.buttonRect(i).center().toPoint();
        QTest::mousePress(canvas.get(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, at);
        ASSERT_EQ(updates.size(), i + 1);
        EXPECT_NEAR(updates.back().rotation, expected[i].second, 1e-12);
    }
    // Just above the five-button column, inside the six-button extent.
    const QPoint beside(int(c.buttonColumn.center().x()), int(c.buttonColumn.top()) - 10);
    // If this press fell through to the canvas, it would ask for a selection with an empty id and
    // the final check on selects would fail.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, beside);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, beside);
    // The resize handle dragged 50 view pixels right: 100 template pixels.
    const QPoint handle = c.resizeHandle.center().toPoint();
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, handle);
    QTest::mouseMove(canvas.get(), handle + QPoint(50, 0));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, handle + QPoint(50, 0));
    ASSERT_FALSE(updates.isEmpty());
    // Width 400 + 50 / 0.5 = 500. The height stays at 400, because the recorded rotations were not
    // applied and the box is still upright, so a drag to the right is all width.
    EXPECT_EQ(updates.back().size, QSizeF(500, 400));
    // The rotation handle, straight above the box's centre (view (150,
    // 600)), dragged round to the right of the centre: a quarter turn
    // clockwise.
    const QPoint top = c.rotationHandle.center().toPoint();
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, top);
    QTest::mouseMove(canvas.get(), QPoint(350, 600));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(350, 600));
    EXPECT_NEAR(updates.back().rotation, M_PI / 2, 1e-9);
    // The move handle dragged 10 view pixels left and 20 up: the element
    // moves by twice that in template pixels.
    const QPoint mover = c.moveHandle.center().toPoint();
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, mover);
    QTest::mouseMove(canvas.get(), mover + QPoint(-10, -20));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, mover + QPoint(-10, -20));
    ASSERT_FALSE(moves.isEmpty());
    // At zoom 0.5 the drag (-10, -20) is (-20, -40) in the template, which takes (100, 1000) to
    // (80, 960).
    EXPECT_EQ(moves.back(), (std::pair {u"image"_s, QPointF(80, 960)}));
    EXPECT_TRUE(selects.isEmpty()) << "no press on a control changes the selection";
}

TEST_F(CanvasTest, PressesAreIgnoredWhileSwitching)
{
    FrameDesign next = look.design->copyWith({.frameTemplate = builtInFrameTemplates().at(1)});
    look.design = next;
    // A look with a different template starts a switch. The press below comes before settle() has
    // run events, so it meets the canvas while switching.
    canvas->setLook(look);
    EXPECT_TRUE(canvas->isSwitching());
    press({200, 200});
    EXPECT_TRUE(selects.isEmpty());
    settle();
    EXPECT_FALSE(canvas->isSwitching());
    // The same press now works, at the same place: the elements were carried over and zoom and pan
    // did not change.
    press({200, 200});
    EXPECT_EQ(selects, QStringList {u"text"_s});
}

TEST_F(CanvasTest, DropPutsTheElementsCornerWhereThePreviewsCornerWas)
{
    CatalogElement heart;
    heart.id = u"heart"_s;
    heart.name = u"heart"_s;
    heart.assetPath = u"assets/elements/heart.svg"_s;
    heart.defaultSize = {120, 100};
    auto *mime = new QMimeData;
    // The second argument is the point of the preview under the pointer, measured from its corner.
    // It travels with the element, so the drop can subtract it again.
    mime->setData(QString::fromLatin1(kCatalogElementMime), FrameCanvas::catalogElementMimeData(heart, {30, 20}));
    // The pointer at view (330, 220) holds the preview 30 right and 20 down
    // of its corner: the corner is at view (300, 200), template (600, 400).
    // Qt hands drop events only to the target of a real drag.
    EXPECT_TRUE(canvas->dropCatalogElement(*mime, QPointF(330, 220)));
    ASSERT_EQ(drops.size(), 1);
    // The whole element is compared, so each field that equality looks at has to survive the way
    // through the mime data.
    EXPECT_EQ(drops[0].first, heart);
    EXPECT_EQ(drops[0].second, QPointF(600, 400));
    delete mime;
}

TEST_F(CanvasTest, PicturesAreDecodedOnceAtTheSizeShown)
{
    QImage flat(40, 40, QImage::Format_ARGB32);
    flat.fill(Qt::red);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"flat.png"_s);
    ASSERT_TRUE(flat.save(path));
    QList<DesignerElement> elements = look.design->elements();
    // Element 1 is the image. Its earlier path led to no file, and the count of 1 below shows that
    // only the real picture was decoded.
    elements[1].imagePath = path;
    look.design = look.design->copyWith({.elements = elements});
    canvas->setLook(look);
    // repaint() paints before it returns, so the decode count can be read right after it.
    canvas->repaint();
    const int afterFirst = canvas->pictures().decodeCount();
    EXPECT_EQ(afterFirst, 1);
    for (int i = 0; i < 3; ++i)
        canvas->repaint();
    EXPECT_EQ(canvas->pictures().decodeCount(), afterFirst);
    // The picture's 400 template pixels now take 100 view pixels instead of 200, so the decoded
    // copy no longer has the size shown.
    look.zoom = 0.25;
    canvas->setLook(look);
    canvas->repaint();
    EXPECT_EQ(canvas->pictures().decodeCount(), afterFirst + 1) << "a new size is decoded once more";
}

TEST(ColorSampler, PixelUnderThePressAndNothingInTheLetterbox)
{
    // A 4 x 2 capture in a 400 x 400 area: scale 100, drawn at (0, 100) to
    // (400, 300); pixel (x, y) has bytes (x, y, 7, alpha), the last column
    // transparent.
    QByteArray rgba;
    // Row by row from the top, four bytes per pixel. The colour bytes are the coordinates times
    // ten, so a sampled colour tells which pixel it came from.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int byte : {x * 10, y * 10, 7, x == 3 ? 0 : 255})
                rgba.append(char(byte));
    struct Row
    {
        const char *tag;
        QPointF press;
        // nullopt means the press was outside the picture, which is not the same as a transparent
        // pixel: that gives a colour with alpha 0.
        std::optional<QColor> color;
    };
    // The press, less the offset (0, 100), is divided by 100, rounded and held inside the picture.
    // (160, 110) gives (1.6, 0.1), so pixel (2, 0). (120, 260) gives (1.2, 1.6); the 2 is held at
    // the last row, so pixel (1, 1). Likewise (390, 290) ends at (3, 1). The lower edge, y = 300,
    // already counts as outside.
    const Row rows[] = {
        {"top-left pixel", {10, 110}, QColor(0, 0, 7, 255)},
        {"second row", {120, 260}, QColor(10, 10, 7, 255)},
        {"rounds to the nearest pixel", {160, 110}, QColor(20, 0, 7, 255)},
        {"transparent gives alpha 0", {390, 290}, QColor(30, 10, 7, 0)},
        {"letterbox above", {200, 50}, std::nullopt},
        {"letterbox below", {200, 300}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::optional<QColor> got = sampledColorAt({400, 400}, 4, 2, rgba, row.press);
        // ASSERT, so that the colours are compared only when both sides agree on whether there is
        // one.
        ASSERT_EQ(got.has_value(), row.color.has_value());
        if (got) {
            EXPECT_EQ(got->rgba(), row.color->rgba());
        }
    }
}

} // namespace
