#pragma once

// The app's log lines while it lives, for checking the exact lines.

#include "app/core/log.h"

#include <QStringList>

namespace tv::testing {

class LogCapture
{
public:
    LogCapture()
    {
        m_previous = setLogSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { setLogSink(std::move(m_previous)); }
    QStringList matching(const QString &start) const
    {
        QStringList out;
        for (const QString &line : lines) {
            if (line.startsWith(start))
                out << line;
        }
        return out;
    }
    QStringList lines;

private:
    LogSink m_previous;
};

} // namespace tv::testing
