#pragma once

// Stand-in until the print statistics are built: the event's counters, read
// from the preferences at start-up (a missing start time, page count or job
// count starts a new event), and the event reset.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

namespace tv {

class Preferences;

struct PrintCounters
{
    qint64 pagesPrinted = 0;
    qint64 jobsCount = 0;
};

class PrintStatistics : public QObject
{
    Q_OBJECT
public:
    explicit PrintStatistics(Preferences *prefs, QObject *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> resetEvent();

    bool isLoaded() const { return m_loaded; }
    const PrintCounters &counters() const { return m_counters; }
    const QDateTime &eventStart() const { return m_eventStart; }
    double totalCost() const { return m_totalCost; }

signals:
    void changed();

private:
    void resetInMemory();

    Preferences *m_prefs;
    QDateTime m_eventStart = QDateTime::currentDateTime();
    PrintCounters m_counters;
    double m_totalCost = 0;
    bool m_loaded = false;
};

} // namespace tv
