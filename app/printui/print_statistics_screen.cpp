#include "app/printui/print_statistics_screen.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

PrintStatisticsScreen::PrintStatisticsScreen(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"סטטיסטיקות הדפסה"_s); }, parent)
{
    setObjectName(u"printStatisticsScreen"_s);
}

} // namespace tv
