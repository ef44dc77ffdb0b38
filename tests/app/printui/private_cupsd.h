#pragma once

// What the app-side tests against the private cupsd of the cupsd CTest
// fixture share: joining that cupsd, and running its command-line tools.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tv::testing {

// The exit code, or -1 when the tool did not end normally within a minute.
inline int runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Points this process's CUPS clients (the host's and the tools) at the
// private cupsd; its folder, or empty when it is not running.
inline std::string joinPrivateCupsd(const char *instanceFile)
{
    std::string root;
    std::ifstream in(instanceFile);
    std::getline(in, root);
    if (!root.empty()) {
        setenv("CUPS_SERVER", (root + "/cups.sock").c_str(), 1);
        setenv("CUPS_SERVERROOT", (root + "/client").c_str(), 1);
    }
    return root;
}

} // namespace tv::testing
