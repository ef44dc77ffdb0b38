// HomeScreenState's copies from faces: the face button of a card, and the
// count of every photo that the counting-method dialog starts.

#include "app/home/home_screen_state.h"

#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/home/face_count_dialogs.h"
#include "app/photos/image_store.h"

#include <QPointer>

#include <exception>
#include <memory>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QString faceErrorText(const QString &message)
{
    return tv::tr(u"שגיאה בזיהוי פרצופים: {0}"_s, {message});
}

void closeDialog(const QPointer<FaceCountDialog> &dialog)
{
    if (dialog) {
        dialog->done(QDialog::Accepted);
        dialog->deleteLater();
    }
}

} // namespace

QCoro::Task<> HomeScreenState::countFacesForImage(ImageItem photo)
{
    QPointer<HomeScreenState> guard(this);
    QPointer<FaceCountDialog> busy = FaceCountDialog::detecting(dialogParent());
    busy->open();
    try {
        const Result<ImageItem> counted = co_await m_imageStore.detectFacesForImage(photo.id());
        closeDialog(busy);
        if (!shownAfterWait(guard))
            co_return;
        if (!counted.isSuccess()) {
            showSnack(faceErrorText(counted.failure().message));
            co_return;
        }
        rebuild();
        const int faces = counted.value().faceCount().value_or(0);
        if (faces < 1)
            showSnack(tv::tr(u"לא נמצאו פרצופים — עותקים הוגדרו ל-1"_s));
        else
            showSnack(
                tv::tr(u"נמצאו {0} פרצופים — עותקים עודכנו ל-{1}"_s, {QString::number(faces), QString::number(faces)}));
    } catch (const std::exception &e) {
        closeDialog(busy);
        if (shownAfterWait(guard))
            showSnack(faceErrorText(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<bool> HomeScreenState::runFaceCount()
{
    const QList<ImageItem> photos = m_imageStore.images();
    if (photos.isEmpty()) {
        showSnack(tv::tr(u"אין תמונות לניתוח"_s));
        co_return false;
    }
    QPointer<HomeScreenState> guard(this);
    // Shared with the dialog's button, which may outlive neither.
    auto cancelled = std::make_shared<bool>(false);
    QPointer<FaceCountDialog> progress = FaceCountDialog::progress(dialogParent(), int(photos.size()));
    connect(progress, &FaceCountDialog::cancelRequested, progress, [cancelled] { *cancelled = true; });
    progress->open();
    // Named first: GCC 12 corrupts the heap when a capturing lambda is passed
    // to a co_awaited call as a temporary.
    auto isCancelled = [cancelled] { return *cancelled; };
    try {
        const Result<QHash<QString, int>> counted = co_await m_imageStore.countFacesForAllImages(isCancelled);
        if (*cancelled) {
            closeDialog(progress);
            if (shownAfterWait(guard)) {
                // The photos done before the cancel keep their new copies.
                rebuild();
                showSnack(tv::tr(u"זיהוי פרצופים בוטל"_s));
            }
            co_return false;
        }
        closeDialog(progress);
        if (!shownAfterWait(guard))
            co_return counted.isSuccess();
        if (!counted.isSuccess()) {
            showSnack(faceErrorText(counted.failure().message));
            co_return false;
        }
        // The faces found, not the copies set: a photo without faces is
        // printed once but adds no face.
        int faces = 0;
        for (auto it = counted.value().begin(); it != counted.value().end(); ++it) {
            if (const std::optional<ImageItem> photo = m_imageStore.findById(it.key()))
                faces += photo->faceCount().value_or(0);
        }
        rebuild();
        showSnack(tv::tr(
            u"זיהוי פרצופים הושלם!\nנותחו {0} תמונות\nנמצאו {1} פרצופים בסך הכל\nמספרי העותקים עודכנו אוטומטית"_s,
            {QString::number(counted.value().size()), QString::number(faces)}));
        co_return true;
    } catch (const std::exception &e) {
        const bool wasCancelled = *cancelled;
        closeDialog(progress);
        if (shownAfterWait(guard) && !wasCancelled)
            showSnack(faceErrorText(QString::fromUtf8(e.what())));
        co_return false;
    }
}

} // namespace tv
