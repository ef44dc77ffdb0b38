#pragma once

// The 52 built-in collage layouts in four families, from which the user
// picks a layout and from which the layout choice starts. Orientation
// variants are layouts of their own (c2h and c2v); only the spiral is
// turned for a portrait page.

#include "app/collage/layout_tree.h"

#include <QString>

#include <optional>
#include <vector>

namespace tv {

enum class CollageLayoutCategory { classic, featured, mosaic, pinterest };

struct CollageLayout
{
    QString id;
    // Hebrew; shown through tr().
    QString name;
    CollageLayoutCategory family = CollageLayoutCategory::classic;
    LayoutNode tree;
    bool transposeInPortrait = false;

    int cellCount() const { return tree.cellCount(); }
    // The tree for a page of this width / height.
    LayoutNode treeFor(double aspect) const;
};

namespace CollageLayouts {

// Built on first use and shared; nothing changes it.
const std::vector<CollageLayout> &catalogue();
const CollageLayout *byId(const std::optional<QString> &id);

} // namespace CollageLayouts

} // namespace tv
