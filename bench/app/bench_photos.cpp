#include "bench/app/bench_photos.h"

#include <turbojpeg.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace tv::bench {

// Soft colour fields with grain, so the files have a camera's size
// (several megabytes) and decode at a camera file's speed.
static bool makePhoto(const std::string &path, int index)
{
    std::vector<uint8_t> rgb(size_t(kBenchPhotoWidth) * kBenchPhotoHeight * 3);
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
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    bool ok
        = tjCompress2(tj, rgb.data(), kBenchPhotoWidth, 0, kBenchPhotoHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0)
        == 0;
    if (ok) {
        const std::string part = path + ".part";
        std::ofstream(part, std::ios::binary).write(reinterpret_cast<char *>(jpeg), std::streamsize(size));
        ok = std::rename(part.c_str(), path.c_str()) == 0;
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

bool ensurePhotos(const QStringList &paths)
{
    std::vector<int> missing;
    for (int i = 0; i < int(paths.size()); ++i)
        if (QFileInfo(paths[i]).size() <= 0)
            missing.push_back(i);
    if (missing.empty())
        return true;
    std::printf("making %zu photos of %dx%d ...\n", missing.size(), kBenchPhotoWidth, kBenchPhotoHeight);
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (size_t k = next++; k < missing.size(); k = next++)
                if (!makePhoto(paths[missing[k]].toStdString(), missing[k]))
                    ok = false;
        });
    for (std::thread &thread : threads)
        thread.join();
    return ok;
}

std::vector<uint8_t> readBytes(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace tv::bench
