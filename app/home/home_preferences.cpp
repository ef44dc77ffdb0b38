/*
 * Reads and writes the home screen's settings through a store pointer that may be null. The flags
 * share one fallback path, and the grid zoom is clamped both when read and when written, so a
 * stored number outside the range still gives a usable column count.
 */
#include "app/home/home_preferences.h"

#include "app/core/preferences.h"

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

bool readFlag(const Preferences *prefs, const QString &key, bool fallback)
{
    if (!prefs)
        return fallback;
    return prefs->getBool(key).value_or(fallback);
}

} // namespace

int HomePreferences::clampGridZoom(double columns)
{
    // A zoom that is not a number has no nearest column count; the default
    // is the only value that means something.
    if (std::isnan(columns))
        return kDefaultGridZoom;
    // Truncated, then clamped while still a double, so the cast to int is in range: 5.9 gives 5,
    // 1.5 becomes 1 and then 2, infinity gives 6.
    return static_cast<int>(std::clamp(std::trunc(columns), double(kMinGridZoom), double(kMaxGridZoom)));
}

int HomePreferences::loadHomeGridZoom(const Preferences *prefs)
{
    if (!prefs)
        return kDefaultGridZoom;
    const auto stored = prefs->getInt(kGridZoomKey);
    if (!stored)
        return kDefaultGridZoom;
    return static_cast<int>(std::clamp<qint64>(*stored, kMinGridZoom, kMaxGridZoom));
}

bool HomePreferences::saveHomeGridZoom(Preferences *prefs, double columns)
{
    if (!prefs)
        return false;
    return prefs->setInt(kGridZoomKey, clampGridZoom(columns));
}

bool HomePreferences::loadHomeStartFromZero(const Preferences *prefs)
{
    return readFlag(prefs, kStartFromZeroKey, kDefaultStartFromZero);
}

bool HomePreferences::loadDropAddsImages(const Preferences *prefs)
{
    return readFlag(prefs, kDropAddsImagesKey, kDefaultDropAddsImages);
}

bool HomePreferences::loadAutoAdvanceOnCopy(const Preferences *prefs)
{
    return readFlag(prefs, kAutoAdvanceOnCopyKey, kDefaultAutoAdvanceOnCopy);
}

} // namespace tv
