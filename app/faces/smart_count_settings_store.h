#pragma once

// The one holder of the smart-count settings for the run: it reads the
// stored settings once, and every change made on the rules page goes
// through save, which tells the listeners at once and writes the
// preferences. The composition root makes it on first use and hands it to
// the rules page, the copy-count dialog and the home screen.

#include "app/faces/smart_count_settings.h"

#include <QObject>

namespace tv {

class Preferences;

class SmartCountSettingsStore : public QObject
{
    Q_OBJECT
public:
    inline static const QString kKey = QStringLiteral("smart_count_settings_v1");

    explicit SmartCountSettingsStore(Preferences &prefs, QObject *parent = nullptr);

    const SmartCountSettings &settings() const { return m_settings; }
    bool loaded() const { return m_loaded; }

    // The first call reads the stored settings (a failure is logged once
    // and keeps the current ones, the stored text untouched); later calls
    // read nothing.
    const SmartCountSettings &load();
    // Takes the settings at once, also when the write fails (logged).
    void save(const SmartCountSettings &settings);
    void restoreDefaults() { save(SmartCountSettings::defaults()); }

signals:
    // Every new settings value, equal or not.
    void changed();

private:
    Preferences &m_prefs;
    SmartCountSettings m_settings = SmartCountSettings::defaults();
    bool m_loaded = false;
};

} // namespace tv
