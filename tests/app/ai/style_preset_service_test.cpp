// Photos in their style: what is cached and what is tried again, the
// cache's byte budget, and the blend that holds faces closer to the photo,
// with a face detector that answers as the test says.

#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "ondevice_test_support.h"
#include "platform/app_folders.h"
#include "support/await_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// A flat picture has no edges, so the styled and blended result is one known value per area and
// can be worked out by hand.
QByteArray greyPhoto(int width, int height, int grey = 200)
{
    return encoded(drawn(width, height, [grey](int, int) { return qRgb(grey, grey, grey); }));
}

class StylePresets : public ::testing::Test
{
protected:
    // The tests write the model before they build an OnnxStylizeService on the same folder.
    void useModel(const QString &kind) { writeModel(models.path(), u"animegan_v2.onnx"_s, kind); }

    // There are two layers of optional here: the outer one says whether the task ended within the
    // 60 seconds, the inner one whether a styled picture came out. A timeout fails the test and
    // then reads as "no picture" to the caller.
    std::optional<QByteArray> apply(StylePresetService &service, const QByteArray &photo, const QString &id,
                                    StylePreset preset = StylePreset::cartoon, bool highResolution = true)
    {
        auto result = awaitTask(service.applyStylePreset(highResolution, photo, id, preset), 60000);
        EXPECT_TRUE(result.has_value()) << "styling did not finish";
        return result ? *result : std::nullopt;
    }

    QTemporaryDir models;
};

// With no style the very bytes passed in come back, so they are compared without decoding, and no
// model is needed.
TEST_F(StylePresets, NoneGivesThePhotoBackAndKeysNameIdPresetAndWidth)
{
    StylePresetService service;
    const QByteArray photo = greyPhoto(8, 8);
    EXPECT_EQ(apply(service, photo, u"a"_s, StylePreset::none), std::optional<QByteArray>(photo));
    EXPECT_EQ(StylePresetService::cacheKey(u"p7"_s, StylePreset::cartoon, 1536), u"p7::cartoon::w1536"_s);
}

TEST_F(StylePresets, RenderingsAreKeptFailuresAreNot)
{
    struct Row
    {
        const char *tag;
        const char *kind; // nullptr: no model
        bool styled;
    };
    // The two rows that yield nothing fail for different reasons, a model with an unfit output and
    // an empty folder, yet both must leave the cache without an entry.
    for (const Row &row : {Row {"model", "style_nhwc", true}, Row {"four channels", "style_four", false},
                           Row {"no model", nullptr, false}}) {
        SCOPED_TRACE(row.tag);
        // A new folder for each row keeps the model of the row before from being found in the "no
        // model" row.
        QTemporaryDir folder;
        if (row.kind) {
            writeModel(folder.path(), u"animegan_v2.onnx"_s, QString::fromLatin1(row.kind));
        }
        OnnxStylizeService stylize(folder.path());
        StylePresetService service(stylize);
        const QByteArray photo = greyPhoto(40, 30);
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call);
            // The first call asks for high resolution and the second does not, so the same photo
            // id is looked up under w1536 and then w1024. The second call therefore cannot be
            // answered by the first one's rendering.
            std::optional<QByteArray> out = apply(service, photo, u"p"_s, StylePreset::cartoon, call == 0);
            EXPECT_EQ(out.has_value(), row.styled);
            EXPECT_EQ(
                service.isCached(StylePresetService::cacheKey(u"p"_s, StylePreset::cartoon, call == 0 ? 1536 : 1024)),
                row.styled);
            if (out) {
                // The photo is smaller than both widths and must come back in its own size, not
                // enlarged to 1536 or 1024.
                EXPECT_EQ(decoded(*out).size(), QSize(40, 30));
            }
        }
    }
}

TEST_F(StylePresets, TheCacheDropsTheLeastRecentlyUsedPastItsBudget)
{
    useModel(u"style_nhwc"_s);
    OnnxStylizeService stylize(models.path());
    // The probe has a cache of its own, so its rendering measures the size of one entry without
    // taking room in the cache under test.
    StylePresetService probe(stylize);
    const QByteArray photo = greyPhoto(64, 64);
    std::optional<QByteArray> probed = apply(probe, photo, u"probe"_s);
    ASSERT_TRUE(probed);
    const qint64 one = probed->size();

    // Room for two renderings.
    StylePresetService service(stylize, 2 * one + one / 2);
    // The keys use width 1536 because apply() asks for high resolution unless told otherwise.
    auto key = [](const char *id) {
        return StylePresetService::cacheKey(QString::fromLatin1(id), StylePreset::cartoon, 1536);
    };
    apply(service, photo, u"a"_s);
    apply(service, photo, u"b"_s);
    apply(service, photo, u"a"_s); // a is used again, b is now the oldest
    // The same photo gives renderings of the same size, so a third one makes 3 * one against a
    // budget of 2.5 * one. Dropping b alone brings it back to 2 * one.
    apply(service, photo, u"c"_s);
    EXPECT_TRUE(service.isCached(key("a")));
    EXPECT_FALSE(service.isCached(key("b")));
    EXPECT_TRUE(service.isCached(key("c")));
    EXPECT_LE(service.cachedBytes(), 2 * one + one / 2);
}

// A detector that is ready or not as the test says, gives one box, and
// notes what it was shown.
struct FakeFaces
{
    // Read again at each status call, so a test can change it after the port was handed over.
    // Calling initialize only counts; it does not make the detector ready.
    bool ready = false;
    int initializeCalls = 0;
    QString seenPath;
    bool fileWasThere = false;
    FaceBox box;

    // The functions hold a pointer to this object, so it must stay in place for as long as the
    // service may call them.
    FaceDetectionPort port()
    {
        return FaceDetectionPort {
            .status =
                [this] {
                    return QVariantMap {{u"isInitialized"_s, ready}};
                },
            .initialize = [this]() -> QCoro::Task<Result<>> {
                ++initializeCalls;
                co_return ResultSuccess();
            },
            .detectFaces = [this](QString imageId, QString path) -> QCoro::Task<Result<FaceDetectionResult>> {
                seenPath = path;
                // Looked up during the call, because the service removes the file once detection
                // is over.
                fileWasThere = QFileInfo(path).isFile();
                FaceDetectionResult result = FaceDetectionResult::empty(imageId);
                DetectedFace face;
                face.boundingBox = box;
                result.detectedFaces.push_back(face);
                co_return ResultSuccess(result);
            },
        };
    }
};

TEST_F(StylePresets, FacesAreHeldCloserToThePhotoOnceTheDetectorIsReady)
{
    // Styled 1 - 200/255 = 55 on a flat grey 200: no edges, so every pixel
    // moves (200 - 55) * f toward the photo: 99 in a face area (f = 0.3),
    // 77 elsewhere (f = 0.15).
    useModel(u"style_nhwc"_s);
    OnnxStylizeService stylize(models.path());
    StylePresetService service(stylize);
    FakeFaces faces;
    // The box is in the photo's pixels. The 100 x 80 photo is rendered in its own size, so the box
    // and the probed pixels below share one set of coordinates.
    faces.box = FaceBox {.left = 40, .top = 30, .width = 20, .height = 10};
    service.setFaceDetection(faces.port());
    const QByteArray photo = greyPhoto(100, 80);

    // Not ready yet: started, not waited for, rendered without faces, and
    // that rendering is the one kept.
    std::optional<QByteArray> firstBytes = apply(service, photo, u"first"_s);
    ASSERT_TRUE(firstBytes);
    const QImage first = decoded(*firstBytes);
    EXPECT_EQ(faces.initializeCalls, 1);
    EXPECT_TRUE(faces.seenPath.isEmpty());
    // Traced for the face's centre: 55 + 145 * 0.15 = 76.75, the value of a plain area, which
    // shows that no face was taken into account.
    EXPECT_NEAR(qRed(first.pixel(50, 35)), 77, 1);
    faces.ready = true;
    // The id, preset and width are unchanged, so the kept bytes come back and the detector is not
    // asked, although it is ready by now.
    EXPECT_EQ(apply(service, photo, u"first"_s), firstBytes);
    EXPECT_TRUE(faces.seenPath.isEmpty());

    // A new id means a new key, so this photo is really rendered, this time with the detector's
    // box.
    std::optional<QByteArray> secondBytes = apply(service, photo, u"second"_s);
    ASSERT_TRUE(secondBytes);
    const QImage second = decoded(*secondBytes);
    // The box 1.4 times as large about its centre: x 36..64, y 28..42.
    struct Probe
    {
        int x;
        int y;
        int red;
    };
    // The first three probes are the centre and two opposite corners, which still belong to the
    // face area. The other four lie one pixel outside each side. Inside, 55 + 145 * 0.3 = 98.5,
    // and the tolerance of 1 takes up the rounding.
    for (const Probe &p : {Probe {50, 35, 99}, Probe {36, 28, 99}, Probe {64, 42, 99}, Probe {35, 35, 77},
                           Probe {65, 35, 77}, Probe {50, 27, 77}, Probe {50, 43, 77}}) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_NEAR(qRed(second.pixel(p.x, p.y)), p.red, 1);
    }
    // The photo went to the detector in a private job folder, gone after.
    EXPECT_TRUE(faces.fileWasThere);
    EXPECT_TRUE(faces.seenPath.startsWith(platform::appFolderPath(platform::AppFolder::Temporary) + u"/ae_face_"_s));
    // The file is named after the photo id.
    EXPECT_TRUE(faces.seenPath.endsWith(u"/second.png"_s));
    EXPECT_FALSE(QFileInfo::exists(faces.seenPath));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(faces.seenPath).path()));
}

TEST(StylePresetFaceMask, BoxesAreClippedAndNeverVanish)
{
    struct Row
    {
        const char *tag;
        FaceBox box; // in a 200 x 100 photo, mask at 100 x 50
        QRect marked;
    };
    // First row: the centre is (110, 50) and 20 * 1.4 / 2 = 14, so the box spans 96..124 by
    // 36..64, and at half scale 48..62 by 18..32, both ends included. In the second row 93..107 is
    // cut at the mask's last column, 99. In the third, 9.95..10.3 is rounded outward to 9..11, so
    // even a tiny box marks something.
    const Row rows[] = {
        {"scaled and grown",
         {.left = 100, .top = 40, .width = 20, .height = 20},
         QRect(QPoint(48, 18), QPoint(62, 32))},
        {"at the border", {.left = 190, .top = 90, .width = 20, .height = 20}, QRect(QPoint(93, 43), QPoint(99, 49))},
        {"under a pixel", {.left = 20, .top = 20, .width = 0.5, .height = 0.5}, QRect(QPoint(9, 9), QPoint(11, 11))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        DetectedFace face;
        face.boundingBox = row.box;
        const std::vector<bool> mask = StylePresetService::faceMaskOf({face}, 200, 100, 100, 50);
        // Starts as a null rectangle and grows to the bounds of the marked pixels. A mask with
        // nothing marked leaves it null, which matches no row.
        QRect found;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 100; ++x) {
                // The mask is stored row by row, 100 entries to a row.
                if (mask[size_t(y * 100 + x)])
                    found |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_EQ(found, row.marked);
    }
}

} // namespace
