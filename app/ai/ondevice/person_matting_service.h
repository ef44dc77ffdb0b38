#pragma once

// The people of a photo cut out on this computer: a portrait matting model
// gives a soft matte at up to 1536 px, a coarse subject model at 320 x 320
// marks where a person surely is, the clean-up of mask_cleanup tidies the
// result at model size, and it is scaled to the photo. Both models run in
// OpenCV's DNN module on workers of their own; the pixel work runs on
// one-off workers. Without the matting model every matte is nullopt (the
// compositor says "matting-failed").

#include "app/ai/ondevice/mask_cleanup.h"
#include "app/ai/ondevice/model_net.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tv {

struct PersonMatte
{
    std::vector<uint8_t> mask; // width x height of the photo, 0..255
    double coverage() const;
};

class PersonMattingService
{
public:
    static constexpr const char *kMainModelFile = "modnet_photographic_portrait_matting.onnx";
    static constexpr const char *kCoverageModelFile = "silueta.onnx";

    explicit PersonMattingService(QString modelsFolder = defaultModelsFolder());

    // Loads the models not loaded yet; overlapping calls share one load.
    QCoro::Task<> loadModels();
    bool hasMainModel() const { return m_main != nullptr; }
    const QString &folder() const { return m_folder; }
    // The name of the model file a matte needs and the folder lacks, or
    // nullopt once it is loaded or while it is there to load.
    std::optional<QString> missingModelFile() const;

    QCoro::Task<std::optional<PersonMatte>> matte(std::vector<uint8_t> rgba, int width, int height,
                                                  std::vector<CompositeFaceBox> faces);
    // The model size of a photo: at most 1536 on the long side, multiples of 32.
    static std::pair<int, int> modelSize(int width, int height);

private:
    QCoro::Task<std::optional<matting::Mask>> coverageMask(const std::vector<uint8_t> &rgba, int width, int height,
                                                           int w, int h);

    QString m_folder;
    std::shared_ptr<ModelNet> m_main;
    std::shared_ptr<ModelNet> m_coverage;
    bool m_loading = false;
    std::vector<std::coroutine_handle<>> m_loadWaiters;
};

} // namespace tv
