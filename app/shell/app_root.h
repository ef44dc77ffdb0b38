#pragma once

// The root screen: the page navigator, whose first page is the home screen
// (route "/home"), and the wrapper every page is shown in. The wrapper lays
// its page out in the language's direction, right to left in Hebrew and left
// to right in English, and follows a language switch at once while the page
// stack stays.

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace tv {

class AppRoot : public QWidget
{
    Q_OBJECT
public:
    explicit AppRoot(QWidget *parent = nullptr);

    static QString homeRoute() { return QStringLiteral("/home"); }

    // Wraps page (taking it) in the language's direction.
    QWidget *wrapPage(QWidget *page);

    // The navigator: push a page on top, pop back to the one below (the home
    // page stays), or push a named route; false for an unknown route.
    void push(QWidget *page);
    void pop();
    bool pushNamed(const QString &route);

    int pageCount() const;
    // The page on top, unwrapped.
    QWidget *currentPage() const;

private:
    QWidget *buildRoute(const QString &route);
    void applyLanguage();

    QStackedWidget *m_stack;
    QList<QPointer<QWidget>> m_wrappers;
};

} // namespace tv
