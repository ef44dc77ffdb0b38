/*
 * Turns a photo file into a reduced JPEG with coloured, numbered face boxes, and draws the same
 * boxes on a painter handed in from elsewhere. smartCountImagePrep sends prepare to a worker,
 * which reads the size, decodes at a reduced scale, paints the boxes and encodes into memory. Face
 * edges are fractions of the picture, so one list of faces fits every scale. A failure in prepare
 * travels back as a result and ends as an empty optional.
 */
#include "app/faces/smart_count_image_prep.h"

#include "app/core/log.h"
#include "app/core/result.h"
#include "app/core/worker_pool.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace tv {

namespace {

// The position in this list decides a face's colour, so reordering it recolours the boxes and the
// review's chips together.
constexpr std::array<QRgb, 8> kFacePalette
    = {0xF2433B, 0x2196F3, 0x4CAF50, 0xFF9800, 0x9C27B0, 0x00BCD4, 0xE91E63, 0xCDDC39};
// A dimmed face keeps a trace of its colour and a readable number.
constexpr int kDimmedBoxAlpha = 89; // 0.35 of 255
constexpr int kDimmedLabelAlpha = 153; // 0.6 of 255

AppFailure failure(const QString &message)
{
    return AppFailure {AppFailure::Kind::ImageDecode, message, std::nullopt};
}

// Runs on a worker thread, so it uses only its arguments and objects it creates itself.
Result<QByteArray> prepare(const QString &path, const std::vector<SmartCountFace> &faces, int longSide)
{
    QImageReader reader(path);
    // read applies the stored orientation, while size gives the dimensions before any rotation.
    // The longer side is the same either way, and that is all the target depends on.
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return ResultFailure(failure(reader.errorString()));
    // With longSide 1000, a 4000 x 3000 photo is decoded at 1000 x 750. An 800 x 600 photo gets
    // target 800 and keeps its size, so nothing is ever enlarged.
    const int target = std::min(longSide, std::max(stored.width(), stored.height()));
    // Scaled while decoding (a JPEG's DCT scaling), never decoded at full size.
    const QSize scaled = stored.scaled(target, target, Qt::KeepAspectRatio);
    // Integer scaling can round a thin photo down to nothing: 3000 x 1 at 1000 gives 1000 x 0,
    // which is lifted to 1000 x 1.
    if (scaled != stored)
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    QImage decoded = reader.read();
    if (decoded.isNull())
        return ResultFailure(failure(reader.errorString()));
    // QPainter cannot paint on indexed images, so the picture is brought to a paintable format
    // first.
    QImage canvas = decoded.convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        faceBoxOverlayPainter(painter, canvas.size(), faces);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "JPEG", 80))
        return ResultFailure(failure(QStringLiteral("the JPEG could not be written")));
    return ResultSuccess(jpeg);
}

} // namespace

QColor smartCountFaceColor(int index)
{
    const int n = int(kFacePalette.size());
    // The double modulo also keeps a negative index in range: 8 gives 0 and -1 gives 7. The
    // palette entries have no alpha byte, which fromRgb ignores, so the colour is opaque.
    return QColor::fromRgb(kFacePalette[size_t(((index % n) + n) % n)]);
}

// Draws from the painter's current origin, so a caller whose picture is offset has to translate
// first. The caller's pen, brush, font and layout direction are restored at the end.
void faceBoxOverlayPainter(QPainter &painter, QSizeF size, const std::vector<SmartCountFace> &faces,
                           const std::optional<QSet<int>> &highlighted)
{
    const double w = size.width();
    const double h = size.height();
    // Line and digits grow with the shorter side: 750 gives a stroke of about 3.4 and digits of 29
    // pixels. Small pictures are held at 2 and 13.
    const double s = std::min(w, h);
    const double stroke = std::max(s / 220, 2.0);
    QFont font = painter.font();
    font.setPixelSize(std::max(int(std::round(std::max(s / 26, 13.0))), 13));
    font.setWeight(QFont::ExtraBold);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    // In a right-to-left layout AlignLeft would be mirrored and push the number to the other side
    // of its label.
    painter.setLayoutDirection(Qt::LeftToRight);
    for (size_t j = 0; j < faces.size(); ++j) {
        const int number = int(j) + 1;
        // An empty set is not the same as no set: it dims all the faces.
        const bool dimmed = highlighted && !highlighted->contains(number);
        QColor colour = smartCountFaceColor(int(j));
        colour.setAlpha(dimmed ? kDimmedBoxAlpha : 255);
        const SmartCountFace &face = faces[j];
        const QRectF box(QPointF(face.left * w, face.top * h), QPointF(face.right * w, face.bottom * h));
        painter.setPen(QPen(colour, stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);

        const QString label = QString::number(number);
        const double tw = metrics.horizontalAdvance(label);
        const double th = metrics.height();
        const double labelWidth = tw + 6;
        const double labelHeight = th + 3;
        // Above the box when there is room, else inside at its top edge;
        // never past either side of the photo.
        const double above = box.top() - labelHeight;
        const double top = above >= 0 ? above : box.top();
        // std::clamp needs an upper bound no smaller than the lower one, hence the max. A label
        // wider than the photo starts at its left edge.
        const double left = std::clamp(box.left(), 0.0, std::max(0.0, w - labelWidth));
        painter.fillRect(QRectF(left, top, labelWidth, labelHeight), colour);
        painter.setPen(QColor(255, 255, 255, dimmed ? kDimmedLabelAlpha : 255));
        painter.drawText(QRectF(left + 3, top + 1.5, tw + 1, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         label);
    }
    painter.restore();
}

QCoro::Task<std::optional<QByteArray>> smartCountImagePrep(QString path, std::vector<SmartCountFace> faces,
                                                           int longSide)
{
    // The job holds its own copies, so the worker shares no data with this coroutine.
    auto job = [path, faces, longSide] { return prepare(path, faces, longSide); };
    Result<QByteArray> jpeg = co_await runInWorker(job);
    if (!jpeg.isSuccess()) {
        logLine(QStringLiteral("SmartCountImagePrep: failed for ") + path + QStringLiteral(": ")
                + jpeg.failure().message);
        co_return std::nullopt;
    }
    co_return jpeg.value();
}

} // namespace tv
