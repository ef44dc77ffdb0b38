#pragma once

// The print job being watched in the spooler, as the status bar and the
// sidebar overlay show it. Every operation but a refused markCancelling
// tells the listeners (changed()).

#include <QObject>

namespace tv {

enum class PrintPhase { rendering, printing, done };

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

    void startPrinting(int total);
    void setPrinted(int pages);
    // The counts keep their last values.
    void finish();
    // Only while a job is watched.
    void markCancelling();
    void reset();

signals:
    void changed();

private:
    bool m_active = false;
    int m_pagesDone = 0;
    int m_totalPages = 0;
    bool m_cancelling = false;
    PrintPhase m_phase = PrintPhase::rendering;
};

} // namespace tv
