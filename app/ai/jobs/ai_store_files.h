#pragma once

// What the AI stores share: time stamps that never repeat, the stored lists
// in the preferences (what cannot be read kept before anything replaces it),
// and deleting only what lies in a store's own folder.

#include "app/core/json_fields.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tv {

class Clock;
class Preferences;

// Milliseconds since the epoch; a second stamp of the same millisecond gets
// "_1", "_2", … after it, so two results that finish together never share a
// file name or an id.
QString aiUniqueStamp(const Clock &clock);

// One stored list, entry by entry: the entries read, how many were
// invalid by the format's own rule (no path), and those that could not be
// read (a value of the wrong kind), kept as they were stored so every save
// writes them again: an entry this program cannot read is not the user's
// to lose. whole is the error of text that is not a JSON list at all.
template<typename T> struct AiStoreEntries
{
    QList<T> read;
    int invalid = 0;
    std::vector<nlohmann::json> unreadable;
    QString error;
    bool whole = false;
};

template<typename T, typename Read> AiStoreEntries<T> readAiStoreEntries(const QString &text, Read read)
{
    AiStoreEntries<T> entries;
    if (text.isEmpty())
        return entries;
    const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        entries.error = QStringLiteral("the stored text is not a JSON list");
        entries.whole = true;
        return entries;
    }
    JsonEntries<T, nlohmann::json> found = readJsonEntries<T>(
        list, FailedEntry::isKeptAside, [&read](const nlohmann::json &entry) { return read(JsonFields(entry)); });
    entries.read = std::move(found.read);
    entries.invalid = found.invalid;
    entries.unreadable = std::move(found.unreadable);
    entries.error = std::move(found.firstError);
    return entries;
}

// The log line prefix + "load failed: " + why, and the stored text kept
// under key + ".unreadable" before any later save replaces it (a text with
// only some entries unread does not replace one kept there already).
void noteUnreadableAiStore(Preferences &preferences, const QString &key, const QString &logPrefix, const QString &why,
                           bool whole);
// Writes list followed by the entries carried over unread.
void saveAiStoreList(Preferences &preferences, const QString &key, nlohmann::json list,
                     const std::vector<nlohmann::json> &carried, const QString &logPrefix);

// Deletes path only when it is a plain file directly inside folder (after
// resolving both; a link is never followed); false otherwise.
bool removeFileInsideFolder(const QString &path, const QString &folder);

// A stable decimal hash of a path (the default ids of stored backgrounds).
QString aiPathHash(const QString &path);

} // namespace tv
