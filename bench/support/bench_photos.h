#pragma once

// Photos of 24 megapixels for the benchmarks that read many of them: made
// once with libjpeg-turbo into TV_BENCH_CACHE (else
// tessavora-bench/import_500 in the user's cache folder) and reused by
// later runs of every benchmark that asks for them.

#include <QString>
#include <QStringList>

namespace tv::bench {

inline constexpr int kPhotoWidth = 6000;
inline constexpr int kPhotoHeight = 4000;

// The first count photos of the shared folder, made when missing (on every
// processor); empty when they could not be made.
QStringList benchPhotos(int count);

// Reads every file once, so that each timed run starts with them in the
// page cache; the bytes read.
qint64 readAll(const QStringList &paths);

} // namespace tv::bench
