#pragma once

// Stand-in until supply levels are built: an idle notifier without supply
// data, created at start-up and registered. The print queue monitor tells
// it of job activity through jobActivityCallback.

#include <QObject>

#include <functional>

namespace tv {

class PrinterSupplyService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Pages came out (finished false) or the job left the queue (finished
    // true). Nothing to refresh until supply levels are read.
    void onJobActivity(bool finished) { Q_UNUSED(finished); }

    std::function<void(bool finished)> jobActivityCallback()
    {
        return [this](bool finished) { onJobActivity(finished); };
    }

signals:
    void changed();
};

} // namespace tv
