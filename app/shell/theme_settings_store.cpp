/*
 * Turns the light, dark or system choice into stored text, titles and the root's theme mode, and
 * keeps that choice in step with the preferences. Loading keeps the preferences pointer and then
 * reads the key; setting changes the value in memory, writes it out and then emits changed. In
 * each switch the system case breaks out to the final return, so a value outside the enum also
 * comes out as system.
 */
#include "app/shell/theme_settings_store.h"

#include "app/core/preferences.h"
#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

namespace {
const QString kThemeModeKey = QStringLiteral("theme_mode");
}

QString storedText(ThemeModeSetting mode)
{
    switch (mode) {
    case ThemeModeSetting::light:
        return QStringLiteral("light");
    case ThemeModeSetting::dark:
        return QStringLiteral("dark");
    case ThemeModeSetting::system:
        break;
    }
    return QStringLiteral("system");
}

QString toString(ThemeModeSetting mode)
{
    return QStringLiteral("ThemeModeSetting.") + storedText(mode);
}

QString themeModeTitle(ThemeModeSetting mode)
{
    switch (mode) {
    case ThemeModeSetting::light:
        return tv::tr(u"בהיר"_s);
    case ThemeModeSetting::dark:
        return tv::tr(u"כהה"_s);
    case ThemeModeSetting::system:
        break;
    }
    return tv::tr(u"אוטומטי"_s);
}

QString themeModeDescription(ThemeModeSetting mode)
{
    switch (mode) {
    case ThemeModeSetting::light:
        return tv::tr(u"מצב בהיר תמיד"_s);
    case ThemeModeSetting::dark:
        return tv::tr(u"מצב כהה תמיד"_s);
    case ThemeModeSetting::system:
        break;
    }
    return tv::tr(u"עוקב אחרי הגדרות המערכת"_s);
}

ThemeMode ThemeSettingsStore::themeMode() const
{
    switch (m_mode) {
    case ThemeModeSetting::light:
        return ThemeMode::alwaysLight;
    case ThemeModeSetting::dark:
        return ThemeMode::alwaysDark;
    case ThemeModeSetting::system:
        break;
    }
    return ThemeMode::followSystem;
}

QCoro::Task<> ThemeSettingsStore::load(Preferences *prefs)
{
    m_prefs = prefs;
    readThemeMode();
    co_return;
}

void ThemeSettingsStore::readThemeMode()
{
    // Before load, or once the preferences object is destroyed, the QPointer is null and the mode
    // in memory stays.
    if (!m_prefs)
        return;
    const auto stored = m_prefs->getString(kThemeModeKey);
    if (!stored)
        return;
    if (*stored == QStringLiteral("light"))
        m_mode = ThemeModeSetting::light;
    else if (*stored == QStringLiteral("dark"))
        m_mode = ThemeModeSetting::dark;
    else
        m_mode = ThemeModeSetting::system;
    // A key that is present is told even when it gives the mode already held.
    emit changed();
}

QCoro::Task<> ThemeSettingsStore::setThemeMode(ThemeModeSetting mode)
{
    if (mode == m_mode)
        co_return;
    // Set before the signal, so a slot that reads mode() or themeMode() sees the new choice.
    m_mode = mode;
    if (m_prefs)
        m_prefs->setString(kThemeModeKey, storedText(mode));
    emit changed();
}

} // namespace tv
