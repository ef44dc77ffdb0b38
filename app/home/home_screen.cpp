#include "app/home/home_screen.h"

#include "app/core/texts.h"

namespace tv {

using namespace Qt::StringLiterals;

HomeScreen::HomeScreen(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"מסך הבית"_s); }, parent)
{
    setObjectName(QStringLiteral("homeScreen"));
}

} // namespace tv
