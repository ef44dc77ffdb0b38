// Paints the six built-in backgrounds at build time, so no picture is kept
// in the repository: a white studio, a tree-lined path, a neon circle, a
// neon tunnel, a 1930s street and Route 66. Each is a JPEG of 1536 x 1024.
//
//   make_builtin_backgrounds <output folder>

#include "platform/codecs/image_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every picture has this 3:2 size. The painters work in shares of the width and height from 0 to
// 1, and use these constants where a shape must keep its proportions.
constexpr int kWidth = 1536;
constexpr int kHeight = 1024;

struct Colour
{
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t)
{
    // Callers may pass a t beyond the range and get the end colour. In the corners of
    // neonCircle(), r * 1.4 reaches about 1.26 and simply stays at the darkest tone.
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour add(Colour a, Colour b, double amount)
{
    // Nothing is clamped here, so channels may leave 0..255 while light and grain are added up;
    // paint() clamps them at the end.
    return {a.r + b.r * amount, a.g + b.g * amount, a.b + b.b * amount};
}

// A small repeatable noise, so surfaces are not flat bands.
double grain(int x, int y)
{
    // Unsigned arithmetic wraps by definition, so a pixel gets the same grain in every run. The
    // result lies between -0.5 and 0.5, which means that a factor of 8 shifts a channel by at most
    // 4 levels.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h & 0xffff) / 65535.0 - 0.5;
}

using Painter = std::function<Colour(double x, double y, int px, int py)>;

Colour studioWhite(double x, double y, int px, int py)
{
    // A paper sweep: a bright wall, a soft floor line, a vignette.
    const double floor = 0.72;
    Colour wall = mix({246, 246, 244}, {225, 225, 222}, std::hypot(x - 0.5, y - 0.4) * 1.2);
    // The floor darkens gradually from the line downward: at the bottom edge (1 - 0.72) * 2 = 0.56
    // of the way to the darker grey.
    if (y > floor)
        wall = mix(wall, {208, 208, 205}, (y - floor) * 2.0);
    return add(wall, {1, 1, 1}, grain(px, py) * 3);
}

Colour forestPath(double x, double y, int px, int py)
{
    const double horizon = 0.55;
    Colour c = y < horizon ? mix({196, 222, 196}, {92, 140, 82}, y / horizon)
                           : mix({118, 96, 64}, {84, 66, 42}, (y - horizon) / (1 - horizon));
    // The path narrows toward the horizon.
    if (y > horizon) {
        // Half the path's width as a share of the picture: 0.04 at the horizon, 0.04 + 0.45 * 0.9
        // = 0.445 at the bottom, where the path fills most of the width.
        const double half = 0.04 + (y - horizon) * 0.9;
        if (std::abs(x - 0.5) < half)
            c = mix({170, 146, 108}, {140, 118, 84}, (y - horizon) * 2);
    }
    // Rows of trunks on both sides, smaller with distance.
    for (int i = 1; i <= 6; ++i) {
        const double depth = i / 6.0;
        const double offset = 0.08 + depth * 0.38;
        const double top = horizon - 0.5 * (1 - depth * 0.8);
        const double width = 0.025 * (1.2 - depth);
        for (double side : {0.5 - offset, 0.5 + offset})
            if (std::abs(x - side) < width && y > top && y < horizon + 0.3 * (1 - depth * 0.9))
                c = mix({70, 52, 36}, {110, 90, 64}, depth);
    }
    // Painted after the trunks, so the leaves also tint their upper parts. The sine varies the
    // share of green between 0.2 and 0.5, which gives slanting bands instead of an even tint.
    if (y < horizon - 0.1)
        c = mix(c, {60, 110, 58}, 0.35 + 0.15 * std::sin(x * 40 + y * 25));
    return add(c, {1, 1, 1}, grain(px, py) * 8);
}

Colour neonCircle(double x, double y, int px, int py)
{
    // Scales the horizontal distance to units of the height, so that the ring is a circle and not
    // an ellipse. Going left to right the whole product stays a double; kWidth / kHeight in
    // brackets would be an integer division giving 1 instead of 1.5.
    const double ax = (x - 0.5) * kWidth / kHeight;
    const double r = std::hypot(ax, y - 0.5);
    Colour c = mix({18, 10, 36}, {6, 4, 14}, r * 1.4);
    // A bell curve around the radius 0.33, about 338 pixels. At 0.012 from it the light has fallen
    // to about 0.37 of its peak; the glow below does the same over a wider 0.07.
    const double ring = std::exp(-std::pow((r - 0.33) / 0.012, 2));
    const double glow = std::exp(-std::pow((r - 0.33) / 0.07, 2));
    c = add(c, {255, 40, 200}, ring * 0.9 + glow * 0.35);
    c = add(c, {60, 200, 255}, glow * 0.15);
    return add(c, {1, 1, 1}, grain(px, py) * 4);
}

Colour neonTunnel(double x, double y, int px, int py)
{
    const double ax = std::abs(x - 0.5) * kWidth / kHeight;
    const double ay = std::abs(y - 0.5);
    // Taking the larger of the two distances makes the lines of equal d rectangles instead of
    // circles, and the factor 1.3 makes them wider than they are high.
    const double d = std::max(ax, ay * 1.3);
    Colour c = mix({4, 4, 16}, {20, 8, 40}, d * 2);
    // Frames that crowd toward the vanishing point.
    const double phase = std::log(std::max(d, 0.01)) * 9.0;
    // The phase grows with the logarithm of d, so each frame is about twice the size of the one
    // inside it (e to the power 2π / 9 is 2.01). The high power thins the cosine's peaks to narrow
    // lines, and max() drops its negative half, which an even power would turn into extra frames.
    const double frame = std::pow(std::max(0.0, std::cos(phase)), 40);
    const Colour tint = mix({40, 220, 255}, {255, 60, 180}, 0.5 + 0.5 * std::sin(phase * 0.5));
    // Dims the frames within 0.25 of the centre, so they fade out toward the vanishing point.
    c = add(c, tint, frame * std::min(1.0, d * 4));
    return add(c, {1, 1, 1}, grain(px, py) * 4);
}

Colour city1930s(double x, double y, int px, int py)
{
    // Sepia blocks of buildings along a street, their windows in rows.
    Colour c = mix({232, 214, 180}, {196, 170, 128}, y);
    // Nine blocks, numbered 0 to 8. The number alone sets a building's roof height and tone, so
    // both stay constant across its width.
    const int block = int(x * 9);
    const double top = 0.12 + 0.22 * (0.5 + 0.5 * std::sin(block * 2.7));
    if (y > top && y < 0.78) {
        c = mix({150, 122, 86}, {120, 96, 66}, (block % 3) / 3.0);
        // The fraction repeats four times across a block, and the one below 22 times over the
        // picture's height from the roof down. A window takes the middle of each such cell.
        const double wx = std::fmod(x * 9 * 4, 1.0);
        const double wy = std::fmod((y - top) * 22, 1.0);
        if (wx > 0.3 && wx < 0.7 && wy > 0.25 && wy < 0.75)
            c = {88, 70, 48};
    }
    if (y >= 0.78)
        c = mix({110, 94, 72}, {80, 68, 52}, (y - 0.78) * 4);
    // Darkens toward the edges: no change in the centre, a factor of 0.75 in the corners, where
    // the squared distance is 0.5.
    const double shade = 1 - 0.5 * std::pow(std::hypot(x - 0.5, y - 0.5), 2);
    return add({c.r * shade, c.g * shade, c.b * shade}, {1, 1, 1}, grain(px, py) * 10);
}

Colour route66(double x, double y, int px, int py)
{
    const double horizon = 0.48;
    Colour c = y < horizon ? mix({120, 180, 235}, {245, 200, 150}, y / horizon)
                           : mix({214, 170, 120}, {180, 130, 86}, (y - horizon) / (1 - horizon));
    if (y > horizon) {
        const double t = (y - horizon) / (1 - horizon);
        // Half the road's width, from 0.01 at the horizon to 0.56 at the bottom edge, where the
        // road runs past both sides.
        const double half = 0.01 + t * 0.55;
        const double dx = std::abs(x - 0.5);
        if (dx < half) {
            c = mix({70, 70, 74}, {50, 50, 54}, t);
            // The dashed centre line.
            if (dx < 0.004 + t * 0.012 && std::fmod(std::log(t + 0.02) * 6, 1.0) < 0.5)
                c = {236, 206, 80};
        }
    } else if (std::abs(y - horizon + 0.04) < 0.04 && std::sin(x * 30) > 0.2) {
        // The sine test cuts the band just above the horizon into five separate blocks, and the
        // blend leaves some of the sky's colour in them.
        c = mix(c, {170, 110, 90}, 0.6); // mesas on the horizon
    }
    return add(c, {1, 1, 1}, grain(px, py) * 6);
}

bool paint(const std::string &path, const Painter &painter, bool grey)
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            // Samples at pixel centres, so x and y stay strictly between 0 and 1.
            Colour c = painter((px + 0.5) / kWidth, (py + 0.5) / kHeight, px, py);
            if (grey) {
                // The weights add up to 1, so brightness is kept while the slight tint of the
                // three channels goes.
                const double l = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                c = {l, l, l};
            }
            uint8_t *p = &rgba[(size_t(py) * kWidth + px) * 4];
            // The clamp must come before the cast, since converting a double outside the range of
            // uint8_t is undefined.
            p[0] = uint8_t(std::clamp(c.r, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(c.g, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(c.b, 0.0, 255.0));
            p[3] = 255;
        }
    }
    const std::vector<uint8_t> jpeg = tv::codecs::EncodeImageToMemory(rgba.data(), kWidth, kHeight, false, 0.9f, false);
    if (jpeg.empty())
        return false;
    // If the file cannot be opened, for instance because the folder is not there, the stream is
    // already in a failed state, the write does nothing and the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_builtin_backgrounds <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Background
    {
        const char *id;
        Painter painter;
        bool grey;
    };
    const std::vector<Background> backgrounds = {
        {"studio_white", studioWhite, true}, {"forest_path", forestPath, false}, {"neon_circle", neonCircle, false},
        {"neon_tunnel", neonTunnel, false},  {"city_1930s", city1930s, false},   {"route66", route66, false},
    };
    for (const Background &background : backgrounds) {
        const std::string path = folder + "/" + background.id + ".jpg";
        // The first failure ends the run with exit code 1; pictures written before it stay in the
        // folder. A wrong number of arguments gives 2 instead.
        if (!paint(path, background.painter, background.grey)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
