#pragma once

// What the tests on the real engine share: the engine set up before the
// application object exists, and a bounded wait on the event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace tv::testing {

// The engine refuses to start as root with its sandbox, and it must know
// before the application object exists.
inline const bool kLiveEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Runs the event loop until the condition holds; a bound, not a timing.
inline bool waitFor(const std::function<bool()> &condition, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace tv::testing
