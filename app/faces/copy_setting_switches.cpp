/*
 * Builds switch cards that load one flag from the preferences when made and write it back on each
 * toggle. The three factory functions supply key, default, icon and Hebrew texts, and
 * copySettingCards collects their cards in a list. Each card then works on its own through the
 * Preferences pointer it was given.
 */
#include "app/faces/copy_setting_switches.h"

#include "app/core/preferences.h"
#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

PreferenceSwitchCard::PreferenceSwitchCard(Preferences *prefs, QString key, bool fallback, char32_t icon,
                                           const char16_t *title, const char16_t *subtitle, QWidget *parent)
    : SettingsSwitchCard(icon, parent)
    , m_prefs(prefs)
    , m_key(std::move(key))
    , m_title(title)
    , m_subtitle(subtitle)
{
    // Uses m_key, since key was moved from above.
    setObjectName(m_key);
    // Done before toggled is connected, so loading the value does not write it back. A stored
    // false wins over a fallback of true; with null prefs the card shows the fallback and toggles
    // are not stored.
    setChecked(m_prefs ? m_prefs->getBool(m_key).value_or(fallback) : fallback);
    connect(this, &SettingsSwitchCard::toggled, this, [this](bool on) {
        if (m_prefs)
            m_prefs->setBool(m_key, on);
    });
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &PreferenceSwitchCard::retranslate);
    retranslate();
}

void PreferenceSwitchCard::retranslate()
{
    // The Hebrew source is looked up afresh after each language change, so the card keeps both
    // pointers; they must outlive it, as the string literals passed below do.
    setTexts(tv::tr(QString::fromUtf16(m_title)), tv::tr(QString::fromUtf16(m_subtitle)));
}

PreferenceSwitchCard *autoAdvanceOnCopySwitch(Preferences *prefs, QWidget *parent)
{
    return new PreferenceSwitchCard(prefs, kAutoAdvanceOnCopyKey, true, 0xE5E1, u"מעבר אוטומטי לתמונה הבאה",
                                    u"אחרי הקלדת מספר עותקים במקלדת, הסימון יקפוץ לתמונה הבאה", parent);
}

PreferenceSwitchCard *homeStartFromZeroSwitch(Preferences *prefs, QWidget *parent)
{
    return new PreferenceSwitchCard(prefs, kHomeStartFromZeroKey, true, 0xE3D0, u"התחל כל תמונה מ-0 עותקים",
                                    u"כשמכובה, תמונות חדשות יתחילו עם עותק אחד (1) כל אחת", parent);
}

PreferenceSwitchCard *dropAddsImagesSwitch(Preferences *prefs, QWidget *parent)
{
    // Off until the user turns it on, unlike the other two.
    return new PreferenceSwitchCard(
        prefs, kDropAddsImagesKey, false, 0xE146, u"גרירת תמונות מוסיפה למסך",
        u"תמונות שגוררים נוספות לתמונות שכבר במסך במקום להחליף אותן. גרירה של אותה תמונה שוב מוסיפה עותק", parent);
}

QList<QWidget *> copySettingCards(Preferences *prefs, QWidget *parent)
{
    return {autoAdvanceOnCopySwitch(prefs, parent), homeStartFromZeroSwitch(prefs, parent),
            dropAddsImagesSwitch(prefs, parent)};
}

} // namespace tv
