#pragma once

// The app's pages by route name. Each module registers its pages here at
// start-up (through its services file); screens open another module's page
// by its name, so no screen includes another module's page.

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

namespace tv {

namespace routes {
inline const QString home = QStringLiteral("/home");
inline const QString settings = QStringLiteral("/settings");
inline const QString smartCountRules = QStringLiteral("/smart-count-rules");
inline const QString statistics = QStringLiteral("/statistics");
inline const QString enlargements = QStringLiteral("/enlargements");
inline const QString collage = QStringLiteral("/collage");
inline const QString frameDesigner = QStringLiteral("/frame-designer");
inline const QString frameDesignSite = QStringLiteral("/frame-design-site");
} // namespace routes

class RouteTable
{
public:
    using PageFactory = std::function<QWidget *()>;

    // A second registration of a name replaces the first.
    void add(const QString &route, PageFactory factory) { m_pages.insert(route, std::move(factory)); }
    bool contains(const QString &route) const { return m_pages.contains(route); }
    // A new page for the route, owned by the caller; null for an unknown one.
    QWidget *build(const QString &route) const
    {
        const auto it = m_pages.constFind(route);
        return it == m_pages.constEnd() || !*it ? nullptr : (*it)();
    }
    QStringList names() const { return m_pages.keys(); }

private:
    QHash<QString, PageFactory> m_pages;
};

} // namespace tv
