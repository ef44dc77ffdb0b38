#pragma once

// The three copy settings the settings page shows, each a self-contained
// switch card that stores its flag at once. The home screen reads them again
// when the settings page closes.

#include "app/shell/settings_screen.h"

#include <QList>
#include <QString>

namespace tv {

class Preferences;

// The same keys and defaults the home screen reads.
inline const QString kAutoAdvanceOnCopyKey = QStringLiteral("auto_advance_on_copy_v1");
inline const QString kHomeStartFromZeroKey = QStringLiteral("home_start_from_zero_v1");
inline const QString kDropAddsImagesKey = QStringLiteral("drop_adds_images_v1");

// A switch card bound to one flag of the preferences.
class PreferenceSwitchCard : public SettingsSwitchCard
{
    Q_OBJECT
public:
    PreferenceSwitchCard(Preferences *prefs, QString key, bool fallback, char32_t icon, const char16_t *title,
                         const char16_t *subtitle, QWidget *parent = nullptr);

private:
    void retranslate();

    Preferences *m_prefs;
    QString m_key;
    const char16_t *m_title;
    const char16_t *m_subtitle;
};

PreferenceSwitchCard *autoAdvanceOnCopySwitch(Preferences *prefs, QWidget *parent);
PreferenceSwitchCard *homeStartFromZeroSwitch(Preferences *prefs, QWidget *parent);
PreferenceSwitchCard *dropAddsImagesSwitch(Preferences *prefs, QWidget *parent);

// The three, in the settings page's order.
QList<QWidget *> copySettingCards(Preferences *prefs, QWidget *parent);

} // namespace tv
