#pragma once

// One ONNX model in OpenCV's DNN module, with one worker thread of its own:
// a cv::dnn::Net may not run on two threads at once, so every run of a
// model queues on that model's worker, while OpenCV spreads each run over
// all cores.

#include "app/core/result.h"
#include "app/core/worker_pool.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace tv {

// A model's output: its shape and its values in row-major order.
struct ModelOutput
{
    std::vector<int> shape;
    std::vector<float> values;
};

class ModelNet
{
public:
    // Null with the reason when the bytes are no model OpenCV can read.
    static Result<std::shared_ptr<ModelNet>> load(const QByteArray &bytes, const QString &name);
    ~ModelNet();

    // Sets the first input to values of the given shape and gives the
    // first output; OpenCV's complaint (a shape the graph cannot take)
    // is the failure's message.
    QCoro::Task<Result<ModelOutput>> run(std::vector<float> input, std::vector<int> shape);

    struct Impl;

private:
    explicit ModelNet(std::shared_ptr<Impl> impl, const QString &name);
    std::shared_ptr<Impl> m;
    WorkerPool m_worker;
};

// Every model file is looked for in the data folder's assets/models.
QString defaultModelsFolder();

// What a feature says when a model file it needs is not on this computer:
// the feature, the file and the folder the program looks in, so the user
// (or whoever installs the program) knows what to put where.
QString modelNotInstalledText(const QString &feature, const QString &file, const QString &folder);

} // namespace tv
