// A photo with an on-device style in its cell, through the port the root
// binds to the real style service over a tiny generated model: the small
// progress circle while the style runs, then the styled pixels, the same
// as the print renderer's cell of the styled photo; without the port the
// cell stays unstyled.

#include "ai/ondevice_test_support.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/completion.h"
#include "app/core/preferences.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/printprep/cell_renderer.h"
#include "app/shell/app_theme.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

int colourDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class StyledCell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::writeModel(models.path(), u"animegan_v3.onnx"_s, u"style_nhwc"_s);
        const QImage picture
            = testing::drawn(400, 300, [](int x, int y) { return qRgb(x * 255 / 399, 60 + y * 120 / 299, 200); });
        photoPath = QString::fromStdString(dir) + u"/photo.png"_s;
        ASSERT_TRUE(testing::writeFile(photoPath, testing::encoded(picture)));
        edits.setStylePreset(u"p1"_s, StylePreset::cartoon);
        edits.setEffect(u"p1"_s, EffectType::contrast, 0.15);
    }

    ImageItem photo() const
    {
        ImageItem::Fields f;
        f.id = u"p1"_s;
        f.path = photoPath;
        f.orientation = ImageOrientation::landscape;
        f.dimensions = {400, 300};
        f.zoom = 1.3;
        f.panOffset = {12, -8};
        f.cropFrameSize = QSizeF(200, 150);
        return ImageItem(std::move(f));
    }

    // The real service behind the port, held back until the test lets the
    // style through, so the circle is seen for sure.
    CellSources sources(bool withPort)
    {
        CellSources s {.edits = &edits};
        if (withPort) {
            s.styles.applyStylePreset
                = [this](QByteArray bytes, QString id, StylePreset preset) -> QCoro::Task<std::optional<QByteArray>> {
                const Completion<bool> gate = styleGate;
                co_await gate;
                std::optional<QByteArray> styled
                    = co_await styles.applyStylePreset(false, std::move(bytes), std::move(id), preset);
                co_return styled;
            };
        }
        return s;
    }

    Completion<bool> styleGate;
    std::string dir = testing::makeTempDir("styled-cell");
    QTemporaryDir models;
    OnnxStylizeService stylize {models.path()};
    StylePresetService styles {stylize};
    Preferences prefs {QString::fromStdString(dir) + u"/prefs.json"_s};
    PhotoEditStore edits {&prefs};
    QString photoPath;
};

TEST_F(StyledCell, ShowsTheCircleThenTheStyledPixelsAsTheyPrint)
{
    GridCellPhotoView view(photo(), {}, {}, sources(true));
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(view.showsStyleProgress()) << "the style is asked for as the cell is made";
    ASSERT_TRUE(waitFor([&] { return view.showsDecodedPhoto(); }));
    {
        // The plain photo with the 18 px circle in the primary colour in
        // the middle of the cell.
        QApplication::processEvents();
        const QImage shot = view.cellArea()->grab().toImage();
        const QColor primary = currentAppTheme().colors.primary;
        int onCircle = 0;
        for (int y = 75 - 10; y <= 75 + 10; ++y)
            for (int x = 100 - 10; x <= 100 + 10; ++x)
                onCircle += colourDistance(shot.pixelColor(x, y), primary) < 40 ? 1 : 0;
        EXPECT_GT(onCircle, 20);
        EXPECT_FALSE(view.showsStyledPhoto());
    }
    styleGate.complete(true);
    ASSERT_TRUE(waitFor([&] { return view.showsStyledPhoto() && view.showsDecodedPhoto(); }));
    EXPECT_FALSE(view.showsStyleProgress());
    QApplication::processEvents();
    const QImage screen = view.cellArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), QSize(200, 150));

    // What prints: the photo styled at print resolution, then the cell.
    QFile file(photoPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<std::optional<QByteArray>> styled
        = testing::awaitTask(styles.applyStylePreset(true, file.readAll(), u"p1"_s, StylePreset::cartoon), 60000);
    ASSERT_TRUE(styled && *styled);
    RenderCellRequest request;
    request.width = 200;
    request.height = 150;
    request.cropFrameSize = QSizeF(200, 150);
    request.effects = edits.effectsFor(u"p1"_s);
    request.format = OutputFormat::png;
    request.offset = photo().panOffset();
    request.zoom = photo().zoom();
    request.photoBytes = **styled;
    const std::optional<Result<QByteArray>> rendered = testing::awaitTask(CellRenderer().renderCell(request));
    ASSERT_TRUE(rendered && rendered->isSuccess());
    const QImage print = QImage::fromData(rendered->value()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(print.size(), screen.size());
    double total = 0;
    int counted = 0;
    for (int y = 2; y < 148; ++y) {
        for (int x = 2; x < 198; ++x) {
            total += colourDistance(screen.pixelColor(x, y), print.pixelColor(x, y));
            ++counted;
        }
    }
    EXPECT_LT(total / counted, 4.0) << "mean difference " << total / counted;

    // Styled, not the plain photo: the model turns the colours over.
    GridCellPhotoView plain(photo(), {}, {}, sources(false));
    plain.resize(200, 150);
    plain.show();
    ASSERT_TRUE(waitFor([&] { return plain.showsDecodedPhoto(); }));
    EXPECT_FALSE(plain.showsStyledPhoto());
    EXPECT_FALSE(plain.showsStyleProgress());
    QApplication::processEvents();
    const QImage unstyled = plain.cellArea()->grab().toImage();
    EXPECT_GT(colourDistance(unstyled.pixelColor(100, 75), screen.pixelColor(100, 75)), 60);
}

} // namespace
} // namespace tv
