#include "app/gallery/gallery_photo_card.h"

namespace tv {

GalleryPhotoCard::GalleryPhotoCard(GalleryPhotoCardInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
}

void GalleryPhotoCard::setInputs(GalleryPhotoCardInputs inputs)
{
    m_inputs = std::move(inputs);
    update();
}

bool GalleryPhotoCard::showsCopiesRow(const ImageItem &item)
{
    return !item.cellEditing() && !item.path().isEmpty();
}

} // namespace tv
