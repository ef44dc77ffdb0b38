#include "app/shell/material_icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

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
        {0xE0B7, 0xE65F}, // auto awesome: the AI sparkle, and the card's edit button
        {0xE057, 0xE43E}, // upload: add photo
        {0xE159, 0xE86C}, // the frame type has a frame file: check circle
        {0xE252, 0xE87C}, // copies by faces: face
        {0xF466, 0xE429}, // effects panel open: tune (the font has one tune glyph)
        {0xE683, 0xE429}, // effects: tune
        {0xE1A9, 0xE3C2}, // magnet size: crop free
        {0xE5FD, 0xF06F}, // enlargements: star outline
        {0xE175, 0xE2C3}, // drop the files here: cloud upload
        {0xE5F9, 0xE838}, // starred
        {0xE5FA, 0xE83A}, // not starred: star outline
        {0xE1AD, 0xE1C1}, // rotate to portrait or landscape: screen rotation
        {0xE33C, 0xE88F}, // photo details: information
        {0xE1B9, 0xE872}, // delete photo
        {0xF05FA, 0xE413}, // no photos with copies: photo library
        {0xF4A1, 0xE8F4}, // show all photos: visibility
        {0xE0B2, 0xE227}, // price per page: money
        {0xE621, 0xE8FD}, // contact for help: help outline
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

QIcon materialIconImage(char32_t codePoint, int pixelSize, const QColor &color)
{
    // Drawn at twice the size, so it stays sharp on a dense screen.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, materialIcon(codePoint));
    painter.end();
    return QIcon(pixmap);
}

} // namespace tv
