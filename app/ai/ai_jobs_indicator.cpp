#include "app/ai/ai_jobs_indicator.h"

#include "app/ai/jobs/ai_jobs_service.h"

namespace tv {

AiJobsIndicator::AiJobsIndicator(AiJobsService &jobs, QWidget *parent)
    : QWidget(parent)
    , m_jobs(&jobs)
{
    setObjectName(QStringLiteral("aiJobsIndicator"));
    connect(&jobs, &AiJobsService::changed, this, &AiJobsIndicator::refresh);
    refresh();
}

QSize AiJobsIndicator::sizeHint() const
{
    return QSize(48, 48);
}

void AiJobsIndicator::refresh()
{
    setVisible(m_jobs && !m_jobs->jobs().isEmpty());
}

} // namespace tv
