/*
 * Holds the shared plumbing of stores that keep their lists as JSON text in the preferences and
 * their files in a folder of their own. A store that fails to read its list sets the raw text
 * aside before it saves again, and the entries it could not parse are handed back on saving and
 * written along. File deletion compares resolved folders first.
 */
#include "app/ai/jobs/ai_store_files.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace tv {

QString aiUniqueStamp(const Clock &clock)
{
    static std::mutex guard;
    static qint64 lastMs = -1;
    static int repeats = 0;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    std::lock_guard lock(guard);
    if (ms == lastMs)
        return QString::number(ms) + QLatin1Char('_') + QString::number(++repeats);
    lastMs = ms;
    repeats = 0;
    return QString::number(ms);
}

// A wholly unreadable text replaces an older copy set aside unless both are equal; a partly
// unreadable one is written only while nothing, or an empty text, is kept there.
void noteUnreadableAiStore(Preferences &preferences, const QString &key, const QString &logPrefix, const QString &why,
                           bool whole)
{
    logLine(logPrefix + QStringLiteral("load failed: ") + why);
    const QString text = preferences.getString(key).value_or(QString());
    const QString aside = key + QStringLiteral(".unreadable");
    const std::optional<QString> kept = preferences.getString(aside);
    // A list whose unread entries travel on in it never pushes out text
    // that was kept aside whole.
    if (kept == text || (!whole && kept && !kept->isEmpty()))
        return;
    preferences.setString(aside, text);
}

void saveAiStoreList(Preferences &preferences, const QString &key, nlohmann::json list,
                     const std::vector<nlohmann::json> &carried, const QString &logPrefix)
{
    try {
        for (const nlohmann::json &entry : carried)
            list.push_back(entry);
        // The text is built before the preferences are touched, so a dump that throws, for example
        // on invalid UTF-8, leaves the stored list as it was.
        if (!preferences.setString(key, QString::fromStdString(list.dump())))
            logLine(logPrefix + QStringLiteral("save failed: the preferences cannot be written"));
    } catch (const std::exception &e) {
        logLine(logPrefix + QStringLiteral("save failed: ") + QString::fromUtf8(e.what()));
    }
}

bool removeFileInsideFolder(const QString &path, const QString &folder)
{
    const QFileInfo file(path);
    // The link test is needed because isFile() follows links and would accept one that points to a
    // file.
    if (path.isEmpty() || file.isSymLink() || !file.isFile())
        return false;
    const QString folderPath = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a missing folder, and without this test two missing folders
    // would compare equal. A file in a subfolder is refused too.
    if (folderPath.isEmpty() || parent != folderPath)
        return false;
    return QFile::remove(file.absoluteFilePath());
}

QString aiPathHash(const QString &path)
{
    // FNV-1a over the UTF-8 bytes: stable across runs and builds.
    quint64 hash = 1469598103934665603ull;
    for (char byte : path.toUtf8()) {
        // The cast keeps bytes from 0x80 up, as in Hebrew names, from being sign-extended into the
        // upper bits.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return QString::number(hash);
}

} // namespace tv
