#pragma once

// The designer's drawing: the frame painter (template background, template
// image, grid, shapes), the layers above it (the template's SVG and the
// pictures, SVGs and texts of the design) and the reading of frame and
// element files. The canvas and the PNG export paint with the same code, so
// what is exported is what the canvas shows, at any scale.

#include "app/core/result.h"
#include "app/frames/designer/frame_design.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QPainterPath;

namespace tv {

// The bottom layer, in view pixels: template pixels moved by pan and scaled
// by zoom. Draws no border, corner radius or padding.
void framePainter(QPainter &painter, const FrameDesign &design, bool showGrid, double zoom, QPointF pan,
                  bool paintBackground, const QImage &templateImage);

// Natural size of an SVG file from its viewBox, else its width and height
// attributes (100 for a value that is not a plain number); none when neither
// is there or the file cannot be read.
std::optional<QSizeF> parseSvgSize(const QString &path);
// Pixel size of a raster file from its header; none when it cannot be read
// or is beyond the dimension cap.
std::optional<QSizeF> rasterImageSize(const QString &path);

// Where an element's or template's path points: a file when it is a file
// URI, absolute, or begins with a drive letter; otherwise an asset under
// assetRoot (bin/data).
QString designerFilePath(const QString &path, const QString &assetRoot);
// The folder the application's assets are under.
QString defaultDesignerAssetRoot();

// The template picture the painter stretches over the template: its
// uploaded PNG, else its built-in picture; none when it has neither. A
// failure when it cannot be read, is beyond the dimension cap or does not
// decode.
std::optional<QString> templateImageSource(const FrameTemplate &frameTemplate, const QString &assetRoot);
Result<QImage> decodeFrameImage(const QString &path);

// Pictures and SVGs of elements, decoded once at the pixel size they are
// shown at and kept until that size changes. Not shared between threads:
// the export makes its own.
class ElementPictures
{
public:
    explicit ElementPictures(QString assetRoot);

    const QString &assetRoot() const { return m_assetRoot; }
    // The file's natural size (for the aspect ratio); none when unreadable.
    std::optional<QSizeF> naturalSize(const QString &path, bool svg);
    // The picture decoded at pixels; null when the file cannot be read.
    QImage picture(const QString &path, bool svg, QSize pixels, Argb tint);
    int decodeCount() const { return m_decodes; }

private:
    struct Entry
    {
        std::optional<QSizeF> natural;
        bool naturalKnown = false;
        QSize pixels;
        Argb tint = 0;
        QImage image;
    };
    Entry &entry(const QString &path, bool svg);

    QString m_assetRoot;
    QHash<QString, Entry> m_entries;
    int m_decodes = 0;
};

// A text element's size when it has none: its first line in its style, no
// width limit, each side at least 10. Other elements without a size are 50
// x 50.
QSizeF measureElement(const DesignerElement &element, Qt::LayoutDirection direction);
// The outlines of a text element's glyphs in its box, centred; laid out
// within the box's width when it is above 0, never wrapped.
QPainterPath designerTextPath(const DesignerElement &element, QSizeF box, Qt::LayoutDirection direction);

struct DesignPaintOptions
{
    double zoom = 1;
    QPointF pan {};
    bool showGrid = false;
    bool paintBackground = true;
    // The thin outline inside the selected element's box.
    bool showSelection = false;
    Qt::LayoutDirection textDirection = Qt::RightToLeft;
    // View pixels per device pixel, for the size pictures are decoded at.
    double devicePixelRatio = 1;
};

// Every layer of the design from the frame painter up to the elements.
void paintDesign(QPainter &painter, const FrameDesign &design, const QImage &templateImage, ElementPictures &pictures,
                 const DesignPaintOptions &options);

} // namespace tv
