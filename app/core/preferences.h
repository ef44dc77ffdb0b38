#pragma once

// The one key-value store of the application: a JSON file in the
// application support folder, held in memory, with typed reads (a read of
// the wrong kind is "absent") and coalesced atomic writes.

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace tv {

// Used on the GUI thread only.
class Preferences : public QObject
{
    Q_OBJECT
public:
    // Loads (or starts empty) from the given file. A file that cannot be
    // parsed is moved aside and kept, never overwritten.
    explicit Preferences(QString filePath, QObject *parent = nullptr);
    ~Preferences() override; // writes what is pending

    // The store of the running app (registered at start-up); tests make
    // their own.
    static QString defaultFilePath();

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Each change is kept in memory at once and written soon after, with
    // other changes of the same moment; false when the store is unusable
    // (its file could not be read, or could not be moved aside when it did
    // not parse) or the value cannot be stored (a double that is not finite).
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    bool clearAll();

    QStringList keys() const;
    bool contains(const QString &key) const;

    // Writes pending changes now (also at the application's quit and in the
    // destructor); false when the file could not be written.
    bool flush();

    const QString &filePath() const { return m_filePath; }

signals:
    void changed();

private:
    void load();
    void moveAsideUnparsable();
    void removeLeftoverTemporaryFiles();
    bool store(const QString &key, nlohmann::json value);
    void markDirty();
    bool writeFile(QString *error);

    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_filePath;
};

} // namespace tv
