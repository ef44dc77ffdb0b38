/*
 * Implements the program's platform services with Qt: file drops, file dialogs, PDF page counts,
 * screens, external links and window control. registerQtPlugins is the way in; it creates the
 * services and hands their ownership to the registry. Face detection comes from a shared library
 * loaded at run time and is registered only when that succeeds. Drop filters belong to the widget
 * they watch, and the window manager holds a pointer that clears itself, so neither depends on who
 * destroys the widget first.
 */
#include "qt_plugins.h"

#include "qt_web_browser.h"

#include <QCompleter>
#include <QCursor>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPdfDocument>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>

#include <cstdio>

namespace tv::platform {

namespace {

// Watches one widget's drag events without subclassing it. As a child of that widget it is
// destroyed along with it. The drop callback must be set; the other two may be empty.
class DropFilter : public QObject
{
public:
    DropFilter(QWidget *target, std::function<void(const QStringList &)> onDrop, std::function<void()> onEnter,
               std::function<void()> onExit)
        : QObject(target)
        , m_onDrop(std::move(onDrop))
        , m_onEnter(std::move(onEnter))
        , m_onExit(std::move(onExit))
    {
        // Without this Qt sends the widget no drag events and the filter would see nothing.
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The enter and move events both derive from QDropEvent, so one cast serves both.
            auto *e = static_cast<QDropEvent *>(event);
            // A drag without URLs falls through to the final false, which leaves the event to the
            // widget itself.
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                // Move events repeat throughout a drag, so only the first event, the enter, is
                // reported.
                if (event->type() == QEvent::DragEnter && m_onEnter)
                    m_onEnter();
                return true;
            }
        } else if (event->type() == QEvent::DragLeave) {
            if (m_onExit)
                m_onExit();
            return true;
        } else if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            QStringList paths;
            for (const QUrl &url : e->mimeData()->urls()) {
                // A dragged web address has no local path and is left out. If nothing remains, the
                // drop is still consumed but the callback is not called.
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            }
            e->acceptProposedAction();
            if (!paths.isEmpty())
                m_onDrop(paths);
            return true;
        }
        return false;
    }

private:
    std::function<void(const QStringList &)> m_onDrop;
    std::function<void()> m_onEnter;
    std::function<void()> m_onExit;
};

class QtFileDrop : public FileDrop
{
public:
    void watch(QWidget *target, std::function<void(const QStringList &)> onDrop, std::function<void()> onEnter,
               std::function<void()> onExit) override
    {
        // The pointer is not kept because the target, as parent, owns the filter.
        new DropFilter(target, std::move(onDrop), std::move(onEnter), std::move(onExit));
    }
};

QString filterFor(const QStringList &extensions)
{
    // No extensions means no filter, so the dialog shows all files.
    if (extensions.isEmpty())
        return {};
    QStringList patterns;
    // Both cases are listed for platforms that match names exactly: "jpg" gives "(*.jpg *.JPG)". A
    // mixed form such as "Jpg" is not among the patterns.
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
    return QStringLiteral("(%1)").arg(patterns.join(u' '));
}

// Qt's own file dialog completes a typed name in a popup list, and a press
// outside that list only closes it: the first click on the dialog's accept
// button after typing did nothing, and only Enter chose. Completing inline
// leaves no list to close, so the button takes the first click.
void completeInline(QFileDialog &dialog)
{
    // The dialog offers no access to its name field, so its line edits are searched for by type;
    // those without a completer are left alone.
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>()) {
        if (QCompleter *completer = edit->completer())
            completer->setCompletionMode(QCompleter::InlineCompletion);
    }
}

// The chosen paths, or none when the dialog was cancelled.
QStringList run(QFileDialog &dialog)
{
    // Done just before the dialog runs, so that every picker gets it by going through this
    // function.
    completeInline(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

class QtFilePicker : public FilePicker
{
public:
    QStringList pickFiles(QWidget *parent, const FilePickerOptions &o) override
    {
        QFileDialog dialog(parent, o.title, o.initialFolder, filterFor(o.extensions));
        dialog.setFileMode(o.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        const QStringList chosen = run(dialog);
        // A single choice returns one path at most, and a cancelled dialog returns an empty list.
        return o.multiple || chosen.isEmpty() ? chosen : QStringList {chosen.front()};
    }
    QString pickFolder(QWidget *parent, const FilePickerOptions &o) override
    {
        QFileDialog dialog(parent, o.title, o.initialFolder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        const QStringList chosen = run(dialog);
        return chosen.isEmpty() ? QString() : chosen.front();
    }
    QString pickSaveFile(QWidget *parent, const FilePickerOptions &o, const QString &suggestedName) override
    {
        // "/photos" and "album.pdf" give "/photos/album.pdf"; without a folder the name alone is
        // passed and the dialog picks the place.
        QString start = o.initialFolder.isEmpty() ? suggestedName : o.initialFolder + u'/' + suggestedName;
        // The dialog object adds the default suffix before it asks whether
        // to replace a file (the static call has none).
        QFileDialog dialog(parent, o.title, start, filterFor(o.extensions));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!o.defaultSuffix.isEmpty())
            dialog.setDefaultSuffix(o.defaultSuffix);
        const QStringList chosen = run(dialog);
        return chosen.isEmpty() ? QString() : chosen.front();
    }
};

class QtPdfRenderer : public PdfRenderer
{
public:
    int pageCount(const QString &path) override
    {
        QPdfDocument doc;
        // A file that cannot be opened, including one that needs a password, counts as 0 pages.
        if (doc.load(path) != QPdfDocument::Error::None)
            return 0;
        return doc.pageCount();
    }
};

ScreenGeometry geometryOf(const QScreen *s)
{
    // Qt gives these measures in device-independent pixels: a width of 1920 with a ratio of 2 is
    // 3840 physical pixels.
    QRect r = s->geometry();
    return {r.x(), r.y(), r.width(), r.height(), s->devicePixelRatio()};
}

class QtScreenInfo : public ScreenInfo
{
public:
    std::vector<ScreenGeometry> screens() override
    {
        std::vector<ScreenGeometry> out;
        for (const QScreen *s : QGuiApplication::screens())
            out.push_back(geometryOf(s));
        return out;
    }
    std::optional<ScreenGeometry> screenAtCursor() override
    {
        const QScreen *s = QGuiApplication::screenAt(QCursor::pos());
        // The cursor may lie in a gap between screens; then the primary screen stands in. No value
        // is returned only when there is no screen at all.
        if (!s)
            s = QGuiApplication::primaryScreen();
        if (!s)
            return std::nullopt;
        return geometryOf(s);
    }
};

class QtUrlLauncher : public UrlLauncher
{
public:
    bool openExternal(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

class QtWindowManager : public WindowManager
{
public:
    explicit QtWindowManager(QWidget *window)
        : m_window(window)
    {
    }

    void waitUntilReadyToShow(const WindowOptions &o, std::function<void()> ready) override
    {
        // Once the window is gone, the ready callback is not called either.
        if (!m_window)
            return;
        // The minimum is set before the size, and both before centring, because the position is
        // worked out from the window's size at that moment.
        if (o.minWidth > 0 || o.minHeight > 0)
            m_window->setMinimumSize(o.minWidth, o.minHeight);
        if (o.width > 0 && o.height > 0)
            m_window->resize(o.width, o.height);
        if (!o.title.isEmpty())
            m_window->setWindowTitle(o.title);
        if (o.center) {
            const QScreen *s = QGuiApplication::screenAt(QCursor::pos());
            if (!s)
                s = QGuiApplication::primaryScreen();
            if (s) {
                QRect avail = s->availableGeometry();
                // The frame includes any system title bar, so the whole window is centred. A frame
                // of 800 by 600 in a free area of 1920 by 1040 at the origin goes to 560, 220.
                QRect frame = m_window->frameGeometry();
                frame.moveCenter(avail.center());
                m_window->move(frame.topLeft());
            }
        }
        // The app draws its own title bar (minimise, maximise, close, move),
        // so the system frame goes. Changing the flags of a shown window
        // hides it; start-up shows it once it is ready.
        if (o.hiddenTitleBar && !(m_window->windowFlags() & Qt::FramelessWindowHint)) {
            // Only a window that was visible is shown again; one still hidden waits for show().
            const bool wasVisible = m_window->isVisible();
            m_window->setWindowFlag(Qt::FramelessWindowHint, true);
            if (wasVisible)
                m_window->show();
        }
        // A zero timer calls back from the event loop, after this method has returned. With the
        // window as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, m_window, [ready = std::move(ready)] {
            if (ready)
                ready();
        });
    }
    void show() override
    {
        if (m_window)
            m_window->show();
    }
    // From minimised (start-up) and from maximised (the title bar's
    // maximise button and double click).
    void restore() override
    {
        // A full-screen window that is neither minimised nor maximised is left as it is.
        if (m_window && (m_window->isMinimized() || m_window->isMaximized()))
            m_window->showNormal();
    }
    void focus() override
    {
        if (m_window) {
            // Raising only changes the stacking order; activating asks for the keyboard focus.
            m_window->raise();
            m_window->activateWindow();
        }
    }
    void minimize() override
    {
        if (m_window)
            m_window->showMinimized();
    }
    void close() override
    {
        if (m_window)
            m_window->close();
    }
    bool isMaximized() override { return m_window && m_window->isMaximized(); }
    void maximize() override
    {
        if (m_window)
            m_window->showMaximized();
    }
    bool isFullScreen() override { return m_window && m_window->isFullScreen(); }
    void startMove() override
    {
        // The native window does not exist until the widget has been created on the platform, so
        // the handle can be null. The system then carries out the move itself.
        if (m_window && m_window->windowHandle())
            m_window->windowHandle()->startSystemMove();
    }

private:
    // Becomes null when the widget is destroyed, which is why every method checks it first.
    QPointer<QWidget> m_window;
};

} // namespace

using CreateFaceDetectorFn = FaceDetector *(*)(const char *modelFolder);

// The face library is optional: a missing file or entry point leaves the
// registration empty and every other plug-in working.
std::unique_ptr<FaceDetector> loadFaceDetector(const QString &programFolder)
{
    QByteArray path = (programFolder + u'/' + faceDetectorLibraryName()).toLocal8Bit();
    // RTLD_NOW makes unresolved symbols fail here instead of at the first call, and RTLD_LOCAL
    // keeps the library's symbols out of later look-ups. The library stays loaded, since the
    // detector's code lives in it.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    // The library must export exactly this name with the signature of CreateFaceDetectorFn; dlsym
    // cannot check the types.
    auto create = reinterpret_cast<CreateFaceDetectorFn>(dlsym(handle, "tessavora_create_face_detector"));
    if (!create) {
        std::fprintf(stderr, "face detection plug-in has no entry point; running without it\n");
        return nullptr;
    }
    const QByteArray models = (programFolder + QStringLiteral("/data/assets/models")).toLocal8Bit();
    // The caller owns and deletes the detector. A null from the library gives an empty pointer,
    // which the caller treats like a missing library.
    return std::unique_ptr<FaceDetector>(create(models.constData()));
}

QString faceDetectorLibraryName()
{
    return QStringLiteral("libtessavora_faces.so");
}

void registerQtPlugins(PluginRegistry &registry, QWidget *window, const QString &programFolder)
{
    registry.setFileDrop(std::make_unique<QtFileDrop>());
    // The registry is touched only when there is a detector, so its entry is never overwritten
    // with an empty one.
    if (auto faces = loadFaceDetector(programFolder))
        registry.setFaceDetector(std::move(faces));
    registry.setFilePicker(std::make_unique<QtFilePicker>());
    registry.setWebViewFactory(createQtWebViewFactory());
    registry.setPdfRenderer(std::make_unique<QtPdfRenderer>());
    registry.setScreenInfo(std::make_unique<QtScreenInfo>());
    registry.setUrlLauncher(std::make_unique<QtUrlLauncher>());
    registry.setWindowManager(std::make_unique<QtWindowManager>(window));
}

} // namespace tv::platform
