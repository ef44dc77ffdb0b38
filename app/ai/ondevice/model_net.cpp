/*
 * Loads an ONNX model from memory and runs it on the CPU through OpenCV's DNN module, one run at a
 * time on the model's own worker. load goes over the bytes twice: OpenCV builds the net from them,
 * then a small protobuf reader takes out the input shape the model declares. run hands its values
 * to runNet, which checks them against that shape before OpenCV sees them and copies the output
 * into plain vectors. What goes wrong there is thrown on the worker and reaches the caller as a
 * failed Result.
 */
#include "app/ai/ondevice/model_net.h"

#include "app/core/text_runs.h"
#include "app/core/texts.h"

#include <QCoreApplication>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace tv {

struct ModelNet::Impl
{
    cv::dnn::Net net;
    // Name of the first unconnected output layer, the one result forward is asked for.
    std::string output;
    std::vector<int64_t> inputShape; // -1 for a named (free) dimension
};

namespace {

// Enough of the protobuf wire format to find the shape the model declares
// for its first input: ModelProto.graph (7) -> GraphProto.input (11) ->
// ValueInfoProto.type (2) -> TypeProto.tensor_type (1) -> shape (2) ->
// dim (1) -> dim_value (1). OpenCV takes any input shape and fails late or
// not at all, where the original runtime refused one that contradicts a
// fixed dimension; the planar attempt depends on that refusal.
struct Wire
{
    // A half-open range into the caller's bytes. Nothing is copied, so those bytes must outlive
    // the Wire. Reading moves pos forwards, and a null pos marks a field that carried no
    // length-delimited bytes.
    const uint8_t *pos;
    const uint8_t *end;

    // Seven bits a byte, lowest group first, a set top bit meaning that more follows: AC 02 gives
    // 0x2C + (2 << 7) = 300. False when the bytes run out or a tenth byte still asks for more.
    bool varint(uint64_t &value)
    {
        value = 0;
        for (int shift = 0; shift < 64 && pos < end; shift += 7) {
            const uint8_t byte = *pos++;
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    // The next field; a length-delimited one's bytes in sub.
    bool next(uint32_t &field, uint64_t &value, Wire &sub)
    {
        // The key holds the field number above three bits of wire type: 0x3A is field 7 with type
        // 2, the key of a model's graph.
        uint64_t key = 0;
        if (!varint(key))
            return false;
        field = uint32_t(key >> 3);
        sub = Wire {nullptr, nullptr};
        switch (key & 7) {
        case 0:
            return varint(value);
        case 1:
            return skip(8);
        case 5:
            return skip(4);
        case 2:
            // The length is compared with what remains before it is added to pos, so a false
            // length cannot push pos past end.
            if (!varint(value) || value > uint64_t(end - pos))
                return false;
            sub = Wire {pos, pos + value};
            pos += value;
            return true;
        default:
            return false;
        }
    }

    bool skip(uint64_t n)
    {
        if (n > uint64_t(end - pos))
            return false;
        pos += n;
        return true;
    }

    // The first sub-message with this field number.
    std::optional<Wire> find(uint32_t wanted)
    {
        // pos is left behind the match, so a second find on the same Wire goes on from there and
        // does not see earlier fields.
        uint32_t field = 0;
        uint64_t value = 0;
        Wire sub {nullptr, nullptr};
        while (pos < end && next(field, value, sub)) {
            if (field == wanted && sub.pos)
                return sub;
        }
        return std::nullopt;
    }
};

// An empty result means the shape is not known, and runNet then skips its check. Broken bytes end
// a loop early, and what was gathered until then is used.
std::vector<int64_t> declaredInputShape(const QByteArray &bytes)
{
    const auto *begin = reinterpret_cast<const uint8_t *>(bytes.constData());
    Wire model {begin, begin + bytes.size()};
    std::optional<Wire> graph = model.find(7);
    if (!graph)
        return {};
    // Old exporters list the weights among the inputs too; the first input
    // that is no initialiser is the picture.
    std::vector<std::string> initialisers;
    std::vector<Wire> inputs;
    uint32_t field = 0;
    uint64_t value = 0;
    Wire sub {nullptr, nullptr};
    while (graph->pos < graph->end && graph->next(field, value, sub)) {
        if (!sub.pos)
            continue;
        // find moves the Wire it reads, so the name is looked up in a copy and sub is still whole
        // when it goes into inputs.
        Wire name = sub;
        if (field == 5 || field == 11) {
            // A weight (TensorProto) keeps its name in field 8, an input (ValueInfoProto) in field
            // 1. An input is compared with the initialisers met so far, which relies on field 5
            // being written before field 11.
            std::optional<Wire> text = name.find(field == 5 ? 8 : 1);
            const std::string named = text ? std::string(text->pos, text->end) : std::string();
            if (field == 5)
                initialisers.push_back(named);
            else if (std::find(initialisers.begin(), initialisers.end(), named) == initialisers.end())
                inputs.push_back(sub);
        }
    }
    if (inputs.empty())
        return {};
    Wire input = inputs.front();
    std::optional<Wire> type = input.find(2);
    std::optional<Wire> tensor = type ? type->find(1) : std::nullopt;
    std::optional<Wire> shape = tensor ? tensor->find(2) : std::nullopt;
    if (!shape)
        return {};
    std::vector<int64_t> dims;
    while (shape->pos < shape->end && shape->next(field, value, sub)) {
        if (field != 1 || !sub.pos)
            continue;
        // A named dimension carries field 2 instead of dim_value and so stays -1: a planar picture
        // of free size reads as 1, 3, -1, -1.
        int64_t dim = -1;
        uint32_t inner = 0;
        uint64_t v = 0;
        Wire ignored {nullptr, nullptr};
        while (sub.pos < sub.end && sub.next(inner, v, ignored)) {
            if (inner == 1)
                dim = int64_t(v);
        }
        dims.push_back(dim);
    }
    return dims;
}

void useAllCores()
{
    // The thread count holds for the whole process, so the first load sets it.
    // hardware_concurrency may give 0 when it cannot tell, hence at least 1.
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(int(std::max(1u, std::thread::hardware_concurrency()))); });
}

ModelOutput runNet(ModelNet::Impl &impl, std::vector<float> &input, const std::vector<int> &shape)
{
    // The Mat below wraps input without a copy and takes its size from shape, so a wrong count
    // would let OpenCV read past the vector.
    size_t count = 1;
    for (int d : shape)
        count *= size_t(d);
    if (count != input.size())
        throw std::invalid_argument("the input does not match its shape");
    if (!impl.inputShape.empty()) {
        // A declared 1, 3, -1, -1 takes 1, 3, 512, 512 but refuses 1, 512, 512, 3, because 512 is
        // not 3.
        bool fits = impl.inputShape.size() == shape.size();
        for (size_t i = 0; fits && i < shape.size(); ++i)
            fits = impl.inputShape[i] <= 0 || impl.inputShape[i] == shape[i];
        if (!fits)
            throw std::invalid_argument("the input's shape contradicts the shape the model declares");
    }
    try {
        cv::Mat blob(int(shape.size()), shape.data(), CV_32F, input.data());
        impl.net.setInput(blob);
        cv::Mat out = impl.net.forward(impl.output);
        ModelOutput result;
        for (int d = 0; d < out.dims; ++d)
            result.shape.push_back(out.size[d]);
        cv::Mat floats;
        out.convertTo(floats, CV_32F);
        // The values are copied through one pointer, which needs them in a single block.
        if (!floats.isContinuous())
            floats = floats.clone();
        const auto *values = floats.ptr<float>();
        result.values.assign(values, values + floats.total());
        return result;
    } catch (const cv::Exception &e) {
        throw std::runtime_error(e.what());
    }
}

} // namespace

ModelNet::ModelNet(std::shared_ptr<Impl> impl, const QString &name)
    : m(std::move(impl))
    , m_worker(name, 1)
{
}

ModelNet::~ModelNet() = default;

Result<std::shared_ptr<ModelNet>> ModelNet::load(const QByteArray &bytes, const QString &name)
{
    useAllCores();
    auto impl = std::make_shared<Impl>();
    try {
        impl->net = cv::dnn::readNetFromONNX(bytes.constData(), size_t(bytes.size()));
        if (impl->net.empty())
            return ResultFailure(GeneralFailure(u"the model could not be read"_s));
        impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        const std::vector<std::string> outputs = impl->net.getUnconnectedOutLayersNames();
        if (outputs.empty())
            return ResultFailure(GeneralFailure(u"the model has no output"_s));
        impl->output = outputs.front();
        // The shape is copied out while bytes is at hand; no Wire outlives the call.
        impl->inputShape = declaredInputShape(bytes);
    } catch (const cv::Exception &e) {
        return ResultFailure(GeneralFailure(QString::fromUtf8(e.what()).trimmed()));
    }
    // The constructor is private, which rules out make_shared here.
    return ResultSuccess(std::shared_ptr<ModelNet>(new ModelNet(std::move(impl), name)));
}

QCoro::Task<Result<ModelOutput>> ModelNet::run(std::vector<float> input, std::vector<int> shape)
{
    // The job holds the net, so a run the caller stopped waiting for still
    // has it when it finishes.
    auto job = [impl = m, input = std::move(input), shape = std::move(shape)]() mutable {
        return runNet(*impl, input, shape);
    };
    co_return co_await m_worker.run(std::move(job));
}

QString defaultModelsFolder()
{
    return QCoreApplication::applicationDirPath() + u"/data/assets/models"_s;
}

QString modelNotInstalledText(const QString &feature, const QString &file, const QString &folder)
{
    return tv::tr(u"{0}: הרכיב אינו מותקן במחשב הזה — חסר קובץ המודל {1} בתיקייה {2}."_s,
                  {feature, nameRun(file), pathRun(folder)});
}

} // namespace tv
