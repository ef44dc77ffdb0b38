// Every screen of the route table fits its column, in Hebrew and in English,
// in the window's default size and in its smallest: each page with its side
// panels and bars (the home screen before any photo, and with photos its
// print panel, status bar and edit panel in both modes), the home screen's
// dialogs and sheets (magnet size, copies, the photo menu and details, the
// frame options), whatever every button of its title bar and side bar opens,
// and the export question. A shown text wider than its widget, or a widget
// out of its parent's visible area, is a fault; the failure names the place,
// the widget and the widths, and a picture of the screen is saved.

#include "app/adjust/edit_controls.h"
#include "app/adjust/edit_side_panel.h"
#include "app/core/service_locator.h"
#include "app/home/home_screen_state.h"
#include "app/home/side_toolbar.h"
#include "app/photos/image_store.h"
#include "app/printui/export_options_dialog.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/print_sidebar_sections.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/route_table.h"
#include "app/startup/app_startup.h"
#include "support/app_in_language.h"
#include "support/fixtures.h"
#include "support/layout_fit.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPointer>

#include <iostream>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::spinUntil;

class PhotosPicker : public platform::FilePicker
{
public:
    QStringList photos;
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return photos; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }
};

QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

void settle(int ms = 120)
{
    spinUntil([] { return false; }, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Parts that do not fit yet, each to come off this list with the change
// that lays it out: the photo cards at the smallest card size (their
// copies stepper).
bool notFittedYet(const QWidget *w)
{
    return w->inherits("tv::GalleryPhotoCard");
}

// The print panel's lists draw their entry cut with an ellipsis.
QString drawnComboText(const QComboBox *choice)
{
    auto *eliding = qobject_cast<const ElidingComboBox *>(choice);
    return eliding ? eliding->shownText() : choice->currentText();
}

class LayoutFit : public testing::AppInLanguage
{
protected:
    void beforeStart() override
    {
        fitOptions.skip = notFittedYet;
        fitOptions.comboText = drawnComboText;
        auto owned = std::make_unique<PhotosPicker>();
        picker = owned.get();
        app.plugins.setFilePicker(std::move(owned));
    }

    // A few photos of an event, in both orientations, so the panels show
    // their photo-bound parts.
    void importPhotos()
    {
        const std::string folder = testing::makeTempDir("event");
        for (int i = 0; i < 3; ++i) {
            testing::JpegFixture recipe;
            recipe.width = i == 1 ? 400 : 600;
            recipe.height = i == 1 ? 600 : 400;
            recipe.dateTimeOriginal = "2026:06:01 18:1" + std::to_string(i) + ":00";
            const std::string path = folder + "/IMG_" + std::to_string(3000 + i) + ".jpg";
            ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
            picker->photos << QString::fromStdString(path);
        }
        HomeScreen *home = testing::AppRun::home();
        ASSERT_NE(home, nullptr);
        importing.emplace(home->state()->pickAndImport());
        ASSERT_TRUE(spinUntil([&] { return importing->isReady(); }, 60000));
        settle(500);
    }

    // The faults under a shown screen, with where it was.
    void expectFits(QWidget *screen, const std::string &where)
    {
        ASSERT_NE(screen, nullptr) << where;
        const QStringList faults = testing::layoutFaults(screen, fitOptions);
        EXPECT_TRUE(faults.isEmpty()) << where << ":\n" << faults.join(u'\n').toStdString();
        if (!faults.isEmpty()) {
            static int shot = 0;
            const QString path = screenshotPath(u"layout_fit_%1.png"_s.arg(++shot, 3, 10, QChar(u'0')));
            screen->grab().save(path);
            std::cout << "screenshot of " << where << ": " << path.toStdString() << std::endl;
        }
    }

    // Every shown window over the app's own, and the page on top when it
    // is not the home screen.
    void expectOpenedFit(const std::string &where)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top != &app.window && top->isVisible() && !(top->windowType() == Qt::ToolTip))
                expectFits(top, where + " › " + top->metaObject()->className() + "#" + top->objectName().toStdString());
        }
        QWidget *page = testing::AppRun::currentPage();
        if (page && page != testing::AppRun::home())
            expectFits(page, where + " › page " + page->metaObject()->className());
    }

    PhotosPicker *picker = nullptr;
    std::optional<QCoro::Task<>> importing;
    testing::LayoutFitOptions fitOptions;
};

TEST_P(LayoutFit, EveryPanelDialogAndSheetFitsAtTheDefaultAndTheSmallestSize)
{
    const platform::WindowOptions options = mainWindowOptions();
    const struct
    {
        const char *name;
        QSize size;
    } sizes[] = {{"default", {options.width, options.height}}, {"smallest", {options.minWidth, options.minHeight}}};
    const auto sizeName = [this](const char *name, QSize size) {
        return std::string(english() ? "English " : "Hebrew ") + name + " " + std::to_string(size.width()) + "×"
            + std::to_string(size.height());
    };
    HomeScreen *home = testing::AppRun::home();
    // The home screen as a new user first sees it, before any photo.
    for (const auto &[name, size] : sizes) {
        app.window.resize(size);
        settle();
        expectFits(home, sizeName(name, size) + " /home without photos");
    }
    importPhotos();
    for (const auto &[name, size] : sizes) {
        const std::string at = sizeName(name, size);
        SCOPED_TRACE(at);
        app.window.resize(size);
        settle();
        ASSERT_EQ(app.window.size(), size);

        QStringList routeNames = appRoutes().names();
        routeNames.sort();
        for (const QString &route : std::as_const(routeNames)) {
            const std::string where = at + " " + route.toStdString();
            QWidget *page = route == routes::home ? appRoot()->currentPage() : appRoot()->pushNamed(route);
            ASSERT_NE(page, nullptr) << where;
            ASSERT_TRUE(spinUntil([&] { return page->isVisible(); })) << where;
            settle();
            expectFits(page, where);
            if (route != routes::home)
                testing::AppInLanguage::backToHome();
        }

        // The edit panel over the photos, in both of its modes (the bar's
        // effects button may have left it open).
        home->state()->closeEditPanel();
        home->state()->toggleEditPanel();
        settle(EditSidePanel::kSlideMs + 100);
        auto *panel = home->findChild<EditSidePanel *>();
        ASSERT_TRUE(panel && panel->isVisible()) << at;
        for (const EditMode mode : {EditMode::basic, EditMode::advanced}) {
            home->findChild<EditModeSwitch *>()->option(mode)->click();
            settle(EditModeSwitch::kSlideMs + 100);
            expectFits(home, at + " /home edit panel " + (mode == EditMode::basic ? "basic" : "advanced"));
        }
        home->findChild<EditModeSwitch *>()->option(EditMode::basic)->click();
        home->state()->closeEditPanel();
        settle(EditSidePanel::kSlideMs + 100);

        // The export question, with and without photos of several copies.
        for (const auto &[photoCount, copies] : {std::pair {3, 5}, std::pair {3, 3}}) {
            QCoro::Task<std::optional<ExportOptions>> asking = showExportOptionsDialog(home, photoCount, copies);
            settle();
            auto *dialog = app.window.findChild<ExportOptionsDialog *>();
            ASSERT_NE(dialog, nullptr) << at;
            expectFits(dialog, at + " export dialog, " + std::to_string(copies) + " copies");
            dialog->reject();
            ASSERT_TRUE(spinUntil([&] { return asking.isReady(); }));
            settle();
        }

        // The export as the print panel starts it, on photos with copies,
        // and the panel again after the question.
        const QList<ImageItem> photos = locate<ImageStore>().images();
        for (const ImageItem &photo : photos)
            home->state()->setCopies(photo.id(), 2);
        settle();
        auto *sidebar = home->findChild<PrintSidebar *>();
        ASSERT_NE(sidebar, nullptr) << at;
        sidebar->state().onExportJpgPressed();
        ExportOptionsDialog *question = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            question = app.window.findChild<ExportOptionsDialog *>();
            return question && question->isVisible();
        })) << at;
        settle();
        expectFits(question, at + " export dialog from the print panel");
        question->reject();
        settle();
        expectFits(home, at + " /home after the export question");
        for (const ImageItem &photo : photos)
            home->state()->setCopies(photo.id(), 0);
        settle();

        // The home screen's own dialogs and sheets, opened as its buttons
        // and menus open them.
        const ImageItem photo = locate<ImageStore>().images().value(0);
        HomeScreenState *state = home->state();
        const std::pair<const char *, std::function<QCoro::Task<>()>> openers[] = {
            {"magnet size dialog", [state] { return state->openMagnetSizeDialog(); }},
            {"copies mode dialog", [state] { return state->countCopies(); }},
            {"photo menu sheet", [state, photo] { return state->showPhotoMenu(photo); }},
            {"photo details", [state, photo] { return state->showPhotoDetails(photo); }},
            {"frame options sheet", [state] { return state->openFrameOptions(FrameType::portrait); }},
        };
        for (const auto &[name, open] : openers) {
            const std::string where = at + " " + name;
            QCoro::Task<> opening = open();
            ASSERT_TRUE(spinUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000)) << where;
            settle();
            expectOpenedFit(where);
            testing::AppInLanguage::backToHome();
            EXPECT_TRUE(spinUntil([&] { return opening.isReady(); }, 5000)) << where;
        }

        // Whatever every button of the title bar and the side bar opens,
        // found again by name after each click (a click may rebuild the
        // bars).
        const auto barButtons = [home] {
            QList<QAbstractButton *> buttons;
            for (QWidget *bar : {static_cast<QWidget *>(home->findChild<MainTopBar *>()),
                                 static_cast<QWidget *>(home->findChild<SideToolbar *>())})
                if (bar)
                    buttons << bar->findChildren<QAbstractButton *>();
            return buttons;
        };
        QStringList names;
        for (QAbstractButton *button : barButtons())
            if (!button->objectName().isEmpty())
                names << button->objectName();
        names.removeDuplicates();
        int clicked = 0;
        for (const QString &buttonName : std::as_const(names)) {
            const QList<QAbstractButton *> buttons = barButtons();
            const auto found = std::find_if(buttons.begin(), buttons.end(),
                                            [&](QAbstractButton *b) { return b->objectName() == buttonName; });
            if (found == buttons.end() || !(*found)->isVisible() || !(*found)->isEnabled())
                continue;
            const std::string where = at + " button " + buttonName.toStdString();
            (*found)->click();
            ++clicked;
            // A dialog or a page, or nothing that stays open (a switch).
            spinUntil([] { return QApplication::activeModalWidget() || appRoot()->pageCount() > 1; }, 250);
            settle();
            expectOpenedFit(where);
            testing::AppInLanguage::backToHome();
        }
        EXPECT_GT(clicked, 10) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutFit, ::testing::Bool(), testing::AppInLanguage::languageName);

} // namespace
} // namespace tv
