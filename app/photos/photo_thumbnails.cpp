#include "app/photos/photo_thumbnails.h"

namespace tv {

PhotoThumbnails &PhotoThumbnails::instance()
{
    static PhotoThumbnails *thumbnails = new PhotoThumbnails();
    return *thumbnails;
}

std::optional<QImage> PhotoThumbnails::thumbnailFor(const QString &)
{
    return std::nullopt;
}

void PhotoThumbnails::prefetch(const QStringList &) {}

bool PhotoThumbnails::isReady(const QString &) const
{
    return false;
}

int PhotoThumbnails::pendingCount() const
{
    return 0;
}

} // namespace tv
