#pragma once

// Stand-in until the print queue is built: created at start-up with the
// registered print progress, the supply service's job-activity callback and
// the printing-channel client; its counters start at 0.

#include "app/printprep/printing_channel_client.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tv {

class PrintProgress;

class PrintQueueMonitor : public QObject
{
    Q_OBJECT
public:
    PrintQueueMonitor(PrintProgress *progress, std::function<void()> onJobActivity,
                      std::shared_ptr<PrintingChannelClient> client, QObject *parent = nullptr)
        : QObject(parent)
        , m_progress(progress)
        , m_onJobActivity(std::move(onJobActivity))
        , m_client(std::move(client))
    {
    }

    PrintProgress *progress() const { return m_progress; }
    PrintingChannelClient *client() const { return m_client.get(); }
    int activeJobs() const { return m_activeJobs; }
    int polls() const { return m_polls; }

private:
    PrintProgress *m_progress;
    std::function<void()> m_onJobActivity;
    std::shared_ptr<PrintingChannelClient> m_client;
    int m_activeJobs = 0;
    int m_polls = 0;
};

} // namespace tv
