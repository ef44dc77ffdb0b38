#pragma once

// The photo sets of earlier events of this run, one at a time, so that a
// photo printed before can be brought back as a copy. Stand-in until the
// print screens are built: it pages through the sets and adds photos, and
// shows the photos by name rather than by picture.

#include "app/photos/image_store.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tv {

struct RecentPrintsInputs
{
    QList<RecentPrintEntry> entries; // newest first, never empty
    std::function<bool(const QString &path)> isOnScreen;
    std::function<bool(const ImageItem &photo)> onAddCopy;
};

// Completes when the dialog is closed.
QCoro::Task<> showRecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs);

} // namespace tv
