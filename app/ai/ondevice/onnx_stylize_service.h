#pragma once

// The on-device style model: found once per run among the models of the
// data folder (the first of kStyleModelFiles that loads), run by OpenCV's
// DNN module on the model's own worker, its output read back as a picture.
// Without a model styling is unavailable until the next start.
//
// OpenCV gives every output as one N-dimensional array, where the original
// runtime gave nested lists or a flat list. A 4-D output whose last axis is
// 3 is read by the nested rules (rows, columns, 3 channels); a 4-D output
// with no axis of 3 is read by them too, and so gives no picture for its
// channel count; every other output (an NCHW [1, 3, H, W] picture, a flat
// vector) is read by the flat rules with the layout of the attempt that
// made it. So a model with NCHW input and output works through the planar
// attempt.
//
// A model may declare its output range in a JSON file beside it (the same
// name with ".json": {"outputRange": "0..1" | "0..255" | "-1..1"}); the
// guess from each picture's values then is not used, so a dark picture
// from a 0..255 model is not read as 0..1 and turned near white.

#include "app/ai/ondevice/model_net.h"
#include "app/ai/ondevice/rgba_image.h"
#include "app/core/completion.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tv {

class OnnxStylizeService
{
public:
    enum class Range { zeroToOne, zeroTo255, negOneToOne };

    static const QStringList &styleModelFiles();

    explicit OnnxStylizeService(QString modelsFolder = defaultModelsFolder());

    QCoro::Task<bool> isAvailable();
    // Whether the attempt is over and found a model; never waits.
    bool isLoaded() const { return m_net != nullptr; }
    // Once the attempt is over and found no model: what to tell the user,
    // naming the first model file looked for and the folder. Empty before
    // and when a model loaded; never waits.
    QString missingModelText() const;
    QCoro::Task<> ensureModel();
    // The styled picture at width (see styledSize), or nullopt.
    QCoro::Task<std::optional<RgbaImage>> stylize(QByteArray bytes, int width);

    // The size a picture of imageWidth x imageHeight is styled at.
    static std::pair<int, int> styledSize(int imageWidth, int imageHeight, int width);
    static std::optional<RgbaImage> outputToImage(const ModelOutput &output, int height, int width, bool interleaved,
                                                  std::optional<Range> declared = std::nullopt);
    static std::vector<float> hwcToChw(const std::vector<float> &values, int height, int width);
    static RgbaImage hwcToImage(const std::vector<float> &values, int height, int width);
    static RgbaImage chwToImage(const std::vector<float> &values, int height, int width);
    static int alignTo8(int n) { return ((n + 7) / 8) * 8; }

private:
    QString m_folder;
    bool m_attempted = false;
    bool m_attemptOver = false;
    Completion<bool> m_loaded;
    std::shared_ptr<ModelNet> m_net;
    std::optional<Range> m_declaredRange;
};

} // namespace tv
