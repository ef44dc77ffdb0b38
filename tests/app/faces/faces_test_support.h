#pragma once

// What the face tests share: a face-detection plug-in that answers what the
// test scripted, one that records what reaches the real plug-in, the log
// lines a test caught, and the waits and screenshots of the widget tests.

#include "app/core/log.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <iostream>

#include <vector>

namespace tv::testing {

// Answers at once, on the calling thread.
class ScriptedFaceDetector final : public platform::FaceDetector
{
public:
    QString initializeError; // empty: initialisation succeeds
    int initializeCalls = 0;
    std::vector<platform::LandmarkFace> faces;
    QString detectError;
    std::vector<std::vector<uint8_t>> received;

    void initialize(std::function<void(QString)> done) override
    {
        ++initializeCalls;
        done(initializeError);
    }
    void detect(std::vector<uint8_t> encoded, std::function<void(platform::FaceDetectorAnswer)> done) override
    {
        received.push_back(std::move(encoded));
        done({detectError, faces});
    }
    QString description() const override { return QStringLiteral("scripted"); }
};

// Hands everything to another detector and keeps a copy of each image.
class RecordingFaceDetector final : public platform::FaceDetector
{
public:
    explicit RecordingFaceDetector(platform::FaceDetector *inner)
        : m_inner(inner)
    {
    }
    std::vector<std::vector<uint8_t>> received;

    void initialize(std::function<void(QString)> done) override { m_inner->initialize(std::move(done)); }
    void detect(std::vector<uint8_t> encoded, std::function<void(platform::FaceDetectorAnswer)> done) override
    {
        received.push_back(encoded);
        m_inner->detect(std::move(encoded), std::move(done));
    }
    QString description() const override { return m_inner->description(); }

private:
    platform::FaceDetector *m_inner;
};

// A frontal face filling the box, its eyes level and its nose between them.
inline platform::LandmarkFace frontalFace(double left, double top, double width, double height)
{
    platform::LandmarkFace face;
    face.topLeft = {left, top};
    face.topRight = {left + width, top};
    face.bottomLeft = {left, top + height};
    face.rightEye = platform::FacePoint {left + 0.3 * width, top + 0.4 * height};
    face.leftEye = platform::FacePoint {left + 0.7 * width, top + 0.4 * height};
    face.noseTip = platform::FacePoint {left + 0.5 * width, top + 0.6 * height};
    face.score = 0.9;
    return face;
}

// Every line written to the app's log while it lives.
class CaughtLog
{
public:
    CaughtLog()
        : m_previous(setLogSink([this](const QString &line) { lines << line; }))
    {
    }
    ~CaughtLog() { setLogSink(m_previous); }
    CaughtLog(const CaughtLog &) = delete;
    CaughtLog &operator=(const CaughtLog &) = delete;

    QStringList lines;

private:
    LogSink m_previous;
};

// Runs the event loop until done holds (at most 20 s); whether it does.
inline bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The visible window of that object name, once it shows; null after 20 s.
template<typename T = QWidget> T *waitForWindow(const QString &name)
{
    T *found = nullptr;
    spinUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible())
                found = qobject_cast<T *>(w);
        }
        return found != nullptr;
    });
    return found;
}

// Saves what the widget draws under TV_SCREENSHOT_DIR (else the test's
// temporary folder).
inline void saveScreenshot(QWidget &widget, const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR")
        ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
        : QDir::tempPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name;
    QApplication::processEvents();
    if (!widget.grab().toImage().save(path))
        std::cerr << "could not write " << path.toStdString() << std::endl;
    std::cout << "screenshot: " << path.toStdString() << std::endl;
}

} // namespace tv::testing
