// Nothing the user can reach says an action is not there yet: every page
// of the app's route table, and whatever every button of the home screen's
// title bar and side bar opens (pages, dialogs, messages), in Hebrew and in
// English, over the real start-up.

#include "app/core/texts.h"
#include "app/home/side_toolbar.h"
#include "app/shell/main_top_bar.h"
#include "app/shell/route_table.h"
#include "home/app_run_support.h"
#include "support/app_in_language.h"
#include "support/host_harness.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::spinUntil;

bool saysNotAvailable(const QString &text)
{
    return text.contains(u"עדיין לא זמינ"_s) || text.contains(u"not available yet"_s, Qt::CaseInsensitive);
}

// Every text on screen that says so: labels, buttons and their tooltips,
// in every shown window.
QStringList notAvailableTexts()
{
    QStringList found;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (!widget->isVisible())
            continue;
        QStringList texts {widget->toolTip()};
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        for (const QString &text : std::as_const(texts)) {
            if (saysNotAvailable(text))
                found << widget->objectName() + u": "_s + text;
        }
    }
    return found;
}

using ReachableTexts = testing::AppInLanguage;

TEST_P(ReachableTexts, NoRouteAndNoHomeBarButtonSaysNotAvailable)
{
    const RouteTable routes = appRoutes();
    ASSERT_FALSE(routes.names().isEmpty());
    for (const QString &route : routes.names()) {
        SCOPED_TRACE(route.toStdString());
        if (route == routes::home)
            continue;
        QPointer<QWidget> page = appRoot()->pushNamed(route);
        ASSERT_NE(page, nullptr);
        spinUntil([] { return false; }, 300);
        EXPECT_EQ(notAvailableTexts(), QStringList {});
        testing::AppInLanguage::backToHome();
    }

    HomeScreen *home = testing::AppRun::home();
    QList<QAbstractButton *> buttons;
    for (QWidget *bar : {static_cast<QWidget *>(home->findChild<MainTopBar *>()),
                         static_cast<QWidget *>(home->findChild<SideToolbar *>())}) {
        ASSERT_NE(bar, nullptr);
        buttons << bar->findChildren<QAbstractButton *>();
    }
    int clicked = 0;
    for (const QPointer<QAbstractButton> button : buttons) {
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        button->click();
        ++clicked;
        spinUntil([] { return false; }, 300);
        EXPECT_EQ(notAvailableTexts(), QStringList {});
        testing::AppInLanguage::backToHome();
    }
    EXPECT_GT(clicked, 5);
}

INSTANTIATE_TEST_SUITE_P(Languages, ReachableTexts, ::testing::Values(false, true),
                         testing::AppInLanguage::languageName);

} // namespace
} // namespace tv
