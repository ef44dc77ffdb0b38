/*
 * Runs the host's channels inside the test process and drives them from the test's own thread. The
 * constructor starts the task pools with their results posted to a receiver object, wires the
 * channels over the messenger, and may then swap the printing channel for one with another
 * composer. A call sends its request and then runs the event loop through spinUntil, so that
 * posted results get delivered. The destructor takes everything down in a fixed order.
 */
#include "host_harness.h"

#include "host/printing/printing_channel.h"
#include "host/runner/result_poster.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <optional>

namespace tv::testing {

HostHarness::HostHarness()
    : HostHarness(Options {})
{
}

HostHarness::HostHarness(Options options)
    : m_receiver(std::make_unique<QObject>())
    , m_messenger(std::make_unique<channels::Messenger>())
    , m_plugins(options.plugins)
{
    unsigned hw = options.hardwareThreads;
    // Zero passes an empty function, not one that returns 0, so the two cases stay distinct.
    m_pools = std::make_unique<host::TaskPools>(hw ? std::function<unsigned()>([hw] { return hw; })
                                                   : std::function<unsigned()>());
    m_pools->startTaskPools(host::postResultsTo(m_receiver.get()));
    host::WireOptions wire;
    wire.leaveOut = options.leaveOut;
    wire.systemInfo = options.systemInfo;
    // The test executables live in tests/, not beside the worker.
    wire.rawWorkerPath = TV_BIN_DIR "/tessavora-raw";
    host::wireHostChannels(m_messenger.get(), *m_pools, m_plugins, m_channels, wire);
    if (m_channels.printing && !options.composerPath.empty()) {
        host::PrintingChannelOptions printing = host::printingChannelOptions(m_plugins);
        printing.composerPath = options.composerPath;
        // The wiring above has already made a printing channel, so it is dropped before its
        // successor is set up on the same messenger.
        m_channels.printing.reset();
        host::SetupPrintingChannel(m_messenger.get(), m_channels.printing, *m_pools, std::move(printing));
    }
}

HostHarness::~HostHarness()
{
    m_pools->stopTaskPools();
    // Deliver what the stop released before the receiver goes.
    QCoreApplication::processEvents();
    // The channels were wired with the pools and the messenger, so they go before either.
    m_channels = host::HostChannels();
    m_pools.reset();
    m_receiver.reset();
    m_messenger.reset();
}

channels::ChannelReply HostHarness::call(const std::string &channel, const std::string &method,
                                         const channels::EncodableValue &arguments, int timeoutMs)
{
    // Shared, so an answer that comes after a timeout has somewhere to go.
    auto result = std::make_shared<std::optional<channels::ChannelReply>>();
    channels::ChannelClient client(m_messenger.get(), channel);
    client.invokeWithCallback(method, arguments,
                              [result](channels::ChannelReply reply) { *result = std::move(reply); });
    if (!spinUntil([&] { return result->has_value(); }, timeoutMs)) {
        channels::ChannelReply timeout;
        timeout.kind = channels::ChannelReply::Kind::Error;
        timeout.error = {"TEST_TIMEOUT", "no answer within the test's time limit", {}};
        return timeout;
    }
    return std::move(**result);
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0. processEvents returns early when nothing is queued, and the short sleep keeps
    // the wait from spinning.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done())
            QThread::usleep(200);
    }
    return true;
}

} // namespace tv::testing
