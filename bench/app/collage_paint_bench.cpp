// Repainting a 12-photo collage at 1400 x 1000 (8 photos with effects, one
// of them blurred, 2 contain-fitted, 2 Hebrew captions) against the floor it
// cannot beat: the same pictures, already filtered and their backdrops
// already blurred, drawn into their clipped cells with QPainter in the same
// run. The target is a repaint within 1.5 times the floor: a repaint never
// filters or blurs again what did not change. Prints both medians and the
// ratio; exits 1 when the ratio is above 1.5.

#include "app/collage/collage_painter.h"
#include "bench/host/bench_clock.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 60;
const QSize kCanvas(1400, 1000);

// Index alone decides shape and colours, so runs are comparable. Multiples of 3 stand upright,
// which gives 4 portrait and 8 landscape pictures among the 12.
QImage photo(int i)
{
    // 1600 px on the longer side, as the image cache holds them.
    const bool portrait = i % 3 == 0;
    QImage image(portrait ? 1067 : 1600, portrait ? 1600 : 1067, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, image.width(), image.height());
    // The modulo keeps both hues within 0 to 359: for i = 11 they are 330 and 470 % 360 = 110.
    g.setColorAt(0, QColor::fromHsv(i * 30 % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv((i * 30 + 140) % 360, 180, 90));
    p.fillRect(image.rect(), g);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::vector<QImage> images;
    CollageSlots cells;
    for (int i = 0; i < 12; ++i) {
        images.push_back(photo(i));
        CollageSlot slot
            = CollageSlot::forPhoto(u"/bench/%1.jpg"_s.arg(i), images.back().width(), images.back().height());
        CollageSlot::Changes changes;
        if (i < 8) {
            // Saturation climbs from 0.2 at i = 0 to 0.9 at i = 7, so no two of these slots carry
            // the same effect values.
            EffectValues fx
                = EffectValues().withValue(EffectType::saturation, 0.2 + 0.1 * i).withValue(EffectType::contrast, 0.1);
            if (i == 3)
                fx = fx.withValue(EffectType::blur, 0.5);
            changes.fx = fx;
        }
        if (i == 9 || i == 10)
            changes.fit = CollagePhotoFit::contain;
        if (i == 4)
            changes.zoom = 1.6;
        cells << slot.copyWith(changes);
    }
    CollageProject::Fields fields;
    // 14 by 10 has the same 1.4 aspect as the 1400 x 1000 canvas, and the 3 by 4 grid gives one
    // cell for each of the 12 slots.
    fields.size = MagnetSize {u"b"_s, u"b"_s, 14, 10, false};
    fields.layout = LayoutSplit::grid(3, 4);
    fields.cellSlots = cells;
    fields.radius = 0.02;
    CollageCaption first;
    first.text = u"מזל טוב!"_s;
    first.cy = 0.88;
    CollageCaption second;
    second.text = u"יום הולדת שמח"_s;
    second.cy = 0.12;
    second.bg = true;
    second.color = 0xFF000000u;
    fields.texts = {first, second};
    const CollageProject project(fields);
    // Computed once in canvas pixels and shared by the repaint and the floor, so both draw into
    // identical cells.
    const CollageGeometry geometry = CollageGeometry::compute(project.layout(), QSizeF(kCanvas), project.margin(),
                                                              project.spacing(), project.radius());
    // The map points into images, so it is built only after the last push_back; a later one could
    // reallocate the vector and leave the pointers dangling. An unknown path looks up as null.
    QHash<QString, const QImage *> byPath;
    for (int i = 0; i < 12; ++i)
        byPath.insert(cells[i]->path, &images[size_t(i)]);
    const auto lookup = [&](const QString &path) { return byPath.value(path); };

    QImage canvas(kCanvas, QImage::Format_ARGB32_Premultiplied);
    // Lives outside the repaint lambda so that filtered pictures carry over from one repaint to
    // the next; a fresh object for each call would bring the filter cost into the timing.
    CollageFilteredImages filtered;
    const auto repaint = [&] {
        QPainter p(&canvas);
        paintCollage(p, project, geometry, lookup, {.filtered = &filtered});
    };
    repaint(); // fills the filtered images once
    const int filterRunsAfterFirst = filtered.filterRuns();

    // The floor: the same filtered pictures and blurred backdrops, made
    // beforehand, drawn straight into their clipped cells.
    struct Ready
    {
        QImage picture;
        // Set only for contain-fitted slots, whose picture leaves part of the cell bare;
        // coverPlacement has a meaning only when this is set.
        std::optional<QImage> backdrop;
        SlotPlacement placement;
        SlotPlacement coverPlacement;
        CollageSlot slot;
    };
    std::vector<Ready> ready;
    // Effects are scaled by the canvas's shorter side, here 1000, not by the size of the source
    // image.
    const double scale = std::min(kCanvas.width(), kCanvas.height());
    for (int i = 0; i < 12; ++i) {
        const CollageSlot &slot = *cells[i];
        const QRectF cell = geometry.cells()[size_t(i)];
        const QImage &image = images[size_t(i)];
        const double aspect = double(image.width()) / image.height();
        Ready r {filtered.filtered(image, EffectValues::toPaint(slot.fx, scale)),
                 std::nullopt,
                 slot.placeIn(cell, aspect),
                 {},
                 slot};
        if (slot.fit == CollagePhotoFit::contain) {
            // The backdrop fills the whole cell whatever the slot's own zoom and pan, so both are
            // reset before the cover placement is worked out.
            const CollageSlot cover = slot.copyWith({.zoom = 1, .px = 0, .py = 0, .fit = CollagePhotoFit::cover});
            r.coverPlacement = cover.placeIn(cell, aspect);
            EffectPaint blur;
            // The blur follows the cell's shorter side: a 200 px side would give a sigma of 10.
            blur.blurSigma = 0.05 * std::min(cell.width(), cell.height());
            r.backdrop = blur.apply(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        ready.push_back(r);
    }
    // Opens its own painter on the same canvas, as repaint does, so both timings include that
    // cost. No captions are drawn here, so their cost counts against the repaint alone.
    const auto floor = [&] {
        QPainter p(&canvas);
        p.fillRect(canvas.rect(), Qt::white);
        for (size_t i = 0; i < ready.size(); ++i) {
            const QRectF cell = geometry.cells()[i];
            // Save and restore confine the clip and the render hint to one cell.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(cell, geometry.radius(), geometry.radius());
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setClipPath(clip);
            if (ready[i].backdrop) {
                drawSlotImage(p, *ready[i].backdrop, ready[i].coverPlacement, ready[i].slot);
                // Darkens the backdrop by 34/255, about 13%. It has to come before the picture,
                // which would otherwise be dimmed too.
                p.fillRect(cell, QColor(0, 0, 0, 34));
            }
            drawSlotImage(p, ready[i].picture, ready[i].placement, ready[i].slot);
            p.restore();
        }
    };

    // Read after the floor's pictures are made, so a filter run during that setup is not blamed on
    // the timed repaints.
    const int filterRunsBefore = filtered.filterRuns();
    const double paintMs = medianMs(kRuns, repaint);
    const double floorMs = medianMs(kRuns, floor);
    const double ratio = paintMs / floorMs;
    std::printf("collage repaint %.2f ms, pictures into clipped cells %.2f ms, ratio %.2f (target 1.5)\n", paintMs,
                floorMs, ratio);
    std::printf("filters run: %d on the first paint, %d in %d repaints after it\n", filterRunsAfterFirst,
                filtered.filterRuns() - filterRunsBefore, kRuns + 1);
    // Speed alone does not pass: a single filter run during the timed repaints fails the benchmark
    // even when the ratio is within the target.
    return ratio <= 1.5 && filtered.filterRuns() == filterRunsBefore ? 0 : 1;
}
