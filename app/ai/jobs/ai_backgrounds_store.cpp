/*
 * Keeps two lists of backgrounds as JSON text in the preferences, one for generated pictures and
 * one for pictures picked from disk, beside a fixed table of built-in ones. Both stores share one
 * reader and one writer: loading drops entries whose file is gone and saves the shortened list at
 * once, so even a read can write to the preferences. Adding and removing load the list, change it
 * and save it whole. A generated picture is written to disk before its entry is saved, and its
 * file goes with it on removal; removing a picked one changes the list alone.
 */
#include "app/ai/jobs/ai_backgrounds_store.h"

#include "app/ai/jobs/ai_store_files.h"
#include "app/core/clock.h"
#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

const QString kAiPrefix = u"AiBackgroundsStore: "_s;
const QString kUserPrefix = u"UserBackgroundsStore: "_s;

// Only these three fields are stored. The category and the two flags are set again by the store
// that loads the entry, so a change to them in memory does not survive a save.
nlohmann::json toJson(const QList<AiBackground> &backgrounds)
{
    nlohmann::json list = nlohmann::json::array();
    for (const AiBackground &background : backgrounds)
        list.push_back({{"id", background.id.toStdString()},
                        {"name", background.name.toStdString()},
                        {"path", background.path.toStdString()}});
    return list;
}

// An entry as parsed, before defaults: the path is required, while a missing id or name stays
// unset so that each store can fill in its own.
struct StoredBackground
{
    QString path;
    std::optional<QString> id;
    std::optional<QString> name;
};

AiStoreEntries<StoredBackground> storedBackgrounds(const Preferences &preferences, const QString &key)
{
    return readAiStoreEntries<StoredBackground>(
        preferences.getString(key).value_or(QString()),
        [](const JsonFields &fields) -> std::optional<StoredBackground> {
            const QString path = fields.text("path");
            if (path.isEmpty())
                return std::nullopt;
            return StoredBackground {path, fields.optionalText("id"), fields.optionalText("name")};
        });
}

void saveBackgrounds(Preferences &preferences, const QString &key, const QList<AiBackground> &backgrounds,
                     const QString &prefix)
{
    // The stored list is parsed again just before it is replaced, to fetch the entries that could
    // not be read; they are handed on with the new list so that a save does not lose them.
    saveAiStoreList(preferences, key, toJson(backgrounds), storedBackgrounds(preferences, key).unreadable, prefix);
}

// Entries without a path, or whose file is gone, are dropped (and the list
// saved without them); the others get their defaults.
template<typename MakeDefaults>
QList<AiBackground> loadBackgrounds(Preferences &preferences, const QString &key, const QString &prefix,
                                    MakeDefaults defaults)
{
    AiStoreEntries<StoredBackground> stored = storedBackgrounds(preferences, key);
    // Noted before the save below can replace the stored text.
    if (!stored.error.isEmpty())
        noteUnreadableAiStore(preferences, key, prefix, stored.error, stored.whole);
    QList<AiBackground> kept;
    for (const StoredBackground &entry : stored.read)
        if (QFileInfo::exists(entry.path))
            kept.append(defaults(entry.path, entry.id, entry.name));
    // Writes only when something was dropped: with five entries read and one file gone, 4 < 5
    // saves the four. A list that is still complete costs no write.
    if (stored.invalid > 0 || kept.size() < stored.read.size())
        saveBackgrounds(preferences, key, kept, prefix);
    return kept;
}

} // namespace

QList<AiBackground> AiBackground::builtIns()
{
    // The id is also the file name: "route66" gives "assets/backgrounds/route66.jpg", so an id and
    // its picture must be renamed together.
    auto builtIn = [](const char *id, const QString &name, BackgroundCategory category, bool grey) {
        return AiBackground {QString::fromLatin1(id),
                             name,
                             u"assets/backgrounds/"_s + QString::fromLatin1(id) + u".jpg"_s,
                             category,
                             true,
                             grey};
    };
    return {
        builtIn("studio_white", tv::tr(u"סטודיו לבן (שחור-לבן)"_s), BackgroundCategory::studio, true),
        builtIn("forest_path", tv::tr(u"שדרת עצים"_s), BackgroundCategory::nature, false),
        builtIn("neon_circle", tv::tr(u"עיגול ניאון"_s), BackgroundCategory::neon, false),
        builtIn("neon_tunnel", tv::tr(u"מנהרת ניאון"_s), BackgroundCategory::neon, false),
        builtIn("city_1930s", tv::tr(u"רחוב שנות ה-30"_s), BackgroundCategory::vintage, false),
        builtIn("route66", tv::tr(u"רוט 66"_s), BackgroundCategory::vintage, false),
    };
}

AiBackground AiBackground::generated(QString id, QString name, QString path)
{
    return AiBackground {std::move(id), std::move(name), std::move(path), BackgroundCategory::ai, false, false};
}

std::optional<QByteArray> AiBackground::loadBytes(const QString &dataFolder) const
{
    QString file = path;
    if (isAsset) {
        // The assets lie in bin/data beside libapp.so; the program's folder
        // holds bin/data.
        const QString root = dataFolder.isEmpty() ? QCoreApplication::applicationDirPath() + u"/data"_s : dataFolder;
        // An asset path is relative and needs the root in front; other backgrounds carry a path
        // that is opened as it stands.
        file = root + QLatin1Char('/') + path;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file that opens but holds nothing gives an empty array, not nullopt.
    return in.readAll();
}

// The preferences and the clock are held by reference and must outlive the store.
AiBackgroundsStore::AiBackgroundsStore(Preferences &preferences, QString supportFolder, Clock &clock)
    : m_preferences(preferences)
    , m_supportFolder(std::move(supportFolder))
    , m_clock(clock)
{
}

QString AiBackgroundsStore::directory() const
{
    const QString folder = m_supportFolder + u"/ai_backgrounds"_s;
    // mkpath also succeeds when the folder is there already, so this can be called before each
    // write.
    return QDir().mkpath(folder) ? folder : QString();
}

Result<AiBackground> AiBackgroundsStore::add(const QByteArray &bytes, const QString &mimeType,
                                             const QString &name) const
{
    const QString folder = directory();
    if (folder.isEmpty())
        return ResultFailure(GeneralFailure(u"the folder of AI backgrounds cannot be made"_s));
    // Matches part of the text, so "image/png" gives png; "image/jpeg", an empty type or an
    // unknown one falls through to jpg. The bytes themselves are not looked at.
    const QString extension = mimeType.contains(QLatin1String("png")) ? u"png"_s
        : mimeType.contains(QLatin1String("webp"))                    ? u"webp"_s
                                                                      : u"jpg"_s;
    const QString id = u"ai_"_s + aiUniqueStamp(m_clock);
    const QString path = folder + QLatin1Char('/') + id + QLatin1Char('.') + extension;
    QString why;
    // The file must exist before the list names it, because load() drops entries without a file.
    // When writing fails, the list is left as it was.
    if (!writeFileDurably(path, bytes, &why))
        return ResultFailure(GeneralFailure(why));
    AiBackground background = AiBackground::generated(id, name, path);
    QList<AiBackground> list = load();
    list.prepend(background);
    save(list);
    return ResultSuccess(std::move(background));
}

QList<AiBackground> AiBackgroundsStore::load() const
{
    return loadBackgrounds(m_preferences, QString::fromLatin1(kPreferencesKey), kAiPrefix,
                           [](const QString &path, std::optional<QString> id, std::optional<QString> name) {
                               // An entry stored without an id gets one made from its path, so it
                               // does not depend on its place in the list.
                               return AiBackground::generated(id.value_or(u"ai_"_s + aiPathHash(path)),
                                                              name.value_or(u"AI"_s), path);
                           });
}

void AiBackgroundsStore::save(const QList<AiBackground> &backgrounds) const
{
    saveBackgrounds(m_preferences, QString::fromLatin1(kPreferencesKey), backgrounds, kAiPrefix);
}

void AiBackgroundsStore::remove(const QString &id) const
{
    QList<AiBackground> list = load();
    // The path is put together here instead of through directory(), so removing does not create
    // the folder.
    const QString folder = m_supportFolder + u"/ai_backgrounds"_s;
    QList<AiBackground> kept;
    for (const AiBackground &background : list) {
        if (background.id == id)
            removeFileInsideFolder(background.path, folder);
        else
            kept.append(background);
    }
    save(kept);
}

UserBackgroundsStore::UserBackgroundsStore(Preferences &preferences)
    : m_preferences(preferences)
{
}

QString UserBackgroundsStore::fileStem(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot: "beach.old.jpg" gives "beach.old". A dot in first place, as in
    // ".hidden", or no dot at all (-1) keeps the whole name.
    return dot > 0 ? name.left(dot) : name;
}

std::optional<AiBackground> UserBackgroundsStore::add(const QString &path) const
{
    QList<AiBackground> list = load();
    // Paths are compared as text, character for character. Entries whose file had gone were
    // dropped by load(), so such a path can be added again once the file is back.
    for (const AiBackground &background : list)
        if (background.path == path)
            return std::nullopt;
    AiBackground background {u"user_"_s + aiPathHash(path), fileStem(path), path,
                             BackgroundCategory::other,     false,          false};
    // Picked pictures go to the end and keep the order of picking, unlike generated ones, which go
    // to the front.
    list.append(background);
    save(list);
    return background;
}

QList<AiBackground> UserBackgroundsStore::load() const
{
    return loadBackgrounds(m_preferences, QString::fromLatin1(kPreferencesKey), kUserPrefix,
                           [](const QString &path, std::optional<QString> id, std::optional<QString> name) {
                               // The defaults apply just to fields missing from the entry; the
                               // "user_" id written by add() is read back unchanged.
                               return AiBackground {id.value_or(aiPathHash(path)),
                                                    name.value_or(fileStem(path)),
                                                    path,
                                                    BackgroundCategory::other,
                                                    false,
                                                    false};
                           });
}

void UserBackgroundsStore::save(const QList<AiBackground> &backgrounds) const
{
    saveBackgrounds(m_preferences, QString::fromLatin1(kPreferencesKey), backgrounds, kUserPrefix);
}

void UserBackgroundsStore::remove(const QString &id) const
{
    QList<AiBackground> kept;
    for (const AiBackground &background : load())
        if (background.id != id)
            kept.append(background);
    save(kept);
}

} // namespace tv
