#include "app/printui/print_queue_monitor.h"

#include "app/printui/print_progress.h"

#include <QPointer>

#include <algorithm>

namespace tv {

using channels::IfNull;

namespace {

// The host's counts are 32-bit; a missing or odd value counts as 0.
int countOf(const channels::EncodableMap &reply, const char *key)
{
    const qint64 value = channels::optional<int64_t>(reply, key, IfNull::Absent).valueOr(0);
    return int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

bool flagOf(const channels::EncodableMap &reply, const char *key)
{
    return channels::optional<bool>(reply, key, IfNull::Absent).valueOr(false);
}

} // namespace

PrintQueueMonitor::PrintQueueMonitor(PrintProgress &progress, std::shared_ptr<PrintingChannelClient> client,
                                     JobActivity onJobActivity, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_progress(progress)
    , m_client(std::move(client))
    , m_onJobActivity(std::move(onJobActivity))
    , m_clock(clock)
    , m_timer(clock.createTimer())
{
}

PrintQueueMonitor::~PrintQueueMonitor() = default;

void PrintQueueMonitor::start(int pageCount)
{
    m_timer->stop();
    ++m_watch;
    m_expectedPages = pageCount;
    m_idlePolls = 0;
    m_reportedPages = 0;
    m_deadline = m_clock.steadyNow() + kWatchLimit;
    m_progress.startPrinting(pageCount);
    m_running = true;
    m_timer->startRepeating(kPollInterval, [this] { poll(); });
    poll();
}

void PrintQueueMonitor::stop()
{
    m_timer->stop();
    m_running = false;
    m_deadline.reset();
    if (m_progress.active())
        m_progress.finish();
}

QCoro::Task<> PrintQueueMonitor::poll()
{
    if (!m_running)
        co_return;
    if (m_deadline && m_clock.steadyNow() > *m_deadline) {
        stop();
        co_return;
    }
    const quint64 watch = m_watch;
    QPointer<PrintQueueMonitor> self(this);
    const Result<std::optional<channels::EncodableMap>> answer = co_await m_client->getActivePrintJobWindows();
    if (!self || !m_running || watch != m_watch)
        co_return;
    // A failed or empty answer is one poll that learnt nothing; the watch
    // still ends at the deadline.
    if (!answer.isSuccess() || !answer.value())
        co_return;
    const channels::EncodableMap &reply = *answer.value();
    const bool active = flagOf(reply, "active");
    const bool spooling = flagOf(reply, "spooling");

    if (active) {
        m_idlePolls = 0;
        int total = countOf(reply, "totalPages");
        if (total < 1)
            total = m_expectedPages;
        if (total > 0 && total != m_progress.totalPages())
            m_progress.startPrinting(total);
        const int printed = countOf(reply, "pagesPrinted");
        m_progress.setPrinted(std::clamp(printed, 0, std::max(total, 1)));
        if (printed > m_reportedPages) {
            m_reportedPages = printed;
            if (m_onJobActivity)
                m_onJobActivity(false);
        }
    } else if (!spooling) {
        if (++m_idlePolls >= 2) {
            stop();
            if (m_onJobActivity)
                m_onJobActivity(true);
        }
    }
}

} // namespace tv
