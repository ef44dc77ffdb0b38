#pragma once

// The print job being watched in the spooler, as the status bar and the
// sidebar overlay show it. Every operation but a refused markCancelling
// tells the listeners (changed()).

#include <QObject>

namespace tv {

enum class PrintPhase { rendering, printing, done };

// How the watched job stands in the queue.
enum class PrintJobCondition {
    printing, // being printed, or next in a queue that is working
    waiting, // the queue is stopped or paused: nothing prints until it is started
    held, // the printer reported a fault; the print server tries again
    serviceAway, // the print service does not answer just now; asked again
};

class PrintProgress : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool active() const { return m_active; }
    int pagesDone() const { return m_pagesDone; }
    int totalPages() const { return m_totalPages; }
    // The user asked from the status bar to cancel this job.
    bool cancelling() const { return m_cancelling; }
    PrintPhase phase() const { return m_phase; }
    PrintJobCondition condition() const { return m_condition; }
    // The queue's own words on why the job waits or is held; may be empty.
    const QString &reason() const { return m_reason; }

    void startPrinting(int total);
    void setPrinted(int pages);
    // The counts keep their last values.
    void finish();
    // Only while a job is watched.
    void markCancelling();
    // Tells the listeners only of a change.
    void setCondition(PrintJobCondition condition, const QString &reason = {});
    void reset();

signals:
    void changed();

private:
    bool m_active = false;
    int m_pagesDone = 0;
    int m_totalPages = 0;
    bool m_cancelling = false;
    PrintPhase m_phase = PrintPhase::rendering;
    PrintJobCondition m_condition = PrintJobCondition::printing;
    QString m_reason;
};

} // namespace tv
