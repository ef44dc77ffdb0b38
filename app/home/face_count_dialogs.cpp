/*
 * Builds two modal dialogs for a running face count, each through a static factory that returns
 * the dialog unopened. The caller opens it and later ends it with done(), because reject() is
 * overridden to do nothing. Both forms show the same endless bar above a label; the progress form
 * adds the photo count, a note and a cancel button. That button only emits cancelRequested and
 * closes its dialog, so the caller has to listen and pass the cancel on to the count.
 */
#include "app/home/face_count_dialogs.h"

#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The count tells no progress, so the bar only says that it works.
QProgressBar *busyBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An equal minimum and maximum put QProgressBar in its busy state, so no value has to be set.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    return bar;
}

} // namespace

// The parent is the whole window, not the widget passed in, so the dialog lives on if that widget
// is deleted first.
FaceCountDialog::FaceCountDialog(QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr)
{
    setModal(true);
    setLayoutDirection(appTextDirection());
}

FaceCountDialog *FaceCountDialog::detecting(QWidget *parent)
{
    auto *dialog = new FaceCountDialog(parent);
    dialog->setObjectName(u"faceDetectingDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(busyBar(dialog));
    layout->addWidget(plainDialogLabel(tv::tr(u"🔍 מזהה פרצופים..."_s), dialog));
    return dialog;
}

FaceCountDialog *FaceCountDialog::progress(QWidget *parent, int photoCount)
{
    auto *dialog = new FaceCountDialog(parent);
    dialog->setObjectName(u"faceCountProgressDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(busyBar(dialog));
    auto *title = plainDialogLabel(tv::tr(u"🔍 מזהה פרצופים..."_s), dialog);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    auto *photos = plainDialogLabel(tv::tr(u"מעבד {0} תמונות"_s, {QString::number(photoCount)}), dialog);
    photos->setObjectName(QString::fromLatin1(kFaceCountPhotosLabel));
    layout->addWidget(photos);

    auto *note = new QWidget(dialog);
    note->setObjectName(u"faceCountNote"_s);
    // Lets the style sheet below paint this plain widget's background and border.
    note->setAttribute(Qt::WA_StyledBackground);
    // Amber tones: a reminder, not a warning.
    note->setStyleSheet(u"#faceCountNote { background: #FFF8E1; border: 1px solid #FFCA28; border-radius: 8px; }"
                        u" QLabel { color: #7A5200; }"_s);
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 8, 12, 8);
    noteRow->addWidget(plainDialogLabel(u"⏱️"_s, note), 0);
    auto *noteText = plainDialogLabel(tv::tr(u"הזיהוי עשוי לקחת מספר שניות\nתלוי בכמות התמונות"_s), note);
    noteText->setAlignment(Qt::AlignCenter);
    noteRow->addWidget(noteText, 1);
    layout->addWidget(note);

    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kFaceCountCancelButton, false, dialog);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The signal goes out before done(), so a directly connected listener has noted the cancel by
    // the time the dialog finishes. done() is called directly because reject() would leave the
    // dialog open.
    connect(cancel, &QPushButton::clicked, dialog, [dialog] {
        emit dialog->cancelRequested();
        dialog->done(QDialog::Rejected);
    });
    return dialog;
}

} // namespace tv
