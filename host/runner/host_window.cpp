#include "host_window.h"

#include "platform/host_context.h"
#include "platform/qt_plugins.h"
#include "result_poster.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <cstdio>

namespace tv::host {

HostWindow::HostWindow(HostProject project)
    : m_project(std::move(project))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

HostWindow::~HostWindow()
{
    onDestroy();
    // The channels go before the messenger they are registered on; the app
    // library stays loaded: its widgets and statics may still be unwinding.
    m_channels = HostChannels();
}

bool HostWindow::create(const QString &title, QPoint origin, QSize size)
{
    setWindowTitle(title);
    // Qt works in logical units and scales by the monitor's DPI itself.
    setGeometry(QRect(origin, size));
    return onCreate();
}

bool HostWindow::onCreate()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("appContainer"));
    layout->addWidget(m_container);
    m_messenger = new channels::Messenger(this);

    platform::registerQtPlugins(m_plugins, this, QCoreApplication::applicationDirPath());
    m_pools.startTaskPools(postResultsTo(this));
    wireHostChannels(m_messenger, m_pools, &m_plugins, m_channels);

    if (!enterApp())
        return false;
    // Shown once the app's first frame is built, never as an empty window.
    QTimer::singleShot(0, this, [this] {
        if (!m_destroyed)
            show();
    });
    return true;
}

bool HostWindow::enterApp()
{
    QByteArray path = m_project.appLibraryPath.toLocal8Bit();
    // By absolute path only: the working folder must never supply the app.
    if (!path.startsWith('/')) {
        m_lastError = QStringLiteral("the app library path is not absolute: ") + m_project.appLibraryPath;
        return false;
    }
    m_appHandle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_appHandle) {
        m_lastError = QString::fromLocal8Bit(dlerror());
        return false;
    }
    auto entry = reinterpret_cast<TvAppMainFn>(dlsym(m_appHandle, "tessavora_app_main"));
    if (!entry) {
        m_lastError = QStringLiteral("the app library has no entry point");
        return false;
    }
    for (const QString &arg : m_project.entryArguments)
        m_argStorage.push_back(arg.toUtf8());
    for (const QByteArray &arg : m_argStorage)
        m_argv.push_back(arg.constData());
    m_argv.push_back(nullptr);
    TvHostContext context {TV_HOST_CONTEXT_ABI, int(m_argStorage.size()), m_argv.data(), m_container, m_messenger,
                           &m_plugins};
    if (entry(&context) != 0) {
        m_lastError = QStringLiteral("the app refused to start");
        return false;
    }
    return true;
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    onDestroy();
    event->accept();
}

void HostWindow::onDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Running tasks finish; queued ones are dropped, which ends their waits.
    m_pools.stopTaskPools();
}

} // namespace tv::host
