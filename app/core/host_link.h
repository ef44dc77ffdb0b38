#pragma once

// What the host handed the app at entry: the messenger of the method
// channels, the plug-in registry and the widget the app builds its screens
// in. Set once by the entry (or a test) before start-up runs.

#include <QPointer>
#include <QWidget>

namespace tv::channels {
class Messenger;
}
namespace tv::platform {
class PluginRegistry;
}

namespace tv {

struct HostLink
{
    channels::Messenger *messenger = nullptr;
    platform::PluginRegistry *plugins = nullptr;
    QPointer<QWidget> container;
};

void setHostLink(const HostLink &link);
const HostLink &hostLink();

} // namespace tv
