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

std::optional<nlohmann::json> loadAiStoreList(Preferences &preferences, const QString &key, const QString &logPrefix)
{
    const QString text = preferences.getString(key).value_or(QString());
    if (text.isEmpty())
        return nlohmann::json::array();
    nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    QString why;
    if (list.is_discarded() || !list.is_array()) {
        why = QStringLiteral("the stored text is not a JSON list");
    } else {
        for (const auto &entry : list)
            if (!entry.is_object())
                why = QStringLiteral("an entry is not a JSON object");
    }
    if (why.isEmpty())
        return list;
    logLine(logPrefix + QStringLiteral("load failed: ") + why);
    // Kept before any later save writes a new list in its place.
    const QString aside = key + QStringLiteral(".unreadable");
    if (preferences.getString(aside) != text)
        preferences.setString(aside, text);
    return std::nullopt;
}

void saveAiStoreList(Preferences &preferences, const QString &key, const nlohmann::json &list, const QString &logPrefix)
{
    try {
        if (!preferences.setString(key, QString::fromStdString(list.dump())))
            logLine(logPrefix + QStringLiteral("save failed: the preferences cannot be written"));
    } catch (const std::exception &e) {
        logLine(logPrefix + QStringLiteral("save failed: ") + QString::fromUtf8(e.what()));
    }
}

bool removeFileInsideFolder(const QString &path, const QString &folder)
{
    const QFileInfo file(path);
    if (path.isEmpty() || file.isSymLink() || !file.isFile())
        return false;
    const QString folderPath = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folderPath.isEmpty() || parent != folderPath)
        return false;
    return QFile::remove(file.absoluteFilePath());
}

QString aiPathHash(const QString &path)
{
    // FNV-1a over the UTF-8 bytes: stable across runs and builds.
    quint64 hash = 1469598103934665603ull;
    for (char byte : path.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return QString::number(hash);
}

} // namespace tv
