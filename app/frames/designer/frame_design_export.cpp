#include "app/frames/designer/frame_design_export.h"

#include "app/frames/designer/frame_painter.h"
#include "common/image_limits.h"
#include "platform/codecs/image_encode.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxPaintBands = 4;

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

QImage renderDesignImage(const FrameDesign &design, const QString &assetRoot, Qt::LayoutDirection textDirection)
{
    const QSize pixels = exportPixelSize(design.frameTemplate().size);
    if (!imageDimensionsAcceptable(pixels.width(), pixels.height()))
        return {};
    // Qt's painter has its fast paths for this format; the encoder's byte
    // order is one conversion away.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QImage templateImage;
    if (const std::optional<QString> source = templateImageSource(design.frameTemplate(), assetRoot)) {
        Result<QImage> decoded = decodeFrameImage(*source);
        if (decoded.isSuccess())
            templateImage = decoded.value().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    DesignPaintOptions options;
    options.zoom = exportScale(design.frameTemplate().size);
    options.pan = QPointF(0, 0);
    options.showGrid = false;
    options.paintBackground = false;
    options.showSelection = false;
    options.textDirection = textDirection;
    // A pass over a single pixel decodes every picture at its export size
    // once; each band then paints with its own copy of those pictures.
    ElementPictures pictures(assetRoot);
    {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&probe);
        paintDesign(painter, design, templateImage, pictures, options);
    }
    // Horizontal bands painted side by side: each thread writes only its
    // own rows of the one image, so the painting costs a fraction of the
    // encoding that follows.
    const int bands = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxPaintBands);
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<std::thread> painters;
    for (int b = 0; b < bands; ++b) {
        const int top = pixels.height() * b / bands;
        const int bottom = pixels.height() * (b + 1) / bands;
        if (bottom <= top)
            continue;
        painters.emplace_back([=, &design, &templateImage, bandPictures = pictures]() mutable {
            QImage band(bits + top * stride, pixels.width(), bottom - top, stride, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&band);
            painter.translate(0, -top);
            paintDesign(painter, design, templateImage, bandPictures, options);
        });
    }
    for (std::thread &t : painters)
        t.join();
    return image;
}

QByteArray encodeDesignPng(QImage image)
{
    if (image.isNull())
        return {};
    image.convertTo(QImage::Format_RGBA8888);
    if (image.bytesPerLine() != image.width() * 4)
        return {};
    const std::vector<uint8_t> bytes = codecs::EncodeImageToMemory(image.constBits(), uint32_t(image.width()),
                                                                   uint32_t(image.height()), true, 1.0f, true);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

Result<QByteArray> exportDesignPngBytes(const FrameDesign &design, const QString &assetRoot,
                                        Qt::LayoutDirection textDirection)
{
    QImage image = renderDesignImage(design, assetRoot, textDirection);
    if (image.isNull())
        return ResultFailure(ExportFailure(
            u"cannot allocate the %1 x %2 image"_s.arg(exportPixelSize(design.frameTemplate().size).width())
                .arg(exportPixelSize(design.frameTemplate().size).height())));
    QByteArray png = encodeDesignPng(std::move(image));
    if (png.isEmpty())
        return ResultFailure(AppFailure {AppFailure::Kind::Export, u"PNG"_s, QString::fromLatin1(kExportEncodeFailed)});
    return ResultSuccess(std::move(png));
}

} // namespace tv
