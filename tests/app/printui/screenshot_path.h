#pragma once

// Where the print screens' screenshots go: TV_SCREENSHOT_DIR, else a
// "screenshots" folder in the test's temporary folder.

#include <QDir>
#include <QString>

namespace tv::testing {

inline QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR")
        ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
        : QDir::tempPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

} // namespace tv::testing
