/*
 * Keeps itself visible only while the job service lists at least one job, checking again at each
 * change signal; without a service it stays hidden.
 */
#include "app/shell/ai_jobs_indicator.h"

#include "app/ai/ai_jobs_service.h"
#include "app/core/service_locator.h"

namespace tv {

AiJobsIndicator::AiJobsIndicator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aiJobsIndicator"));
    if (auto *jobs = serviceLocator().find<AiJobsService>())
        connect(jobs, &AiJobsService::changed, this, &AiJobsIndicator::refresh);
    // Sets the first state before any signal.
    refresh();
}

QSize AiJobsIndicator::sizeHint() const
{
    return QSize(48, 48);
}

void AiJobsIndicator::refresh()
{
    auto *jobs = serviceLocator().find<AiJobsService>();
    setVisible(jobs && !jobs->jobs().isEmpty());
}

} // namespace tv
