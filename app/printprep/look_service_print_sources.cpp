/*
 * Passes page building's questions about looks on to the look service and fits the answers to the
 * PrintLookSources interface. It keeps only a reference, so the service must outlive this object
 * and the tasks it starts. Both awaiting methods report success whatever the service did.
 */
#include "app/printprep/look_service_print_sources.h"

#include "app/looks/lr_look_service.h"

namespace tv {

bool LookServicePrintSources::hasPendingBakes(const QStringList &ids) const
{
    return m_looks.hasPendingBakes(ids);
}

std::optional<QString> LookServicePrintSources::staleLookSignature(const QString &id) const
{
    // No look and an up-to-date look give the same empty answer, so only a stale look adds a
    // signature to the render key.
    const LookAssignment *look = m_looks.lookForId(id);
    if (!look || !look->isStale())
        return std::nullopt;
    return m_looks.lookSignature(*look);
}

QCoro::Task<Result<std::optional<QString>>> LookServicePrintSources::printSourceFor(ImageItem photo, int sourceEdge)
{
    // A render that fails is logged by the service and prints the photo's
    // own file, as when there is no print source.
    std::optional<QString> path = co_await m_looks.printSourceFor(std::move(photo), sourceEdge);
    co_return ResultSuccess(std::move(path));
}

QCoro::Task<Result<>> LookServicePrintSources::bakePendingLooks(QStringList ids)
{
    co_await m_looks.bakePendingLooks(std::move(ids));
    co_return ResultSuccess();
}

int LookServicePrintSources::runningBatchCount() const
{
    return m_looks.runningBatches();
}

bool LookServicePrintSources::hasPendingRawLooks(const QStringList &ids) const
{
    return m_looks.hasPendingRawLooks(ids);
}

void LookServicePrintSources::bakePendingRawLooks(const QStringList &ids)
{
    m_looks.bakePendingRawLooks(ids);
}

} // namespace tv
