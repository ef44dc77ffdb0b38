#pragma once

// Stand-in until supply levels are built: an idle notifier without supply
// data, created at start-up and registered. Its job-activity callback goes
// to the print queue monitor.

#include <QObject>

#include <functional>

namespace tv {

class PrinterSupplyService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Called by the queue monitor when a job starts or ends.
    std::function<void()> jobActivityCallback()
    {
        return [] {};
    }

signals:
    void changed();
};

} // namespace tv
