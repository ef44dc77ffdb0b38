// The print side panel's copies-only switch and counts, and how it fits its
// column: alone under the app's theme, and in the whole app on the two
// screens that show it.

#include "app/core/texts.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_sidebar_sections.h"

#include "app/core/preferences.h"
#include "app/gallery/scrollable_dialog_frame.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/margin_presets_dialog.h"
#include "app/printui/printer_service.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/route_table.h"
#include "app/startup/app_startup.h"

#include "fake_printing_host.h"
#include "home/app_run_support.h"
#include "screenshot_path.h"
#include "support/host_harness.h"
#include "support/layout_fit.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>

#include <iostream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The id doubles as the file name: photo(u"a"_s, 2) is the photo at /photos/a.jpg with two copies.
// Nothing in these tests creates that file, so only the fields matter.
ImageItem photo(const QString &id, int copies)
{
    ImageItem::Fields fields;
    fields.id = id;
    fields.path = u"/photos/"_s + id + u".jpg"_s;
    fields.duplicateCount = copies;
    return ImageItem(fields);
}

TEST(PrintSidebar, SwitchShowsTheGivenStateAndAsksToFlipIt)
{
    // The language is one notifier shared by the whole process, and the texts expected below are
    // Hebrew, so it is set before the panel is built.
    isEnglishNotifier().setValue(false);
    int flips = 0;
    // Copies of 2, 0 and 3 tell the two counts apart: the photo with no copies still counts as one
    // of the 3 photos but adds nothing to the 5 to print.
    PrintSidebarLook in = PrintSidebarLook::of({photo(u"a"_s, 2), photo(u"b"_s, 0), photo(u"c"_s, 3)}, false);
    PrintSidebar sidebar(in);
    QObject::connect(&sidebar, &PrintSidebar::copiesOnlyToggled, [&flips] { ++flips; });
    auto *toggle = sidebar.findChild<QAbstractButton *>(u"copiesOnlySwitch"_s);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(sidebar.findChild<QLabel *>(u"printPhotoCount"_s)->text(), u"3 תמונות"_s);
    auto *summary = sidebar.findChild<PrintSummarySection *>();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->lines().value(0), u"סה״כ להדפסה: 5"_s);

    toggle->click();
    EXPECT_EQ(flips, 1);
    EXPECT_FALSE(sidebar.look().copiesOnly) << "the owner decides the new state";
    // The test now plays the owner's part and hands the new state back through setLook. The total
    // of exactly 2 afterwards also shows that setLook does not emit copiesOnlyToggled itself,
    // since that would have made it 3.
    in.copiesOnly = true;
    sidebar.setLook(in);
    toggle->click();
    EXPECT_EQ(flips, 2);
}

// A panel with a printer and its papers from a channel the test answers.
class PrintSidebarPanelTest : public ::testing::Test
{
protected:
    // The fixture's members, the host among them, already exist when this runs. The answers have
    // to be in place before a test calls open(), because the panel's printers and papers come from
    // them.
    void SetUp() override
    {
        using namespace tv::channels;
        // Wraps a map as a single value, so that maps can be nested in lists and lists in maps, as
        // the capabilities answer below needs.
        const auto entry = [](std::initializer_list<std::pair<const char *, EncodableValue>> entries) {
            return EncodableValue(tv::testing::channelMap(entries));
        };
        host.answer("getPrintersWindows",
                    tv::testing::channelList({entry({{"name", "DNP_DS620"}, {"displayName", "DNP DS620"}})}));
        // The sizes are whole millimetres of the inches in their names, 6 x 25.4 = 152.4 giving
        // 152. The order counts too: 6x8 stands first, and the screenshot test expects it to be
        // the selected paper.
        host.answer("getPrinterCapabilitiesWindows",
                    entry({{"supportedPaperSizes",
                            tv::testing::channelList(
                                {entry({{"id", "6x8"}, {"name", "6x8"}, {"width", 152}, {"height", 203}}),
                                 entry({{"id", "4x6"}, {"name", "4x6"}, {"width", 102}, {"height", 152}})})}}));
    }

    // Builds a panel on the fixture's services, shows it and lets the channel's answers arrive.
    // The caller owns the panel and has to drop it before the fixture goes, as the services are
    // plain pointers to the fixture's members; a local unique_ptr in the test body does that.
    std::unique_ptr<PrintSidebar> open(PrintSidebarLook look)
    {
        PrintSidebarServices services;
        services.prefs = &prefs;
        services.printers = &printers;
        services.sizes = &sizes;
        auto panel = std::make_unique<PrintSidebar>(std::move(look), nullptr, services);
        panel->resize(PrintSidebar::kWidth, 1150);
        // Shown for real, because isVisible() on a child is false as long as its window is hidden,
        // and the tests ask that of the reset button and the switch.
        panel->show();
        // The tests read the selected printer and paper straight after open(), so the answers must
        // have been delivered by the time it returns.
        for (int i = 0; i < 4; ++i)
            tv::testing::FakePrintingHost::settle();
        return panel;
    }

    // The order of these members matters: the printer service takes the host's client and the
    // preferences, and the size manager takes the preferences, so both sources are declared first.
    // They are then also destroyed last.
    tv::testing::FakePrintingHost host;
    // The preferences live in a file in a temporary directory of their own, so a test does not
    // touch the user's real settings.
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("panel") + "/prefs.json")};
    PrinterService printers {host.client(), &prefs};
    MagnetSizeManager sizes {&prefs};
};

TEST_F(PrintSidebarPanelTest, GammaResetPrintButtonAndTheCopiesToggle)
{
    isEnglishNotifier().setValue(false);
    std::unique_ptr<PrintSidebar> panel = open(PrintSidebarLook::of({photo(u"a"_s, 2)}, false));
    auto *reset = panel->findChild<QPushButton *>(u"gammaReset"_s);
    auto *value = panel->findChild<QLabel *>(u"gammaValue"_s);
    auto *slider = panel->findChild<QSlider *>(u"gammaSlider"_s);
    ASSERT_TRUE(reset && value && slider);
    // One value on each side of 1.0, so that a reset button shown only for raised gamma, or only
    // for lowered, would fail. The label has two decimals: 1.0 reads "1.00" and 0.95 reads "0.95".
    const std::pair<double, bool> gammas[] = {{1.0, false}, {1.05, true}, {0.95, true}};
    for (const auto &[gamma, shown] : gammas) {
        SCOPED_TRACE(gamma);
        panel->state().setGamma(gamma);
        EXPECT_EQ(reset->isVisible(), shown);
        EXPECT_EQ(value->text(), QString::number(gamma, 'f', 2));
    }
    // The loop ended on 0.95, so the reset has a real change to make here.
    reset->click();
    EXPECT_DOUBLE_EQ(panel->state().values().gamma, 1.0);
    // Moving the slider itself checks the way from the slider's whole steps back to a gamma value,
    // which the loop above, setting the state directly, did not cover.
    slider->setValue(slider->minimum());
    EXPECT_DOUBLE_EQ(panel->state().values().gamma, 0.5) << "the slider ends at the gamma dialog's bound";
    // A Hebrew panel's gamma runs from the left, as every effect slider does.
    EXPECT_FALSE(slider->isRightToLeft());

    int requests = 0;
    // The request is listened for on the state, not on the panel: the button's click has to travel
    // through the state to reach whoever prints.
    QObject::connect(&panel->state(), &PrintSidebarState::printRequested, [&requests] { ++requests; });
    auto *print = panel->findChild<QPushButton *>(u"printButton"_s);
    print->click();
    EXPECT_EQ(requests, 1);
    // The state alone drives the button: setPrinting both disables it and changes its text,
    // without a new look being handed to the panel.
    panel->state().setPrinting(true);
    EXPECT_FALSE(print->isEnabled());
    EXPECT_EQ(print->text(), u"מדפיס..."_s);

    // The same single photo as in open(), with just canToggleCopiesOnly changed, so a hidden
    // switch can have no other cause. The switch stays in the widget tree and is found by name
    // even while hidden.
    PrintSidebarLook enlargements = PrintSidebarLook::of({photo(u"a"_s, 2)}, false);
    enlargements.canToggleCopiesOnly = false;
    panel->setLook(enlargements);
    EXPECT_FALSE(panel->findChild<QAbstractButton *>(u"copiesOnlySwitch"_s)->isVisible());
}

TEST_F(PrintSidebarPanelTest, ScreenshotsInHebrewAndEnglish)
{
    // Each language gets a panel of its own, built after the notifier is set.
    for (const bool english : {false, true}) {
        isEnglishNotifier().setValue(english);
        std::unique_ptr<PrintSidebar> panel
            = open(PrintSidebarLook::of({photo(u"a"_s, 3), photo(u"b"_s, 4), photo(u"c"_s, 0)}, true));
        // Opens up parts of the panel that a plain start may leave out, so that the pictures show
        // the cut grid, a changed gamma with its reset button, and the colour section.
        panel->state().onShowCutGridChanged(true);
        panel->state().setGamma(1.1);
        panel->state().setColorManagementExpanded(true);
        // Lets the changes above reach the layout before the panel is drawn into the picture.
        QApplication::processEvents();
        EXPECT_EQ(panel->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        ASSERT_TRUE(panel->state().values().selectedPrinter);
        // The first paper in SetUp's answer is the one chosen when the preferences hold no earlier
        // choice.
        EXPECT_EQ(panel->state().values().selectedPaper->id, u"6x8"_s);
        const QString path
            = testing::screenshotPath(english ? u"print_sidebar_english.png"_s : u"print_sidebar_hebrew.png"_s);
        EXPECT_TRUE(panel->grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }
    // Puts the shared notifier back to Hebrew, so the next test does not start in English.
    isEnglishNotifier().setValue(false);
}

// Where a shown text or widget of the panel does not fit, one a line; the
// paper and printer lists count as they draw their entry.
QStringList clippedParts(PrintSidebar &panel)
{
    testing::LayoutFitOptions options;
    // currentText() is the whole entry, even where an ElidingComboBox draws a shortened one.
    // Measuring the whole entry would report a fault that nobody sees on screen, so such a box is
    // measured by its shownText(); a plain combo box fails the cast and keeps its currentText().
    options.comboText = [](const QComboBox *choice) {
        auto *eliding = qobject_cast<const ElidingComboBox *>(choice);
        return eliding ? eliding->shownText() : choice->currentText();
    };
    return testing::layoutFaults(&panel, options);
}

TEST_F(PrintSidebarPanelTest, EveryTextFitsItsColumnInBothLanguagesAndBothWidths)
{
    using namespace tv::channels;
    // The same wrapper as in SetUp, where it is local. The answer below replaces SetUp's, which
    // works because no panel has been opened yet.
    const auto entry = [](std::initializer_list<std::pair<const char *, EncodableValue>> entries) {
        return EncodableValue(tv::testing::channelMap(entries));
    };
    // A queue's own long paper name, as a PDF queue lists it.
    host.answer("getPrinterCapabilitiesWindows",
                entry({{"supportedPaperSizes",
                        tv::testing::channelList({entry({{"id", "custom_98x191mm"},
                                                         {"name", "98 x 191 mm (Borderless) (9.8×19.1 cm)"},
                                                         {"width", 98},
                                                         {"height", 191}})})}}));
    // Under the app's theme, whose paddings widen fields and buttons, and
    // shorter than the panel, so its scroll bar takes part of the width.
    const QString sheet = qApp->styleSheet();
    // The style sheet and the font belong to the application object and outlive the test, so both
    // are kept here and put back at the end.
    const QFont font = QApplication::font();
    qApp->setStyleSheet(currentAppTheme().styleSheet);
    QApplication::setFont(currentAppTheme().text.bodyMedium.font(font));
    for (const bool english : {false, true}) {
        // Two languages at two widths make four passes, each with a fresh panel; the second width
        // is 30 pixels above the panel's own.
        for (const int width : {PrintSidebar::kWidth, PrintSidebar::kWidth + 30}) {
            SCOPED_TRACE((english ? "English " : "Hebrew ") + std::to_string(width));
            isEnglishNotifier().setValue(english);
            std::unique_ptr<PrintSidebar> panel = open(PrintSidebarLook::of({photo(u"a"_s, 3)}, true));
            // The state offers only a toggle for the margins, so it is asked first: toggling a
            // section that is already open would close it and leave its texts unmeasured.
            if (!panel->state().values().marginsExpanded)
                panel->state().toggleMarginsExpanded();
            panel->state().setColorManagementExpanded(true);
            // Replaces the height of 1150 that open() gave the panel. The rounds of settling after
            // it let the new size reach the children before they are measured.
            panel->resize(width, 500);
            for (int i = 0; i < 4; ++i)
                tv::testing::FakePrintingHost::settle();
            const QStringList clipped = clippedParts(*panel);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
            // Language and width are both part of the name, so that the four passes do not
            // overwrite each other's picture.
            const QString path = testing::screenshotPath(u"print_sidebar_fit_"_s + (english ? u"en_"_s : u"he_"_s)
                                                         + QString::number(width) + u".png"_s);
            panel->grab().toImage().save(path);
        }
    }
    isEnglishNotifier().setValue(false);
    // From here on other tests again run with the sheet and font they would have had.
    qApp->setStyleSheet(sheet);
    QApplication::setFont(font);
}

// The panel where the photographer sees it: in the whole app, beside the
// home screen's photos and on the enlargements page, in the window's first
// size and its smallest, where the column is shorter than the panel and its
// scroll bar takes part of the width, under the app's own theme.
TEST(PrintSidebarOnScreen, FitsItsColumnOnBothScreensAtTheWindowsSizesInBothLanguages)
{
    // Declared before the app, so it is destroyed after it: the app is started on this host's
    // messenger.
    tv::testing::HostHarness host;
    tv::testing::AppRun app;
    ASSERT_TRUE(app.start(host.messenger()));
    AppRoot *root = appRoot();
    ASSERT_NE(root, nullptr);
    const platform::WindowOptions window = mainWindowOptions();
    const QSize sizes[] = {{window.width, window.height}, {window.minWidth, window.minHeight}};
    // Home has to come first. It is taken as the current page, which would no longer be true once
    // the enlargements page has been pushed on top.
    for (const QString &route : {routes::home, routes::enlargements}) {
        QWidget *page = route == routes::home ? root->currentPage() : root->pushNamed(route);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(tv::testing::spinUntil([&] { return page->isVisible(); }));
        for (const bool english : {false, true}) {
            // The page is not rebuilt by this test: the language is switched while it is open, as
            // a user would do it.
            setAppLanguage(english);
            for (const QSize &size : sizes) {
                SCOPED_TRACE(route.toStdString() + (english ? " English " : " Hebrew ") + std::to_string(size.width())
                             + "x" + std::to_string(size.height()));
                app.window.resize(size);
                // Looked up again on every pass, so that no pointer is kept across a language
                // switch or a resize.
                auto *panel = page->findChild<PrintSidebar *>();
                ASSERT_NE(panel, nullptr);
                // An earlier pass may have opened the margins already, and a second toggle would
                // close them.
                if (!panel->state().values().marginsExpanded)
                    panel->state().toggleMarginsExpanded();
                panel->state().setColorManagementExpanded(true);
                // The column's width follows an animation on the home screen.
                tv::testing::spinUntil([&] { return false; }, 400);
                // Guards the premise of the test. If the content fitted the panel's height there
                // would be no scroll bar taking width, and the check below would pass without
                // having tried the narrow case.
                ASSERT_GT(panel->findChild<QScrollArea *>()->widget()->height(), panel->height())
                    << "the column is meant to scroll here";
                const QStringList clipped = clippedParts(*panel);
                EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
                const QString path = testing::screenshotPath(u"print_sidebar_on_screen_"_s + route.mid(1) + u'_'
                                                             + (english ? u"en_"_s : u"he_"_s)
                                                             + QString::number(size.width()) + u".png"_s);
                panel->grab().toImage().save(path);
            }
        }
    }
    // Ends in Hebrew, the language in which the other tests expect their texts.
    setAppLanguage(false);
}

// Drives the dialog on a bare PrintSidebarState without a panel: first a built-in preset is
// applied, then a user preset is added and deleted.
TEST_F(PrintSidebarPanelTest, MarginPresetsDialog)
{
    isEnglishNotifier().setValue(false);
    PrintSidebarServices services;
    // No printer service is given, which is how the state comes to have no selected printer.
    services.prefs = &prefs;
    PrintSidebarState state(services);
    state.start();
    // Checked right after start() with no event loop in between, so the preferences have to be
    // loaded within the call.
    ASSERT_TRUE(state.values().prefsLoaded);
    ASSERT_FALSE(state.values().selectedPrinter);
    QWidget window;
    window.show();

    // The save box ticked without a printer: applied, not saved.
    ScrollableDialogFrame *dialog = showMarginPresetsDialog(state, &window);
    // The dialog may delete itself once it closes. The QPointer then turns null, so the check
    // after the click can accept a dialog that is gone as well as one that is merely hidden.
    QPointer<ScrollableDialogFrame> first(dialog);
    dialog->findChild<QCheckBox *>(u"saveForPrinter"_s)->setChecked(true);
    const QList<QPushButton *> builtIns = dialog->findChildren<QPushButton *>(u"builtInPreset"_s);
    // An assert, because the preset buttons are indexed next and a shorter list would be read past
    // its end.
    ASSERT_EQ(builtIns.size(), 3);
    EXPECT_EQ(builtIns[0]->text(), u"DNP – עליון 1.4 | תחתון 1.1 | שמאל 1.5 | ימין 1.6"_s);
    builtIns[1]->click();
    QApplication::processEvents();
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(state.values().marginsMm, (std::array<double, 4> {1.3, 2.7, 1.1, 2.1}));
    EXPECT_FALSE(prefs.getString(QString::fromLatin1(kPrintPrefsKey))) << "no printer, no save";

    // Deleting a user preset keeps the dialog open with the list refreshed.
    ASSERT_TRUE(state.addMarginPreset(u"Narrow"_s).isSuccess());
    dialog = showMarginPresetsDialog(state, &window);
    // One delete button beside three built-in presets: just the preset added above, "Narrow", can
    // be deleted.
    ASSERT_EQ(dialog->findChildren<QToolButton *>(u"deletePreset"_s).size(), 1);
    dialog->findChild<QToolButton *>(u"deletePreset"_s)->click();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(state.values().marginPresets.empty());
    // findChildren also returns hidden children, so this holds only once the deleted row has
    // really left the dialog.
    EXPECT_TRUE(dialog->findChildren<QToolButton *>(u"deletePreset"_s).isEmpty());
    dialog->close();
}

} // namespace
} // namespace tv
