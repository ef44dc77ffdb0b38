#pragma once

// What page building needs of the look service: a photo whose look is not
// baked yet must still print with it, so preparation asks for a print-size
// file with the look applied, or waits for the full bake. The look service
// implements this; until it can bake, nothing is ever pending.

#include "app/core/result.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tv {

class PrintLookSources
{
public:
    virtual ~PrintLookSources() = default;

    // A look of one of these photos is requested but not baked yet.
    virtual bool hasPendingBakes(const QStringList &ids) const = 0;
    // Identifies the pending look in the render key; none when baked.
    virtual std::optional<QString> staleLookSignature(const QString &id) const = 0;
    // A JPEG of the photo with its pending look at the given long edge;
    // none when it cannot be made that way. A failure is the look's error.
    virtual QCoro::Task<Result<std::optional<QString>>> printSourceFor(ImageItem photo, int sourceEdge) = 0;
    // Bakes the looks in full and points the photos' store entries at the
    // baked files.
    virtual QCoro::Task<Result<>> bakePendingLooks(QStringList ids) = 0;

    // The sidebar's gates before it schedules a preparation.
    virtual int runningBatchCount() const = 0;
    virtual bool hasPendingRawLooks(const QStringList &ids) const = 0;
    virtual void bakePendingRawLooks(const QStringList &ids) = 0;
};

// The look service as it stands: no look is ever pending.
class NoPendingLooks : public PrintLookSources
{
public:
    bool hasPendingBakes(const QStringList &) const override { return false; }
    std::optional<QString> staleLookSignature(const QString &) const override { return std::nullopt; }
    QCoro::Task<Result<std::optional<QString>>> printSourceFor(ImageItem photo, int sourceEdge) override;
    QCoro::Task<Result<>> bakePendingLooks(QStringList ids) override;
    int runningBatchCount() const override { return 0; }
    bool hasPendingRawLooks(const QStringList &) const override { return false; }
    void bakePendingRawLooks(const QStringList &) override { }
};

using PhotoLookup = std::function<std::optional<ImageItem>(const QString &id)>;
using PrepareProgress
    = std::function<void(int done, int total, const QString &label, const std::optional<QString> &detail)>;

// The photos in the same order, each with its look source in place of its
// path where one was needed and found. Fails with the first look error,
// after every photo's step has ended.
QCoro::Task<Result<std::vector<ImageItem>>> applyLooksToSources(std::vector<ImageItem> photos, int sourceEdge,
                                                                PrepareProgress progress, PrintLookSources &looks,
                                                                PhotoLookup findPhoto);

} // namespace tv
