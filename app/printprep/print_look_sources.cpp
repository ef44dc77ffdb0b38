/*
 * Replaces the paths of photos whose looks are not baked yet, so that they print with those looks.
 * One step per photo is started before the first is awaited, and the steps share a run record that
 * holds the callbacks and the progress count. A step first asks for a print-size file and falls
 * back to the full bake. The results are then gathered by index, which keeps the photos in their
 * order.
 */
#include "app/printprep/print_look_sources.h"

#include <memory>

namespace tv {

using namespace Qt::StringLiterals;

QCoro::Task<Result<std::optional<QString>>> NoPendingLooks::printSourceFor(ImageItem, int)
{
    co_return ResultSuccess(std::optional<QString>());
}

QCoro::Task<Result<>> NoPendingLooks::bakePendingLooks(QStringList)
{
    co_return ResultSuccess();
}

namespace {

// Shared by the steps of one call. It refers to the look service without owning it, so the service
// must outlive the run.
struct LookRun
{
    PrintLookSources &looks;
    PhotoLookup findPhoto;
    PrepareProgress progress;
    int sourceEdge = 0;
    int pendingCount = 0;
    int done = 0;
};

QCoro::Task<Result<std::optional<QString>>> lookSourceStep(std::shared_ptr<LookRun> run, ImageItem photo)
{
    QStringList ids;
    ids << photo.id();
    Result<std::optional<QString>> source = co_await run->looks.printSourceFor(photo, run->sourceEdge);
    // Ends here on a failure, on a file that was made, or when there is nothing to bake. Only a
    // look that is still pending without a print-size file goes on to the slower full bake.
    if (!source.isSuccess() || source.value() || !run->looks.hasPendingBakes(ids))
        co_return source;
    Result<> baked = co_await run->looks.bakePendingLooks(ids);
    if (!baked.isSuccess())
        co_return ResultFailure(baked.failure());
    // Baking reports no path, so the photo is looked up again for it. Without a lookup or a stored
    // photo the result is none, and the caller keeps the old path.
    std::optional<QString> path;
    if (run->findPhoto) {
        if (std::optional<ImageItem> stored = run->findPhoto(photo.id()))
            path = stored->path();
    }
    co_return ResultSuccess(path);
}

QCoro::Task<Result<std::optional<QString>>> lookSourceOf(std::shared_ptr<LookRun> run, ImageItem photo, bool pending)
{
    // A photo without copies is not printed, so no look is made for it.
    if (photo.duplicateCount() <= 0)
        co_return ResultSuccess(std::optional<QString>());
    Result<std::optional<QString>> result = co_await lookSourceStep(run, std::move(photo));
    // Counted whatever the outcome, so the bar ends full even when a look
    // fails.
    if (pending && run->progress)
        run->progress(++run->done, run->pendingCount, u"Applying edits"_s, std::nullopt);
    co_return result;
}

} // namespace

QCoro::Task<Result<std::vector<ImageItem>>> applyLooksToSources(std::vector<ImageItem> photos, int sourceEdge,
                                                                PrepareProgress progress, PrintLookSources &looks,
                                                                PhotoLookup findPhoto)
{
    auto run = std::make_shared<LookRun>(LookRun {looks, std::move(findPhoto), std::move(progress), sourceEdge});
    // Settled before a step starts, so the total stays fixed while looks get baked. Three photos
    // with two pending looks report 0 of 2, 1 of 2 and 2 of 2.
    std::vector<bool> pending(photos.size(), false);
    for (size_t i = 0; i < photos.size(); ++i) {
        QStringList ids;
        ids << photos[i].id();
        pending[i] = photos[i].duplicateCount() > 0 && looks.hasPendingBakes(ids);
        run->pendingCount += pending[i] ? 1 : 0;
    }
    if (run->pendingCount > 0 && run->progress)
        run->progress(0, run->pendingCount, u"Applying edits"_s, std::nullopt);

    // Started together: QCoro tasks run eagerly up to their first wait.
    std::vector<QCoro::Task<Result<std::optional<QString>>>> steps;
    steps.reserve(photos.size());
    for (size_t i = 0; i < photos.size(); ++i)
        steps.push_back(lookSourceOf(run, photos[i], pending[i]));

    // The steps are awaited by index, so this is the failure of the earliest photo in the list,
    // not the one that happened first.
    std::optional<AppFailure> firstFailure;
    std::vector<ImageItem> out;
    out.reserve(photos.size());
    for (size_t i = 0; i < photos.size(); ++i) {
        Result<std::optional<QString>> path = co_await steps[i];
        if (!path.isSuccess()) {
            if (!firstFailure)
                firstFailure = path.failure();
            out.push_back(photos[i]);
            continue;
        }
        if (path.value()) {
            ImageItem::Changes changes;
            changes.path = *path.value();
            out.push_back(photos[i].copyWith(changes));
        } else {
            out.push_back(photos[i]);
        }
    }
    if (firstFailure)
        co_return ResultFailure(*firstFailure);
    co_return ResultSuccess(std::move(out));
}

} // namespace tv
