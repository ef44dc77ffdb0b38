// The host program: opens the main window, runs the app inside it and serves
// the method channels.

#include "host/base/host_log.h"
#include "host_window.h"

#include <QApplication>
#include <QDir>

#include <clocale>
#include <csignal>

int main(int argc, char **argv)
{
    // A composer that exits early must not kill the host through its pipe.
    std::signal(SIGPIPE, SIG_IGN);
    // The embedded browser shares its graphics context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavora"));
    QApplication::setOrganizationName(QStringLiteral("TessaVora"));
    QApplication::setApplicationVersion(QStringLiteral("4.0.0+0"));
    // Numbers in files and protocols never follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    tv::host::HostProject project;
    project.dataFolder = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    project.appLibraryPath = project.dataFolder + QStringLiteral("/libapp.so");
    // The arguments after the program's own name, as UTF-8, in order.
    for (int i = 1; i < argc; ++i)
        project.entryArguments << QString::fromLocal8Bit(argv[i]);

    auto window = std::make_unique<tv::host::HostWindow>(project);
    if (!window->create(QStringLiteral("Tessavora"), QPoint(10, 10), QSize(1280, 720))) {
        tv::host::hostLog(tv::host::LogTag::None, "Tessavora could not start: %s", qPrintable(window->lastError()));
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(true);
    int code = application.exec();
    window.reset();
    return code;
}
