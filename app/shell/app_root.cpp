#include "app/shell/app_root.h"

#include "app/core/texts.h"
#include "app/home/home_screen.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tv {

namespace {
const char *const kPageProperty = "tvWrappedPage";
}

AppRoot::AppRoot(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("appRoot"));
    setWindowTitle(QStringLiteral("Tessavora"));
    // Opaque: the host window has no compositor-backed transparency.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &AppRoot::applyLanguage);
    applyLanguage();
    push(buildRoute(homeRoute()));
}

QWidget *AppRoot::buildRoute(const QString &route)
{
    if (route == homeRoute())
        return new HomeScreen;
    return nullptr;
}

QWidget *AppRoot::wrapPage(QWidget *page)
{
    auto *wrapper = new QWidget;
    wrapper->setObjectName(QStringLiteral("pageWrapper"));
    wrapper->setProperty(kPageProperty, QVariant::fromValue<QObject *>(page));
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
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

bool AppRoot::pushNamed(const QString &route)
{
    QWidget *page = buildRoute(route);
    if (!page)
        return false;
    push(page);
    return true;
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

} // namespace tv
