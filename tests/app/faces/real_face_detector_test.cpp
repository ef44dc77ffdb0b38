// The face detection service over the real plug-in and model, on photos
// that Debian packages ship and on large photos composed here from one of
// them: counts, boxes in the photo's own upright pixels, and what reaches
// the plug-in.

#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "codecs/image_decode.h"
#include "codecs/image_reader.h"
#include "faces_test_support.h"
#include "platform/qt_plugins.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "test_paths.h"

#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kOpenCvDoc = u"/usr/share/doc/opencv-doc"_s;
const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

class RealFaceDetectorTest : public ::testing::Test
{
protected:
    // The plug-in is loaded once for the whole suite. It is released from its smart pointer into a
    // static, so TearDownTestSuite has to delete it.
    static void SetUpTestSuite() { plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR)).release(); }
    static void TearDownTestSuite()
    {
        delete plugIn;
        plugIn = nullptr;
    }

    // A fatal failure here keeps the test body from running. The fixture's members are built
    // earlier, but the recorder only stores the pointer, so a null one is not used before this
    // check.
    void SetUp() override { ASSERT_TRUE(plugIn) << "libtessavora_faces.so in " TV_BIN_DIR; }

    // GoogleTest's ASSERT macros need a function that returns void, so a failure is reported with
    // EXPECT and an empty result is returned. Callers must therefore check the number of faces
    // before they index the list.
    FaceDetectionResult detect(const QString &path)
    {
        auto result = awaitTask(service.detectFaces(u"photo"_s, path), 60000);
        EXPECT_TRUE(result && result->isSuccess()) << path.toStdString();
        return result && result->isSuccess() ? result->value() : FaceDetectionResult {};
    }

    static platform::FaceDetector *plugIn;
    QTemporaryDir dir;
    // The recorder is declared before the service that uses it, so it is destroyed after it. Each
    // test has its own fixture object and starts with an empty list of received images.
    RecordingFaceDetector recorder {plugIn};
    // The fallback is pointed at a model that does not exist, so a plug-in that fails to start
    // shows up as a failure and is not hidden by the other detector.
    FaceDetectionService service {[this] { return std::make_unique<TFLiteFaceDetector>(&recorder); },
                                  [this] { return std::make_unique<UltraFaceDetector>(dir.filePath(u"none.onnx"_s)); }};
};

platform::FaceDetector *RealFaceDetectorTest::plugIn = nullptr;

QRectF boxOf(const DetectedFace &face)
{
    const FaceBox &b = face.boundingBox;
    return {b.left, b.top, b.width, b.height};
}

// The portrait scaled into rect on a plain gradient.
QImage composed(int width, int height, const QRect &rect)
{
    const QImage portrait(kPortrait);
    EXPECT_FALSE(portrait.isNull()) << "python-matplotlib-data";
    QImage canvas(width, height, QImage::Format_RGB888);
    QPainter painter(&canvas);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(70, 90, 110));
    gradient.setColorAt(1, QColor(190, 180, 150));
    painter.fillRect(canvas.rect(), gradient);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, portrait);
    // Painting has to end before the canvas is returned, because the painter would otherwise still
    // be active on the image while the return value is made.
    painter.end();
    return canvas;
}

bool writePhoto(const QString &path, const QImage &image, int orientation = 0, const std::vector<uint8_t> &icc = {})
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> rows(size_t(rgb.width()) * rgb.height() * 3);
    // QImage pads each RGB888 line to a multiple of four bytes, while the writer gets tightly
    // packed rows. At width 853 a row has 2559 bytes but its scan line takes 2560, so one copy of
    // the whole block would skew the picture.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(&rows[size_t(y) * rgb.width() * 3], rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return writeRgbJpeg(path.toStdString(), rows, rgb.width(), rgb.height(), orientation, icc);
}

// Where the face of the portrait lies when it is drawn into rect: its box
// in the portrait itself, found once, scaled there.
QRectF faceInPortraitAt(const QRectF &portraitFace, const QRect &rect)
{
    // The portrait is 512 x 600. Drawn into a 1536 x 1800 rect both factors are 3, so a face 150
    // pixels from the portrait's left edge lies 450 pixels from the left edge of rect.
    const double sx = rect.width() / 512.0;
    const double sy = rect.height() / 600.0;
    return {rect.x() + portraitFace.x() * sx, rect.y() + portraitFace.y() * sy, portraitFace.width() * sx,
            portraitFace.height() * sy};
}

// Compares the four edges, not position and size, so an error in the width shows up at the right
// edge with the same tolerance.
void expectNear(const QRectF &actual, const QRectF &expected, double tolerance)
{
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.right(), expected.right(), tolerance);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), tolerance);
}

} // namespace

// Each face lies in a region drawn by hand around it on the photo.
TEST_F(RealFaceDetectorTest, CountsTheFacesOfDebiansPhotos)
{
    struct Row
    {
        QString path;
        double width;
        double height;
        std::vector<QRectF> faces;
    };
    // The regions are looser than the faces, since a detected box must fit completely inside its
    // region. The photo without a face checks that nothing is found where there is nothing.
    const Row rows[] = {
        {kPortrait, 512, 600, {{140, 100, 260, 270}}},
        {kOpenCvDoc + u"/examples/data/messi5.jpg"_s, 548, 342, {{200, 70, 80, 80}}},
        {kOpenCvDoc + u"/opencv4/html/facereg.jpg"_s,
         200,
         200,
         {{0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 100, 100}, {100, 100, 100, 100}}},
        {kOpenCvDoc + u"/opencv4/html/Template_Matching_Original_Image.jpg"_s,
         300,
         240,
         {{140, 70, 60, 60}, {90, 85, 55, 55}}},
        {kOpenCvDoc + u"/examples/data/baboon.jpg"_s, 512, 512, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(row.path)) << "opencv-doc and python-matplotlib-data";
        const FaceDetectionResult r = detect(row.path);
        EXPECT_EQ(r.facesCount, int(row.faces.size()));
        // The list has to be as long as the count, so a face that was found but not counted also
        // fails the row.
        EXPECT_EQ(r.detectedFaces.size(), row.faces.size());
        ASSERT_TRUE(r.imageWidth && r.imageHeight);
        EXPECT_EQ(*r.imageWidth, row.width);
        EXPECT_EQ(*r.imageHeight, row.height);
        for (const QRectF &region : row.faces) {
            int inside = 0;
            for (const DetectedFace &face : r.detectedFaces)
                inside += region.contains(boxOf(face)) ? 1 : 0;
            // Exactly one is required: 0 means that the face was missed or its box sticks out of
            // the region, and 2 means that it was reported twice.
            EXPECT_EQ(inside, 1) << "faces in " << region.x() << "," << region.y() << " " << region.width() << "x"
                                 << region.height();
        }
    }
}

// A 24-megapixel photo with the portrait at a known place, upright or
// stored turned with EXIF orientation 6, and a copy tagged Adobe RGB: each
// is prepared at 1280 on its long side and its face comes back where the
// portrait's face is, in the photo's own upright pixels.
TEST_F(RealFaceDetectorTest, FindsThePastedFaceInLargePhotos)
{
    // The plain portrait is measured first and serves as the reference for the large photos, so
    // the test compares the detector with itself instead of with coordinates typed in by hand.
    const FaceDetectionResult alone = detect(kPortrait);
    ASSERT_EQ(alone.detectedFaces.size(), 1u);
    const QRectF portraitFace = boxOf(alone.detectedFaces[0]);

    // At 1536 x 1800 the portrait is enlarged exactly three times and keeps its proportions;
    // portraitRect below has the same size.
    const QRect landscapeRect(3600, 1100, 1536, 1800);
    const QImage landscape = composed(6000, 4000, landscapeRect);
    const QRect portraitRect(1000, 3000, 1536, 1800);
    // Stored turned a quarter to the left; orientation 6 turns it back.
    const QImage upright = composed(4000, 6000, portraitRect);
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    ASSERT_EQ(stored.size(), QSize(6000, 4000));
    const std::vector<uint8_t> adobe = systemIccProfile("colord/AdobeRGB1998.icc");
    ASSERT_FALSE(adobe.empty()) << "colord-data";

    struct Row
    {
        const char *tag;
        QImage image;
        int orientation;
        std::vector<uint8_t> icc;
        QRect rect;
        QSize full;
    };
    const Row rows[] = {
        {"6000 x 4000", landscape, 0, {}, landscapeRect, {6000, 4000}},
        {"stored 6000 x 4000 with orientation 6", stored, 6, {}, portraitRect, {4000, 6000}},
        {"6000 x 4000 in Adobe RGB", landscape, 0, adobe, landscapeRect, {6000, 4000}},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QString path = dir.filePath(u"large_%1.jpg"_s.arg(index++));
        ASSERT_TRUE(writePhoto(path, row.image, row.orientation, row.icc));
        if (!row.icc.empty()) {
            codecs::DecodedImage refused;
            ASSERT_FALSE(codecs::DecodeImageRgba(path.toStdString(), 0, refused))
                << "the colour-managed decoder refuses this photo; detection must not";
        }
        const FaceDetectionResult r = detect(path);

        // The recorder already holds the portrait's image and those of earlier rows, so the last
        // entry is the one that belongs to this photo.
        ASSERT_FALSE(recorder.received.empty());
        auto sent = codecs::openImageReader(recorder.received.back());
        ASSERT_TRUE(sent);
        // The short side is 4000 x 1280 / 6000 = 853.3, rounded to 853. For the photo with
        // orientation 6 the prepared image must already be upright, so it is taller than it is
        // wide.
        const QSize prepared = row.full.width() > row.full.height() ? QSize(1280, 853) : QSize(853, 1280);
        EXPECT_EQ(QSize(int(sent->info().width), int(sent->info().height)), prepared);

        EXPECT_EQ(r.facesCount, 1);
        ASSERT_TRUE(r.imageWidth && r.imageHeight);
        // The plug-in saw at most 1280 pixels, but the size and the boxes are reported at the
        // photo's full scale. The small tolerance allows for rounding when they are scaled back.
        EXPECT_NEAR(*r.imageWidth, row.full.width(), 1e-6);
        EXPECT_NEAR(*r.imageHeight, row.full.height(), 1e-6);
        ASSERT_EQ(r.detectedFaces.size(), 1u);
        const QRectF box = boxOf(r.detectedFaces[0]);
        EXPECT_TRUE(QRectF(row.rect).contains(box));
        // The tolerance is 0.04 x 1536, about 61 pixels in the full photo, which is only about 13
        // pixels in the prepared image the detector worked on.
        expectNear(box, faceInPortraitAt(portraitFace, row.rect), 0.04 * row.rect.width());
    }
}

// At 1280 on its long side a photo is not re-encoded: the plug-in gets the
// file itself.
TEST_F(RealFaceDetectorTest, APhotoOf1280ReachesThePlugInByteForByte)
{
    // The portrait is scaled by about 1.2 to 614 x 720. It ends at x 1214 and y 800, so it lies
    // completely inside the 1280 x 853 photo.
    const QRect rect(600, 80, 614, 720);
    const QString path = dir.filePath(u"small.jpg"_s);
    ASSERT_TRUE(writePhoto(path, composed(1280, 853, rect)));
    const FaceDetectionResult r = detect(path);
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_TRUE(recorder.received[0] == readFile(path.toStdString()));
    EXPECT_EQ(r.facesCount, 1);
    ASSERT_EQ(r.detectedFaces.size(), 1u);
    EXPECT_TRUE(QRectF(rect).contains(boxOf(r.detectedFaces[0])));
    // With no scaling there is nothing to round, so the size is compared exactly; an unset size
    // would fail here as well.
    EXPECT_EQ(r.imageWidth, 1280.0);
    EXPECT_EQ(r.imageHeight, 853.0);
}
