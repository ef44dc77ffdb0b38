#include "app/shell/app_root.h"

#include "app/core/completion.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/screen_state.h"
#include "app/shell/system_color_scheme.h"
#include "app/shell/theme_settings_store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tv {

namespace {

const char *const kPageProperty = "tvWrappedPage";
constexpr int kIndicatorInset = 16;

QPointer<AppRoot> g_navigator;

// The page fills the wrapper; the indicator floats above it at a fixed
// corner. Bottom left in both directions, so the indicator is placed in
// absolute coordinates, not through a layout that would mirror it.
class PageWrapper : public QWidget
{
public:
    PageWrapper(QWidget *page, QWidget *indicator)
        : m_page(page)
        , m_indicator(indicator)
    {
        setObjectName(QStringLiteral("pageWrapper"));
        page->setParent(this);
        if (indicator) {
            indicator->setParent(this);
            indicator->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_page)
            m_page->setGeometry(rect());
        if (m_indicator) {
            const QSize hint = m_indicator->sizeHint();
            m_indicator->setGeometry(kIndicatorInset, height() - kIndicatorInset - hint.height(), hint.width(),
                                     hint.height());
            m_indicator->raise();
        }
    }

private:
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_indicator;
};

} // namespace

AppRoot::AppRoot(RouteTable routes, PageOverlay overlay, QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_routes(std::move(routes))
    , m_overlay(std::move(overlay))
{
    setObjectName(QStringLiteral("appRoot"));
    setWindowTitle(QStringLiteral("Tessavora"));
    // Opaque: the host window has no compositor-backed transparency.
    setAutoFillBackground(true);
    g_navigator = this;

    // Pixel sizes, so the desktop's text scaling leaves the layout alone.
    QFont font = QApplication::font();
    font.setPixelSize(currentAppTheme().text.bodyMedium.pixelSize);
    QApplication::setFont(font);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &AppRoot::applyLanguage);
    m_themeSettings = serviceLocator().find<ThemeSettingsStore>();
    if (m_themeSettings)
        connect(m_themeSettings, &ThemeSettingsStore::changed, this, &AppRoot::applyTheme);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), this,
                    SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    applyLanguage();
    applyTheme();
    readSystemScheme();
    push(m_routes.build(homeRoute()));
}

AppRoot::~AppRoot() = default;

AppRoot *AppRoot::navigator()
{
    return g_navigator;
}

QWidget *AppRoot::wrapPage(QWidget *page)
{
    auto *wrapper = new PageWrapper(page, m_overlay ? m_overlay() : nullptr);
    wrapper->setProperty(kPageProperty, QVariant::fromValue<QObject *>(page));
    wrapper->setLayoutDirection(appTextDirection());
    m_wrappers << wrapper;
    return wrapper;
}

void AppRoot::push(QWidget *page)
{
    if (!page)
        return;
    QWidget *wrapper = wrapPage(page);
    m_stack->addWidget(wrapper);
    m_stack->setCurrentWidget(wrapper);
}

void AppRoot::pop()
{
    if (m_stack->count() <= 1)
        return;
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    m_wrappers.removeAll(top);
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

QWidget *AppRoot::pushNamed(const QString &route)
{
    QWidget *page = m_routes.build(route);
    if (!page)
        return nullptr;
    push(page);
    return page;
}

QCoro::Task<> AppRoot::openRouteAndWait(QString route)
{
    AppRoot *root = navigator();
    QWidget *page = root ? root->pushNamed(route) : nullptr;
    if (!page)
        co_return;
    // A direct connection: a queued one (qCoro on the signal) is dropped
    // with the page it waits for, and the wait would never end.
    Completion<bool> closed;
    QObject::connect(page, &QObject::destroyed, [closed]() mutable { closed.complete(true); });
    co_await closed;
}

int AppRoot::pageCount() const
{
    return m_stack->count();
}

QWidget *AppRoot::currentPage() const
{
    QWidget *wrapper = m_stack->currentWidget();
    return wrapper ? qobject_cast<QWidget *>(wrapper->property(kPageProperty).value<QObject *>()) : nullptr;
}

void AppRoot::applyLanguage()
{
    const Qt::LayoutDirection direction = appTextDirection();
    // Dialogs are windows of their own and take the application's
    // direction, not their parent's.
    QApplication::setLayoutDirection(direction);
    setLayoutDirection(direction);
    for (const QPointer<QWidget> &wrapper : std::as_const(m_wrappers)) {
        if (wrapper)
            wrapper->setLayoutDirection(direction);
    }
}

void AppRoot::applyTheme()
{
    const ThemeMode mode = m_themeSettings ? m_themeSettings->themeMode() : ThemeMode::followSystem;
    const bool dark = mode == ThemeMode::alwaysDark || (mode == ThemeMode::followSystem && m_systemDark);
    const AppTheme theme = dark ? buildDarkTheme() : buildLightTheme();
    m_dark = dark;
    // The current theme first: the palette change below makes every
    // self-painting widget repaint, and they read their colours from it.
    setCurrentAppTheme(theme);
    // Application-wide, so dialogs and menus (windows of their own) follow.
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    setPalette(theme.palette);
    emit themeApplied();
}

QCoro::Task<> AppRoot::readSystemScheme()
{
    ScreenGuard guard(this);
    ColorSchemeReader reader = systemColorSchemeReader();
    std::optional<bool> dark;
    if (reader)
        dark = co_await reader();
    if (guard.gone())
        co_return;
    m_systemDark = dark.value_or(false);
    applyTheme();
}

void AppRoot::onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme"))
        return;
    bool ok = false;
    const uint scheme = value.variant().toUInt(&ok);
    const bool dark = ok && darkFromPortalValue(scheme).value_or(false);
    if (dark == m_systemDark)
        return;
    m_systemDark = dark;
    applyTheme();
}

} // namespace tv
