/*
 * Reads the settings from one preferences text and writes them back as JSON, keeping a copy in
 * memory that callers see. load fills that copy at most once; missing, empty or unreadable text
 * leaves the defaults, or whatever save put there earlier. save replaces the copy before it
 * writes.
 */
#include "app/faces/smart_count_settings_store.h"

#include "app/core/log.h"
#include "app/core/preferences.h"

#include <nlohmann/json.hpp>

namespace tv {

using namespace Qt::StringLiterals;

SmartCountSettingsStore::SmartCountSettingsStore(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
}

const SmartCountSettings &SmartCountSettingsStore::load()
{
    if (m_loaded)
        return m_settings;
    // Set first: a failed read is not tried again.
    m_loaded = true;
    const std::optional<QString> stored = m_prefs.getString(kKey);
    if (!stored || stored->isEmpty())
        return m_settings;
    QString error;
    // Broken JSON throws, while a shape that fromJson rejects comes back as a failure; both end in
    // the one log line below.
    try {
        const auto json = nlohmann::ordered_json::parse(stored->toStdString());
        Result<SmartCountSettings> read = SmartCountSettings::fromJson(json);
        if (read.isSuccess()) {
            m_settings = read.value();
            emit changed();
            return m_settings;
        }
        error = read.failure().message;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    logLine(u"SmartCountSettingsStore: load failed: "_s + error);
    return m_settings;
}

void SmartCountSettingsStore::save(const SmartCountSettings &settings)
{
    m_settings = settings;
    emit changed();
    const QString text = QString::fromStdString(settings.toJson().dump());
    if (!m_prefs.setString(kKey, text))
        logLine(u"SmartCountSettingsStore: save failed: the preferences could not be written"_s);
}

} // namespace tv
