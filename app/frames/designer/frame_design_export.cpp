#include "app/frames/designer/frame_design_export.h"

#include "app/frames/designer/frame_painter.h"
#include "common/image_limits.h"

#include <QPainter>

#include <QRegularExpression>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxPaintBands = 4;
// The streaming export's bands: 200 rows of 4500 to 6000 pixels (a few
// megabytes each), at most four painted ahead of the encoder.
constexpr int kBandRows = 200;
constexpr int kBandsAhead = 4;

double exportScale(QSizeF templateSize)
{
    return double(kExportLongSide) / std::max(templateSize.width(), templateSize.height());
}

} // namespace

QSize exportPixelSize(QSizeF templateSize)
{
    if (templateSize.width() <= 0 || templateSize.height() <= 0)
        return {};
    const double scale = exportScale(templateSize);
    // 1875 * (6000 / 2500) lands a hair under 4500 in doubles; the whole
    // part of the exact product is meant.
    return QSize(int(std::floor(templateSize.width() * scale + 1e-6)),
                 int(std::floor(templateSize.height() * scale + 1e-6)));
}

QString suggestedExportName(const QString &projectName)
{
    static const QRegularExpression whiteSpace(uR"(\s+)"_s);
    QString name = projectName;
    name.replace(whiteSpace, u"_"_s);
    return name + u".png"_s;
}

QString withPngSuffix(const QString &path)
{
    return path.toLower().endsWith(u".png"_s) ? path : path + u".png"_s;
}

namespace {

// What every band of the export paints with: the template picture decoded
// once and the element pictures decoded once at their export size.
struct ExportScene
{
    QSize pixels;
    QImage templateImage;
    DesignPaintOptions options;
    ElementPictures pictures;
};

std::optional<ExportScene> prepareScene(const FrameDesign &design, const QString &assetRoot,
                                        Qt::LayoutDirection textDirection)
{
    const QSize pixels = exportPixelSize(design.frameTemplate().size);
    if (!imageDimensionsAcceptable(pixels.width(), pixels.height()))
        return std::nullopt;
    ExportScene scene {pixels, {}, {}, ElementPictures(assetRoot)};
    if (const std::optional<QString> source = templateImageSource(design.frameTemplate(), assetRoot)) {
        Result<QImage> decoded = decodeFrameImage(*source);
        if (decoded.isSuccess())
            scene.templateImage = decoded.value().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    scene.options.zoom = exportScale(design.frameTemplate().size);
    scene.options.pan = QPointF(0, 0);
    scene.options.showGrid = false;
    scene.options.paintBackground = false;
    scene.options.showSelection = false;
    scene.options.textDirection = textDirection;
    // A pass over a single pixel decodes every picture at its export size;
    // each band then paints with a copy of those pictures.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&probe);
    paintDesign(painter, design, scene.templateImage, scene.pictures, scene.options);
    return scene;
}

// Rows top .. top + band.height() of the export, into band (cleared first).
// Qt's painter has its fast paths for this format.
void paintBand(QImage &band, int top, const FrameDesign &design, const ExportScene &scene, ElementPictures &pictures)
{
    band.fill(Qt::transparent);
    QPainter painter(&band);
    painter.translate(0, -top);
    paintDesign(painter, design, scene.templateImage, pictures, scene.options);
}

// libpng fed row by row, with the encoder's settings of the codecs
// library (default compression level and filters).
class PngRowWriter
{
public:
    PngRowWriter(int width, int height)
    {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
        m_info = m_png ? png_create_info_struct(m_png) : nullptr;
        if (!m_info) {
            m_failed = true;
            return;
        }
        if (setjmp(png_jmpbuf(m_png))) {
            m_failed = true;
            return;
        }
        png_set_write_fn(m_png, &m_out, onWrite, onFlush);
        png_set_IHDR(m_png, m_info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(m_png, m_info);
    }
    ~PngRowWriter() { png_destroy_write_struct(m_png ? &m_png : nullptr, m_info ? &m_info : nullptr); }

    // rgba: rows of 4 bytes a pixel, unpremultiplied.
    void writeRows(const QImage &rgba)
    {
        if (m_failed)
            return;
        if (setjmp(png_jmpbuf(m_png))) {
            m_failed = true;
            return;
        }
        for (int y = 0; y < rgba.height(); ++y)
            png_write_row(m_png, rgba.constScanLine(y));
    }

    QByteArray finish()
    {
        if (m_failed)
            return {};
        if (setjmp(png_jmpbuf(m_png)))
            return {};
        png_write_end(m_png, m_info);
        return QByteArray(reinterpret_cast<const char *>(m_out.data()), qsizetype(m_out.size()));
    }

private:
    static void onWrite(png_structp png, png_bytep data, size_t length)
    {
        auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + length);
    }
    static void onFlush(png_structp) { }
    static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) { }

    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    std::vector<uint8_t> m_out;
    bool m_failed = false;
};

} // namespace

QImage renderDesignImage(const FrameDesign &design, const QString &assetRoot, Qt::LayoutDirection textDirection)
{
    std::optional<ExportScene> scene = prepareScene(design, assetRoot, textDirection);
    if (!scene)
        return {};
    QImage image(scene->pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Horizontal bands painted side by side; each thread writes only its
    // own rows of the one image.
    const int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxPaintBands);
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<std::thread> painters;
    for (int b = 0; b < bands; ++b) {
        const int top = scene->pixels.height() * b / bands;
        const int bottom = scene->pixels.height() * (b + 1) / bands;
        if (bottom <= top)
            continue;
        painters.emplace_back([=, &design, &scene, bandPictures = scene->pictures]() mutable {
            QImage band(bits + top * stride, scene->pixels.width(), bottom - top, stride,
                        QImage::Format_ARGB32_Premultiplied);
            paintBand(band, top, design, *scene, bandPictures);
        });
    }
    for (std::thread &t : painters)
        t.join();
    return image;
}

Result<QByteArray> exportDesignPngBytes(const FrameDesign &design, const QString &assetRoot,
                                        Qt::LayoutDirection textDirection)
{
    std::optional<ExportScene> scene = prepareScene(design, assetRoot, textDirection);
    if (!scene)
        return ResultFailure(ExportFailure(u"the export size is beyond the dimension cap"_s));
    const int width = scene->pixels.width();
    const int height = scene->pixels.height();
    // Bands are painted on a thread of their own while this one encodes the
    // bands before them: the export then takes little longer than the
    // encoding alone, and only a few bands are in memory at a time.
    const int bandCount = std::clamp(height / kBandRows, 1, height);
    std::vector<QImage> ready(static_cast<size_t>(bandCount));
    std::mutex mutex;
    std::condition_variable changed;
    int painted = 0;
    int encoded = 0;
    bool stop = false;
    std::thread painter([&, pictures = scene->pictures]() mutable {
        for (int b = 0; b < bandCount; ++b) {
            const int top = height * b / bandCount;
            const int bottom = height * (b + 1) / bandCount;
            QImage band(width, bottom - top, QImage::Format_ARGB32_Premultiplied);
            if (!band.isNull()) {
                paintBand(band, top, design, *scene, pictures);
                band.convertTo(QImage::Format_RGBA8888);
            }
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || b - encoded < kBandsAhead; });
            if (stop)
                return;
            ready[size_t(b)] = std::move(band);
            painted = b + 1;
            changed.notify_all();
        }
    });
    PngRowWriter writer(width, height);
    bool complete = true;
    for (int b = 0; b < bandCount; ++b) {
        QImage band;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return painted > b; });
            band = std::move(ready[size_t(b)]);
        }
        if (band.isNull()) {
            complete = false;
            break;
        }
        writer.writeRows(band);
        std::lock_guard lock(mutex);
        encoded = b + 1;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    painter.join();
    if (!complete)
        return ResultFailure(ExportFailure(u"cannot allocate a band of the %1 x %2 image"_s.arg(width).arg(height)));
    QByteArray png = writer.finish();
    if (png.isEmpty())
        return ResultFailure(AppFailure {AppFailure::Kind::Export, u"PNG"_s, QString::fromLatin1(kExportEncodeFailed)});
    return ResultSuccess(std::move(png));
}

} // namespace tv
