#pragma once

// Page building's view of the look service: print sources of stale looks,
// the full bakes it waits for, and the gate before a preparation.

#include "app/printprep/print_look_sources.h"

namespace tv {

class LrLookService;

class LookServicePrintSources : public PrintLookSources
{
public:
    explicit LookServicePrintSources(LrLookService &looks)
        : m_looks(looks)
    {
    }

    bool hasPendingBakes(const QStringList &ids) const override;
    std::optional<QString> staleLookSignature(const QString &id) const override;
    QCoro::Task<Result<std::optional<QString>>> printSourceFor(ImageItem photo, int sourceEdge) override;
    QCoro::Task<Result<>> bakePendingLooks(QStringList ids) override;
    int runningBatchCount() const override;
    bool hasPendingRawLooks(const QStringList &ids) const override;
    void bakePendingRawLooks(const QStringList &ids) override;

private:
    LrLookService &m_looks;
};

} // namespace tv
