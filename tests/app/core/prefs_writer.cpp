// Writes the preferences store in a loop until it is killed. Prints one line
// once the first write is on disk, so the killer knows writes are running.
//
// Usage: tv_prefs_writer <preferences file>

#include "app/core/preferences.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
int payloadSize(qint64 round)
{
    return int((1 << 19) + (round * 7919) % 64 * (32 << 10));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    tv::Preferences prefs(QString::fromLocal8Bit(argv[1]));
    for (qint64 i = 0;; ++i) {
        prefs.setInt(QStringLiteral("counter"), i);
        // Megabytes, so a write takes long enough for a kill to land inside
        // it; a size that changes every round, so a torn write shows.
        prefs.setString(QStringLiteral("payload"), QString(payloadSize(i), QChar(char16_t(u'a' + i % 26))));
        prefs.setStringList(QStringLiteral("list"), {QString::number(i), QStringLiteral("שלום")});
        prefs.setDouble(QStringLiteral("ratio"), double(i) / 7.0);
        if (!prefs.flush())
            return 1;
        if (i == 0) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    }
}
