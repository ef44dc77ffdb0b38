#pragma once

// File helpers the look service's parts share.

#include "app/model/image_item.h"

#include <QString>

namespace tv {

// Deletes a file; a missing file or any other error is ignored.
void deleteFileQuietly(const QString &path);

// The photo on another file, its thumbnail to be made again.
ImageItem withPath(const ImageItem &photo, const QString &path);

} // namespace tv
