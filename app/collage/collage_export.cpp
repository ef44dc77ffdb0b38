/*
 * Turns a collage project into PNG or JPG bytes at print size and saves them to a file. Both
 * saving functions take the project from the controller, have renderCollage make the bytes and
 * then write them. renderCollage keeps a strict order: page size, cell geometry, photos decoded
 * and filtered on a pool, caption fonts loaded, the page painted in bands on the same pool, then
 * encoding. The small functions ahead of it settle sizes, file names and extensions.
 */
#include "app/collage/collage_export.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_geometry.h"
#include "app/collage/collage_image_cache.h"
#include "app/collage/collage_painter.h"
#include "app/collage/collage_project.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "app/photos/image_store.h"
#include "common/numbers.h"
#include "platform/app_folders.h"
#include "platform/codecs/image_encode.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

AppFailure exportFailure(const QString &message)
{
    return AppFailure {.kind = AppFailure::Kind::Export, .message = message, .code = std::nullopt};
}

} // namespace

QString formatCmNumber(double value)
{
    return QString::fromStdString(num::formatShortest(value));
}

QString collageExportExtension(CollageExportFormat format)
{
    return format == CollageExportFormat::png ? u"png"_s : u"jpg"_s;
}

// Centimetres become pixels, then proportion, upper limit and lower limit are corrected in that
// order. A 10×15 page starts at about 1181 × 1772, falls short of 2400 on its long side and is
// scaled up to 1600 × 2400. An empty QSize means the size cannot be exported, which renderCollage
// turns into a failure.
QSize exportPixelSize(const MagnetSize &size)
{
    double w = size.widthCm * kCollagePixelsPerCm;
    double h = size.heightCm * kCollagePixelsPerCm;
    // Written as !(w > 0) so that NaN is refused along with zero and negative sizes.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    // A page no magnet has (from a file made by hand) is exported as it is
    // drawn: within 1 to 50 in proportion, and no larger than 50 cm.
    const double ratio = w / h;
    const double aspect
        = std::clamp(ratio, 1 / CollageProject::kMostDrawnProportion, CollageProject::kMostDrawnProportion);
    // The longer side stays and the shorter one grows: 100 × 1 cm becomes 100 × 2 cm before the
    // size limits apply.
    if (aspect != ratio) {
        if (w >= h)
            h = w / aspect;
        else
            w = h * aspect;
    }
    constexpr double largest = 50 * kCollagePixelsPerCm;
    if (const double longest = std::max(w, h); longest > largest) {
        w *= largest / longest;
        h *= largest / longest;
    }
    const double longest = std::max(w, h);
    if (longest < kCollageMinLongSide) {
        w *= kCollageMinLongSide / longest;
        h *= kCollageMinLongSide / longest;
    }
    return {int(std::lround(w)), int(std::lround(h))};
}

// Seconds are left out, so two names made within the same minute are equal.
QString timestampedName(const QString &prefix, const QDateTime &when)
{
    return prefix + u' ' + when.toString(u"yyyy-MM-dd HH-mm"_s);
}

// The colons go because Windows does not allow them in file names.
QString collagePrintFileName(const QDateTime &when)
{
    QString stamp = when.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    // Microseconds are not kept by QDateTime; milliseconds name the file.
    stamp.replace(u':', u'-').replace(u'.', u'-');
    return u"collage_"_s + stamp + u".jpg"_s;
}

QString formatSizeCm(const MagnetSize &size)
{
    return formatCmNumber(size.widthCm) + u"×"_s + formatCmNumber(size.heightCm);
}

// Compares lengths to within 0.01 cm: 10×15 matches 15×10, but 10.16 and 10.2 are different sizes.
bool sameDimensionsEitherWay(const MagnetSize &candidate, const MagnetSize &collage)
{
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.01; };
    return (near(candidate.widthCm, collage.widthCm) && near(candidate.heightCm, collage.heightCm))
        || (near(candidate.widthCm, collage.heightCm) && near(candidate.heightCm, collage.widthCm));
}

QString withExportExtension(const QString &path, CollageExportFormat format)
{
    const QString lower = path.toLower();
    const QString ext = u'.' + collageExportExtension(format);
    // Only the comparison uses lower case, so photo.JPG comes back with its letters unchanged.
    // Another format's extension is not replaced: page.png asked for as JPG becomes page.png.jpg.
    if (lower.endsWith(ext) || (format == CollageExportFormat::jpg && lower.endsWith(u".jpeg"_s)))
        return path;
    return path + ext;
}

// Compares proportions, not lengths: 10×15 and 20×30 are both 0.667, and 15×10 matches them
// through 1 / p. Against 9×13, at 0.692, the gap is above 0.02 and the sizes differ. A height of
// zero counts as a square.
bool printSizeDiffers(const MagnetSize &collage, const MagnetSize &print)
{
    const double a = collage.heightCm > 0 ? collage.widthCm / collage.heightCm : 1;
    const double p = print.heightCm > 0 ? print.widthCm / print.heightCm : 1;
    return !(std::abs(a - p) < 0.02 || std::abs(a - 1 / p) < 0.02);
}

MagnetSize sizeForCollage(const std::vector<MagnetSize> &sizes, const MagnetSize &collage)
{
    for (const MagnetSize &size : sizes)
        if (sameDimensionsEitherWay(size, collage))
            return size;
    return collage;
}

QString defaultCollagesFolder()
{
    return platform::appFolderPath(platform::AppFolder::Support) + u"/collages"_s;
}

// The project comes by value, so the coroutine keeps its own copy while suspended and later edits
// do not reach the render. fonts may be null, and then no caption font is loaded.
QCoro::Task<Result<QByteArray>> renderCollage(CollageProject project, CollageExportFormat format,
                                              SystemFontsService *fonts)
{
    const QSize pixels = exportPixelSize(project.size());
    if (pixels.isEmpty())
        co_return ResultFailure(exportFailure(QStringLiteral("Collage has no size")));
    const CollageGeometry geometry = CollageGeometry::compute(project.layout(), QSizeF(pixels), project.margin(),
                                                              project.spacing(), project.radius());

    // One decode per photo, at the largest size any of its cells draws it.
    const double scale = std::min(std::abs(double(pixels.width())), std::abs(double(pixels.height())));
    struct PhotoWork
    {
        QString path;
        int need = 0;
        // The cells that draw it, for the filters their effects need.
        std::vector<std::pair<QRectF, CollageSlot>> cells;
    };
    // workIndex holds positions, not pointers, because push_back may move the entries. The
    // partition below reorders work, so workIndex must not be used after it.
    std::vector<PhotoWork> work;
    QHash<QString, size_t> workIndex;
    const CollageSlots &cells = project.cellSlots();
    // Cells and slots are paired by number alone, so the loop stops at the end of the shorter
    // list.
    for (int i = 0; i < int(cells.size()) && i < int(geometry.cells().size()); ++i) {
        if (!cells[i])
            continue;
        const CollageSlot &slot = *cells[i];
        const QRectF cell = geometry.cells()[size_t(i)];
        // placeIn divides by the aspect, so a slot without a stored size counts as square.
        const double aspect = slot.w > 0 && slot.h > 0 ? slot.w / slot.h : 1;
        const SlotPlacement placement = slot.placeIn(cell, aspect);
        // A photo of aspect 1.5 covering an 800 × 800 cell is drawn 1200 × 800, so need becomes
        // 1200 * 1.05 = 1260 pixels for its longer side.
        const int need = int(std::ceil(std::max(placement.size.width(), placement.size.height()) * 1.05));
        if (!workIndex.contains(slot.path)) {
            workIndex.insert(slot.path, work.size());
            work.push_back({slot.path, 0, {}});
        }
        PhotoWork &photo = work[workIndex.value(slot.path)];
        photo.need = std::max(photo.need, need);
        photo.cells.emplace_back(cell, slot);
    }

    // Every photo is decoded and filtered on the pool's threads, so that
    // painting then only draws. The pool takes jobs in order: photos with filters to make go first,
    // so the longest jobs do not start last.
    std::stable_partition(work.begin(), work.end(), [](const PhotoWork &photo) {
        return std::any_of(photo.cells.begin(), photo.cells.end(), [](const auto &drawn) {
            const CollageSlot &slot = drawn.second;
            return slot.fit == CollagePhotoFit::contain || (slot.fx && slot.fx->hasEffects());
        });
    });
    struct Prepared
    {
        QImage image;
        std::vector<std::pair<EffectPaint, QImage>> filtered;
    };
    // As many threads as processors, for the page's bands as well as the
    // photos.
    WorkerPool pool(u"collage-export-"_s, std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<QCoro::Task<Result<Prepared>>> running;
    running.reserve(work.size());
    for (const PhotoWork &photo : work) {
        // The job carries copies of what it uses, so a pool thread does not reach into work or the
        // coroutine's frame.
        auto job = [path = photo.path, maxSide = std::max(512, photo.need), drawn = photo.cells, scale] {
            Prepared out;
            std::optional<QImage> image = decodeImageFileNow(path, maxSide);
            // An unreadable photo gives an empty Prepared instead of a failure, so the rest of the
            // collage is still made.
            if (!image || image->isNull())
                return out;
            out.image = std::move(*image);
            for (const auto &[cell, slot] : drawn)
                for (const EffectPaint &paint : slotPhotoFilters(cell, slot, out.image, scale))
                    out.filtered.emplace_back(paint, filteredForPaint(out.image, paint));
            return out;
        };
        running.push_back(pool.run(std::move(job)));
    }
    QHash<QString, QImage> images;
    CollageFilteredImages filtered;
    // Awaited in the order of work, whichever job ends first, so running[i] belongs to work[i].
    for (size_t i = 0; i < running.size(); ++i) {
        Result<Prepared> prepared = co_await std::move(running[i]);
        if (!prepared.isSuccess()) {
            logLine(u"Collage: could not decode "_s + work[i].path + u": "_s + prepared.failure().message);
            continue;
        }
        if (prepared.value().image.isNull())
            continue;
        // Stored first: the filtered images are kept under the stored
        // image's identity, which later lookups present.
        const QImage &image = *images.insert(work[i].path, std::move(prepared.value().image));
        for (const auto &[paint, made] : prepared.value().filtered)
            filtered.keep(image, paint, made);
    }
    // The fonts have to be in place before the bands start, since those paint on pool threads
    // without waiting for anything.
    if (fonts)
        for (const CollageCaption &caption : project.texts())
            if (caption.font && !caption.font->isEmpty())
                co_await fonts->ensureLoaded(*caption.font);

    QImage page(pixels,
                format == CollageExportFormat::png ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (page.isNull())
        co_return ResultFailure(exportFailure(QStringLiteral("No memory for the page")));
    // The page is painted in bands of rows at once, each band the whole
    // collage on its own painter, clipped to its rows: painting an A4 page
    // on one thread took as long as all the decodes together. The bands
    // share nothing they write; each reads its own copies of the images.
    {
        // The bands write through this pointer, so page must stay alive and untouched until the
        // last of them has ended.
        uchar *const bits = page.bits();
        const qsizetype stride = page.bytesPerLine();
        const QImage::Format pageFormat = page.format();
        const int bands = pool.size();
        std::vector<QCoro::Task<Result<bool>>> painting;
        for (int b = 0; b < bands; ++b) {
            // Each bottom is the next band's top, so no row is skipped or painted twice: 10 rows
            // in 3 bands give 0 to 3, 3 to 6 and 6 to 10. The product is taken in 64 bits to avoid
            // overflow. With fewer rows than bands, some bands are empty and are passed over.
            const int top = int(int64_t(pixels.height()) * b / bands);
            const int bottom = int(int64_t(pixels.height()) * (b + 1) / bands);
            if (bottom <= top)
                continue;
            auto job = [bits, stride, pageFormat, width = pixels.width(), top, bottom, format, project, geometry,
                        images, filtered]() mutable {
                // Wraps the page's own memory without a copy; the full page's stride makes the
                // band's rows land in their places.
                QImage band(bits + stride * top, width, bottom - top, stride, pageFormat);
                // The JPG has no alpha: the collage is laid over opaque white.
                band.fill(format == CollageExportFormat::png ? Qt::transparent : Qt::white);
                QPainter painter(&band);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform
                                       | QPainter::TextAntialiasing);
                // With top at 300, page row 350 lands on band row 50, and what lies outside the
                // band is cut off at the image's edge.
                painter.translate(0, -top);
                CollagePaintOptions options;
                options.filtered = &filtered;
                const CollageImageLookup lookup = [&images](const QString &path) -> const QImage * {
                    const auto it = images.constFind(path);
                    return it == images.constEnd() ? nullptr : &*it;
                };
                paintCollage(painter, project, geometry, lookup, options);
                return true;
            };
            painting.push_back(pool.run(std::move(job)));
        }
        bool painted = true;
        // The co_await stands to the left of && so that it runs even after a band has failed. The
        // other way round, the remaining bands would not be awaited, and page could be freed while
        // one still writes to it.
        for (auto &band : painting)
            painted = (co_await std::move(band)).isSuccess() && painted;
        if (!painted)
            co_return ResultFailure(exportFailure(QStringLiteral("Painting the page failed")));
    }
    images.clear();

    if (format == CollageExportFormat::png) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!page.save(&buffer, "PNG"))
            co_return ResultFailure(exportFailure(QStringLiteral("PNG encode failed")));
        co_return ResultSuccess(bytes);
    }
    // In place: a second page would be another 35 MB at A4.
    QImage rgba = std::move(page);
    // The encoder gets a bare pointer with width and height but no stride. At four bytes a pixel,
    // QImage rows have no padding, so the pixels form one unbroken block.
    rgba.convertTo(QImage::Format_RGBA8888);
    if (rgba.isNull() || rgba.format() != QImage::Format_RGBA8888)
        co_return ResultFailure(exportFailure(QStringLiteral("Raw read failed")));
    auto encode = [rgba = std::move(rgba)]() -> Result<QByteArray> {
        const std::vector<uint8_t> bytes = codecs::EncodeImageToMemory(rgba.constBits(), uint32_t(rgba.width()),
                                                                       uint32_t(rgba.height()), false, 0.95f, false);
        if (bytes.empty())
            return ResultFailure(exportFailure(QStringLiteral("JPEG encode failed")));
        return ResultSuccess(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    };
    co_return co_await runInWorker(std::move(encode));
}

// controller is used only before the first co_await; fonts is still needed during the render.
QCoro::Task<Result<QString>> writeCollageFile(CollageController &controller, QString path, CollageExportFormat format,
                                              SystemFontsService *fonts)
{
    const QString target = withExportExtension(path, format);
    const ProjectPtr project = controller.project();
    if (!project)
        co_return ResultFailure(exportFailure(QStringLiteral("No collage project")));
    const Result<QByteArray> bytes = co_await renderCollage(*project, format, fonts);
    if (!bytes.isSuccess())
        co_return ResultFailure(bytes.failure());
    QString error;
    if (!writeFileDurably(target, bytes.value(), &error))
        co_return ResultFailure(exportFailure(error));
    co_return ResultSuccess(target);
}

// images is used after the render and the write, so the store has to outlive both.
QCoro::Task<Result<bool>> saveCollageForPrint(CollageController &controller, ImageStore &images,
                                              SystemFontsService *fonts, QString folder)
{
    if (folder.isEmpty())
        folder = defaultCollagesFolder();
    const ProjectPtr project = controller.project();
    if (!project)
        co_return ResultFailure(exportFailure(QStringLiteral("No collage project")));
    const Result<QByteArray> bytes = co_await renderCollage(*project, CollageExportFormat::jpg, fonts);
    if (!bytes.isSuccess())
        co_return ResultFailure(bytes.failure());
    // The name is made after the render, so its time is that of saving, not of the call.
    const QString path = QDir(folder).filePath(collagePrintFileName());
    QString error;
    if (!writeFileDurably(path, bytes.value(), &error))
        co_return ResultFailure(exportFailure(error));
    // Added once the write has succeeded, so the store is given a finished file.
    const Result<ImageItem> added = co_await images.addImageFile(path);
    co_return ResultSuccess(added.isSuccess());
}

} // namespace tv
