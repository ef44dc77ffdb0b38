/*
 * Reads a model's input and output names straight from the file's bytes, turns photo pixels into
 * the float layout the network takes, and runs the network. The name reader walks the raw bytes by
 * itself and shares nothing with the network object. Pixels pass through ultraFaceInput, whose
 * result has exactly the length run() demands, and the answers come back as plain float tensors,
 * so no OpenCV type reaches the caller. The network and its output names are set up once in the
 * constructor, and run() uses both under a lock.
 */
#include "app/faces/ultraface_net.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace tv {

namespace {

// Just enough of the protobuf wire format to walk a ModelProto: its graph
// (field 7) and, in the graph, the initialisers (5), inputs (11) and
// outputs (12), each ValueInfo or tensor naming itself in field 1.
class WireReader
{
public:
    // The reader only borrows the range, so the model's bytes must outlive it.
    WireReader(const uint8_t *begin, const uint8_t *end)
        : m_pos(begin)
        , m_end(end)
    {
    }

    bool atEnd() const { return m_pos >= m_end; }

    // Each byte carries seven bits, lowest group first, and its top bit says that more follow:
    // 0xAC 0x02 gives 0x2C + (2 << 7) = 300. Running out of bytes, or a tenth byte that still
    // announces another, returns false.
    bool varint(uint64_t &value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_end)
                return false;
            const uint8_t byte = *m_pos++;
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    // The next field; for length-delimited ones, its bytes.
    bool field(uint32_t &number, const uint8_t *&data, size_t &size)
    {
        uint64_t key = 0;
        if (!varint(key))
            return false;
        // The key holds the field number above a three-bit wire type: 0x3A is 7 << 3 | 2, field 7
        // with a length. Varint and fixed-width fields leave data null, which is how callers tell
        // them from fields with bytes.
        number = uint32_t(key >> 3);
        data = nullptr;
        size = 0;
        uint64_t skip = 0;
        switch (key & 7) {
        case 0:
            return varint(skip);
        case 1:
            skip = 8;
            break;
        case 2:
            if (!varint(skip))
                return false;
            data = m_pos;
            size = size_t(skip);
            break;
        case 5:
            skip = 4;
            break;
        default:
            return false;
        }
        // Compared with the bytes left before the cursor moves, so an oversized length fails here.
        // data and size may already be set by then, hence they count only when the call returns
        // true.
        if (skip > uint64_t(m_end - m_pos))
            return false;
        m_pos += skip;
        return true;
    }

private:
    const uint8_t *m_pos;
    const uint8_t *m_end;
};

QString nameField(const uint8_t *data, size_t size)
{
    WireReader reader(data, data + size);
    uint32_t number = 0;
    const uint8_t *value = nullptr;
    size_t length = 0;
    while (!reader.atEnd() && reader.field(number, value, length)) {
        if (number == 1 && value)
            return QString::fromUtf8(reinterpret_cast<const char *>(value), qsizetype(length));
    }
    return {};
}

} // namespace

std::optional<OnnxModelIo> readOnnxModelIo(const QByteArray &model)
{
    const auto *begin = reinterpret_cast<const uint8_t *>(model.constData());
    WireReader top(begin, begin + model.size());
    uint32_t number = 0;
    const uint8_t *data = nullptr;
    size_t size = 0;
    while (!top.atEnd()) {
        if (!top.field(number, data, size))
            return std::nullopt;
        if (number != 7 || !data)
            continue;
        OnnxModelIo io;
        QStringList initialisers;
        QStringList inputs;
        WireReader graph(data, data + size);
        while (!graph.atEnd()) {
            // This overwrites the outer data and size; graph took its range at construction, and
            // the function returns once the graph is done.
            if (!graph.field(number, data, size))
                return std::nullopt;
            if (!data)
                continue;
            if (number == 5)
                initialisers << nameField(data, size);
            else if (number == 11)
                inputs << nameField(data, size);
            else if (number == 12)
                io.outputs << nameField(data, size);
        }
        // Compared only after the whole graph is read, because protobuf fields may come in any
        // order.
        for (const QString &input : std::as_const(inputs)) {
            if (!initialisers.contains(input))
                io.inputs << input;
        }
        return io;
    }
    return std::nullopt;
}

struct UltraFaceNet::Impl
{
    cv::dnn::Net net;
    std::vector<std::string> outputs;
};

UltraFaceNet::UltraFaceNet(const QByteArray &model)
    : m(std::make_unique<Impl>())
{
    try {
        m->net = cv::dnn::readNetFromONNX(model.constData(), size_t(model.size()));
    } catch (const cv::Exception &e) {
        throw std::runtime_error(e.what());
    }
    if (m->net.empty())
        throw std::runtime_error("the model could not be read");
    m->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // The order of these names is the order of the tensors that run() returns.
    m->outputs = m->net.getUnconnectedOutLayersNames();
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
UltraFaceNet::~UltraFaceNet() = default;

std::vector<OnnxTensor> UltraFaceNet::run(const std::vector<float> &input)
{
    if (input.size() != size_t(kInputValues))
        throw std::invalid_argument("the input must hold 3 x 240 x 320 values");
    std::lock_guard lock(m_running);
    std::vector<cv::Mat> outputs;
    try {
        const int shape[] = {1, 3, kInputHeight, kInputWidth};
        // The blob borrows the caller's 230400 floats instead of copying them, which is why the
        // length is checked first.
        cv::Mat blob(4, shape, CV_32F, const_cast<float *>(input.data()));
        m->net.setInput(blob);
        m->net.forward(outputs, m->outputs);
    } catch (const cv::Exception &e) {
        throw std::runtime_error(e.what());
    }
    std::vector<OnnxTensor> tensors;
    for (const cv::Mat &output : outputs) {
        OnnxTensor tensor;
        for (int d = 0; d < output.dims; ++d)
            tensor.shape.push_back(output.size[d]);
        cv::Mat floats;
        output.convertTo(floats, CV_32F);
        // The copy below reads one unbroken block, so a matrix with gaps between rows is cloned
        // into a continuous one.
        const cv::Mat flat = floats.isContinuous() ? floats : floats.clone();
        const auto *values = flat.ptr<float>();
        tensor.values.assign(values, values + flat.total());
        tensors.push_back(std::move(tensor));
    }
    return tensors;
}

// The pixels must be tightly packed, width * 4 bytes per row, with both sizes positive; the source
// matrix only wraps them.
std::vector<float> ultraFaceInput(const uint8_t *rgba, int width, int height)
{
    const cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t *>(rgba));
    cv::Mat resized;
    cv::resize(source, resized, cv::Size(UltraFaceNet::kInputWidth, UltraFaceNet::kInputHeight), 0, 0,
               cv::INTER_LINEAR);
    constexpr int plane = UltraFaceNet::kInputWidth * UltraFaceNet::kInputHeight;
    std::vector<float> input(size_t(3 * plane));
    for (int y = 0; y < UltraFaceNet::kInputHeight; ++y) {
        const uint8_t *row = resized.ptr<uint8_t>(y);
        for (int x = 0; x < UltraFaceNet::kInputWidth; ++x) {
            const int index = y * UltraFaceNet::kInputWidth + x;
            // Interleaved pixels become three planes of 76800 values, and alpha is dropped. The
            // green of pixel (1, 1) has index 321 and lands at 76800 + 321 = 77121. Bytes 0 and
            // 255 map to about -0.996 and 0.996.
            for (int c = 0; c < 3; ++c)
                input[size_t(c * plane + index)] = (float(row[x * 4 + c]) - 127.5f) / 128.0f;
        }
    }
    return input;
}

} // namespace tv
