#pragma once

// One painting routine for a collage: the background, every cell with its
// photo or a placeholder fill, then the captions. The editor canvas paints
// through CollagePainter; the export calls paintCollage on an off-screen
// image at output size. Painting decodes nothing and reads no file: it
// draws only images the cache already holds.

#include "app/adjust/effect_values.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_project.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSizeF>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class CollageImageCache;

// The photos as their effects draw them, kept between repaints, so a
// repaint filters or blurs again only what changed. Owned by whoever
// paints repeatedly (the canvas); painting works without one.
class CollageFilteredImages
{
public:
    QImage filtered(const QImage &image, const EffectPaint &paint);
    // Takes made as image filtered by paint (made on another thread, say),
    // so that filtered() later finds it instead of filtering again.
    void keep(const QImage &image, const EffectPaint &paint, const QImage &made);
    // The image under key, made by make the first time.
    QImage remembered(const QByteArray &key, const std::function<QImage()> &make);
    int size() const { return int(m_images.size()); }
    int filterRuns() const { return m_runs; }

private:
    QHash<QByteArray, QImage> m_images;
    int m_runs = 0;
};

using CollageImageLookup = std::function<const QImage *(const QString &path)>;

struct CollagePaintOptions
{
    // Cells without a photo, and photos not decoded yet; none on export,
    // where those cells show the background.
    std::optional<QColor> emptyColor {};
    std::optional<QColor> loadingColor {};
    // The cell whose photo is being dragged, painted as empty.
    std::optional<int> hiddenCell {};
    CollageFilteredImages *filtered = nullptr;
};

void paintCollage(QPainter &painter, const CollageProject &project, const CollageGeometry &geometry,
                  const CollageImageLookup &lookup, const CollagePaintOptions &options = {});
void paintSlotPhoto(QPainter &painter, const QRectF &cell, double radius, const CollageSlot &slot, const QImage &image,
                    double scale, CollageFilteredImages *filtered = nullptr);
// The paints paintSlotPhoto filters image with for that slot in that cell
// (its backdrop's first when contain-fitted), leaving out those without a
// filter.
std::vector<EffectPaint> slotPhotoFilters(const QRectF &cell, const CollageSlot &slot, const QImage &image,
                                          double scale);
// The image as filtered() keeps it for paint, made on the calling thread.
// A wide blur comes back smaller than the image (it holds no finer
// detail); it is drawn over the same rectangle all the same.
QImage filteredForPaint(const QImage &image, const EffectPaint &paint);
// The image at the placement, turned by the slot's quarter turns and then
// mirrored left to right when it is flipped.
void drawSlotImage(QPainter &painter, const QImage &image, const SlotPlacement &placement, const CollageSlot &slot);

// The caption's text laid out for a canvas of that size.
struct CaptionLayout
{
    QFont font;
    QString text;
    QSizeF size;
    bool rightToLeft = false;
    double maxWidth = 0;
};
CaptionLayout layoutCaption(const CollageCaption &caption, QSizeF canvas);
QRectF captionBox(const CollageCaption &caption, QSizeF canvas, const std::optional<CaptionLayout> &layout = {});
void paintCaption(QPainter &painter, QSizeF canvas, const CollageCaption &caption,
                  CollageFilteredImages *filtered = nullptr);
QColor captionColor(const CollageCaption &caption);
// Hebrew or Arabic letters anywhere in the text.
bool isRtlText(const QString &text);
// Relative luminance as WCAG defines it for sRGB, 0..1.
double relativeLuminance(const QColor &colour);

class CollagePainter
{
public:
    CollagePainter(std::shared_ptr<const CollageProject> project, CollageGeometry geometry,
                   const CollageImageCache *cache, int cacheRevision, CollagePaintOptions options = {});

    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const CollagePainter &previous) const;

private:
    std::shared_ptr<const CollageProject> m_project;
    CollageGeometry m_geometry;
    const CollageImageCache *m_cache;
    int m_cacheRevision;
    CollagePaintOptions m_options;
};

} // namespace tv
