// Screenshots of the designer in Hebrew and in English: a selected text
// with its handles, the change-template dialog and the colour sampler; the
// chooser, each tab, the open font list and the colour dialog.
// They go to TV_SCREENSHOT_DIR, else "screenshots" in the temporary folder.

#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/designer/color_sample_dialog.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_designer_controller.h"
#include "app/frames/designer/offered_fonts.h"
#include "app/frames/designer/text_tool_panel.h"
#include "app/frames/frame_designer_page.h"
#include "support/await_task.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Full path for a picture of this name. The folder is created here because saving an image does
// not create missing folders; one that exists already is left as it is.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The first visible top-level window with this object name, or null. Callers use the null to keep
// waiting for a dialog that has not opened yet.
QDialog *visibleDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return static_cast<QDialog *>(w);
    }
    return nullptr;
}

// Each round takes at least 20 ms, so the default gives layouts, timers and repaints about 200 ms.
void settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// The parameter is true for English and false for Hebrew.
class DesignerScreenshot : public ::testing::TestWithParam<bool>
{
};

TEST_P(DesignerScreenshot, SelectedTextChangeTemplateAndSampler)
{
    const bool english = GetParam();
    const QString language = english ? u"en"_s : u"he"_s;
    setAppLanguage(english);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(u"prefs.json"_s));
    // Everything the controller writes goes to the temporary folder, which is declared first and
    // so outlives both controller and page.
    FrameDesignerController controller(prefs, [&] { return dir.path(); });
    // No file picker is given, as nothing in this test opens a file dialog.
    FrameDesignerPage page(controller, nullptr, QString::fromUtf8(TV_DATA_DIR));
    page.resize(1280, 800);
    page.show();
    controller.newDesign(controller.templates().at(0));
    DesignerTextStyle style;
    style.fontSize = 110;
    style.color = 0xFF8E244Du;
    page.addTextAtCenter(english ? u"Happy birthday"_s : u"מזל טוב"_s, {150, 150}, style, 4, 0xFFFFFFFFu);
    // The canvas loads the template picture on a worker.
    for (int i = 0; i < 250 && page.canvas()->templateImage().isNull(); ++i)
        settle(1);
    // The loop above stops after 250 rounds, about 5 seconds, whether or not the picture came, so
    // the result is checked before grabbing.
    ASSERT_FALSE(page.canvas()->templateImage().isNull());
    settle();

    const QImage selected = page.grab().toImage();
    ASSERT_TRUE(selected.save(screenshotPath(u"frame_designer_selected_text_"_s + language + u".png"_s)));
    // The resize handle is a white circle with a green ring at the text
    // box's bottom-right corner.
    const DesignerElement text = *controller.design()->selectedElement();
    // Position plus size is the bottom-right corner in template pixels; zoom and pan turn it into
    // a canvas point. It is then mapped to the page, because the grabbed image covers the whole
    // page and not only the canvas. This holds for an unrotated text, as here.
    const QPointF corner
        = (text.position + QPointF(text.size.width(), text.size.height())) * controller.zoom() + controller.panOffset();
    const QPoint handle = page.canvas()->mapTo(&page, corner.toPoint());
    EXPECT_EQ(selected.pixel(handle), qRgb(255, 255, 255));

    // The task stays pending while its dialog is open. Rejecting the dialog and running a few
    // rounds lets it finish before the sampler is opened.
    auto changing = page.showChangeTemplateDialog();
    settle(3);
    QDialog *dialog = visibleDialog(u"changeTemplateDialog"_s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->grab().save(screenshotPath(u"frame_designer_change_template_"_s + language + u".png"_s)));
    dialog->reject();
    settle(3);

    auto sampling = page.sampleCanvasColor();
    // The sampler is polled for, up to 50 rounds or about a second, instead of being expected
    // after a fixed wait.
    for (int i = 0; i < 50 && !visibleDialog(QString::fromLatin1(kColorSampleDialog)); ++i)
        settle(1);
    QDialog *sampler = visibleDialog(QString::fromLatin1(kColorSampleDialog));
    ASSERT_TRUE(sampler);
    settle(3);
    ASSERT_TRUE(sampler->grab().save(screenshotPath(u"frame_designer_sampler_"_s + language + u".png"_s)));
    sampler->reject();
    settle(3);
    // Cancelling the sampler must also end the capturing state.
    EXPECT_FALSE(page.capturing());
    // The language is a setting for the whole program, so Hebrew is put back for the tests that
    // follow.
    setAppLanguage(false);
}

// The chooser, the project view with each tab, the open font list and the
// colour dialog.
TEST_P(DesignerScreenshot, ChooserTabsFontListAndColourDialog)
{
    const bool english = GetParam();
    const QString language = english ? u"en"_s : u"he"_s;
    setAppLanguage(english);
    // Done before the page is built, so that the bundled fonts are already known when the font
    // list and the text below need them.
    registerOfferedFonts(QString::fromUtf8(TV_DATA_DIR) + u"/assets/fonts"_s);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(u"prefs.json"_s));
    FrameDesignerController controller(prefs, [&] { return dir.path(); });
    FrameDesignerPage page(controller, nullptr, QString::fromUtf8(TV_DATA_DIR));
    page.resize(1280, 800);
    page.show();
    settle();
    // Taken before any design exists; once newDesign() has run, the page shows the project instead
    // of the chooser.
    ASSERT_TRUE(page.grab().save(screenshotPath(u"frame_designer_chooser_"_s + language + u".png"_s)));

    controller.newDesign(controller.templates().at(0));
    for (int i = 0; i < 250 && page.canvas()->templateImage().isNull(); ++i)
        settle(1);
    settle();
    // No tab has been clicked yet, so this shows the tab that a new project opens with.
    ASSERT_TRUE(page.grab().save(screenshotPath(u"frame_designer_elements_tab_"_s + language + u".png"_s)));
    page.findChild<QToolButton *>(u"textTab"_s)->click();
    DesignerTextStyle style;
    style.fontFamily = u"Pacifico"_s;
    page.addTextAtCenter(english ? u"Mazel tov"_s : u"מזל טוב"_s, {150, 150}, style, 0, 0xFFFFFFFFu);
    settle();
    ASSERT_TRUE(page.grab().save(screenshotPath(u"frame_designer_text_tab_"_s + language + u".png"_s)));

    auto *fonts = page.textTool()->findChild<QComboBox *>(u"fontList"_s);
    ASSERT_TRUE(fonts);
    fonts->showPopup();
    settle();
    // An open combo box list is a window of its own and would be absent from a grab of the page,
    // so the window around the list's view is grabbed.
    QWidget *popup = fonts->view()->window();
    ASSERT_TRUE(popup->isVisible());
    ASSERT_TRUE(popup->grab().save(screenshotPath(u"frame_designer_font_list_"_s + language + u".png"_s)));
    fonts->hidePopup();
    settle(2);

    auto choosing = page.textTool()->chooseCustomColor(false);
    QColorDialog *colours = nullptr;
    for (int i = 0; i < 50 && !colours; ++i) {
        settle(1);
        // The cast gives null both when no dialog is visible yet and when it is of another class,
        // so the loop simply goes on until the colour dialog is there.
        colours = qobject_cast<QColorDialog *>(visibleDialog(u"textColorDialog"_s));
    }
    ASSERT_TRUE(colours);
    settle(2);
    ASSERT_TRUE(colours->grab().save(screenshotPath(u"frame_designer_colour_dialog_"_s + language + u".png"_s)));
    colours->reject();
    settle(3);
    setAppLanguage(false);
}

// Runs each test twice, first in Hebrew and then in English. The last argument gives the runs
// readable names in place of numbers.
INSTANTIATE_TEST_SUITE_P(Languages, DesignerScreenshot, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "English" : "Hebrew"; });

} // namespace
