#pragma once

// How numbers and flags are written into cache keys: without the locale,
// so a key made under a comma-decimal locale names the same file.

#include "common/numbers.h"

#include <QString>

namespace tv::keytext {

inline QString fixed(double value, int decimals)
{
    return QString::fromStdString(num::formatFixed(value, decimals));
}

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace tv::keytext
