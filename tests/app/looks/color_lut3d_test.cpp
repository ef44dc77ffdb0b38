// The 3-D colour table: its layout, tetrahedral lookups against maps whose
// value is known everywhere, and the byte quantisation every pixel write
// goes through.

#include "app/looks/engine/color_lut3d.h"
#include "app/looks/engine/sampled_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tv::develop {
namespace {

using Colour = ColorLut3D::Colour;

// An affine map with every input feeding every output: tetrahedral
// interpolation reproduces it exactly anywhere in the cube, whichever
// tetrahedron a point falls in.
Colour affine(const Colour &c)
{
    return {0.1 + 0.7 * c[0] + 0.2 * c[1] - 0.15 * c[2], -0.05 + 0.3 * c[0] + 0.9 * c[1] + 0.1 * c[2],
            0.2 - 0.25 * c[0] + 0.05 * c[1] + 0.8 * c[2]};
}

// A smooth map no table reproduces between its grid points.
Colour curved(const Colour &c)
{
    return {std::sin(3 * c[0] + c[1]), c[1] * c[1] * c[2], std::exp(-c[2]) * (0.5 + c[0])};
}

ColorLut3D tableOf(int n, Colour (*fn)(const Colour &))
{
    return ColorLut3D::sampleGrid(n, [fn](Colour &v) { v = fn(v); });
}

TEST(ColorLut3D, AffineMapIsReproducedInEveryTetrahedron)
{
    // Three bytes inside one cell of the 33-point grid (fractions about
    // 0.13, 0.38 and 0.63), in each of the six orders, with the ties and
    // the top cell (byte 255: index n − 2, fraction 1) as well.
    const struct
    {
        const char *name;
        std::uint8_t r, g, b;
    } rows[] = {
        {"fr >= fg >= fb", 5, 3, 1},      {"fr >= fb > fg", 5, 1, 3},
        {"fb > fr >= fg", 3, 1, 5},       {"fb >= fg > fr", 1, 3, 5},
        {"fg > fb >= fr", 1, 5, 3},       {"fg > fr > fb", 3, 5, 1},
        {"main diagonal", 131, 131, 131}, {"two equal fractions", 133, 131, 131},
        {"the top cell", 255, 250, 252},  {"black", 0, 0, 0},
        {"white", 255, 255, 255},
    };
    for (int n : {2, 13, 33}) {
        SCOPED_TRACE(n);
        const ColorLut3D lut = tableOf(n, affine);
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            Colour out;
            lut.lookupBytes(row.r, row.g, row.b, out);
            const Colour expected = affine({row.r / 255.0, row.g / 255.0, row.b / 255.0});
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[c], expected[c], 1e-6) << c;
        }
        // And a sweep of the whole byte cube, which meets every tetrahedron
        // of every cell.
        double worst = 0;
        for (int r = 0; r < 256; r += 7)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; b += 3) {
                    Colour out;
                    lut.lookupBytes(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), out);
                    const Colour expected = affine({r / 255.0, g / 255.0, b / 255.0});
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(out[c] - expected[c]));
                }
        EXPECT_LT(worst, 1e-6);
    }
}

// The stored triple of grid point (i, j, k): red fastest, then green.
Colour storedAt(const ColorLut3D &lut, int i, int j, int k)
{
    const int n = lut.size();
    const std::size_t at = ((std::size_t(k) * n + j) * n + i) * 3;
    return {lut.values()[at], lut.values()[at + 1], lut.values()[at + 2]};
}

TEST(ColorLut3D, LayoutAndGridPoints)
{
    // Bytes c with c · (n − 1) / 255 whole fall on grid points; with 13
    // points 85 and 170 do as well as 0 and 255.
    const struct
    {
        int n;
        std::vector<int> onGrid;
    } rows[] = {
        {2, {0, 255}},
        {13, {0, 85, 170, 255}},
        {18, {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240, 255}},
        {33, {0, 255}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.n);
        const int n = row.n;
        const ColorLut3D lut = tableOf(n, curved);
        ASSERT_EQ(lut.values().size(), std::size_t(n) * n * n * 3);
        for (int k : {0, n / 2, n - 1})
            for (int j : {0, n - 1})
                for (int i : {0, 1, n - 1}) {
                    const Colour in {double(i) / (n - 1), double(j) / (n - 1), double(k) / (n - 1)};
                    const Colour expected = curved(in);
                    const Colour stored = storedAt(lut, i, j, k);
                    Colour out;
                    lut.lookup(in[0], in[1], in[2], out);
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_EQ(stored[c], float(expected[c])) << i << "," << j << "," << k;
                        EXPECT_EQ(out[c], stored[c]) << "real input on grid point " << i << "," << j << "," << k;
                    }
                }
        std::vector<int> onGrid;
        for (int byte = 0; byte < 256; ++byte) {
            Colour out;
            lut.lookupBytes(std::uint8_t(byte), 0, 0, out);
            const int i = int(std::lround(byte * (n - 1) / 255.0));
            if (out == storedAt(lut, i, 0, 0))
                onGrid.push_back(byte);
        }
        EXPECT_EQ(onGrid, row.onGrid);
    }
}

TEST(ColorLut3D, RealInputIsClampedAndTiesFollowTheDiagonal)
{
    const int n = 9;
    const ColorLut3D lut = tableOf(n, curved);
    const struct
    {
        const char *name;
        Colour in;
        Colour same;
    } rows[] = {
        {"below 0 reads 0", {-0.3, -1e-9, -7}, {0, 0, 0}},
        {"above 1 reads 1", {1.5, 1 + 1e-9, 40}, {1, 1, 1}},
        {"mixed", {-2, 0.5, 3}, {0, 0.5, 1}},
        {"not a number reads 0", {std::numeric_limits<double>::quiet_NaN(), 0.25, 0.25}, {0, 0.25, 0.25}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Colour a, b;
        lut.lookup(row.in[0], row.in[1], row.in[2], a);
        lut.lookup(row.same[0], row.same[1], row.same[2], b);
        EXPECT_EQ(a, b);
    }
    // Equal fractions: the value on the cell's main diagonal.
    const double f = 0.3;
    const double x = (2 + f) / (n - 1);
    Colour out;
    lut.lookup(x, x, x, out);
    const Colour c000 = storedAt(lut, 2, 2, 2);
    const Colour c111 = storedAt(lut, 3, 3, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], (1 - f) * c000[c] + f * c111[c], 1e-12);
}

// The per-pixel lookups pick their tetrahedron without branches: on a map
// that is not affine, a wrong pick shows as an error far beyond single
// precision. Every order of the fractions and every tie among them, on
// byte steps that cross cells, and the top cell.
TEST(ColorLut3D, SinglePrecisionLookupsAgreeWithTheReference)
{
    const ColorLut3D lut = tableOf(9, curved);
    const std::array<double, 3> weights {0.3, 0.6, 0.1};
    const std::vector<float> sums = lut.weightedSum(weights);
    std::vector<int> bytes;
    for (int b = 0; b < 256; b += 11)
        bytes.push_back(b);
    for (int b : {31, 32, 33, 254, 255})
        bytes.push_back(b);
    for (int r : bytes)
        for (int g : bytes)
            for (int b : bytes) {
                const std::uint8_t br = std::uint8_t(r), bg = std::uint8_t(g), bb = std::uint8_t(b);
                Colour expected;
                lut.lookupBytes(br, bg, bb, expected);
                float fromBytes[3];
                lut.lookupBytes(br, bg, bb, fromBytes);
                float fromUnit[3];
                lut.lookupUnit(float(r / 255.0), float(g / 255.0), float(b / 255.0), fromUnit);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(fromBytes[c], expected[c], 1e-5) << r << "," << g << "," << b << " channel " << c;
                    ASSERT_NEAR(fromUnit[c], expected[c], 1e-5) << r << "," << g << "," << b << " channel " << c;
                }
                const double weighted = weights[0] * expected[0] + weights[1] * expected[1] + weights[2] * expected[2];
                ASSERT_NEAR(lut.lookupBytesWeighted(sums.data(), br, bg, bb), weighted, 1e-5)
                    << r << "," << g << "," << b;
            }
}

// The runs are built into vector code, the one-pixel forms run their
// last-pixel loop: a long run must read the table exactly as pixel by
// pixel, at every offset of a vector.
TEST(ColorLut3D, RunsEqualTheirPixelByPixelReads)
{
    const ColorLut3D lut = tableOf(33, curved);
    const std::vector<float> sums = lut.weightedSum({0.3, 0.6, 0.1});
    constexpr int kCount = 1000;
    std::vector<std::uint8_t> pixels(kCount * 4);
    for (int i = 0; i < kCount; ++i) {
        pixels[i * 4] = std::uint8_t(i * 7);
        pixels[i * 4 + 1] = std::uint8_t(i * 13 + 5);
        pixels[i * 4 + 2] = std::uint8_t(255 - i * 3);
        pixels[i * 4 + 3] = std::uint8_t(i);
    }
    std::vector<float> red(kCount), green(kCount), blue(kCount), weighted(kCount);
    lut.lookupBytesRun(pixels.data(), kCount, red.data(), green.data(), blue.data());
    lut.lookupBytesWeightedRun(sums.data(), pixels.data(), kCount, weighted.data());
    std::vector<float> unitRed(kCount), unitGreen(kCount), unitBlue(kCount);
    for (int i = 0; i < kCount; ++i) {
        unitRed[i] = float(i % 101) / 100;
        unitGreen[i] = float(i % 37) / 36;
        unitBlue[i] = float(i % 11) / 10;
    }
    std::vector<float> unitIn[3] = {unitRed, unitGreen, unitBlue};
    lut.lookupUnitRun(unitRed.data(), unitGreen.data(), unitBlue.data(), kCount);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        float one[3];
        lut.lookupBytes(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], one);
        ASSERT_EQ(red[i], one[0]);
        ASSERT_EQ(green[i], one[1]);
        ASSERT_EQ(blue[i], one[2]);
        ASSERT_EQ(weighted[i],
                  lut.lookupBytesWeighted(sums.data(), pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]));
        lut.lookupUnit(unitIn[0][i], unitIn[1][i], unitIn[2][i], one);
        ASSERT_EQ(unitRed[i], one[0]);
        ASSERT_EQ(unitGreen[i], one[1]);
        ASSERT_EQ(unitBlue[i], one[2]);
    }
}

TEST(ColorLut3D, QuantisesEveryWriteAndKeepsAlpha)
{
    const struct
    {
        double v;
        std::uint8_t byte;
    } rows[] = {
        {0.999, 255},   {0.998, 254},      {0.001, 0},
        {-0.2, 0},      {1.7, 255},        {0.5, 128},
        {0.5 / 255, 1}, {0.4999 / 255, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(quantiseByte(row.v), row.byte) << row.v;

    // A table that adds 0.1 to red and takes blue to 1 − blue.
    const ColorLut3D lut = ColorLut3D::sampleGrid(5, [](Colour &v) { v = {v[0] + 0.1, v[1], 1 - v[2]}; });
    std::vector<std::uint8_t> pixels {0, 10, 20, 7, 250, 128, 255, 99};
    lut.applyToBytes(pixels.data(), 2);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t> {26, 10, 235, 7, 255, 128, 0, 99}));
}

} // namespace
} // namespace tv::develop
