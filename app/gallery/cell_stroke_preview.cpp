/*
 * Draws a border as a ring over the whole widget. setPhoto() and the constructor lead to listen(),
 * which ties the widget to one photo's revision notifier and calls rebuild(). That copies the
 * stroke, colour and fit into members, and paintEvent() works from those copies without going back
 * to the store.
 */
#include "app/gallery/cell_stroke_preview.h"

#include "app/adjust/photo_edit_store.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tv {

namespace {

constexpr double kCornerRadius = 2;

} // namespace

QMarginsF strokeBorderWidths(const QSizeF &space, double stroke, bool strokeFit)
{
    // The inner size is centred, so the space left over is split evenly: 100 by 80 with an inner
    // size of 90 by 72 gives 5 at each side and 4 at top and bottom.
    const QSizeF inner = innerSizeForStroke(space, stroke, strokeFit);
    const double side = (space.width() - inner.width()) / 2;
    const double topBottom = (space.height() - inner.height()) / 2;
    return QMarginsF(side, topBottom, side, topBottom);
}

CellStrokePreview::CellStrokePreview(ImageItem photo, PhotoEditStore *edits, QWidget *parent)
    : QWidget(parent)
    , m_edits(edits)
    , m_photoId(photo.id())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    listen();
}

void CellStrokePreview::setPhoto(const ImageItem &photo)
{
    // A null m_revision means the last listen() found no store, or its notifier has since gone, so
    // even the same photo id has to go on and listen again.
    if (photo.id() == m_photoId && m_revision)
        return;
    m_photoId = photo.id();
    listen();
}

void CellStrokePreview::listen()
{
    // The old photo's connection must go first, or its later changes would still trigger rebuild()
    // here.
    disconnect(m_revisionConnection);
    m_revision = nullptr;
    if (PhotoEditStore *store = m_edits.data()) {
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
    PhotoEditStore *store = m_revision ? m_edits.data() : nullptr;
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
    // With odd-even filling the inner rectangle becomes a hole. When the border leaves no inner
    // area, no hole is added and the whole cell is filled.
    if (inner.isValid())
        border.addRect(inner);
    border.setFillRule(Qt::OddEvenFill);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(clip);
    p.fillPath(border, m_color);
}

} // namespace tv
