#include "app/collage/collage_painter.h"

#include "app/collage/collage_image_cache.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv {

namespace {

QByteArray filteredKey(const QImage &image, const EffectPaint &paint)
{
    QByteArray key = QByteArray::number(image.cacheKey());
    if (paint.colorFilter) {
        for (double v : *paint.colorFilter)
            key += ',' + QByteArray::number(v, 'g', 9);
    }
    key += '|' + QByteArray::number(paint.blurSigma.value_or(0), 'g', 6);
    return key;
}

} // namespace

namespace {

// Below this many pixels of sigma a blur is made at full size: a smaller
// buffer would leave too few samples across the curve.
constexpr double kReducedBlurFrom = 8;
// The sigma kept in the reduced buffer: enough samples across the curve
// that drawing it back up bilinearly shows no steps.
constexpr double kReducedSigma = 4;

// For each of `to` pixels the pixels of a line of `from` it covers and
// how much of it each one makes up; `pad` more pixels on either side
// cover the line's end pixels repeated outwards.
std::vector<std::vector<std::pair<int, float>>> coveredSpans(int from, int to, int pad)
{
    std::vector<std::vector<std::pair<int, float>>> spans(static_cast<size_t>(to + 2 * pad));
    const double step = double(from) / to;
    for (int i = 0; i < to + 2 * pad; ++i) {
        const double a = (i - pad) * step, b = (i - pad + 1) * step;
        for (int k = int(std::floor(a)); k < int(std::ceil(b)); ++k) {
            const double overlap = std::min<double>(b, k + 1) - std::max<double>(a, k);
            if (overlap > 1e-9)
                spans[size_t(i)].emplace_back(std::clamp(k, 0, from - 1), float(overlap / step));
        }
    }
    return spans;
}

// The premultiplied image averaged down to w x h, each pixel the mean of
// the area it covers, pixels cut by its border counted by the part inside,
// so that drawn back over the source's rectangle every detail lands where
// the source had it (QImage::scaled moved the right-hand edge). Around it
// `pad` pixels of the source's edges repeated, averaged the same way.
QImage areaAveraged(const QImage &source, int w, int h, int pad)
{
    const int sw = source.width(), sh = source.height();
    const auto across = coveredSpans(sw, w, pad);
    const auto down = coveredSpans(sh, h, pad);
    const int ow = w + 2 * pad, oh = h + 2 * pad;
    const size_t rowValues = size_t(ow) * 4;
    // Each source row averaged across once and kept only while an output
    // row still covers it (the spans down only move forward): the whole
    // image in floats was twice the decoded photo, per photo at once.
    std::vector<std::pair<int, std::vector<float>>> window;
    const auto reducedRow = [&](int y) -> const float * {
        for (const auto &[k, values] : window)
            if (k == y)
                return values.data();
        std::vector<float> to(rowValues, 0.f);
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < ow; ++x)
            for (const auto &[k, weight] : across[size_t(x)]) {
                to[4 * x] += weight * qRed(line[k]);
                to[4 * x + 1] += weight * qGreen(line[k]);
                to[4 * x + 2] += weight * qBlue(line[k]);
                to[4 * x + 3] += weight * qAlpha(line[k]);
            }
        window.emplace_back(y, std::move(to));
        return window.back().second.data();
    };
    QImage out(ow, oh, QImage::Format_ARGB32_Premultiplied);
    std::vector<float> acc(rowValues);
    const auto byte = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
    for (int y = 0; y < oh; ++y) {
        if (!down[size_t(y)].empty()) {
            const int first = down[size_t(y)].front().first;
            std::erase_if(window, [first](const auto &row) { return row.first < first; });
        }
        std::fill(acc.begin(), acc.end(), 0.f);
        for (const auto &[k, weight] : down[size_t(y)]) {
            const float *from = reducedRow(k);
            for (size_t i = 0; i < rowValues; ++i)
                acc[i] += weight * from[i];
        }
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < ow; ++x)
            line[x] = qRgba(byte(acc[4 * x]), byte(acc[4 * x + 1]), byte(acc[4 * x + 2]), byte(acc[4 * x + 3]));
    }
    return out;
}

} // namespace

QImage filteredForPaint(const QImage &image, const EffectPaint &paint)
{
    const double sigma = paint.blurSigma.value_or(0);
    const int factor = std::min(8, int(sigma / kReducedSigma));
    if (sigma < kReducedBlurFrom || factor < 2 || image.width() < 2 * factor || image.height() < 2 * factor)
        return paint.apply(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A wide blur (a contain-fitted photo's backdrop above all) holds no
    // detail that a buffer a few times smaller cannot: the image is averaged
    // down, blurred there by what is left of the sigma once the averaging
    // and the bilinear drawing back up are counted, and drawn over the same
    // rectangle as the full-size one. At full size it took seconds.
    // The colours go first and at full size, as paint.apply() does: their
    // clamping does not commute with the averaging.
    EffectPaint colours = paint;
    colours.blurSigma.reset();
    const QImage coloured
        = (colours.colorFilter ? colours.apply(image) : image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = std::max(1, int(std::lround(double(image.width()) / factor)));
    const int h = std::max(1, int(std::lround(double(image.height()) / factor)));
    // Variances add: a box of one reduced pixel contributes 1/12, the
    // bilinear tent drawing it back up 1/6 (in reduced pixels squared).
    const double step = (double(image.width()) / w + double(image.height()) / h) / 2;
    const double left = std::sqrt(std::max((sigma / step) * (sigma / step) - 0.25, 1.0));
    // Edges clamped as at full size: the source's own edge pixels are
    // repeated as far as the blur reaches before averaging. Repeating the
    // reduced buffer's edge instead spread an average of several pixels,
    // the corner one over a whole quadrant.
    const int pad = int(std::ceil(3 * left)) + 1;
    EffectPaint blur;
    blur.blurSigma = left;
    return blur.apply(areaAveraged(coloured, w, h, pad))
        .copy(pad, pad, w, h)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage CollageFilteredImages::filtered(const QImage &image, const EffectPaint &paint)
{
    if (!paint.hasFilters())
        return image;
    return remembered(filteredKey(image, paint), [&] { return filteredForPaint(image, paint); });
}

void CollageFilteredImages::keep(const QImage &image, const EffectPaint &paint, const QImage &made)
{
    if (!paint.hasFilters())
        return;
    if (m_images.size() > 96)
        m_images.clear();
    m_images.insert(filteredKey(image, paint), made);
}

QImage CollageFilteredImages::remembered(const QByteArray &key, const std::function<QImage()> &make)
{
    if (const auto found = m_images.constFind(key); found != m_images.cend())
        return *found;
    // Photos that left the collage or changed effects leave entries behind;
    // a collage holds a few dozen at most, so the whole set is simply
    // started again when it grows past that.
    if (m_images.size() > 96)
        m_images.clear();
    ++m_runs;
    const QImage out = make();
    m_images.insert(key, out);
    return out;
}

namespace {

QPainterPath cellShape(const QRectF &cell, double radius)
{
    QPainterPath path;
    path.addRoundedRect(cell, radius, radius);
    return path;
}

double cellRadius(const QRectF &cell, double radius)
{
    return std::min(radius, std::min(cell.width(), cell.height()) / 2);
}

// The paint's blur is given in canvas pixels; the image is drawn at another
// size, so its sigma is taken to the image's own pixels.
EffectPaint inImagePixels(EffectPaint paint, const QImage &image, const SlotPlacement &placement, int quarterTurns)
{
    if (paint.blurSigma && placement.size.width() > 0) {
        const double drawnWidth = quarterTurns % 2 == 1 ? placement.size.height() : placement.size.width();
        paint.blurSigma = *paint.blurSigma * image.width() / drawnWidth;
    }
    return paint;
}

QImage painted(const QImage &image, const EffectPaint &paint, CollageFilteredImages *filtered)
{
    if (!paint.hasFilters())
        return image;
    if (filtered)
        return filtered->filtered(image, paint);
    return paint.apply(image);
}

} // namespace

void drawSlotImage(QPainter &painter, const QImage &image, const SlotPlacement &placement, const CollageSlot &slot)
{
    const double w = placement.size.width();
    const double h = placement.size.height();
    const bool odd = slot.qt % 2 == 1;
    const QRectF target = odd ? QRectF(-h / 2, -w / 2, h, w) : QRectF(-w / 2, -h / 2, w, h);
    painter.save();
    painter.translate(placement.centre);
    if (slot.flip)
        painter.scale(-1, 1);
    if (slot.qt != 0)
        painter.rotate(90.0 * slot.qt);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image, QRectF(0, 0, image.width(), image.height()));
    painter.restore();
}

namespace {

struct SlotPaints
{
    SlotPlacement placement;
    EffectPaint paint;
    // Contain-fitted only: the photo covering the cell, blurred, behind it.
    std::optional<CollageSlot> cover;
    SlotPlacement coverPlacement;
    EffectPaint backdrop;
};

SlotPaints slotPaints(const QRectF &cell, const CollageSlot &slot, const QImage &image, double scale)
{
    SlotPaints out;
    const double aspect = double(image.width()) / image.height();
    out.placement = slot.placeIn(cell, aspect);
    const EffectPaint paint = EffectValues::toPaint(slot.fx, scale);
    out.paint = inImagePixels(paint, image, out.placement, slot.qt);
    if (slot.fit == CollagePhotoFit::contain) {
        out.cover = slot.copyWith({.zoom = 1, .px = 0, .py = 0, .fit = CollagePhotoFit::cover});
        out.coverPlacement = out.cover->placeIn(cell, aspect);
        EffectPaint backdrop = paint;
        backdrop.blurSigma = 0.05 * std::min(cell.width(), cell.height());
        out.backdrop = inImagePixels(backdrop, image, out.coverPlacement, slot.qt);
    }
    return out;
}

} // namespace

std::vector<EffectPaint> slotPhotoFilters(const QRectF &cell, const CollageSlot &slot, const QImage &image,
                                          double scale)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    const SlotPaints paints = slotPaints(cell, slot, image, scale);
    std::vector<EffectPaint> out;
    if (paints.cover && paints.backdrop.hasFilters())
        out.push_back(paints.backdrop);
    if (paints.paint.hasFilters())
        out.push_back(paints.paint);
    return out;
}

void paintSlotPhoto(QPainter &painter, const QRectF &cell, double radius, const CollageSlot &slot, const QImage &image,
                    double scale, CollageFilteredImages *filtered)
{
    if (image.width() <= 0 || image.height() <= 0)
        return;
    const SlotPaints paints = slotPaints(cell, slot, image, scale);

    painter.save();
    if (radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setClipPath(cellShape(cell, radius));
    } else {
        painter.setClipRect(cell);
    }
    if (paints.cover) {
        drawSlotImage(painter, painted(image, paints.backdrop, filtered), paints.coverPlacement, *paints.cover);
        painter.fillRect(cell, QColor(0, 0, 0, 34));
    }
    drawSlotImage(painter, painted(image, paints.paint, filtered), paints.placement, slot);
    painter.restore();
}

void paintCollage(QPainter &painter, const CollageProject &project, const CollageGeometry &geometry,
                  const CollageImageLookup &lookup, const CollagePaintOptions &options)
{
    const QSizeF size = geometry.size();
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(project.bg()));
    const auto &cells = geometry.cells();
    const CollageSlots &cellSlots = project.cellSlots();
    const double scale = std::min(std::abs(size.width()), std::abs(size.height()));
    const auto fill = [&painter](const QRectF &cell, double r, const QColor &colour) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, r > 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(cell, r, r);
        painter.restore();
    };
    for (int i = 0; i < int(cells.size()) && i < cellSlots.size(); ++i) {
        const QRectF &cell = cells[size_t(i)];
        const double r = cellRadius(cell, geometry.radius());
        const std::optional<CollageSlot> &slot = cellSlots.at(i);
        if (slot && options.hiddenCell != i) {
            if (const QImage *image = lookup ? lookup(slot->path) : nullptr)
                paintSlotPhoto(painter, cell, r, *slot, *image, scale, options.filtered);
            else if (options.loadingColor)
                fill(cell, r, *options.loadingColor);
        } else if (options.emptyColor) {
            fill(cell, r, *options.emptyColor);
        }
    }
    for (const CollageCaption &caption : project.texts())
        paintCaption(painter, size, caption, options.filtered);
}

QColor captionColor(const CollageCaption &caption)
{
    return QColor::fromRgba(caption.color);
}

bool isRtlText(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x06FF; });
}

double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

CaptionLayout layoutCaption(const CollageCaption &caption, QSizeF canvas)
{
    CaptionLayout layout;
    layout.text = caption.text;
    layout.font = QFont();
    if (caption.font && !caption.font->isEmpty())
        layout.font.setFamily(*caption.font);
    layout.font.setPixelSize(std::max(1, int(std::round(caption.fs * canvas.height()))));
    layout.font.setWeight(caption.bold ? QFont::Bold : QFont::Normal);
    layout.rightToLeft = isRtlText(caption.text);
    layout.maxWidth = 0.94 * canvas.width();
    const QFontMetricsF metrics(layout.font);
    const double lineHeight = 1.15 * layout.font.pixelSize();
    const QRectF bounds
        = metrics.boundingRect(QRectF(0, 0, layout.maxWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, caption.text);
    const int lines = std::max(1, int(std::round(bounds.height() / metrics.lineSpacing())));
    layout.size = QSizeF(std::min(bounds.width(), layout.maxWidth), lines * lineHeight);
    return layout;
}

QRectF captionBox(const CollageCaption &caption, QSizeF canvas, const std::optional<CaptionLayout> &layout)
{
    const CaptionLayout laid = layout ? *layout : layoutCaption(caption, canvas);
    const double pad = caption.bg ? 0.35 * caption.fs * canvas.height() : 0;
    const QSizeF size(laid.size.width() + 2 * pad, laid.size.height() + 1.2 * pad);
    const QPointF centre(caption.cx * canvas.width(), caption.cy * canvas.height());
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

namespace {

void drawCaptionText(QPainter &painter, const CaptionLayout &layout, const QRectF &rect, const QColor &colour)
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layout.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    painter.setFont(layout.font);
    painter.setPen(colour);
    painter.drawText(rect, layout.text, option);
}

} // namespace

void paintCaption(QPainter &painter, QSizeF canvas, const CollageCaption &caption, CollageFilteredImages *filtered)
{
    if (caption.text.trimmed().isEmpty())
        return;
    const CaptionLayout layout = layoutCaption(caption, canvas);
    const QPointF centre(caption.cx * canvas.width(), caption.cy * canvas.height());
    // The text is drawn in a rectangle a little taller than its lines, so a
    // rounding of the line height never drops the last line.
    const QRectF textRect(centre - QPointF(layout.size.width() / 2, layout.size.height() / 2),
                          QSizeF(layout.size.width() + 2, layout.size.height() + layout.font.pixelSize()));
    const QColor colour = captionColor(caption);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (caption.bg) {
        const QRectF box = captionBox(caption, canvas, layout);
        const double r = 0.3 * box.height();
        painter.setPen(Qt::NoPen);
        painter.setBrush(relativeLuminance(colour) > 0.5 ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 204));
        painter.drawRoundedRect(box, r, r);
    } else if (caption.shadow) {
        // The shadow is the text itself, blurred, offset down; drawn on an
        // image of its own so the blur stays off the canvas.
        const double fontSize = layout.font.pixelSize();
        const double blur = 0.18 * fontSize;
        const int margin = int(std::ceil(3 * blur)) + 2;
        const auto makeShadow = [&] {
            QImage shadow(int(std::ceil(textRect.width())) + 2 * margin, int(std::ceil(textRect.height())) + 2 * margin,
                          QImage::Format_ARGB32_Premultiplied);
            shadow.fill(Qt::transparent);
            {
                QPainter sp(&shadow);
                sp.setRenderHint(QPainter::TextAntialiasing, true);
                drawCaptionText(sp, layout, QRectF(margin, margin, textRect.width(), textRect.height()),
                                QColor(0, 0, 0, 153));
            }
            EffectPaint blurPaint;
            blurPaint.blurSigma = blur / 2;
            return blurPaint.apply(shadow);
        };
        const QByteArray key = "shadow|" + caption.text.toUtf8() + '|' + layout.font.toString().toUtf8() + '|'
            + QByteArray::number(textRect.width()) + 'x' + QByteArray::number(textRect.height());
        const QImage shadow = filtered ? filtered->remembered(key, makeShadow) : makeShadow();
        painter.drawImage(textRect.topLeft() + QPointF(-margin, -margin + 0.04 * fontSize), shadow);
    }
    drawCaptionText(painter, layout, textRect, colour);
    painter.restore();
}

CollagePainter::CollagePainter(std::shared_ptr<const CollageProject> project, CollageGeometry geometry,
                               const CollageImageCache *cache, int cacheRevision, CollagePaintOptions options)
    : m_project(std::move(project))
    , m_geometry(std::move(geometry))
    , m_cache(cache)
    , m_cacheRevision(cacheRevision)
    , m_options(options)
{
}

void CollagePainter::paint(QPainter &painter, QSizeF size) const
{
    if (!m_project)
        return;
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    const CollageImageCache *cache = m_cache;
    paintCollage(
        painter, *m_project, m_geometry,
        [cache](const QString &path) { return cache ? cache->imageFor(path) : nullptr; }, m_options);
    painter.restore();
}

bool CollagePainter::shouldRepaint(const CollagePainter &previous) const
{
    return m_project != previous.m_project || m_geometry.size() != previous.m_geometry.size()
        || m_cacheRevision != previous.m_cacheRevision || m_options.emptyColor != previous.m_options.emptyColor
        || m_options.hiddenCell != previous.m_options.hiddenCell;
}

} // namespace tv
