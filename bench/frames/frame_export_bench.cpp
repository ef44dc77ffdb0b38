// Exporting a portrait design of 20 elements (shapes, turned shapes, texts
// with outlines, pictures and SVGs) as the page does it, on a worker while
// the UI stall monitor watches the GUI thread, against libpng alone
// encoding the finished 4500 x 6000 pixels at the same level. The target is
// the export within 1.5 times the encoding, with no "[UI_STALL]" line.

#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/core/ui_stall_monitor.h"
#include "app/core/worker_pool.h"
#include "app/frames/designer/frame_design_export.h"

#include "platform/codecs/image_encode.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 3;

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

FrameDesign benchDesign(const QString &folder)
{
    // A photo-like picture (smooth gradients, so it is no easier for the
    // encoder than a real one) and an SVG with two colours.
    QImage photo(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 255) / 1200, (y * 255) / 900, ((x + y) * 97) % 256));
    const QString photoPath = folder + u"/photo.jpg"_s;
    photo.save(photoPath, "JPEG", 90);
    const QString svgPath = folder + u"/heart.svg"_s;
    QFile svg(svgPath);
    svg.open(QIODevice::WriteOnly);
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 90">)"
              R"(<path d="M50 88 L6 44 A24 24 0 0 1 50 12 A24 24 0 0 1 94 44 Z" fill="#d81b60"/>)"
              R"(<circle cx="50" cy="45" r="12" fill="#ffd54f"/></svg>)");
    svg.close();

    FrameTemplate t = builtInFrameTemplates().at(0);
    QList<DesignerElement> elements;
    for (int i = 0; i < 20; ++i) {
        DesignerElement e;
        e.id = u"e%1"_s.arg(i);
        e.zIndex = i;
        e.position = QPointF(100 + (i % 4) * 420, 150 + (i / 4) * 460);
        e.size = QSizeF(380, 300);
        e.rotation = (i % 3) * 0.2;
        switch (i % 4) {
        case 0:
            e.type = DesignerElementType::shape;
            e.color = 0xCC3366FFu;
            break;
        case 1:
            e.type = DesignerElementType::text;
            e.text = u"מזל טוב %1"_s.arg(i);
            e.textStyle = DesignerTextStyle {.fontSize = 90, .fontWeight = 700};
            e.strokeWidth = 6;
            e.strokeColor = 0xFFFFFFFFu;
            e.color = 0xFF222222u;
            break;
        case 2:
            e.type = DesignerElementType::image;
            e.imagePath = photoPath;
            break;
        default:
            e.type = DesignerElementType::svg;
            e.svgPath = svgPath;
            break;
        }
        elements.append(e);
    }
    const QDateTime at = QDateTime::currentDateTime();
    return FrameDesign(u"bench"_s, u"bench"_s, t, elements, at, at);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    setAppLanguage(false);
    int stalls = 0;
    setLogSink([&stalls](const QString &line) {
        if (line.contains(u"[UI_STALL]"_s))
            ++stalls;
        std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    QTemporaryDir dir;
    const FrameDesign design = benchDesign(dir.path());
    const QString assetRoot = QCoreApplication::applicationDirPath() + u"/../data"_s;

    double bestExport = 1e300, bestEncode = 1e300;
    QByteArray exported;
    for (int round = 0; round < kRounds; ++round) {
        // Watching the export only: the reference below renders on this
        // thread on purpose.
        UiStallMonitor monitor;
        monitor.start();
        const auto start = SteadyClock::now();
        auto job = [design, assetRoot] { return exportDesignPngBytes(design, assetRoot, Qt::RightToLeft); };
        // A real event loop, as the window has: it sleeps until the
        // worker's answer or the stall monitor's tick wakes it.
        QEventLoop loop;
        auto run = [&]() -> QCoro::Task<> {
            Result<QByteArray> png = co_await runInWorker(job);
            if (png.isSuccess())
                exported = png.value();
            loop.quit();
        };
        auto running = run();
        loop.exec();
        bestExport = std::min(bestExport, msSince(start));
        monitor.stop();

        // libpng alone on the finished pixels, the same encoder and level.
        const auto renderStart = SteadyClock::now();
        QImage finished = renderDesignImage(design, assetRoot, Qt::RightToLeft);
        const double renderMs = msSince(renderStart);
        const auto convertStart = SteadyClock::now();
        finished.convertTo(QImage::Format_RGBA8888);
        std::printf("  painting %.0f ms, conversion %.0f ms\n", renderMs, msSince(convertStart));
        const auto encodeStart = SteadyClock::now();
        const std::vector<uint8_t> bytes = codecs::EncodeImageToMemory(finished.constBits(), uint32_t(finished.width()),
                                                                       uint32_t(finished.height()), true, 1.0f, true);
        bestEncode = std::min(bestEncode, msSince(encodeStart));
        if (bytes.empty())
            return 1;
    }
    const double ratio = bestExport / bestEncode;
    std::printf("frame export (portrait, 20 elements, 4500 x 6000): %.0f ms, %lld bytes\n", bestExport,
                static_cast<long long>(exported.size()));
    std::printf("libpng alone on the finished pixels: %.0f ms\n", bestEncode);
    std::printf("ratio %.2f (target <= 1.5), UI stalls %d (target 0)\n", ratio, stalls);
    return ratio <= 1.5 && stalls == 0 && !exported.isEmpty() ? 0 : 1;
}
