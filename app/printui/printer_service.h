#pragma once

// Stand-in until the print UI is built: created at start-up holding the
// printing-channel client, and registered.

#include "app/printprep/printing_channel_client.h"

#include <QObject>

#include <memory>

namespace tv {

class PrinterService : public QObject
{
    Q_OBJECT
public:
    explicit PrinterService(std::shared_ptr<PrintingChannelClient> client, QObject *parent = nullptr)
        : QObject(parent)
        , m_client(std::move(client))
    {
    }

    PrintingChannelClient *client() const { return m_client.get(); }

private:
    std::shared_ptr<PrintingChannelClient> m_client;
};

} // namespace tv
