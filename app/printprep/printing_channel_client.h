#pragma once

// The client of the host's "printing_channel": the page composition of
// print preparation, and the printer service and print queue monitor of
// the print screens, share one.

#include "app/core/result.h"
#include "channels/channel_client.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace tv {

// What the host says of a page composition job. degraded: the host's
// built-in composer made the pages, without the colour effects, borders and
// cut lines the app asked for.
struct GridJobStatus
{
    bool completed = false;
    bool success = false;
    QString errorMessage;
    bool degraded = false;
};

class PrintingChannelClient
{
public:
    explicit PrintingChannelClient(channels::Messenger *messenger)
        : m_client(messenger, "printing_channel")
    {
    }

    const channels::ChannelClient &channel() const { return m_client; }

    // Starts composing pages on the host; the job's id. A host error, a
    // reply without a value and a reply of another kind are failures whose
    // message names the host's code and text.
    QCoro::Task<Result<int32_t>> createGridImagesFastAsync(channels::EncodableMap arguments) const;

    // The job's status now. The host answers at once; a job id it does not
    // know is a failure (JOB_NOT_FOUND). No value reads as an empty status.
    QCoro::Task<Result<GridJobStatus>> checkGridJobStatus(int32_t jobId) const;

private:
    channels::ChannelClient m_client;
};

} // namespace tv
