#pragma once

// The photos the user starred for enlargement: a JSON list in the
// preferences store that survives restarts and new imports. Every operation
// waits its turn in one queue, so overlapping stars and unstars, each
// reading the list and writing it back, never lose one another's change.
// GUI thread only.

#include "app/core/result.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tv {

class StarredStore
{
public:
    static constexpr const char *kPreferenceKey = "starred_image_items_v2";

    // The starred photos, each with starred set. An entry that cannot be
    // read is left out (and logged), the others still load.
    static QCoro::Task<QList<ImageItem>> load();
    // Writes exactly this list.
    static QCoro::Task<Result<>> save(QList<ImageItem> photos);
    // Replaces the first photo with the same id or path, else appends.
    static QCoro::Task<Result<>> add(ImageItem photo);
    // Removes every photo with that path.
    static QCoro::Task<Result<>> remove(QString path);
    static QCoro::Task<Result<>> clear();
};

} // namespace tv
