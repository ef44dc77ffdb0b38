/*
 * Builds two dialogs in code and runs them as coroutines: one edits the price per page, the other
 * lists a photo's details. Both are made by newAppDialog, filled, and then suspend in runDialog
 * until they close. The price comes back exactly as typed, with no check or conversion, so parsing
 * is up to the caller. An empty string means an empty field was saved, while nullopt means nothing
 * was saved.
 */
#include "app/home/home_dialogs.h"

#include "app/core/texts.h"
#include "app/home/home_rules.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> showPricePerPageDialog(QWidget *parent, QString currentPrice)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(u"pricePerPageDialog"_s);
    dialog->setWindowTitle(tv::tr(u"הגדרת מחיר לדף"_s));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(plainDialogLabel(tv::tr(u"הגדרת מחיר לדף"_s), dialog));
    auto *fieldRow = new QHBoxLayout;
    auto *icon = new QLabel(materialIcon(0xE0B2), dialog);
    icon->setFont(materialIconFont(20));
    fieldRow->addWidget(icon);
    auto *field = new QLineEdit(currentPrice, dialog);
    field->setObjectName(QString::fromLatin1(kPriceField));
    field->setPlaceholderText(tv::tr(u"מחיר לדף"_s));
    // Only a hint for on-screen keyboards; other characters can still be typed or pasted.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    fieldRow->addWidget(field, 1);
    layout->addWidget(plainDialogLabel(tv::tr(u"מחיר לדף"_s), dialog));
    layout->addLayout(fieldRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, dialog);
    auto *save = dialogButton(tv::tr(u"שמור"_s), kDialogActionButton, true, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    QPointer<QLineEdit> typed(field);
    // Lives in the coroutine frame, so the reference the lambda holds stays valid during the wait.
    QString text;
    QObject::connect(dialog, &QDialog::accepted, dialog, [&text, typed] {
        if (typed)
            text = typed->text();
    });
    // The text was copied on accepted, so the field is not needed after this point, when the
    // dialog may be gone. Any result other than Accepted, such as Escape, counts as cancelled.
    const bool saved = (co_await runDialog(dialog)) == QDialog::Accepted;
    if (!saved)
        co_return std::nullopt;
    co_return text;
}

// The photo is taken by value and its lines are built once before the wait, so later changes to it
// don't show in an open dialog.
QCoro::Task<> showPhotoDetailsDialog(QWidget *parent, ImageItem photo)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(u"photoDetailsDialog"_s);
    dialog->setWindowTitle(photo.displayName());
    auto *layout = new QVBoxLayout(dialog);
    auto *title = plainDialogLabel(photo.displayName(), dialog);
    QFont font = title->font();
    font.setPixelSize(20);
    title->setFont(font);
    layout->addWidget(title);
    for (const QString &line : photoDetailsLines(photo)) {
        QLabel *label = plainDialogLabel(line, dialog);
        // All detail lines share this name, so a search by name finds them as a group.
        label->setObjectName(u"detailLine"_s);
        layout->addWidget(label);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *close = dialogButton(tv::tr(u"סגור"_s), kDialogActionButton, true, dialog);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    co_await runDialog(dialog);
}

} // namespace tv
