#pragma once

// Camera-sized test photos for the benchmarks, made once with
// libjpeg-turbo and reused.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tv::bench {

inline constexpr int kBenchPhotoWidth = 6000;
inline constexpr int kBenchPhotoHeight = 4000;

// Makes the photos that are missing (in parallel); false when one fails.
bool ensurePhotos(const QStringList &paths);
std::vector<uint8_t> readBytes(const QString &path);

} // namespace tv::bench
