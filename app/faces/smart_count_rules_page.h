#pragma once

// Stand-in until the copy-count rules are built: the page shows its name and
// that it is not available yet (route "/smart-count-rules").

#include "app/shell/placeholder_page.h"

namespace tv {

class RouteTable;

class SmartCountRulesPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SmartCountRulesPage(QWidget *parent = nullptr);
};

void registerSmartCountRulesRoute(RouteTable &routes);

} // namespace tv
