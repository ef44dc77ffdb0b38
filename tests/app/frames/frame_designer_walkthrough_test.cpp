// The designer as a new user meets it, in Hebrew and in English: the
// chooser with its banner and cards, then uploads, taps, drags and removal
// in the element library, the text tool on a selected text and with none,
// the toolbar and status bar, leaving and coming back. Beside it the rules
// the panels stand on (the fit of an uploaded element, the family a stored
// name stands for) and the bundled fonts drawing in their own faces.

#include "app/collage/system_fonts_service.h"
#include "app/core/fake_clock.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/designer/element_library_panel.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_design_export.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/designer/frame_template_picker.h"
#include "app/frames/designer/offered_fonts.h"
#include "app/frames/designer/text_tool_panel.h"
#include "app/frames/frame_designer_page.h"
#include "app/shell/app_dialogs.h"
#include "designer_test_support.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using tv::testing::run;
using tv::testing::ScriptedPicker;

// Stands in for the system browser: it records each address it is asked to open and reports
// success, so the tests can count and read the calls without starting anything outside the
// process.
struct FakeLauncher : platform::UrlLauncher
{
    QList<QUrl> opened;
    bool openExternal(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Turns the event loop for a fixed time rather than until a condition holds. The default 5 rounds
// of 20 ms give layouts, hover events and queued updates at least 100 ms; a test that waits for
// something slower has to loop itself.
void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// Returns the first visible top-level widget of the wanted type, or null when there is none.
// Hidden windows are skipped because Qt lists them too, and a dialog that was closed but not yet
// deleted would otherwise be found again.
template<typename T> T *visibleTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// Clicks the dialog's button once the dialog shows.
void answerDialog(const char *button)
{
    QDialog *dialog = nullptr;
    // Gives the dialog up to 200 rounds of 20 ms, about four seconds, to appear. A failed ASSERT
    // below leaves this helper and not the test that called it.
    for (int i = 0; i < 200 && !dialog; ++i) {
        settle(1);
        dialog = visibleTopLevel<QDialog>();
    }
    ASSERT_TRUE(dialog);
    auto *b = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
    ASSERT_TRUE(b);
    b->click();
}

// Writes a solid picture of exactly the given size. The path is returned so that the call can
// stand directly in a table of cases.
QString writePng(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A missing label gives an empty string, so the comparison in the test fails with a readable
// message instead of crashing on a null pointer.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Runs a real page over a real controller, with the file picker, the clock and the browser
// replaced. The parameter is the language: true is English, false is Hebrew. Expected texts go
// through tr, so the same test body serves both.
class DesignerWalkthrough : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The language is chosen before the page is built, so that the page creates its texts and
        // its layout direction in it.
        setAppLanguage(GetParam());
        registerOfferedFonts(QString::fromUtf8(TV_DATA_DIR) + u"/assets/fonts"_s);
        prefs = std::make_unique<Preferences>(dir.filePath(u"prefs.json"_s));
        controller = std::make_unique<FrameDesignerController>(*prefs, [this] { return dir.path(); });
        // The registry owns the launcher from here on. The raw pointer stays in the fixture for
        // reading the opened addresses, so it must not be deleted or used after the registry is
        // gone.
        plugins.setUrlLauncher(std::unique_ptr<platform::UrlLauncher>(launcher));
        before = hostLink();
        // The host link is global and now points at this fixture's registry. That is why the
        // earlier link is kept first and put back in TearDown, before the registry is destroyed.
        setHostLink({nullptr, &plugins, nullptr});
        page = std::make_unique<FrameDesignerPage>(*controller, &picker, QString::fromUtf8(TV_DATA_DIR), clock);
        page->resize(1280, 800);
        page->show();
        settle();
    }
    void TearDown() override
    {
        // The page goes first, while the link and the language it was built with are still in
        // place. Resetting the language to Hebrew keeps an English run from leaking into later
        // tests.
        page.reset();
        setHostLink(before);
        setAppLanguage(false);
    }

    QString lastSnack() const
    {
        // Looks from the window downwards, so a message is found wherever in the window it is
        // parented. Several can exist at once, and the last one in the list is read.
        const QList<QFrame *> snacks = page->window()->findChildren<QFrame *>(u"appSnackBar"_s);
        if (snacks.isEmpty())
            return {};
        QLabel *label = snacks.back()->findChild<QLabel *>();
        return label ? label->text() : QString();
    }

    // Needs an open design with at least one element, since back() on an empty list is undefined.
    // Tests that expect an addition therefore check the count with ASSERT before calling it. Take
    // a copy if the value has to outlive the next edit.
    const DesignerElement &lastElement() const { return controller->design()->elements().back(); }

    // Members are destroyed in reverse order, and this order relies on it: the page refers to the
    // controller, the controller to the preferences, and both store files in the folder, so the
    // folder has to come first.
    QTemporaryDir dir;
    FakeClock clock;
    ScriptedPicker picker;
    platform::PluginRegistry plugins;
    FakeLauncher *launcher = new FakeLauncher;
    HostLink before;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<FrameDesignerController> controller;
    std::unique_ptr<FrameDesignerPage> page;
};

TEST_P(DesignerWalkthrough, ChooserBannerAndCards)
{
    FrameTemplatePicker *chooser = page->chooser();
    ASSERT_TRUE(chooser->isVisible());
    // The entries follow the chooser's own order, as do the kinds below: index 0 is portrait, 1
    // landscape and 2 polaroid. Other tests pick a template by these same indexes.
    const QStringList sizes = {u"1875×2500"_s, u"2500×1875"_s, u"400×500"_s};
    const FrameTemplateType kinds[]
        = {FrameTemplateType::portrait, FrameTemplateType::landscape, FrameTemplateType::polaroid};
    ASSERT_EQ(chooser->templates().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QSizeF s = chooser->templates()[i].size;
        EXPECT_EQ(u"%1×%2"_s.arg(qRound(s.width())).arg(qRound(s.height())), sizes[i]);
        EXPECT_EQ(chooser->templates()[i].type, kinds[i]);
        EXPECT_TRUE(chooser->templateButton(i)->isVisible());
    }

    // The highlight follows the pointer from card to card and leaves with it.
    QAbstractButton *first = chooser->templateButton(0);
    QAbstractButton *second = chooser->templateButton(1);
    // Hover is delivered through the event loop, so each move needs a settle before the
    // highlighted id is read.
    QTest::mouseMove(first, first->rect().center());
    settle(2);
    EXPECT_EQ(chooser->hoveredTemplateId(), chooser->templates()[0].id);
    QTest::mouseMove(second, second->rect().center());
    settle(2);
    EXPECT_EQ(chooser->hoveredTemplateId(), chooser->templates()[1].id);
    // A point in the page's corner, away from the cards. Nothing hovered is reported as an empty
    // id and not as the last card.
    QTest::mouseMove(page.get(), QPoint(2, 2));
    settle(2);
    EXPECT_FALSE(chooser->hoveredTemplateId());

    // The built banner picture is there; a click opens the default https
    // address, and any other address opens nothing.
    auto *banner = page->findChild<QWidget *>(u"promoBanner"_s);
    ASSERT_TRUE(banner);
    // The fallback text exists even when the picture loads; it is merely hidden. It is the same
    // widget that the test without the picture expects to see.
    EXPECT_FALSE(page->findChild<QWidget *>(u"promoBannerFallback"_s)->isVisible());
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_EQ(launcher->opened[0].scheme(), u"https"_s);
    // Plain http, a local file and a script address are all refused. The count stays at 1, which
    // is the banner click above.
    for (const QString &address : {u"http://tessavora.com/"_s, u"file:///etc/passwd"_s, u"javascript:alert(1)"_s}) {
        page->setPromoBannerAddress(address);
        page->openMakerSite();
    }
    EXPECT_EQ(launcher->opened.size(), 1);
    // An https address on another host does open, which shows that the refusals above do not come
    // from a fixed list of one address.
    page->setPromoBannerAddress(u"https://example.org/frames"_s);
    page->openMakerSite();
    EXPECT_EQ(launcher->opened.back(), QUrl(u"https://example.org/frames"_s));

    // The site view's place is labelled until its widget is mounted.
    EXPECT_TRUE(page->findChild<QWidget *>(u"frameDesignSitePlaceholder"_s)->isVisible());
    // The widget is created without a parent and never shown by the test. That it becomes visible
    // proves the page has placed it in its own layout.
    auto *site = new QLabel(u"site"_s);
    site->setObjectName(u"mountedSite"_s);
    page->setSitePanel(site);
    settle(1);
    EXPECT_FALSE(page->findChild<QWidget *>(u"frameDesignSitePlaceholder"_s)->isVisible());
    EXPECT_TRUE(site->isVisible());

    // A real mouse click on the portrait card has to start the design and swap the chooser for the
    // canvas.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    settle();
    ASSERT_TRUE(controller->design());
    EXPECT_EQ(controller->design()->frameTemplate().size, QSizeF(1875, 2500));
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(page->canvas()->isVisible());
}

TEST_P(DesignerWalkthrough, WithoutTheBannerPictureTheChooserShowsTheAdvertisingText)
{
    // An empty folder serves as the data folder, so there is no banner picture to load. The second
    // page shares the fixture's controller, which is why the design it starts can be read there.
    QTemporaryDir assets;
    FrameDesignerPage bare(*controller, &picker, assets.path(), clock);
    bare.show();
    settle(2);
    auto *fallback = bare.findChild<QLabel *>(u"promoBannerFallback"_s);
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_EQ(fallback->text(), tv::tr(u"שטח פרסומי"_s));
    bare.chooser()->templateButton(2)->click();
    EXPECT_EQ(controller->design()->frameTemplate().size, QSizeF(400, 500));
}

TEST_P(DesignerWalkthrough, LibraryUploadsTapsDragsAndRemoval)
{
    // Starting the design on the controller skips the chooser, and the page has to follow by
    // itself. The template is 1875×2500; the positions expected below are worked out from that
    // size.
    controller->newDesign(controller->templates().at(0));
    settle();
    ElementLibraryPanel *library = page->elementLibrary();
    ASSERT_TRUE(library->isVisible());
    EXPECT_TRUE(library->findChild<QLabel *>(u"elementLibraryEmpty"_s)->isVisible());

    struct Upload
    {
        const char *tag;
        QString path;
        QSizeF size;
        QPointF position;
    };
    // Sizes are fitted and then centred. For 4000×3000 the smaller ratio is 1875/4000 = 0.46875,
    // giving 1875×1406.25, and y = (2500 - 1406.25) / 2 = 546.875. For 200×100 nothing shrinks: x
    // = (1875 - 200) / 2 = 837.5 and y = (2500 - 100) / 2 = 1200. When no size can be read, the
    // element is 600×600, at (637.5, 950).
    const Upload uploads[] = {
        {"a large picture shrinks to the template",
         writePng(dir.filePath(u"big.png"_s), {4000, 3000}),
         {1875, 1406.25},
         {0, 546.875}},
        {"a small picture keeps its size",
         writePng(dir.filePath(u"small.png"_s), {200, 100}),
         {200, 100},
         {837.5, 1200}},
        {"an upper-case extension is a picture",
         writePng(dir.filePath(u"CAPS.PNG"_s), {300, 150}),
         {300, 150},
         {787.5, 1175}},
        {"an SVG without sizes",
         writeFile(dir.filePath(u"plain.svg"_s), "<svg xmlns='http://www.w3.org/2000/svg'/>"),
         {600, 600},
         {637.5, 950}},
        {"a file that does not decode",
         writeFile(dir.filePath(u"broken.png"_s), "not a picture"),
         {600, 600},
         {637.5, 950}},
    };
    for (const Upload &u : uploads) {
        SCOPED_TRACE(u.tag);
        picker.openAnswer = u.path;
        const int before = int(controller->design()->elements().size());
        run(library->uploadElement());
        settle(1);
        // One upload both lists the element in the library and places it on the design. The exact
        // count matters because the next lines read whichever element is last.
        ASSERT_EQ(controller->design()->elements().size(), before + 1);
        EXPECT_EQ(lastElement().size, u.size);
        EXPECT_EQ(lastElement().position, u.position);
    }
    EXPECT_EQ(library->elements().size(), 5);
    ASSERT_TRUE(library->tile(0));
    EXPECT_TRUE(library->tile(0)->isVisible());
    // The filter offered to the picker is lower case, although CAPS.PNG was accepted above.
    EXPECT_EQ(picker.lastOptions.extensions, (QStringList {u"png"_s, u"jpg"_s, u"jpeg"_s, u"svg"_s}));

    // A store that cannot copy: the message, nothing added.
    picker.openAnswer = dir.filePath(u"gone.png"_s);
    // The path scripted here was never written, so copying it into the store has to fail. Both
    // counts are compared afterwards: neither the design nor the library may keep a half-added
    // entry.
    const qsizetype count = controller->design()->elements().size();
    run(library->uploadElement());
    settle(1);
    EXPECT_EQ(lastSnack(), tv::tr(u"שגיאה בהעלאת האלמנט"_s));
    EXPECT_EQ(controller->design()->elements().size(), count);
    EXPECT_EQ(library->elements().size(), 5);

    // A tap adds the element centred with its size.
    const qsizetype smallIndex = std::find_if(library->elements().begin(), library->elements().end(),
                                              [](const CatalogElement &e) { return e.defaultSize == QSizeF(200, 100); })
        - library->elements().begin();
    // The element is searched by its size because the test makes no assumption about the library's
    // order. A search without a hit yields the list's size, which this check rejects before the
    // index is used.
    ASSERT_LT(smallIndex, library->elements().size());
    // A copy and not a reference, since the entry is removed from the list further down and still
    // compared after that.
    const CatalogElement small = library->elements()[smallIndex];
    QWidget *tile = library->tile(int(smallIndex));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_EQ(lastElement().position, QPointF(837.5, 1200));
    EXPECT_EQ(lastElement().imagePath, small.assetPath);

    // Dropped on the canvas: the element's corner at the card's corner.
    QMimeData mime;
    // The second argument is where inside the card the pointer took hold, 10 right and 20 down.
    // The drop has to subtract it, or the element would jump so that its corner sits under the
    // pointer.
    mime.setData(QString::fromLatin1(kCatalogElementMime), FrameCanvas::catalogElementMimeData(small, {10, 20}));
    FrameCanvas *canvas = page->canvas();
    const QPointF pointer(canvas->width() / 2.0, canvas->height() / 2.0);
    ASSERT_TRUE(canvas->dropCatalogElement(mime, pointer));
    const double zoom = controller->zoom();
    // Turns a canvas point into template units. With a zoom of 0.25, a pan of (100, 50) and the
    // pointer at (400, 300), the result is ((400 - 10 - 100) / 0.25, (300 - 20 - 50) / 0.25) =
    // (1160, 920).
    const QPointF expected = (pointer - QPointF(10, 20) - controller->panOffset()) / zoom;
    EXPECT_NEAR(lastElement().position.x(), expected.x(), 1e-6);
    EXPECT_NEAR(lastElement().position.y(), expected.y(), 1e-6);

    // Released beside the canvas it is added centred; back over the side
    // panel (on the right in Hebrew) nothing happens.
    QWidget *side = page->findChild<QWidget *>(u"designerSidePanel"_s);
    // finishDrag takes screen coordinates, so each point is mapped to global first. That also
    // makes the test independent of the side on which the panel lies.
    const QPoint sideCentre = side->mapToGlobal(side->rect().center());
    const QPoint canvasCentre = canvas->mapToGlobal(canvas->rect().center());
    const qsizetype beforeDrags = controller->design()->elements().size();
    library->finishDrag(small, sideCentre, false);
    EXPECT_EQ(controller->design()->elements().size(), beforeDrags);
    // With true as the last argument nothing is added even over the canvas; otherwise a drop the
    // canvas has already handled would place the element twice. With false the release point
    // decides.
    library->finishDrag(small, canvasCentre, true);
    EXPECT_EQ(controller->design()->elements().size(), beforeDrags);
    library->finishDrag(small, page->mapToGlobal(QPoint(page->width() / 2, 5)), false);
    EXPECT_EQ(controller->design()->elements().size(), beforeDrags + 1);
    EXPECT_EQ(lastElement().position, QPointF(837.5, 1200));

    // Removal: cancel keeps it, remove drops it and says so; the design
    // keeps what was placed from it.
    const qsizetype placed = controller->design()->elements().size();
    {
        // The task has to be started before the dialog is answered and finished after it. Awaiting
        // it first would block, because it cannot end until a button is clicked.
        QCoro::Task<> task = library->confirmRemove(small);
        answerDialog(kDialogCancelButton);
        run(std::move(task));
    }
    EXPECT_EQ(library->elements().size(), 5);
    {
        QCoro::Task<> task = library->confirmRemove(small);
        answerDialog(kDialogActionButton);
        run(std::move(task));
    }
    settle(1);
    // Removal touches the library's list alone: it falls from 5 to 4, while the design still holds
    // all its placed elements.
    EXPECT_EQ(library->elements().size(), 4);
    EXPECT_FALSE(library->elements().contains(small));
    EXPECT_EQ(lastSnack(), tv::tr(u"האלמנט הוסר מהרשימה"_s));
    EXPECT_EQ(controller->design()->elements().size(), placed);
}

TEST_P(DesignerWalkthrough, TextToolAddsAndStylesTheSelectedText)
{
    controller->newDesign(controller->templates().at(0));
    settle();
    page->findChild<QToolButton *>(u"textTab"_s)->click();
    settle();
    TextToolPanel *tool = page->textTool();
    ASSERT_TRUE(tool->isVisible());
    auto *field = tool->findChild<QLineEdit *>(u"textField"_s);
    // The typing direction follows the language of the run and not the text in the field.
    EXPECT_EQ(field->layoutDirection(), GetParam() ? Qt::LeftToRight : Qt::RightToLeft);

    // Nothing selected: the panel's values change alone, the next text
    // gets them.
    controller->selectElement(std::nullopt);
    // The button names carry the value they set: sizePreset_120 means a size of 120, and
    // textSwatch_F44336 the colour F44336, stored with a full alpha byte in front as 0xFFF44336.
    tool->findChild<QPushButton *>(u"sizePreset_120"_s)->click();
    tool->findChild<QToolButton *>(u"textSwatch_F44336"_s)->click();
    EXPECT_EQ(controller->design()->elements().size(), 0);
    tool->findChild<QPushButton *>(u"addTextButton"_s)->click();
    ASSERT_EQ(controller->design()->elements().size(), 1);
    // A copy, so that the checks describe the text as it was added. Nothing was typed into the
    // field, so the element gets the translated default text.
    const DesignerElement added = lastElement();
    EXPECT_EQ(added.text, tv::tr(u"טקסט חדש"_s));
    ASSERT_TRUE(added.textStyle);
    EXPECT_EQ(added.textStyle->fontSize, 120);
    EXPECT_EQ(added.textStyle->color, 0xFFF44336u);
    EXPECT_EQ(added.textStyle->fontFamily, u"Assistant"_s);
    EXPECT_TRUE(field->text().isEmpty());
    settle(1);
    EXPECT_FALSE(tool->findChild<QPushButton *>(u"addTextButton"_s)->isVisible()) << "the new text is selected";

    // Reads the style anew on each call, because an edit changes the stored one. It dereferences
    // the optional style, so the last element has to be a text.
    auto style = [&] { return *lastElement().textStyle; };
    // Typing reaches the element with every keystroke.
    field->clear();
    QTest::keyClicks(field, u"Hi"_s);
    EXPECT_EQ(lastElement().text, u"Hi"_s);

    auto *slider = tool->findChild<QSlider *>(u"fontSizeSlider"_s);
    // Setting the value emits the slider's signal just as a drag would, so the panel's normal path
    // to the element is used. The preset after it has to win over the slider's 200.
    slider->setValue(200);
    EXPECT_EQ(style().fontSize, 200);
    tool->findChild<QPushButton *>(u"sizePreset_60"_s)->click();
    EXPECT_EQ(style().fontSize, 60);
    tool->findChild<QToolButton *>(u"textSwatch_2196F3"_s)->click();
    EXPECT_EQ(style().color, 0xFF2196F3u);

    auto *stroke = tool->findChild<QCheckBox *>(u"strokeSwitch"_s);
    // The switch has no width of its own: on stands for a width of 6 and off for 0, which is what
    // the element stores.
    stroke->click();
    EXPECT_EQ(lastElement().strokeWidth, 6);
    tool->findChild<QToolButton *>(u"strokeSwatch_FFEB3B"_s)->click();
    EXPECT_EQ(lastElement().strokeColor, 0xFFFFEB3Bu);
    stroke->click();
    EXPECT_EQ(lastElement().strokeWidth, 0);

    // Bold on a weight of 600 is not chosen and sets 700.
    DesignerTextStyle semiBold = style();
    semiBold.fontWeight = 600;
    // The weight is set past the panel, so the panel has to take it over from the design. The
    // settle gives it time to do so before the button is read.
    controller->updateTextStyle(lastElement().id, semiBold);
    settle(1);
    auto *bold = tool->findChild<QPushButton *>(u"boldButton"_s);
    EXPECT_FALSE(bold->isChecked());
    bold->click();
    EXPECT_EQ(style().fontWeight, 700);
    // The button knows two weights. From 600 the first click goes to 700 and the second to 400, so
    // the original 600 does not come back.
    bold->click();
    EXPECT_EQ(style().fontWeight, 400);
    tool->findChild<QPushButton *>(u"italicButton"_s)->click();
    EXPECT_TRUE(style().italic);

    // A width beyond the slider shows it at its end and keeps the number.
    controller->updateStroke(lastElement().id, 55, 0xFF000000u);
    settle(1);
    // The slider ends at 40, but the panel keeps the 55 it was given. Merely showing a wide stroke
    // must not narrow it.
    EXPECT_EQ(tool->findChild<QSlider *>(u"strokeWidthSlider"_s)->value(), 40);
    EXPECT_EQ(tool->strokeWidth(), 55);

    // A font from the list, and a custom colour from the dialog.
    auto *fonts = tool->findChild<QComboBox *>(u"fontList"_s);
    // Searches the item data instead of the shown text; findData gives -1 when the family is
    // missing. The choice is then made through the panel's method, so the list has to move to the
    // same row by itself.
    const int pacifico = fonts->findData(u"Pacifico"_s);
    ASSERT_GE(pacifico, 0);
    run(tool->onFontChosen(u"Pacifico"_s));
    EXPECT_EQ(style().fontFamily, u"Pacifico"_s);
    EXPECT_EQ(fonts->currentIndex(), pacifico);
    {
        // With false the picked colour ends up as the text's colour. The dialog is awaited by hand
        // here because a colour must be set before it is accepted, which answerDialog cannot do.
        QCoro::Task<> task = tool->chooseCustomColor(false);
        QColorDialog *dialog = nullptr;
        for (int i = 0; i < 100 && !dialog; ++i) {
            settle(1);
            dialog = visibleTopLevel<QColorDialog>();
        }
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), tv::tr(u"בחר צבע"_s));
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog->accept();
        run(std::move(task));
    }
    EXPECT_EQ(style().color, 0xFF123456u);
}

TEST_P(DesignerWalkthrough, ToolbarStatusAndComingBack)
{
    // Hours and minutes are padded to two digits and the seconds are cut, not rounded: 9:05:59
    // stays 09:05.
    EXPECT_EQ(formatClockTime(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 59))), u"09:05"_s);
    controller->newDesign(controller->templates().at(0));
    settle();
    const QStringList commands
        = {u"duplicateButton"_s, u"deleteButton"_s, u"bringToFrontButton"_s, u"sendToBackButton"_s};
    controller->selectElement(std::nullopt);
    // These four commands act on the selected element, so without a selection they are disabled.
    for (const QString &name : commands)
        EXPECT_FALSE(page->findChild<QToolButton *>(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(labelText(page.get(), "statusElements"), tv::tr(u"אלמנטים: {0}"_s, {u"0"_s}));
    EXPECT_EQ(labelText(page.get(), "statusTexts"), tv::tr(u"טקסטים: {0}"_s, {u"0"_s}));
    EXPECT_EQ(labelText(page.get(), "statusIcons"), tv::tr(u"אייקונים: {0}"_s, {u"0"_s}));
    EXPECT_EQ(labelText(page.get(), "statusUpdated"),
              tv::tr(u"עודכן: {0}"_s, {formatClockTime(controller->design()->modifiedAt())}));
    // The label shows whole percents, so a zoom of 0.333 reads 33%.
    EXPECT_EQ(labelText(page.get(), "zoomLabel"), QString::number(qRound(controller->zoom() * 100)) + u"%"_s);

    page->addTextAtCenter(u"a"_s, {}, std::nullopt, 0, 0xFFFFFFFFu);
    for (const QString &name : commands)
        EXPECT_TRUE(page->findChild<QToolButton *>(name)->isEnabled()) << name.toStdString();
    // The new text is selected on arrival, which enabled the commands and gives this one its
    // target. The copy is a text as well, so both counters go to 2. No settle comes between, so
    // the labels have to follow within the click.
    page->findChild<QToolButton *>(u"duplicateButton"_s)->click();
    EXPECT_EQ(labelText(page.get(), "statusElements"), tv::tr(u"אלמנטים: {0}"_s, {u"2"_s}));
    EXPECT_EQ(labelText(page.get(), "statusTexts"), tv::tr(u"טקסטים: {0}"_s, {u"2"_s}));
    controller->setZoom(0.5);
    EXPECT_EQ(labelText(page.get(), "zoomLabel"), u"50%"_s);

    // Leaving and coming back shows the same design; closing, the chooser.
    const FrameDesign design = *controller->design();
    // The old page is destroyed before the new one is built. Only the controller lives on, so the
    // design and its counts can come from nowhere else.
    page.reset();
    page = std::make_unique<FrameDesignerPage>(*controller, &picker, QString::fromUtf8(TV_DATA_DIR), clock);
    page->show();
    settle();
    EXPECT_EQ(*controller->design(), design);
    EXPECT_TRUE(page->canvas()->isVisible());
    EXPECT_EQ(labelText(page.get(), "statusElements"), tv::tr(u"אלמנטים: {0}"_s, {u"2"_s}));
    controller->closeProject();
    settle(1);
    EXPECT_TRUE(page->chooser()->isVisible());
}

// Runs each test of the fixture twice, first with false and then with true. The function below
// turns the parameter into a readable suffix; suffixes have to be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, DesignerWalkthrough, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("English") : std::string("Hebrew");
                         });

TEST(FitSizeIntoTemplate, NeverEnlargesAndKeepsTheAspect)
{
    struct Row
    {
        const char *tag;
        QSizeF size;
        std::optional<QSizeF> templateSize;
        QSizeF fitted;
    };
    // The factor is the smaller of the two ratios and at most 1. For 100×5000 in 400×500 they are
    // 4 and 0.1, so the result is 10×500. Without a template 1875×2500 is assumed, which halves
    // 3750×100 to 1875×50.
    const Row rows[] = {
        {"inside stays", {200, 100}, QSizeF(1875, 2500), {200, 100}},
        {"exactly the template stays", {1875, 2500}, QSizeF(1875, 2500), {1875, 2500}},
        {"too wide", {4000, 3000}, QSizeF(1875, 2500), {1875, 1406.25}},
        {"too tall", {100, 5000}, QSizeF(400, 500), {10, 500}},
        {"no template means portrait", {3750, 100}, std::nullopt, {1875, 50}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(fitSizeIntoTemplate(row.size, row.templateSize), row.fitted);
    }
}

TEST(MatchFontFamily, OfferedNamesTheirFormsInstalledFamiliesAndTheFallback)
{
    // The installed families are passed in, so the outcome does not depend on the machine that
    // runs the test.
    const QStringList installed = {u"Arial"_s, u"DejaVu Sans"_s};
    struct Row
    {
        const char *tag;
        QString name;
        QString match;
    };
    // A match returns the spelling of the list it was found in, not the one asked for: ARIAL gives
    // Arial. A hyphen separates a variant from its family while an underscore does not, so
    // Rubik_Bold ends at the fallback.
    const Row rows[] = {
        {"empty", {}, u"Assistant"_s},
        {"an offered name", u"Pacifico"_s, u"Pacifico"_s},
        {"a beginning of an offered name", u"Open"_s, u"Open Sans"_s},
        {"an offered name with a variant", u"Rubik-Bold"_s, u"Rubik"_s},
        {"any case", u"PLAYFAIR DISPLAY"_s, u"Playfair Display"_s},
        {"an installed family in another case", u"ARIAL"_s, u"Arial"_s},
        {"unknown", u"Comic Neue"_s, u"Assistant"_s},
        {"a variant with another separator", u"Rubik_Bold"_s, u"Assistant"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(matchFontFamily(row.name, installed), row.match);
    }
    EXPECT_EQ(matchFontFamily(u"ARIAL"_s, {}), u"Assistant"_s) << "not installed";
}

// The installed list comes from a font folder of the test's own: an
// Arial there is found in any case, and a family whose file does not
// load keeps its name in the panel.
TEST(TextToolFonts, InstalledFamiliesAndOneThatFailsToLoad)
{
    QTemporaryDir folder;
    // The test needs this font on the machine and fails without it. The copies are listed by file
    // name: Arial.ttf counts as Arial although the face inside is another one.
    const QString dejavu = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s;
    ASSERT_TRUE(QFile::exists(dejavu));
    ASSERT_TRUE(QFile::copy(dejavu, folder.filePath(u"Arial.ttf"_s)));
    ASSERT_TRUE(QFile::copy(dejavu, folder.filePath(u"Pacifico.ttf"_s))) << "an offered name installed too";
    writeFile(folder.filePath(u"Broken Face.ttf"_s), "not a font");
    SystemFontsService fonts({folder.path()});

    // Collects the styles the panel sends out. No controller takes part, so this list is the one
    // trace of what would reach the design.
    QList<DesignerTextStyle> sent;
    TextToolActions actions;
    actions.updateStyle = [&](const QString &, const DesignerTextStyle &s) { sent << s; };
    actions.sampleColor = []() -> QCoro::Task<std::optional<QColor>> { co_return QColor(0x80, 0x40, 0x20); };
    InstalledFontLinks links;
    // The links hold the font service by reference. It is declared before the panel, and so
    // outlives it.
    links.listFamilies = [&fonts] { return fonts.listFamilies(); };
    links.ensureLoaded = [&fonts](QString family) { return fonts.ensureLoaded(std::move(family)); };
    TextToolPanel panel(actions, links);
    panel.show();
    run(panel.loadSystemFonts());
    // The installed Pacifico is left out because that name is already offered. The unreadable file
    // is still listed, as its contents do not count until the font is loaded.
    EXPECT_EQ(panel.systemFamilies(), (QStringList {u"Arial"_s, u"Broken Face"_s}));

    DesignerElement text;
    text.id = u"t"_s;
    text.type = DesignerElementType::text;
    text.text = u"x"_s;
    text.textStyle = DesignerTextStyle {.fontFamily = u"ARIAL"_s};
    // The list has to be loaded before this point: ARIAL is matched against it and would fall back
    // to Assistant if it were still empty. Selecting a text also gives later changes an element to
    // go to.
    panel.setSelectedElement(text);
    EXPECT_EQ(panel.fontFamily(), u"Arial"_s);

    run(panel.onFontChosen(u"Broken Face"_s));
    EXPECT_EQ(panel.fontFamily(), u"Broken Face"_s);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.back().fontFamily, u"Broken Face"_s);

    // A sampled colour reaches the selected element as an opaque colour.
    run(panel.sampleTextColor());
    EXPECT_EQ(sent.back().color, 0xFF804020u);
}

// Each offered font draws in its own face: the same text exported in
// Pacifico and in Assistant differs.
TEST(OfferedFonts, DrawInTheirOwnFaces)
{
    const QString root = QString::fromUtf8(TV_DATA_DIR);
    // The result is the number of fonts registered. With none of them there is nothing to compare,
    // so the test is skipped and not failed.
    if (registerOfferedFonts(root + u"/assets/fonts"_s) == 0)
        GTEST_SKIP() << "the bundled fonts are not in the build (scripts/setup fetches them)";
    Preferences prefs(QString {});
    QTemporaryDir dir;
    FrameDesignerController controller(prefs, [&] { return dir.path(); });
    // The polaroid is the smallest of the three templates, which keeps the two exports small.
    controller.newDesign(controller.templates().at(2));
    auto exported = [&](const QString &family) {
        controller.addTextElement(u"Hello שלום"_s, {0, 100}, 0xFFFFFFFFu,
                                  DesignerTextStyle {.fontFamily = family, .fontSize = 60}, 0);
        Result<QByteArray> png = exportDesignPngBytes(*controller.design(), root, Qt::LeftToRight);
        // The added text is the selected element, so this empties the design again. Without it the
        // second picture would hold both texts and differ for the wrong reason.
        controller.deleteSelected();
        EXPECT_TRUE(png.isSuccess());
        return png.isSuccess() ? QImage::fromData(png.value()) : QImage();
    };
    const QImage pacifico = exported(u"Pacifico"_s);
    const QImage assistant = exported(u"Assistant"_s);
    // A null image also differs from a drawn one, so the comparison means something only once
    // there is a real picture. Text, place, size and colour are the same in both exports, which
    // leaves the family as the difference.
    ASSERT_FALSE(pacifico.isNull());
    EXPECT_NE(pacifico, assistant);
    // Qt quietly draws with another font when a family is unknown, so each offered name is also
    // looked up in the font database.
    for (const QString &family : offeredFontFamilies())
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
}

} // namespace
