/*
 * Turns a colour temperature and tint into LibRaw channel multipliers, or into a matrix for pixels
 * that are already encoded. robertsonUv finds the white point, whiteBalanceMultipliers passes it
 * through the camera matrix, and SetLibRawWhiteBalance stores the outcome in an opened handle.
 * ComputeWhiteBalanceMatrix runs DevelopToRgb twice on one file, with the camera's balance and
 * with the requested one, and fits a matrix between the two. ApplyWhiteBalanceMatrix then uses
 * such a matrix on 8-bit pixels through lookup tables.
 */
#include "white_balance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tv::host {

namespace {

// One table row: a point of the black-body curve in CIE 1960 (u, v) and the slope dv/du of the
// equal-temperature line through it. A mired is a million divided by the kelvins, so rows run from
// hot to cool.
struct IsotemperatureLine
{
    double mired;
    double u;
    double v;
    double slope;
};

// Robertson's isotemperature lines as published by Wyszecki and Stiles:
// 10-mired steps to 100, then 25-mired steps to 600.
constexpr IsotemperatureLine kRobertson[31] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

// Pixels this close to black are mostly noise, and this close to white may
// be clipped in one channel: either would skew the fit.
constexpr float kFitLow = 0.01f;
constexpr float kFitHigh = 0.85f;
constexpr size_t kFitMinPixels = 50;

} // namespace

UvPoint robertsonUv(double kelvins, double tint)
{
    // The limits keep r inside the table: 50000 K is 20 mired and 1667 K is about 599.9, just
    // under the last row.
    double temperature = std::clamp(kelvins, 1667.0, 50000.0);
    double r = 1'000'000.0 / temperature;
    // Finds the interval whose upper row is the first above r. 6500 K is 153.8 mired, so rows 150
    // and 175 are taken. The start value 29 is the last interval.
    int i = 29;
    for (int k = 0; k <= 29; ++k) {
        if (kRobertson[k + 1].mired > r) {
            i = k;
            break;
        }
    }
    const IsotemperatureLine &a = kRobertson[i];
    const IsotemperatureLine &b = kRobertson[i + 1];
    // f is the weight of the hotter row a: for 153.8 mired it is (175 - 153.8) / 25, about 0.85.
    double f = (b.mired - r) / (b.mired - a.mired);
    UvPoint p {a.u * f + b.u * (1 - f), a.v * f + b.v * (1 - f)};

    // The slopes become unit directions before they are blended. Near the table's end they grow
    // beyond -100, and a blend of the raw slopes would be ruled by the steeper row.
    double la = std::sqrt(1 + a.slope * a.slope);
    double lb = std::sqrt(1 + b.slope * b.slope);
    double du = f / la + (1 - f) / lb;
    double dv = f * a.slope / la + (1 - f) * b.slope / lb;
    // A blend of two unit vectors is shorter than 1; without this step a tint would move the point
    // less between rows than on them.
    double length = std::hypot(du, dv);
    if (length > 0) {
        du /= length;
        dv /= length;
    }
    // A tint of 30 moves the point by 0.01. The table's slopes are negative, so a positive tint
    // lowers u and raises v.
    double offset = tint * (-1.0 / 3000.0);
    p.u += offset * du;
    p.v += offset * dv;
    return p;
}

std::optional<std::array<float, 4>> whiteBalanceMultipliers(const float (&camXyz)[4][3], int colors, double kelvins,
                                                            double tint)
{
    UvPoint p = robertsonUv(kelvins, tint);
    // Converts (u, v) to CIE xy, then to XYZ scaled so that Y is 1.
    double d = p.u - 4 * p.v + 2;
    double x = 1.5 * p.u / d;
    double y = p.v / d;
    double xyz[3] = {x / y, 1.0, (1 - x - y) / y};
    // The matrix has four rows and the first three are needed below, whatever count the caller
    // passes.
    int n = std::clamp(colors, 3, 4);
    double response[4] = {0, 0, 0, 0};
    for (int j = 0; j < n; ++j)
        response[j] = camXyz[j][0] * xyz[0] + camXyz[j][1] * xyz[1] + camXyz[j][2] * xyz[2];
    // Written as a negated "greater than" so that NaN is refused together with zero and negative
    // responses, before any division.
    if (!(response[0] > 0 && response[1] > 0 && response[2] > 0))
        return std::nullopt;
    // Each multiplier evens out its channel against green: responses 0.5, 1.0 and 0.8 give 2, 1
    // and 1.25. Channel 3 stays at 1 unless a four-colour camera has a positive response there.
    std::array<float, 4> mul {float(response[1] / response[0]), 1.0f, float(response[1] / response[2]), 1.0f};
    if (n == 4 && response[3] > 0)
        mul[3] = float(response[1] / response[3]);
    return mul;
}

// Needs an opened file, because LibRaw fills cam_xyz and the colour count while opening, and must
// run before processing, which reads the parameters.
bool SetLibRawWhiteBalance(libraw_data_t *handle, double kelvins, double tint)
{
    auto mul = whiteBalanceMultipliers(handle->color.cam_xyz, handle->idata.colors, kelvins, tint);
    if (!mul)
        return false;
    for (int c = 0; c < 4; ++c)
        handle->params.user_mul[c] = (*mul)[size_t(c)];
    // Either of these modes would take the place of user_mul; DevelopToRgb has switched the
    // camera's one on before it calls here.
    handle->params.use_auto_wb = 0;
    handle->params.use_camera_wb = 0;
    return true;
}

// out is written only after the last step, so a failure at any point leaves it as it was.
bool DevelopToRgb(const LibRawApi &api, const std::string &path, std::optional<std::pair<double, double>> whiteBalance,
                  SmallDevelopment &out)
{
    LibRawHandle raw(api, api.init(0));
    if (!raw.handle || api.open(raw.handle, path.c_str()) != 0)
        return false;
    libraw_output_params_t &params = raw.handle->params;
    // Gamma 1 keeps the samples linear, which the matrix fit depends on. Automatic brightening is
    // off because it could scale the two developments of a file differently, and the fit would
    // take that for a colour change.
    params.half_size = 1;
    params.output_bps = 16;
    params.output_color = 1;
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;
    params.no_auto_bright = 1;
    params.use_camera_wb = 1;
    if (whiteBalance && !SetLibRawWhiteBalance(raw.handle, whiteBalance->first, whiteBalance->second))
        return false;
    if (api.unpack(raw.handle) != 0 || api.process(raw.handle) != 0)
        return false;
    int error = 0;
    ProcessedImage image(api, api.makeImage(raw.handle, &error));
    const libraw_processed_image_t *img = image.image;
    if (!img || img->type != LIBRAW_IMAGE_BITMAP || img->bits != 16 || img->colors != 3)
        return false;
    const int width = img->width;
    const int height = img->height;
    // A pixel is three 16-bit samples, six bytes; the row arithmetic below relies on this much
    // data being present.
    if (img->data_size < uint64_t(width) * height * 6)
        return false;
    // A longer side of 3000 gives blocks of 9 and a result 333 wide; below 640 the block is 1 and
    // nothing is reduced.
    const int block = std::max(1, std::max(width, height) / 320);
    SmallDevelopment small;
    small.width = width / block;
    small.height = height / block;
    // A very narrow picture can have a side shorter than one block, which leaves no pixels.
    if (small.width == 0 || small.height == 0)
        return false;
    small.rgb.assign(size_t(small.width) * small.height * 3, 0.0f);
    const double scale = 1.0 / (double(block) * block * 65535.0);
    std::vector<double> sums(size_t(small.width) * 3);
    for (int by = 0; by < small.height; ++by) {
        std::fill(sums.begin(), sums.end(), 0.0);
        // Only whole blocks are read: at 3000 columns and blocks of 9 the last three columns are
        // left out, so every mean has the same number of samples.
        for (int y = by * block; y < (by + 1) * block; ++y) {
            const uint8_t *row = img->data + size_t(y) * width * 6;
            for (int x = 0; x < small.width * block; ++x) {
                for (int c = 0; c < 3; ++c) {
                    uint16_t sample;
                    // The data is a plain byte array, so the sample is copied out rather than read
                    // through a cast pointer.
                    std::memcpy(&sample, row + (size_t(x) * 3 + c) * 2, 2);
                    sums[size_t(x / block) * 3 + c] += sample;
                }
            }
        }
        for (size_t i = 0; i < sums.size(); ++i)
            small.rgb[size_t(by) * small.width * 3 + i] = float(sums[i] * scale);
    }
    out = std::move(small);
    return true;
}

// Solves the normal equations: s sums the products of a's channels with each other, v those of a
// with b, and each matrix row is the inverse of s times one row of v. Pixel i must show the same
// spot in both pictures, hence the size check.
std::optional<WhiteBalanceMatrix> fitWhiteBalanceMatrix(const SmallDevelopment &a, const SmallDevelopment &b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return std::nullopt;
    double s[3][3] = {};
    double v[3][3] = {}; // v[k] = sum of a * b_k
    size_t used = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        bool usable = true;
        for (int c = 0; c < 3; ++c) {
            float x = a.rgb[i + c];
            float y = b.rgb[i + c];
            // One channel out of range in either picture drops the whole pixel; the negated form
            // drops NaN too.
            if (!(x >= kFitLow && x <= kFitHigh && y >= kFitLow && y <= kFitHigh))
                usable = false;
        }
        if (!usable)
            continue;
        ++used;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                s[r][c] += double(a.rgb[i + r]) * a.rgb[i + c];
                v[r][c] += double(a.rgb[i + c]) * b.rgb[i + r];
            }
        }
    }
    if (used < kFitMinPixels)
        return std::nullopt;
    double c00 = s[1][1] * s[2][2] - s[1][2] * s[2][1];
    double c01 = s[1][2] * s[2][0] - s[1][0] * s[2][2];
    double c02 = s[1][0] * s[2][1] - s[1][1] * s[2][0];
    double det = s[0][0] * c00 + s[0][1] * c01 + s[0][2] * c02;
    // A determinant near zero means the colours do not span three dimensions, as in a purely grey
    // picture, and no single matrix would fit best.
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    double inv[3][3] = {
        {c00 / det, (s[0][2] * s[2][1] - s[0][1] * s[2][2]) / det, (s[0][1] * s[1][2] - s[0][2] * s[1][1]) / det},
        {c01 / det, (s[0][0] * s[2][2] - s[0][2] * s[2][0]) / det, (s[0][2] * s[1][0] - s[0][0] * s[1][2]) / det},
        {c02 / det, (s[0][1] * s[2][0] - s[0][0] * s[2][1]) / det, (s[0][0] * s[1][1] - s[0][1] * s[1][0]) / det},
    };
    WhiteBalanceMatrix m {};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            m[size_t(k * 3 + j)] = inv[j][0] * v[k][0] + inv[j][1] * v[k][1] + inv[j][2] * v[k][2];
    return m;
}

std::optional<WhiteBalanceMatrix> ComputeWhiteBalanceMatrix(const LibRawApi &api, const std::string &path,
                                                            double kelvins, double tint)
{
    SmallDevelopment asShot;
    SmallDevelopment requested;
    if (!DevelopToRgb(api, path, std::nullopt, asShot)
        || !DevelopToRgb(api, path, std::make_pair(kelvins, tint), requested))
        return std::nullopt;
    return fitWhiteBalanceMatrix(asShot, requested);
}

const std::array<uint8_t, 4097> &srgbEncodeTable()
{
    // A local static is initialised once even when several threads arrive together. One step near
    // black adds about 0.8 of a code (12.92 * 255 / 4096), so no 8-bit code is skipped.
    static const std::array<uint8_t, 4097> table = [] {
        std::array<uint8_t, 4097> t {};
        for (int i = 0; i <= 4096; ++i) {
            double x = i / 4096.0;
            double c = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
            t[size_t(i)] = uint8_t(std::lround(255 * c));
        }
        return t;
    }();
    return table;
}

void ApplyWhiteBalanceMatrix(RgbPixels &pixels, const WhiteBalanceMatrix &matrix)
{
    float decode[256];
    for (int i = 0; i < 256; ++i) {
        double c = i / 255.0;
        decode[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    const auto &encode = srgbEncodeTable();
    float m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = float(matrix[size_t(i)]);
    const size_t count = size_t(pixels.width) * size_t(pixels.height);
    // The second condition ends the loop early when the buffer holds fewer bytes than width and
    // height promise.
    for (size_t p = 0; p < count && p * 3 + 2 < pixels.bytes.size(); ++p) {
        uint8_t *px = &pixels.bytes[p * 3];
        // All three channels are read before any is written, since the result goes back into the
        // same bytes.
        float r = decode[px[0]];
        float g = decode[px[1]];
        float b = decode[px[2]];
        for (int k = 0; k < 3; ++k) {
            // The clamp keeps the index within the table: 1.0 gives 4096.5, cut to 4096, the last
            // entry.
            float value = std::clamp(m[k * 3] * r + m[k * 3 + 1] * g + m[k * 3 + 2] * b, 0.0f, 1.0f);
            px[k] = encode[size_t(value * 4096.0f + 0.5f)];
        }
    }
}

} // namespace tv::host
