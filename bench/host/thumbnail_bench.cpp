// A 1024-pixel thumbnail of a 24-megapixel JPEG, three ways in one run: the
// host's thumbnail (decode with DCT scaling, area reduction, JPEG encode),
// libjpeg-turbo's own scaled decode of the same file (the floor: no
// reduction to the exact size, no encode), and libvips' vipsthumbnail
// command. The target is within 1.5 times the scaled decode.

#include "bench_clock.h"
#include "platform/codecs/scaled_image.h"

#include <turbojpeg.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Writes a synthetic photo to a temporary folder as a JPEG, then times three ways of shrinking it,
// each starting from that file. The first two run in this process, while vipsthumbnail is spawned
// anew for each run and its start-up is part of its time. A failed vipsthumbnail run only replaces
// its result line, and the files are deleted at the end.
extern char **environ;

namespace {

// Smooth gradients with fine texture, like a photo: flat images compress
// to nothing and decode unrealistically fast.
std::vector<uint8_t> makePhoto(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7. It is added equally
            // to all three channels, which makes it grain in brightness rather than colour.
            int noise = int(seed >> 28) - 8;
            uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.003) + noise), 0, 255));
            p[1] = uint8_t(std::clamp(int(128 + 90 * std::cos(y * 0.004 + x * 0.001) + noise), 0, 255));
            p[2] = uint8_t(std::clamp(int((x ^ y) & 0xFF) / 2 + 60 + noise, 0, 255));
        }
    return rgb;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool runVipsThumbnail(const std::string &in, const std::string &out)
{
    std::vector<std::string> args = {"vipsthumbnail", in, "-s", "1024", "-o", out + "[Q=88]"};
    std::vector<char *> argv;
    // Must be a reference: argv keeps pointers into the strings in args, and a copy would be gone
    // after each pass. The list has to end with a null pointer.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the command up on PATH and passes the arguments without a shell, so the brackets in
    // the output name need no quoting.
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
    const int width = 6000, height = 4000;
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char dirTemplate[] = "/tmp/tv-thumb-bench-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    std::string dir = dirTemplate;
    std::string photo = dir + "/photo.jpg";
    {
        std::vector<uint8_t> rgb = makePhoto(width, height);
        tjhandle tj = tjInitCompress();
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any timed run opens it.
        std::ofstream(photo, std::ios::binary).write(reinterpret_cast<char *>(jpeg), std::streamsize(size));
        tjFree(jpeg);
        tjDestroy(tj);
    }
    const int runs = 9;

    size_t ourBytes = 0;
    double ours = medianMs(runs, [&] { ourBytes = tv::codecs::MakeThumbnailImage(photo, 1024, 1024, 1.0).size(); });

    // libjpeg-turbo's smallest scaling factor that still covers 1024 pixels.
    int scaledW = 0, scaledH = 0;
    double scaled = medianMs(runs, [&] {
        // The file is read inside the timed work, since the host's thumbnail also starts from a
        // path.
        std::vector<uint8_t> jpeg = readFile(photo);
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, subsamp = 0, colourspace = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colourspace);
        int count = 0;
        tjscalingfactor *factors = tjGetScalingFactors(&count);
        tjscalingfactor best {1, 1};
        for (int i = 0; i < count; ++i) {
            int sw = TJSCALED(w, factors[i]);
            int sh = TJSCALED(h, factors[i]);
            // Keeps the smallest area whose longer side still reaches 1024. From 6000 x 4000, 1/8
            // gives 750 x 500 and is too small, so 1/4 with 1500 x 1000 wins. Starting from 1/1
            // leaves an image unscaled when no smaller factor qualifies.
            if (std::max(sw, sh) >= 1024 && sw * sh < TJSCALED(w, best) * TJSCALED(h, best))
                best = factors[i];
        }
        scaledW = TJSCALED(w, best);
        scaledH = TJSCALED(h, best);
        std::vector<uint8_t> pixels(size_t(scaledW) * scaledH * 4);
        tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), scaledW, 0, scaledH, TJPF_RGBA, 0);
        tjDestroy(tj);
    });

    bool vipsOk = true;
    // The command comes first in the condition so that it runs every time; one failure then keeps
    // vipsOk false for good.
    double vips = medianMs(runs, [&] { vipsOk = runVipsThumbnail(photo, dir + "/vips.jpg") && vipsOk; });

    std::printf("thumbnail of a %dx%d JPEG to 1024 px, median of %d runs\n", width, height, runs);
    std::printf("  host MakeThumbnailImage       %8.1f ms  (%zu bytes)\n", ours, ourBytes);
    std::printf("  libjpeg-turbo scaled decode   %8.1f ms  (%dx%d, no encode)\n", scaled, scaledW, scaledH);
    if (vipsOk)
        std::printf("  vipsthumbnail (process)       %8.1f ms\n", vips);
    else
        std::printf("  vipsthumbnail                 not available (libvips-tools)\n");
    std::printf("  host / scaled decode          %8.2f x  (target <= 1.5)\n", ours / scaled);
    std::remove((dir + "/vips.jpg").c_str());
    std::remove(photo.c_str());
    // rmdir removes only an empty folder, so both files have to go first.
    rmdir(dir.c_str());
    return 0;
}
