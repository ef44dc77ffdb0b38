#pragma once

// Clearing the app's local data from the settings screen: every preference
// (in memory and in its file) and the two data folders of the app's own,
// "vornel_cache" in the support folder and "vornel_temp" in the private
// temporary root. Nothing outside these is touched: links are removed as
// links, never followed, and the shared system temporary folder is never
// looked at.

#include "app/core/result.h"

#include <QString>

namespace tv {

class Preferences;

inline constexpr const char *kCleanupCacheFolder = "vornel_cache";
inline constexpr const char *kCleanupTempFolder = "vornel_temp";

struct LocalDataFolders
{
    QString support; // the app's support folder
    QString temporary; // the app's private temporary root
};

// Where the running app keeps them (platform/app_folders).
LocalDataFolders appLocalDataFolders();

// Success only when the preferences are empty and written, and both folders
// are gone (or never existed); else a failure naming what stayed.
Result<> clearLocalDataFiles(Preferences &prefs, const LocalDataFolders &folders);

} // namespace tv
