/*
 * Cuts a person out of a photo as an 8-bit mask of the photo's size. matte loads the models if
 * needed, runs the main net on a scaled copy, lets a second, optional net add its coverage mask,
 * then cleans the result and scales it up. Pixel work runs in worker jobs between the net runs.
 * Callers that arrive during a load are parked in m_loadWaiters and resumed when it ends; a model
 * that failed to load is tried again by the next call.
 */
#include "app/ai/ondevice/person_matting_service.h"

#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/core/worker_pool.h"

#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kMaxModelSide = 1536;
constexpr int kCoverageSide = 320;
// The matting model takes -1..1; the coverage model ImageNet's mean and
// deviation.
constexpr float kHalf[3] = {0.5f, 0.5f, 0.5f};
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};

// Nearest sampling of the photo into planes of w x h, each channel mapped
// by (v / 255 - mean[c]) / deviation[c].
std::vector<float> planarInput(const std::vector<uint8_t> &rgba, int width, int height, int w, int h,
                               const float mean[3], const float deviation[3])
{
    // Output is plane after plane, the order the 1, 3, h, w input shape asks for. With mean and
    // deviation 0.5, a byte of 0 becomes -1 and 255 becomes 1.
    const size_t plane = size_t(w) * size_t(h);
    std::vector<float> input(plane * 3);
    for (int y = 0; y < h; ++y) {
        // The scaled index is cut to a whole number: from 3000 rows to 1152, row 1 reads
        // int(2.604) = 2. min keeps rounding from reaching past the last row.
        const int sy = std::min(int(double(height) / h * y), height - 1);
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(int(double(width) / w * x), width - 1);
            const uint8_t *p = rgba.data() + (size_t(sy) * width + sx) * 4;
            for (size_t c = 0; c < 3; ++c)
                input[c * plane + size_t(y) * w + x] = (p[c] / 255.0f - mean[c]) / deviation[c];
        }
    }
    return input;
}

// Reads the whole file and builds the net in the calling thread, so loadModels calls it inside a
// worker job.
Result<std::shared_ptr<ModelNet>> loadModel(const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ResultFailure(FileMissingFailure(u"cannot read "_s + path));
    return ModelNet::load(file.readAll(), name);
}

} // namespace

// The share of pixels at least half opaque: 128 counts, 127 does not. An empty mask gives 0 and
// avoids dividing by zero.
double PersonMatte::coverage() const
{
    if (mask.empty())
        return 0;
    const auto count = std::count_if(mask.begin(), mask.end(), [](uint8_t v) { return v >= 128; });
    return double(count) / double(mask.size());
}

PersonMattingService::PersonMattingService(QString modelsFolder)
    : m_folder(std::move(modelsFolder))
{
}

// Names the main model alone, because matte works without the coverage one. It looks whether the
// file exists, not whether it loads, and a net already loaded counts even if its file has gone.
std::optional<QString> PersonMattingService::missingModelFile() const
{
    const QString name = QLatin1StringView(kMainModelFile);
    if (m_main || QFile::exists(m_folder + u'/' + name))
        return std::nullopt;
    return name;
}

// The scale never enlarges: 4000 x 3000 has s = 0.384 and gives 1536 x 1152 for alignTo32, while
// 800 x 600 goes there as it is. Both sides must be above zero, which matte checks first.
std::pair<int, int> PersonMattingService::modelSize(int width, int height)
{
    const double s = std::min(1.0, double(kMaxModelSide) / std::max(width, height));
    return {matting::alignTo32(int(std::lround(width * s))), matting::alignTo32(int(std::lround(height * s)))};
}

QCoro::Task<> PersonMattingService::loadModels()
{
    if (m_main && m_coverage)
        co_return;
    // The waiter does not look at how the load went; matte and coverageMask test the nets
    // themselves.
    if (m_loading) {
        struct Wait
        {
            PersonMattingService *self;
            bool await_ready() const noexcept { return !self->m_loading; }
            void await_suspend(std::coroutine_handle<> h) { self->m_loadWaiters.push_back(h); }
            void await_resume() const noexcept { }
        };
        co_await Wait {this};
        co_return;
    }
    // Set before the co_await below, so one load runs at a time. Just the nets still missing are
    // asked for, and one that is loaded is not replaced.
    m_loading = true;
    const QString folder = m_folder;
    const bool needMain = !m_main;
    const bool needCoverage = !m_coverage;
    struct Loaded
    {
        // Both start as failures; the need flags decide which of them is looked at after the job.
        Result<std::shared_ptr<ModelNet>> main = ResultFailure(GeneralFailure(QString()));
        Result<std::shared_ptr<ModelNet>> coverage = ResultFailure(GeneralFailure(QString()));
    };
    auto load = [folder, needMain, needCoverage] {
        Loaded loaded;
        if (needMain)
            loaded.main = loadModel(folder + u'/' + QLatin1StringView(kMainModelFile), u"tv-matte"_s);
        if (needCoverage)
            loaded.coverage = loadModel(folder + u'/' + QLatin1StringView(kCoverageModelFile), u"tv-cover"_s);
        return loaded;
    };
    Result<Loaded> loaded = co_await runInWorker(std::move(load));
    if (loaded.isSuccess()) {
        if (needMain) {
            if (loaded.value().main.isSuccess())
                m_main = loaded.value().main.value();
            else
                logLine(u"PersonMattingService: init failed: "_s + loaded.value().main.failure().message);
        }
        if (needCoverage) {
            if (loaded.value().coverage.isSuccess())
                m_coverage = loaded.value().coverage.value();
            else
                logLine(u"PersonMattingService: coverage init failed: "_s + loaded.value().coverage.failure().message);
        }
    }
    // Cleared before the waiters run, and the list is moved out first: a resumed caller may start
    // a new load and add to m_loadWaiters, which would upset a loop over the member itself.
    m_loading = false;
    auto waiters = std::move(m_loadWaiters);
    for (auto handle : waiters)
        handle.resume();
}

// Gives the coverage net's mask at w x h, or nullopt on any failure, which matte takes as going on
// without it. rgba is a reference that must live until the call is over; matte awaits it directly
// with its own copy.
QCoro::Task<std::optional<matting::Mask>> PersonMattingService::coverageMask(const std::vector<uint8_t> &rgba,
                                                                             int width, int height, int w, int h)
{
    if (!m_coverage)
        co_return std::nullopt;
    auto prepare = [rgba, width, height] {
        return planarInput(rgba, width, height, kCoverageSide, kCoverageSide, kMean, kDeviation);
    };
    Result<std::vector<float>> input = co_await runInWorker(std::move(prepare));
    if (!input.isSuccess())
        co_return std::nullopt;
    std::shared_ptr<ModelNet> net = m_coverage;
    // Named: GCC 12 cannot keep a braced list alive across the co_await.
    std::vector<int> shape = std::vector<int>(4, kCoverageSide);
    shape[0] = 1;
    shape[1] = 3;
    Result<ModelOutput> output = co_await net->run(std::move(input.value()), std::move(shape));
    if (!output.isSuccess()) {
        logLine(u"PersonMattingService: coverage inference failed: "_s + output.failure().message);
        co_return std::nullopt;
    }
    constexpr size_t kValues = size_t(kCoverageSide) * kCoverageSide;
    // The scaling job reads this many values without a check. If the output holds more, the first
    // 320 x 320 map is the one used.
    if (output.value().values.size() < kValues) {
        logLine(u"PersonMattingService: coverage inference failed: the output holds "_s
                + QString::number(output.value().values.size()) + u" values"_s);
        co_return std::nullopt;
    }
    auto scale = [values = std::move(output.value().values), w, h] {
        const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.begin() + kValues);
        // Stretches the map so that its lowest value becomes 0 and its highest 255: with -1 and 3
        // as the ends, 0 gives 1 / 4 * 255 = 63.75, stored as 64. A flat map has no range to
        // divide by, so 1 is used and it comes out as 0 throughout.
        double range = double(*maxIt) - double(*minIt);
        if (std::abs(range) < 0.000001)
            range = 1;
        matting::Mask small(kValues);
        for (size_t i = 0; i < kValues; ++i)
            small[i] = uint8_t(std::clamp(std::lround((values[i] - *minIt) / range * 255.0), 0L, 255L));
        return matting::upscaleMask(small, kCoverageSide, kCoverageSide, w, h);
    };
    Result<matting::Mask> mask = co_await runInWorker(std::move(scale));
    if (!mask.isSuccess())
        co_return std::nullopt;
    co_return mask.value();
}

// rgba and faces are taken by value so that they live in the coroutine's frame, where the worker
// jobs reach them by reference during the waits. Made into references, they could be gone before a
// job reads them.
QCoro::Task<std::optional<PersonMatte>> PersonMattingService::matte(std::vector<uint8_t> rgba, int width, int height,
                                                                    std::vector<CompositeFaceBox> faces)
{
    co_await loadModels();
    // The size test protects planarInput and refineMask, which get a bare width and height with
    // the pixels. A failed main load ends here too.
    if (!m_main || width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        co_return std::nullopt;
    const auto [w, h] = modelSize(width, height);
    auto prepare = [&rgba, width = width, height = height, w = w, h = h] {
        return planarInput(rgba, width, height, w, h, kHalf, kHalf);
    };
    Result<std::vector<float>> input = co_await runInWorker(std::move(prepare));
    if (!input.isSuccess())
        co_return std::nullopt;
    std::shared_ptr<ModelNet> net = m_main;
    std::vector<int> shape = std::vector<int>(4, 1);
    shape[1] = 3;
    shape[2] = h;
    shape[3] = w;
    // input has been moved from after this call; the coverage net below gets its own, made from
    // rgba with another size and scaling.
    Result<ModelOutput> output = co_await net->run(std::move(input.value()), std::move(shape));
    if (!output.isSuccess()) {
        logLine(u"PersonMattingService: inference failed: "_s + output.failure().message);
        co_return std::nullopt;
    }
    // The mask loop below reads w * h values without looking at the output's shape.
    if (output.value().values.size() < size_t(w) * size_t(h)) {
        logLine(u"PersonMattingService: inference failed: the output holds "_s
                + QString::number(output.value().values.size()) + u" values for "_s + QString::number(w) + u'x'
                + QString::number(h));
        co_return std::nullopt;
    }
    std::optional<matting::Mask> coverage = co_await coverageMask(rgba, width, height, w, h);
    auto finish = [values = std::move(output.value().values), coverage = std::move(coverage), &rgba, &faces,
                   width = width, height = height, w = w, h = h] {
        matting::Mask mask(size_t(w) * size_t(h));
        // Values are clamped before rounding, so an overshoot of 1.02 gives 255 and does not wrap
        // round in the byte.
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = uint8_t(std::lround(std::clamp(double(values[i]), 0.0, 1.0) * 255.0));
        // Coverage goes in before refineMask, so what it adds goes through the same clean-up. Both
        // work at model size, and the mask is brought to the photo's size last.
        if (coverage)
            matting::mergeCoverage(mask, *coverage, w, h);
        matting::refineMask(mask, w, h, rgba.data(), width, height, faces);
        return PersonMatte {matting::upscaleMask(mask, w, h, width, height)};
    };
    Result<PersonMatte> matte = co_await runInWorker(std::move(finish));
    if (!matte.isSuccess()) {
        logLine(u"PersonMattingService: inference failed: "_s + matte.failure().message);
        co_return std::nullopt;
    }
    co_return matte.value();
}

} // namespace tv
