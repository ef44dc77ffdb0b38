#pragma once

// One photo of the event as a card in a grid of cards: the photo in its
// magnet cell, small buttons over its corners, the highlight outline and the
// copies control under it. It keeps no state of its own: the grid hands it
// the photo, two flags and one action per button, and an action that is
// absent has no button. Both photo grids use it.

#include "app/photos/image_item.h"

#include <QWidget>

#include <functional>

namespace tv {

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

private:
    GalleryPhotoCardInputs m_inputs;
};

} // namespace tv
