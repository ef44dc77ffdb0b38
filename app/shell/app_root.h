#pragma once

// The root screen: the page navigator, whose first page is the home screen
// (route "/home"), the light and dark themes, and the wrapper every page is
// shown in. The wrapper lays its page out in the language's direction, right
// to left in Hebrew and left to right in English, and floats the AI jobs
// indicator over it at the bottom left. A language switch, a theme-mode
// change or a change of the desktop's colour scheme applies at once while
// the page stack stays.

#include "app/shell/route_table.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QStackedWidget;
class QDBusVariant;

namespace tv {

class ThemeSettingsStore;

class AppRoot : public QWidget
{
    Q_OBJECT
public:
    // Made anew for every page and floated over it (the AI jobs indicator).
    using PageOverlay = std::function<QWidget *()>;

    // routes: every page by name, the first page being routes::home.
    explicit AppRoot(RouteTable routes, PageOverlay overlay = {}, QWidget *parent = nullptr);
    ~AppRoot() override;

    static QString homeRoute() { return routes::home; }

    // The navigator for code above the pages (the AI jobs indicator): the
    // root that is on screen, or null.
    static AppRoot *navigator();

    // Wraps page (taking it) in the language's direction, with the page
    // overlay above it.
    QWidget *wrapPage(QWidget *page);

    // The navigator: push a page on top, pop back to the one below (the home
    // page stays), or push a named route; false for an unknown route.
    void push(QWidget *page);
    void pop();
    // The page made for the route and pushed, or null for an unknown route.
    QWidget *pushNamed(const QString &route);
    // Pushes the route's page on the root that is on screen and completes
    // when the page is closed; at once when there is no root or no such
    // route.
    static QCoro::Task<> openRouteAndWait(QString route);

    int pageCount() const;
    // The page on top, unwrapped.
    QWidget *currentPage() const;

    // True while the dark theme is applied.
    bool isDark() const { return m_dark; }

signals:
    // After the theme was (re)applied.
    void themeApplied();

private slots:
    void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void applyLanguage();
    void applyTheme();
    QCoro::Task<> readSystemScheme();

    QStackedWidget *m_stack;
    RouteTable m_routes;
    PageOverlay m_overlay;
    QList<QPointer<QWidget>> m_wrappers;
    QPointer<ThemeSettingsStore> m_themeSettings;
    bool m_systemDark = false;
    bool m_dark = false;
};

} // namespace tv
