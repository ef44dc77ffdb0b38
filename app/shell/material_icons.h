#pragma once

// Icons are glyphs of the "Material Icons" font (Debian's
// fonts-material-design-icons-iconfont), named by code point.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace tv {

QString materialIcon(char32_t codePoint);
// The icon font at a pixel size; Qt falls back to another font only when
// "Material Icons" is not installed, which shows as wrong glyphs, not as a
// crash.
QFont materialIconFont(int pixelSize);
// The glyph drawn in the icon font as an icon, for a button whose text is
// in the text font beside it.
QIcon materialIconImage(char32_t codePoint, int pixelSize, const QColor &color);

} // namespace tv
