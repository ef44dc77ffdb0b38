/*
 * Builds modal dialogs whose answers callers await in a coroutine. showBottomSheet and
 * showConfirmDialog each fill a dialog from newAppDialog, wire its buttons to close it with a
 * result code, and hand it to runDialog. That opens it, suspends until it is closed or destroyed,
 * and schedules its deletion, so a dialog must not be used after the wait. The bottom sheet
 * carries the chosen row inside the result code and unpacks it afterwards.
 */
#include "app/shell/app_dialogs.h"

#include "app/core/completion.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

QDialog *newAppDialog(QWidget *parent)
{
    // Not WA_DeleteOnClose: its deferred delete would run before the queued
    // "finished" reaches the waiting coroutine, which would then never go on.
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setModal(true);
    dialog->setLayoutDirection(appTextDirection());
    return dialog;
}

QLabel *plainDialogLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // File names and error texts are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Two signals can end the wait. finished is queued with the dialog as context, so it is dropped if
// the dialog dies first; destroyed has no context object and still arrives then, giving Rejected.
// After a normal close destroyed fires too, once the deferred delete has run, but the code has
// been read by that time.
QCoro::Task<int> runDialog(QDialog *dialog)
{
    // Closed by the user, or gone with its window: either way the wait ends.
    Completion<int> result;
    // Queued: the waiting screen goes on after the click that closed the
    // dialog, not inside it.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [result](int code) mutable { result.complete(code); },
        Qt::QueuedConnection);
    QObject::connect(dialog, &QObject::destroyed, [result]() mutable { result.complete(QDialog::Rejected); });
    QPointer<QDialog> guard(dialog);
    // Returns at once, and comes after both connections so that no close can be missed.
    dialog->open();
    const int code = co_await result;
    // Null when the dialog went down with its window; there is nothing left to delete then.
    if (guard)
        guard->deleteLater();
    co_return code;
}

QPushButton *dialogButton(const QString &text, const char *name, bool emphasised, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(!emphasised);
    // Enter presses the default button, unless another button has the focus.
    button->setDefault(emphasised);
    return button;
}

// The rows and the header are taken by value because the coroutine can outlive the caller's own
// copies; rows is read again after the wait.
QCoro::Task<std::optional<int>> showBottomSheet(QWidget *parent, QList<SheetRow> rows, QString header,
                                                char32_t headerIcon)
{
    QDialog *sheet = newAppDialog(parent);
    sheet->setObjectName(u"bottomSheet"_s);
    sheet->setWindowFlag(Qt::FramelessWindowHint);
    const AppColorScheme scheme = currentAppTheme().colors;
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(2);
    if (!header.isEmpty()) {
        auto *row = new QHBoxLayout;
        if (headerIcon) {
            auto *icon = new QLabel(materialIcon(headerIcon), sheet);
            icon->setFont(materialIconFont(22));
            row->addWidget(icon);
        }
        auto *title = plainDialogLabel(header, sheet);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        row->addWidget(title, 1);
        layout->addLayout(row);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const SheetRow &spec = rows[i];
        auto *button = new QPushButton(sheet);
        button->setObjectName(u"sheetRow%1"_s.arg(i));
        button->setFlat(true);
        button->setMinimumHeight(spec.subtitle.isEmpty() ? 48 : 60);
        auto *rowLayout = new QHBoxLayout(button);
        rowLayout->setContentsMargins(16, 6, 16, 6);
        const QColor colour = spec.destructive ? scheme.error : scheme.onSurface;
        if (spec.icon) {
            auto *icon = new QLabel(materialIcon(spec.icon), button);
            icon->setFont(materialIconFont(22));
            icon->setStyleSheet(u"color: %1"_s.arg(colour.name()));
            // The label covers part of the button, so mouse events have to pass through to it.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            rowLayout->addWidget(icon);
        }
        auto *texts = new QVBoxLayout;
        auto *title = plainDialogLabel(spec.title, button);
        title->setStyleSheet(u"color: %1"_s.arg(colour.name()));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        if (!spec.subtitle.isEmpty()) {
            auto *subtitle = plainDialogLabel(spec.subtitle, button);
            subtitle->setStyleSheet(u"color: %1"_s.arg(scheme.onSurfaceVariant.name()));
            subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(subtitle);
        }
        rowLayout->addLayout(texts, 1);
        // Row codes start above Accepted, which is 1: row 0 closes with 2 and row 2 with 4. None
        // of them can be confused with Rejected, 0.
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, i] { sheet->done(QDialog::Accepted + 1 + i); });
        layout->addWidget(button);
    }
    if (QWidget *window = parent ? parent->window() : nullptr) {
        // A window 1000 wide gives a sheet of 640 with 180 pixels on each side; one 500 wide is
        // filled from edge to edge.
        const int width = std::min(640, window->width());
        sheet->resize(width, sheet->sizeHint().height());
        const QPoint bottom = window->mapToGlobal(QPoint((window->width() - width) / 2, window->height()));
        sheet->move(bottom.x(), bottom.y() - sheet->height());
    }
    const int code = co_await runDialog(sheet);
    // Undoes the offset: 4 becomes row 2, while Rejected gives -2 and a plain Accepted -1, both
    // outside the rows and so answered with none.
    const int chosen = code - QDialog::Accepted - 1;
    if (chosen < 0 || chosen >= rows.size())
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<bool> showConfirmDialog(QWidget *parent, QString title, QString text, QString cancelText,
                                    QString actionText, bool destructive)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(u"confirmDialog"_s);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = plainDialogLabel(title, dialog);
    QFont font = heading->font();
    font.setPixelSize(20);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(plainDialogLabel(text, dialog));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = dialogButton(cancelText, kDialogCancelButton, false, dialog);
    auto *action = dialogButton(actionText, kDialogActionButton, true, dialog);
    if (destructive)
        action->setStyleSheet(u"color: %1"_s.arg(currentAppTheme().colors.error.name()));
    buttons->addWidget(cancel);
    buttons->addWidget(action);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(action, &QPushButton::clicked, dialog, &QDialog::accept);
    // Cancel, Escape and the loss of the window all arrive as Rejected, so they answer false; the
    // action button's accept gives true.
    co_return (co_await runDialog(dialog)) == QDialog::Accepted;
}

} // namespace tv
