#pragma once

// Desktop facilities the app reaches beside the channels. The host fills a
// PluginRegistry in a fixed order; tests register fakes. Each interface holds
// only what the app asks of it.

#include "platform_export.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QUrl;

namespace tv::platform {

class PLATFORM_EXPORT FileDrop
{
public:
    virtual ~FileDrop() = default;
    // Calls onDrop with local paths dropped on target, until the target goes;
    // onEnter and onExit (when given) as files are dragged over it and away.
    virtual void watch(QWidget *target, std::function<void(const QStringList &paths)> onDrop,
                       std::function<void()> onEnter = {}, std::function<void()> onExit = {})
        = 0;
};

struct FilePickerOptions
{
    QString title;
    QString initialFolder;
    QStringList extensions; // without the dot; empty means any file
    bool multiple = false;
    // Save dialogs: added to a typed name without an extension, so the
    // dialog's overwrite question covers the file that is written.
    QString defaultSuffix;
};

class PLATFORM_EXPORT FilePicker
{
public:
    virtual ~FilePicker() = default;
    virtual QStringList pickFiles(QWidget *parent, const FilePickerOptions &options) = 0;
    virtual QString pickFolder(QWidget *parent, const FilePickerOptions &options) = 0;
    virtual QString pickSaveFile(QWidget *parent, const FilePickerOptions &options, const QString &suggestedName) = 0;
};

// Injected at document start into every frame, in the page's own world.
struct WebUserScript
{
    QString name;
    QString source;
};

struct WebDownloadStart
{
    QUrl url;
    QString suggestedFileName;
    QString mimeType;
};

// The engine's own fetch of a URL, with the page's cookies and its rules.
struct WebFetchLimits
{
    int timeLimitMs = 60000;
    qint64 sizeCap = 0; // bytes; 0 means none
};

struct WebFetchResult
{
    bool ok = false;
    QString error = {}; // when not ok
    QString filePath = {}; // the fetched bytes, inside the folder asked for
};

// What the browser tells its owner; every callback runs on the GUI thread
// and may be left empty.
struct WebBrowserEvents
{
    // Asked before every navigation; false cancels it.
    std::function<bool(const QUrl &url, bool mainFrame)> navigationRequested = {};
    // A page asked for a new window; the browser opens none itself.
    std::function<void(const QUrl &url)> newWindowRequested = {};
    std::function<void(const QUrl &url)> loadStarted = {};
    std::function<void(const QUrl &url, bool ok)> loadFinished = {};
    std::function<void(int percent)> loadProgress = {};
    // A failed load; mainFrame is false for sub-frame requests.
    std::function<void(const QUrl &url, const QString &description, bool mainFrame)> loadFailed = {};
    // A download the engine started by itself (the browser cancels its own).
    std::function<void(const WebDownloadStart &request)> downloadStarted = {};
    // A page script called a named handler; origin is the calling frame's
    // (sub-frames reach the handlers through the top frame, which relays
    // the origin the engine gave their message).
    std::function<void(const QString &handler, const QVariantList &arguments, const QUrl &origin)> pageCall = {};
};

// One embedded browser. Page scripts call handlers with
// window.tessavoraCallHandler(name, ...arguments).
class PLATFORM_EXPORT WebBrowser
{
public:
    virtual ~WebBrowser() = default;
    virtual QWidget *widget() = 0;
    virtual void setEvents(WebBrowserEvents events) = 0;
    virtual void addUserScript(const WebUserScript &script) = 0;
    virtual void setTransparentBackground() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual QUrl url() const = 0;
    virtual void runScript(const QString &source) = 0;
    // Fetches the URL as the engine would download it, into folder.
    virtual void fetch(const QUrl &url, const QString &folder, const WebFetchLimits &limits,
                       std::function<void(const WebFetchResult &)> done)
        = 0;
};

class PLATFORM_EXPORT WebViewFactory
{
public:
    virtual ~WebViewFactory() = default;
    // Null when no web engine can be created on this machine. The engine
    // starts with the first browser.
    virtual std::unique_ptr<WebBrowser> createBrowser(QWidget *parent) = 0;
};

class PLATFORM_EXPORT PdfRenderer
{
public:
    virtual ~PdfRenderer() = default;
    virtual int pageCount(const QString &path) = 0;
};

struct ScreenGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double devicePixelRatio = 1.0;
};

class PLATFORM_EXPORT ScreenInfo
{
public:
    virtual ~ScreenInfo() = default;
    virtual std::vector<ScreenGeometry> screens() = 0;
    // The screen under the mouse pointer, else the primary one.
    virtual std::optional<ScreenGeometry> screenAtCursor() = 0;
};

class PLATFORM_EXPORT UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual bool openExternal(const QUrl &url) = 0;
};

struct WindowOptions
{
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    bool center = false;
    bool hiddenTitleBar = false;
    QString title;
};

class PLATFORM_EXPORT WindowManager
{
public:
    virtual ~WindowManager() = default;
    virtual void waitUntilReadyToShow(const WindowOptions &options, std::function<void()> ready) = 0;
    virtual void show() = 0;
    virtual void restore() = 0;
    virtual void focus() = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual bool isMaximized() = 0;
    virtual void maximize() = 0;
    virtual bool isFullScreen() = 0;
    virtual void startMove() = 0;
};

struct FacePoint
{
    double x = 0;
    double y = 0;
};

// One face as the detector finds it, in the pixels of the image it was
// given, decoded upright by its EXIF orientation. The box is given by three
// of its corners; left and right are the subject's own.
struct LandmarkFace
{
    FacePoint topLeft;
    FacePoint topRight;
    FacePoint bottomLeft;
    std::optional<FacePoint> leftEye;
    std::optional<FacePoint> rightEye;
    std::optional<FacePoint> noseTip;
    double score = 0;
};

struct FaceDetectorAnswer
{
    QString error; // empty when the detection ran
    std::vector<LandmarkFace> faces;
};

// A face detector with landmark models. It works on one thread of its own,
// one request at a time, in the order they came; every request is answered
// once, on that thread, also when the detector goes away first.
class PLATFORM_EXPORT FaceDetector
{
public:
    virtual ~FaceDetector() = default;
    // Loads the models. done gets an empty text once the detector is ready,
    // else what went wrong; a later call tries again.
    virtual void initialize(std::function<void(QString error)> done) = 0;
    // Finds the faces in an encoded image (JPEG, PNG, ... as the codecs read
    // them); fails when it is not initialised or cannot decode the bytes.
    virtual void detect(std::vector<uint8_t> encoded, std::function<void(FaceDetectorAnswer)> done) = 0;
    // Which detector and model this is, for the status shown to callers.
    virtual QString description() const = 0;
};

// The order in which the host registers them; the app reads them by kind.
class PLATFORM_EXPORT PluginRegistry
{
public:
    void setFileDrop(std::unique_ptr<FileDrop> p);
    void setFaceDetector(std::unique_ptr<FaceDetector> p);
    void setFilePicker(std::unique_ptr<FilePicker> p);
    void setWebViewFactory(std::unique_ptr<WebViewFactory> p);
    void setPdfRenderer(std::unique_ptr<PdfRenderer> p);
    void setScreenInfo(std::unique_ptr<ScreenInfo> p);
    void setUrlLauncher(std::unique_ptr<UrlLauncher> p);
    void setWindowManager(std::unique_ptr<WindowManager> p);

    FileDrop *fileDrop() const { return m_fileDrop.get(); }
    FaceDetector *faceDetector() const { return m_faceDetector.get(); }
    FilePicker *filePicker() const { return m_filePicker.get(); }
    WebViewFactory *webViewFactory() const { return m_webViewFactory.get(); }
    PdfRenderer *pdfRenderer() const { return m_pdfRenderer.get(); }
    ScreenInfo *screenInfo() const { return m_screenInfo.get(); }
    UrlLauncher *urlLauncher() const { return m_urlLauncher.get(); }
    WindowManager *windowManager() const { return m_windowManager.get(); }

    // Names in registration order, for the start-up log and tests.
    const std::vector<std::string> &registrationOrder() const { return m_order; }

private:
    std::unique_ptr<FileDrop> m_fileDrop;
    std::unique_ptr<FaceDetector> m_faceDetector;
    std::unique_ptr<FilePicker> m_filePicker;
    std::unique_ptr<WebViewFactory> m_webViewFactory;
    std::unique_ptr<PdfRenderer> m_pdfRenderer;
    std::unique_ptr<ScreenInfo> m_screenInfo;
    std::unique_ptr<UrlLauncher> m_urlLauncher;
    std::unique_ptr<WindowManager> m_windowManager;
    std::vector<std::string> m_order;
};

} // namespace tv::platform
