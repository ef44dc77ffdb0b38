// A design the site hands out as an object URL, on the real engine against
// a server on this computer: 300 MB (above the cap, refused) and 200 MB
// (saved). Prints the peak resident memory of this program (which is also
// the engine's browser process, where the page's blob itself lives) and of
// the renderer, sampled every 10 ms, next to the peak while the page only
// makes the blob. The target: under 600 MB in each process. Sizes in MB
// may be given as arguments, one run each.

#include "app/frames/browser/frame_design_web_view.h"
#include "platform/qt_web_browser.h"
#include "support/test_http_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Answers the save question at once with the folder and the offered name, so a download runs on
// with no dialog and nobody at the keyboard. The folder must be set before a save is asked for.
class SavePicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &name) override
    {
        return folder + u'/' + name;
    }
    QString folder;
};

// Resident memory in kB, read from the VmRSS line: "VmRSS:   51200 kB" loses its six-character
// label and gives 51200. A process that has ended, or has no such line, gives 0, which leaves a
// running maximum as it was.
qint64 residentKb(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 parentOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name stands in brackets and may itself hold spaces or brackets, so fields are
    // counted from the last one. "812 (a b) S 640 ..." leaves "S 640 ...", whose second field is
    // the parent, 640.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The engine's renderers: every process below this one.
qint64 renderersKb()
{
    const qint64 self = getpid();
    qint64 largest = 0;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        // Climbs from parent to parent until it meets this program. It stops at process 1, or at 0
        // when a process ended after the folder was listed.
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up))
            if (up == self) {
                // The largest single process counts, not the sum, since the target is set for each
                // process.
                largest = std::max(largest, residentKb(pid));
                break;
            }
    }
    return largest;
}

// Highest values seen so far, in kB.
struct Peak
{
    qint64 program = 0;
    qint64 renderer = 0;
};

// Samples both peaks until done() holds, or returns false after boundMs. The peaks are only ever
// raised, so a caller may pass in earlier ones. If done() holds at the start, nothing is sampled.
bool waitFor(const std::function<bool()> &done, Peak &peak, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        peak.program = std::max(peak.program, residentKb(getpid()));
        peak.renderer = std::max(peak.renderer, renderersKb());
        if (timer.elapsed() > boundMs)
            return false;
        // Waiting here runs the event loop, without which the view could not load or save while it
        // is being watched.
        QTest::qWait(10);
    }
    return true;
}

void sampleFor(Peak &peak, int ms)
{
    waitFor([] { return false; }, peak, ms);
}

} // namespace

int main(int argc, char **argv)
{
    // The engine reads this when it starts, and the attribute below must be set before the
    // application object exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tv::testing::TestHttpServer server;
    if (!folder.isValid() || !server.start()) {
        std::fprintf(stderr, "no folder or server\n");
        return 1;
    }
    // One chunk of 1 MiB is listed mb times, so the script's own array stays small while the blob
    // has full size: make(200) gives 209,715,200 bytes. save() drops the URL and the page's
    // reference right after the click.
    server.script("/dashboard",
                  tv::testing::ScriptedReply::html(
                      200,
                      "<!doctype html><html><body><script>"
                      "var made = null;"
                      "function make(mb) { var chunk = new Uint8Array(1 << 20);"
                      " for (var i = 0; i < chunk.length; ++i) chunk[i] = i * 7;"
                      " var parts = []; for (var j = 0; j < mb; ++j) parts.push(chunk);"
                      " made = new Blob(parts, {type: 'application/octet-stream'}); document.title = 'made ' + mb; }"
                      "function save(name) { var url = URL.createObjectURL(made);"
                      " var a = document.createElement('a'); a.href = url; a.download = name; a.click();"
                      " URL.revokeObjectURL(url); made = null; }"
                      "</script></body></html>"));
    auto factory = platform::createQtWebViewFactory();
    SavePicker picker;
    picker.folder = folder.path();
    FrameDesignWebViewServices services;
    services.site = {u"http://www.site.localhost:%1"_s.arg(server.port()), {}, u"Brand"_s};
    services.browsers = factory.get();
    services.picker = &picker;
    FrameDesignWebViewHandle handle;
    FrameDesignWebView view(services, handle, [](const WebNavigationState &) {});
    view.resize(800, 600);
    view.show();
    // Holds the peak during loading, not a settled level.
    Peak idle;
    if (!waitFor([&] { return !view.loading(); }, idle, 30000)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    std::printf("idle: program %lld MB, renderer %lld MB\n", idle.program / 1024, idle.renderer / 1024);
    // The sizes in MB, one run each; by default 300 then 200.
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {300, 200};
    for (const int mb : std::as_const(sizes)) {
        const QString name = u"design-%1.bin"_s.arg(mb);
        Peak making;
        view.browser()->runScript(u"make(%1)"_s.arg(mb));
        sampleFor(making, 3000);
        // Starts from the peak of making the blob, so the second pair of figures is never below
        // the first.
        Peak saving = making;
        QElapsedTimer clock;
        clock.start();
        view.browser()->runScript(u"save('%1')"_s.arg(name));
        // A saved file or a notice, as for a refusal, ends the run.
        const bool ended = waitFor([&] { return QFile::exists(folder.filePath(name)) || view.notice().has_value(); },
                                   saving, 120000);
        std::printf("%d MB blob: %s after %lld ms (%s); while made: program %lld MB, renderer %lld MB; "
                    "peak with the download: program %lld MB, renderer %lld MB\n",
                    mb, ended ? "ended" : "did not end", qint64(clock.elapsed()),
                    QFile::exists(folder.filePath(name))
                        ? qPrintable(u"saved, %1 bytes"_s.arg(QFile(folder.filePath(name)).size()))
                        : qPrintable(view.notice().value_or(u"no notice"_s)),
                    making.program / 1024, making.renderer / 1024, saving.program / 1024, saving.renderer / 1024);
        // These samples are thrown away; the pause only separates one size from the next.
        Peak settle;
        sampleFor(settle, 3000);
        std::fflush(stdout);
    }
    // Exceeding the memory target does not change the exit code; the printed figures have to be
    // read.
    return 0;
}
