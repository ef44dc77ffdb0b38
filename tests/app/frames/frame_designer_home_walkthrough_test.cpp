// The frame designer as a new user meets it in the whole app, in Hebrew
// and in English: the home screen's create-frame button, the router's
// page with its chooser (banner, the three cards, the highlight under the
// pointer), a template picked, the element library (uploads, a tap, a
// drag, removal), the text tool, the toolbar and status bar, back home and
// in again to the same design, and closing it back to the chooser.

#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/frames/designer/color_sample_dialog.h"
#include "app/frames/designer/element_library_panel.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/designer/frame_template_picker.h"
#include "app/frames/designer/text_tool_panel.h"
#include "app/frames/frame_designer_page.h"
#include "app/shell/app_dialogs.h"
#include "designer_test_support.h"
#include "home/app_run_support.h"
#include "platform/app_folders.h"
#include "support/app_in_language.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using tv::testing::spinUntil;

// Stands in for the system's browser: it keeps each address it is asked to open and reports
// success, so the test can check the address without leaving the app.
struct RecordingLauncher : platform::UrlLauncher
{
    QList<QUrl> opened;
    bool openExternal(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Runs the event loop until a modal dialog is visible. Gives null when the wait ends with no modal
// dialog on screen, so callers check the result before using it.
QDialog *waitForDialog()
{
    QDialog *dialog = nullptr;
    spinUntil([&] {
        dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible();
    });
    return dialog;
}

// The format is named outright, so the content is PNG whatever the case of the extension. The path
// comes back so that a file can be made inside a table row.
QString writePng(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// For content that is no picture or is written by hand. The file is closed when the function ends,
// so the bytes are on disk before the path is used.
QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A missing label reads as an empty string, so the comparison in the test fails with a message
// instead of following a null pointer.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// The ASSERTs leave only this helper, not the test that called it; they keep the click from going
// to a null or hidden widget.
void clickCentre(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Runs the whole app once per language. The file picker and the launcher are replaced, so the test
// decides which file is chosen and sees which address is opened.
class DesignerFromHome : public tv::testing::AppInLanguage
{
protected:
    // Both replacements have to be in place before the app starts. Ownership passes to the
    // plugins; the raw pointers are kept only to script and read them, and are good for as long as
    // the plugins hold the objects.
    void beforeStart() override
    {
        auto ownedPicker = std::make_unique<tv::testing::ScriptedPicker>();
        picker = ownedPicker.get();
        app.plugins.setFilePicker(std::move(ownedPicker));
        auto ownedLauncher = std::make_unique<RecordingLauncher>();
        launcher = ownedLauncher.get();
        app.plugins.setUrlLauncher(std::move(ownedLauncher));
    }

    // Takes the user's way in, through the top bar button, and is used both for the first visit
    // and for the return. It returns a value, so it can only EXPECT; the caller asserts that the
    // page is not null.
    FrameDesignerPage *openFromHome()
    {
        EXPECT_TRUE(app.clickTopBarButton(u"createFrameButton"_s));
        return tv::testing::AppRun::waitForPage<FrameDesignerPage>();
    }
    QString snack() { return app.snackText(); }

    tv::testing::ScriptedPicker *picker = nullptr;
    RecordingLauncher *launcher = nullptr;
    // Holds the files offered for upload.
    QString dir = QString::fromStdString(tv::testing::makeTempDir("designer"));
};

TEST_P(DesignerFromHome, ChooserLibraryTextToolAndComingBack)
{
    const bool english = GetParam();
    FrameDesignerPage *page = openFromHome();
    ASSERT_NE(page, nullptr);
    // Taken from the service locator, not from the page: it outlives the page, which is why the
    // design is still there on the second visit.
    FrameDesignerController &controller = locate<FrameDesignerController>();
    EXPECT_EQ(page->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);

    // The chooser: the banner picture, three cards with their sizes, and
    // the highlight following the pointer from card to card.
    FrameTemplatePicker *chooser = page->chooser();
    ASSERT_TRUE(chooser->isVisible());
    EXPECT_EQ(labelText(page, "chooserTitle"), tv::tr(u"בחר תבנית מסגרת"_s));
    QWidget *banner = page->findChild<QWidget *>(u"promoBanner"_s);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // The fallback widget exists in either case, so its visibility tells whether the real picture
    // was loaded.
    EXPECT_FALSE(page->findChild<QWidget *>(u"promoBannerFallback"_s)->isVisible()) << "the built banner picture";
    clickCentre(banner);
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_EQ(launcher->opened[0], QUrl(QString::fromLatin1(kDefaultPromoBannerAddress)));
    const struct
    {
        FrameTemplateType type;
        QSizeF size;
    } cards[] = {{FrameTemplateType::portrait, {1875, 2500}},
                 {FrameTemplateType::landscape, {2500, 1875}},
                 {FrameTemplateType::polaroid, {400, 500}}};
    ASSERT_EQ(chooser->templates().size(), 3);
    auto *scroll = page->findChild<QScrollArea *>(u"templateChooser"_s);
    ASSERT_NE(scroll, nullptr);
    // Puts the pointer outside the cards first, so that reaching the first card is a real move
    // onto it.
    QTest::mouseMove(banner, banner->rect().center());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chooser->templates()[i].type, cards[i].type);
        EXPECT_EQ(chooser->templates()[i].size, cards[i].size);
        QAbstractButton *card = chooser->templateButton(i);
        ASSERT_TRUE(card->isVisible());
        // The user scrolls the chooser until the card is in view.
        scroll->ensureWidgetVisible(card);
        // Lets the scrolling take effect before the card's centre is turned into a pointer
        // position.
        QApplication::processEvents();
        QTest::mouseMove(card, card->rect().center());
        // The highlight follows from events handled later, so it is waited for, up to two seconds.
        ASSERT_TRUE(spinUntil([&] { return chooser->hoveredTemplateId() == chooser->templates()[i].id; }, 2000));
    }
    // A corner of the page with no card beneath it, so the highlight has to go out and not stay on
    // the last card.
    QTest::mouseMove(page, QPoint(2, 2));
    EXPECT_TRUE(spinUntil([&] { return !chooser->hoveredTemplateId(); }, 2000));

    // The portrait card.
    scroll->ensureWidgetVisible(chooser->templateButton(0));
    // The loop ended on the last card, so the first is scrolled back into view and then clicked.
    // The choice fixes the template at 1875 x 2500, and the positions expected below follow from
    // that size.
    clickCentre(chooser->templateButton(0));
    ASSERT_TRUE(spinUntil([&] { return controller.design().has_value() && page->canvas()->isVisible(); }));
    EXPECT_EQ(controller.design()->frameTemplate().size, QSizeF(1875, 2500));
    EXPECT_FALSE(chooser->isVisible());

    // Uploads through the picker: fitted into the template and centred.
    ElementLibraryPanel *library = page->elementLibrary();
    ASSERT_TRUE(library->isVisible());
    auto *upload = library->findChild<QPushButton *>(u"uploadElementButton"_s);
    ASSERT_NE(upload, nullptr);
    // A picture larger than the template is scaled by the smaller ratio: 1875 / 4000 = 0.46875
    // makes 4000 x 3000 into 1875 x 1406.25, and centring puts it at y = (2500 - 1406.25) / 2 =
    // 546.875. A smaller one is not enlarged: 200 x 100 lands at ((1875 - 200) / 2, (2500 - 100) /
    // 2) = (837.5, 1200). Where no size can be read, 600 x 600 is used, centred at (637.5, 950).
    const struct
    {
        const char *tag;
        QString path;
        QSizeF size;
        QPointF position;
    } uploads[] = {
        {"a large picture shrinks to the template",
         writePng(dir + u"/big.png"_s, {4000, 3000}),
         {1875, 1406.25},
         {0, 546.875}},
        {"a small picture keeps its size", writePng(dir + u"/small.png"_s, {200, 100}), {200, 100}, {837.5, 1200}},
        {"an upper-case extension", writePng(dir + u"/CAPS.PNG"_s, {300, 150}), {300, 150}, {787.5, 1175}},
        {"an SVG without sizes",
         writeBytes(dir + u"/plain.svg"_s, "<svg xmlns='http://www.w3.org/2000/svg'/>"),
         {600, 600},
         {637.5, 950}},
        {"a file that does not decode", writeBytes(dir + u"/broken.png"_s, "not a picture"), {600, 600}, {637.5, 950}},
    };
    for (const auto &u : uploads) {
        SCOPED_TRACE(u.tag);
        // The picker answers from this value when the button is clicked, so it has to be set
        // first.
        picker->openAnswer = u.path;
        const qsizetype before = controller.design()->elements().size();
        upload->click();
        // The element may arrive after click() has returned, so the test waits for the list to
        // grow by one; the new element is then the last.
        ASSERT_TRUE(spinUntil([&] { return controller.design()->elements().size() == before + 1; }));
        EXPECT_EQ(controller.design()->elements().back().size, u.size);
        EXPECT_EQ(controller.design()->elements().back().position, u.position);
    }
    // Each upload also enters the library, the one that does not decode included.
    EXPECT_EQ(library->elements().size(), 5);
    // A file the store cannot copy: the message, nothing added.
    picker->openAnswer = dir + u"/gone.png"_s;
    // gone.png is never written, so copying it has to fail. Design and library are then both
    // compared with their state before the click.
    const qsizetype count = controller.design()->elements().size();
    upload->click();
    ASSERT_TRUE(spinUntil([&] { return snack() == tv::tr(u"שגיאה בהעלאת האלמנט"_s); }));
    EXPECT_EQ(controller.design()->elements().size(), count);
    EXPECT_EQ(library->elements().size(), 5);

    // A tap on the small picture's tile adds it centred.
    qsizetype smallIndex = -1;
    // Found by its size, which no other upload shares, so the test does not depend on the order of
    // the tiles.
    for (qsizetype i = 0; i < library->elements().size(); ++i) {
        if (library->elements()[i].defaultSize == QSizeF(200, 100))
            smallIndex = i;
    }
    ASSERT_GE(smallIndex, 0);
    // A copy, because the entry is removed from the library further down and is still needed for
    // the comparison there.
    const CatalogElement small = library->elements()[smallIndex];
    clickCentre(library->tile(int(smallIndex)));
    EXPECT_EQ(controller.design()->elements().back().position, QPointF(837.5, 1200));
    // The placed element refers to the path stored in the library entry, not to the file that was
    // picked.
    EXPECT_EQ(controller.design()->elements().back().imagePath, small.assetPath);

    // Dropped on the canvas, the element's corner lands at the card's.
    FrameCanvas *canvas = page->canvas();
    QMimeData mime;
    // The second value is where within the card it was taken hold of, 10 across and 20 down, and
    // it travels along with the element.
    mime.setData(QString::fromLatin1(kCatalogElementMime), FrameCanvas::catalogElementMimeData(small, {10, 20}));
    const QPointF pointer(canvas->width() / 2.0, canvas->height() / 2.0);
    ASSERT_TRUE(canvas->dropCatalogElement(mime, pointer));
    // The canvas draws a template point at point * zoom + pan. Turning that round, and first
    // taking off the grip within the card, gives the corner in template units.
    const QPointF corner = (pointer - QPointF(10, 20) - controller.panOffset()) / controller.zoom();
    EXPECT_NEAR(controller.design()->elements().back().position.x(), corner.x(), 1e-6);
    EXPECT_NEAR(controller.design()->elements().back().position.y(), corner.y(), 1e-6);
    // Released back over the side panel (on the right in Hebrew): nothing.
    QWidget *side = page->findChild<QWidget *>(u"designerSidePanel"_s);
    const qsizetype beforeDrag = controller.design()->elements().size();
    // The end of the drag is called directly, with a point in screen coordinates, hence
    // mapToGlobal().
    library->finishDrag(small, side->mapToGlobal(side->rect().center()), false);
    EXPECT_EQ(controller.design()->elements().size(), beforeDrag);

    // Removal from the tile: "Cancel" keeps it, "Remove" drops it.
    const qsizetype placed = controller.design()->elements().size();
    // Cancel comes first because the entry must still be there for the second pass; the library
    // holds 5 after the first and 4 after the second.
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "remove" : "cancel");
        // Looked up anew in each pass, so no pointer to a tile is carried across a change of the
        // library.
        QWidget *tile = library->tile(int(smallIndex));
        ASSERT_NE(tile, nullptr);
        auto *removeButton = tile->findChild<QAbstractButton *>(u"removeElementButton"_s);
        ASSERT_NE(removeButton, nullptr);
        // The click has to return while the dialog is still open, since the test finds and answers
        // the dialog from here.
        removeButton->click();
        QDialog *dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        auto *answer
            = dialog->findChild<QPushButton *>(QString::fromLatin1(remove ? kDialogActionButton : kDialogCancelButton));
        EXPECT_EQ(answer->text(), tv::tr(remove ? u"הסר"_s : u"ביטול"_s));
        answer->click();
        ASSERT_TRUE(spinUntil([&] { return library->elements().size() == (remove ? 4 : 5); }));
    }
    EXPECT_FALSE(library->elements().contains(small));
    EXPECT_EQ(controller.design()->elements().size(), placed) << "the design keeps what was placed";

    // The text tool: with nothing selected only the panel changes, and
    // the next new text takes its values.
    page->findChild<QToolButton *>(u"textTab"_s)->click();
    TextToolPanel *tool = page->textTool();
    ASSERT_TRUE(spinUntil([&] { return tool->isVisible(); }));
    // A selected element could receive the panel's changes, so the selection is cleared before the
    // presets are tried.
    controller.selectElement(std::nullopt);
    const qsizetype beforeText = controller.design()->elements().size();
    tool->findChild<QPushButton *>(u"sizePreset_120"_s)->click();
    tool->findChild<QToolButton *>(u"textSwatch_F44336"_s)->click();
    EXPECT_EQ(controller.design()->elements().size(), beforeText);
    auto *field = tool->findChild<QLineEdit *>(u"textField"_s);
    EXPECT_TRUE(field->text().isEmpty());
    tool->findChild<QPushButton *>(u"addTextButton"_s)->click();
    ASSERT_EQ(controller.design()->elements().size(), beforeText + 1);
    // Both read the last element anew on each call and return copies, so the checks see the state
    // after the latest command. style() needs that element to have a text style, which holds from
    // the moment the text is added.
    auto text = [&] { return controller.design()->elements().back(); };
    auto style = [&] { return *text().textStyle; };
    EXPECT_EQ(text().text, tv::tr(u"טקסט חדש"_s));
    EXPECT_EQ(style().fontSize, 120);
    EXPECT_EQ(style().color, 0xFFF44336u);
    // The element has its default words but the field stays empty, so the first key below replaces
    // those words: the text becomes "a", not the default with an "a" behind it.
    EXPECT_TRUE(field->text().isEmpty());

    // Typing reaches the selected text with every keystroke.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(text().text, u"a"_s);
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_EQ(text().text, u"ab"_s);
    // Setting the slider's value emits the same signal as dragging it, so the style follows.
    tool->findChild<QSlider *>(u"fontSizeSlider"_s)->setValue(200);
    EXPECT_EQ(style().fontSize, 200);
    tool->findChild<QPushButton *>(u"sizePreset_60"_s)->click();
    EXPECT_EQ(style().fontSize, 60);
    tool->findChild<QToolButton *>(u"textSwatch_2196F3"_s)->click();
    EXPECT_EQ(style().color, 0xFF2196F3u);
    auto *stroke = tool->findChild<QCheckBox *>(u"strokeSwitch"_s);
    // Switching the stroke on gives a width of 6 and switching it off gives 0; the width itself is
    // what marks a text as outlined.
    stroke->click();
    EXPECT_EQ(text().strokeWidth, 6);
    stroke->click();
    EXPECT_EQ(text().strokeWidth, 0);
    // 600 lies between normal and bold. The button must show it as not bold, so that a press
    // raises it to 700 and does not take it for bold and switch it off.
    DesignerTextStyle semiBold = style();
    semiBold.fontWeight = 600;
    controller.updateTextStyle(text().id, semiBold);
    auto *bold = tool->findChild<QPushButton *>(u"boldButton"_s);
    // The weight was changed through the controller, so the panel is given time to catch up before
    // the button is pressed.
    ASSERT_TRUE(spinUntil([&] { return !bold->isChecked(); }));
    bold->click();
    EXPECT_EQ(style().fontWeight, 700);
    tool->findChild<QPushButton *>(u"italicButton"_s)->click();
    EXPECT_TRUE(style().italic);

    // A font from the list, which holds the bundled fonts.
    auto *fonts = tool->findChild<QComboBox *>(u"fontList"_s);
    // Searched by the item's data, which holds the family name, so the shown text does not matter.
    const int pacifico = fonts->findData(u"Pacifico"_s);
    ASSERT_GE(pacifico, 0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    fonts->setCurrentIndex(pacifico);
    emit fonts->activated(pacifico);
    ASSERT_TRUE(spinUntil([&] { return style().fontFamily == u"Pacifico"_s; }));

    // A custom colour from the colour dialog.
    tool->findChild<QPushButton *>(u"customTextColorButton"_s)->click();
    QColorDialog *colours = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        colours = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        return colours != nullptr;
    }));
    EXPECT_EQ(colours->windowTitle(), tv::tr(u"בחר צבע"_s));
    // The current colour is set before accept(), which closes the dialog with it. The result is an
    // opaque 0xFF123456, and the sampling step below relies on starting from that value.
    colours->setCurrentColor(QColor(0x12, 0x34, 0x56));
    colours->accept();
    ASSERT_TRUE(spinUntil([&] { return style().color == 0xFF123456u; }));

    // A colour sampled from the canvas: the pixel under the press.
    tool->findChild<QPushButton *>(u"sampleTextColorButton"_s)->click();
    QDialog *sampler = nullptr;
    // Checks the object name as well, so that a colour dialog still closing is not taken for the
    // sampler.
    ASSERT_TRUE(spinUntil(
        [&] {
            sampler = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            return sampler && sampler->objectName() == QString::fromLatin1(kColorSampleDialog);
        },
        5000));
    QWidget *area = sampler->findChild<QWidget *>(QString::fromLatin1(kColorSampleArea));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(spinUntil([&] { return area->isVisible(); }));
    // The press falls on the frame's border near the template's top edge:
    // the canvas shows the template at its zoom and pan, the capture is the
    // canvas at twice its size, and the dialog letterboxes the capture.
    const QSizeF capture = QSizeF(page->canvas()->size()) * 2;
    const double shown = std::min(area->width() / capture.width(), area->height() / capture.height());
    const QPointF origin((area->width() - capture.width() * shown) / 2,
                         (area->height() - capture.height() * shown) / 2);
    // The middle of the 1875 wide template and 60 below its top edge, inside the 188 wide padding.
    // From template to canvas it is zoom and pan, then times 2 for the capture, times the shown
    // scale, plus the origin of the picture.
    const QPointF onCanvas = QPointF(937.5, 60) * controller.zoom() + controller.panOffset();
    const QPoint press = (origin + onCanvas * 2 * shown).toPoint();
    // Read before the click, while the picture is still on screen. The grabbed image is counted in
    // device pixels, so the point is multiplied by the pixel ratio. Comparing with what is shown
    // there means the test need not know the frame's colours.
    const QColor under = area->grab().toImage().pixelColor(press * area->devicePixelRatioF());
    QTest::mouseClick(area, Qt::LeftButton, {}, press);
    // Waits for any colour other than the one set before, so the pixel sampled must not be that
    // colour.
    ASSERT_TRUE(spinUntil([&] { return style().color != 0xFF123456u; }, 5000));
    const QColor sampled = QColor::fromRgba(style().color.value_or(0));
    // A few steps of difference per channel are allowed, since the picture on screen is a scaled
    // copy of the capture.
    EXPECT_NEAR(sampled.red(), under.red(), 8);
    EXPECT_NEAR(sampled.green(), under.green(), 8);
    EXPECT_NEAR(sampled.blue(), under.blue(), 8);

    // The toolbar wants a selection; the zoom and the status bar follow.
    const QStringList commands
        = {u"duplicateButton"_s, u"deleteButton"_s, u"bringToFrontButton"_s, u"sendToBackButton"_s};
    // The text is still selected from the steps above, so the four commands must be available
    // until the selection is cleared.
    for (const QString &name : commands)
        EXPECT_TRUE(page->findChild<QToolButton *>(name)->isEnabled()) << name.toStdString();
    controller.selectElement(std::nullopt);
    for (const QString &name : commands)
        EXPECT_FALSE(page->findChild<QToolButton *>(name)->isEnabled()) << name.toStdString();
    // Kept as a string for the status bar's text, and used again after the return to show that the
    // count is unchanged.
    const QString elements = QString::number(controller.design()->elements().size());
    EXPECT_EQ(labelText(page, "statusElements"), tv::tr(u"אלמנטים: {0}"_s, {elements}));
    EXPECT_EQ(labelText(page, "statusTexts"), tv::tr(u"טקסטים: {0}"_s, {u"1"_s}));
    // The expected time is formatted from the design's own stamp, so the check does not depend on
    // when the test runs.
    EXPECT_EQ(labelText(page, "statusUpdated"),
              tv::tr(u"עודכן: {0}"_s, {formatClockTime(controller.design()->modifiedAt())}));
    controller.setZoom(0.5);
    EXPECT_EQ(labelText(page, "zoomLabel"), u"50%"_s);

    // Back home and in again: the same design; closing shows the chooser.
    const FrameDesign design = *controller.design();
    page->findChild<QToolButton *>(u"frameDesignerBack"_s)->click();
    // A QPointer becomes null by itself when its object is destroyed, so the check after the wait
    // proves that the page was deleted and not just hidden.
    QPointer<FrameDesignerPage> left(page);
    ASSERT_TRUE(tv::testing::AppRun::waitForHome());
    EXPECT_TRUE(left.isNull()) << "the page closed";
    page = openFromHome();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(*controller.design(), design);
    // With a design open the new page goes straight to the canvas; the chooser comes back only
    // once the project is closed.
    EXPECT_TRUE(page->canvas()->isVisible());
    EXPECT_EQ(labelText(page, "statusElements"), tv::tr(u"אלמנטים: {0}"_s, {elements}));
    // Closing asks first: the chooser returns and the design goes only after the dialog's action
    // button is pressed.
    page->findChild<QToolButton *>(u"closeProjectAction"_s)->click();
    QDialog *closing = waitForDialog();
    ASSERT_NE(closing, nullptr);
    closing->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    ASSERT_TRUE(spinUntil([&] { return page->chooser()->isVisible(); }));
    EXPECT_FALSE(controller.design());
}

// Bool() supplies false and then true, so the walkthrough runs once in Hebrew and once in English,
// and languageName makes the name of each run.
INSTANTIATE_TEST_SUITE_P(Languages, DesignerFromHome, ::testing::Bool(), tv::testing::AppInLanguage::languageName);

} // namespace
