#pragma once

// Photos of 24 megapixels for the benchmarks that read many of them: made
// once with libjpeg-turbo into TV_BENCH_CACHE (else
// tessavora-bench/import_500 in the user's cache folder) and reused by
// later runs of every benchmark that asks for them.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace tv::bench {

inline constexpr int kPhotoWidth = 6000;
inline constexpr int kPhotoHeight = 4000;

// The first count photos of the shared folder, made when missing (on every
// processor); empty when they could not be made.
QStringList benchPhotos(int count);

// The folder a set of benchmark photos lives in: TV_BENCH_CACHE, else
// tessavora-bench/<name> in the user's cache folder.
QString benchCacheFolder(const QString &name);

// Makes the files of paths that are missing, on every processor: each is
// the benchmarks' scene (smooth gradients with fine texture, like a photo),
// changed by decorate (the pixels as RGB, the file's index) before it is
// encoded at quality 90. False when a file could not be written.
using DecoratePhoto = std::function<void(std::vector<uint8_t> &rgb, int index)>;
bool makeMissingPhotos(const QStringList &paths, const DecoratePhoto &decorate);

// Reads every file once, so that each timed run starts with them in the
// page cache; the bytes read.
qint64 readAll(const QStringList &paths);

} // namespace tv::bench
