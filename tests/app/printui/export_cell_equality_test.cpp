// An exported photo is the photo as it prints: each print-size export is
// compared with its cell cut from the page the real composer made at the
// same dpi, on a paper, margins and grid chosen so the one cell has the
// export's size (75 x 100 mm, no margins, 1 x 1, at 150 dpi: 443 x 591,
// the 7.5 x 10 magnet's print size). A landscape photo on the portrait
// magnet is exported turned, so the file is turned back first.
//
// Tolerance: the page and the export are both JPEG at quality 95, and a
// photo the composer draws itself goes through its own resampler and
// effect kernels rather than the app's cell renderer, so pixels differ by
// rounding and resampling only: the mean absolute difference per channel
// stays below 3, and the largest mean of an 8 x 8 block in the centre
// half below 12.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/jpg_export_service.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

struct Difference
{
    double mean = 0;
    double centreMax = 0;
};

// Per channel over the whole cell, and the largest 8 x 8 block mean over
// the centre half (single pixels of JPEG ringing say nothing).
Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference d;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    d.mean = sum / (3.0 * x.width() * x.height());
    for (int by = x.height() / 4; by + 8 <= x.height() * 3 / 4; by += 8) {
        for (int bx = x.width() / 4; bx + 8 <= x.width() * 3 / 4; bx += 8) {
            double block = 0;
            for (int row = by; row < by + 8; ++row) {
                for (int col = bx; col < bx + 8; ++col) {
                    const QRgb p = x.pixel(col, row);
                    const QRgb q = y.pixel(col, row);
                    block += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                        + std::abs(qBlue(p) - qBlue(q));
                }
            }
            d.centreMax = std::max(d.centreMax, block / (3.0 * 64));
        }
    }
    return d;
}

class ExportCellEqualityTest : public ::testing::Test
{
public:
    ExportCellEqualityTest()
    {
        isEnglishNotifier().setValue(false);
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
        PrintSourceCache::Options sourceOptions;
        sourceOptions.messenger = host->messenger();
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        magnets.setCurrentSize(MagnetSize {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10.0, false});
        PageBuildingLinks links;
        links.frames = &frames;
        links.edits = &edits;
        links.printing = std::make_shared<PrintingChannelClient>(host->messenger());
        links.magnets = [this] { return &magnets; };
        const CellRenderer renderer;
        service = std::make_unique<PrintService>(*sources, styles, links, renderer);
        JpgExportLinks exportLinks;
        exportLinks.magnet = [this] { return std::optional(magnets.currentSize()); };
        exportLinks.edits = &edits;
        exportLinks.sources = sources.get();
        exportLinks.renderer = renderer;
        exportLinks.frameFile = [this](FrameType type) { return frames.frameFileFor(type); };
        exporter = std::make_unique<JpgExportService>(exportLinks);
    }

    // A photo with detail everywhere, so a shift or a wrong crop shows.
    ImageItem photo(const QString &id, QSize size, ImageOrientation orientation,
                    std::function<void(ImageItem::Fields &)> change = {})
    {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(
                    x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), ((x / 40 + y / 40) % 2) * 160 + 40));
        }
        const QString path = QString::fromStdString(dir) + u'/' + id + u".jpg"_s;
        EXPECT_TRUE(image.save(path, "JPEG", 97));
        ImageItem::Fields f;
        f.id = id;
        f.path = path;
        f.dimensions = QSizeF(size);
        f.orientation = orientation;
        if (change)
            change(f);
        return ImageItem(std::move(f));
    }

    QImage printedCell(const ImageItem &item)
    {
        PrintPageSettings settings;
        settings.rows = settings.columns = 1;
        settings.marginTopMm = settings.marginRightMm = settings.marginBottomMm = settings.marginLeftMm = 0;
        settings.dpi = 150;
        settings.paper = PaperSize {u"cell"_s, u"cell"_s, 75, 100, false, std::nullopt};
        PrintService::Progress progress;
        std::function<bool()> never;
        auto pages = testing::awaitTask(service->composeDirectPages({item}, progress, settings, never), 60000);
        EXPECT_TRUE(pages && pages->isSuccess());
        if (!pages || !pages->isSuccess())
            return {};
        return QImage(pages->value().pages.first());
    }

    QImage exported(const ImageItem &item)
    {
        JpgExportService::Progress progress;
        std::function<bool()> never;
        auto files = testing::awaitTask(exporter->exportImages(150, false, {item}, never, 95, progress, false,
                                                               QString::fromStdString(dir) + u"/export"_s),
                                        60000);
        EXPECT_TRUE(files && files->isSuccess());
        if (!files || !files->isSuccess())
            return {};
        return QImage(files->value().first());
    }

    std::string dir = testing::makeTempDir("cells");
    testing::HostHarness::Options options;
    std::unique_ptr<testing::HostHarness> host;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    std::unique_ptr<JpgExportService> exporter;
};

TEST_F(ExportCellEqualityTest, AnExportedPhotoEqualsItsPrintedCell)
{
    const QString framePath = QString::fromStdString(dir) + u"/frame.png"_s;
    QImage frame(443, 591, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    QPainter(&frame).fillRect(0, 0, 443, 60, QColor(30, 30, 160));
    ASSERT_TRUE(frame.save(framePath));
    ASSERT_TRUE(testing::awaitTask(frames.setFrameFile(FrameType::portrait, framePath))->isSuccess());

    struct Row
    {
        const char *tag;
        std::function<ImageItem(ExportCellEqualityTest &)> arrange;
        bool turned = false;
    };
    const QSize portrait(900, 1200);
    const std::vector<Row> rows {
        {"plain", [&](ExportCellEqualityTest &t) { return t.photo(u"plain"_s, portrait, ImageOrientation::portrait); }},
        {"with effects",
         [&](ExportCellEqualityTest &t) {
             t.edits.setEffect(u"effects"_s, EffectType::exposure, 30);
             t.edits.setEffect(u"effects"_s, EffectType::contrast, 0.3);
             t.edits.setEffect(u"effects"_s, EffectType::saturation, 0.7);
             return t.photo(u"effects"_s, portrait, ImageOrientation::portrait);
         }},
        {"stroke",
         [&](ExportCellEqualityTest &t) {
             t.edits.setEffect(u"stroke"_s, EffectType::stroke, 0.3);
             return t.photo(u"stroke"_s, portrait, ImageOrientation::portrait);
         }},
        {"frame",
         [&](ExportCellEqualityTest &t) {
             return t.photo(u"framed"_s, portrait, ImageOrientation::portrait,
                            [](ImageItem::Fields &f) { f.frameType = FrameType::portrait; });
         }},
        {"zoom",
         [&](ExportCellEqualityTest &t) {
             return t.photo(u"zoomed"_s, portrait, ImageOrientation::portrait,
                            [](ImageItem::Fields &f) { f.zoom = 1.4; });
         }},
        {"landscape photo on a portrait magnet",
         [&](ExportCellEqualityTest &t) { return t.photo(u"wide"_s, QSize(1200, 900), ImageOrientation::landscape); },
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const ImageItem item = row.arrange(*this);
        const QImage cell = printedCell(item);
        QImage file = exported(item);
        ASSERT_FALSE(cell.isNull());
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(cell.size(), QSize(443, 591));
        if (row.turned) {
            EXPECT_EQ(file.size(), QSize(591, 443)) << "exported as the photo lies";
            file = file.transformed(QTransform().rotate(90));
        }
        ASSERT_EQ(file.size(), cell.size());
        const Difference d = differenceOf(cell, file);
        std::cout << row.tag << ": mean " << d.mean << " centre max " << d.centreMax << std::endl;
        EXPECT_LT(d.mean, 3.0);
        EXPECT_LT(d.centreMax, 12.0);
    }
}

} // namespace
} // namespace tv
