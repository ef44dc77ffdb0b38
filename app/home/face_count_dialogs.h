#pragma once

// The two dialogs of the copies-from-faces count: the busy note while one
// photo is detected and the progress of a count over every photo, with its
// cancel button. Both are modal and stay until the count closes them: a
// click outside or Escape does not dismiss them.

#include <QDialog>

namespace tv {

class FaceCountDialog : public QDialog
{
    Q_OBJECT
public:
    // One photo: a busy indicator above "detecting faces".
    static FaceCountDialog *detecting(QWidget *parent);
    // Every photo: the busy indicator, the photo count, a note that it may
    // take a while, and the cancel button.
    static FaceCountDialog *progress(QWidget *parent, int photoCount);

    // Escape and the window's close do nothing: only the count or its
    // cancel button ends the dialog.
    void reject() override { }

signals:
    // The cancel button was pressed; the dialog has closed.
    void cancelRequested();

private:
    explicit FaceCountDialog(QWidget *parent);
};

// Object names tests find the parts by.
inline constexpr const char *kFaceCountCancelButton = "faceCountCancel";
inline constexpr const char *kFaceCountPhotosLabel = "faceCountPhotos";

} // namespace tv
