#pragma once

// Stand-in until the home screen is built: the root's first page, showing
// its name and that it is not available yet.

#include "app/shell/placeholder_page.h"

namespace tv {

class HomeScreen : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);
};

} // namespace tv
