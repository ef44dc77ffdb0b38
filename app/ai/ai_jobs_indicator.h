#pragma once

// The floating indicator of running AI jobs that the root lays over every
// page. The AI job queue is not built yet and never has jobs, so the
// indicator shows nothing; it listens to the queue so it appears once jobs
// exist.

#include <QPointer>
#include <QWidget>

namespace tv {

class AiJobsService;

class AiJobsIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit AiJobsIndicator(AiJobsService &jobs, QWidget *parent = nullptr);

    QSize sizeHint() const override;

private:
    void refresh();

    QPointer<AiJobsService> m_jobs;
};

} // namespace tv
