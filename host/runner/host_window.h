#pragma once

#include "host/pools/task_pool.h"
#include "wire_host_channels.h"

#include "channels/messenger.h"
#include "platform/plugins.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tv::host {

// Where the app lives and what it is given.
struct HostProject
{
    QString dataFolder; // "data" beside the program
    QString appLibraryPath; // dataFolder + "/libapp.so" unless a test says otherwise
    QStringList entryArguments;
};

class HostWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HostWindow(HostProject project);
    ~HostWindow() override;

    // Creates the window hidden, registers the plug-ins, starts the pools,
    // wires the channels and enters the app; the window shows itself after
    // the app's first frame. False when the app cannot be loaded or entered.
    bool create(const QString &title, QPoint origin, QSize size);

    QWidget *container() const { return m_container; }
    channels::Messenger *messenger() const { return m_messenger; }
    TaskPools &pools() { return m_pools; }
    const platform::PluginRegistry &plugins() const { return m_plugins; }
    const HostChannels &channels() const { return m_channels; }
    const QString &lastError() const { return m_lastError; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool onCreate();
    void onDestroy();
    bool enterApp();

    HostProject m_project;
    QWidget *m_container = nullptr;
    channels::Messenger *m_messenger = nullptr;
    platform::PluginRegistry m_plugins;
    TaskPools m_pools;
    HostChannels m_channels;
    void *m_appHandle = nullptr;
    std::vector<QByteArray> m_argStorage;
    std::vector<const char *> m_argv;
    QString m_lastError;
    bool m_destroyed = false;
};

} // namespace tv::host
