/*
 * Gives shell tests a host whose window manager merely counts calls and flips flags, and a way to
 * save pictures of widgets. A FakeHost hands its fake to a plugin registry and publishes that
 * registry through the host link, so calls made through the link end up in counters the test can
 * read. The link is shared, so two hosts must not overlap: the later one replaces the earlier, and
 * the first to go empties the link.
 */
#pragma once

// What the shell's tests share: a window manager that records the calls the
// title bar makes, and where screenshots go.

#include "app/core/host_link.h"
#include "platform/plugins.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <iostream>
#include <memory>

namespace tv::testing {

class FakeWindowManager : public platform::WindowManager
{
public:
    void waitUntilReadyToShow(const platform::WindowOptions &, std::function<void()> ready) override
    {
        // The callback runs inside this call, so a test needs no event loop to get past the wait.
        if (ready)
            ready();
    }
    void show() override { }
    void restore() override
    {
        ++restores;
        maximized = false;
    }
    void focus() override { }
    void minimize() override { ++minimizes; }
    void close() override { ++closes; }
    bool isMaximized() override { return maximized; }
    void maximize() override
    {
        ++maximizes;
        maximized = true;
    }
    bool isFullScreen() override { return fullScreen; }
    void startMove() override { ++moves; }

    bool maximized = false;
    bool fullScreen = false;
    int restores = 0;
    int minimizes = 0;
    int closes = 0;
    int maximizes = 0;
    int moves = 0;
};

// Installs a fake window manager as the host's for the scope's life.
class FakeHost
{
public:
    FakeHost()
    {
        auto wm = std::make_unique<FakeWindowManager>();
        // The pointer has to be taken before the move leaves wm empty. The registry owns the
        // object, so the pointer is good only as long as this host lives.
        windowManager = wm.get();
        m_registry.setWindowManager(std::move(wm));
        setHostLink(HostLink {nullptr, &m_registry, nullptr});
    }
    // Members are destroyed after this body has run, so the link is emptied while the registry it
    // points to still exists.
    ~FakeHost() { setHostLink(HostLink {}); }

    FakeWindowManager *windowManager = nullptr;

private:
    platform::PluginRegistry m_registry;
};

// TV_SCREENSHOT_DIR when set, else the test's own temporary folder.
inline QString shellScreenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR")
        ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
        : QDir::tempPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

inline QImage grabToPng(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = shellScreenshotPath(name);
    // A failed save is only reported; the caller still gets the image and can go on checking its
    // pixels.
    if (!image.save(path))
        std::cerr << "could not write " << path.toStdString() << std::endl;
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return image;
}

} // namespace tv::testing
