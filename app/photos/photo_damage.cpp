/*
 * Finds out whether photo files decode by decoding them at a very small size, and remembers the
 * answer by path together with the file's stamp. A list is split over a few workers that use the
 * same single-file check and share one table of answers behind a mutex. Their answers are then put
 * back in input order to list the damaged paths.
 */
#include "app/photos/photo_damage.h"

#include "app/core/file_stamp.h"
#include "app/core/worker_pool.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_reader.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace tv {

namespace {

struct Verdicts
{
    std::mutex mutex;
    QHash<QString, std::pair<FileStamp, bool>> byPath;
};

Verdicts &verdicts()
{
    static Verdicts kept;
    return kept;
}

bool decodesAtSmallestSize(const QString &path)
{
    std::unique_ptr<codecs::ImageReader> reader = codecs::openImageReader(QFile::encodeName(path).toStdString());
    if (!reader)
        return false;
    codecs::DecodedImage image;
    return codecs::decodeUprightCovering(*reader, 1, 1, image) && image.width > 0 && image.height > 0;
}

// Photos at once: a few workers, each taking its share in turn.
constexpr int kWorkers = 4;

} // namespace

bool photoPixelsDecode(const QString &path)
{
    // The stamp is read before the decode: if the file changes meanwhile, the answer is kept under
    // the old stamp and the next call decodes again.
    const FileStamp stamp = FileStamp::of(path);
    {
        std::lock_guard lock(verdicts().mutex);
        const auto kept = verdicts().byPath.constFind(path);
        if (kept != verdicts().byPath.cend() && kept->first == stamp)
            return kept->second;
    }
    // No lock is held while decoding, so workers do not wait for each other; two asking for the
    // same new file may both decode it.
    const bool decodes = stamp.exists && decodesAtSmallestSize(path);
    std::lock_guard lock(verdicts().mutex);
    verdicts().byPath.insert(path, {stamp, decodes});
    return decodes;
}

QCoro::Task<QStringList> photosThatDoNotDecode(QStringList paths)
{
    paths.removeDuplicates();
    const int workers = std::min<int>(kWorkers, int(paths.size()));
    std::vector<QCoro::Task<Result<std::vector<bool>>>> shares;
    for (int w = 0; w < workers; ++w) {
        auto share = [paths, w, workers] {
            std::vector<bool> decodes;
            // With 10 paths and 4 workers, worker 1 takes indexes 1, 5 and 9.
            for (qsizetype i = w; i < paths.size(); i += workers)
                decodes.push_back(photoPixelsDecode(paths[i]));
            return decodes;
        };
        shares.push_back(runInWorker(std::move(share)));
    }
    std::vector<bool> decodes(size_t(paths.size()), true);
    for (int w = 0; w < workers; ++w) {
        const Result<std::vector<bool>> share = co_await shares[size_t(w)];
        if (!share.isSuccess())
            continue; // not known: the composer still refuses what it cannot read
        // Undoes the stride: answer k = 2 of worker 1 of 4 goes to 1 + 2 * 4 = 9.
        for (size_t k = 0; k < share.value().size(); ++k)
            decodes[size_t(w) + k * size_t(workers)] = share.value()[k];
    }
    QStringList damaged;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!decodes[size_t(i)])
            damaged << paths[i];
    }
    co_return damaged;
}

} // namespace tv
