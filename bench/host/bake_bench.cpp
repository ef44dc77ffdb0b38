// bakeImagesForPrinting's work: 200 photos of 24 megapixels baked onto
// 1200 x 1800 canvases, against a floor made of what no bake can skip:
// libjpeg-turbo decoding the same files at the DCT scale the bake picks,
// plus one canvas-sized JPEG encode each at the same quality. Both run on
// the bake's thread count (all cores this process may use, at most 8). The
// target is within 1.5 times the floor.

#include "bench_clock.h"
#include "bench_photos.h"
#include "host/printing/bake_jobs.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Times the parallel bake, then a plain libjpeg-turbo floor over the same photos, and prints both
// with their ratio. main builds one request per photo, takes the median of three timed bakes, then
// passes the same photo list and thread count to runFloor. Its workers draw photo indices from a
// shared atomic counter and call floorOne, which decodes at the scale bakeScaleEighths returns and
// encodes a shared flat canvas. The exit code reports missing photos or failed bakes, not a missed
// target.
constexpr int kCanvasWidth = 1200;
constexpr int kCanvasHeight = 1800;
constexpr int kQuality = 95;

// Counts the processors in the calling thread's affinity mask, so a run pinned to four of sixteen
// cores gets four; the hardware count is used only when the mask can't be read.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The DCT scale the bake picks: the smallest eighth that still covers the
// size that covers one and a half canvases.
int bakeScaleEighths(int width, int height)
{
    const int rw = int(1.5 * kCanvasWidth);
    const int rh = int(1.5 * kCanvasHeight);
    const double s = std::max(double(rh) / height, double(rw) / width);
    int nw = width;
    int nh = height;
    // A reduction counts only if it takes a side below three quarters of the original; otherwise
    // nw and nh stay at full size. A 6000 x 4000 photo gives s = 0.675 and about 4050 x 2700,
    // under 4500 x 3000, so it is reduced.
    if ((rw < width || rh < height) && (int(s * width) < int(width * 0.75) || int(s * height) < int(height * 0.75))) {
        nw = int(s * width);
        nh = int(s * height);
    }
    for (int m = 1; m < 8; ++m) {
        // Rounds up as libjpeg-turbo does, and as floorOne does when it sizes its buffer. For
        // about 4050 x 2700 from 6000 x 4000, 5/8 gives 3750 x 2500 and falls short, so 6/8 with
        // 4500 x 3000 is returned.
        if ((width * m + 7) / 8 >= nw && (height * m + 7) / 8 >= nh)
            return m;
    }
    return 8;
}

void floorOne(const std::string &path, std::vector<uint8_t> &pixels, const std::vector<uint8_t> &canvas)
{
    const auto jpeg = readFile(path);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace);
    const int m = bakeScaleEighths(width, height);
    const int w = (width * m + 7) / 8;
    const int h = (height * m + 7) / 8;
    // The buffer belongs to the calling worker and is kept between photos, so photos of equal size
    // allocate it once.
    pixels.resize(size_t(w) * h * 4);
    tjDecompress2(decoder, jpeg.data(), jpeg.size(), pixels.data(), w, 0, h, TJPF_RGBA, 0);
    tjDestroy(decoder);
    tjhandle encoder = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, canvas.data(), kCanvasWidth, 0, kCanvasHeight, TJPF_RGBA, &out, &size, TJSAMP_420, kQuality,
                0);
    tjFree(out);
    tjDestroy(encoder);
}

void runFloor(const QStringList &photos, int threads)
{
    std::atomic<int> next {0};
    std::vector<uint8_t> canvas(size_t(kCanvasWidth) * kCanvasHeight * 4, 200);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<uint8_t> pixels;
            // fetch_add hands each index to exactly one worker, and a worker that finishes early
            // simply takes the next photo. The loop ends at the first index past the list.
            for (int i; (i = next.fetch_add(1)) < photos.size();)
                floorOne(photos[i].toStdString(), pixels, canvas);
        });
    }
    for (auto &worker : workers)
        worker.join();
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object, which picks its platform plugin on construction;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList photos = tv::bench::benchPhotos(200);
    if (photos.size() != 200) {
        std::fprintf(stderr, "the benchmark photos could not be made\n");
        return 1;
    }
    tv::bench::readAll(photos);
    const int threads = std::min(8, usableCores());
    std::vector<tv::host::BakeRequest> requests;
    for (const QString &photo : photos) {
        tv::host::BakeRequest request;
        request.sourcePath = photo.toStdString();
        request.canvasWidth = kCanvasWidth;
        request.canvasHeight = kCanvasHeight;
        requests.push_back(request);
    }
    QTemporaryDir out;
    tv::host::BakeOptions options;
    options.parentFolder = out.path().toStdString();

    // The bake's progress lines would time the terminal, not the bake.
    const int savedStderr = ::dup(2);
    const int devNull = ::open("/dev/null", O_WRONLY);
    int failures = 0;
    const double bakeMs = medianMs(3, [&] {
        ::dup2(devNull, 2);
        const auto results = tv::host::BakeImagesParallel(requests, threads, "srgb", kQuality, options);
        ::dup2(savedStderr, 2);
        // medianMs calls this four times, warm-up included, so the count restarts each time and
        // the printed figure is the last run's.
        failures = 0;
        for (const auto &result : results)
            failures += result.success ? 0 : 1;
        std::filesystem::remove_all(options.parentFolder);
        std::filesystem::create_directories(options.parentFolder);
    });
    const double floorMs = medianMs(3, [&] { runFloor(photos, threads); });
    std::printf("bake: %d photos of %dx%d onto %dx%d canvases, %d threads, quality %d\n", int(photos.size()),
                tv::bench::kPhotoWidth, tv::bench::kPhotoHeight, kCanvasWidth, kCanvasHeight, threads, kQuality);
    std::printf("bake          %8.0f ms  (%.1f ms per photo, %d failed)\n", bakeMs, bakeMs / photos.size(), failures);
    std::printf("floor         %8.0f ms  (decode at %d/8 + canvas encode)\n", floorMs,
                bakeScaleEighths(tv::bench::kPhotoWidth, tv::bench::kPhotoHeight));
    std::printf("bake / floor  %8.2f     (target <= 1.5)\n", bakeMs / floorMs);
    return failures == 0 ? 0 : 1;
}
