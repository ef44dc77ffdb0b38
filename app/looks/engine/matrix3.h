#pragma once

// The 3x3 matrix toolkit of the develop engine and of the model generator
// (no Qt, so the build-time generator shares the very same colour maths).

#include <array>

namespace tv::develop {

// Nine doubles, row after row.
struct Matrix3
{
    std::array<double, 9> m {};

    static Matrix3 identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
    static Matrix3 diagonal(double a, double b, double c) { return {{a, 0, 0, 0, b, 0, 0, 0, c}}; }
    static Matrix3 multiply(const Matrix3 &a, const Matrix3 &b);
    // Every matrix inverted here is regular; a zero determinant is not tested.
    static Matrix3 inverse(const Matrix3 &a);

    double operator()(int row, int column) const { return m[row * 3 + column]; }
    std::array<double, 3> apply(const std::array<double, 3> &v) const
    {
        return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }
};

struct Chromaticity
{
    double x;
    double y;
};

// XYZ of a chromaticity at Y = 1.
std::array<double, 3> chromaticityToXyz(Chromaticity c);

Matrix3 rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white);
const Matrix3 &bradfordConeMatrix();
Matrix3 bradfordD65ToD50();

inline constexpr Chromaticity kSrgbRed {0.64, 0.33};
inline constexpr Chromaticity kSrgbGreen {0.3, 0.6};
inline constexpr Chromaticity kSrgbBlue {0.15, 0.06};
inline constexpr Chromaticity kD65 {0.3127, 0.329};
inline constexpr Chromaticity kProPhotoRed {0.7347, 0.2653};
inline constexpr Chromaticity kProPhotoGreen {0.1596, 0.8404};
inline constexpr Chromaticity kProPhotoBlue {0.0366, 0.0001};
inline constexpr Chromaticity kD50 {0.3457, 0.3585};

// The published luminance row of the working space (not the one derived from
// its primaries, which differs in the fifth digit).
inline constexpr std::array<double, 3> kWorkingLuminance {0.2880402, 0.7118741, 0.0000857};

// Linear sRGB to linear ProPhoto (D50, Bradford) and back; built once.
const Matrix3 &srgbToWorking();
const Matrix3 &outputMatrix();
const Matrix3 &proPhotoToXyz();

} // namespace tv::develop
