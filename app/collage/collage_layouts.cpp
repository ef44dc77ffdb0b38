/*
 * Holds the built-in layouts as a table of nested split expressions and finds them by id. The
 * one-letter helpers turn the nested braces into LayoutSplit trees; the table is built on the
 * first call of catalogue(), and later callers share that vector. Its order matters: defaultFor
 * takes the first entry that suits, and the panel shows its cards in this order. The panel also
 * matches an entry's id with the project's layout id to mark the current card, so a renamed id
 * loses that match.
 */
#include "app/collage/collage_layouts.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

using Nodes = std::vector<LayoutNode>;
using Weights = std::vector<double>;

// Copied into each entry that names it. It is initialised at program start, so catalogue() must
// not be called from another file's static initialiser, which may run earlier.
const LayoutNode cell = LayoutNode::leaf();

LayoutNode H(Nodes children)
{
    return LayoutSplit::row(std::move(children));
}

// The weights come first here, so that the table shows the proportions before the cells, while
// LayoutSplit::row takes them last. They belong to the children by position, one weight for each
// child.
LayoutNode H(Weights weights, Nodes children)
{
    return LayoutSplit::row(std::move(children), std::move(weights));
}

LayoutNode V(Nodes children)
{
    return LayoutSplit::column(std::move(children));
}

LayoutNode V(Weights weights, Nodes children)
{
    return LayoutSplit::column(std::move(children), std::move(weights));
}

LayoutNode Hn(int n, std::optional<Weights> weights = std::nullopt)
{
    return LayoutSplit::rowOfCells(n, std::move(weights));
}

LayoutNode Vn(int n, std::optional<Weights> weights = std::nullopt)
{
    return LayoutSplit::columnOfCells(n, std::move(weights));
}

LayoutNode G(int rows, int columns)
{
    return LayoutSplit::grid(rows, columns);
}

// Each entry gives id, name, family, tree and, where needed, the portrait flag; leaving the flag
// out means false. Cell counts are taken from the tree and not from the digits in the id or name,
// so an edited tree must keep its number of cells.
std::vector<CollageLayout> buildCatalogue()
{
    using C = CollageLayoutCategory;
    // In f6l the large cell takes two thirds of both width and height. That leaves the five small
    // cells one third by one third each, so all of them have the same proportions as the page.
    constexpr double twoThirds = 2.0 / 3.0;
    constexpr double oneThird = 1.0 / 3.0;
    // Gives the middle child half. Used in both directions, as in f9c, the centre cell covers 0.5
    // x 0.5 = a quarter of the page and each corner a sixteenth, gaps aside.
    const Weights quarterHalf {0.25, 0.5, 0.25};
    // Nesting reads from the outside in: f8 is a column of two parts, 0.64 and 0.36 high. The
    // upper part is a row of one cell and a 2 x 2 block, the lower a row of three, which makes 1 +
    // 4 + 3 = 8 cells.
    std::vector<CollageLayout> all {
        {u"c1"_s, u"תמונה אחת"_s, C::classic, cell},
        {u"c2h"_s, u"2 זו לצד זו"_s, C::classic, Hn(2)},
        {u"c2v"_s, u"2 זו מעל זו"_s, C::classic, Vn(2)},
        {u"c3h"_s, u"3 עמודות"_s, C::classic, Hn(3)},
        {u"c3v"_s, u"3 שורות"_s, C::classic, Vn(3)},
        {u"c4"_s, u"רשת 2×2"_s, C::classic, G(2, 2)},
        {u"c4v"_s, u"פס צילום"_s, C::classic, Vn(4)},
        {u"c4h"_s, u"סרט צילום"_s, C::classic, Hn(4)},
        {u"c6a"_s, u"רשת 2×3"_s, C::classic, G(2, 3)},
        {u"c6b"_s, u"רשת 3×2"_s, C::classic, G(3, 2)},
        {u"c8a"_s, u"רשת 2×4"_s, C::classic, G(2, 4)},
        {u"c8b"_s, u"רשת 4×2"_s, C::classic, G(4, 2)},
        {u"c9"_s, u"רשת 3×3"_s, C::classic, G(3, 3)},
        {u"c12a"_s, u"רשת 3×4"_s, C::classic, G(3, 4)},
        {u"c12b"_s, u"רשת 4×3"_s, C::classic, G(4, 3)},
        {u"c16"_s, u"רשת 4×4"_s, C::classic, G(4, 4)},
        {u"c20"_s, u"רשת 5×4"_s, C::classic, G(5, 4)},
        {u"c25"_s, u"רשת 5×5"_s, C::classic, G(5, 5)},

        {u"f3t"_s, u"גדולה למעלה + 2"_s, C::featured, V({0.62, 0.38}, {cell, Hn(2)})},
        {u"f3s"_s, u"גדולה בצד + 2"_s, C::featured, H({0.62, 0.38}, {cell, Vn(2)})},
        {u"f4t"_s, u"גדולה למעלה + 3"_s, C::featured, V({0.66, 0.34}, {cell, Hn(3)})},
        {u"f4b"_s, u"גדולה למטה + 3"_s, C::featured, V({0.34, 0.66}, {Hn(3), cell})},
        {u"f4s"_s, u"גדולה בצד + 3"_s, C::featured, H({0.66, 0.34}, {cell, Vn(3)})},
        {u"f5t"_s, u"גדולה + 4"_s, C::featured, V({0.7, 0.3}, {cell, Hn(4)})},
        {u"f5c"_s, u"מרכזית + 4"_s, C::featured, H(quarterHalf, {Vn(2), cell, Vn(2)})},
        {u"f6l"_s, u"גדולה + 5 בפינה"_s, C::featured,
         V({twoThirds, oneThird}, {H({twoThirds, oneThird}, {cell, Vn(2)}), Hn(3)})},
        {u"f6d"_s, u"שתיים גדולות + 4"_s, C::featured, V({0.62, 0.38}, {Hn(2), Hn(4)})},
        {u"f7c"_s, u"מרכזית + 6"_s, C::featured, H(quarterHalf, {Vn(3), cell, Vn(3)})},
        {u"f8"_s, u"גדולה + 7"_s, C::featured, V({0.64, 0.36}, {H({0.5, 0.5}, {cell, V({Hn(2), Hn(2)})}), Hn(3)})},
        {u"f9c"_s, u"מרכז דומיננטי"_s, C::featured,
         V(quarterHalf, {Hn(3, quarterHalf), Hn(3, quarterHalf), Hn(3, quarterHalf)})},
        {u"f13"_s, u"מסגרת סביב מרכזית"_s, C::featured,
         V(quarterHalf, {Hn(4), H(quarterHalf, {Vn(2), cell, Vn(2)}), Hn(4)})},

        {u"m4"_s, u"מדרגות"_s, C::mosaic, V({Hn(2, Weights {0.62, 0.38}), Hn(2, Weights {0.38, 0.62})})},
        {u"m5s"_s, u"ספירלה"_s, C::mosaic,
         H({0.618, 0.382}, {cell, V({0.618, 0.382}, {cell, H({0.38, 0.62}, {Vn(2, Weights {0.38, 0.62}), cell})})}),
         true},
        {u"m5m"_s, u"מגזין"_s, C::mosaic, V({0.58, 0.42}, {Hn(2, Weights {0.6, 0.4}), Hn(3, Weights {0.3, 0.4, 0.3})})},
        {u"m5z"_s, u"זיגזג"_s, C::mosaic,
         V({0.3, 0.4, 0.3}, {Hn(2, Weights {0.36, 0.64}), cell, Hn(2, Weights {0.64, 0.36})})},
        {u"m6w"_s, u"חלונות"_s, C::mosaic, H({V({0.56, 0.44}, {cell, Hn(2)}), V({0.44, 0.56}, {Hn(2), cell})})},
        {u"m6s"_s, u"מדרגות 6"_s, C::mosaic,
         V({Hn(2, Weights {0.7, 0.3}), Hn(2, Weights {0.5, 0.5}), Hn(2, Weights {0.3, 0.7})})},
        {u"m7"_s, u"קיר לבנים"_s, C::mosaic, V({Hn(2), Hn(3), Hn(2)})},
        {u"m8"_s, u"שחמט"_s, C::mosaic,
         V({0.4, 0.2, 0.4}, {H({0.62, 0.38}, {cell, Vn(2)}), Hn(2), H({0.38, 0.62}, {Vn(2), cell})})},
        {u"m9"_s, u"פסיפס 9"_s, C::mosaic,
         H({V({0.38, 0.24, 0.38}, {cell, Hn(2), cell}), V({0.26, 0.48, 0.26}, {Hn(2), cell, Hn(2)})})},
        {u"m10"_s, u"לבנים 10"_s, C::mosaic, V({Hn(3), Hn(2), Hn(3), Hn(2)})},
        {u"m12"_s, u"פסיפס 12"_s, C::mosaic,
         V({0.38, 0.38, 0.24},
           {H({0.45, 0.55}, {cell, V({Hn(2), Hn(2)})}), H({0.55, 0.45}, {V({0.45, 0.55}, {Hn(2), cell}), cell}),
            Hn(3)})},

        {u"p4"_s, u"פינטרסט 4"_s, C::pinterest, H({Vn(2, Weights {0.62, 0.38}), Vn(2, Weights {0.38, 0.62})})},
        {u"p5"_s, u"פינטרסט 5"_s, C::pinterest, H({Vn(2, Weights {0.58, 0.42}), Vn(3, Weights {0.3, 0.38, 0.32})})},
        {u"p6"_s, u"פינטרסט 6"_s, C::pinterest,
         H({Vn(2, Weights {0.6, 0.4}), Vn(2, Weights {0.38, 0.62}), Vn(2, Weights {0.54, 0.46})})},
        {u"p7"_s, u"פינטרסט 7"_s, C::pinterest,
         H({Vn(2, Weights {0.6, 0.4}), Vn(3, Weights {0.3, 0.4, 0.3}), Vn(2, Weights {0.42, 0.58})})},
        {u"p8"_s, u"פינטרסט 8"_s, C::pinterest,
         H({Vn(3, Weights {0.38, 0.3, 0.32}), Vn(2, Weights {0.55, 0.45}), Vn(3, Weights {0.27, 0.41, 0.32})})},
        {u"p8r"_s, u"שורות פינטרסט"_s, C::pinterest,
         V({Hn(3, Weights {0.4, 0.25, 0.35}), Hn(2, Weights {0.56, 0.44}), Hn(3, Weights {0.29, 0.38, 0.33})})},
        {u"p9"_s, u"פינטרסט 9"_s, C::pinterest,
         H({Vn(3, Weights {0.4, 0.25, 0.35}), Vn(3, Weights {0.27, 0.42, 0.31}), Vn(3, Weights {0.34, 0.31, 0.35})})},
        {u"p10"_s, u"פינטרסט 10"_s, C::pinterest,
         H({Vn(3, Weights {0.36, 0.3, 0.34}), Vn(2, Weights {0.58, 0.42}), Vn(3, Weights {0.27, 0.4, 0.33}),
            Vn(2, Weights {0.44, 0.56})})},
        {u"p12"_s, u"פינטרסט 12"_s, C::pinterest,
         H({Vn(3, Weights {0.4, 0.27, 0.33}), Vn(3, Weights {0.28, 0.4, 0.32}), Vn(3, Weights {0.35, 0.33, 0.32}),
            Vn(3, Weights {0.26, 0.36, 0.38})})},
        {u"p14"_s, u"פינטרסט 14"_s, C::pinterest,
         H({Vn(4, Weights {0.3, 0.22, 0.26, 0.22}), Vn(3, Weights {0.36, 0.3, 0.34}),
            Vn(4, Weights {0.22, 0.3, 0.24, 0.24}), Vn(3, Weights {0.3, 0.38, 0.32})})},
    };
    return all;
}

} // namespace

// Returns a tree of its own and leaves the catalogue entry as it is. With the flag set, a page of
// aspect 0.7 gets the turned tree, while a square page, aspect 1, keeps the defined one.
LayoutNode CollageLayout::treeFor(double aspect) const
{
    // A NaN aspect compares false: the tree as defined.
    if (transposeInPortrait && aspect < 1)
        return LayoutSplit::transposed(tree);
    return tree;
}

namespace CollageLayouts {

const std::vector<CollageLayout> &catalogue()
{
    // A function-local static is initialised once even if several threads make the first call
    // together. Since the vector then stays as it is, references and pointers to its entries
    // remain valid until the program ends; the panel's click handlers rely on that.
    static const std::vector<CollageLayout> all = buildCatalogue();
    return all;
}

// Null both for no id, as a generated mosaic has, and for an id the catalogue does not know.
// Otherwise the result points into the shared catalogue, so the caller must not delete it.
const CollageLayout *byId(const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    for (const CollageLayout &layout : catalogue()) {
        if (layout.id == *id)
            return &layout;
    }
    return nullptr;
}

} // namespace CollageLayouts

} // namespace tv
