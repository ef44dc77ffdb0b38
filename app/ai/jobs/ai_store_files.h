#pragma once

// What the AI stores share: time stamps that never repeat, the stored lists
// in the preferences (an unreadable one kept aside before anything replaces
// it), and deleting only what lies in a store's own folder.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tv {

class Clock;
class Preferences;

// Milliseconds since the epoch; a second stamp of the same millisecond gets
// "_1", "_2", … after it, so two results that finish together never share a
// file name or an id.
QString aiUniqueStamp(const Clock &clock);

// The list stored under key: empty when missing; none when it cannot be read
// (then the log line prefix + "load failed: " + why, and the text is kept
// under key + ".unreadable" before any later save replaces it).
std::optional<nlohmann::json> loadAiStoreList(Preferences &preferences, const QString &key, const QString &logPrefix);
void saveAiStoreList(Preferences &preferences, const QString &key, const nlohmann::json &list,
                     const QString &logPrefix);

// Deletes path only when it is a plain file directly inside folder (after
// resolving both; a link is never followed); false otherwise.
bool removeFileInsideFolder(const QString &path, const QString &folder);

// A stable decimal hash of a path (the default ids of stored backgrounds).
QString aiPathHash(const QString &path);

} // namespace tv
