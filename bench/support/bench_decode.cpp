/*
 * Measures how long libjpeg-turbo needs to decode a list of files, and counts the processors to do
 * it on. The workers take file indices from one shared counter, so a slow file holds up only its
 * own thread, and each worker keeps its own decoder and pixel buffer. The clock runs from before
 * the threads start until the last one has joined, file reading included.
 */
#include "bench_decode.h"

#include <turbojpeg.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace tv::bench {

namespace {

std::vector<unsigned char> fileBytes(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown, and zero workers would decode
    // nothing.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

double decodeAtScale(const QStringList &paths, int num, int denom, int threads, int &failed)
{
    const tjscalingfactor scale {num, denom};
    std::atomic<int> next {0};
    std::atomic<int> failures {0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            tjhandle tj = tjInitDecompress();
            std::vector<unsigned char> pixels;
            for (int i = next++; i < int(paths.size()); i = next++) {
                const std::vector<unsigned char> jpeg = fileBytes(paths[i]);
                int w = 0, h = 0, sub = 0, space = 0;
                if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space) != 0) {
                    ++failures;
                    continue;
                }
                // TJSCALED rounds up: 4961 x 7016 at 1/4 gives 1241 x 1754, and the buffer must
                // hold that size.
                const int sw = TJSCALED(w, scale);
                const int sh = TJSCALED(h, scale);
                pixels.resize(size_t(sw) * sh * 3);
                if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), sw, 0, sh, TJPF_RGB, 0) != 0)
                    ++failures;
            }
            tjDestroy(tj);
        });
    for (std::thread &worker : workers)
        worker.join();
    failed = failures;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace tv::bench
