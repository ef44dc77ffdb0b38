#pragma once

// The display mode the user chose (system, light, dark), kept in
// "theme_mode". Start-up creates it with system, loads it and registers it.

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace tv {

class Preferences;

enum class ThemeModeSetting { system, light, dark };

// How the root picks between the light and the dark theme.
enum class ThemeMode { followSystem, alwaysLight, alwaysDark };

// What is stored: "light", "dark", and "system" (any other text also reads
// as system).
QString storedText(ThemeModeSetting mode);
// "ThemeModeSetting.system": the text form of the value.
QString toString(ThemeModeSetting mode);
// The mode's title and description, translated now.
QString themeModeTitle(ThemeModeSetting mode);
QString themeModeDescription(ThemeModeSetting mode);

class ThemeSettingsStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    ThemeModeSetting mode() const { return m_mode; }
    ThemeMode themeMode() const;

    // Keeps the preferences instance, then reads the stored mode.
    QCoro::Task<> load(Preferences *prefs);
    // "light" and "dark" exactly; any other text is system. An absent key
    // changes nothing and tells nobody.
    void readThemeMode();
    // A different mode is set, stored (when the preferences are there) and
    // told; the same mode again does nothing.
    QCoro::Task<> setThemeMode(ThemeModeSetting mode);

signals:
    void changed();

private:
    ThemeModeSetting m_mode = ThemeModeSetting::system;
    QPointer<Preferences> m_prefs;
};

} // namespace tv
