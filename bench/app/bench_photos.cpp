/*
 * Supplies the benchmarks' test photos and reads files whole into memory. ensurePhotos passes
 * paintPhoto as the callback that fills a photo's RGB buffer, three bytes per pixel in row order.
 * The pixels depend on the index alone, so a repainted photo comes out the same.
 */
#include "bench/app/bench_photos.h"

#include "bench/support/bench_photos.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

namespace tv::bench {

// Soft colour fields with grain, different for every index, so no two
// photos share a cell and the files have a camera's size and decode speed.
static void paintPhoto(std::vector<uint8_t> &rgb, int index)
{
    // An odd multiplier keeps the seed nonzero for index 0 and up; the xorshift steps below would
    // stay at zero forever.
    uint32_t seed = 2654435761u * uint32_t(index + 1);
    for (int y = 0; y < kBenchPhotoHeight; ++y) {
        for (int x = 0; x < kBenchPhotoWidth; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = int(seed & 15) - 8;
            uint8_t *p = &rgb[(size_t(y) * kBenchPhotoWidth + x) * 3];
            const double u = double(x) / kBenchPhotoWidth;
            const double v = double(y) / kBenchPhotoHeight;
            p[0] = uint8_t(std::clamp(int(120 + 90 * std::sin(6 * u + index) + grain), 0, 255));
            p[1] = uint8_t(std::clamp(int(110 + 80 * std::cos(5 * v + 2 * u) + grain), 0, 255));
            p[2] = uint8_t(std::clamp(int(100 + 70 * std::sin(9 * (u + v)) + grain), 0, 255));
        }
    }
}

bool ensurePhotos(const QStringList &paths)
{
    return makeMissingPhotos(paths, &paintPhoto);
}

std::vector<uint8_t> readBytes(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg the file size; a failed open gives -1, clamped to an empty
    // vector.
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace tv::bench
