#include "app/shell/material_icons.h"

#include <QHash>

namespace tv {

namespace {

// The screens name icons by the code points of a newer edition of the icon
// font; Debian's edition (6.7.0) has the same icons at other code points,
// so each is mapped by meaning. A code point not listed is used as it is.
const QHash<char32_t, char32_t> &installedCodePoints()
{
    static const QHash<char32_t, char32_t> map {
        {0xE092, 0xE5C4}, // back arrow
        {0xE6FE, 0xE900}, // zoom out
        {0xE6FD, 0xE8FF}, // zoom in
        {0xE314, 0xE889}, // recent prints: history
        {0xEFA0, 0xE3DE}, // create frame: filter frames
        {0xF298, 0xE660}, // create collage: mosaic
        {0xE0CC, 0xE26B}, // statistics: bar chart
        {0xE57F, 0xE8B8}, // settings gear
        {0xE33D, 0xE88F}, // information
        {0xE516, 0xE931}, // minimise
        {0xEF9D, 0xE3C6}, // maximise: a square
        {0xE16A, 0xE5CD}, // close
        {0xF2CE, 0xE8AD}, // pages printed: printer
        {0xE21A, 0xEF63}, // cost: payments
        {0xE531, 0xF053}, // reset event: restart
        {0xF635, 0xE86C}, // done: check circle
        {0xE0B7, 0xE913}, // welcome card: touch
    };
    return map;
}

} // namespace

QString materialIcon(char32_t codePoint)
{
    const char32_t installed = installedCodePoints().value(codePoint, codePoint);
    return QString::fromUcs4(&installed, 1);
}

QFont materialIconFont(int pixelSize)
{
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace tv
