/*
 * Registers the bundled font files with Qt and turns stored family names into ones the text tool
 * can list. The family list is the base: its first entry is the fallback, and its order decides
 * which of several matching names wins. Matching compares names only, so it does not depend on the
 * files being registered first.
 */
#include "app/frames/designer/offered_fonts.h"

#include "app/core/log.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QHash>

namespace tv {

using namespace Qt::StringLiterals;

const QStringList &offeredFontFamilies()
{
    static const QStringList families {
        u"Assistant"_s, u"Rubik"_s,          u"Heebo"_s,    u"Varela Round"_s, u"Suez One"_s,   u"Amatic SC"_s,
        u"Open Sans"_s, u"Roboto"_s,         u"Lato"_s,     u"Poppins"_s,      u"Montserrat"_s, u"Playfair Display"_s,
        u"Caveat"_s,    u"Dancing Script"_s, u"Pacifico"_s, u"Lobster"_s,
    };
    return families;
}

QString defaultOfferedFontRoot()
{
    return QCoreApplication::applicationDirPath() + u"/data/assets/fonts"_s;
}

int registerOfferedFonts(const QString &fontRoot)
{
    // Qt would register a file again on every call.
    static QHash<QString, int> registered;
    if (auto it = registered.constFind(fontRoot); it != registered.cend())
        return *it;
    int loaded = 0;
    QDirIterator files(fontRoot, {u"*.woff"_s, u"*.woff2"_s, u"*.ttf"_s, u"*.otf"_s}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QFontDatabase::addApplicationFont(path) < 0)
            logLine(u"ERROR: bundled font did not load: "_s + path);
        else
            ++loaded;
    }
    // A count of 0 is kept too, so a folder that yielded nothing is not scanned again under the
    // same path string.
    registered.insert(fontRoot, loaded);
    return loaded;
}

QString matchFontFamily(const QString &name, const QStringList &systemFamilies)
{
    const QString fallback = offeredFontFamilies().front();
    if (name.isEmpty())
        return fallback;
    const QString n = name.toLower();
    // Prefixes work both ways: "rubik-bold" gives Rubik and "open" gives Open Sans, while "r"
    // gives Rubik because it comes before Roboto.
    for (const QString &offered : offeredFontFamilies()) {
        const QString l = offered.toLower();
        if (n == l || n.startsWith(l + u'-') || l.startsWith(n))
            return offered;
    }
    for (const QString &family : systemFamilies) {
        if (family.toLower() == n)
            return family;
    }
    return fallback;
}

} // namespace tv
