#pragma once

// One photo of the event as a card in a grid of cards: the photo in its
// magnet cell, small buttons over its corners, the highlight outline and the
// copies control under it. It keeps no state of its own: the grid hands it
// a look (the photo, its marks and which optional buttons it has) and hears
// its buttons as signals. Both photo grids use it.

#include "app/gallery/grid_cell_photo_view.h"
#include "app/model/image_item.h"

#include <QWidget>

namespace tv {

class CopiesStepper;

struct GalleryPhotoCardLook
{
    ImageItem item;
    bool canCountFaces = false; // the face count button
    bool canRotate = false; // the rotate button
    bool hasSmartCountDetails = false; // the copies badge opens the details
    bool isSelected = false;
    bool isHighlighted = false;

    bool operator==(const GalleryPhotoCardLook &) const = default;
};

class GalleryPhotoCard : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryPhotoCard(GalleryPhotoCardLook look = {}, CellSources sources = {}, QWidget *parent = nullptr);

    // A rebuild of the grid: the card shows this look from now on.
    void setLook(const GalleryPhotoCardLook &look);
    const GalleryPhotoCardLook &look() const { return m_look; }

    // Whether the copies row is shown under the photo: not while the photo
    // is edited in its cell, and not for a photo without a file.
    static bool showsCopiesRow(const ImageItem &item);

signals:
    void tapped();
    void itemChanged(tv::ImageItem photo);
    void copiesChanged(int copies);
    void editRequested(tv::ImageItem photo);
    void countFacesRequested(tv::ImageItem photo);
    void starToggled(tv::ImageItem photo);
    void rotateRequested(tv::ImageItem photo);
    void smartCountDetailsRequested(tv::ImageItem photo);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class IconButton;
    class HighlightOutline;

    void apply(bool itemChanged);
    void place();

    GalleryPhotoCardLook m_look;
    GridCellPhotoView *m_cell = nullptr;
    IconButton *m_star = nullptr;
    IconButton *m_rotate = nullptr;
    IconButton *m_faces = nullptr;
    IconButton *m_edit = nullptr;
    HighlightOutline *m_outline = nullptr;
    CopiesStepper *m_copies = nullptr;
};

} // namespace tv
