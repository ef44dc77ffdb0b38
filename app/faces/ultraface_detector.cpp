/*
 * Finds faces by running an ONNX model in the process and turning its two output tables into boxes
 * on the full-size photo. detect decodes the photo on a worker, runs the net through runWithin
 * under a time limit and, when the limit passes, has switchToCpu load a fresh net for one more
 * try. The outputs then go through rowsOf to decodeDetections, which turns raw offsets into boxes
 * where needed, drops weak or oddly sized ones and leaves the rest to nonMaxSuppression. start
 * must have loaded the net before that; detect sees to it through initialize.
 */
#include "app/faces/ultraface_detector.h"

#include "app/ai/ondevice/model_net.h"
#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "codecs/image_decode.h"
#include "codecs/image_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tv {

using namespace Qt::StringLiterals;

namespace ultraface {

namespace {

constexpr double kInputWidth = UltraFaceNet::kInputWidth;
constexpr double kInputHeight = UltraFaceNet::kInputHeight;

// One feature map: each of its cells covers stride pixels of the model's input per side and
// carries one box for each entry of minSizes.
struct Level
{
    int stride;
    std::vector<int> minSizes;
};

// The order of the loops is part of the result: row, column, then size must match the order of the
// model's output rows, since decodeBoxes pairs them by index. The first prior for stride 8 and
// size 10 has its centre at 4 / 320 = 0.0125 and 4 / 240 = 0.0167.
std::vector<Prior> priorsOf(const std::vector<Level> &levels)
{
    std::vector<Prior> priors;
    for (const Level &level : levels) {
        const int rows = int(std::ceil(kInputHeight / level.stride));
        const int columns = int(std::ceil(kInputWidth / level.stride));
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                for (int m : level.minSizes)
                    priors.push_back({(j + 0.5) * level.stride / kInputWidth, (i + 0.5) * level.stride / kInputHeight,
                                      m / kInputWidth, m / kInputHeight});
            }
        }
    }
    return priors;
}

// Intersection over union. Boxes of 10 x 10 shifted by 5 along one side share 50 of 150, so 0.33;
// boxes that do not meet give 0, as negative sides are cut to 0.
double overlap(const Candidate &a, const Candidate &b)
{
    const double w = std::max(0.0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
    const double h = std::max(0.0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
    const double intersection = w * h;
    const double unionArea = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - intersection;
    return unionArea <= 0 ? 0.0 : intersection / unionArea;
}

} // namespace

// Gives 2400 + 600 + 160 + 40 = 3200 priors, two for each cell. Built on the first call and kept,
// so the reference and the pointers of priorsForRows stay valid.
const std::vector<Prior> &generatePriors()
{
    static const std::vector<Prior> priors = priorsOf({{8, {10, 16}}, {16, {24, 32}}, {32, {40, 48}}, {64, {56, 64}}});
    return priors;
}

const std::vector<Prior> &rfb320Priors()
{
    // Feature maps 40 x 30, 20 x 15, 10 x 8 and 5 x 4.
    static const std::vector<Prior> priors
        = priorsOf({{8, {10, 16, 24}}, {16, {32, 48}}, {32, {64, 96}}, {64, {128, 192, 256}}});
    return priors;
}

// The row count is the only clue to which set a model uses: 3200 rows pick generatePriors, 4420
// (3600 + 600 + 160 + 60) pick rfb320Priors, and any other count gives null.
const std::vector<Prior> *priorsForRows(size_t rows)
{
    if (rows == generatePriors().size())
        return &generatePriors();
    if (rows == rfb320Priors().size())
        return &rfb320Priors();
    return nullptr;
}

double rowScore(const std::vector<double> &row)
{
    if (row.size() == 2) {
        const double a = row[0];
        const double b = row[1];
        // Exported models usually end in a softmax already: a second one
        // would squeeze every score towards one half.
        if (a >= 0 && a <= 1 && b >= 0 && b <= 1 && std::abs(a + b - 1.0) <= 1e-3)
            return b;
        // Softmax with the larger value taken off first, so that the exponentials cannot overflow:
        // 1 and 3 give 1 / (e^-2 + 1) = 0.88.
        const double m = std::max(a, b);
        return std::exp(b - m) / (std::exp(a - m) + std::exp(b - m));
    }
    if (row.size() == 1)
        return 1.0 / (1.0 + std::exp(-row[0]));
    if (row.empty())
        return 0.0;
    return *std::max_element(row.begin(), row.end());
}

// Tells finished boxes from raw offsets by a sample of up to 50 rows of four values: more than 90
// percent of the values must lie in 0 to 1, with 0.01 to spare. With 50 rows that is at least 181
// of 200. No usable row counts as not normalised.
bool boxesLookNormalized(const Rows &boxes)
{
    int looked = 0;
    int inside = 0;
    for (const auto &row : boxes) {
        if (looked == 50)
            break;
        if (row.size() != 4)
            continue;
        ++looked;
        for (double v : row)
            inside += (v >= -0.01 && v <= 1.01) ? 1 : 0;
    }
    return looked > 0 && double(inside) / (4.0 * looked) > 0.9;
}

Rows decodeBoxes(const Rows &raw, const std::vector<Prior> &priors)
{
    const size_t n = std::min(raw.size(), priors.size());
    Rows decoded;
    decoded.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        const auto &row = raw[j];
        if (row.size() != 4) {
            // An empty box holds the place, so later rows keep the index of their score;
            // decodeDetections drops it, as its corners are equal.
            decoded.push_back({0, 0, 0, 0});
            continue;
        }
        const Prior &p = priors[j];
        // The centre moves by a tenth of the prior's size per unit, and the size grows by a factor
        // of e^0.2 per unit. A prior with cx 0.5 and w 0.2 and the offsets 1 and 0 gives cx 0.52
        // and w 0.2, so x runs from 0.42 to 0.62.
        const double cx = p.cx + row[0] * 0.1 * p.w;
        const double cy = p.cy + row[1] * 0.1 * p.h;
        const double w = p.w * std::exp(row[2] * 0.2);
        const double h = p.h * std::exp(row[3] * 0.2);
        decoded.push_back({std::clamp(cx - w / 2, 0.0, 1.0), std::clamp(cy - h / 2, 0.0, 1.0),
                           std::clamp(cx + w / 2, 0.0, 1.0), std::clamp(cy + h / 2, 0.0, 1.0)});
    }
    return decoded;
}

std::vector<Candidate> nonMaxSuppression(std::vector<Candidate> candidates)
{
    // Best first, so that each box kept can only push out weaker or equal ones; the stable sort
    // keeps the model's order among equal scores.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    std::vector<bool> suppressed(candidates.size(), false);
    std::vector<Candidate> accepted;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (suppressed[i])
            continue;
        accepted.push_back(candidates[i]);
        if (int(accepted.size()) == UltraFaceDetector::kMaxDetections)
            break;
        for (size_t j = i + 1; j < candidates.size(); ++j) {
            if (!suppressed[j] && overlap(candidates[i], candidates[j]) > UltraFaceDetector::kNmsIou)
                suppressed[j] = true;
        }
    }
    return accepted;
}

Result<std::vector<Candidate>> decodeDetections(Rows boxes, const Rows &scores, int width, int height)
{
    if (!boxesLookNormalized(boxes)) {
        // Raw offsets only mean something against the priors the model was
        // trained with; rows paired with another set would be wrong boxes.
        const std::vector<Prior> *priors = priorsForRows(boxes.size());
        if (!priors)
            return ResultFailure(GeneralFailure(u"no prior set has %1 rows"_s.arg(boxes.size())));
        boxes = decodeBoxes(boxes, *priors);
    }
    const double W = width;
    const double H = height;
    std::vector<Candidate> kept;
    const size_t n = std::min(boxes.size(), scores.size());
    for (size_t j = 0; j < n; ++j) {
        const double score = rowScore(scores[j]);
        if (score < UltraFaceDetector::kConfidenceThreshold || boxes[j].size() != 4)
            continue;
        const auto &b = boxes[j];
        // Written as negations, so a NaN corner is dropped along with empty and reversed boxes.
        if (!(b[0] < b[2]) || !(b[1] < b[3]))
            continue;
        // Fractions of the whole picture times the full size give full-size pixels, whatever size
        // the model saw.
        const double x1 = std::clamp(b[0] * W, 0.0, W);
        const double x2 = std::clamp(b[2] * W, 0.0, W);
        const double y1 = std::clamp(b[1] * H, 0.0, H);
        const double y2 = std::clamp(b[3] * H, 0.0, H);
        const double w = (x2 - x1) / W;
        const double h = (y2 - y1) / H;
        // Each side must be between 2 and 90 percent of the photo's: at 4000 wide, 80 to 3600
        // pixels. The check comes after the clamp, so only the part inside the photo counts.
        if (w < 0.02 || h < 0.02 || w > 0.9 || h > 0.9)
            continue;
        kept.push_back({x1, y1, x2, y2, score});
    }
    return ResultSuccess(nonMaxSuppression(std::move(kept)));
}

} // namespace ultraface

namespace {

using ultraface::Rows;

QString shapeText(const std::vector<int> &shape)
{
    QStringList parts;
    for (int d : shape)
        parts << QString::number(d);
    return u'[' + parts.join(u", "_s) + u']';
}

bool scoreShaped(const std::vector<int> &s)
{
    return s.size() == 3 && s[0] == 1 && (s[2] == 2 || s[2] == 1);
}

bool boxShaped(const std::vector<int> &s)
{
    return s.size() == 3 && s[0] == 1 && s[2] == 4;
}

// The first batch entry of a [B, N, C] output as N rows of C; none for any
// other rank.
std::optional<Rows> rowsOf(const OnnxTensor &tensor)
{
    if (tensor.shape.size() != 3 || tensor.shape[0] < 1)
        return std::nullopt;
    // A negative dimension counts as none. [1, 4420, 2] needs 4420 * 2 = 8840 values, and row i
    // starts at i * 2. Too few values give no rows, so the copy below never reads past the end.
    const size_t n = size_t(std::max(0, tensor.shape[1]));
    const size_t c = size_t(std::max(0, tensor.shape[2]));
    if (tensor.values.size() < n * c)
        return std::nullopt;
    Rows rows(n);
    for (size_t i = 0; i < n; ++i)
        rows[i].assign(tensor.values.begin() + qsizetype(i * c), tensor.values.begin() + qsizetype((i + 1) * c));
    return rows;
}

struct DecodedInput
{
    std::vector<float> input;
    int width = 0; // the photo upright, full size
    int height = 0;
};

// Decoded at no more than twice the model's size where the format allows
// (JPEG's DCT scaling), which also makes the bilinear reduction to 320 x 240
// sample the whole picture instead of a few pixels of it.
std::optional<DecodedInput> decodeForModel(const QString &path)
{
    auto reader = codecs::openImageReader(QFile::encodeName(path).toStdString());
    if (!reader)
        return std::nullopt;
    const codecs::FrameInfo &info = reader->info();
    const bool quarterTurn = codecs::ReadExifOrientation(info) >= 5;
    codecs::DecodedImage decoded;
    if (!codecs::decodeUprightAtLeast(*reader, 2 * UltraFaceNet::kInputWidth, decoded) || decoded.width == 0
        || decoded.height == 0)
        return std::nullopt;
    DecodedInput out;
    // From the file's header, not from decoded, which may be smaller. EXIF orientations from 5 up
    // swap the sides, so 4000 x 3000 stored is 3000 x 4000 upright.
    out.width = int(quarterTurn ? info.height : info.width);
    out.height = int(quarterTurn ? info.width : info.height);
    out.input = ultraFaceInput(decoded.pixels.data(), int(decoded.width), int(decoded.height));
    return out;
}

int elapsedMs(const Clock &clock, Clock::SteadyTime start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(clock.steadyNow() - start).count());
}

QString listText(const QStringList &names)
{
    return u'[' + names.join(u", "_s) + u']';
}

} // namespace

UltraFaceDetector::UltraFaceDetector(QString modelPath, Limits limits, Clock &clock)
    : m_modelPath(std::move(modelPath))
    , m_limits(limits)
    , m_clock(clock)
{
}

UltraFaceDetector::~UltraFaceDetector() = default;

QString UltraFaceDetector::defaultModelPath()
{
    return QCoreApplication::applicationDirPath() + u"/data/assets/models/version-RFB-320.onnx"_s;
}

QCoro::Task<UltraFaceDetector::RunOutcome> UltraFaceDetector::runWithin(std::shared_ptr<UltraFaceNet> net,
                                                                        std::shared_ptr<const std::vector<float>> input,
                                                                        std::chrono::milliseconds limit)
{
    // The run cannot be stopped: past the limit the caller goes on and the
    // run's own thread keeps the net it runs on until it returns.
    Completion<RunOutcome> outcome;
    // Taken here, before the job leaves for its thread: the job holds its own copies and shared
    // pointers and never touches this object, which it may outlive.
    const int number = m_runs++;
    BeforeRun hook = m_beforeRun;
    auto job = [net, input, hook, number] {
        if (hook)
            hook(number);
        return net->run(*input);
    };
    // Takes the job and the outcome as parameters, not captures: parameters live in the
    // coroutine's own frame, while the closure is gone when runWithin returns on a timeout.
    auto wait = [](decltype(job) job, Completion<RunOutcome> outcome) -> QCoro::Task<> {
        Result<std::vector<OnnxTensor>> outputs = co_await runInWorker(std::move(job));
        outcome.complete(std::move(outputs));
    };
    wait(std::move(job), outcome);
    // The timer completes the same outcome as the run. The caller gets the outputs or, when the
    // limit passes first, nullopt; a failure of the run itself is a value of its own.
    QTimer::singleShot(limit, [outcome]() mutable { outcome.complete(std::nullopt); });
    co_return co_await outcome;
}

QCoro::Task<Result<>> UltraFaceDetector::initialize()
{
    if (m_initialized)
        co_return ResultSuccess();
    auto start = [this]() -> QCoro::Task<Result<>> {
        Result<> started = co_await this->start();
        if (!started.isSuccess())
            logLine(u"❌ ONNX initialization failed: "_s + started.failure().message);
        co_return started;
    };
    co_return co_await m_start.run(start);
}

QCoro::Task<Result<>> UltraFaceDetector::start()
{
    logLine(u"🔄 Initializing ONNX Runtime (UltraFace RFB-320)..."_s);
    m_provider = u"CPU"_s;
    logLine(u"ℹ️ XNNPACK provider unavailable: OpenCV's DNN module runs the model on the CPU"_s);
    // Not shipped with every build: its absence is said as such, with the
    // file and the folder it belongs in.
    if (const QFileInfo model(m_modelPath); !model.exists())
        co_return ResultFailure(GeneralFailure(
            modelNotInstalledText(tv::tr(u"זיהוי פרצופים במחשב"_s), model.fileName(), model.absolutePath())));
    QFile file(m_modelPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return ResultFailure(GeneralFailure(u"Unable to load asset: "_s + m_modelPath));
    const QByteArray bytes = file.readAll();
    const std::optional<OnnxModelIo> io = readOnnxModelIo(bytes);
    auto load = [bytes] { return std::make_shared<UltraFaceNet>(bytes); };
    Result<std::shared_ptr<UltraFaceNet>> net = co_await runInWorker(load);
    if (!net.isSuccess())
        co_return ResultFailure(net.failure());
    // A model whose description cannot be read counts as one with no inputs and outputs, so io
    // holds a value wherever it is used below.
    const qsizetype inputs = io ? io->inputs.size() : 0;
    const qsizetype outputs = io ? io->outputs.size() : 0;
    if (inputs == 0 || outputs == 0)
        co_return ResultFailure(
            GeneralFailure(u"Invalid ONNX model IO: inputs=%1, outputs=%2"_s.arg(inputs).arg(outputs)));
    m_modelBytes = bytes;
    m_net = net.value();
    m_inputName = io->inputs.first();
    m_outputNames = io->outputs;

    logLine(u"⌛ Compiling model (first run may take 5–30s)..."_s);
    auto zeros = std::make_shared<const std::vector<float>>(size_t(UltraFaceNet::kInputValues), 0.0f);
    const RunOutcome warmUp = co_await runWithin(m_net, zeros, m_limits.warmUp);
    // Running out of time here is no failure: the net is loaded, and detect has its own limit. An
    // error from the run does fail the start, and m_initialized stays false.
    if (!warmUp) {
        logLine(
            u"⏱️ Warm-up timed out after %1s, continuing without it. First inference may still compile the model."_s
                .arg(m_limits.warmUp.count() / 1000.0));
    } else if (!warmUp->isSuccess()) {
        co_return ResultFailure(warmUp->failure());
    } else {
        logLine(u"🔥 ONNX warm-up complete"_s);
        logLine(u"✅ Warm-up finished"_s);
    }
    m_initialized = true;
    logLine(u"✅ ONNX face detector initialized. Provider="_s + m_provider + u", input="_s + m_inputName
            + u", outputs="_s + listText(m_outputNames));
    co_return ResultSuccess();
}

// The provider is CPU before and after; what the retry gains is a net of its own, as the stalled
// run may still be using the old one. The members change only after the load and the check, so a
// failure leaves the old net in place.
QCoro::Task<Result<>> UltraFaceDetector::switchToCpu()
{
    const QByteArray bytes = m_modelBytes;
    auto load = [bytes] { return std::make_shared<UltraFaceNet>(bytes); };
    Result<std::shared_ptr<UltraFaceNet>> net = co_await runInWorker(load);
    if (!net.isSuccess())
        co_return ResultFailure(net.failure());
    const std::optional<OnnxModelIo> io = readOnnxModelIo(bytes);
    if (!io || io->inputs.isEmpty() || io->outputs.isEmpty())
        co_return ResultFailure(GeneralFailure(u"Invalid ONNX model IO on CPU session"_s));
    // The stalled run keeps the old net alive through its own reference.
    m_net = net.value();
    m_provider = u"CPU"_s;
    m_inputName = io->inputs.first();
    m_outputNames = io->outputs;
    logLine(u"🔁 Switched ONNX session to CPU provider"_s);
    co_return ResultSuccess();
}

QCoro::Task<Result<FaceDetectionResult>> UltraFaceDetector::detect(QString imagePath, QString imageId)
{
    if (!m_initialized) {
        const Result<> started = co_await initialize();
        if (!started.isSuccess())
            co_return ResultFailure(started.failure());
    }
    // Starts after initialize, so loading the model does not count as time for the photo, while a
    // timed-out run and its retry do.
    const Clock::SteadyTime start = m_clock.steadyNow();
    if (!QFileInfo::exists(imagePath))
        co_return ResultFailure(FileMissingFailure(u"Image file not found: "_s + imagePath));
    auto decode = [imagePath] { return decodeForModel(imagePath); };
    Result<std::optional<DecodedInput>> decoded = co_await runInWorker(decode);
    if (!decoded.isSuccess())
        co_return ResultFailure(GeneralFailure(u"ONNX face detection failed: "_s + decoded.failure().message));
    if (!decoded.value())
        co_return ResultFailure(GeneralFailure(u"Could not decode image: "_s + imagePath));
    const int width = decoded.value()->width;
    const int height = decoded.value()->height;
    // Shared, as a run past its limit may still read the input while the retry uses it as well.
    auto input = std::make_shared<const std::vector<float>>(std::move(decoded.value()->input));

    RunOutcome outcome = co_await runWithin(m_net, input, m_limits.run);
    if (!outcome) {
        logLine(u"⏱️ Inference timed out, switching to CPU and retrying once..."_s);
        const Result<> switched = co_await switchToCpu();
        if (!switched.isSuccess())
            co_return ResultFailure(
                GeneralFailure(u"ONNX inference timed out and CPU retry failed: "_s + switched.failure().message));
        outcome = co_await runWithin(m_net, input, m_limits.retry);
        if (!outcome)
            co_return ResultFailure(
                GeneralFailure(u"ONNX inference timed out and CPU retry failed: the retry took longer than %1 ms"_s.arg(
                    m_limits.retry.count())));
        if (!outcome->isSuccess())
            co_return ResultFailure(
                GeneralFailure(u"ONNX inference timed out and CPU retry failed: "_s + outcome->failure().message));
    } else if (!outcome->isSuccess()) {
        co_return ResultFailure(GeneralFailure(u"ONNX face detection failed: "_s + outcome->failure().message));
    }
    const std::vector<OnnxTensor> &outputs = outcome->value();
    if (outputs.size() < 2)
        co_return ResultFailure(GeneralFailure(u"ONNX returned unexpected outputs"_s));

    // Boxes first and scores second unless the shapes show the reverse: [1, 4420, 2] followed by
    // [1, 4420, 4] is swapped.
    const OnnxTensor *scoreOutput = &outputs[1];
    const OnnxTensor *boxOutput = &outputs[0];
    if (scoreShaped(outputs[0].shape) && boxShaped(outputs[1].shape))
        std::swap(scoreOutput, boxOutput);
    const QString unsupported = u"Unsupported ONNX outputs. Got shapes: "_s + shapeText(outputs[0].shape) + u" and "_s
        + shapeText(outputs[1].shape) + u" (expected [1,N,4] and [1,N,2/1])"_s;
    const std::optional<Rows> boxes = rowsOf(*boxOutput);
    const std::optional<Rows> scores = rowsOf(*scoreOutput);
    if (!boxes || !scores)
        co_return ResultFailure(GeneralFailure(unsupported));
    const Result<std::vector<ultraface::Candidate>> candidates
        = ultraface::decodeDetections(*boxes, *scores, width, height);
    if (!candidates.isSuccess())
        co_return ResultFailure(GeneralFailure(unsupported + u": "_s + candidates.failure().message));

    const int elapsed = elapsedMs(m_clock, start);
    // The totals for info count only photos that got this far; failed ones leave them alone.
    ++m_imagesProcessed;
    m_totalProcessingMs += elapsed;
    m_totalDetections += qint64(candidates.value().size());

    FaceDetectionResult result;
    result.imageId = imageId;
    double sum = 0;
    for (const ultraface::Candidate &c : candidates.value()) {
        DetectedFace face;
        face.boundingBox = {c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1};
        face.confidence = c.score;
        // Only boxes and scores are read from the net, no landmarks, so each face counts as
        // looking at the camera and facesCount is the number of boxes.
        face.isLookingAtCamera = true;
        result.detectedFaces.push_back(face);
        sum += c.score;
    }
    result.facesCount = int(result.detectedFaces.size());
    // The mean score of the faces; a photo without faces reports the threshold instead of dividing
    // by 0.
    result.confidence = std::clamp(
        result.detectedFaces.empty() ? kConfidenceThreshold : sum / double(result.detectedFaces.size()), 0.0, 1.0);
    result.processingTimeMs = elapsed;
    co_return ResultSuccess(std::move(result));
}

QCoro::Task<Result<std::vector<FaceDetectionResult>>> UltraFaceDetector::detectBatch(QStringList imageIds,
                                                                                     QStringList imagePaths)
{
    if (imageIds.size() != imagePaths.size())
        co_return ResultFailure(GeneralFailure(u"Image IDs and paths lists must have the same length"_s));
    std::vector<FaceDetectionResult> results;
    for (qsizetype i = 0; i < imagePaths.size(); ++i) {
        Result<FaceDetectionResult> one = co_await detect(imagePaths[i], imageIds[i]);
        // A failed photo keeps its place with an empty result, so entry i belongs to id i; the
        // reason for the failure is not passed on.
        results.push_back(one.isSuccess() ? std::move(one.value()) : FaceDetectionResult::empty(imageIds[i]));
    }
    co_return ResultSuccess(std::move(results));
}

QVariantMap UltraFaceDetector::info() const
{
    // Before the first photo both averages are 0 rather than a division by 0. The time is rounded
    // to whole milliseconds, 100 over 3 photos giving 33, while the faces keep their fraction.
    const QVariant avgMs = m_imagesProcessed == 0
        ? QVariant(0)
        : QVariant(qint64(std::llround(double(m_totalProcessingMs) / double(m_imagesProcessed))));
    const QVariant avgFaces
        = m_imagesProcessed == 0 ? QVariant(0) : QVariant(double(m_totalDetections) / double(m_imagesProcessed));
    return {
        {u"isInitialized"_s, m_initialized},
        {u"detectorType"_s, u"ONNX UltraFace RFB-320"_s},
        {u"provider"_s, m_provider},
        {u"version"_s, u"1.0.0"_s},
        {u"thresholds"_s,
         QVariantMap {
             {u"confidence"_s, kConfidenceThreshold}, {u"nmsIou"_s, kNmsIou}, {u"maxDetections"_s, kMaxDetections}}},
        {u"performance"_s,
         QVariantMap {{u"imagesProcessed"_s, m_imagesProcessed},
                      {u"totalProcessingMs"_s, m_totalProcessingMs},
                      {u"avgProcessingMs"_s, avgMs},
                      {u"totalDetections"_s, m_totalDetections},
                      {u"avgDetectionsPerImage"_s, avgFaces}}},
    };
}

} // namespace tv
