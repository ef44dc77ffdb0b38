// Styled photos with the real face-detection plug-in and model, on a photo
// that a Debian package ships: the first rendering after start has no face
// areas and stays kept; once the detector is ready another photo id is
// blended with the face areas of what the detector found, and the file it
// was shown is gone with its folder.

#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "ondevice_test_support.h"
#include "platform/app_folders.h"
#include "platform/qt_plugins.h"
#include "support/await_task.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

TEST(StyledFaces, FirstRenderingHasNoFaceAreasLaterOnesHaveTheDetectorsBoxes)
{
    std::unique_ptr<platform::FaceDetector> plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR));
    ASSERT_TRUE(plugIn) << "libtessavora_faces.so in " TV_BIN_DIR;
    QTemporaryDir dir;
    FaceDetectionService faces([&] { return std::make_unique<TFLiteFaceDetector>(plugIn.get()); },
                               [&] { return std::make_unique<UltraFaceDetector>(dir.filePath(u"none.onnx"_s)); });
    QFile file(kPortrait);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "python-matplotlib-data";
    const QByteArray photo = file.readAll();

    writeModel(dir.path(), u"animegan_v3.onnx"_s, u"style_nhwc"_s);
    OnnxStylizeService stylize(dir.path());
    StylePresetService styles(stylize);
    // Bound as the composition root binds it.
    styles.setFaceDetection(FaceDetectionPort {
        .status = [&faces] { return faces.status(); },
        .initialize = [&faces] { return faces.initialize(); },
        .detectFaces = [&faces](QString id, QString path) { return faces.detectFaces(id, path); },
    });

    // What the blend must give, from the same styled picture and source.
    auto styled = awaitTask(stylize.stylize(photo, 1536), 60000);
    ASSERT_TRUE(styled && *styled);
    const RgbaImage &picture = **styled;
    const std::optional<RgbaImage> source = decodeRgba(photo, picture.width, picture.height);
    ASSERT_TRUE(source);
    auto expected = [&](const std::vector<bool> &mask) {
        const RgbaImage blended = StylePresetService::blendKeepingFaces(true, picture, *source, mask);
        return decoded(encodePng(blended));
    };

    auto first = awaitTask(styles.applyStylePreset(true, photo, u"first"_s, StylePreset::cartoon), 60000);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(decoded(**first), expected({}));
    EXPECT_TRUE(styles.isCached(StylePresetService::cacheKey(u"first"_s, StylePreset::cartoon, 1536)));

    auto ready = awaitTask(faces.initialize(), 60000);
    ASSERT_TRUE(ready && ready->isSuccess());
    auto again = awaitTask(styles.applyStylePreset(true, photo, u"first"_s, StylePreset::cartoon), 60000);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **first) << "the kept rendering, not a new one";

    const QString copy = dir.filePath(u"portrait.jpg"_s);
    ASSERT_TRUE(QFile::copy(kPortrait, copy));
    auto found = awaitTask(faces.detectFaces(u"probe"_s, copy), 60000);
    ASSERT_TRUE(found && found->isSuccess());
    ASSERT_EQ(found->value().detectedFaces.size(), 1u);
    const std::vector<bool> mask
        = StylePresetService::faceMaskOf(found->value().detectedFaces, 512, 600, picture.width, picture.height);

    auto second = awaitTask(styles.applyStylePreset(true, photo, u"second"_s, StylePreset::cartoon), 60000);
    ASSERT_TRUE(second && *second);
    const QImage withFaces = decoded(**second);
    EXPECT_EQ(withFaces, expected(mask));
    EXPECT_NE(withFaces, expected({}));

    const QStringList left = QDir(platform::appFolderPath(platform::AppFolder::Temporary))
                                 .entryList({u"ae_face_*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

} // namespace
