#pragma once

// Stand-in until the AI job queue is built: created and initialised at
// start-up with no jobs, and registered; plus the counter the home screen
// rebuilds on when the AI studio closes with a result.

#include "app/core/notifiers.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tv {

struct AiJob
{
    QString id;
    // The job's result was added to the event beside its source photo.
    bool addedNextToSource = false;
};

class AiJobsService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void initialize() { m_initialized = true; }
    bool isInitialized() const { return m_initialized; }
    const QList<AiJob> &jobs() const { return m_jobs; }

signals:
    void changed();

private:
    bool m_initialized = false;
    QList<AiJob> m_jobs;
};

// Starts at 0; raised when the AI studio closes with a result.
IntNotifier &aiStudioCompletionCount();

} // namespace tv
