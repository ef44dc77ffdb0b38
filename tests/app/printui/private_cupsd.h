#pragma once

// What the app-side tests against the private cupsd of the cupsd CTest
// fixture share: joining that cupsd, running its command-line tools, and
// answering the host's print dialog.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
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

// The jobs the capture backend has written for the photo queue so far.
inline std::set<QString> capturedJobs(const std::string &root)
{
    std::set<QString> out;
    for (const auto &entry : std::filesystem::directory_iterator(root + "/out/TV_Photo")) {
        if (entry.path().filename().string().rfind("job-", 0) == 0)
            out.insert(QString::fromStdString(entry.path().string()));
    }
    return out;
}

// Plays the user in the next modal dialog: picks the printer and presses
// OK, or presses Cancel.
inline void answerNextDialog(const QString &printer, bool ok)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++*tries < 500)
                QTimer::singleShot(10, *poll);
            return;
        }
        if (!ok) {
            dialog->reject();
            return;
        }
        auto *box = dialog->findChild<QComboBox *>(QStringLiteral("printer"));
        box->setCurrentIndex(box->findData(printer));
        dialog->accept();
    };
    QTimer::singleShot(0, *poll);
}

} // namespace tv::testing
