#pragma once

// The app's small modal pieces: a sheet of choices along the bottom of the
// window and a two-button question. Each is shown without blocking the
// event loop (the screen keeps drawing and tests can answer it) and
// completes when it closes. Two-button dialogs put cancel first and the
// emphasised action second, and answer true for the action.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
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
QCoro::Task<std::optional<int>> showBottomSheet(QWidget *parent, QList<SheetRow> rows, QString header = {},
                                                char32_t headerIcon = 0);

// Title, text, cancel and action; true when the action was pressed.
QCoro::Task<bool> showConfirmDialog(QWidget *parent, QString title, QString text, QString cancelText,
                                    QString actionText, bool destructive = false);

// The parts the dialogs are built from: a modal dialog over the parent's
// window in the language's direction, a label that never reads markup, a
// button tests can find by name, and the wait for the dialog to close (its
// result code; Rejected when it went away some other way). The dialog is
// deleted once it has closed.
QDialog *newAppDialog(QWidget *parent);
QLabel *plainDialogLabel(const QString &text, QWidget *parent);
QPushButton *dialogButton(const QString &text, const char *name, bool emphasised, QWidget *parent);
QCoro::Task<int> runDialog(QDialog *dialog);

// Object names tests find the dialogs' parts by.
inline constexpr const char *kDialogActionButton = "dialogAction";
inline constexpr const char *kDialogCancelButton = "dialogCancel";

} // namespace tv
