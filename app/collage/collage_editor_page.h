#pragma once

// Stand-in until the collage editor is built: the page shows its name and
// that it is not available yet.

#include "app/shell/placeholder_page.h"

namespace tv {

class CollageEditorPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit CollageEditorPage(QWidget *parent = nullptr);
};

} // namespace tv
