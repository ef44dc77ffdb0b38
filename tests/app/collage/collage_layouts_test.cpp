// The built-in layouts against the table they were drawn from, written in
// its own notation and parsed here, and every layout laid out on three
// page shapes with the style's extremes.

#include "app/collage/collage_geometry.h"
#include "app/collage/collage_layouts.h"
#include "app/core/texts.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <string>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The table's notation: * a cell; H[...] a row, V[...] a column; weights in
// parentheses behind the letter; Hn and Vn n cells; G(r×c) a grid; 2/3 and
// 1/3 as written.
class Notation
{
public:
    // Takes the text by value and moves it in, so the parser does not depend on the caller's
    // string.
    explicit Notation(std::string text)
        : m_s(std::move(text))
    {
    }

    // Reads one node by recursive descent and then demands that nothing is left, so a stray
    // bracket as in "H2]" is reported. The checks here do not stop the test: a node comes back
    // even after a failure. Call it once per object, since the position only moves forward.
    LayoutNode parse()
    {
        LayoutNode node = node_();
        skipSpaces();
        EXPECT_EQ(m_i, m_s.size()) << "unparsed rest: " << m_s.substr(m_i);
        return node;
    }

private:
    void skipSpaces()
    {
        while (m_i < m_s.size() && m_s[m_i] == ' ')
            ++m_i;
    }
    // Consumes c if it comes next after spaces. Otherwise only the spaces are passed, so the
    // caller can try another character. It serves both as a question, as in the loops over commas,
    // and as a demand when wrapped in EXPECT_TRUE.
    bool take(char c)
    {
        skipSpaces();
        if (m_i < m_s.size() && m_s[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    // Without a digit it returns 0 and stays where it is.
    int integer()
    {
        skipSpaces();
        int n = 0;
        // The cast matters because std::isdigit is undefined for negative values, and the bytes of
        // "×" are negative where char is signed.
        while (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i])))
            n = n * 10 + (m_s[m_i++] - '0');
        return n;
    }
    double number()
    {
        skipSpaces();
        std::size_t used = 0;
        // stod stops at the first character that is not part of the number and reports how many it
        // read. For "2/3" it reads 2 and uses one character; the slash then leads to integer(),
        // which gives 3, and the result is 2.0 / 3. Text that is no number makes stod throw.
        const double value = std::stod(m_s.substr(m_i), &used);
        m_i += used;
        if (m_i < m_s.size() && m_s[m_i] == '/') {
            ++m_i;
            return value / double(integer());
        }
        return value;
    }
    std::optional<std::vector<double>> weights()
    {
        // No parenthesis is not an error: nullopt is passed on, and the choice of weights is left
        // to LayoutSplit.
        if (!take('('))
            return std::nullopt;
        std::vector<double> w {number()};
        while (take(','))
            w.push_back(number());
        EXPECT_TRUE(take(')'));
        return w;
    }
    // Parses one node, calling itself for children. In "V(0.62, 0.38)[*, H2]" the V is taken, no
    // digit follows, the two weights are read, and the bracket yields a leaf and then a row of two
    // cells. The cell and the grid are tried first, because what remains has to start with H or V.
    LayoutNode node_()
    {
        if (take('*'))
            return LayoutNode::leaf();
        if (take('G')) {
            EXPECT_TRUE(take('('));
            const int rows = integer();
            // "×" is two bytes in UTF-8.
            EXPECT_EQ(m_s.compare(m_i, 2, "\xC3\x97"), 0);
            // Moves over both bytes of the sign; a step of one would leave integer() on the second
            // byte, where it finds no digit.
            m_i += 2;
            const int columns = integer();
            EXPECT_TRUE(take(')'));
            return LayoutSplit::grid(rows, columns);
        }
        skipSpaces();
        const char letter = m_s[m_i++];
        EXPECT_TRUE(letter == 'H' || letter == 'V') << "at " << m_i;
        const bool row = letter == 'H';
        // A digit right behind the letter chooses the short form, with the count before the
        // weights: "H3(0.3, 0.4, 0.3)". The long form has the weights right behind the letter and
        // then the bracket, so the next character is enough to tell them apart.
        if (std::isdigit(static_cast<unsigned char>(m_s[m_i]))) {
            const int n = integer();
            auto w = weights();
            return row ? LayoutSplit::rowOfCells(n, w) : LayoutSplit::columnOfCells(n, w);
        }
        auto w = weights();
        EXPECT_TRUE(take('['));
        // The first child is read before any comma is looked for, so a bracket holds at least one
        // node.
        std::vector<LayoutNode> children {node_()};
        while (take(','))
            children.push_back(node_());
        EXPECT_TRUE(take(']'));
        return row ? LayoutSplit::row(children, w) : LayoutSplit::column(children, w);
    }

    std::string m_s;
    // The position in bytes, not characters, shared by all the reading methods.
    std::size_t m_i = 0;
};

// One line of the table. The cell count is written out separately from the tree, so a slip in one
// of them shows up against the other.
struct Row
{
    const char *id;
    const char *name;
    CollageLayoutCategory family;
    int cells;
    const char *tree;
};

using C = CollageLayoutCategory;
// The order counts: TheCatalogueIsTheTable compares entry i here with entry i of the catalogue.
// The number of cells can be worked out from the tree; f13 has a row of 4, then 2 + 1 + 2 in the
// middle, then 4 more, which makes 13.
const Row kTable[] = {
    {"c1", "תמונה אחת", C::classic, 1, "*"},
    {"c2h", "2 זו לצד זו", C::classic, 2, "H2"},
    {"c2v", "2 זו מעל זו", C::classic, 2, "V2"},
    {"c3h", "3 עמודות", C::classic, 3, "H3"},
    {"c3v", "3 שורות", C::classic, 3, "V3"},
    {"c4", "רשת 2×2", C::classic, 4, "G(2×2)"},
    {"c4v", "פס צילום", C::classic, 4, "V4"},
    {"c4h", "סרט צילום", C::classic, 4, "H4"},
    {"c6a", "רשת 2×3", C::classic, 6, "G(2×3)"},
    {"c6b", "רשת 3×2", C::classic, 6, "G(3×2)"},
    {"c8a", "רשת 2×4", C::classic, 8, "G(2×4)"},
    {"c8b", "רשת 4×2", C::classic, 8, "G(4×2)"},
    {"c9", "רשת 3×3", C::classic, 9, "G(3×3)"},
    {"c12a", "רשת 3×4", C::classic, 12, "G(3×4)"},
    {"c12b", "רשת 4×3", C::classic, 12, "G(4×3)"},
    {"c16", "רשת 4×4", C::classic, 16, "G(4×4)"},
    {"c20", "רשת 5×4", C::classic, 20, "G(5×4)"},
    {"c25", "רשת 5×5", C::classic, 25, "G(5×5)"},
    {"f3t", "גדולה למעלה + 2", C::featured, 3, "V(0.62, 0.38)[*, H2]"},
    {"f3s", "גדולה בצד + 2", C::featured, 3, "H(0.62, 0.38)[*, V2]"},
    {"f4t", "גדולה למעלה + 3", C::featured, 4, "V(0.66, 0.34)[*, H3]"},
    {"f4b", "גדולה למטה + 3", C::featured, 4, "V(0.34, 0.66)[H3, *]"},
    {"f4s", "גדולה בצד + 3", C::featured, 4, "H(0.66, 0.34)[*, V3]"},
    {"f5t", "גדולה + 4", C::featured, 5, "V(0.7, 0.3)[*, H4]"},
    {"f5c", "מרכזית + 4", C::featured, 5, "H(0.25, 0.5, 0.25)[V2, *, V2]"},
    {"f6l", "גדולה + 5 בפינה", C::featured, 6, "V(2/3, 1/3)[H(2/3, 1/3)[*, V2], H3]"},
    {"f6d", "שתיים גדולות + 4", C::featured, 6, "V(0.62, 0.38)[H2, H4]"},
    {"f7c", "מרכזית + 6", C::featured, 7, "H(0.25, 0.5, 0.25)[V3, *, V3]"},
    {"f8", "גדולה + 7", C::featured, 8, "V(0.64, 0.36)[H(0.5, 0.5)[*, V[H2, H2]], H3]"},
    {"f9c", "מרכז דומיננטי", C::featured, 9,
     "V(0.25, 0.5, 0.25)[H3(0.25, 0.5, 0.25), H3(0.25, 0.5, 0.25), H3(0.25, 0.5, 0.25)]"},
    {"f13", "מסגרת סביב מרכזית", C::featured, 13, "V(0.25, 0.5, 0.25)[H4, H(0.25, 0.5, 0.25)[V2, *, V2], H4]"},
    {"m4", "מדרגות", C::mosaic, 4, "V[H2(0.62, 0.38), H2(0.38, 0.62)]"},
    {"m5s", "ספירלה", C::mosaic, 5, "H(0.618, 0.382)[*, V(0.618, 0.382)[*, H(0.38, 0.62)[V2(0.38, 0.62), *]]]"},
    {"m5m", "מגזין", C::mosaic, 5, "V(0.58, 0.42)[H2(0.6, 0.4), H3(0.3, 0.4, 0.3)]"},
    {"m5z", "זיגזג", C::mosaic, 5, "V(0.3, 0.4, 0.3)[H2(0.36, 0.64), *, H2(0.64, 0.36)]"},
    {"m6w", "חלונות", C::mosaic, 6, "H[V(0.56, 0.44)[*, H2], V(0.44, 0.56)[H2, *]]"},
    {"m6s", "מדרגות 6", C::mosaic, 6, "V[H2(0.7, 0.3), H2(0.5, 0.5), H2(0.3, 0.7)]"},
    {"m7", "קיר לבנים", C::mosaic, 7, "V[H2, H3, H2]"},
    {"m8", "שחמט", C::mosaic, 8, "V(0.4, 0.2, 0.4)[H(0.62, 0.38)[*, V2], H2, H(0.38, 0.62)[V2, *]]"},
    {"m9", "פסיפס 9", C::mosaic, 9, "H[V(0.38, 0.24, 0.38)[*, H2, *], V(0.26, 0.48, 0.26)[H2, *, H2]]"},
    {"m10", "לבנים 10", C::mosaic, 10, "V[H3, H2, H3, H2]"},
    {"m12", "פסיפס 12", C::mosaic, 12,
     "V(0.38, 0.38, 0.24)[H(0.45, 0.55)[*, V[H2, H2]], H(0.55, 0.45)[V(0.45, 0.55)[H2, *], *], H3]"},
    {"p4", "פינטרסט 4", C::pinterest, 4, "H[V2(0.62, 0.38), V2(0.38, 0.62)]"},
    {"p5", "פינטרסט 5", C::pinterest, 5, "H[V2(0.58, 0.42), V3(0.3, 0.38, 0.32)]"},
    {"p6", "פינטרסט 6", C::pinterest, 6, "H[V2(0.6, 0.4), V2(0.38, 0.62), V2(0.54, 0.46)]"},
    {"p7", "פינטרסט 7", C::pinterest, 7, "H[V2(0.6, 0.4), V3(0.3, 0.4, 0.3), V2(0.42, 0.58)]"},
    {"p8", "פינטרסט 8", C::pinterest, 8, "H[V3(0.38, 0.3, 0.32), V2(0.55, 0.45), V3(0.27, 0.41, 0.32)]"},
    {"p8r", "שורות פינטרסט", C::pinterest, 8, "V[H3(0.4, 0.25, 0.35), H2(0.56, 0.44), H3(0.29, 0.38, 0.33)]"},
    {"p9", "פינטרסט 9", C::pinterest, 9, "H[V3(0.4, 0.25, 0.35), V3(0.27, 0.42, 0.31), V3(0.34, 0.31, 0.35)]"},
    {"p10", "פינטרסט 10", C::pinterest, 10,
     "H[V3(0.36, 0.3, 0.34), V2(0.58, 0.42), V3(0.27, 0.4, 0.33), V2(0.44, 0.56)]"},
    {"p12", "פינטרסט 12", C::pinterest, 12,
     "H[V3(0.4, 0.27, 0.33), V3(0.28, 0.4, 0.32), V3(0.35, 0.33, 0.32), V3(0.26, 0.36, 0.38)]"},
    {"p14", "פינטרסט 14", C::pinterest, 14,
     "H[V4(0.3, 0.22, 0.26, 0.22), V3(0.36, 0.3, 0.34), V4(0.22, 0.3, 0.24, 0.24), V3(0.3, 0.38, 0.32)]"},
};

// Each cell's expected rectangle straight from the weights: the share of
// its split's length less the gaps, walked in cell order.
void expectedCells(const LayoutNode &node, QRectF rect, double gap, std::vector<QRectF> &out)
{
    // A leaf takes the whole rectangle it is given and ends the recursion. Appending here, depth
    // first, gives the cell order that the test compares index by index.
    const LayoutSplit *split = node.split();
    if (!split) {
        out.push_back(rect);
        return;
    }
    const bool h = split->horizontal();
    const double n = double(split->children().size());
    // The gaps come off before the weights are applied, so the parts and gaps together fill the
    // rectangle. A row of two equal cells, 1008 wide with a gap of 64, shares 944: two parts of
    // 472, and 472 + 64 + 472 = 1008. The floor of 1 keeps the length positive when the gaps would
    // use it up.
    const double length = std::max(1.0, (h ? rect.width() : rect.height()) - (n - 1) * gap);
    double at = h ? rect.left() : rect.top();
    for (std::size_t j = 0; j < split->children().size(); ++j) {
        const double part = split->weights()[j] * length;
        expectedCells(split->children()[j],
                      h ? QRectF(at, rect.top(), part, rect.height()) : QRectF(rect.left(), at, rect.width(), part),
                      gap, out);
        // The gap is added after the last child too, but the position is not read again.
        at += part + gap;
    }
}

// Counts the dividers to expect: one between neighbouring children, summed over the whole tree.
// "V(0.62, 0.38)[*, H2]" has one in the column and one in the row inside it, so 2; a lone cell has
// 0.
int splitGaps(const LayoutNode &node)
{
    const LayoutSplit *split = node.split();
    if (!split)
        return 0;
    int gaps = int(split->children().size()) - 1;
    for (const LayoutNode &child : split->children())
        gaps += splitGaps(child);
    return gaps;
}

} // namespace

TEST(CollageLayouts, TheCatalogueIsTheTable)
{
    const auto &catalogue = CollageLayouts::catalogue();
    // Fatal, unlike the checks in the loop, because the loop indexes the catalogue by the table's
    // length.
    ASSERT_EQ(catalogue.size(), std::size(kTable));
    // Indexed by the enum's integer value, in the order classic, featured, mosaic, pinterest. The
    // four totals expected below add up to 18 + 13 + 11 + 10 = 52.
    int families[4] = {};
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Row &row = kTable[i];
        const CollageLayout &layout = catalogue[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(layout.id, QString::fromUtf8(row.id));
        EXPECT_EQ(layout.name, QString::fromUtf8(row.name));
        EXPECT_EQ(layout.family, row.family);
        EXPECT_EQ(layout.cellCount(), row.cells);
        // Compares whole trees, so the nesting counts as well: two trees with the same cell count
        // can still differ.
        EXPECT_TRUE(layout.tree == Notation(row.tree).parse());
        EXPECT_EQ(layout.transposeInPortrait, std::string(row.id) == "m5s");
        // The Hebrew name is itself the key into the English texts, so renaming a layout needs a
        // matching change there.
        EXPECT_TRUE(englishTexts().contains(layout.name)) << "no English row for " << row.name;
        ++families[int(layout.family)];
    }
    EXPECT_EQ(families[0], 18);
    EXPECT_EQ(families[1], 13);
    EXPECT_EQ(families[2], 11);
    EXPECT_EQ(families[3], 10);
}

TEST(CollageLayouts, EveryLayoutFillsItsPageOnEveryShape)
{
    // A wide, a tall and a square page. The tall one has a ratio below 1, which is where the
    // spiral turns.
    const QSizeF pages[] = {{1200, 800}, {800, 1200}, {1000, 1000}};
    struct Style
    {
        double margin;
        double spacing;
    };
    // The default style, none, and the design sliders' ends.
    const Style styles[] = {{0.015, 0.015}, {0, 0}, {0.12, 0.08}};
    for (const CollageLayout &layout : CollageLayouts::catalogue()) {
        for (const QSizeF page : pages) {
            // The same turned or unturned tree goes into both the geometry and the expected cells,
            // so the check works for the spiral on a tall page too.
            const LayoutNode tree = layout.treeFor(page.width() / page.height());
            for (const Style style : styles) {
                SCOPED_TRACE(layout.id.toStdString() + " on " + std::to_string(int(page.width())) + "x"
                             + std::to_string(int(page.height())) + " margin " + std::to_string(style.margin));
                const CollageGeometry g = CollageGeometry::compute(tree, page, style.margin, style.spacing);
                // Margin and spacing are fractions of the page's shorter side. On 1200 x 800 with
                // the largest style the gap is 0.08 * 800 = 64, the margin 0.12 * 800 = 96 and the
                // inner area 1008 x 608.
                const double shorter = std::min(page.width(), page.height());
                const double gap = style.spacing * shorter;
                const double m = style.margin * shorter;
                const QRectF inner(m, m, page.width() - 2 * m, page.height() - 2 * m);
                // Fatal, since the loop below uses the index of a computed cell to read the
                // expected one.
                ASSERT_EQ(int(g.cells().size()), layout.cellCount());

                std::vector<QRectF> expected;
                expectedCells(tree, inner, gap, expected);
                for (std::size_t i = 0; i < g.cells().size(); ++i) {
                    const QRectF &c = g.cells()[i];
                    // The small allowance is for rounding in floating point. The sizes below may
                    // be off by half a pixel; where the cells lie is checked through this
                    // containment and the gaps between pairs.
                    EXPECT_TRUE(inner.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(c)) << "cell " << i;
                    EXPECT_NEAR(c.width(), expected[i].width(), 0.5) << "cell " << i;
                    EXPECT_NEAR(c.height(), expected[i].height(), 0.5) << "cell " << i;
                    // Starting at i + 1 takes each pair once and does not compare a cell with
                    // itself.
                    for (std::size_t k = i + 1; k < g.cells().size(); ++k) {
                        const QRectF &o = g.cells()[k];
                        // Apart by at least one gap on one axis.
                        const double apartX = std::max(o.left() - c.right(), c.left() - o.right());
                        // A distance is negative where the two cells overlap on that axis, so the
                        // larger of the two has to reach the gap. For cells from 96 to 568 and
                        // from 632 to 1104 side by side, the x distance is 64 and the y distance
                        // is minus their height, so 64 counts.
                        const double apartY = std::max(o.top() - c.bottom(), c.top() - o.bottom());
                        EXPECT_GE(std::max(apartX, apartY), gap - 1e-6) << "cells " << i << " and " << k;
                    }
                }
                ASSERT_EQ(int(g.dividers().size()), splitGaps(tree));
                for (const LayoutDivider &d : g.dividers()) {
                    // Cells end half a gap before the line and start half a
                    // gap after it.
                    bool before = false;
                    bool after = false;
                    for (const QRectF &c : g.cells()) {
                        // A divider marked horizontal separates neighbours in a row, so its
                        // position is an x value and is compared with left and right edges. With
                        // the cells above, 568 + 32 and 632 - 32 both give 600.
                        const double end = d.horizontal ? c.right() : c.bottom();
                        const double begin = d.horizontal ? c.left() : c.top();
                        before = before || std::abs(end + gap / 2 - d.position) < 1e-6;
                        after = after || std::abs(begin - gap / 2 - d.position) < 1e-6;
                    }
                    // One matching cell on either side is enough; a divider beside a nested split
                    // may have several.
                    EXPECT_TRUE(before && after) << "divider at " << d.position;
                }
            }
        }
    }
}

TEST(CollageLayouts, OnlyTheSpiralTurnsForAPortraitPage)
{
    for (const CollageLayout &layout : CollageLayouts::catalogue()) {
        SCOPED_TRACE(layout.id.toStdString());
        const bool spiral = layout.id == u"m5s"_s;
        if (spiral) {
            EXPECT_TRUE(layout.treeFor(0.7) == LayoutSplit::transposed(layout.tree));
            // Without this the check above would also pass for a tree that turning does not
            // change.
            EXPECT_FALSE(layout.treeFor(0.7) == layout.tree);
        } else {
            EXPECT_TRUE(layout.treeFor(0.7) == layout.tree);
        }
        // A square page does not count as portrait, so the ratio has to be below 1 for the turn.
        EXPECT_TRUE(layout.treeFor(1) == layout.tree);
        // Comparisons with NaN are false, so a page with no usable ratio keeps the tree as stored,
        // the spiral included.
        EXPECT_TRUE(layout.treeFor(std::nan("")) == layout.tree);
    }
}

TEST(CollageLayouts, ById)
{
    // Fatal, because the next line uses the pointer.
    ASSERT_NE(CollageLayouts::byId(u"m5s"_s), nullptr);
    EXPECT_EQ(CollageLayouts::byId(u"m5s"_s)->name, u"ספירלה"_s);
    EXPECT_EQ(CollageLayouts::byId(QString()), nullptr);
    // Well formed, but not in the table: five cells exist only under other ids.
    EXPECT_EQ(CollageLayouts::byId(u"c5"_s), nullptr);
    // The lookup also accepts an absent id, so an optional can be passed on without a test first.
    EXPECT_EQ(CollageLayouts::byId(std::nullopt), nullptr);
}
