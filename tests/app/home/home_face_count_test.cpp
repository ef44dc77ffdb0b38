// Copies from faces on the home screen, with the real face-detection
// plug-in on photos that Debian packages ship.

#include "app/core/core_test_support.h"
#include "app/core/texts.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/home/face_count_dialogs.h"
#include "app/home/home_screen.h"
#include "app/home/home_screen_state.h"
#include "app/home/photo_grid.h"
#include "home_test_support.h"
#include "platform/qt_plugins.h"
#include "support/fixtures.h"
#include "test_paths.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::HomeServices;

// Runs face counting with the real detector plug-in on packaged photos whose face counts are
// known, both for the whole event and from each card's button. The fixture links a
// FaceDetectionService into the image store through callbacks; the home state starts the count,
// and the tests read copies from the store and messages from the snacks. Two more tests cover
// cancelling during large photos and a setup where neither detector can work. The plug-in is
// loaded once and shared by the suite.
const QString kOpenCvDoc = u"/usr/share/doc/opencv-doc"_s;

// Polls the top-level windows by object name and processes events between looks, since the dialog
// may open from a later event. The limit is 500 rounds, not a fixed time; null means that it never
// showed.
FaceCountDialog *openFaceDialog(const QString &name)
{
    for (int i = 0; i < 500; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<FaceCountDialog *>(w);
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return nullptr;
}

// Matches by type and visibility, so it covers both the single-photo dialog and the progress
// dialog, and takes no notice of closed ones that still exist.
bool faceDialogOpen()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<FaceCountDialog *>(w) && w->isVisible())
            return true;
    }
    return false;
}

// Gives each test its own services and screen over the shared plug-in. Tests call linkFaces first,
// then add photos, then build the screen.
class HomeFaceCountTest : public ::testing::Test
{
protected:
    // release() hands the plug-in to the static pointer, so the suite deletes it by hand once the
    // last test is over.
    static void SetUpTestSuite() { plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR)).release(); }
    static void TearDownTestSuite()
    {
        delete plugIn;
        plugIn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(plugIn) << "libtessavora_faces.so in " TV_BIN_DIR;
        isEnglishNotifier().setValue(false);
    }

    // The service over the plug-in, or with none, over the fallback whose
    // model is missing here.
    void linkFaces(platform::FaceDetector *component)
    {
        // A path in the fresh temporary folder where no model file is written, so the fallback
        // cannot load and cannot hide a failure of the plug-in.
        const QString model = dir.filePath(u"version-RFB-320.onnx"_s);
        // The service gets factories for its main and fallback detectors, not finished ones. The
        // plug-in is passed as a borrowed pointer that outlives each test.
        service = std::make_unique<FaceDetectionService>(
            [component] { return std::make_unique<TFLiteFaceDetector>(component); },
            [model] { return std::make_unique<UltraFaceDetector>(model); });
        // The store's callbacks borrow the service by pointer, so the fixture has to keep it alive
        // while a count runs.
        FaceDetectionService *faces = service.get();
        services.imageStore->setFaceDetection(ImageStore::FaceDetection {
            .detectFaces = [faces](QString id, QString path) { return faces->detectFaces(id, path); },
            .detectBatch = [faces](QStringList ids, QStringList paths) { return faces->detectBatch(ids, paths); },
        });
    }

    // Reports a failed import with its path and returns an empty item, since a helper with a
    // return value cannot use ASSERT.
    ImageItem add(const QString &path)
    {
        auto added = testing::awaitTask(services.imageStore->addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess()) << path.toStdString();
        return added && added->isSuccess() ? added->value() : ImageItem {};
    }

    HomeScreen &screen()
    {
        if (!m_screen) {
            m_screen = std::make_unique<HomeScreen>(services.screenServices());
            m_screen->resize(1280, 720);
            m_screen->show();
            QApplication::processEvents();
        }
        return *m_screen;
    }
    HomeScreenState &state() { return *screen().state(); }
    // Items are snapshots; this reads the photo's current state from the store. The photo must
    // still be there, as the lookup is dereferenced unchecked.
    ImageItem now(const ImageItem &photo) { return *services.imageStore->findById(photo.id()); }

    static platform::FaceDetector *plugIn;
    QTemporaryDir dir;
    HomeServices services;
    std::unique_ptr<FaceDetectionService> service;
    std::unique_ptr<HomeScreen> m_screen;
};

platform::FaceDetector *HomeFaceCountTest::plugIn = nullptr;

// What the detector should find in one photo. Copies and faces are kept apart because they differ
// when no face is found: 0 faces still leave 1 copy.
struct PackagedPhoto
{
    QString path;
    int copies;
    int faces;
    QString message;
};

QList<PackagedPhoto> packagedPhotos()
{
    // The first placeholder takes the faces and the second the copies.
    const QString found = u"נמצאו {0} פרצופים — עותקים עודכנו ל-{1}"_s;
    return {
        {u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s, 1, 1, tv::tr(found, {u"1"_s, u"1"_s})},
        {kOpenCvDoc + u"/opencv4/html/facereg.jpg"_s, 4, 4, tv::tr(found, {u"4"_s, u"4"_s})},
        {kOpenCvDoc + u"/opencv4/html/Template_Matching_Original_Image.jpg"_s, 2, 2, tv::tr(found, {u"2"_s, u"2"_s})},
        {kOpenCvDoc + u"/examples/data/baboon.jpg"_s, 1, 0, tv::tr(u"לא נמצאו פרצופים — עותקים הוגדרו ל-1"_s)},
    };
}

TEST_F(HomeFaceCountTest, AllPhotosGetTheirCopiesAndTheMessageCountsFaces)
{
    linkFaces(plugIn);
    QList<ImageItem> photos;
    for (const PackagedPhoto &p : packagedPhotos())
        photos << add(p.path);
    screen();
    // Real detection on real photos, so the limit is two minutes.
    auto counted = testing::awaitTask(state().runFaceCount(), 120000);
    ASSERT_TRUE(counted);
    EXPECT_TRUE(*counted);
    for (int i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(packagedPhotos()[i].path.toStdString());
        EXPECT_EQ(now(photos[i]).duplicateCount(), packagedPhotos()[i].copies);
        // A photo with no faces must hold a count of 0, which differs from having no count at all.
        EXPECT_EQ(now(photos[i]).faceCount(), std::optional<int>(packagedPhotos()[i].faces));
    }
    // The faces add up to 1 + 4 + 2 + 0 = 7, while the copies add up to 8, so the text shows which
    // of the two is summed.
    EXPECT_EQ(
        state().lastSnack(),
        tv::tr(u"זיהוי פרצופים הושלם!\nנותחו {0} תמונות\nנמצאו {1} פרצופים בסך הכל\nמספרי העותקים עודכנו אוטומטית"_s,
               {u"4"_s, u"7"_s}));
    EXPECT_FALSE(faceDialogOpen());
}

TEST_F(HomeFaceCountTest, EachCardsFaceButtonSaysWhatItFound)
{
    linkFaces(plugIn);
    QList<ImageItem> photos;
    for (const PackagedPhoto &p : packagedPhotos())
        photos << add(p.path);
    screen();
    auto *grid = screen().findChild<PhotoGrid *>();
    ASSERT_NE(grid, nullptr);
    for (int i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(packagedPhotos()[i].path.toStdString());
        GalleryPhotoCard *card = grid->cardFor(photos[i].id());
        ASSERT_NE(card, nullptr);
        auto *button = card->findChild<QAbstractButton *>(u"faceCountButton"_s);
        ASSERT_NE(button, nullptr);
        // The number of messages is compared, not the last text, so an older message cannot be
        // taken for this card's answer.
        const qsizetype before = state().snacks().size();
        button->click();
        // Checked before the result is awaited, as the dialog is shown only while the photo is
        // being detected.
        EXPECT_NE(openFaceDialog(u"faceDetectingDialog"_s), nullptr);
        ASSERT_TRUE(testing::spinUntil([&] { return state().snacks().size() > before; }, 60000));
        EXPECT_EQ(state().lastSnack(), packagedPhotos()[i].message);
        EXPECT_EQ(now(photos[i]).duplicateCount(), packagedPhotos()[i].copies);
        EXPECT_FALSE(faceDialogOpen());
    }
}

// The cancel button closes the dialog at once, while a 24-megapixel photo
// is still being detected; the count stops before the next photo.
TEST_F(HomeFaceCountTest, CancelAnswersDuringALargePhotoAndLeavesTheRest)
{
    linkFaces(plugIn);
    QList<ImageItem> photos;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(u"large%1.jpg"_s.arg(i));
        ASSERT_TRUE(tv::testing::writeJpegFixture(path.toStdString(), 6000, 4000));
        photos << add(path);
        // A count that finds no face sets 1 copy, so a photo still at 3 was not counted.
        ASSERT_TRUE(services.imageStore->setDuplicateCount(photos.last().id(), 3).isSuccess());
    }
    screen();
    // Held without awaiting, so the test can act on the progress dialog while the count is under
    // way.
    auto running = state().runFaceCount();
    FaceCountDialog *dialog = openFaceDialog(u"faceCountProgressDialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QString::fromLatin1(kFaceCountPhotosLabel))->text(),
              tv::tr(u"מעבד {0} תמונות"_s, {u"3"_s}));
    auto *cancel = dialog->findChild<QPushButton *>(QString::fromLatin1(kFaceCountCancelButton));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QApplication::processEvents();
    // The count has not been awaited yet, so the dialog must close on the click and not on the end
    // of the detection.
    EXPECT_FALSE(faceDialogOpen());

    auto finished = testing::awaitTask(std::move(running), 120000);
    ASSERT_TRUE(finished);
    // False stands for a count that did not run to its end; here the cancel message tells it from
    // a failure.
    EXPECT_FALSE(*finished);
    EXPECT_EQ(state().lastSnack(), tv::tr(u"זיהוי פרצופים בוטל"_s));
    // The photo being detected when the button was pressed may still get
    // its copies; the others keep theirs.
    EXPECT_EQ(now(photos[1]).duplicateCount(), 3);
    EXPECT_EQ(now(photos[2]).duplicateCount(), 3);
    EXPECT_FALSE(now(photos[1]).facesCounted());
}

TEST_F(HomeFaceCountTest, WithNoDetectorEveryPhotoFails)
{
    // With no plug-in and no model file, both the main detector and the fallback fail.
    linkFaces(nullptr);
    // Three photos, which is the number the failure message has to name.
    for (const PackagedPhoto &p : packagedPhotos().mid(0, 3))
        add(p.path);
    screen();
    auto counted = testing::awaitTask(state().runFaceCount(), 60000);
    ASSERT_TRUE(counted);
    EXPECT_FALSE(*counted);
    EXPECT_EQ(state().lastSnack(),
              tv::tr(u"שגיאה בזיהוי פרצופים: {0}"_s, {u"Face detection failed for all 3 images"_s}));

    // Emptying the store under the same screen checks the other early answer: nothing to analyse,
    // which also returns false.
    services.imageStore->archiveAndClear();
    counted = testing::awaitTask(state().runFaceCount());
    ASSERT_TRUE(counted);
    EXPECT_FALSE(*counted);
    EXPECT_EQ(state().lastSnack(), tv::tr(u"אין תמונות לניתוח"_s));
}

} // namespace
} // namespace tv
