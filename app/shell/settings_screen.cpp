#include "app/shell/settings_screen.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

SettingsScreen::SettingsScreen(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"הגדרות"_s); }, parent)
{
    setObjectName(u"settingsScreen"_s);
}

} // namespace tv
