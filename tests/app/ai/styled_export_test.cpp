// A styled photo on the road of print cells and JPEG export (high
// resolution, JPEG out) against the real host: the cell shows the style
// model's pixels, and without a model it is the unstyled cell.

#include "app/ai/ondevice/onnx_stylize_service.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/printprep/gated_host.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "ondevice_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

class StyledExport : public ::testing::Test
{
protected:
    StyledExport()
    {
        PrintSourceCache::Options options;
        options.messenger = &gate.front;
        options.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(options);
        photoPath = QString::fromStdString(dir) + u"/photo.jpg"_s;
        EXPECT_TRUE(writeFile(
            photoPath, encoded(drawn(320, 240, [](int x, int) { return qRgb(x * 255 / 319, 40, 200); }), "JPEG", 95)));
    }

    QByteArray cell(StylePresetService &styles, StylePreset style, int index)
    {
        PrintService service(*sources, styles, CellRenderer(), 4);
        ImageItem::Fields f;
        f.id = u"p1"_s;
        f.path = photoPath;
        f.orientation = ImageOrientation::landscape;
        f.dimensions = QSizeF(320, 240);
        PreRenderInputs in;
        in.item = ImageItem(std::move(f));
        in.index = index;
        in.cellWidth = 160;
        in.cellHeight = 120;
        in.runFolder = QString::fromStdString(dir);
        in.style = style;
        auto outcome = awaitTask(service.preRenderTask(in), 60000);
        EXPECT_TRUE(outcome && outcome->temporary);
        QFile file(outcome ? outcome->imagePath : QString());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::string dir = makeTempDir("styled");
    GatedHost gate {{"thumbnail_channel", "lr_codec"}};
    std::unique_ptr<PrintSourceCache> sources;
    QString photoPath;
};

TEST_F(StyledExport, CellShowsTheStyleAndWithoutAModelIsTheUnstyledCell)
{
    QTemporaryDir empty;
    OnnxStylizeService noModel(empty.path());
    StylePresetService unstyled(noModel);
    const QByteArray plain = cell(unstyled, StylePreset::none, 0);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(cell(unstyled, StylePreset::cartoon, 1), plain);

    QTemporaryDir models;
    writeModel(models.path(), u"animegan_v3.onnx"_s, u"style_nhwc"_s);
    OnnxStylizeService model(models.path());
    StylePresetService styles(model);
    const QImage styled = decoded(cell(styles, StylePreset::cartoon, 2));
    const QImage before = decoded(plain);
    ASSERT_EQ(styled.size(), QSize(160, 120));
    // Green 40 becomes 215 in the model's picture; the blend pulls it back
    // toward the photo's light by at most a few tens.
    EXPECT_GT(qGreen(styled.pixel(80, 60)) - qGreen(before.pixel(80, 60)), 120);
    EXPECT_LT(qBlue(styled.pixel(80, 60)), qBlue(before.pixel(80, 60)) - 80);
}

} // namespace
