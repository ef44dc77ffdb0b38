#pragma once

// A photo's magnet border (the stroke effect of its edits) drawn over the
// photo in its cell. It reads the edits only when the photo's border
// revision moves, so a brightness change never repaints it, and it lets
// every click through to the photo under it. The edit store is handed down
// from the screen; without one there is no border.

#include "app/model/image_item.h"
#include "app/printprep/cell_renderer.h"

#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

namespace tv {

class IntNotifier;
class PhotoEditStore;

// The widths of the four sides of the border for a space of this size.
QMarginsF strokeBorderWidths(const QSizeF &space, double stroke, bool strokeFit);

class CellStrokePreview : public QWidget
{
    Q_OBJECT
public:
    CellStrokePreview(ImageItem photo, PhotoEditStore *edits, QWidget *parent = nullptr);

    // Follows another photo's border; the same photo is a no-op.
    void setPhoto(const ImageItem &photo);

    bool hasStroke() const { return strokeFraction(m_stroke) > 0; }
    double stroke() const { return m_stroke; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void listen();
    void rebuild();

    QPointer<PhotoEditStore> m_edits;
    QString m_photoId;
    QPointer<IntNotifier> m_revision;
    QMetaObject::Connection m_revisionConnection;
    double m_stroke = 0;
    bool m_strokeFit = true;
    QColor m_color = Qt::white;
};

} // namespace tv
