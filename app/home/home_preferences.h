#pragma once

// The home screen's own preferences. Every read falls back to its default
// when the key is missing, holds another kind of value or the store is
// unavailable, so a damaged store never keeps the screen from starting.

#include <QString>

namespace tv {

class Preferences;

struct HomePreferences
{
    static inline const QString kGridZoomKey = QStringLiteral("home_grid_zoom_v1");
    static inline const QString kStartFromZeroKey = QStringLiteral("home_start_from_zero_v1");
    static inline const QString kDropAddsImagesKey = QStringLiteral("drop_adds_images_v1");
    static inline const QString kAutoAdvanceOnCopyKey = QStringLiteral("auto_advance_on_copy_v1");

    static constexpr int kMinGridZoom = 2;
    static constexpr int kMaxGridZoom = 6;
    static constexpr int kDefaultGridZoom = 5;
    static constexpr bool kDefaultStartFromZero = true;
    static constexpr bool kDefaultDropAddsImages = false;
    static constexpr bool kDefaultAutoAdvanceOnCopy = true;

    static int clampGridZoom(double columns);

    static int loadHomeGridZoom(const Preferences *prefs);
    // Writes the columns as a whole number within 2..6; false when the
    // store refused it.
    static bool saveHomeGridZoom(Preferences *prefs, double columns);

    static bool loadHomeStartFromZero(const Preferences *prefs);
    static bool loadDropAddsImages(const Preferences *prefs);
    static bool loadAutoAdvanceOnCopy(const Preferences *prefs);
};

} // namespace tv
