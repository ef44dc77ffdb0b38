#pragma once

// One photo of the event as a card in a grid of cards: the photo in its
// magnet cell, small buttons over its corners, the highlight outline and the
// copies control under it. It keeps no state of its own: the grid hands it
// the photo, two flags and one action per button, and an action that is
// absent has no button. Both photo grids use it.

#include "app/model/image_item.h"

#include <QWidget>

#include <functional>

namespace tv {

class CopiesStepper;
class GridCellPhotoView;

struct GalleryPhotoCardInputs
{
    ImageItem item;
    std::function<void()> onTap;
    std::function<void(const ImageItem &)> onItemChanged;
    std::function<void(int copies)> onCopiesChanged;
    std::function<void(const ImageItem &)> onEdit;
    std::function<void(const ImageItem &)> onCountFaces; // empty: no button
    std::function<void(const ImageItem &)> onToggleStar;
    std::function<void(const ImageItem &)> onRotate; // empty: no button
    std::function<void(const ImageItem &)> onSmartCountDetails; // empty: the badge has no action
    bool isSelected = false;
    bool isHighlighted = false;
};

class GalleryPhotoCard : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryPhotoCard(GalleryPhotoCardInputs inputs, QWidget *parent = nullptr);

    // A rebuild of the grid: the card shows these inputs from now on.
    void setInputs(GalleryPhotoCardInputs inputs);
    const GalleryPhotoCardInputs &inputs() const { return m_inputs; }

    // Whether the copies row is shown under the photo: not while the photo
    // is edited in its cell, and not for a photo without a file.
    static bool showsCopiesRow(const ImageItem &item);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class IconButton;
    class HighlightOutline;

    void apply(bool itemChanged);
    void place();
    // The button's action with the photo of now: the action may rebuild the
    // card, so both are copied before the call.
    void call(const std::function<void(const ImageItem &)> GalleryPhotoCardInputs::*action);

    GalleryPhotoCardInputs m_inputs;
    GridCellPhotoView *m_cell = nullptr;
    IconButton *m_star = nullptr;
    IconButton *m_rotate = nullptr;
    IconButton *m_faces = nullptr;
    IconButton *m_edit = nullptr;
    HighlightOutline *m_outline = nullptr;
    CopiesStepper *m_copies = nullptr;
};

} // namespace tv
