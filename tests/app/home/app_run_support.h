#pragma once

// The whole app in the test process, started as the host starts it: the
// real start-up over a host harness, its root screen in a shown window,
// the home screen as the first page and the router pushing pages by name.
// The test hands in the plug-ins it plays (file picker, URL launcher); the
// window manager answers at once.

#include "app/core/host_link.h"
#include "app/home/home_screen.h"
#include "app/shell/app_root.h"
#include "app/startup/app_startup.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "support/host_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace tv::testing {

class ReadyWindowManager : public platform::WindowManager
{
public:
    void waitUntilReadyToShow(const platform::WindowOptions &, std::function<void()> ready) override
    {
        QTimer::singleShot(0, [ready = std::move(ready)] { ready(); });
    }
    void show() override { }
    void restore() override { }
    void focus() override { }
    void minimize() override { }
    void close() override { }
    bool isMaximized() override { return false; }
    void maximize() override { }
    bool isFullScreen() override { return false; }
    void startMove() override { }
};

class AppRun
{
public:
    AppRun()
    {
        resetStartupForTesting();
        plugins.setWindowManager(std::make_unique<ReadyWindowManager>());
        window.resize(1400, 900);
        window.show();
        // Pointer moves reach the widgets only in an exposed, active window.
        QApplication::setActiveWindow(&window);
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        Q_UNUSED(exposed);
    }
    ~AppRun()
    {
        // What the last steps left queued reaches the app while it is still
        // whole, not the services the reset below deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        resetStartupForTesting();
        setHostLink(HostLink {});
    }

    // The start-up against the host; true once the root screen is shown.
    bool start(channels::Messenger *messenger)
    {
        setHostLink(HostLink {messenger, &plugins, &window});
        const auto result = awaitTask(appStartup(), 60000);
        return result && result->isSuccess() && appRoot() && home();
    }

    static HomeScreen *home()
    {
        AppRoot *root = appRoot();
        return root && root->pageCount() >= 1 ? root->findChild<HomeScreen *>() : nullptr;
    }
    static QWidget *currentPage() { return appRoot() ? appRoot()->currentPage() : nullptr; }

    // The page of that type once the router shows it on top, else null.
    template<typename Page> static Page *waitForPage(int timeoutMs = 20000)
    {
        Page *page = nullptr;
        spinUntil(
            [&] {
                page = qobject_cast<Page *>(currentPage());
                return page && page->isVisible();
            },
            timeoutMs);
        return page;
    }

    // Back on the home screen, the closed page gone. A test's clicks run
    // outside any event loop, where Qt keeps a deleteLater waiting until
    // asked (a running app deletes the page on its next turn).
    static bool waitForHome(int timeoutMs = 20000)
    {
        return spinUntil(
            [] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return home() && currentPage() == home() && appRoot()->pageCount() == 1;
            },
            timeoutMs);
    }

    // A button of the home screen's title bar by its object name, clicked.
    static bool clickTopBarButton(const QString &name)
    {
        HomeScreen *screen = home();
        auto *button = screen ? screen->findChild<QAbstractButton *>(name) : nullptr;
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

    // The text of the newest message bar showing in the window, else empty.
    QString snackText() const
    {
        const QList<QFrame *> bars = window.findChildren<QFrame *>(QStringLiteral("appSnackBar"));
        for (auto bar = bars.rbegin(); bar != bars.rend(); ++bar) {
            if ((*bar)->isVisible())
                if (auto *label = (*bar)->findChild<QLabel *>())
                    return label->text();
        }
        return {};
    }
    // Every message bar in the window, for a failure's report.
    QString allSnacks() const
    {
        QStringList out;
        for (QFrame *bar : window.findChildren<QFrame *>(QStringLiteral("appSnackBar"))) {
            auto *label = bar->findChild<QLabel *>();
            out << (label ? label->text() : QString())
                    + (bar->isVisible() ? QStringLiteral(" (shown)") : QStringLiteral(" (hidden)"));
        }
        return out.join(u" | ");
    }
    QAbstractButton *snackAction() const
    {
        for (QFrame *bar : window.findChildren<QFrame *>(QStringLiteral("appSnackBar"))) {
            if (bar->isVisible())
                if (auto *action = bar->findChild<QAbstractButton *>(QStringLiteral("appSnackBarAction")))
                    return action;
        }
        return nullptr;
    }

    platform::PluginRegistry plugins;
    QWidget window;
};

} // namespace tv::testing
