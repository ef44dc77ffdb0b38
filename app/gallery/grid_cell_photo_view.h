#pragma once

// A photo laid into its magnet cell: the thumbnail covering the cell (the
// middle kept, turned a quarter when the photo is set to the other
// orientation than its pixels), shaped by MagnetAspectBox, with the
// photo's border drawn over it. A left click is a tap.
//
// Moving, zooming and turning the photo inside the cell are not built yet:
// until they are, the change action is kept but never called.

#include "app/model/image_item.h"

#include <QWidget>

#include <functional>

namespace tv {

class CellStrokePreview;
class MagnetAspectBox;
class MagnetSizeManager;
class PhotoThumbnails;

// What a cell draws with, handed down from the screen: the magnet sizes
// that shape it (see MagnetAspectBox) and the thumbnails it shows. Without
// sizes the cell keeps the default magnet's shape; without thumbnails it
// shows its plain surface.
struct CellSources
{
    MagnetSizeManager *sizes = nullptr;
    PhotoThumbnails *thumbnails = nullptr;
};

class GridCellPhotoView : public QWidget
{
    Q_OBJECT
public:
    GridCellPhotoView(ImageItem photo, std::function<void(const ImageItem &)> onChanged, std::function<void()> onTap,
                      CellSources sources = {}, QWidget *parent = nullptr);

    // A rebuild: repaints only when the photo looks different. The actions
    // stay those it was made with.
    void setPhoto(ImageItem photo);

    const ImageItem &photo() const { return m_photo; }
    CellStrokePreview *strokePreview() const { return m_stroke; }
    MagnetAspectBox *aspectBox() const { return m_box; }

    // The part of an image of this size that covers a cell of this size,
    // centred.
    static QRectF coverSource(const QSizeF &image, const QSizeF &cell);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Surface;

    ImageItem m_photo;
    std::function<void(const ImageItem &)> m_onChanged;
    std::function<void()> m_onTap;
    Surface *m_surface;
    MagnetAspectBox *m_box;
    CellStrokePreview *m_stroke;
    bool m_pressed = false;
};

} // namespace tv
