#pragma once

// The sixteen fonts the text tool offers. They ship with the program (the
// Latin and Hebrew files of each under assets/fonts, one folder a family)
// and are handed to Qt at start, so texts draw in them without a network.

#include <QString>
#include <QStringList>

namespace tv {

// In the order the font list shows them.
const QStringList &offeredFontFamilies();

// The folder the bundled font files are under.
QString defaultOfferedFontRoot();
// Hands every font file under the folder to Qt; the number that loaded.
// A file that does not load is logged and its family draws in the
// application font.
int registerOfferedFonts(const QString &fontRoot = defaultOfferedFontRoot());

// The list entry a stored family name stands for: an offered font it
// names, begins (followed by "-") or abbreviates, else an installed family
// of that name in any case, else Assistant.
QString matchFontFamily(const QString &name, const QStringList &systemFamilies);

} // namespace tv
