#pragma once

// The real host handlers in the test process: a messenger, the two task
// pools and the six channels wired exactly as the main window wires them,
// talking over real encoded bytes. A harness can leave channels out.

#include "channels/channel_client.h"
#include "host/pools/task_pool.h"
#include "host/runner/wire_host_channels.h"

#include <QObject>

#include <memory>
#include <set>
#include <string>

namespace tv::platform {
class PluginRegistry;
}

namespace tv::testing {

class HostHarness
{
public:
    struct Options
    {
        std::set<std::string> leaveOut;
        host::SystemInfoSource systemInfo; // empty: the real machine
        unsigned hardwareThreads = 0; // 0: the real machine
        // The printing channel's composer; empty: beside the test program,
        // where there is none, so grid jobs take the host's built-in one.
        std::string composerPath;
        // The plug-ins the host hands on (the URL launcher opens images);
        // null: none.
        platform::PluginRegistry *plugins = nullptr;
    };

    HostHarness();
    explicit HostHarness(Options options);
    ~HostHarness();

    channels::Messenger *messenger() const { return m_messenger.get(); }
    host::TaskPools &pools() { return *m_pools; }
    const host::HostChannels &channels() const { return m_channels; }
    platform::PluginRegistry *plugins() const { return m_plugins; }
    void setPlugins(platform::PluginRegistry *plugins) { m_plugins = plugins; }

    // Sends one call and spins the event loop until it is answered (or the
    // time runs out, which fails the calling test).
    channels::ChannelReply call(const std::string &channel, const std::string &method,
                                const channels::EncodableValue &arguments = channels::EncodableValue(),
                                int timeoutMs = 20000);

private:
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<channels::Messenger> m_messenger;
    std::unique_ptr<host::TaskPools> m_pools;
    host::HostChannels m_channels;
    platform::PluginRegistry *m_plugins = nullptr;
};

// Spins the event loop until done() or the time runs out; false on timeout.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 20000);

} // namespace tv::testing
