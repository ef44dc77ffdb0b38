#pragma once

// Stand-in until the enlargements screen is built: the page shows its name
// and that it is not available yet.

#include "app/shell/placeholder_page.h"

namespace tv {

class EnlargementsScreen : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit EnlargementsScreen(QWidget *parent = nullptr);
};

} // namespace tv
