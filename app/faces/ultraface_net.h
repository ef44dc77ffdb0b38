#pragma once

// The UltraFace model in OpenCV's DNN module: loaded from the model file's
// bytes, run on the thread that calls run(). A cv::dnn::Net may not run on
// two threads at once, so run() takes the net's own lock; a net whose run
// stalls is kept alive by whoever still holds it until that run returns.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tv {

// One output of the model: its shape and its values in row-major order.
struct OnnxTensor
{
    std::vector<int> shape;
    std::vector<float> values;
};

// The model's input and output names from the file itself: OpenCV does not
// tell them. Inputs that are initialisers (old exporters list the weights
// too) are not inputs.
struct OnnxModelIo
{
    QStringList inputs;
    QStringList outputs;
};
std::optional<OnnxModelIo> readOnnxModelIo(const QByteArray &model);

class UltraFaceNet
{
public:
    static constexpr int kInputWidth = 320;
    static constexpr int kInputHeight = 240;
    static constexpr int kInputValues = 3 * kInputWidth * kInputHeight;

    // Throws std::exception with OpenCV's text when the bytes are no model
    // it can read.
    explicit UltraFaceNet(const QByteArray &model);
    ~UltraFaceNet();

    // kInputValues floats, planar R, G, B; every output the net has.
    std::vector<OnnxTensor> run(const std::vector<float> &input);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    std::mutex m_running;
};

// The model's input from 8-bit RGBA pixels: a bilinear resize to 320 x 240
// that ignores the aspect ratio, then (v - 127.5) / 128 per channel plane.
std::vector<float> ultraFaceInput(const uint8_t *rgba, int width, int height);

} // namespace tv
