#pragma once

// The client of the host's "printing_channel", shared by the printer service
// and the print queue monitor.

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
