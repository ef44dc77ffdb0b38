/*
 * Derives the colour matrices from chromaticities and white points, each step building on the one
 * before: primaries give an RGB to XYZ matrix, the Bradford step moves D65 white to D50, and their
 * product leads from linear sRGB to the working space. Matrices act on column vectors, so in a
 * product the right-hand factor is applied first. The shared results are function-local statics,
 * built on first call in whatever order they are needed.
 */
#include "app/looks/engine/matrix3.h"

namespace tv::develop {

Matrix3 Matrix3::multiply(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

// The adjugate divided by the determinant.
Matrix3 Matrix3::inverse(const Matrix3 &a)
{
    const auto &m = a.m;
    const double det
        = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    const double k = 1 / det;
    return {{(m[4] * m[8] - m[5] * m[7]) * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
             (m[5] * m[6] - m[3] * m[8]) * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
             (m[3] * m[7] - m[4] * m[6]) * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k}};
}

// Needs a y other than 0. For D65, x = 0.3127 and y = 0.329 give about 0.9505, 1, 1.0891.
std::array<double, 3> chromaticityToXyz(Chromaticity c)
{
    return {c.x / c.y, 1.0, (1 - c.x - c.y) / c.y};
}

Matrix3 rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white)
{
    const auto r = chromaticityToXyz(red);
    const auto g = chromaticityToXyz(green);
    const auto b = chromaticityToXyz(blue);
    const Matrix3 p {{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]}};
    // The primaries' columns have no relative strength yet. Solving p · s = white finds the scales
    // that make RGB 1, 1, 1 land exactly on the white point.
    const auto s = Matrix3::inverse(p).apply(chromaticityToXyz(white));
    return Matrix3::multiply(p, Matrix3::diagonal(s[0], s[1], s[2]));
}

const Matrix3 &bradfordConeMatrix()
{
    static const Matrix3 cone {{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296}};
    return cone;
}

Matrix3 bradfordD65ToD50()
{
    // (M · W50) / (M · W65), kept as constants so every build adapts alike.
    const auto &cone = bradfordConeMatrix();
    // Read from the right: into cone responses, scale each by its white ratio, and back to XYZ.
    return Matrix3::multiply(
        Matrix3::multiply(Matrix3::inverse(cone),
                          Matrix3::diagonal(1.0584142915022534, 0.9807103434170643, 0.7511138658076962)),
        cone);
}

const Matrix3 &proPhotoToXyz()
{
    static const Matrix3 m = rgbToXyzMatrix(kProPhotoRed, kProPhotoGreen, kProPhotoBlue, kD50);
    return m;
}

const Matrix3 &srgbToWorking()
{
    // Without the adaptation in the middle, sRGB white would not come out as equal working-space
    // components, and neutral greys would take on a tint.
    static const Matrix3 m = Matrix3::multiply(Matrix3::multiply(Matrix3::inverse(proPhotoToXyz()), bradfordD65ToD50()),
                                               rgbToXyzMatrix(kSrgbRed, kSrgbGreen, kSrgbBlue, kD65));
    return m;
}

const Matrix3 &outputMatrix()
{
    static const Matrix3 m = Matrix3::inverse(srgbToWorking());
    return m;
}

} // namespace tv::develop
