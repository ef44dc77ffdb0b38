// The numbered photo sent to the AI: its size, and the boxes and labels the
// overlay paints.

#include "app/faces/smart_count_image_prep.h"
#include "faces_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tv {
namespace {

std::vector<SmartCountFace> facesInARow(int count)
{
    std::vector<SmartCountFace> faces;
    for (int i = 0; i < count; ++i)
        faces.push_back({0.05 + 0.1 * i, 0.4, 0.1 + 0.1 * i, 0.5});
    return faces;
}

TEST(SmartCountImagePrep, ReducesToTheLongSideAndNeverEnlarges)
{
    const QString folder = QString::fromStdString(testing::makeTempDir("prep"));
    struct Row
    {
        const char *tag;
        QSize photo;
        int faces;
        QSize sent;
    };
    const Row rows[] = {
        {"three faces", {4000, 3000}, 3, {768, 576}},
        {"six faces", {4000, 3000}, 6, {1024, 768}},
        {"small portrait", {500, 700}, 2, {500, 700}},
        {"a little larger", {800, 600}, 2, {768, 576}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QImage photo(row.photo, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        const QString path = folder + QStringLiteral("/%1x%2.jpg").arg(row.photo.width()).arg(row.photo.height());
        ASSERT_TRUE(photo.save(path, "JPEG"));
        const int longSide = row.faces < 6 ? 768 : 1024;
        const auto jpeg = testing::awaitTask(smartCountImagePrep(path, facesInARow(row.faces), longSide));
        ASSERT_TRUE(jpeg && *jpeg);
        const QImage sent = QImage::fromData(**jpeg, "JPEG");
        EXPECT_EQ(sent.size(), row.sent);
        EXPECT_TRUE((*jpeg)->startsWith("\xff\xd8"));
    }
}

TEST(SmartCountImagePrep, AnUndecodableFileGivesNothingAndIsLogged)
{
    const QString path = QString::fromStdString(testing::makeTempDir("prep")) + QStringLiteral("/broken.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8 not a picture");
    file.close();
    testing::CaughtLog log;
    const auto jpeg = testing::awaitTask(smartCountImagePrep(path, facesInARow(2), 768));
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(*jpeg);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(
        log.lines[0].startsWith(QStringLiteral("SmartCountImagePrep: failed for ") + path + QStringLiteral(": ")))
        << log.lines[0].toStdString();
}

// On a transparent canvas the alpha of a pixel tells drawn, dimmed and
// untouched apart.
QImage overlay(const std::vector<SmartCountFace> &faces, const std::optional<QSet<int>> &highlighted = std::nullopt)
{
    QImage canvas(300, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    faceBoxOverlayPainter(painter, canvas.size(), faces, highlighted);
    return canvas;
}

QRgb opaque(QColor colour)
{
    return colour.rgb() | 0xff000000u;
}

TEST(FaceBoxOverlay, PlacesLabelsAboveInsideAndWithinTheImage)
{
    // Face 1 touches the top edge, face 2 has room above, face 3 touches
    // the right edge.
    const QImage canvas = overlay({{0.1, 0.0, 0.2, 0.3}, {0.4, 0.5, 0.5, 0.8}, {0.97, 0.5, 1.0, 0.8}});
    // Face 1: inside the box, below its top edge.
    EXPECT_EQ(canvas.pixel(31, 10), opaque(smartCountFaceColor(0)));
    // Face 2: above the box, nothing inside.
    EXPECT_EQ(canvas.pixel(121, 95), opaque(smartCountFaceColor(1)));
    EXPECT_EQ(qAlpha(canvas.pixel(121, 110)), 0);
    // Face 3: moved left so that it ends at the image's edge.
    EXPECT_EQ(canvas.pixel(299, 95), opaque(smartCountFaceColor(2)));
    EXPECT_EQ(canvas.pixel(287, 95), opaque(smartCountFaceColor(2)));
    // The outline itself.
    EXPECT_EQ(canvas.pixel(30, 40), opaque(smartCountFaceColor(0)));
}

TEST(FaceBoxOverlay, TheNinthFaceTakesTheFirstColour)
{
    const QImage canvas = overlay(facesInARow(9));
    // Face 9's left edge: 0.85 of the width, at mid height of the box.
    EXPECT_EQ(canvas.pixel(255, 90), opaque(smartCountFaceColor(0)));
    EXPECT_EQ(smartCountFaceColor(8), smartCountFaceColor(0));
    EXPECT_EQ(smartCountFaceColor(-1), smartCountFaceColor(7));
}

TEST(FaceBoxOverlay, AHighlightSetDimsTheOtherFaces)
{
    const std::vector<SmartCountFace> faces = facesInARow(2);
    struct Row
    {
        const char *tag;
        std::optional<QSet<int>> highlighted;
        int alphaOfFace1;
        int alphaOfFace2;
    };
    const Row rows[] = {
        {"no set", std::nullopt, 255, 255},
        {"face 2", QSet<int> {2}, 89, 255},
        {"empty set", QSet<int> {}, 89, 89},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QImage canvas = overlay(faces, row.highlighted);
        EXPECT_EQ(qAlpha(canvas.pixel(15, 90)), row.alphaOfFace1);
        EXPECT_EQ(qAlpha(canvas.pixel(45, 90)), row.alphaOfFace2);
    }
}

} // namespace
} // namespace tv
