/*
 * Answers face-detection requests on a single worker thread that owns all use of the model. Public
 * calls wrap their work in a job with two outcomes, run or drop, and queue it under the mutex; the
 * worker takes jobs in order and runs them unlocked. On shutdown the jobs still waiting are
 * dropped, which answers their callers with an error.
 */
#include "opencv_face_detector.h"

#include "codecs/image_decode.h"
#include "codecs/image_reader.h"

#include <exception>

namespace tv::platform::faces {

// The thread starts here, so m_thread is declared last: the mutex, queue and flag it uses are
// already constructed.
OpenCvFaceDetector::OpenCvFaceDetector(std::string modelFolder)
    : m_modelFolder(std::move(modelFolder))
    , m_thread([this] { threadMain(); })
{
}

OpenCvFaceDetector::~OpenCvFaceDetector()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OpenCvFaceDetector::initialize(std::function<void(QString error)> done)
{
    // Shared because both the run and the drop function hold the callback; one of the two gets
    // called.
    auto shared = std::make_shared<std::function<void(QString)>>(std::move(done));
    submit({[this, shared] {
                std::string error;
                // A model that is already loaded is kept, and the empty error reports success.
                if (!m_model.isLoaded())
                    m_model.load(m_modelFolder + '/' + kBlazeFaceModelFile, error);
                (*shared)(QString::fromStdString(error));
            },
            [shared] { (*shared)(QStringLiteral("the face detector stopped")); }});
}

void OpenCvFaceDetector::detect(std::vector<uint8_t> encoded, std::function<void(FaceDetectorAnswer)> done)
{
    auto shared = std::make_shared<std::function<void(FaceDetectorAnswer)>>(std::move(done));
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(encoded));
    submit({[this, shared, bytes] { (*shared)(findFaces(std::move(*bytes))); },
            [shared] {
                (*shared)({QStringLiteral("the face detector stopped"), {}});
            }});
}

QString OpenCvFaceDetector::description() const
{
    return QStringLiteral("BlazeFace back 256 via OpenCV DNN");
}

void OpenCvFaceDetector::submit(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_queue.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    // Called after the lock is released, so a callback that submits again does not deadlock.
    job.drop();
}

void OpenCvFaceDetector::threadMain()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tested before the queue, so stopping wins over waiting jobs.
            if (m_stopping)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job.run();
    }
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock and answered outside it; later submissions see m_stopping and
        // drop themselves.
        dropped.swap(m_queue);
    }
    for (Job &job : dropped)
        job.drop();
}

FaceDetectorAnswer OpenCvFaceDetector::findFaces(std::vector<uint8_t> encoded)
{
    if (!m_model.isLoaded())
        return {QStringLiteral("the face detector is not initialized"), {}};
    auto reader = codecs::openImageReader(std::move(encoded));
    codecs::DecodedImage picture;
    // The model sees 256 pixels at most, so the decoder may shrink the
    // picture that far on its own (JPEG's DCT scaling) before the resize.
    if (!reader || !codecs::decodeUprightAtLeast(*reader, kBlazeFaceInputSize, picture))
        return {QStringLiteral("the image cannot be decoded"), {}};
    const codecs::FrameInfo &info = reader->info();
    const int orientation = codecs::ReadExifOrientation(info);
    // EXIF orientations 5 to 8 swap the sides: a stored 4000 x 3000 is 3000 x 4000 upright, and if
    // decoded at 750 x 1000 both factors are 4.
    const bool quarterTurn = orientation >= 5;
    const double uprightWidth = quarterTurn ? info.height : info.width;
    const double uprightHeight = quarterTurn ? info.width : info.height;
    // Caught here so the request still gets its answer; an exception leaving the thread function
    // would end the process.
    try {
        return {{}, m_model.detect(picture, uprightWidth / picture.width, uprightHeight / picture.height)};
    } catch (const std::exception &e) {
        return {QStringLiteral("face detection failed: ") + QString::fromUtf8(e.what()), {}};
    }
}

} // namespace tv::platform::faces
