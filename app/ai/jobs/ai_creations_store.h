#pragma once

// Every finished AI result, with its own copy of the picture and a reduced
// "before" photo, in the "ai_creations" folder; the list lives in the
// preferences and is read again for every operation.

#include "app/core/result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tv {

class Clock;
class Preferences;

struct AiCreation
{
    QString id;
    QString path;
    QString title;
    QString kind = QStringLiteral("style"); // "style", "fix" or "background"
    QDateTime created = {};
    std::optional<QString> source = {};
    std::optional<QString> before = {};

    nlohmann::json toJson() const;
    // None for an entry without a path; throws JsonFieldError on a value of
    // the wrong kind or a "created" outside the range of a date.
    static std::optional<AiCreation> fromJson(const nlohmann::json &object);

    friend bool operator==(const AiCreation &, const AiCreation &) = default;
};

class AiCreationsStore
{
public:
    static constexpr const char *kPreferencesKey = "ai_creations.v1";
    // Longer side of the kept before photo.
    static constexpr int kBeforeLongSide = 1600;

    AiCreationsStore(Preferences &preferences, QString supportFolder, Clock &clock);

    QString directory() const;
    // Copies the result (".png" when its name ends so in any case, else
    // ".jpg") and keeps a reduced before photo; a failed copy fails.
    QCoro::Task<Result<AiCreation>> add(QString resultPath, QString beforeSource, QString kind, QString sourceName,
                                        QString title) const;
    // At most 1600 px on the longer side, never enlarged, JPEG quality 88
    // encoded on a worker; false (and a log line) when it cannot be made.
    static QCoro::Task<bool> keepBeforePhoto(QString sourcePath, QString targetPath);
    // The readable entries whose file is there; a stored entry that cannot
    // be read stays in the stored list through every later save.
    QList<AiCreation> load() const;
    void save(const QList<AiCreation> &creations) const;
    // Deletes the files of that id (only inside the folder) and the entries.
    void remove(const QString &id) const;

private:
    Preferences &m_preferences;
    QString m_supportFolder;
    Clock &m_clock;
};

} // namespace tv
