#pragma once

// The backgrounds a person can be put on: six pictures shipped with the
// application, those the AI service generated (kept in the "ai_backgrounds"
// folder), and pictures the user picked from disk (left where they are).
// The stores hold nothing in memory: every operation reads the list from
// the preferences again and writes the whole list back.

#include "app/core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tv {

class Clock;
class Preferences;

enum class BackgroundCategory { studio, nature, neon, vintage, ai, other };

struct AiBackground
{
    QString id;
    QString name; // a UI text
    QString path; // "assets/backgrounds/…" for a built-in one, else a file
    BackgroundCategory category = BackgroundCategory::other;
    bool isAsset = false;
    bool blackAndWhite = false; // the composite on it turns grey

    static QList<AiBackground> builtIns();
    static AiBackground generated(QString id, QString name, QString path);
    // Built-in ones from the application's data folder (its "assets"
    // beside libapp.so, or the given folder); none when unreadable.
    std::optional<QByteArray> loadBytes(const QString &dataFolder = QString()) const;

    friend bool operator==(const AiBackground &, const AiBackground &) = default;
};

class AiBackgroundsStore
{
public:
    static constexpr const char *kPreferencesKey = "ai_backgrounds.generated.v1";

    AiBackgroundsStore(Preferences &preferences, QString supportFolder, Clock &clock);

    // The folder (created when missing); empty when it cannot be made.
    QString directory() const;
    // Writes the picture (under a temporary name, then renamed) and puts it
    // first in the list.
    Result<AiBackground> add(const QByteArray &bytes, const QString &mimeType, const QString &name) const;
    QList<AiBackground> load() const;
    void save(const QList<AiBackground> &backgrounds) const;
    void remove(const QString &id) const;

private:
    Preferences &m_preferences;
    QString m_supportFolder;
    Clock &m_clock;
};

class UserBackgroundsStore
{
public:
    static constexpr const char *kPreferencesKey = "background_removal.user_backgrounds.v1";

    explicit UserBackgroundsStore(Preferences &preferences);

    // None when the path is in the list already.
    std::optional<AiBackground> add(const QString &path) const;
    QList<AiBackground> load() const;
    void save(const QList<AiBackground> &backgrounds) const;
    // The picked file itself is never touched.
    void remove(const QString &id) const;

    static QString fileStem(const QString &path);

private:
    Preferences &m_preferences;
};

} // namespace tv
