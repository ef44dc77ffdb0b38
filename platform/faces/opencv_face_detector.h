#pragma once

// The face-detection plug-in: BlazeFace through OpenCV's DNN module on one
// thread of its own, because a cv::dnn::Net may not be used from two
// threads at once. Requests queue up and run one at a time; the forward
// pass itself spreads over OpenCV's own threads.

#include "blazeface.h"
#include "plugins.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tv::platform::faces {

// The model file the plug-in loads from its model folder.
inline constexpr const char *kBlazeFaceModelFile = "face_detection_back_256x256_barracuda.onnx";

class OpenCvFaceDetector final : public FaceDetector
{
public:
    explicit OpenCvFaceDetector(std::string modelFolder);
    // Waits for the running request; the queued ones are answered as failed.
    ~OpenCvFaceDetector() override;

    void initialize(std::function<void(QString error)> done) override;
    void detect(std::vector<uint8_t> encoded, std::function<void(FaceDetectorAnswer)> done) override;
    QString description() const override;

private:
    struct Job
    {
        std::function<void()> run;
        std::function<void()> drop;
    };
    void submit(Job job);
    void threadMain();
    FaceDetectorAnswer findFaces(std::vector<uint8_t> encoded);

    const std::string m_modelFolder;
    BlazeFace m_model; // used on the worker thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tv::platform::faces
