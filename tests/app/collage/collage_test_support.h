/*
 * Gives tests manual control over when image decodes end and how. FakeDecoder's coroutine records
 * a Call and suspends on it; finish() and fail() both go through end(), which stores the result in
 * that shared Call, resumes the coroutine on the calling thread and then runs pending events.
 * LogLines works apart from it, holding the log sink for as long as it lives.
 */
#pragma once

// Helpers the collage tests share: a decoder whose completions the test
// hands out in the order it chooses, a log capture, and screenshots saved
// under TV_SCREENSHOT_DIR (else the temporary folder).

#include "app/collage/collage_image_cache.h"
#include "app/core/log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <coroutine>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace tv::testing {

inline QString saveShot(QWidget &widget, const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR")
        ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
        : QDir::tempPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name;
    // Pending layout and show events run before the grab. A failed save fails the test but still
    // returns the path.
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return path;
}

// The sink captures this, so the object must stay at one address, and nested captures must end in
// reverse order to restore the right sink.
struct LogLines
{
    QStringList lines;
    // Declared after lines, so the list exists before the first line can arrive.
    LogSink previous = setLogSink([this](const QString &line) { lines << line; });
    ~LogLines() { setLogSink(std::move(previous)); }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// Every decode waits until the test calls finish() or fail() for its path.
class FakeDecoder
{
public:
    struct Call
    {
        QString path;
        int maxSide = 0;
        bool done = false;
        std::optional<QImage> image;
        std::coroutine_handle<> waiter;
    };

    // The returned function captures this, so the FakeDecoder must outlive whatever calls it.
    CollageImageCache::Decoder decoder()
    {
        return [this](QString path, int maxSide) { return decode(std::move(path), maxSide); };
    }

    // Calls started and not finished, in the order they started.
    int inFlight() const
    {
        int n = 0;
        for (const auto &call : m_calls)
            n += call->done ? 0 : 1;
        return n;
    }
    // Finished calls count too, as m_calls is never trimmed.
    int started() const { return int(m_calls.size()); }
    int startedFor(const QString &path) const
    {
        int n = 0;
        for (const auto &call : m_calls)
            n += call->path == path ? 1 : 0;
        return n;
    }
    QStringList startedPaths() const
    {
        QStringList out;
        for (const auto &call : m_calls)
            out << call->path;
        return out;
    }
    int maxSideOf(int index) const { return m_calls.at(size_t(index))->maxSide; }

    // Ends the oldest open decode of path; true when there was one.
    bool finish(const QString &path, int width = 40, int height = 30)
    {
        // The size comes from the test, not from the call's maxSide.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        return end(path, image);
    }
    bool fail(const QString &path) { return end(path, std::nullopt); }

private:
    struct Awaiter
    {
        std::shared_ptr<Call> call;
        bool await_ready() const noexcept { return call->done; }
        void await_suspend(std::coroutine_handle<> h) { call->waiter = h; }
        std::optional<QImage> await_resume() const { return call->image; }
    };

    // A QCoro task runs at once up to its first suspension, so the call is counted as soon as the
    // decoder is invoked.
    QCoro::Task<std::optional<QImage>> decode(QString path, int maxSide)
    {
        auto call = std::make_shared<Call>();
        call->path = path;
        call->maxSide = maxSide;
        m_calls.push_back(call);
        Awaiter awaiter {call};
        std::optional<QImage> image = co_await awaiter;
        co_return image;
    }

    bool end(const QString &path, std::optional<QImage> image)
    {
        for (const auto &call : m_calls) {
            // With two open decodes of one path, the first end takes the older and the next takes
            // the newer.
            if (call->path != path || call->done)
                continue;
            // Set before resuming, because await_resume() reads the image immediately.
            call->done = true;
            call->image = std::move(image);
            // The resumed code may start another decode and grow m_calls, invalidating this loop's
            // iterator, so call is not touched afterwards and the function returns.
            if (call->waiter)
                std::exchange(call->waiter, {}).resume();
            QCoreApplication::processEvents();
            return true;
        }
        return false;
    }

    std::vector<std::shared_ptr<Call>> m_calls;
};

} // namespace tv::testing
