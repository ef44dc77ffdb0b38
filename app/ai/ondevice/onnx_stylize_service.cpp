/*
 * Turns a photo into a styled picture with the first style model that loads. ensureModel makes one
 * attempt per service object, and later callers wait for it. stylize then decodes and scales the
 * photo, runs the net on interleaved input and, if that gives no picture, on planar input.
 * outputToImage sorts the output by its shape into nestedToImage or flatToImage, which bring the
 * values to 0..1 and pack them as opaque RGBA. File reading, decoding and the pixel loops run as
 * worker jobs that work on copies and leave the members alone.
 */
#include "app/ai/ondevice/onnx_stylize_service.h"

#include "app/core/completion.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// The cast cuts the fraction off instead of rounding: 0.5 becomes 127.5 and is stored as 127.
uint8_t channelOf(float v)
{
    return uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f));
}

// Maps a model value to 0..1: 51 in 0..255 gives 0.2, and 0 in -1..1 gives 0.5. Values outside the
// range are clamped, so overshoot does not wrap round in the byte.
float normalised(float v, OnnxStylizeService::Range range)
{
    switch (range) {
    case OnnxStylizeService::Range::zeroTo255:
        return clamp01(v / 255.0f);
    case OnnxStylizeService::Range::negOneToOne:
        return clamp01((v + 1.0f) / 2.0f);
    case OnnxStylizeService::Range::zeroToOne:
        break;
    }
    return clamp01(v);
}

// A maximum of 200 means 0..255. Otherwise a minimum of -0.05 still counts as 0..1, since models
// undershoot a little, and -0.9 means -1..1. The maximum is tested first, so a large one decides
// whatever the minimum is.
OnnxStylizeService::Range guessedRange(float min, float max)
{
    if (max > 128)
        return OnnxStylizeService::Range::zeroTo255;
    if (min >= -0.1f)
        return OnnxStylizeService::Range::zeroToOne;
    return OnnxStylizeService::Range::negOneToOne;
}

// Reads a 1, rows, columns, 3 array; of a larger batch the first picture is used. The shape must
// have four axes and match the number of values, which outputToImage checks before the call, as
// the loops here index without bounds.
std::optional<RgbaImage> nestedToImage(const ModelOutput &output, std::optional<OnnxStylizeService::Range> declared)
{
    const int rows = output.shape[1];
    const int cols = output.shape[2];
    const int channels = output.shape[3];
    if (output.shape[0] < 1 || channels != 3 || rows == 0 || cols == 0)
        return std::nullopt;
    const float *v = output.values.data();
    OnnxStylizeService::Range range;
    if (declared) {
        range = *declared;
    } else {
        // The guess looks at about a thousand pixels spread over the picture.
        const int stepY = std::max(rows / 32, 1);
        const int stepX = std::max(cols / 32, 1);
        float min = INFINITY;
        float max = -INFINITY;
        int counted = 0;
        // The count is tested once a row, so a row that was begun is finished. 512 x 512 has step
        // 16 and 32 x 32 = 1024 samples; 100 x 100 has step 3 and 34 samples a row, and stops
        // after 31 rows with 1054.
        for (int y = 0; y < rows && counted <= 1024; y += stepY) {
            for (int x = 0; x < cols; x += stepX) {
                const float *p = v + (size_t(y) * size_t(cols) + size_t(x)) * 3;
                min = std::min({min, p[0], p[1], p[2]});
                max = std::max({max, p[0], p[1], p[2]});
                ++counted;
            }
        }
        range = guessedRange(min, max);
    }
    RgbaImage image {cols, rows, std::vector<uint8_t>(size_t(cols) * size_t(rows) * 4)};
    for (size_t i = 0, n = size_t(cols) * size_t(rows); i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            image.pixels[i * 4 + size_t(c)] = channelOf(normalised(v[i * 3 + size_t(c)], range));
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Makes a picture from a list of values whose size may differ from the input's. values is taken by
// copy because it is rescaled and resized in place.
std::optional<RgbaImage> flatToImage(std::vector<float> values, int height, int width, bool interleaved,
                                     std::optional<OnnxStylizeService::Range> declared)
{
    if (values.empty())
        return std::nullopt;
    const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
    const float min = *minIt;
    const float max = *maxIt;
    // Without a declared range, values that already lie within 0..1 are left as they are.
    if (declared || max > 1 || min < 0) {
        const OnnxStylizeService::Range range = declared ? *declared : guessedRange(min, max);
        for (float &v : values)
            v = normalised(v, range);
    }
    const long long n = (long long)(values.size());
    const long long p = n / 3;
    if (p < 1)
        return std::nullopt;
    long long h = height;
    long long w = width;
    // When the count does not fit the input's size, a square is tried first, then the input's
    // aspect. For a 200 x 100 input, 30000 values are 10000 pixels and give 100 x 100; 15000
    // values are 5000 pixels, no square, and give 100 x 50.
    if (n != (long long)(height)*width * 3) {
        const long long q = std::llround(std::sqrt(double(p)));
        if (p == q * q) {
            h = w = q;
        } else {
            const double aspect = double(width) / double(height);
            const long long t = std::llround(std::sqrt(double(p) / aspect));
            const long long w2 = std::llround(aspect * double(t));
            h = t;
            w = w2;
            // If the aspect does not divide the pixels exactly, the nearest square is used: 5001
            // pixels give t = 50 and w2 = 100, which is 5000, so the picture becomes 71 x 71.
            if (p != t * w2)
                h = w = q;
        }
    }
    if (h < 1 || w < 1)
        return std::nullopt;
    // The converters index h * w * 3 values without a check, so the list is cut or filled up with
    // its last value. 71 x 71 needs 15123, so 15003 values get 120 more.
    const size_t wanted = size_t(h * w * 3);
    if (values.size() > wanted)
        values.resize(wanted);
    else
        values.resize(wanted, values.back());
    if (interleaved)
        return OnnxStylizeService::hwcToImage(values, int(h), int(w));
    return OnnxStylizeService::chwToImage(values, int(h), int(w));
}

std::optional<OnnxStylizeService::Range> rangeNamed(const std::string &name)
{
    if (name == "0..1")
        return OnnxStylizeService::Range::zeroToOne;
    if (name == "0..255")
        return OnnxStylizeService::Range::zeroTo255;
    if (name == "-1..1")
        return OnnxStylizeService::Range::negOneToOne;
    return std::nullopt;
}

// completeBaseName drops the last suffix alone, so style.v2.onnx looks for style.v2.json. A
// missing file, broken JSON or an unknown name gives nullopt, and the range is then guessed.
std::optional<OnnxStylizeService::Range> declaredRangeBeside(const QString &modelPath)
{
    QFile file(QFileInfo(modelPath).path() + u'/' + QFileInfo(modelPath).completeBaseName() + u".json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions turned off, broken JSON parses to a discarded value, which fails is_object
    // below.
    const nlohmann::json j = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!j.is_object() || !j.contains("outputRange") || !j["outputRange"].is_string())
        return std::nullopt;
    return rangeNamed(j["outputRange"].get<std::string>());
}

} // namespace

// The order is the preference: ensureModel stops at the first file that loads, and
// missingModelText names the first entry.
const QStringList &OnnxStylizeService::styleModelFiles()
{
    static const QStringList files {u"AnimeGANv3_large_Ghibli_c1_e299.onnx"_s,
                                    u"animegan_v3.onnx"_s,
                                    u"animegan_v2.onnx"_s,
                                    u"cartoon_portrait.onnx"_s,
                                    u"whitebox_cartoon.onnx"_s,
                                    u"cartoon_gan.onnx"_s,
                                    u"anime_style.onnx"_s};
    return files;
}

OnnxStylizeService::OnnxStylizeService(QString modelsFolder)
    : m_folder(std::move(modelsFolder))
{
}

QCoro::Task<bool> OnnxStylizeService::isAvailable()
{
    co_await ensureModel();
    co_return m_net != nullptr;
}

// Returns when the attempt is over, whether or not it found a model, so callers look at m_net
// afterwards.
QCoro::Task<> OnnxStylizeService::ensureModel()
{
    if (m_attempted) {
        // A call that comes while the files are read waits for that attempt.
        Completion<bool> loaded = m_loaded;
        co_await loaded;
        co_return;
    }
    // Set before the first co_await, so a call that comes in during the load takes the waiting
    // branch and does not start a second one.
    m_attempted = true;
    const QString folder = m_folder;
    struct Loaded
    {
        std::shared_ptr<ModelNet> net;
        std::optional<Range> range;
    };
    auto load = [folder]() -> Loaded {
        for (const QString &name : styleModelFiles()) {
            const QString path = folder + u'/' + name;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            Result<std::shared_ptr<ModelNet>> net = ModelNet::load(file.readAll(), u"tv-style"_s);
            // A file that opens but does not load is passed over like a missing one, and the next
            // name is tried.
            if (net.isSuccess())
                return Loaded {net.value(), declaredRangeBeside(path)};
        }
        return {};
    };
    Result<Loaded> loaded = co_await runInWorker(std::move(load));
    if (loaded.isSuccess()) {
        m_net = loaded.value().net;
        m_declaredRange = loaded.value().range;
    }
    // The members are set before complete, because the callers it releases read m_net at once. It
    // completes with true after a failed attempt too, or they would wait for ever.
    m_attemptOver = true;
    m_loaded.complete(true);
}

QString OnnxStylizeService::missingModelText() const
{
    // m_attemptOver and not m_attempted: while the files are still being read, m_net is null
    // without anything being missing.
    if (!m_attemptOver || m_net)
        return {};
    return modelNotInstalledText(tv::tr(u"סגנון קריקטורה"_s), styleModelFiles().first(), m_folder);
}

// Only shrinks. 1000 x 750 at width 500 gives a height of 375, and both sides go up to multiples
// of 8: 504 x 376. A width of zero or less, or one not below the picture's, keeps the picture's
// own size, unaligned.
std::pair<int, int> OnnxStylizeService::styledSize(int imageWidth, int imageHeight, int width)
{
    if (width > 0 && width < imageWidth) {
        const long long h = std::llround(double(width) / imageWidth * imageHeight);
        return {alignTo8(width), alignTo8(int(std::max(1LL, h)))};
    }
    return {imageWidth, imageHeight};
}

QCoro::Task<std::optional<RgbaImage>> OnnxStylizeService::stylize(QByteArray bytes, int width)
{
    co_await ensureModel();
    if (!m_net)
        co_return std::nullopt;
    // Local copies, so the rest of the coroutine uses one net and one range across its waits.
    std::shared_ptr<ModelNet> net = m_net;
    const std::optional<Range> declared = m_declaredRange;

    struct Prepared
    {
        int height = 0;
        int width = 0;
        std::vector<float> hwc;
    };
    auto prepare = [bytes, width]() -> std::optional<Prepared> {
        const std::optional<std::pair<int, int>> stored = storedUprightSize(bytes);
        if (!stored)
            return std::nullopt;
        const auto [w, h] = styledSize(stored->first, stored->second, width);
        std::optional<RgbaImage> image = decodeRgba(bytes, w, h);
        if (!image)
            return std::nullopt;
        // The sizes come from the decoded image rather than from the request, so they match its
        // pixels. Alpha is left out.
        Prepared out {image->height, image->width, std::vector<float>(size_t(image->width) * image->height * 3)};
        for (size_t i = 0, n = size_t(image->width) * image->height; i < n; ++i) {
            for (size_t c = 0; c < 3; ++c)
                out.hwc[i * 3 + c] = float(image->pixels[i * 4 + c]) / 255.0f;
        }
        return out;
    };
    Result<std::optional<Prepared>> prepared = co_await runInWorker(std::move(prepare));
    if (!prepared.isSuccess() || !prepared.value())
        co_return std::nullopt;
    const int h = prepared.value()->height;
    const int w = prepared.value()->width;
    std::vector<float> hwc = std::move(prepared.value()->hwc);

    // hwc is kept whole for the second attempt, so the first gets a copy. A model that declares 1,
    // 3, H, W refuses the interleaved shape in runNet, which costs little, and the planar attempt
    // follows.
    for (const bool interleaved : {true, false}) {
        std::vector<float> input = interleaved ? hwc : hwcToChw(hwc, h, w);
        std::vector<int> shape = interleaved ? std::vector<int> {1, h, w, 3} : std::vector<int> {1, 3, h, w};
        Result<ModelOutput> output = co_await net->run(std::move(input), std::move(shape));
        if (!output.isSuccess())
            continue;
        auto read = [out = output.value(), h, w, interleaved, declared] {
            return outputToImage(out, h, w, interleaved, declared);
        };
        Result<std::optional<RgbaImage>> image = co_await runInWorker(std::move(read));
        if (image.isSuccess() && image.value())
            co_return image.value();
        if (!interleaved)
            break;
    }
    co_return std::nullopt;
}

// interleaved tells how to read a flat list and has no effect on the nested branch.
std::optional<RgbaImage> OnnxStylizeService::outputToImage(const ModelOutput &output, int height, int width,
                                                           bool interleaved, std::optional<Range> declared)
{
    const std::vector<int> &s = output.shape;
    // 1, 3, 256, 256 goes to the flat rules, and 1, 256, 256, 3 to the nested ones, as does 1, 3,
    // 256, 3, since the last axis is looked at first.
    if (s.size() == 4 && (s[3] == 3 || s[1] != 3)) {
        size_t count = 1;
        for (int d : s)
            count *= size_t(std::max(d, 0));
        // nestedToImage reads through a raw pointer by the shape alone, so the values must match
        // it exactly.
        if (count != output.values.size())
            return std::nullopt;
        return nestedToImage(output, declared);
    }
    return flatToImage(output.values, height, width, interleaved, declared);
}

// From r g b r g b to one plane per channel: in a picture of 4 pixels, the green of pixel 2 moves
// from index 7 to 1 * 4 + 2 = 6. values must hold height * width * 3 floats.
std::vector<float> OnnxStylizeService::hwcToChw(const std::vector<float> &values, int height, int width)
{
    const size_t plane = size_t(height) * size_t(width);
    std::vector<float> out(plane * 3);
    for (size_t i = 0; i < plane; ++i) {
        for (size_t c = 0; c < 3; ++c)
            out[c * plane + i] = values[i * 3 + c];
    }
    return out;
}

RgbaImage OnnxStylizeService::hwcToImage(const std::vector<float> &values, int height, int width)
{
    RgbaImage image {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
        for (size_t c = 0; c < 3; ++c)
            image.pixels[i * 4 + c] = channelOf(values[i * 3 + c]);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Reads the layout hwcToChw writes, with values in 0..1 and at least three full planes.
RgbaImage OnnxStylizeService::chwToImage(const std::vector<float> &values, int height, int width)
{
    const size_t plane = size_t(width) * size_t(height);
    RgbaImage image {width, height, std::vector<uint8_t>(plane * 4)};
    for (size_t i = 0; i < plane; ++i) {
        for (size_t c = 0; c < 3; ++c)
            image.pixels[i * 4 + c] = channelOf(values[c * plane + i]);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

} // namespace tv
