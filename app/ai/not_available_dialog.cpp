/*
 * Opens a window-modal message with one close button and suspends the caller until it has closed
 * or been destroyed. Both endings complete the same awaited object, and the dialog is deleted
 * afterwards if it still exists.
 */
#include "app/ai/not_available_dialog.h"

#include "app/core/completion.h"
#include "app/core/result.h"
#include "app/core/texts.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

QCoro::Task<> showNotAvailableDialog(QWidget *parent, QString dialogName, QString closeName)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(dialogName);
    dialog->setModal(true);
    dialog->setLayoutDirection(appTextDirection());
    auto *column = new QVBoxLayout(dialog);
    auto *text = new QLabel(notAvailableFailure().message, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *close = new QPushButton(tv::tr(u"סגור"_s), dialog);
    close->setObjectName(closeName);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    Completion<int> closed;
    // Queued, so the awaiting coroutine resumes from the event loop and not inside the dialog's
    // own closing code.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // If the parent window is destroyed first, the dialog goes with it without finishing; this
    // ends the wait then.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    QPointer<QDialog> guard(dialog);
    dialog->open();
    co_await closed;
    // The guard is null when the dialog was destroyed during the wait, and there is nothing left
    // to delete.
    if (guard)
        guard->deleteLater();
}

} // namespace tv
