#pragma once

// The home screen's small dialogs and sheets. Each is shown without
// blocking the event loop (the screen keeps drawing and tests can answer
// it) and completes when it closes. Two-button dialogs put cancel first and
// the emphasised action second, and answer true for the action.

#include "app/photos/image_item.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tv {

// One row of a bottom sheet.
struct SheetRow
{
    char32_t icon = 0;
    QString title;
    QString subtitle;
    bool destructive = false; // icon and title in the error colour
};

// A modal sheet along the bottom of the window; the index of the row
// chosen, or none when it was dismissed. A header line is shown above the
// rows when given.
QCoro::Task<std::optional<int>> showBottomSheet(QWidget *parent, QList<SheetRow> rows,
                                                QString header = {}, char32_t headerIcon = 0);

// Title, text, cancel and action; true when the action was pressed.
QCoro::Task<bool> showConfirmDialog(QWidget *parent, QString title, QString text, QString cancelText,
                                    QString actionText, bool destructive = false);

// The price-per-page dialog, filled with the current price; the text typed
// when saved, none when cancelled.
QCoro::Task<std::optional<QString>> showPricePerPageDialog(QWidget *parent, QString currentPrice);

// The details of the photo as it is now; completes when closed.
QCoro::Task<> showPhotoDetailsDialog(QWidget *parent, ImageItem photo);

// Object names tests find the dialogs' parts by.
inline constexpr const char *kDialogActionButton = "dialogAction";
inline constexpr const char *kDialogCancelButton = "dialogCancel";
inline constexpr const char *kPriceField = "priceField";

} // namespace tv
