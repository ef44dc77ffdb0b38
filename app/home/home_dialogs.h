#pragma once

// The home screen's own dialogs: the price per page and the photo details.
// Like the app's other dialogs they complete when they close.

#include "app/model/image_item.h"
#include "app/shell/app_dialogs.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tv {

// The price-per-page dialog, filled with the current price; the text typed
// when saved, none when cancelled.
QCoro::Task<std::optional<QString>> showPricePerPageDialog(QWidget *parent, QString currentPrice);

// The details of the photo as it is now; completes when closed.
QCoro::Task<> showPhotoDetailsDialog(QWidget *parent, ImageItem photo);

// Object names tests find the dialogs' parts by.
inline constexpr const char *kPriceField = "priceField";

} // namespace tv
