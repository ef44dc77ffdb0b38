#include "app/gallery/enlargements_screen.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

EnlargementsScreen::EnlargementsScreen(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"הגדלות"_s); }, parent)
{
    setObjectName(u"enlargementsScreen"_s);
}

} // namespace tv
