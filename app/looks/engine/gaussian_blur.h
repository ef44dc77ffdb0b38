#pragma once

// An approximate Gaussian blur of a float plane: three box passes in each
// direction, each a running sum, so the cost per pixel does not depend on
// the radius. Edges repeat outside the plane. The detail stage blurs luma
// with it, and local tone its grid of block means.

#include <array>
#include <span>
#include <vector>

namespace tv::develop {

// The widths of the three boxes whose succession comes closest to a Gaussian
// of sigma; all odd.
std::array<int, 3> gaussianBoxSizes(double sigma);

// A new plane; a sigma below 0.3 (or one that is not a number) gives a copy.
std::vector<float> gaussianBlur3Box(std::span<const float> plane, int width, int height, double sigma);

// The same into out (width · height floats), with temp of the same size for
// the passes in between; src may be out.
void gaussianBlur3BoxInto(const float *src, float *out, float *temp, int width, int height, double sigma);

// One box pass of radius r along each row, or down each column, with the sum
// kept in double.
void boxBlurRows(const float *src, float *dst, int width, int height, int r);
void boxBlurColumns(const float *src, float *dst, int width, int height, int r);

} // namespace tv::develop
