/*
 * Fills a cache folder with large textured JPEGs and reads files through once to warm the page
 * cache. Only missing or empty files are made: one scene is computed, then worker threads take
 * indices from a shared counter, copy the scene, let the caller's function change the copy and
 * encode it. benchPhotos uses a coloured band as that change; callers with other paths can bring
 * their own.
 */
#include "bench_photos.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace tv::bench {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Smooth gradients with fine texture, like a photo: flat pictures compress
// to nothing and decode unrealistically fast, real noise takes long to make.
std::vector<uint8_t> makeScene()
{
    std::vector<uint8_t> rgb(size_t(kPhotoWidth) * kPhotoHeight * 3);
    uint32_t seed = 7;
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7. The fixed seed makes
            // the same scene on each run.
            const int noise = int(seed >> 28) - 8;
            uint8_t *p = &rgb[(size_t(y) * kPhotoWidth + x) * 3];
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.003) + noise), 0, 255));
            p[1] = uint8_t(std::clamp(int(128 + 90 * std::cos(y * 0.004 + x * 0.001) + noise), 0, 255));
            p[2] = uint8_t(std::clamp(int((x ^ y) & 0xFF) / 2 + 60 + noise, 0, 255));
        }
    return rgb;
}

// Each file gets its own band of colour, so no two are the same bytes.
void stamp(std::vector<uint8_t> &rgb, int index)
{
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < kPhotoWidth; ++x) {
            uint8_t *p = &rgb[(size_t(y) * kPhotoWidth + x) * 3];
            // The bytes wrap: index 7 gives 259, stored as 3. As 37 is odd, 256 indices in a row
            // get different reds.
            p[0] = uint8_t(index * 37);
            p[1] = uint8_t(index * 11);
            p[2] = uint8_t(x * 255 / kPhotoWidth);
        }
}

bool writeJpeg(const std::vector<uint8_t> &rgb, const std::string &path)
{
    tjhandle tj = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded
        = tjCompress2(tj, rgb.data(), kPhotoWidth, 0, kPhotoHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    bool written = false;
    if (encoded) {
        // Written under another name and then renamed, since a half-written file under the final
        // name would count as present on the next run. The temporary stream closes before the
        // rename.
        const std::string part = path + ".part";
        std::ofstream(part, std::ios::binary).write(reinterpret_cast<char *>(jpeg), std::streamsize(size));
        written = std::rename(part.c_str(), path.c_str()) == 0;
    }
    // TurboJPEG allocated this buffer itself, as jpeg went in null, so tjFree has to release it.
    tjFree(jpeg);
    tjDestroy(tj);
    return written;
}

} // namespace

QString benchCacheFolder(const QString &name)
{
    if (const char *folder = std::getenv("TV_BENCH_CACHE"); folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/tessavora-bench/"_s + name;
}

bool makeMissingPhotos(const QStringList &paths, const DecoratePhoto &decorate)
{
    std::vector<int> missing;
    for (int i = 0; i < int(paths.size()); ++i) {
        // size() is 0 for a file that does not exist, so absent and empty files are both made.
        if (QFileInfo(paths[i]).size() <= 0)
            missing.push_back(i);
    }
    if (missing.empty())
        return true;
    std::printf("making %zu photos of %dx%d in %s ...\n", missing.size(), kPhotoWidth, kPhotoHeight,
                qPrintable(QFileInfo(paths[0]).absolutePath()));
    const auto start = Clock::now();
    const std::vector<uint8_t> scene = makeScene();
    std::atomic<size_t> next {0};
    std::atomic<bool> ok {true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            for (size_t k = next++; k < missing.size(); k = next++) {
                // A fresh copy of 72 MB for each photo, so no decoration carries over to the next.
                // decorate runs on several threads at once and must not change shared state
                // unguarded.
                std::vector<uint8_t> rgb = scene;
                decorate(rgb, missing[k]);
                if (!writeJpeg(rgb, paths[missing[k]].toStdString()))
                    ok = false;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    std::printf("  made in %.1f s\n", msSince(start) / 1000);
    return ok;
}

QStringList benchPhotos(int count)
{
    const QString folder = benchCacheFolder(u"import_500"_s);
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << folder + u"/photo_%1.jpg"_s.arg(i, 3, 10, QChar(u'0'));
    if (!makeMissingPhotos(paths, &stamp)) {
        std::fprintf(stderr, "could not make the photos in %s\n", qPrintable(folder));
        return {};
    }
    return paths;
}

qint64 readAll(const QStringList &paths)
{
    qint64 total = 0;
    std::vector<char> buffer(1 << 20);
    for (const QString &path : paths) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        // The last, short read sets the fail state but still has bytes to count: 2.5 MiB comes as
        // two full reads and one of 0.5 MiB, then gcount is 0 and the loop ends.
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
            total += in.gcount();
    }
    return total;
}

} // namespace tv::bench
