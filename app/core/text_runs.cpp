/*
 * Puts a directional isolate before a string and its closing character after it. The path,
 * dimension and signed-value builders assemble their text first and finish through
 * leftToRightRun().
 */
#include "app/core/text_runs.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tv {

namespace {
constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);
} // namespace

QString leftToRightRun(const QString &run)
{
    return kLeftToRightIsolate + run + kPopDirectionalIsolate;
}

QString nameRun(const QString &name)
{
    return kFirstStrongIsolate + name + kPopDirectionalIsolate;
}

QString pathRun(const QString &path)
{
    QStringList names = path.split(u'/');
    for (QString &name : names) {
        // A leading or doubled slash gives an empty name, left bare so that join() restores the
        // slashes: "/a/b" splits into "", "a" and "b".
        if (!name.isEmpty())
            name = nameRun(name);
    }
    return leftToRightRun(names.join(u'/'));
}

QString dimensionsRun(int width, int height)
{
    return leftToRightRun(QString::number(width) + u'×' + QString::number(height));
}

QString signedValueRun(int value)
{
    // Only positive values need a sign added: 54 gives "+54", 0 stays "0".
    return leftToRightRun(value > 0 ? u'+' + QString::number(value) : QString::number(value));
}

} // namespace tv
