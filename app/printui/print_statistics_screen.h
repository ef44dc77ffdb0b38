#pragma once

// Stand-in until its screen is built: the page shows its name and that it
// is not available yet.

#include "app/shell/placeholder_page.h"

namespace tv {

class PrintStatisticsScreen : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit PrintStatisticsScreen(QWidget *parent = nullptr);
};

} // namespace tv
