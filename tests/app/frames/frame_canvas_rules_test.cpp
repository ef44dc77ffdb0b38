// The canvas's arithmetic: the fit, the hit tests of elements and of the
// selection's controls, and what the resize handle and the enlarge and
// shrink buttons make of an element.

#include "app/frames/designer/frame_canvas_rules.h"
#include "app/frames/designer/frame_painter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Sets only an id and a size, which is enough for the hit tests; the rest of the template keeps
// its defaults.
FrameTemplate templateOf(QSizeF size)
{
    FrameTemplate t;
    t.id = u"t"_s;
    t.size = size;
    return t;
}

// Wraps the elements in a 1000 x 1000 template, in the order given, so a test can find one again
// by its index. Both times are fixed at the epoch, so the design doesn't depend on the clock.
FrameDesign designWith(QList<DesignerElement> elements)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(0);
    return FrameDesign(u"d"_s, u"p"_s, templateOf({1000, 1000}), std::move(elements), at, at);
}

// The rotation is in radians and the type defaults to a shape. Colour and text style stay at their
// defaults, so a test that needs them sets them on the result.
DesignerElement box(QString id, QPointF position, QSizeF size, int z, double rotation = 0,
                    DesignerElementType type = DesignerElementType::shape)
{
    DesignerElement e;
    e.id = std::move(id);
    e.type = type;
    e.position = position;
    e.size = size;
    e.zIndex = z;
    e.rotation = rotation;
    return e;
}

// Passes a zero size on purpose: that marks the text as unsized, so its box comes from
// measureElement. Without a style argument textStyle stays empty, which differs from a style
// holding default values.
DesignerElement text(QString id, QPointF position, QString content, std::optional<DesignerTextStyle> style = {})
{
    DesignerElement e = box(std::move(id), position, {0, 0}, 0, 0, DesignerElementType::text);
    e.text = std::move(content);
    e.textStyle = style;
    return e;
}

TEST(CanvasFit, CentresTheTemplateAtTheZoomTheControllerKeeps)
{
    struct Row
    {
        const char *tag;
        QSizeF templateSize;
        QSizeF area;
        double zoom;
        QPointF pan;
    };
    // The zoom is 0.85 of the smaller side ratio, held within 0.1 to 5, and the pan halves what is
    // left over. Portrait: min(1000/1875, 800/2500) = 0.32, times 0.85 is 0.272; the template is
    // then 510 x 680 in the view, leaving (1000 - 510) / 2 = 245 and (800 - 680) / 2 = 60. The
    // tiny template would get 85 and is held at 5. A template still too large at 0.1 gets a
    // negative pan, (1000 - 4000) / 2 = -1500.
    const Row rows[] = {
        {"portrait in 1000 x 800", {1875, 2500}, {1000, 800}, 0.272, {245, 60}},
        {"landscape in 1000 x 800", {2500, 1875}, {1000, 800}, 0.34, {75, 81.25}},
        {"Polaroid in 1000 x 800", {400, 500}, {1000, 800}, 1.36, {228, 60}},
        // 0.85 * 1/40 is below the controller's 0.1: centred at 0.1.
        {"far larger than the area", {40000, 40000}, {1000, 1000}, 0.1, {-1500, -1500}},
        {"far smaller than the area", {10, 10}, {1000, 1000}, 5.0, {475, 475}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::optional<CanvasFit> fit = fitTemplate(row.templateSize, row.area);
        ASSERT_TRUE(fit);
        EXPECT_NEAR(fit->zoom, row.zoom, 1e-9);
        EXPECT_NEAR(fit->pan.x(), row.pan.x(), 1e-9);
        EXPECT_NEAR(fit->pan.y(), row.pan.y(), 1e-9);
    }
    // A zero side in either the area or the template gives no fit at all, rather than a zoom of 0
    // or a division by zero.
    EXPECT_FALSE(fitTemplate({1875, 2500}, {0, 800}));
    EXPECT_FALSE(fitTemplate({0, 2500}, {1000, 800}));
}

TEST(CanvasHitTest, TopmostElementWithRotationAndMeasuredTexts)
{
    // "low" under "high"; "turned" a 200 x 20 bar turned a quarter turn
    // about its centre (500, 510), so it stands upright; "caption" an unsized
    // text, "turnedCaption" an unsized text with a rotation, tested unturned.
    DesignerTextStyle style;
    style.fontSize = 40;
    DesignerElement turnedCaption = text(u"turnedCaption"_s, {700, 700}, u"Hello"_s, style);
    turnedCaption.rotation = M_PI / 2;
    const FrameDesign design = designWith({
        box(u"low"_s, {0, 0}, {100, 100}, 0),
        box(u"high"_s, {50, 50}, {100, 100}, 1),
        box(u"turned"_s, {400, 500}, {200, 20}, 2, M_PI / 2),
        text(u"caption"_s, {100, 700}, u"Hello\nsecond line"_s, style),
        turnedCaption,
    });
    // Index 3 is "caption" in the list above, so an element inserted before it shifts this index.
    // The size is measured here instead of written as numbers because it depends on the fonts
    // installed, and it uses the same layout direction as the hit test below.
    const QSizeF caption = measureElement(design.elements()[3], Qt::LeftToRight);
    struct Row
    {
        const char *tag;
        QPointF point;
        std::optional<QString> hit;
    };
    // The bar's box spans x 400 to 600 and y 500 to 520; turned about its centre it covers x 490
    // to 510 and y 410 to 610. So (505, 420) hits only if the rotation is applied, and (420, 505)
    // only if it is ignored.
    const Row rows[] = {
        {"only the lower one", {10, 10}, u"low"_s},
        {"overlap goes to the higher", {60, 60}, u"high"_s},
        {"left and top edges are inside", {50, 50}, u"high"_s},
        {"right and bottom edges are outside", {150, 150}, std::nullopt},
        {"turned bar, upright part", {505, 420}, u"turned"_s},
        {"turned bar, where it lay before turning", {420, 505}, std::nullopt},
        {"measured text, inside", {100 + caption.width() - 1, 700 + caption.height() - 1}, u"caption"_s},
        {"measured text, below its first line", {101, 700 + caption.height() + 1}, std::nullopt},
        {"turned unsized text is tested unturned", {701, 701}, u"turnedCaption"_s},
        {"nothing there", {900, 100}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(hitTestElement(design, row.point, Qt::LeftToRight), row.hit);
    }
}

TEST(CanvasMeasure, UnsizedElements)
{
    DesignerTextStyle big;
    big.fontSize = 120;
    const QSizeF small = measureElement(text(u"a"_s, {}, u"Hi"_s), Qt::LeftToRight);
    const QSizeF large = measureElement(text(u"a"_s, {}, u"Hi"_s, big), Qt::LeftToRight);
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    // The second line is longer than the first, so a measurement that took it into account would
    // change the width as well as the height.
    EXPECT_EQ(measureElement(text(u"a"_s, {}, u"Hi\nmuch longer second line"_s), Qt::LeftToRight), small)
        << "only the first line is measured";
    EXPECT_EQ(measureElement(text(u"a"_s, {}, QString()), Qt::LeftToRight).width(), 10) << "at least 10";
    // One zero side makes the whole element unsized: the height of 30 is dropped too, and both
    // sides become 50.
    EXPECT_EQ(measureElement(box(u"s"_s, {}, {0, 30}, 0), Qt::LeftToRight), QSizeF(50, 50));
    EXPECT_EQ(measureElement(box(u"s"_s, {}, {70, 30}, 0), Qt::LeftToRight), QSizeF(70, 30));
}

TEST(CanvasControls, HandlesAndTheButtonColumnsExtent)
{
    // An image at (100, 100), 200 x 100, at zoom 0.5 and pan (10, 20): its
    // view box is (60, 70) 100 x 50, centre line y = 95.
    const DesignerElement image = box(u"i"_s, {100, 100}, {200, 100}, 0, 0, DesignerElementType::image);
    // View coordinates are position times zoom plus pan: 100 * 0.5 + 10 = 60 and 100 * 0.5 + 20 =
    // 70. Each 24-wide handle is centred on its anchor: resize on the box's bottom-right corner
    // (160, 120), move on its bottom-left (60, 120), rotation 18 above the middle of the top edge,
    // at (110, 52).
    const SelectionControls c = selectionControls(image, image.size, 0.5, {10, 20});
    EXPECT_EQ(c.rotationHandle, QRectF(98, 40, 24, 24));
    EXPECT_EQ(c.resizeHandle, QRectF(148, 108, 24, 24));
    EXPECT_EQ(c.moveHandle, QRectF(48, 108, 24, 24));
    EXPECT_EQ(c.buttons.size(), 5);
    // Buttons are 36 high with gaps of 6, so five take 5 * 36 + 4 * 6 = 204, centred on y = 95.
    // The column starts 8 to the right of the box, at 160 + 8.
    EXPECT_EQ(c.buttonColumn, QRectF(168, 95 - 102, 36, 204));
    // The extent has room for six buttons, 6 * 36 + 5 * 6 = 246, although an image shows five.
    EXPECT_EQ(c.buttonExtent, QRectF(168, 95 - 123, 36, 246));
    struct Row
    {
        const char *tag;
        QPointF point;
        std::optional<CanvasControl> control;
        std::optional<CanvasButton> button;
    };
    // Buttons repeat every 42 pixels, so an offset of 38 from the column's top falls in the first
    // gap, 36 to 42. Anywhere in the extent counts as the button control; the button itself is
    // empty where none is drawn.
    const Row rows[] = {
        {"rotation handle", {110, 50}, CanvasControl::rotationHandle, std::nullopt},
        {"resize handle", {160, 120}, CanvasControl::resizeHandle, std::nullopt},
        {"move handle", {50, 110}, CanvasControl::moveHandle, std::nullopt},
        {"first of five buttons", {180, 95 - 102 + 1}, CanvasControl::button, CanvasButton::rotateLeft},
        {"last of five buttons", {180, 95 + 101}, CanvasControl::button, CanvasButton::remove},
        {"gap between buttons", {180, 95 - 102 + 38}, CanvasControl::button, std::nullopt},
        {"above five, inside six", {180, 95 - 110}, CanvasControl::button, std::nullopt},
        {"below five, inside six", {180, 95 + 110}, CanvasControl::button, std::nullopt},
        {"above six", {180, 95 - 124}, std::nullopt, std::nullopt},
        {"the element itself", {100, 90}, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::optional<ControlHit> hit = controlAt(c, row.point);
        // Must stop the test on a mismatch, since row.control is dereferenced below whenever there
        // is a hit.
        ASSERT_EQ(hit.has_value(), row.control.has_value());
        if (hit) {
            EXPECT_EQ(hit->control, *row.control);
            EXPECT_EQ(hit->button, row.button);
        }
    }
    const DesignerElement caption = box(u"t"_s, {100, 100}, {200, 100}, 0, 0, DesignerElementType::text);
    const SelectionControls t = selectionControls(caption, caption.size, 0.5, {10, 20});
    ASSERT_EQ(t.buttons.size(), 6);
    EXPECT_EQ(t.buttons.front(), CanvasButton::editText);
    // A text has the sixth button, editText, in front, so its column fills the extent that the
    // image only partly used.
    EXPECT_EQ(t.buttonColumn, t.buttonExtent);
}

TEST(CanvasResize, SidesAtLeastTenAndTheFontByTheMeanRatio)
{
    DesignerTextStyle style;
    style.fontSize = 100;
    style.color = 0xFF112233u;
    DesignerElement caption = box(u"t"_s, {5, 5}, {200, 100}, 0, 0, DesignerElementType::text);
    caption.textStyle = style;
    const DesignerElement plain = box(u"s"_s, {5, 5}, {200, 100}, 0);
    struct Row
    {
        const char *tag;
        DesignerElement element;
        QPointF delta; // view pixels
        double zoom;
        QSizeF size;
        std::optional<double> font;
    };
    // The delta is divided by the zoom before it is added: 200 + 50 / 0.5 = 300. The font follows
    // the mean of the two side ratios, (300/200 + 200/100) / 2 = 1.75. At the upper limit the mean
    // is (11 + 21) / 2 = 16, so 1600 becomes 500; at the lower, sides of 10 give (0.05 + 0.1) / 2
    // = 0.075, so 7.5 becomes 8.
    const Row rows[] = {
        {"shape grows by delta / zoom", plain, {50, 25}, 0.5, {300, 150}, std::nullopt},
        {"shape never below 10", plain, {-1000, -1000}, 1, {10, 10}, std::nullopt},
        {"text: width x1.5, height x2 -> font x1.75", caption, {100, 100}, 1, {300, 200}, 175},
        {"text font at most 500", caption, {2000, 2000}, 1, {2200, 2100}, 500},
        {"text font at least 8", caption, {-1000, -1000}, 1, {10, 10}, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const DesignerElement out = resizedElement(resizeStart(row.element, Qt::LeftToRight), row.delta, row.zoom);
        EXPECT_EQ(out.size, row.size);
        EXPECT_EQ(out.position, row.element.position) << "grows from its top-left corner";
        if (row.font) {
            ASSERT_TRUE(out.textStyle);
            EXPECT_NEAR(out.textStyle->fontSize, *row.font, 1e-9);
            // The caption's own colour was left unset above, so this shows that resizing a text
            // carries the style's colour over to the element.
            EXPECT_EQ(out.color, 0xFF112233u) << "the style's colour";
        }
    }
}

TEST(CanvasScaleButtons, FontWithinFourTo800AndSidesAtLeastTen)
{
    // The 300 x 90 size is deliberate: scaling a text must clear it to zero, so that the box is
    // measured from the new font again.
    auto withFont = [](double size) {
        DesignerTextStyle style;
        style.fontSize = size;
        DesignerElement e = box(u"t"_s, {0, 0}, {300, 90}, 0, 0, DesignerElementType::text);
        e.textStyle = style;
        return e;
    };
    struct Row
    {
        const char *tag;
        DesignerElement element;
        double factor;
        std::optional<double> font;
        QSizeF size;
    };
    DesignerElement unstyled = box(u"t"_s, {0, 0}, {300, 90}, 0, 0, DesignerElementType::text);
    // Texts scale by font, within 4 to 800, a wider range than the resize handle's 8 to 500: 790 *
    // 1.1 = 869 becomes 800, and 4.2 * 0.9 = 3.78 becomes 4. Other elements scale by their sides,
    // each held at 10 on its own: 100 x 10 shrinks to 90 x 10, not 90 x 9. An unsized picture
    // starts from its measured 50 x 50.
    const Row rows[] = {
        {"enlarge a text", withFont(100), 1.1, 110, {0, 0}},
        {"enlarge an unstyled text from 80", unstyled, 1.1, 88, {0, 0}},
        {"enlarge stops at 800", withFont(790), 1.1, 800, {0, 0}},
        {"shrink stops at 4", withFont(4.2), 0.9, 4, {0, 0}},
        {"enlarge a shape, no upper limit", box(u"s"_s, {}, {5000, 20}, 0), 1.1, std::nullopt, {5500, 22}},
        {"shrink a shape, sides at least 10", box(u"s"_s, {}, {100, 10}, 0), 0.9, std::nullopt, {90, 10}},
        {"enlarge an unsized picture from 50",
         box(u"i"_s, {}, {0, 0}, 0, 0, DesignerElementType::image),
         1.1,
         std::nullopt,
         {55, 55}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const DesignerElement out = scaledElement(row.element, row.factor, Qt::LeftToRight);
        EXPECT_NEAR(out.size.width(), row.size.width(), 1e-9);
        EXPECT_NEAR(out.size.height(), row.size.height(), 1e-9);
        if (row.font) {
            // The unstyled text must come back with a style of its own, as the new font size has
            // nowhere else to be kept.
            ASSERT_TRUE(out.textStyle);
            EXPECT_NEAR(out.textStyle->fontSize, *row.font, 1e-9);
        }
    }
}

} // namespace
