/*
 * Draws a frame design bottom to top and reads the files its pictures come from. paintDesign first
 * runs framePainter for the background, template image, grid and shapes, then sets the same pan
 * and zoom again for the template's SVG and the other elements. Each of those elements gets its
 * box from measureElement, is turned about the centre of that box and is clipped to it. Positions
 * and sizes stay in template pixels throughout; zoom and device pixel ratio matter only for the
 * transform, the selection outline and the size pictures are decoded at. ElementPictures is the
 * only state kept between paints, and it also remembers files that could not be read.
 */
#include "app/frames/designer/frame_painter.h"

#include "common/image_limits.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr double kGridStep = 20;
constexpr double kDefaultFontSize = 80;
constexpr double kMinMeasuredSide = 10;
constexpr double kUnsizedSide = 50;

QColor colorOf(Argb argb)
{
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb would drop it and
    // make every colour opaque.
    return QColor::fromRgba(argb);
}

// "512" gives 512, while "24px" or "100%" fails the conversion and gives 100.
double numberOr100(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 100.0;
}

// Turns about the box's centre, as every element's content does.
void rotateAboutCentre(QPainter &painter, const DesignerElement &element, QSizeF box)
{
    // Leaves the origin at the box's top-left corner, so callers draw from (0, 0). For position
    // (100, 50) and a 40 x 20 box the origin goes to (120, 60), turns there, then steps back by
    // (20, 10). The caller must save and restore the painter around it.
    painter.translate(element.position.x() + box.width() / 2, element.position.y() + box.height() / 2);
    // The element's rotation is in radians, QPainter's in degrees.
    if (element.rotation != 0)
        painter.rotate(element.rotation * 180.0 / M_PI);
    painter.translate(-box.width() / 2, -box.height() / 2);
}

QFont fontOf(const DesignerTextStyle &style, int pixelSize)
{
    QFont font;
    if (style.fontFamily && !style.fontFamily->isEmpty())
        font.setFamily(*style.fontFamily);
    font.setPixelSize(pixelSize);
    // The clamp keeps a stored weight from outside the usual scale within what QFont accepts.
    font.setWeight(QFont::Weight(std::clamp(style.fontWeight, 100, 900)));
    font.setItalic(style.italic);
    return font;
}

// QFont takes whole pixel sizes while a resized text has any size: the
// layout runs at the nearest whole size and is scaled by what is left.
struct ScaledLayout
{
    double scale = 1;
    int pixelSize = 80;
};

// A size of 30.4 is laid out at 30 pixels with scale 1.0133. A size of 0.3 rounds to 0, is raised
// to 1 because QFont needs a positive pixel size, and gets scale 0.3. Zero or negative sizes count
// as 80.
ScaledLayout scaledLayoutFor(double fontSize)
{
    const double size = fontSize > 0 ? fontSize : kDefaultFontSize;
    ScaledLayout out;
    out.pixelSize = std::max(1, int(std::lround(size)));
    out.scale = size / out.pixelSize;
    return out;
}

struct LaidOutText
{
    // Held by pointer because a QTextLayout can be neither copied nor moved, while this struct is
    // returned by value.
    std::unique_ptr<QTextLayout> layout;
    QSizeF size; // in layout units (before ScaledLayout::scale)
};

// Line breaks the user typed become forced breaks; nothing wraps on its
// own. lineWidth 0 lays out without a limit.
LaidOutText layOutText(const QString &text, const QFont &font, double lineWidth, Qt::LayoutDirection direction)
{
    LaidOutText out;
    QString shown = text;
    // QTextLayout does not break at a newline character, only at the Unicode line separator.
    shown.replace(u'\n', QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    out.layout->setTextOption(option);
    out.layout->setCacheEnabled(true);
    double y = 0;
    double widest = 0;
    out.layout->beginLayout();
    for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
        // 1e6 stands in for no limit. Lines are then centred in that huge width, so
        // measureElement, which asks for it, uses only the size and not the glyph positions.
        line.setLineWidth(lineWidth > 0 ? lineWidth : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // naturalTextWidth is the width of the text itself, whatever width the line was given.
        widest = std::max(widest, line.naturalTextWidth());
    }
    out.layout->endLayout();
    // With a limit the given width is reported, not the widest line, because the lines are already
    // centred within it.
    out.size = QSizeF(lineWidth > 0 ? lineWidth : widest, y);
    return out;
}

// The reference points into the element when it has a style, so it must not outlive the element;
// the fallback lives for the whole run.
const DesignerTextStyle &styleOf(const DesignerElement &element)
{
    static const DesignerTextStyle fallback;
    return element.textStyle ? *element.textStyle : fallback;
}

// Called inside framePainter's pan and zoom, so position and size are template pixels. A
// translucent colour lets the grid and template show through.
void paintShape(QPainter &painter, const DesignerElement &element)
{
    painter.save();
    rotateAboutCentre(painter, element, element.size);
    painter.fillRect(QRectF(QPointF(0, 0), element.size), colorOf(element.color));
    painter.restore();
}

// A natural size of 200 x 100 in a 100 x 100 box gives 100 x 50 at (0, 25). A side of zero or less
// gives an empty rectangle, which the caller takes as nothing to draw.
QRectF fittedRect(QSizeF natural, QSizeF box)
{
    if (natural.width() <= 0 || natural.height() <= 0)
        return {};
    const QSizeF fitted = natural.scaled(box, Qt::KeepAspectRatio);
    return QRectF(QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
}

QSize devicePixelsOf(QSizeF size, double scale)
{
    // Rounds up so a picture is not decoded smaller than it is shown: 100.2 at scale 1.5 is 150.3
    // and becomes 151. The small subtraction keeps floating-point noise just above a whole number
    // from adding a pixel, which would also miss the cached image.
    return QSize(std::max(1, int(std::ceil(size.width() * scale - 1e-6))),
                 std::max(1, int(std::ceil(size.height() * scale - 1e-6))));
}

void paintPictureElement(QPainter &painter, const DesignerElement &element, QSizeF box, ElementPictures &pictures,
                         double deviceScale)
{
    const bool svg = element.type == DesignerElementType::svg;
    const std::optional<QString> &path = svg ? element.svgPath : element.imagePath;
    if (!path || path->isEmpty())
        return;
    const std::optional<QSizeF> natural = pictures.naturalSize(*path, svg);
    if (!natural)
        return;
    const QRectF target = fittedRect(*natural, box);
    if (target.isEmpty())
        return;
    // Only an SVG whose colour is not opaque takes the colour; new SVG
    // elements are opaque and keep their own colours.
    const Argb tint = svg && qAlpha(element.color) < 255 ? element.color : 0;
    // The target is in template units, so zoom times device pixel ratio turns it into the pixels
    // really covered. A tint of 0 asks for the picture's own colours.
    const QImage image = pictures.picture(*path, svg, devicePixelsOf(target.size(), deviceScale), tint);
    if (image.isNull())
        return;
    painter.drawImage(target, image);
}

void paintTextElement(QPainter &painter, const DesignerElement &element, QSizeF box, Qt::LayoutDirection direction)
{
    // The outline is built from glyph paths rather than drawn as text, so the same shape serves
    // the stroke and the fill at any zoom.
    const QPainterPath glyphs = designerTextPath(element, box, direction);
    if (glyphs.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    if (element.strokeWidth > 0) {
        QPainterPathStroker stroker;
        stroker.setWidth(element.strokeWidth);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setCapStyle(Qt::RoundCap);
        // The stroke is centred on the glyph edge and must come before the fill, which then covers
        // its inner half: a width of 4 shows 2 outside an opaque letter.
        painter.fillPath(stroker.createStroke(glyphs), colorOf(element.strokeColor));
    }
    const DesignerTextStyle &style = styleOf(element);
    // A colour in the text style wins over the element's own.
    painter.fillPath(glyphs, colorOf(style.color.value_or(element.color)));
}

void paintElement(QPainter &painter, const DesignerElement &element, ElementPictures &pictures,
                  const DesignPaintOptions &options)
{
    const QSizeF box = measureElement(element, options.textDirection);
    painter.save();
    rotateAboutCentre(painter, element, box);
    // Set after the rotation, so the clip turns with the box. Intersecting keeps any clip the
    // caller had already set on the painter.
    painter.setClipRect(QRectF(QPointF(0, 0), box), Qt::IntersectClip);
    switch (element.type) {
    case DesignerElementType::image:
    case DesignerElementType::svg:
        paintPictureElement(painter, element, box, pictures, options.zoom * options.devicePixelRatio);
        break;
    case DesignerElementType::text:
        paintTextElement(painter, element, box, options.textDirection);
        break;
    case DesignerElementType::shape:
        // The frame painter filled it already, below the other layers.
        break;
    }
    if (options.showSelection && element.isSelected) {
        // 1.5 view pixels at any zoom, drawn just inside the box.
        const double inset = 0.75 / options.zoom;
        // A cosmetic pen ignores the painter's scale but the rectangle does not, so only the inset
        // is divided by the zoom. Half the pen is 0.75 view pixels, which at zoom 2 is 0.375
        // template pixels; without the inset the clip would cut off the outer half of the line.
        QPen pen(Qt::black, 1.5);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(0, 0), box).adjusted(inset, inset, -inset, -inset));
    }
    painter.restore();
}

} // namespace

void framePainter(QPainter &painter, const FrameDesign &design, bool showGrid, double zoom, QPointF pan,
                  bool paintBackground, const QImage &templateImage)
{
    const FrameTemplate &t = design.frameTemplate();
    const double w = t.size.width();
    const double h = t.size.height();
    // The transform is undone at the end, so a caller that paints further layers has to apply pan
    // and zoom itself.
    painter.save();
    painter.translate(pan);
    painter.scale(zoom, zoom);
    if (paintBackground)
        painter.fillRect(QRectF(0, 0, w, h), colorOf(t.backgroundColor));
    if (!templateImage.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, w, h), templateImage);
    }
    if (showGrid) {
        // This pen is not cosmetic: its 0.5 is in template pixels and grows with the zoom.
        QPen pen(QColor(158, 158, 158, 77), 0.5);
        painter.setPen(pen);
        // The end is included, so a width of 100 gets lines at 0, 20, 40, 60, 80 and 100.
        for (double x = 0; x <= w; x += kGridStep)
            painter.drawLine(QPointF(x, 0), QPointF(x, h));
        for (double y = 0; y <= h; y += kGridStep)
            painter.drawLine(QPointF(0, y), QPointF(w, y));
    }
    // Shapes come after the grid and cover it. Z order counts only among the shapes here:
    // paintDesign draws the other types later, so they lie above a shape even with a lower z
    // index.
    for (const DesignerElement &element : design.elementsByZIndex()) {
        if (element.type == DesignerElementType::shape)
            paintShape(painter, element);
    }
    painter.restore();
}

std::optional<QSizeF> parseSvgSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The text is searched with patterns instead of being parsed as XML, and the first match in
    // the file counts.
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression viewBox(uR"(viewBox\s*=\s*["']([^"']+)["'])"_s);
    static const QRegularExpression separators(uR"([\s,]+)"_s);
    if (const QRegularExpressionMatch m = viewBox.match(text); m.hasMatch()) {
        // "0 0 300 200" and "0,0,300,200" both give 300 x 200; the first two numbers, the origin,
        // are ignored. With fewer than four parts the width and height attributes are tried
        // instead.
        const QStringList parts = m.captured(1).trimmed().split(separators);
        if (parts.size() >= 4)
            return QSizeF(numberOr100(parts[2]), numberOr100(parts[3]));
    }
    static const QRegularExpression width(uR"(width\s*=\s*["']([^"']+)["'])"_s);
    static const QRegularExpression height(uR"(height\s*=\s*["']([^"']+)["'])"_s);
    const QRegularExpressionMatch w = width.match(text);
    const QRegularExpressionMatch h = height.match(text);
    // Both attributes are needed; one alone gives no size.
    if (w.hasMatch() && h.hasMatch())
        return QSizeF(numberOr100(w.captured(1)), numberOr100(h.captured(1)));
    return std::nullopt;
}

std::optional<QSizeF> rasterImageSize(const QString &path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || !imageDimensionsAcceptable(size.width(), size.height()))
        return std::nullopt;
    return QSizeF(size);
}

QString designerFilePath(const QString &path, const QString &assetRoot)
{
    // toLocalFile also decodes percent escapes, which cutting off the prefix would leave in the
    // path.
    if (path.startsWith(u"file://"_s))
        return QUrl(path).toLocalFile();
    // The length check guards the look at the second character. Anything else, such as
    // "frames/a.svg", is put under the asset root.
    if (path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':'))
        return path;
    return assetRoot + u'/' + path;
}

QString defaultDesignerAssetRoot()
{
    return QCoreApplication::applicationDirPath() + u"/data"_s;
}

std::optional<QString> templateImageSource(const FrameTemplate &frameTemplate, const QString &assetRoot)
{
    // The uploaded path is returned as stored, while the built-in one is resolved against the
    // asset root.
    if (frameTemplate.customImagePath && !frameTemplate.customImagePath->isEmpty())
        return *frameTemplate.customImagePath;
    if (frameTemplate.svgTemplatePath && !frameTemplate.svgTemplatePath->isEmpty())
        return designerFilePath(*frameTemplate.svgTemplatePath, assetRoot);
    return std::nullopt;
}

Result<QImage> decodeFrameImage(const QString &path)
{
    QImageReader reader(path);
    // The size comes from the header, so a picture beyond the cap is refused before its pixels are
    // decoded.
    const QSize size = reader.size();
    if (!size.isValid() || !imageDimensionsAcceptable(size.width(), size.height()))
        return ResultFailure(ImageDecodeFailure(u"%1: %2"_s.arg(path, reader.errorString())));
    QImage image = reader.read();
    if (image.isNull())
        return ResultFailure(ImageDecodeFailure(u"%1: %2"_s.arg(path, reader.errorString())));
    return ResultSuccess(std::move(image));
}

ElementPictures::ElementPictures(QString assetRoot)
    : m_assetRoot(std::move(assetRoot))
{
}

// The reference points into the hash and holds only until another path is inserted. The natural
// size is read once per path, by the svg flag of the first call.
ElementPictures::Entry &ElementPictures::entry(const QString &path, bool svg)
{
    Entry &e = m_entries[path];
    if (!e.naturalKnown) {
        // Set before reading, so a missing or broken file is not opened again at each paint.
        e.naturalKnown = true;
        const QString file = designerFilePath(path, m_assetRoot);
        e.natural = svg ? parseSvgSize(file) : rasterImageSize(file);
        // When the text gives no size, the renderer is asked for its default one; if that is empty
        // too, the natural size stays unknown and the picture is not drawn.
        if (svg && !e.natural) {
            QSvgRenderer renderer(file);
            if (renderer.isValid() && !renderer.defaultSize().isEmpty())
                e.natural = QSizeF(renderer.defaultSize());
        }
    }
    return e;
}

std::optional<QSizeF> ElementPictures::naturalSize(const QString &path, bool svg)
{
    return entry(path, svg).natural;
}

QImage ElementPictures::picture(const QString &path, bool svg, QSize pixels, Argb tint)
{
    Entry &e = entry(path, svg);
    if (!e.natural)
        return {};
    // There is one image per path, so a request with another size or tint replaces it.
    if (e.pixels == pixels && e.tint == tint)
        return e.image;
    // The request is recorded before decoding, so one that fails is remembered as a null image and
    // not tried again until size or tint changes.
    e.pixels = pixels;
    e.tint = tint;
    e.image = {};
    ++m_decodes;
    const QString file = designerFilePath(path, m_assetRoot);
    if (!imageDimensionsAcceptable(pixels.width(), pixels.height()))
        return {};
    if (svg) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid())
            return {};
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it must be cleared before the SVG is drawn
        // over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint != 0) {
            // SourceIn puts the tint only where the SVG has drawn, scaled by the alpha there, so
            // the shape and its soft edges stay while its colours go.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), colorOf(tint));
        }
        // The painter must let go of the image before it is moved into the cache.
        painter.end();
        e.image = std::move(image);
    } else {
        QImageReader reader(file);
        // Sets the exact size without regard to proportions; paintPictureElement has already
        // fitted its target to them.
        reader.setScaledSize(pixels);
        reader.setQuality(100);
        e.image = reader.read();
    }
    return e.image;
}

QSizeF measureElement(const DesignerElement &element, Qt::LayoutDirection direction)
{
    // Both sides must be above 0 for the stored size to count; with one missing, both are worked
    // out.
    if (element.size.width() > 0 && element.size.height() > 0)
        return element.size;
    if (element.type != DesignerElementType::text)
        return QSizeF(kUnsizedSide, kUnsizedSide);
    const DesignerTextStyle &style = styleOf(element);
    const ScaledLayout scaled = scaledLayoutFor(style.fontSize);
    // For "Title\nSub" only "Title" is measured, so the height is that of one line.
    const QString firstLine = element.text.value_or(QString()).section(u'\n', 0, 0);
    const LaidOutText laid = layOutText(firstLine, fontOf(style, scaled.pixelSize), 0, direction);
    return QSizeF(std::max(laid.size.width() * scaled.scale, kMinMeasuredSide),
                  std::max(laid.size.height() * scaled.scale, kMinMeasuredSide));
}

QPainterPath designerTextPath(const DesignerElement &element, QSizeF box, Qt::LayoutDirection direction)
{
    QPainterPath path;
    const QString text = element.text.value_or(QString());
    if (text.isEmpty())
        return path;
    const DesignerTextStyle &style = styleOf(element);
    const ScaledLayout scaled = scaledLayoutFor(style.fontSize);
    // The box is in template pixels and the layout in its own units, so the width is divided by
    // the scale: at font size 30.4 a box 304 wide becomes 300. The transform at the end multiplies
    // it back.
    const LaidOutText laid = layOutText(text, fontOf(style, scaled.pixelSize),
                                        box.width() > 0 ? box.width() / scaled.scale : 0, direction);
    // With a box width above 0 the horizontal offset is 0, since the layout has centred each line
    // already, and only the vertical centring remains. Text taller than the box gets a negative
    // offset and overflows equally above and below.
    const QPointF origin((box.width() / scaled.scale - laid.size.width()) / 2,
                         (box.height() / scaled.scale - laid.size.height()) / 2);
    for (const QGlyphRun &run : laid.layout->glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            path.addPath(font.pathForGlyph(indexes[i]).translated(origin + positions[i]));
    }
    // Winding fill keeps overlapping glyph outlines solid; the default odd-even rule would leave
    // holes where they cross.
    path.setFillRule(Qt::WindingFill);
    QTransform scale;
    scale.scale(scaled.scale, scaled.scale);
    return scale.map(path);
}

void paintDesign(QPainter &painter, const FrameDesign &design, const QImage &templateImage, ElementPictures &pictures,
                 const DesignPaintOptions &options)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    framePainter(painter, design, options.showGrid, options.zoom, options.pan, options.paintBackground, templateImage);
    // framePainter restored the painter, so the same pan and zoom are needed again, in the same
    // order: a pan of 10 stays 10 view pixels at any zoom.
    painter.translate(options.pan);
    painter.scale(options.zoom, options.zoom);
    const FrameTemplate &t = design.frameTemplate();
    if (t.svgTemplatePath && t.svgTemplatePath->endsWith(u".svg"_s)) {
        // Stretched over the whole template, above the grid and the shapes but below the pictures
        // and texts.
        const QImage svg = pictures.picture(*t.svgTemplatePath, true,
                                            devicePixelsOf(t.size, options.zoom * options.devicePixelRatio), 0);
        if (!svg.isNull())
            painter.drawImage(QRectF(QPointF(0, 0), t.size), svg);
    }
    for (const DesignerElement &element : design.elementsByZIndex()) {
        // A selected shape passes through here only for its outline; its fill was painted by
        // framePainter.
        if (element.type != DesignerElementType::shape || (options.showSelection && element.isSelected))
            paintElement(painter, element, pictures, options);
    }
    painter.restore();
}

} // namespace tv
