#pragma once

// Stand-in until its screen is built: the page shows its name and that it
// is not available yet.

#include "app/shell/placeholder_page.h"

namespace tv {

class FrameDesignerPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit FrameDesignerPage(QWidget *parent = nullptr);
};

} // namespace tv
