#include "image_resize.h"

#include "common/image_limits.h"
#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace loomcell {

// The filter is the one of the first generation of stb's resizer (Mitchell,
// B = C = 1/3, when an axis shrinks or keeps its size, Catmull-Rom when it
// grows; clamped edges; colour weighted by alpha while filtering). Its
// weights are worked out here with the same single-precision steps, and every
// sum is taken in the same order, so the pixels are stb's; what differs is how
// the work is laid out: weights gathered per output pixel, four channels in
// one vector, one horizontal pass per source row, and output rows that can be
// split across threads. stb's own loops run one channel at a time through
// scattered scalar updates and were most of a job's time.

namespace {

using Vec4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// stb adds this to every alpha before it weighs the colours, so that a
// transparent pixel keeps its colour through the division afterwards.
constexpr float kAlphaEpsilon = (float)1 / (1 << 20) / (1 << 20) / (1 << 20) / (1 << 20);

float catmullRom(float x)
{
    x = (float)std::fabs(x);
    if (x < 1.0f)
        return 1 - x * x * (2.5f - 1.5f * x);
    if (x < 2.0f)
        return 2 - x * (4 + x * (0.5f * x - 2.5f));
    return 0.0f;
}

float mitchell(float x)
{
    x = (float)std::fabs(x);
    if (x < 1.0f)
        return (16 + x * x * (21 * x - 36)) / 18;
    if (x < 2.0f)
        return (32 + x * (-60 + x * (36 - 7 * x))) / 18;
    return 0.0f;
}

// For every output pixel along one axis: the run of source pixels it reads,
// which may reach past either edge (the edge pixel stands in there), and
// their weights in the order stb adds them up.
struct AxisTaps
{
    std::vector<int32_t> start; // first source index of each output
    std::vector<int32_t> counts; // length of each output's run
    // `width` weights per output: its run, then zeros. A zero weight adds
    // nothing (every value is finite and not negative), and a fixed width
    // lets the loops be unrolled without a branch per pixel.
    std::vector<float> weight;
    int width = 1;
    int before = 0; // source pixels the runs reach before index 0
    int after = 0; // and past the last, counting the zero-weighted tail

    int count(int out) const { return counts[size_t(out)]; }
    const float *weights(int out) const { return weight.data() + size_t(out) * size_t(width); }
};

int clampIndex(int n, int size)
{
    return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

// Collects runs of varying length, then lays them out at the longest width.
struct RunCollector
{
    std::vector<int32_t> start, counts;
    std::vector<float> weights;

    void add(int first, const float *w, int n)
    {
        start.push_back(first);
        counts.push_back(n);
        weights.insert(weights.end(), w, w + n);
    }

    AxisTaps finish(int inSize)
    {
        AxisTaps taps;
        for (int n : counts)
            taps.width = std::max(taps.width, n);
        taps.weight.assign(counts.size() * size_t(taps.width), 0.0f);
        size_t from = 0;
        for (size_t o = 0; o < counts.size(); ++o) {
            std::copy_n(weights.begin() + std::ptrdiff_t(from), counts[o],
                        taps.weight.begin() + std::ptrdiff_t(o * size_t(taps.width)));
            from += size_t(counts[o]);
            if (counts[o] == 0)
                start[o] = 0;
            taps.before = std::max(taps.before, -start[o]);
            taps.after = std::max(taps.after, start[o] + taps.width - inSize);
        }
        taps.start = std::move(start);
        taps.counts = std::move(counts);
        return taps;
    }
};

// Growing axis: each output pixel gathers the source pixels under the
// Catmull-Rom kernel centred on it, normalised to a sum of 1.
AxisTaps growingTaps(int inSize, int outSize, float scale)
{
    RunCollector runs;
    const float outRadius = 2.0f * scale;
    std::vector<float> coeffs;
    for (int n = 0; n < outSize; ++n) {
        const float centre = (float)n + 0.5f;
        const float lower = centre - outRadius;
        const float upper = centre + outRadius;
        const float inLower = lower / scale;
        const float inUpper = upper / scale;
        const float inCentre = centre / scale;
        int inFirst = (int)std::floor(inLower + 0.5);
        const int inLast = (int)std::floor(inUpper - 0.5);

        coeffs.assign(size_t(std::max(0, inLast - inFirst + 1)), 0.0f);
        int n0 = inFirst;
        float total = 0;
        for (int i = 0; i <= inLast - inFirst; i++) {
            const float inPixelCentre = (float)(i + inFirst) + 0.5f;
            const float c = catmullRom(inCentre - inPixelCentre);
            // A leading zero weight moves the window's start (and shortens it).
            if (i == 0 && !c) {
                n0 = ++inFirst;
                i--;
                continue;
            }
            coeffs[size_t(i)] = c;
            total += c;
        }
        const float filterScale = 1 / total;
        int n1 = inLast;
        for (int i = 0; i <= inLast - inFirst; i++)
            coeffs[size_t(i)] *= filterScale;
        for (int i = inLast - inFirst; i >= 0; i--) {
            if (coeffs[size_t(i)])
                break;
            n1 = n0 + i - 1;
        }
        runs.add(n0, coeffs.data(), std::max(0, n1 - n0 + 1));
    }
    return runs.finish(inSize);
}

// Shrinking (or same-size) axis: each source pixel, the clamped margin
// included, spreads over the output pixels under the widened Mitchell
// kernel; the weights arriving at each output are then normalised to 1. The
// weights sit four to a source pixel, and a fifth spills into the next
// pixel's first slot exactly as in stb's table; keeping that layout keeps
// its results.
AxisTaps shrinkingTaps(int inSize, int outSize, float scale)
{
    constexpr int kWidth = 4; // ceil(support 2 * 2)
    const int filterPixels = (int)std::ceil(2.0f * 2 / scale);
    const int margin = filterPixels / 2;
    const int contributors = inSize + 2 * margin;
    const float inRadius = 2.0f / scale;

    std::vector<int32_t> n0(static_cast<size_t>(contributors)), n1(static_cast<size_t>(contributors));
    // One spare slot past the end for the last pixel's spill.
    std::vector<float> coeff(size_t(contributors) * kWidth + kWidth + 1, 0.0f);
    auto at = [&](int j, int i) -> float & { return coeff[size_t(j) * kWidth + size_t(i)]; };

    for (int j = 0; j < contributors; ++j) {
        const int n = j - margin;
        const float centre = (float)n + 0.5f;
        const float lower = centre - inRadius;
        const float upper = centre + inRadius;
        const float outLower = lower * scale;
        const float outUpper = upper * scale;
        const float outCentre = centre * scale;
        const int outFirst = (int)std::floor(outLower + 0.5);
        const int outLast = (int)std::floor(outUpper - 0.5);
        n0[size_t(j)] = outFirst;
        n1[size_t(j)] = outLast;
        for (int i = 0; i <= outLast - outFirst && i <= kWidth; i++) {
            const float outPixelCentre = (float)(i + outFirst) + 0.5f;
            const float x = outPixelCentre - outCentre;
            at(j, i) = mitchell(x) * scale;
        }
        for (int i = std::min(outLast - outFirst, kWidth); i >= 0; i--) {
            if (at(j, i))
                break;
            n1[size_t(j)] = n0[size_t(j)] + i - 1;
        }
    }

    // The sources of one output are a run of contributors: their first
    // outputs never decrease, and none reaches more than kWidth past its first.
    int runStart = 0;
    for (int i = 0; i < outSize; ++i) {
        while (runStart < contributors && n0[size_t(runStart)] < i - kWidth)
            ++runStart;
        float total = 0;
        for (int j = runStart; j < contributors && n0[size_t(j)] <= i; ++j)
            if (i <= n1[size_t(j)])
                total += at(j, i - n0[size_t(j)]);
        const float s = 1 / total;
        for (int j = runStart; j < contributors && n0[size_t(j)] <= i; ++j)
            if (i <= n1[size_t(j)])
                at(j, i - n0[size_t(j)]) *= s;
    }

    // Leading zero weights and outputs before the first are dropped, after
    // normalising (which counted them).
    const std::vector<int32_t> unshifted = n0;
    for (int j = 0; j < contributors; ++j) {
        int skip = 0;
        while (size_t(j) * kWidth + size_t(skip) + 1 < coeff.size() && at(j, skip) == 0)
            skip++;
        n0[size_t(j)] += skip;
        while (n0[size_t(j)] < 0) {
            n0[size_t(j)]++;
            skip++;
        }
        const int range = n1[size_t(j)] - n0[size_t(j)] + 1;
        const int max = std::min(kWidth, range);
        for (int i = 0; i < max; i++) {
            if (i + skip >= kWidth)
                break;
            at(j, i) = at(j, i + skip);
        }
    }
    for (int j = 0; j < contributors; ++j)
        n1[size_t(j)] = std::min(n1[size_t(j)], outSize - 1);

    // Turned around: per output, the run of contributors from the first to
    // the last that reach it, in ascending order as stb adds them; one that
    // does not reach it inside the run weighs 0, which adds nothing. The
    // candidates are those whose unshifted first output lies at most kWidth
    // before it.
    RunCollector runs;
    std::vector<float> run;
    int lowJ = 0;
    for (int i = 0; i < outSize; ++i) {
        while (lowJ < contributors && unshifted[size_t(lowJ)] < i - kWidth)
            ++lowJ;
        int firstJ = -1, lastJ = -1;
        for (int j = lowJ; j < contributors && unshifted[size_t(j)] <= i; ++j)
            if (n0[size_t(j)] <= i && i <= n1[size_t(j)]) {
                if (firstJ < 0)
                    firstJ = j;
                lastJ = j;
            }
        run.clear();
        if (firstJ >= 0)
            for (int j = firstJ; j <= lastJ; ++j)
                run.push_back(n0[size_t(j)] <= i && i <= n1[size_t(j)] ? at(j, i - n0[size_t(j)]) : 0.0f);
        runs.add(firstJ < 0 ? 0 : firstJ - margin, run.data(), int(run.size()));
    }
    return runs.finish(inSize);
}

AxisTaps axisTaps(int inSize, int outSize)
{
    const float scale = (float)outSize / inSize;
    return scale > 1 ? growingTaps(inSize, outSize, scale) : shrinkingTaps(inSize, outSize, scale);
}

// The hot loops are kept apart, each with nothing but local pointers, so
// the compiler keeps their indices in registers.

struct ByteToFloat
{
    float value[256];
    ByteToFloat()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = ((float)i) / 255.0f;
    }
};

const ByteToFloat &byteToFloat()
{
    static const ByteToFloat table;
    return table;
}

// One pixel as alpha-weighted floats.
[[gnu::always_inline]] inline Vec4 weighPixel(const float *__restrict toFloat, const uint8_t *src)
{
    const float alpha = toFloat[src[3]] + kAlphaEpsilon;
    return Vec4 {toFloat[src[0]] * alpha, toFloat[src[1]] * alpha, toFloat[src[2]] * alpha, alpha};
}

// One source row as alpha-weighted floats.
[[gnu::noinline]] void weighRowPlain(const uint8_t *__restrict src, int width, Vec4 *__restrict weighted)
{
    const float *__restrict toFloat = byteToFloat().value;
    for (int x = 0; x < width; ++x, src += 4)
        weighted[x] = weighPixel(toFloat, src);
}

#if defined(__x86_64__)
// weighRowPlain two pixels at a time: i / 255 by a correctly rounded
// division is the table's value to the bit, and each lane then does the one
// multiply its channel did. Pixel x goes to out + x * Stride floats: 4 for
// a line of its own, 8 for one half of a pair line.
template<int Stride>
[[gnu::target("avx2"), gnu::always_inline]] inline void weighRowAvx2Into(const uint8_t *__restrict src, int width,
                                                                         float *__restrict out)
{
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 epsilon = _mm256_set1_ps(kAlphaEpsilon);
    int x = 0;
    for (; x + 2 <= width; x += 2, src += 8) {
        long long two;
        __builtin_memcpy(&two, src, sizeof two);
        const __m256 v = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(two))), scale);
        const __m256 alpha = _mm256_add_ps(_mm256_permute_ps(v, 0xFF), epsilon);
        const __m256 weighed = _mm256_blend_ps(_mm256_mul_ps(v, alpha), alpha, 0x88);
        if constexpr (Stride == 4) {
            _mm256_storeu_ps(out + size_t(x) * 4, weighed);
        } else {
            _mm_storeu_ps(out + size_t(x) * Stride, _mm256_castps256_ps128(weighed));
            _mm_storeu_ps(out + size_t(x + 1) * Stride, _mm256_extractf128_ps(weighed, 1));
        }
    }
    // Kept here rather than handed to the SSE version (see encodePixelsAvx2).
    const float *__restrict toFloat = byteToFloat().value;
    for (; x < width; ++x, src += 4) {
        const Vec4 weighed = weighPixel(toFloat, src);
        __builtin_memcpy(out + size_t(x) * Stride, &weighed, sizeof weighed);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void weighRowAvx2(const uint8_t *__restrict src, int width,
                                                         Vec4 *__restrict weighted)
{
    weighRowAvx2Into<4>(src, width, reinterpret_cast<float *>(weighted));
}

// One source row into one half of a pair line (eight floats per position).
[[gnu::noinline, gnu::target("avx2")]] void weighRowIntoHalf(const uint8_t *__restrict src, int width,
                                                             float *__restrict half)
{
    weighRowAvx2Into<8>(src, width, half);
}
#endif

void weighRow(const uint8_t *src, int width, Vec4 *weighted)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return weighRowAvx2(src, width, weighted);
#endif
    weighRowPlain(src, width, weighted);
}

// The source pixels [first, last) that outputs [outFirst, outFirst + outputs)
// of an axis read, zero-weighted tails included (a zero weight times an
// unfilled value could still be a NaN), limited to the line itself: a
// cropped cell needs only part of every line, and filling the rest was
// wasted work. It always holds the edge pixel that stands in for reads past
// that edge, which padEdges copies outwards.
struct SourceSpan
{
    int first = 0;
    int last = 0;
};

SourceSpan sourceSpan(const AxisTaps &taps, int outFirst, int outputs, int inSize)
{
    int low = taps.start[size_t(outFirst)], high = low + taps.width;
    for (int o = outFirst + 1; o < outFirst + outputs; ++o) {
        low = std::min(low, taps.start[size_t(o)]);
        high = std::max(high, taps.start[size_t(o)] + taps.width);
    }
    SourceSpan span;
    span.first = std::clamp(low, 0, inSize - 1);
    span.last = std::clamp(high, span.first + 1, inSize);
    return span;
}

// Repeats the first and last pixel of line[0, width) into the reach of the
// taps on either side, where the span read reaches that edge.
void padEdges(Vec4 *line, int width, const AxisTaps &taps, const SourceSpan &span)
{
    if (span.first == 0)
        std::fill(line - taps.before, line, line[0]);
    if (span.last == width)
        std::fill(line + width, line + width + taps.after, line[width - 1]);
}

// Each output pixel [first, first + outputs) from its run of neighbours in
// one (edge-padded) line.
template<int N>
void filterLineN(const Vec4 *__restrict line, const int32_t *__restrict start, const float *__restrict weight,
                 int width, int outputs, Vec4 *__restrict out)
{
    const int w = N > 0 ? N : width;
    for (int o = 0; o < outputs; ++o, weight += w) {
        const Vec4 *p = line + start[o];
        Vec4 acc = {0, 0, 0, 0};
#pragma GCC unroll 16
        for (int k = 0; k < w; ++k)
            acc += p[k] * weight[k];
        out[o] = acc;
    }
}

#if defined(__x86_64__)
// filterLineN for two outputs at once, one in each half of an eight-lane
// vector: each lane does the multiplies and adds of its channel in the same
// order, so the sums are the same to the bit.
template<int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void
filterLinePairsN(const Vec4 *__restrict line, const int32_t *__restrict start, const float *__restrict weight,
                 int width, int outputs, Vec4 *__restrict out)
{
    const int w = N > 0 ? N : width;
    int o = 0;
    for (; o + 2 <= outputs; o += 2, weight += 2 * w) {
        const Vec4 *p0 = line + start[o];
        const Vec4 *p1 = line + start[o + 1];
        __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 16
        for (int k = 0; k < w; ++k) {
            const __m256 pixels = _mm256_set_m128(__m128(p1[k]), __m128(p0[k]));
            const __m256 weights = _mm256_set_m128(_mm_set1_ps(weight[w + k]), _mm_set1_ps(weight[k]));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(pixels, weights));
        }
        _mm256_storeu_ps(reinterpret_cast<float *>(out + o), acc);
    }
    for (; o < outputs; ++o, weight += w) {
        const Vec4 *p = line + start[o];
        Vec4 acc = {0, 0, 0, 0};
        for (int k = 0; k < w; ++k)
            acc += p[k] * weight[k];
        out[o] = acc;
    }
}

[[gnu::noinline, gnu::target("avx2")]] void filterLineAvx2(const Vec4 *line, const AxisTaps &taps, int first,
                                                           int outputs, Vec4 *out)
{
    const int32_t *start = taps.start.data() + first;
    const float *weight = taps.weights(first);
    switch (taps.width) {
    case 4:
        return filterLinePairsN<4>(line, start, weight, 4, outputs, out);
    case 5:
        return filterLinePairsN<5>(line, start, weight, 5, outputs, out);
    case 6:
        return filterLinePairsN<6>(line, start, weight, 6, outputs, out);
    case 7:
        return filterLinePairsN<7>(line, start, weight, 7, outputs, out);
    case 8:
        return filterLinePairsN<8>(line, start, weight, 8, outputs, out);
    default:
        return filterLinePairsN<0>(line, start, weight, taps.width, outputs, out);
    }
}
#endif

[[gnu::noinline]] void filterLinePlain(const Vec4 *line, const AxisTaps &taps, int first, int outputs, Vec4 *out)
{
    const int32_t *start = taps.start.data() + first;
    const float *weight = taps.weights(first);
    switch (taps.width) {
    case 4:
        return filterLineN<4>(line, start, weight, 4, outputs, out);
    case 5:
        return filterLineN<5>(line, start, weight, 5, outputs, out);
    case 6:
        return filterLineN<6>(line, start, weight, 6, outputs, out);
    case 7:
        return filterLineN<7>(line, start, weight, 7, outputs, out);
    case 8:
        return filterLineN<8>(line, start, weight, 8, outputs, out);
    case 9:
        return filterLineN<9>(line, start, weight, 9, outputs, out);
    case 10:
        return filterLineN<10>(line, start, weight, 10, outputs, out);
    default:
        return filterLineN<0>(line, start, weight, taps.width, outputs, out);
    }
}

void filterLine(const Vec4 *line, const AxisTaps &taps, int first, int outputs, Vec4 *out)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return filterLineAvx2(line, taps, first, outputs, out);
#endif
    filterLinePlain(line, taps, first, outputs, out);
}

// Whole lines added up with one weight each, in order. Two pixels are
// added at a time in one eight-lane vector: each lane still does the one
// multiply and one add per line that its channel did alone (no fused
// multiply-add: the target below leaves FMA out), so the sums are the same
// to the bit on either path.
using Vec8 = float __attribute__((vector_size(32)));

template<int N>
[[gnu::always_inline]] inline void combineLinesN(const Vec4 *const *__restrict lines, const float *__restrict weight,
                                                 int count, int width, Vec4 *__restrict out)
{
    const int n = N > 0 ? N : count;
    const Vec4 *line[N > 0 ? N : 1];
    float w[N > 0 ? N : 1];
    if constexpr (N > 0) {
        for (int k = 0; k < N; ++k) {
            line[k] = lines[k];
            w[k] = weight[k];
        }
    }
    int x = 0;
    if constexpr (N > 0) {
        for (; x + 2 <= width; x += 2) {
            Vec8 acc = {0, 0, 0, 0, 0, 0, 0, 0};
#pragma GCC unroll 16
            for (int k = 0; k < N; ++k) {
                Vec8 pair;
                __builtin_memcpy(&pair, line[k] + x, sizeof pair);
                acc += pair * w[k];
            }
            __builtin_memcpy(out + x, &acc, sizeof acc);
        }
    }
    for (; x < width; ++x) {
        Vec4 acc = {0, 0, 0, 0};
        if constexpr (N > 0) {
#pragma GCC unroll 16
            for (int k = 0; k < N; ++k)
                acc += line[k][x] * w[k];
        } else {
            for (int k = 0; k < n; ++k)
                acc += lines[k][x] * weight[k];
        }
        out[x] = acc;
    }
}

[[gnu::always_inline]] inline void combineLinesAnyCount(const Vec4 *const *lines, const float *weight, int count,
                                                        int width, Vec4 *out)
{
    switch (count) {
    case 4:
        return combineLinesN<4>(lines, weight, 4, width, out);
    case 5:
        return combineLinesN<5>(lines, weight, 5, width, out);
    case 6:
        return combineLinesN<6>(lines, weight, 6, width, out);
    case 7:
        return combineLinesN<7>(lines, weight, 7, width, out);
    case 8:
        return combineLinesN<8>(lines, weight, 8, width, out);
    case 9:
        return combineLinesN<9>(lines, weight, 9, width, out);
    case 10:
        return combineLinesN<10>(lines, weight, 10, width, out);
    default:
        return combineLinesN<0>(lines, weight, count, width, out);
    }
}

// One body, compiled twice: with AVX2 a pair of pixels is one instruction,
// without it two.
[[gnu::noinline]] void combineLinesPlain(const Vec4 *const *lines, const float *weight, int count, int width, Vec4 *out)
{
    combineLinesAnyCount(lines, weight, count, width, out);
}

#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] void combineLinesAvx2(const Vec4 *const *lines, const float *weight, int count,
                                                             int width, Vec4 *out)
{
    combineLinesAnyCount(lines, weight, count, width, out);
}
#endif

void combineLines(const Vec4 *const *lines, const float *weight, int count, int width, Vec4 *out)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return combineLinesAvx2(lines, weight, count, width, out);
#endif
    combineLinesPlain(lines, weight, count, width, out);
}

// stb's store of a channel: limited to [0, 1], times 255, plus a half in
// double precision, truncated. For 0 <= v <= 255 that is the whole part plus
// one when the (exactly computed) fraction is at least a half.
Int4 roundLikeStb(Vec4 v)
{
    const Vec4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}, half = {0.5f, 0.5f, 0.5f, 0.5f};
    v = v < zero ? zero : v;
    v = v > one ? one : v;
    v = v * 255.0f;
    const Int4 whole = __builtin_convertvector(v, Int4);
    const Vec4 fraction = v - __builtin_convertvector(whole, Vec4);
    return whole - (fraction >= half); // a true comparison is -1
}

Int4 unweighAndRound(Vec4 p, float reciprocal)
{
    const Vec4 unweigh = {reciprocal, reciprocal, reciprocal, 1.0f};
    return roundLikeStb(p * unweigh);
}

// Four pixels of channel values 0..255 to 16 bytes.
void storeFour(uint8_t *dst, Int4 a, Int4 b, Int4 c, Int4 d)
{
#ifdef __SSE2__
    const __m128i low = _mm_packs_epi32(__m128i(a), __m128i(b));
    const __m128i high = _mm_packs_epi32(__m128i(c), __m128i(d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(low, high));
#else
    for (const Int4 &q : {a, b, c, d})
        for (int i = 0; i < 4; ++i)
            *dst++ = uint8_t(q[i]);
#endif
}

// Undoes the alpha weighting and rounds as stb does; four pixels at a time
// share one vector division.
[[gnu::noinline]] void encodePixelsPlain(const Vec4 *__restrict p, int count, uint8_t *__restrict dst)
{
    const Vec4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    int x = 0;
    for (; x + 4 <= count; x += 4, p += 4, dst += 16) {
        const Vec4 alpha = {p[0][3], p[1][3], p[2][3], p[3][3]};
        const Vec4 safe = alpha == zero ? one : alpha;
        const Vec4 r = alpha == zero ? zero : one / safe;
        storeFour(dst, unweighAndRound(p[0], r[0]), unweighAndRound(p[1], r[1]), unweighAndRound(p[2], r[2]),
                  unweighAndRound(p[3], r[3]));
    }
    for (; x < count; ++x, ++p, dst += 4) {
        const Int4 q = unweighAndRound(*p, (*p)[3] ? 1.0f / (*p)[3] : 0);
        for (int i = 0; i < 4; ++i)
            dst[i] = uint8_t(q[i]);
    }
}

#if defined(__x86_64__)
// roundLikeStb on two pixels at once, with max and min for the limits: they
// give the same bytes (a NaN, which the comparisons kept, became 0 in the
// end either way).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i roundPairLikeStb(__m256 v)
{
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    v = _mm256_mul_ps(v, _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(v);
    const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
    return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

// encodePixelsPlain with two pixels in each eight-lane vector. The four
// alphas are divided into in one go (each twice) and spread over their
// pixels' colour lanes by in-lane permutes; every value is the one of the
// four-lane version.
[[gnu::noinline, gnu::target("avx2")]] void encodePixelsAvx2(const Vec4 *__restrict p, int count,
                                                             uint8_t *__restrict dst)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    int x = 0;
    for (; x + 4 <= count; x += 4, p += 4, dst += 16) {
        const __m256 p01 = _mm256_loadu_ps(reinterpret_cast<const float *>(p));
        const __m256 p23 = _mm256_loadu_ps(reinterpret_cast<const float *>(p + 2));
        // a0 a0 a2 a2 | a1 a1 a3 a3
        const __m256 alpha = _mm256_shuffle_ps(p01, p23, 0xFF);
        const __m256 nonZero = _mm256_cmp_ps(alpha, zero, _CMP_NEQ_UQ);
        const __m256 reciprocal = _mm256_and_ps(_mm256_div_ps(one, _mm256_blendv_ps(one, alpha, nonZero)), nonZero);
        const __m256 u01 = _mm256_blend_ps(_mm256_permute_ps(reciprocal, 0x00), one, 0x88);
        const __m256 u23 = _mm256_blend_ps(_mm256_permute_ps(reciprocal, 0xAA), one, 0x88);
        const __m256i q01 = roundPairLikeStb(_mm256_mul_ps(p01, u01));
        const __m256i q23 = roundPairLikeStb(_mm256_mul_ps(p23, u23));
        // packs works within each half: pixels 0, 2 | 1, 3; put them in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(q01, q23), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), bytes);
    }
    // The last pixels here too: a call into the SSE version from here would
    // be a tail jump that skips the vzeroupper, and every SSE instruction
    // after it would pay for the upper halves left dirty.
    for (; x < count; ++x, ++p, dst += 4) {
        const Int4 q = unweighAndRound(*p, (*p)[3] ? 1.0f / (*p)[3] : 0);
        for (int i = 0; i < 4; ++i)
            dst[i] = uint8_t(q[i]);
    }
}
#endif

void encodePixels(const Vec4 *p, int count, uint8_t *dst)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return encodePixelsAvx2(p, count, dst);
#endif
    encodePixelsPlain(p, count, dst);
}

template<typename T> std::unique_ptr<T[]> tryArray(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Lines that later outputs read again, each kept until the runs have moved
// past it; a run never covers more lines than the ring holds.
class LineRing
{
public:
    bool allocate(int lines, int width)
    {
        m_lines = lines;
        m_width = size_t(width);
        m_data = tryArray<Vec4>(size_t(lines) * m_width);
        m_held = tryArray<int32_t>(size_t(lines));
        if (!m_data || !m_held)
            return false;
        std::fill(m_held.get(), m_held.get() + lines, -1);
        return true;
    }
    // The slot of line n, and whether it still has to be filled.
    Vec4 *slot(int n, bool &fill)
    {
        const int s = n % m_lines;
        fill = m_held[size_t(s)] != n;
        m_held[size_t(s)] = n;
        return m_data.get() + size_t(s) * m_width;
    }

private:
    int m_lines = 0;
    size_t m_width = 0;
    std::unique_ptr<Vec4[]> m_data;
    std::unique_ptr<int32_t[]> m_held;
};

// The part of the full-size result that is kept: the full result would be
// fullWidth x fullHeight, the bitmap written holds the window at (x0, y0).
struct Window
{
    int fullWidth = 0;
    int fullHeight = 0;
    int x0 = 0;
    int y0 = 0;
};

// Output rows [rowFirst, rowLast) of the plain resize: each source row is
// filtered across once into the ring, then rows are combined down.
bool resizeRows(const RgbaBitmap &in, RgbaBitmap &out, const AxisTaps &across, const AxisTaps &down,
                const Window &window, int rowFirst, int rowLast)
{
    const int inW = in.width(), inH = in.height(), outW = out.width();
    auto padded = tryArray<Vec4>(size_t(inW) + size_t(across.before) + size_t(across.after));
    auto lines = tryArray<const Vec4 *>(size_t(down.width));
    auto sum = tryArray<Vec4>(size_t(outW));
    LineRing ring;
    if (!padded || !lines || !sum || !ring.allocate(down.width, outW))
        return false;
    Vec4 *weighted = padded.get() + across.before;
    const SourceSpan span = sourceSpan(across, window.x0, outW, inW);

    for (int y = rowFirst; y < rowLast; ++y) {
        const int fy = window.y0 + y;
        const int n = down.count(fy);
        for (int k = 0; k < n; ++k) {
            const int src = clampIndex(down.start[size_t(fy)] + k, inH);
            bool fill = false;
            Vec4 *line = ring.slot(src, fill);
            if (fill) {
                weighRow(in.pixel(span.first, src), span.last - span.first, weighted + span.first);
                padEdges(weighted, inW, across, span);
                filterLine(weighted, across, window.x0, outW, line);
            }
            lines[size_t(k)] = line;
        }
        combineLines(lines.get(), down.weights(fy), n, outW, sum.get());
        encodePixels(sum.get(), outW, out.pixel(0, y));
    }
    return true;
}

// Copies a tile of pixel columns (each column contiguous) into the rows of
// the output: 4 x 4 blocks are turned in registers.
void writeTile(const uint32_t *tile, int columns, int rows, RgbaBitmap &out, int x0)
{
    int y = 0;
#ifdef __SSE2__
    if (columns % 4 == 0) {
        for (; y + 4 <= rows; y += 4) {
            for (int c = 0; c < columns; c += 4) {
                __m128 r0 = _mm_castsi128_ps(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(tile + size_t(c) * size_t(rows) + size_t(y))));
                __m128 r1 = _mm_castsi128_ps(_mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(tile + size_t(c + 1) * size_t(rows) + size_t(y))));
                __m128 r2 = _mm_castsi128_ps(_mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(tile + size_t(c + 2) * size_t(rows) + size_t(y))));
                __m128 r3 = _mm_castsi128_ps(_mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(tile + size_t(c + 3) * size_t(rows) + size_t(y))));
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out.pixel(x0 + c, y)), _mm_castps_si128(r0));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out.pixel(x0 + c, y + 1)), _mm_castps_si128(r1));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out.pixel(x0 + c, y + 2)), _mm_castps_si128(r2));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out.pixel(x0 + c, y + 3)), _mm_castps_si128(r3));
            }
        }
    }
#endif
    for (; y < rows; ++y) {
        uint8_t *dst = out.pixel(x0, y);
        for (int c = 0; c < columns; ++c)
            std::memcpy(dst + size_t(c) * 4, tile + size_t(c) * size_t(rows) + size_t(y), 4);
    }
}

// Output columns [colFirst, colLast) of the resize of the picture turned a
// quarter clockwise, read straight from the unturned one. Turned pixel (X, Y)
// is source pixel (Y, h-1-X): a turned row is a source column, so the pass
// across the turned picture combines whole source rows, and its result for
// one output column is a line along the source's width that the pass down
// then filters.
bool resizeTurnedColumns(const RgbaBitmap &in, RgbaBitmap &out, const AxisTaps &across, const AxisTaps &down,
                         const Window &window, int colFirst, int colLast)
{
    // Output columns are finished a few at a time into a tile and written
    // out row by row: stored straight down a column, every pixel would land
    // on its own cache line.
    constexpr int kTile = 16;
    const int inW = in.width(), inH = in.height(), outH = out.height();
    auto padded = tryArray<Vec4>(size_t(inW) + size_t(down.before) + size_t(down.after));
    auto lines = tryArray<const Vec4 *>(size_t(across.width));
    auto column = tryArray<Vec4>(size_t(outH));
    auto tile = tryArray<uint32_t>(size_t(kTile) * size_t(outH));
    LineRing ring;
    if (!padded || !lines || !column || !tile || !ring.allocate(across.width, inW))
        return false;
    Vec4 *turnedColumn = padded.get() + down.before;
    // Only the stretch of every turned column that the rows kept read.
    const SourceSpan span = sourceSpan(down, window.y0, outH, inW);
    const int spanWidth = span.last - span.first;

    for (int tileFirst = colFirst; tileFirst < colLast; tileFirst += kTile) {
        const int tileCols = std::min(kTile, colLast - tileFirst);
        for (int i = 0; i < tileCols; ++i) {
            const int fx = window.x0 + tileFirst + i;
            const int n = across.count(fx);
            for (int k = 0; k < n; ++k) {
                const int src = inH - 1 - clampIndex(across.start[size_t(fx)] + k, inH);
                bool fill = false;
                Vec4 *line = ring.slot(src, fill);
                if (fill)
                    weighRow(in.pixel(span.first, src), spanWidth, line + span.first);
                lines[size_t(k)] = line + span.first;
            }
            combineLines(lines.get(), across.weights(fx), n, spanWidth, turnedColumn + span.first);
            padEdges(turnedColumn, inW, down, span);
            filterLine(turnedColumn, down, window.y0, outH, column.get());
            encodePixels(column.get(), outH, reinterpret_cast<uint8_t *>(tile.get() + size_t(i) * size_t(outH)));
        }
        writeTile(tile.get(), tileCols, outH, out, tileFirst);
    }
    return true;
}

#if defined(__x86_64__)
// resizeTurnedColumns two output columns at a time. The pass down is the
// same for every output column, so the lines of two columns are laid side
// by side, a pixel of each in the two halves of eight floats: a tap of the
// pass down is then one load, multiply and add for both columns, where
// gathering two pixels from two places into one vector cost three times
// that. Every lane still does its channel's multiplies and adds in the same
// order (no fused multiply-add), so the bytes are those of one column at a
// time.

// The weighed lines of one column added up into its half of the pair line,
// two pixels at a time as combineLinesN adds them.
template<int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void combineIntoHalfN(const Vec4 *const *__restrict lines,
                                                                         const float *__restrict weight, int count,
                                                                         int width, float *__restrict half)
{
    const int n = N > 0 ? N : count;
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 16
        for (int k = 0; k < n; ++k)
            acc = _mm256_add_ps(acc,
                                _mm256_mul_ps(_mm256_loadu_ps(reinterpret_cast<const float *>(lines[k] + x)),
                                              _mm256_set1_ps(weight[k])));
        _mm_storeu_ps(half + size_t(x) * 8, _mm256_castps256_ps128(acc));
        _mm_storeu_ps(half + size_t(x) * 8 + 8, _mm256_extractf128_ps(acc, 1));
    }
    for (; x < width; ++x) {
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < n; ++k)
            acc = _mm_add_ps(
                acc, _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float *>(lines[k] + x)), _mm_set1_ps(weight[k])));
        _mm_storeu_ps(half + size_t(x) * 8, acc);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void combineIntoHalf(const Vec4 *const *lines, const float *weight, int count,
                                                            int width, float *half)
{
    switch (count) {
    case 4:
        return combineIntoHalfN<4>(lines, weight, 4, width, half);
    case 5:
        return combineIntoHalfN<5>(lines, weight, 5, width, half);
    case 6:
        return combineIntoHalfN<6>(lines, weight, 6, width, half);
    case 7:
        return combineIntoHalfN<7>(lines, weight, 7, width, half);
    case 8:
        return combineIntoHalfN<8>(lines, weight, 8, width, half);
    default:
        return combineIntoHalfN<0>(lines, weight, count, width, half);
    }
}

// padEdges for a pair line: both halves at once.
void padPairEdges(float *pairs, int width, const AxisTaps &taps, const SourceSpan &span)
{
    if (span.first == 0)
        for (int x = -taps.before; x < 0; ++x)
            std::memcpy(pairs + std::ptrdiff_t(x) * 8, pairs, 8 * sizeof(float));
    if (span.last == width)
        for (int x = width; x < width + taps.after; ++x)
            std::memcpy(pairs + size_t(x) * 8, pairs + size_t(width - 1) * 8, 8 * sizeof(float));
}

template<int N>
[[gnu::target("avx2"), gnu::always_inline]] inline void
filterPairsN(const float *__restrict line, const int32_t *__restrict start, const float *__restrict weight, int width,
             int outputs, float *__restrict out)
{
    const int w = N > 0 ? N : width;
    for (int o = 0; o < outputs; ++o, weight += w) {
        const float *p = line + std::ptrdiff_t(start[o]) * 8;
        __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 16
        for (int k = 0; k < w; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(p + k * 8), _mm256_broadcast_ss(weight + k)));
        _mm256_storeu_ps(out + size_t(o) * 8, acc);
    }
}

[[gnu::noinline, gnu::target("avx2")]] void filterPairs(const float *line, const AxisTaps &taps, int first, int outputs,
                                                        float *out)
{
    const int32_t *start = taps.start.data() + first;
    const float *weight = taps.weights(first);
    switch (taps.width) {
    case 4:
        return filterPairsN<4>(line, start, weight, 4, outputs, out);
    case 5:
        return filterPairsN<5>(line, start, weight, 5, outputs, out);
    case 6:
        return filterPairsN<6>(line, start, weight, 6, outputs, out);
    case 7:
        return filterPairsN<7>(line, start, weight, 7, outputs, out);
    case 8:
        return filterPairsN<8>(line, start, weight, 8, outputs, out);
    default:
        return filterPairsN<0>(line, start, weight, taps.width, outputs, out);
    }
}

bool resizeTurnedColumnPairs(const RgbaBitmap &in, RgbaBitmap &out, const AxisTaps &across, const AxisTaps &down,
                             const Window &window, int colFirst, int colLast)
{
    const int inW = in.width(), inH = in.height(), outH = out.height();
    // Eight floats per position along the source's width, the taps' reach
    // on either side included.
    auto padded = tryArray<float>((size_t(inW) + size_t(down.before) + size_t(down.after)) * 8);
    auto lines = tryArray<const Vec4 *>(size_t(across.width));
    auto column = tryArray<float>(size_t(outH) * 8);
    auto encoded = tryArray<uint32_t>(size_t(outH) * 2);
    LineRing ring;
    if (!padded || !lines || !column || !encoded || !ring.allocate(across.width, inW))
        return false;
    float *pairs = padded.get() + size_t(down.before) * 8;
    const SourceSpan span = sourceSpan(down, window.y0, outH, inW);
    const int spanWidth = span.last - span.first;

    for (int col = colFirst; col < colLast; col += 2) {
        // A last column without a partner is worked out in both halves.
        const int cols = std::min(2, colLast - col);
        for (int half = 0; half < 2; ++half) {
            const int fx = window.x0 + col + std::min(half, cols - 1);
            const int n = across.count(fx);
            for (int k = 0; k < n; ++k) {
                const int src = inH - 1 - clampIndex(across.start[size_t(fx)] + k, inH);
                bool fill = false;
                Vec4 *line = ring.slot(src, fill);
                if (fill)
                    weighRow(in.pixel(span.first, src), spanWidth, line + span.first);
                lines[size_t(k)] = line + span.first;
            }
            combineIntoHalf(lines.get(), across.weights(fx), n, spanWidth,
                            pairs + size_t(span.first) * 8 + size_t(half) * 4);
        }
        padPairEdges(pairs, inW, down, span);
        filterPairs(pairs, down, window.y0, outH, column.get());
        // Row y of the two columns lies side by side, as in the output.
        encodePixels(reinterpret_cast<const Vec4 *>(column.get()), 2 * outH,
                     reinterpret_cast<uint8_t *>(encoded.get()));
        if (cols == 2) {
            for (int y = 0; y < outH; ++y)
                std::memcpy(out.pixel(col, y), encoded.get() + size_t(y) * 2, 8);
        } else {
            for (int y = 0; y < outH; ++y)
                std::memcpy(out.pixel(col, y), encoded.get() + size_t(y) * 2, 4);
        }
    }
    return true;
}
#endif

#if defined(__x86_64__)
// resizeRows with two source rows filtered across at once, side by side as
// in resizeTurnedColumnPairs: the taps across are the same for every row.
// A row's partner is the next one, which the next output rows read.
bool resizeRowPairs(const RgbaBitmap &in, RgbaBitmap &out, const AxisTaps &across, const AxisTaps &down,
                    const Window &window, int rowFirst, int rowLast)
{
    const int inW = in.width(), inH = in.height(), outW = out.width();
    auto padded = tryArray<float>((size_t(inW) + size_t(across.before) + size_t(across.after)) * 8);
    auto filtered = tryArray<float>(size_t(outW) * 8);
    auto single = tryArray<Vec4>(size_t(inW) + size_t(across.before) + size_t(across.after));
    auto lines = tryArray<const Vec4 *>(size_t(down.width));
    auto sum = tryArray<Vec4>(size_t(outW));
    // One line more than a run covers: the partner filled ahead may not push
    // out a line the current output still reads.
    LineRing ring;
    if (!padded || !filtered || !single || !lines || !sum || !ring.allocate(down.width + 1, outW))
        return false;
    float *pairs = padded.get() + size_t(across.before) * 8;
    Vec4 *weighted = single.get() + across.before;
    const SourceSpan span = sourceSpan(across, window.x0, outW, inW);
    const int spanWidth = span.last - span.first;

    for (int y = rowFirst; y < rowLast; ++y) {
        const int fy = window.y0 + y;
        const int n = down.count(fy);
        for (int k = 0; k < n; ++k) {
            const int src = clampIndex(down.start[size_t(fy)] + k, inH);
            bool fill = false;
            Vec4 *line = ring.slot(src, fill);
            lines[size_t(k)] = line;
            if (!fill)
                continue;
            bool partnerFill = false;
            Vec4 *partner = src + 1 < inH ? ring.slot(src + 1, partnerFill) : nullptr;
            if (!partnerFill) {
                weighRow(in.pixel(span.first, src), spanWidth, weighted + span.first);
                padEdges(weighted, inW, across, span);
                filterLine(weighted, across, window.x0, outW, line);
                continue;
            }
            weighRowIntoHalf(in.pixel(span.first, src), spanWidth, pairs + size_t(span.first) * 8);
            weighRowIntoHalf(in.pixel(span.first, src + 1), spanWidth, pairs + size_t(span.first) * 8 + 4);
            padPairEdges(pairs, inW, across, span);
            filterPairs(pairs, across, window.x0, outW, filtered.get());
            for (int o = 0; o < outW; ++o) {
                std::memcpy(&line[o], filtered.get() + size_t(o) * 8, sizeof(Vec4));
                std::memcpy(&partner[o], filtered.get() + size_t(o) * 8 + 4, sizeof(Vec4));
            }
        }
        combineLines(lines.get(), down.weights(fy), n, outW, sum.get());
        encodePixels(sum.get(), outW, out.pixel(0, y));
    }
    return true;
}
#endif

bool resize(RgbaBitmap &image, bool turn, const Window &window, int width, int height)
{
    if (image.empty())
        return false;
    // Cover scaling of a sliver-shaped photo asks for absurd sizes (a 1 x 30000
    // strip covering a 1000-pixel cell would need 120 GB); such a size is
    // refused like an allocation that failed.
    if (!tv::imageDimensionsAcceptable(window.fullWidth, window.fullHeight))
        return false;
    if (window.x0 < 0 || window.y0 < 0 || width < 1 || height < 1 || window.x0 + width > window.fullWidth
        || window.y0 + height > window.fullHeight)
        return false;
    RgbaBitmap out;
    if (!out.allocate(width, height))
        return false;
    const int w = turn ? image.height() : image.width();
    const int h = turn ? image.width() : image.height();
    std::atomic<bool> ok {true};
    try {
        const AxisTaps across = axisTaps(w, window.fullWidth);
        const AxisTaps down = axisTaps(h, window.fullHeight);
        // Slices are independent; each refilters the few source lines its
        // neighbour also reads, which is why they are not made thin.
        if (turn) {
            ParallelFor(0, width, 64, [&](int32_t first, int32_t last) {
#if defined(__x86_64__)
                static const bool avx2 = __builtin_cpu_supports("avx2");
                if (avx2) {
                    if (!resizeTurnedColumnPairs(image, out, across, down, window, first, last))
                        ok = false;
                    return;
                }
#endif
                if (!resizeTurnedColumns(image, out, across, down, window, first, last))
                    ok = false;
            });
        } else {
            ParallelFor(0, height, 64, [&](int32_t first, int32_t last) {
#if defined(__x86_64__)
                static const bool avx2 = __builtin_cpu_supports("avx2");
                if (avx2) {
                    if (!resizeRowPairs(image, out, across, down, window, first, last))
                        ok = false;
                    return;
                }
#endif
                if (!resizeRows(image, out, across, down, window, first, last))
                    ok = false;
            });
        }
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::system_error &) {
        return false; // no thread for a slice: as short of resources as memory
    }
    if (!ok)
        return false;
    image.recycle();
    image = std::move(out);
    return true;
}

} // namespace

bool ResizeRgba(RgbaBitmap &image, int newWidth, int newHeight)
{
    return resize(image, false, Window {newWidth, newHeight, 0, 0}, newWidth, newHeight);
}

bool ResizeRgbaTurned(RgbaBitmap &image, int newWidth, int newHeight)
{
    return resize(image, true, Window {newWidth, newHeight, 0, 0}, newWidth, newHeight);
}

bool ResizeRgbaPart(RgbaBitmap &image, bool turn, int fullWidth, int fullHeight, int x0, int y0, int width, int height)
{
    return resize(image, turn, Window {fullWidth, fullHeight, x0, y0}, width, height);
}

} // namespace loomcell
