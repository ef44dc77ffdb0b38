/*
 * Keeps preferences as one JSON object in memory and saves it to a file after changes. The
 * constructor loads the file, getters read the memory copy, and setters go through store(), which
 * calls markDirty() when a value really changes. That starts a short timer whose timeout calls
 * flush(); quitting and destruction flush as well. A file that cannot be parsed is renamed aside.
 * If it cannot be opened or renamed, the store becomes unusable for the rest of its life and
 * refuses changes, so the file stays as it is.
 */
#include "app/core/preferences.h"

#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/preferences_file.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace tv {

using json = nlohmann::json;

namespace {

// Changes of one moment (a slider drag, a screen saving several keys) become
// one write; a crash loses at most this much.
constexpr int kCoalesceMs = 100;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string keyOf(const QString &key)
{
    return key.toStdString();
}

} // namespace

struct Preferences::Impl
{
    json values = json::object();
    // False after an unparsable file could not be moved aside: writing would
    // destroy it, so the store keeps its changes in memory only.
    bool usable = true;
    // True from a change until a write succeeds; a failed write leaves it set, so a later flush()
    // tries again.
    bool dirty = false;
    // Limits a run of failed writes to one log line; the next successful write rearms it.
    bool writeFailureLogged = false;
    QTimer writeTimer;
};

QString Preferences::defaultFilePath()
{
    return platform::appFolderPath(platform::AppFolder::Support) + QStringLiteral("/preferences.json");
}

Preferences::Preferences(QString filePath, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
    , m_filePath(std::move(filePath))
{
    d->writeTimer.setSingleShot(true);
    d->writeTimer.setInterval(kCoalesceMs);
    connect(&d->writeTimer, &QTimer::timeout, this, [this] { flush(); });
    // Without an application object there is no quit signal to connect to, and the destructor's
    // flush() is the last one.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    load();
}

Preferences::~Preferences()
{
    flush();
}

void Preferences::load()
{
    const QFileInfo info(m_filePath);
    // Runs before the existence check, so leftovers are cleared even when the preferences file
    // itself is missing.
    removeLeftoverTemporaryFiles();
    QFile file(m_filePath);
    // A missing file is a normal first run: the store is empty, usable and not dirty, so nothing
    // is written until something changes.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not unparsable: the file may be fine, so it must not
        // be replaced by an empty store.
        d->usable = false;
        logLine(QStringLiteral("ERROR: Preferences - cannot read %1 (%2); changes in this run are not saved")
                    .arg(m_filePath, file.errorString()));
        return;
    }
    // An oversized file is treated like an unparsable one, without reading it into memory.
    if (file.size() > kMaxPreferencesFileBytes) {
        file.close();
        moveAsideUnparsable();
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (std::optional<json> parsed = parsePreferencesFile(bytes)) {
        d->values = std::move(*parsed);
        return;
    }
    moveAsideUnparsable();
}

void Preferences::moveAsideUnparsable()
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(m_filePath);
    for (int attempt = 1; attempt < 100; ++attempt) {
        // The first attempt uses the bare time stamp; names already taken lead to "-2", "-3" and
        // so on up to "-99".
        QString aside = m_filePath + QStringLiteral(".unreadable-") + stamp;
        if (attempt > 1)
            aside += u'-' + QString::number(attempt);
        const QByteArray to = QFile::encodeName(aside);
        // RENAME_NOREPLACE: an earlier kept file is never overwritten either.
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            logLine(QStringLiteral("ERROR: Preferences - %1 could not be read as preferences; it is kept as %2 "
                                   "and the application starts with empty preferences")
                        .arg(m_filePath, aside));
            return;
        }
        // Only a taken name is worth another attempt. Any other error ends the search and locks
        // the store, leaving the file where it is.
        if (errno != EEXIST) {
            d->usable = false;
            logLine(QStringLiteral("ERROR: Preferences - %1 could not be read as preferences and could not be "
                                   "moved aside (%2); changes in this run are not saved")
                        .arg(m_filePath, errnoText(errno)));
            return;
        }
    }
    // Reached only when all 99 names were taken.
    d->usable = false;
    logLine(QStringLiteral("ERROR: Preferences - %1 could not be read as preferences and could not be moved aside; "
                           "changes in this run are not saved")
                .arg(m_filePath));
}

void Preferences::removeLeftoverTemporaryFiles()
{
    removeDurableWriteLeftovers(m_filePath);
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    auto it = d->values.find(keyOf(key));
    // A value of another kind reads as absent, so callers cannot tell it from a missing key. The
    // other typed getters follow the same rule.
    if (it == d->values.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    auto it = d->values.find(keyOf(key));
    if (it == d->values.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    auto it = d->values.find(keyOf(key));
    if (it == d->values.end() || !it->is_number_integer())
        return std::nullopt;
    // The JSON library keeps large positive numbers as unsigned. 9223372036854775808 is one more
    // than qint64 holds and would come out negative, so it reads as absent.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    auto it = d->values.find(keyOf(key));
    // Integers are not converted: a 3 stored with setInt gives nothing here, so a key must be read
    // with the kind it was written with.
    if (it == d->values.end() || !it->is_number_float())
        return std::nullopt;
    return it->get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    auto it = d->values.find(keyOf(key));
    if (it == d->values.end() || !it->is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(it->size()));
    for (const json &element : *it) {
        // One element that is not text voids the whole list, rather than returning a list with
        // silent gaps.
        if (!element.is_string())
            return std::nullopt;
        out << QString::fromStdString(element.get<std::string>());
    }
    return out;
}

bool Preferences::store(const QString &key, json value)
{
    if (!d->usable)
        return false;
    // For a new key this inserts null. The setters never pass null, so the kinds differ below and
    // the new value is stored.
    json &slot = d->values[keyOf(key)];
    // Same kind and same value: nothing to write. (json's == treats 1 and
    // 1.0 alike, so the kind is compared too.)
    if (slot.type() == value.type() && slot == value)
        return true;
    slot = std::move(value);
    markDirty();
    return true;
}

bool Preferences::setString(const QString &key, const QString &value)
{
    return store(key, json(value.toStdString()));
}

bool Preferences::setBool(const QString &key, bool value)
{
    return store(key, json(value));
}

bool Preferences::setInt(const QString &key, qint64 value)
{
    return store(key, json(std::int64_t(value)));
}

bool Preferences::setDouble(const QString &key, double value)
{
    // JSON has no NaN or infinity; a stored null would read back as absent.
    if (!std::isfinite(value))
        return false;
    return store(key, json(value));
}

bool Preferences::setStringList(const QString &key, const QStringList &value)
{
    json array = json::array();
    for (const QString &s : value)
        array.push_back(s.toStdString());
    return store(key, std::move(array));
}

bool Preferences::remove(const QString &key)
{
    if (!d->usable)
        return false;
    // Removing an absent key succeeds without a write or a changed() signal.
    if (d->values.erase(keyOf(key)) > 0)
        markDirty();
    return true;
}

bool Preferences::clearAll()
{
    if (!d->usable)
        return false;
    if (!d->values.empty()) {
        d->values = json::object();
        markDirty();
    }
    return true;
}

QStringList Preferences::keys() const
{
    // The JSON object is an ordered map, so the keys come out sorted, not in the order they were
    // set.
    QStringList out;
    for (auto it = d->values.begin(); it != d->values.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool Preferences::contains(const QString &key) const
{
    return d->values.contains(keyOf(key));
}

void Preferences::markDirty()
{
    d->dirty = true;
    // A running timer is not restarted, so steady changes cannot postpone the write: changes at 0,
    // 40 and 90 ms are saved together at about 100 ms.
    if (!d->writeTimer.isActive())
        d->writeTimer.start();
    // Emitted after the value and the dirty mark are in place, so a directly connected listener
    // reads the new state and may call flush().
    emit changed();
}

bool Preferences::flush()
{
    // Checked before usable, so a store with nothing to save reports success even when it could
    // not write.
    if (!d->dirty)
        return true;
    if (!d->usable)
        return false;
    // This write covers whatever the pending timeout would have saved. After a failure the timer
    // stays stopped, and the next change or explicit flush() makes the new attempt.
    d->writeTimer.stop();
    QString error;
    if (!writeFile(&error)) {
        if (!d->writeFailureLogged) {
            d->writeFailureLogged = true;
            logLine(QStringLiteral("ERROR: Preferences - cannot save %1: %2").arg(m_filePath, error));
        }
        return false;
    }
    d->writeFailureLogged = false;
    d->dirty = false;
    return true;
}

bool Preferences::writeFile(QString *error)
{
    // The whole object is written each time, so the cost of a save grows with the store and not
    // with the change.
    return writeFileDurably(m_filePath, preferencesFileText(d->values), error);
}

} // namespace tv
