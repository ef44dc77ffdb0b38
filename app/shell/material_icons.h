#pragma once

// Icons are glyphs of the "Material Icons" font (Debian's
// fonts-material-design-icons-iconfont), named by code point.

#include <QFont>
#include <QString>

namespace tv {

QString materialIcon(char32_t codePoint);
// The icon font at a pixel size; Qt falls back to another font only when
// "Material Icons" is not installed, which shows as wrong glyphs, not as a
// crash.
QFont materialIconFont(int pixelSize);

} // namespace tv
