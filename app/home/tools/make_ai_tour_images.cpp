// Paints the AI tour's two pictures at build time, so no photo is kept in
// the repository: "before" is a plain snapshot of three people in a park,
// "after" the same three as cowboys in a desert town at sunset. Both are
// JPEGs of 600 x 900 (the tour shows them as 2:3 tiles).
//
//   make_ai_tour_images <output folder>

#include "platform/codecs/image_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 900;

struct Colour
{
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double grain(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h & 0xffff) / 65535.0 - 0.5;
}

// Three standing figures: head circle, body rounded block; the same places
// in both pictures so the compare slider lines them up.
struct Figure
{
    double cx, headY, headR, bodyTop, bodyBottom, halfWidth;
    Colour shirt;
};

const Figure kFigures[] = {
    {0.27, 0.42, 0.055, 0.49, 0.92, 0.09, {70, 110, 190}},
    {0.52, 0.38, 0.060, 0.455, 0.95, 0.10, {200, 70, 70}},
    {0.77, 0.43, 0.053, 0.50, 0.93, 0.085, {80, 160, 90}},
};

Colour paintPixel(double x, double y, int px, int py, bool after)
{
    Colour c;
    if (!after) {
        // Park: blue sky, trees, lawn.
        c = y < 0.55 ? mix({150, 195, 240}, {205, 225, 245}, y / 0.55)
                     : mix({95, 160, 80}, {70, 125, 60}, (y - 0.55) / 0.45);
        const double treeLine = 0.55 - 0.07 * (0.5 + 0.5 * std::sin(x * 17.0));
        if (y > treeLine && y < 0.58)
            c = mix({55, 105, 60}, {40, 85, 45}, grain(px / 6, py / 6) + 0.5);
    } else {
        // Desert town at sunset: orange sky, wooden fronts, sand.
        c = y < 0.5 ? mix({250, 150, 70}, {255, 205, 130}, y / 0.5)
                    : mix({215, 170, 110}, {185, 135, 80}, (y - 0.5) / 0.5);
        const double front = std::fmod(x * 4.0, 1.0);
        if (y > 0.3 && y < 0.56 && front > 0.08 && front < 0.9)
            c = mix({130, 85, 50}, {105, 65, 40}, std::fmod(y * 40.0, 1.0) < 0.5 ? 0.2 : 0.6);
    }
    for (const Figure &f : kFigures) {
        const double dx = (x - f.cx) * kWidth / kHeight;
        if (std::hypot(dx, y - f.headY) < f.headR)
            c = {232, 190, 160};
        if (y > f.bodyTop && y < f.bodyBottom && std::abs(x - f.cx) < f.halfWidth * (0.8 + 0.4 * (y - f.bodyTop)))
            c = after ? Colour {140, 95, 55} : f.shirt;
        if (after) {
            // A hat: a brim and a crown above the head.
            const double brimY = f.headY - f.headR * 0.7;
            if (std::abs(y - brimY) < 0.006 && std::abs(dx) < f.headR * 1.9)
                c = {90, 55, 30};
            if (y < brimY && y > brimY - f.headR * 0.9 && std::abs(dx) < f.headR * 0.9)
                c = {110, 70, 40};
        }
    }
    const double g = grain(px, py) * 4;
    return {c.r + g, c.g + g, c.b + g};
}

bool paint(const std::string &path, bool after)
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const Colour c = paintPixel(double(px) / kWidth, double(py) / kHeight, px, py, after);
            uint8_t *p = &rgba[(size_t(py) * kWidth + px) * 4];
            p[0] = uint8_t(std::clamp(c.r, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(c.g, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(c.b, 0.0, 255.0));
            p[3] = 255;
        }
    }
    const std::vector<uint8_t> jpeg
        = tv::codecs::EncodeImageToMemory(rgba.data(), kWidth, kHeight, false, 0.88f, false);
    if (jpeg.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ai_tour_images <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const bool after : {false, true}) {
        const std::string path = folder + (after ? "/after.jpg" : "/before.jpg");
        if (!paint(path, after)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
