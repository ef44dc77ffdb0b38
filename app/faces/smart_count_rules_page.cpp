#include "app/faces/smart_count_rules_page.h"

#include "app/core/texts.h"
#include "app/shell/route_table.h"

namespace tv {

using namespace Qt::StringLiterals;

SmartCountRulesPage::SmartCountRulesPage(QWidget *parent)
    : PlaceholderPage([] { return tv::tr(u"הגדרות ספירת עותקים"_s); }, parent)
{
    setObjectName(u"smartCountRulesPage"_s);
}

void registerSmartCountRulesRoute(RouteTable &routes)
{
    routes.add(routes::smartCountRules, [] { return new SmartCountRulesPage; });
}

} // namespace tv
