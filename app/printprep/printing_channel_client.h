#pragma once

// The client of the host's "printing_channel": the page composition of
// print preparation, and the printer service and print queue monitor of
// the print screens, share one.

#include "channels/channel_client.h"

namespace tv {

class PrintingChannelClient
{
public:
    explicit PrintingChannelClient(channels::Messenger *messenger)
        : m_client(messenger, "printing_channel")
    {
    }

    const channels::ChannelClient &channel() const { return m_client; }

private:
    channels::ChannelClient m_client;
};

} // namespace tv
