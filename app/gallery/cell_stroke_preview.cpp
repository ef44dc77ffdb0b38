#include "app/gallery/cell_stroke_preview.h"

#include "app/adjust/photo_edit_store.h"
#include "app/core/service_locator.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tv {

namespace {

constexpr double kCornerRadius = 2;

PhotoEditStore *editStore()
{
    return serviceLocator().find<PhotoEditStore>();
}

} // namespace

double strokeFraction(double stroke)
{
    if (!(stroke > 0))
        return 0;
    return std::clamp(stroke * 0.1, 0.0, 0.45);
}

QSizeF innerSizeForStroke(const QSizeF &size, double stroke, bool strokeFit)
{
    const double f = strokeFraction(stroke);
    if (!(f > 0))
        return size;
    if (strokeFit)
        return QSizeF(size.width() * (1 - 2 * f), size.height() * (1 - 2 * f));
    const double cut = 2 * f * std::min(size.width(), size.height());
    return QSizeF(std::max(0.0, size.width() - cut), std::max(0.0, size.height() - cut));
}

QSizeF innerSizeForStroke(const QSizeF &size, double stroke)
{
    PhotoEditStore *store = editStore();
    return innerSizeForStroke(size, stroke, store ? store->strokeFit().value() : true);
}

QColor strokeColorFromValue(double value)
{
    // Anything outside the 32 bits of an ARGB word (or not a number) is no
    // colour at all; white is what the user sees for an untouched slider.
    if (!std::isfinite(value) || value < 0 || value > 4294967295.0)
        return QColor(255, 255, 255, 255);
    const auto c = static_cast<std::uint32_t>(std::llround(value));
    if (c == 0)
        return QColor(255, 255, 255, 255);
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int((c >> 24) & 0xFF));
}

QMarginsF strokeBorderWidths(const QSizeF &space, double stroke, bool strokeFit)
{
    const QSizeF inner = innerSizeForStroke(space, stroke, strokeFit);
    const double side = (space.width() - inner.width()) / 2;
    const double topBottom = (space.height() - inner.height()) / 2;
    return QMarginsF(side, topBottom, side, topBottom);
}

CellStrokePreview::CellStrokePreview(ImageItem photo, QWidget *parent)
    : QWidget(parent)
    , m_photoId(photo.id())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    listen();
}

void CellStrokePreview::setPhoto(const ImageItem &photo)
{
    if (photo.id() == m_photoId && m_revision)
        return;
    m_photoId = photo.id();
    listen();
}

void CellStrokePreview::listen()
{
    disconnect(m_revisionConnection);
    m_revision = nullptr;
    if (PhotoEditStore *store = editStore()) {
        m_revision = &store->borderRevisionOf(m_photoId);
        m_revisionConnection = connect(m_revision, &IntNotifier::changed, this, &CellStrokePreview::rebuild);
    }
    rebuild();
}

void CellStrokePreview::rebuild()
{
    const double oldStroke = m_stroke;
    const QColor oldColor = m_color;
    const bool oldFit = m_strokeFit;
    PhotoEditStore *store = m_revision ? editStore() : nullptr;
    if (store) {
        const EffectValues values = store->effectsFor(m_photoId);
        m_stroke = values.valueOf(EffectType::stroke);
        m_color = strokeColorFromValue(values.valueOf(EffectType::strokeColor));
        m_strokeFit = store->strokeFit().value();
    } else {
        m_stroke = 0;
        m_color = Qt::white;
        m_strokeFit = true;
    }
    // Without a border the element takes no part in painting at all.
    setVisible(hasStroke());
    if (m_stroke != oldStroke || m_color != oldColor || m_strokeFit != oldFit)
        update();
}

void CellStrokePreview::paintEvent(QPaintEvent *)
{
    if (!hasStroke())
        return;
    const QRectF outer(QPointF(0, 0), QSizeF(size()));
    const QMarginsF widths = strokeBorderWidths(outer.size(), m_stroke, m_strokeFit);
    const QRectF inner = outer.marginsRemoved(widths);

    QPainterPath clip;
    clip.addRoundedRect(outer, kCornerRadius, kCornerRadius);
    QPainterPath border;
    border.addRect(outer);
    if (inner.isValid())
        border.addRect(inner);
    border.setFillRule(Qt::OddEvenFill);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    p.fillPath(border, m_color);
}

} // namespace tv
