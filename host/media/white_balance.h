#pragma once

// White balance by colour temperature and tint. A full development gets it
// as LibRaw channel multipliers; an embedded preview cannot be re-developed,
// so the change the white balance makes is measured on two tiny linear
// developments and applied to the preview as a 3 x 3 matrix in linear light.

#include "libraw_binding.h"
#include "raw_pixels.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tv::host {

using WhiteBalanceMatrix = std::array<double, 9>; // row-major; row k gives output channel k

// The CIE 1960 (u, v) of a temperature and tint: Robertson's isotemperature
// lines, the tint moving the point along the line.
struct UvPoint
{
    double u = 0;
    double v = 0;
};
UvPoint robertsonUv(double kelvins, double tint);

// Multipliers for channels 0..3 from an XYZ -> camera matrix (cam_xyz),
// or none when the camera's response to the white point is not positive in
// red, green and blue.
std::optional<std::array<float, 4>> whiteBalanceMultipliers(const float (&camXyz)[4][3], int colors, double kelvins,
                                                            double tint);

// On success the handle's output parameters hold the multipliers and the
// camera's and automatic white balance are off; on failure it is unchanged.
bool SetLibRawWhiteBalance(libraw_data_t *handle, double kelvins, double tint);

struct SmallDevelopment
{
    int width = 0;
    int height = 0;
    std::vector<float> rgb; // linear, nominally 0..1
};

// A half-size, linear, 16-bit development reduced by block means to about
// 320 pixels on the longer side. No temperature: the camera's white balance.
bool DevelopToRgb(const LibRawApi &api, const std::string &path, std::optional<std::pair<double, double>> whiteBalance,
                  SmallDevelopment &out);

// The least-squares matrix that turns a into b, from the pixels that are
// neither near black nor near clipped in both.
std::optional<WhiteBalanceMatrix> fitWhiteBalanceMatrix(const SmallDevelopment &a, const SmallDevelopment &b);

std::optional<WhiteBalanceMatrix> ComputeWhiteBalanceMatrix(const LibRawApi &api, const std::string &path,
                                                            double kelvins, double tint);

// sRGB-encoded pixels, changed in place in linear light.
void ApplyWhiteBalanceMatrix(RgbPixels &pixels, const WhiteBalanceMatrix &matrix);

// The 8-bit sRGB code of linear i / 4096, for i = 0..4096; built once.
const std::array<uint8_t, 4097> &srgbEncodeTable();

} // namespace tv::host
