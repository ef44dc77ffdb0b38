/*
 * Shows one photo in a grid cell and lets the user pan, zoom and turn it in place. Input becomes a
 * changed copy of the photo, which applyChange() stores, redraws and reports to the owner.
 * Pictures are decoded by workers that get copies of what they need; their results return under a
 * key or generation number and are dropped when that no longer matches. The surface composes photo
 * and vignette into a cached picture, and the overlay draws the frame and the edit outline above
 * it. A rebuild passes through all the ensure steps, which return early when their key is
 * unchanged.
 */
#include "app/gallery/grid_cell_photo_view.h"

#include "app/adjust/color_matrix.h"
#include "app/adjust/photo_edit_store.h"
#include "app/core/device_tier.h"
#include "app/core/notifiers.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/frames/frame_store.h"
#include "app/gallery/cell_stroke_preview.h"
#include "app/gallery/magnet_aspect_box.h"
#include "app/gallery/rotation_ruler.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_thumbnails.h"
#include "app/printprep/cell_image_cache.h"
#include "app/printprep/cell_renderer.h"
#include "app/printprep/frame_tweak_matrix.h"
#include "app/printprep/print_source_cache.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_reader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QThread>
#include <QToolButton>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The corner radius in logical pixels of the clip that rounds the cell.
constexpr double kClipRadius = 2;
// Flutter-style scroll amounts: one wheel notch (120 eighths of a degree)
// scrolls 100 logical pixels.
constexpr double kScrollPerNotch = 100;
// Multiplied by the scroll amount inside an exponential: one notch of 100 gives exp(0.05), about 5
// percent of zoom.
constexpr double kWheelZoomRate = 0.0005;
// Twice the strip's corner radius of 13, so that the pill's ends are half circles.
constexpr int kStripHeight = 26;
constexpr char32_t kZoomGlyph = 0xE21A;
constexpr char32_t kResetGlyph = 0xE531;
constexpr char32_t kBrokenGlyph = 0xE110;
constexpr int kStyleProgressSide = 18;

// Decodes run in several threads at once, so the two counters are atomic. They cover the whole
// process, not one view.
std::atomic_int g_decodesOnGuiThread {0};
std::atomic_int g_decodesOffGuiThread {0};

// Called at the start of each decode, in the thread that does it. Without an application object
// there is no GUI thread to compare with, and the decode counts as off it.
void countDecode()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++g_decodesOnGuiThread;
    else
        ++g_decodesOffGuiThread;
}

// The size whose side (the width when byWidth) has at most edge pixels,
// the other side in proportion: the picture's own size when it is smaller.
QSize fittedSize(QSize upright, const CellDecodeSize &size)
{
    // With byWidth, an edge of 512 and a 4000 x 3000 picture, side is 4000 and other 3000, so the
    // result is 512 wide and 512 * 3000 / 4000 = 384 high. The other side is kept at 1 or more,
    // since a very long picture would round to 0. The caller must rule out a side of 0, which
    // would be divided by.
    const int side = size.byWidth ? upright.width() : upright.height();
    const int other = size.byWidth ? upright.height() : upright.width();
    const int length = std::min(size.edge, side);
    const int across = std::max(1, int(std::lround(double(length) * other / side)));
    return size.byWidth ? QSize(length, across) : QSize(across, length);
}

// A format Qt has no reader for (HEIC) through the program's own decoders,
// which shrink while decoding where the format allows.
QImage decodeWithCodecs(const QString &file, const CellDecodeSize &size)
{
    const std::unique_ptr<codecs::ImageReader> reader = codecs::openImageReader(QFile::encodeName(file).toStdString());
    if (!reader || reader->info().width == 0 || reader->info().height == 0)
        return {};
    const codecs::FrameInfo &info = reader->info();
    // EXIF orientations 5 to 8 exchange width and height; 1 to 4 keep them.
    const bool turned = codecs::ReadExifOrientation(info) >= 5;
    const QSize stored(int(info.width), int(info.height));
    // The wanted size is worked out for the upright picture and then turned back, because the
    // decoder is given the sides as they are stored. A turned 4000 x 3000 file is 3000 x 4000
    // upright; an edge of 600 by width gives 600 x 800, which is asked for as 800 x 600.
    const QSize target = fittedSize(turned ? stored.transposed() : stored, size);
    const QSize storedTarget = turned ? target.transposed() : target;
    codecs::DecodedImage decoded;
    if (!codecs::decodeScaledUpright(*reader, uint32_t(storedTarget.width()), uint32_t(storedTarget.height()), decoded))
        return {};
    // This image only borrows the pixels of decoded, four bytes each with no padding between rows.
    // The conversion below copies them into a buffer of its own, so the result outlives this
    // function.
    const QImage view(decoded.pixels.data(), int(decoded.width), int(decoded.height), int(decoded.width) * 4,
                      QImage::Format_RGBA8888);
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The photo decoded with its EXIF orientation applied so that the given
// upright side has the given length, never enlarged. Null when the file
// does not decode.
QImage decodeUpright(const QString &file, const CellDecodeSize &size)
{
    countDecode();
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // QImageReader reports the size before the EXIF turn, and its scaled size is meant before the
    // turn as well. That is why the sides are exchanged on the way in and again on the way out.
    QSize raw = reader.size();
    const bool swapped = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (raw.isValid() && raw.width() > 0 && raw.height() > 0) {
        const QSize upright = swapped ? raw.transposed() : raw;
        QSize target = fittedSize(upright, size);
        // When the size can't be read, or the picture is no larger than asked, no scaled size is
        // set and the file is read at full size.
        if (target != upright)
            reader.setScaledSize(swapped ? target.transposed() : target);
    }
    QImage image = reader.read();
    // Only an unknown format goes on to the other decoders. A file of a known format that fails to
    // read gives a null image, which the caller shows as broken.
    if (image.isNull() && reader.error() == QImageReader::UnsupportedFormatError)
        return decodeWithCodecs(file, size);
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Decodes a picture held in memory at its full size with its EXIF turn applied, for placeholders
// and styled photos. Null when the bytes are not a picture that Qt reads.
QImage decodeBytes(const QByteArray &bytes)
{
    countDecode();
    QByteArray copy = bytes;
    // QBuffer wants a pointer to a changeable array, hence the local copy. QByteArray shares its
    // data, so no bytes are duplicated just for reading.
    QBuffer buffer(&copy);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The chip and the strip: a dark pill over the photo.
QWidget *darkPill(const QString &name, int radius, QWidget *parent)
{
    auto *pill = new QWidget(parent);
    pill->setObjectName(name);
    pill->setAttribute(Qt::WA_StyledBackground);
    // The selector is the object name, so the background and the radius stay on the pill and do
    // not spread to the labels and buttons inside it.
    pill->setStyleSheet(u"#%1 { background: rgba(0, 0, 0, 97); border-radius: %2px; }"_s.arg(name).arg(radius));
    return pill;
}

// White plain text of a pixel size and weight.
QLabel *whiteLabel(int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps Qt from guessing that a string is rich text and reading markup in it.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(u"color: white;"_s);
    return label;
}

// The frame's picture with the frame tweaks applied; null when it does not
// decode.
QImage decodeTweakedFrame(const QString &file, double brightness, double saturation, double temperature)
{
    countDecode();
    QImageReader reader(file);
    QImage frame = reader.read();
    // With all three tweaks at 0 the frame is used as decoded, which saves a pass over its pixels.
    if (!frame.isNull() && (brightness != 0 || saturation != 0 || temperature != 0)) {
        EffectPaint paint;
        paint.colorFilter = frameTweakMatrix(brightness, saturation, temperature);
        frame = paint.apply(frame);
    }
    return frame.isNull() ? frame : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Turns the picture 90 degrees clockwise; a null picture stays null.
QImage turnedQuarter(const QImage &image)
{
    return image.isNull() ? image : image.transformed(QTransform().rotate(90));
}

} // namespace

// The photo layer: the transformed photo inside the border band and the
// vignette over the whole cell; the border and the frame lie on top.
class GridCellPhotoView::Surface : public QWidget
{
public:
    explicit Surface(GridCellPhotoView *view)
        : m_view(view)
    {
        // Mouse events pass through to the view, which handles taps, drags and double clicks for
        // the whole cell.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The stroke preview and the overlay are direct children without a layout, so they are
        // stretched over the surface here.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
        // The new size changes what the pan means and how many pixels are needed. The pan is
        // corrected from a timer and not inside this event, while the image request starts at once
        // with the new size.
        m_view->syncCropFrame();
        m_view->ensureImage();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cell(QPointF(0, 0), QSizeF(size()));
        QPainterPath clip;
        clip.addRoundedRect(cell, kClipRadius, kClipRadius);
        QImage picture;
        if (!m_view->m_broken) {
            // Until the base picture is there, the placeholder is drawn as it is, without the
            // photo's effects.
            picture = m_view->baseImage().isNull() ? m_view->m_placeholder : m_view->filteredImage();
            // The look's preview stands for the photo until its bake is
            // shown: it covers the content as the photo would.
            if (const PreviewImageHolder *preview = m_view->shownPreview())
                picture = preview->image();
        }
        // These cases are painted straight onto the widget and need the rounded clip here. The
        // composed picture below has the corners already cut out.
        if (m_view->m_broken || picture.isNull())
            p.setClipPath(clip);
        if (m_view->m_broken) {
            p.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
            const QString damaged = m_view->damagedText();
            if (damaged.isEmpty()) {
                p.setFont(materialIconFont(48));
                p.setPen(QColor(0x9E, 0x9E, 0x9E));
                p.drawText(cell, Qt::AlignCenter, materialIcon(kBrokenGlyph));
                return;
            }
            // The glyph above the middle, the words below it.
            const double glyph = std::clamp(cell.height() / 4, 16.0, 48.0);
            // A cell 160 high gets a glyph of 160 / 4 = 40, and the dividing line lies at 80 + 10
            // = 90. The glyph stands on that line and the words hang below it.
            const double middle = cell.height() / 2 + glyph / 4;
            p.setFont(materialIconFont(int(glyph)));
            p.setPen(QColor(0x75, 0x75, 0x75));
            p.drawText(QRectF(0, 0, cell.width(), middle), Qt::AlignHCenter | Qt::AlignBottom,
                       materialIcon(kBrokenGlyph));
            QFont font;
            // The same cell of 160 gives 160 / 14 = 11.4, so the words are 11 pixels high.
            font.setPixelSize(int(std::clamp(cell.height() / 14, 10.0, 14.0)));
            p.setFont(font);
            p.drawText(cell.adjusted(8, middle, -8, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, damaged);
            return;
        }
        if (picture.isNull()) {
            p.fillRect(cell, currentAppTheme().colors.surfaceVariant);
            return;
        }
        // A scroll repaints every cell on every step; drawing through the
        // rounded clip is what costs, so the cell is drawn once into a
        // picture of its own and from then on only copied.
        const ImageItem &photo = m_view->m_photo;
        // Whatever changes the composed picture has to be part of this key, or the cell goes on
        // showing the old one. The picture counts by its cache key, which QImage changes when the
        // pixels change; cropLocked is here because it changes how far the pan may go.
        const Composed key {
            picture.cacheKey(), size(),           devicePixelRatioF(), m_view->photoSize(), photo.panOffset(),
            photo.zoom(),       photo.rotation(), photo.cropLocked(),  m_view->stroke(),    m_view->strokeFit(),
            vignette()};
        if (m_composed.isNull() || !(key == m_composedKey)) {
            // The picture has the screen's real pixels, and its device pixel ratio lets the
            // drawing below go on in logical coordinates. At a ratio of 2, a cell of 100 x 100 is
            // composed in 200 x 200 pixels.
            m_composed = QImage(size() * key.dpr, QImage::Format_ARGB32_Premultiplied);
            m_composed.setDevicePixelRatio(key.dpr);
            m_composed.fill(Qt::transparent);
            QPainter c(&m_composed);
            c.setRenderHint(QPainter::Antialiasing);
            c.setClipPath(clip);
            // White lies under the photo, so it shows as the border band and wherever the photo
            // has been moved or zoomed away from the cell's edge.
            c.fillRect(cell, Qt::white);
            drawPhoto(c, picture);
            drawVignette(c, cell);
            m_composedKey = key;
        }
        p.drawImage(QPointF(0, 0), m_composed);
    }

private:
    void drawPhoto(QPainter &p, const QImage &picture)
    {
        const ImageItem &photo = m_view->m_photo;
        const QSizeF area = m_view->photoArea();
        if (area.isEmpty())
            return;
        // The area left by the border band, centred in the surface. Without a stroke it is the
        // whole surface.
        const QRectF areaRect(QPointF((width() - area.width()) / 2, (height() - area.height()) / 2), area);
        const QSizeF pixels = m_view->photoSize();
        // The photo's own size decides the shape when it is known, so a placeholder of other
        // proportions fills the same box as the decoded photo and nothing jumps when that arrives.
        const double aspect
            = pixels.isEmpty() ? double(picture.width()) / picture.height() : pixels.width() / pixels.height();
        const QSizeF box = coverSize(area, aspect);
        // Zoom and pan are limited once more for drawing, since the photo may bring values from
        // outside that no gesture here has clamped.
        const double zoom = std::clamp(photo.zoom(), m_view->minZoom(), kMaxZoom);
        const QPointF offset = m_view->clampPan(photo.panOffset(), zoom);
        p.save();
        // A zoomed photo is larger than its area and would cover the border band. Intersecting
        // keeps the rounded clip that is already set.
        if (m_view->stroke() > 0)
            p.setClipRect(areaRect, Qt::IntersectClip);
        if (std::abs(photo.rotation()) < 0.01) {
            // Unturned, the picture is scaled once to its size on screen and
            // then only copied: a scroll repaints every cell on every step.
            const QSizeF shown = box * zoom;
            const double dpr = devicePixelRatioF();
            // The size is taken in device pixels, the same way as in shownPixels(). Both must
            // round alike, or the copy that the worker prepared is not recognised and the picture
            // is scaled again while painting.
            const QSize pixels = (shown * dpr).toSize();
            if (m_scaled.isNull() || m_scaledFrom != picture.cacheKey() || m_scaled.size() != pixels) {
                // The worker's copy was made from the plain decoded photo. A filtered picture, a
                // preview or a placeholder has another cache key and is scaled here.
                const QImage &ready = m_view->m_prescaled;
                m_scaled = m_view->m_prescaledFrom == picture.cacheKey() && ready.size() == pixels
                    ? ready
                    : picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_scaled.setDevicePixelRatio(dpr);
                m_scaledFrom = picture.cacheKey();
            }
            p.drawImage(areaRect.center() + offset - QPointF(shown.width() / 2, shown.height() / 2), m_scaled);
            p.restore();
            return;
        }
        // The order matters: the shift comes first, so a pan moves the photo along the cell's own
        // sides, and the turn is then made about the photo's centre.
        p.translate(areaRect.center() + offset);
        p.rotate(photo.rotation());
        // A turned rectangle no longer reaches the corners of its area, so it is enlarged by the
        // cover factor on top of the user's zoom.
        const double scale = zoom * coverFactor(photo.rotation(), area);
        p.scale(scale, scale);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(-box.width() / 2, -box.height() / 2), box), picture);
        p.restore();
    }

    double vignette() const
    {
        return m_view->m_sources.edits
            ? m_view->m_sources.edits->effectsFor(m_view->m_photo.id()).valueOf(EffectType::vignette)
            : 0;
    }

    void drawVignette(QPainter &p, const QRectF &cell)
    {
        // Written as "not greater than zero" so that a NaN is turned away as well.
        const double vignette = this->vignette();
        if (!(vignette > 0))
            return;
        // The radius is the cell's shorter side. In a cell of 200 x 100 the darkening starts 60
        // from the centre and is full at 100; the corners, about 112 away, keep the full value
        // because the gradient is padded.
        QRadialGradient gradient(cell.center(), std::min(cell.width(), cell.height()));
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.6, Qt::transparent);
        // The strength is scaled by 0.65 and capped at 0.85. A value of 0.5 gives 0.325 and an
        // alpha of 83; the cap gives 217.
        gradient.setColorAt(1, QColor(0, 0, 0, int(std::lround(std::clamp(vignette * 0.65, 0.0, 0.85) * 255))));
        gradient.setSpread(QGradient::PadSpread);
        p.fillRect(cell, gradient);
    }

    // What the composed cell was drawn from.
    struct Composed
    {
        qint64 picture = 0;
        QSize size;
        double dpr = 1;
        QSizeF photoSize;
        QPointF panOffset;
        double zoom = 1;
        double rotation = 0;
        bool cropLocked = false;
        double stroke = 0;
        bool strokeFit = true;
        double vignette = 0;
        // The comparison is the default one over all fields, so a field added here takes part in
        // it without further code.
        friend bool operator==(const Composed &, const Composed &) = default;
    };

    GridCellPhotoView *m_view;
    QImage m_scaled;
    // The cache key of the picture that m_scaled was made from; together with the size in pixels
    // it tells whether the copy still fits.
    qint64 m_scaledFrom = 0;
    QImage m_composed;
    Composed m_composedKey;
};

// Above the border: the frame over the whole cell and, while editing, the
// outline that marks the cell being edited.
class GridCellPhotoView::Overlay : public QWidget
{
public:
    explicit Overlay(GridCellPhotoView *view, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
    {
        // Neither the frame nor the outline may catch the mouse: clicks on them are meant for the
        // cell.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF cell(QPointF(0, 0), QSizeF(size()));
        // The frame is stretched to the whole cell, whatever its own proportions are.
        if (!m_view->m_frame.isNull())
            p.drawImage(cell, m_view->m_frame);
        if (m_view->m_photo.cellEditing()) {
            p.setPen(QPen(currentAppTheme().colors.primary, 2));
            p.setBrush(Qt::NoBrush);
            // The pen is 2 wide and runs along the middle of the line, so the rectangle is moved
            // in by 1 to keep the whole line inside the widget.
            p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 4, 4);
        }
        if (m_view->showsStyleProgress()) {
            // A quarter-open circle turning while the style runs.
            const QRectF circle(cell.center() - QPointF(kStyleProgressSide, kStyleProgressSide) / 2,
                                QSizeF(kStyleProgressSide, kStyleProgressSide));
            p.setPen(QPen(currentAppTheme().colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, counterclockwise. The negated phase makes
            // the arc turn clockwise, and the span of 270 degrees leaves a quarter open.
            p.drawArc(circle.adjusted(1, 1, -1, -1), -m_view->m_spinPhase * 16, 270 * 16);
        }
    }

private:
    GridCellPhotoView *m_view;
};

// Builds the widgets, connects the sources and starts everything that does not depend on the
// cell's size. The photo itself is not decoded here, because the size is still unknown; the
// surface's first resize asks for it. Most sources are optional pointers and are tested before
// use, so a view without one just lacks what it brings.
GridCellPhotoView::GridCellPhotoView(ImageItem photo, std::function<void(const ImageItem &)> onChanged,
                                     std::function<void()> onTap, CellSources sources, QWidget *parent)
    : QWidget(parent)
    , m_photo(std::move(photo))
    , m_onChanged(std::move(onChanged))
    , m_onTap(std::move(onTap))
    , m_sources(sources)
{
    m_surface = new Surface(this);
    m_box = new MagnetAspectBox(m_surface, m_photo.orientation() == ImageOrientation::landscape, sources.sizes, this);
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stroke preview is created before the overlay, and of two children of one parent the
    // later one lies on top. The frame and the outline therefore stay above the border.
    m_stroke = new CellStrokePreview(m_photo, sources.edits, m_surface);
    m_overlay = new Overlay(this, m_surface);

    const AppColorScheme &colors = currentAppTheme().colors;
    m_chip = darkPill(u"zoomChip"_s, 10, this);
    auto *chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(6, 2, 2, 2);
    chipRow->setSpacing(2);
    auto *zoomIcon = new QLabel(materialIcon(kZoomGlyph), m_chip);
    zoomIcon->setFont(materialIconFont(12));
    zoomIcon->setStyleSheet(u"color: white;"_s);
    m_zoomLabel = whiteLabel(10, QFont::Bold, m_chip);
    auto *reset = new QToolButton(m_chip);
    reset->setObjectName(u"resetTransformButton"_s);
    reset->setText(materialIcon(kResetGlyph));
    reset->setFont(materialIconFont(12));
    reset->setAutoRaise(true);
    reset->setStyleSheet(u"QToolButton { color: white; border: none; padding: 1px; }"_s);
    connect(reset, &QToolButton::clicked, this, &GridCellPhotoView::resetTransform);
    chipRow->addWidget(zoomIcon);
    chipRow->addWidget(m_zoomLabel);
    chipRow->addWidget(reset);

    m_strip = darkPill(u"rotationStrip"_s, 13, this);
    auto *stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(6, 0, 6, 0);
    stripRow->setSpacing(0);
    m_angleLabel = whiteLabel(9, QFont::DemiBold, m_strip);
    m_angleLabel->setFixedWidth(30);
    // The ruler reports through these two callbacks: one with the angle that was chosen, the other
    // to set the photo straight again.
    m_ruler = new RotationRuler([this](double degrees) { setRotation(degrees); }, [this] { setRotation(0); }, m_strip);
    m_ruler->setColor(colors.primary);
    stripRow->addWidget(m_angleLabel);
    stripRow->addWidget(m_ruler, 1);

    // Six degrees every 16 ms is 60 steps for a full turn, so the circle goes round in about one
    // second. The timer runs only while a style is loading.
    m_spinTimer.setInterval(16);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        m_spinPhase = (m_spinPhase + 6) % 360;
        m_overlay->update();
    });
    // Without this the widget gets no gesture events, and the pinch branch of event() would not be
    // reached.
    grabGesture(Qt::PinchGesture);

    m_tapTimer.setSingleShot(true);
    // A single tap is held back for this long, because a second click may still turn it into a
    // double click, which stops the timer.
    m_tapTimer.setInterval(kTapDelayMs);
    connect(&m_tapTimer, &QTimer::timeout, this, [this] {
        // The tap may rebuild this view; the copy keeps the action alive.
        if (const std::function<void()> onTap = m_onTap)
            onTap();
    });

    if (m_sources.frames)
        connect(&m_sources.frames->revision(), &IntNotifier::changed, this, &GridCellPhotoView::rebuild);
    // Switching between the original and the edited photo changes displayPath(). The print source
    // is looked up again first, as rebuild() chooses the file to decode from it.
    if (m_sources.looks) {
        connect(&m_sources.looks->showOriginal(), &BoolNotifier::changed, this, [this] {
            refreshPrintSource();
            rebuild();
        });
        connect(m_sources.looks, &LrLookService::changed, this, &GridCellPhotoView::takeOverStorePath);
    }
    if (m_sources.thumbnails) {
        // A thumbnail that comes after the photo itself, or belongs to another path, is of no use
        // here and is ignored.
        connect(m_sources.thumbnails, &PhotoThumbnails::ready, this, [this](const QString &path, bool) {
            if (!m_image.isNull() || path != displayPath())
                return;
            ensurePlaceholder(path, m_decoding ? m_decoding->size : CellDecodeSize {});
            m_surface->update();
        });
    }
    // The photo's notifiers are connected before the first look at the sources, so a change that
    // one of the calls below brings about is not missed.
    listenToRevision();
    listenToPreview();
    refreshPrintSource();
    refreshChrome();
    ensureStyled();
    ensureFrame();
    requestPreview();
}

GridCellPhotoView::~GridCellPhotoView()
{
    // A decode that is still queued sees the flag and ends without reading the file. One that is
    // already running goes on to its end, and its result is dropped because the view is gone.
    if (m_decodeCancelled)
        *m_decodeCancelled = true;
}

QWidget *GridCellPhotoView::cellArea() const
{
    return m_surface;
}

// Takes a new state of the photo from the owner and renews only what the difference calls for.
// Handing back the photo that onChanged reported is equal to the one held and ends at once, so the
// two sides do not call each other in a circle.
void GridCellPhotoView::setPhoto(ImageItem photo)
{
    if (photo == m_photo)
        return;
    const ImageItem old = std::exchange(m_photo, std::move(photo));
    const bool pathChanged = old.path() != m_photo.path();
    const bool editingOn = !old.cellEditing() && m_photo.cellEditing();
    if (pathChanged) {
        // The keys go together with the picture. If they stayed, ensurePlaceholder() could take
        // the thumbnail for already loaded and leave the cell empty.
        m_placeholder = QImage();
        m_placeholderKey.clear();
        m_thumbnailKey.clear();
    }
    // Notifiers belong to a photo's id, so a new id means new connections, while a new path under
    // the same id keeps them.
    if (old.id() != m_photo.id()) {
        listenToRevision();
        listenToPreview();
        m_stroke->setPhoto(m_photo);
        if (m_previewEdge)
            bakeIfStale();
    }
    m_box->setLandscape(m_photo.orientation() == ImageOrientation::landscape);
    if (pathChanged || editingOn) {
        // Entering edit mode leaves path and edge as they were. With the old key
        // refreshPrintSource() would return early, and the print copy that is requested only in
        // edit mode would not be asked for.
        if (!pathChanged)
            m_printSourceKey.clear();
        refreshPrintSource();
    }
    // Run from the event loop and not from here, since it may call onChanged while the owner is
    // still inside setPhoto(). With this view as the context, nothing runs once the view is gone.
    if (!old.cropLocked() && m_photo.cropLocked())
        QTimer::singleShot(0, this, &GridCellPhotoView::enforceCropLock);
    rebuild();
}

void GridCellPhotoView::setPreviewEdge(std::optional<int> edge)
{
    if (edge == m_previewEdge)
        return;
    // A view made for the large editor wants the look itself, not a
    // preview of it.
    const bool given = edge && !m_previewEdge;
    // The bake is asked for only when an edge is given for the first time: going from none to 1600
    // asks, from 1600 to 2000 does not. The edge also limits the decode, so print source and image
    // are looked at again.
    m_previewEdge = edge;
    if (given)
        bakeIfStale();
    refreshPrintSource();
    rebuild();
}

void GridCellPhotoView::listenToRevision()
{
    // The earlier connection goes first; otherwise the view would go on rebuilding for a photo it
    // no longer shows.
    disconnect(m_revisionConnection);
    if (m_sources.edits) {
        m_revisionConnection = connect(&m_sources.edits->photoRevisionOf(m_photo.id()), &IntNotifier::changed, this,
                                       &GridCellPhotoView::rebuild);
    }
}

void GridCellPhotoView::listenToPreview()
{
    // The holder belongs to the photo that was shown before, so both the connection and the
    // pointer are dropped. For a photo without an id no preview is followed.
    disconnect(m_previewConnection);
    m_preview = nullptr;
    if (!m_sources.looks || m_photo.id().isEmpty())
        return;
    m_preview = &m_sources.looks->previewImage(m_photo.id());
    m_previewConnection = connect(m_preview, &PreviewImageHolder::changed, this, [this] {
        m_surface->update();
        // A preview that went away may have to be asked for again, unless
        // the service let it go to stay within its limit (its generation
        // is then -1): asking again would push out the next oldest one,
        // whose cell would ask again, round and round.
        if (m_preview && !m_preview->hasImage() && m_sources.looks)
            if (const LookAssignment *look = m_sources.looks->lookFor(m_photo); look && look->previewGeneration == -1)
                return;
        requestPreview();
    });
}

const PreviewImageHolder *GridCellPhotoView::shownPreview() const
{
    // m_preview is set only when there is a looks service, so the service can be used below
    // without a test of its own.
    if (!m_preview || !m_preview->hasImage() || showingOriginal())
        return nullptr;
    // A look whose bake failed is not on the photo and never prints: its
    // preview would show what the photo does not have.
    if (const LookAssignment *look = m_sources.looks->lookFor(m_photo); look && look->bakeFailed())
        return nullptr;
    return m_preview;
}

bool GridCellPhotoView::showsLookPreview() const
{
    return shownPreview() != nullptr;
}

// The style chosen for this photo; none when there is no edit store.
StylePreset GridCellPhotoView::stylePreset() const
{
    return m_sources.edits ? m_sources.edits->stylePresetOf(m_photo.id()) : StylePreset::none;
}

// Brings the styled copy in line with the photo's preset. The key joins id, path and preset, and
// is empty when no style is to be shown; an unchanged key means the copy is there or on its way.
void GridCellPhotoView::ensureStyled()
{
    const StylePreset preset = stylePreset();
    const QString key = preset == StylePreset::none || showingOriginal() || m_photo.path().isEmpty()
        ? QString()
        : m_photo.id() + u'|' + m_photo.path() + u'|' + stylePresetName(preset);
    if (key == m_styledKey)
        return;
    // The key is written before the loading starts. It marks the current request, and showStyled()
    // compares it after each wait to see whether its result is still wanted.
    m_styledKey = key;
    m_styledImage = QImage();
    // The filtered picture was made from the old base, so it has to be made anew.
    m_filterKey.clear();
    m_styledLoading = !key.isEmpty();
    if (!m_styledLoading) {
        m_spinTimer.stop();
        return;
    }
    m_spinTimer.start();
    showStyled(preset, key);
}

QCoro::Task<> GridCellPhotoView::showStyled(StylePreset preset, QString key)
{
    // This view can be deleted during any co_await below. The guarded pointer is tested before a
    // member is touched again, and key is the coroutine's own copy.
    const QPointer<GridCellPhotoView> self(this);
    std::optional<QByteArray> bytes = co_await loadStyledBytes(preset);
    if (!self || m_styledKey != key)
        co_return;
    QImage styled;
    if (bytes) {
        // The bytes are decoded in a worker, so a large styled photo does not hold up the
        // interface.
        auto job = [styledBytes = std::move(*bytes)] { return decodeBytes(styledBytes); };
        const Result<QImage> decoded = co_await runInWorker(std::move(job));
        if (!self || m_styledKey != key)
            co_return;
        if (decoded.isSuccess())
            styled = decoded.value();
    }
    // Reached only by the request that is still current, so an outdated one can't stop the
    // progress circle of its successor.
    m_styledLoading = false;
    m_spinTimer.stop();
    if (styled.isNull()) {
        // Nothing came: the next build asks again.
        m_styledKey.clear();
    } else {
        m_styledImage = styled;
        m_filterKey.clear();
    }
    m_surface->update();
    m_overlay->update();
}

QCoro::Task<std::optional<QByteArray>> GridCellPhotoView::loadStyledBytes(StylePreset preset)
{
    if (!m_sources.styles.isBound())
        co_return std::nullopt;
    // Everything needed later is copied before the first wait, because the view may be gone when
    // the file has been read. No member is used after that point.
    const QString path = m_photo.path();
    const QString id = m_photo.id();
    const StylePreviewPort styles = m_sources.styles;
    auto readFile = [path]() -> Result<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return ResultFailure(GeneralFailure(file.errorString()));
        return ResultSuccess(file.readAll());
    };
    // A file that can't be read and an empty one both end as no styled photo, and the style
    // service is not asked.
    const Result<QByteArray> read = co_await runInWorker(std::move(readFile));
    if (!read.isSuccess() || read.value().isEmpty())
        co_return std::nullopt;
    std::optional<QByteArray> styled = co_await styles.applyStylePreset(read.value(), id, preset);
    co_return styled;
}

// Asks the looks service for a quick preview when the photo's look will not be baked soon. Each
// condition that makes a preview needless ends the call, so it can be made at every rebuild.
void GridCellPhotoView::requestPreview()
{
    LrLookService *looks = m_sources.looks;
    if (!looks || showingOriginal() || (m_preview && m_preview->hasImage()))
        return;
    const QString &id = m_photo.id();
    LookAssignment *look = looks->lookFor(m_photo);
    // Only a batch's look waits for its bake; any other is baked soon by
    // itself and brings its file.
    if (!look || !look->batch || look->bakedGeneration == look->generation)
        return;
    // A bake under way brings the look's file soon; a preview now would
    // only compete with it.
    if (looks->bakeInFlight(id))
        return;
    // A photo that is already queued, or being worked on, is not put in a second time.
    const std::vector<QString> &queue = looks->previewQueue();
    if (std::find(queue.begin(), queue.end(), id) != queue.end() || looks->previewingId() == id)
        return;
    // An edge that was set earlier is kept. Otherwise the preview is made with 960 pixels on a
    // device of low resources and with 1280 elsewhere.
    if (!looks->previewEdges().contains(id))
        looks->previewEdges()[id] = looks->lowResource() ? 960 : 1280;
    looks->previewFast()[id] = false;
    look->previewGeneration = -1;
    looks->queuePreview(id);
}

void GridCellPhotoView::bakeIfStale()
{
    if (m_sources.looks && !m_photo.id().isEmpty())
        m_sources.looks->bakeIfStale(m_photo.id());
}

void GridCellPhotoView::takeOverStorePath()
{
    // A settled look may change what is drawn over the photo.
    m_surface->update();
    if (!m_sources.images)
        return;
    // The store holds the path of the newest file, as after a bake. Only the two paths are taken
    // over; pan, zoom and rotation stay as this view has them, and onChanged is not called, since
    // the store already knows the path.
    const std::optional<ImageItem> current = m_sources.images->findById(m_photo.id());
    if (current && current->path() != m_photo.path()) {
        m_photo = m_photo.copyWith({.path = current->path(), .thumbnailPath = current->thumbnailPath()});
        rebuild();
        refreshPrintSource();
    }
}

void GridCellPhotoView::rebuild()
{
    // The steps that load something compare what is wanted with what is there, so this can be
    // called after any change without starting the same work twice.
    refreshChrome();
    ensureStyled();
    ensureImage();
    ensureFrame();
    requestPreview();
    m_surface->update();
    m_overlay->update();
}

// ---- geometry ----

QSizeF GridCellPhotoView::viewSize() const
{
    // The cell's size is that of the surface inside the box, not of this widget. Pan limits and
    // crop frame are measured in it.
    return QSizeF(m_surface->size());
}

QSizeF GridCellPhotoView::photoSize() const
{
    const QSizeF d = m_photo.dimensions();
    // The sides are exchanged for a photo marked as rotated: 4000 x 3000 becomes 3000 x 4000. The
    // result is empty when the photo's dimensions are not known, and the callers test for that.
    return m_photo.isRotated() ? d.transposed() : d;
}

double GridCellPhotoView::stroke() const
{
    return m_sources.edits ? m_sources.edits->effectsFor(m_photo.id()).valueOf(EffectType::stroke) : 0;
}

// Without an edit store the fit counts as on, but the stroke is then 0 and the value has no
// effect.
bool GridCellPhotoView::strokeFit() const
{
    return m_sources.edits ? m_sources.edits->strokeFit().value() : true;
}

QSizeF GridCellPhotoView::photoArea() const
{
    const double s = stroke();
    // The part of the cell inside the border band; the full cell when there is no border.
    return s > 0 ? innerSizeForStroke(viewSize(), s, strokeFit()) : viewSize();
}

QPointF GridCellPhotoView::clampPan(QPointF offset, double zoom) const
{
    return clampPan(offset, zoom, viewSize(), photoSize(), m_photo.cropLocked());
}

// Limits the offset of the photo's centre from the cell's centre. With the crop locked the photo
// has to keep covering the cell; unlocked, it may be pushed out until a fifth of the shorter
// extent is left in view.
QPointF GridCellPhotoView::clampPan(QPointF offset, double zoom, QSizeF view, QSizeF photo, bool cropLocked)
{
    const double W = view.width();
    const double H = view.height();
    double limitX = 0;
    double limitY = 0;
    if (photo.width() > 0 && photo.height() > 0) {
        // The scale at which the photo just covers the view; a and g are its width and height on
        // screen after the zoom.
        const double t = std::max(W / photo.width(), H / photo.height());
        const double a = photo.width() * t * zoom;
        const double g = photo.height() * t * zoom;
        if (cropLocked) {
            // For a view of 100 x 100 and a photo of 200 x 100 at zoom 1, a is 200 and g is 100.
            // The photo may move 50 to either side and not at all up or down.
            limitX = std::max(0.0, (a - W) / 2);
            limitY = std::max(0.0, (g - H) / 2);
        } else {
            // The same photo unlocked may move (200 + 100) / 2 - 20 = 130 sideways, which leaves a
            // strip of 20 in the cell, and 100 - 20 = 80 up or down.
            limitX = std::max(0.0, (a + W) / 2 - 0.2 * std::min(W, a));
            limitY = std::max(0.0, (g + H) / 2 - 0.2 * std::min(H, g));
        }
    } else {
        if (cropLocked && zoom <= 1)
            return QPointF(0, 0);
        // Without the photo's size it is taken to have the shape of the view. In a view 100 wide
        // at zoom 1.5 the limit is 25 with the crop locked and 105 without.
        limitX = std::abs(zoom - 1) * W / 2 + (cropLocked ? 0 : 0.8 * W);
        limitY = std::abs(zoom - 1) * H / 2 + (cropLocked ? 0 : 0.8 * H);
    }
    return QPointF(std::clamp(offset.x(), -limitX, limitX), std::clamp(offset.y(), -limitY, limitY));
}

// How much a turned photo must grow so that its box still covers the area. For 300 x 200 and 10
// degrees it is 0.985 + 0.174 * 1.5, about 1.25. Below 0.01 degrees it is 1, the same limit under
// which drawPhoto() treats the photo as unturned.
double GridCellPhotoView::coverFactor(double rotation, QSizeF area)
{
    if (std::abs(rotation) < 0.01 || !(area.width() > 0) || !(area.height() > 0))
        return 1;
    const double theta = rotation * kPi / 180;
    const double ratio = std::max(area.width() / area.height(), area.height() / area.width());
    return std::abs(std::cos(theta)) + std::abs(std::sin(theta)) * ratio;
}

// The smallest box of the photo's proportions that covers the area. In an area of 100 x 100 an
// aspect of 1.5 gives 150 x 100 and an aspect of 0.5 gives 100 x 200. An unknown aspect gives the
// area itself.
QSizeF GridCellPhotoView::coverSize(QSizeF area, double photoAspect)
{
    const double w = area.width();
    const double h = area.height();
    if (!(photoAspect > 0) || !(h > 0))
        return QSizeF(w, h);
    if (w / h > photoAspect)
        return QSizeF(w, w / photoAspect);
    return QSizeF(photoAspect * h, h);
}

// Chooses which side the decode is measured by and rounds its length up to a multiple of 128, at
// least 128, so that small changes of the cell ask for the same picture.
CellDecodeSize GridCellPhotoView::decodeSize(QSizeF target, QSizeF photo)
{
    const double targetAspect = target.height() > 0 ? target.width() / target.height() : 1;
    const double photoAspect = photo.height() > 0 && photo.width() > 0 ? photo.width() / photo.height() : targetAspect;
    bool byWidth;
    // The side on which the photo only just covers the target decides. A target of 700 x 500 and a
    // photo of 4000 x 3000 have aspects 1.4 and 1.33, so the width counts, and 700 is rounded up
    // to 768.
    if (std::abs(targetAspect - photoAspect) >= 0.001)
        byWidth = photoAspect < targetAspect;
    else
        byWidth = !(photo.width() < photo.height());
    const double side = byWidth ? target.width() : target.height();
    const int edge = std::max(128, int(std::ceil(side / 128)) * 128);
    return CellDecodeSize {byWidth, edge};
}

QSizeF GridCellPhotoView::decodeTarget(QSizeF box, double dpr, double factor, int maxEdge)
{
    // The zoom is rounded up to whole steps from 1 to 4, so most wheel notches stay within one
    // step and start no new decode. A box of 200 x 150 at a ratio of 2 and a zoom of 1.3 needs 800
    // x 600.
    const double e = std::clamp(std::ceil(factor), 1.0, 4.0);
    double w = box.width() * dpr * e;
    double h = box.height() * dpr * e;
    const double longer = std::max(w, h);
    // Both sides shrink by the same factor. With a limit of 640, the 800 x 600 from above becomes
    // 640 x 480.
    if (longer > maxEdge) {
        w *= maxEdge / longer;
        h *= maxEdge / longer;
    }
    return QSizeF(std::round(std::clamp(w, 1.0, double(maxEdge))), std::round(std::clamp(h, 1.0, double(maxEdge))));
}

int GridCellPhotoView::previewMaxEdge() const
{
    const PerformanceTier tier = performanceTier();
    // An edge that was given replaces the device tier's usual one, but the tier's maximum holds
    // for both.
    return std::min(m_previewEdge.value_or(editorPreviewEdgePx(tier)), editorMaxEdgePx(tier));
}

double GridCellPhotoView::scrollAmount(const QWheelEvent &event)
{
    // Touchpads that report exact pixels are taken at their word; other devices are counted in
    // notches. The sign is turned, so rolling the wheel forward by one notch gives -100.
    if (!event.pixelDelta().isNull())
        return -event.pixelDelta().y();
    return -event.angleDelta().y() / 120.0 * kScrollPerNotch;
}

// The middle part of an image that fills the cell without distortion. For an image of 400 x 200
// and a cell of 100 x 100 the scale is 0.5, and the part is 200 x 200 starting at x = 100. If
// either is empty, the whole image is returned.
QRectF GridCellPhotoView::coverSource(const QSizeF &image, const QSizeF &cell)
{
    if (image.isEmpty() || cell.isEmpty())
        return QRectF(QPointF(0, 0), image);
    const double scale = std::max(cell.width() / image.width(), cell.height() / image.height());
    const QSizeF shown(cell.width() / scale, cell.height() / scale);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

// ---- changes ----

void GridCellPhotoView::applyChange(const ImageItem::Changes &changes)
{
    // The one place through which the user's changes reach the owner. The view is brought up to
    // date first and the callback comes last, because it may lead back into setPhoto() or even
    // remove this view; the copy keeps the function alive meanwhile.
    m_photo = m_photo.copyWith(changes);
    rebuild();
    if (const std::function<void(const ImageItem &)> onChanged = m_onChanged)
        onChanged(m_photo);
}

void GridCellPhotoView::applyGesture(double zoom, QPointF offset)
{
    // A pan is counted in pixels of the cell it was made in. The cell's size is stored with it, so
    // that syncCropFrame() can convert the pan when the cell changes.
    applyChange({.panOffset = offset, .zoom = zoom, .cropFrameSize = viewSize()});
}

void GridCellPhotoView::setRotation(double degrees)
{
    const double value = std::clamp(degrees, -RotationRuler::kRange, RotationRuler::kRange);
    // An angle that is practically the one already set causes no rebuild and no report to the
    // owner.
    if (std::abs(value - m_photo.rotation()) < 0.001)
        return;
    applyChange({.rotation = value, .cropFrameSize = viewSize()});
}

void GridCellPhotoView::resetTransform()
{
    // All three values go back in one change, so the owner is told once and sees no state in
    // between.
    applyChange({.panOffset = QPointF(0, 0), .zoom = 1.0, .rotation = 0.0, .cropFrameSize = viewSize()});
}

void GridCellPhotoView::toggleEditMode()
{
    const bool editing = !m_photo.cellEditing();
    if (editing) {
        // The photo is edited with its look in place, not its preview.
        bakeIfStale();
        m_printSourceKey.clear();
    }
    // The new state must be in m_photo before the print source is refreshed, since a missing print
    // copy is requested only while the photo is being edited.
    m_photo = m_photo.copyWith({.cellEditing = editing});
    if (editing)
        refreshPrintSource();
    applyChange({.panOffset = m_photo.panOffset(), .cropFrameSize = viewSize()});
}

// Keeps the photo's visible part the same when the cell changes size. The changes are made from a
// timer, since applyChange() calls the owner and this runs inside the surface's resize event.
void GridCellPhotoView::syncCropFrame()
{
    const QSizeF view = viewSize();
    if (view.isEmpty())
        return;
    const std::optional<QSizeF> frame = m_photo.cropFrameSize();
    // A photo without a stored frame size just gets the present one; its pan has nothing to be
    // converted from.
    if (!frame) {
        QTimer::singleShot(0, this, [this] {
            if (!viewSize().isEmpty() && !m_photo.cropFrameSize())
                applyChange({.cropFrameSize = viewSize()});
        });
        return;
    }
    if (std::abs(view.width() - frame->width()) <= 0.5 && std::abs(view.height() - frame->height()) <= 0.5)
        return;
    QTimer::singleShot(0, this, [this] {
        // Everything is read again, because the size may have changed since the timer was set. Of
        // several timers left by a run of resizes, the first does the work and the rest find the
        // sizes equal.
        const std::optional<QSizeF> frame = m_photo.cropFrameSize();
        const QSizeF view = viewSize();
        if (!frame || view.isEmpty())
            return;
        if (std::abs(view.width() - frame->width()) <= 0.5 && std::abs(view.height() - frame->height()) <= 0.5)
            return;
        QSizeF from = *frame;
        QSizeF to = view;
        const double s = stroke();
        // With a border the photo moves within the inner area, which does not grow in step with
        // the cell, so the pan is converted by the inner sizes. They are kept at 1 or more, as the
        // old one is divided by.
        if (s > 0) {
            from = innerSizeForStroke(from, s, strokeFit());
            to = innerSizeForStroke(to, s, strokeFit());
            from = QSizeF(std::max(1.0, from.width()), std::max(1.0, from.height()));
            to = QSizeF(std::max(1.0, to.width()), std::max(1.0, to.height()));
        }
        if (!(from.width() > 0) || !(from.height() > 0))
            return;
        // A pan of 30 made in a width of 200 becomes 45 in a width of 300.
        const QPointF offset(m_photo.panOffset().x() * to.width() / from.width(),
                             m_photo.panOffset().y() * to.height() / from.height());
        applyChange({.panOffset = offset, .cropFrameSize = view});
    });
}

void GridCellPhotoView::enforceCropLock()
{
    // The lock may have been taken off again before the timer came round.
    if (!m_photo.cropLocked())
        return;
    // A zoom under 1 would leave the cell partly uncovered, so locking raises it to 1 and then
    // pulls the pan within the tighter limits. The owner hears of it only if something changed.
    const double zoom = std::clamp(m_photo.zoom(), 1.0, kMaxZoom);
    const QPointF offset = clampPan(m_photo.panOffset(), zoom);
    if (zoom != m_photo.zoom() || offset != m_photo.panOffset())
        applyGesture(zoom, offset);
}

void GridCellPhotoView::refreshChrome()
{
    const bool editing = m_photo.cellEditing();
    // The percentage is cut off, not rounded: a zoom of 1.259 is shown as 125%.
    m_zoomLabel->setText(QString::number(int(m_photo.zoom() * 100)) + u'%');
    m_angleLabel->setText(QString::number(m_photo.rotation(), 'f', 1) + u"°"_s);
    m_ruler->setValue(m_photo.rotation());
    // The text is looked up at every refresh, so it follows a change of language.
    const QString resetHint = tv::tr(u"איפוס תמונה"_s);
    if (auto *reset = m_chip->findChild<QToolButton *>(); reset && reset->toolTip() != resetHint)
        reset->setToolTip(resetHint);
    m_chip->setVisible(editing);
    // In a cell too narrow for a usable ruler the strip stays hidden even while editing.
    m_strip->setVisible(editing && width() - 2 * kStripMargin >= kMinStripWidth);
    layoutChrome();
}

void GridCellPhotoView::layoutChrome()
{
    // The chip is as wide as its text needs, so it is placed only after refreshChrome() has set
    // the label. It sits at the top right, 4 pixels from both edges.
    const QSize chip = m_chip->sizeHint();
    m_chip->setGeometry(width() - 4 - chip.width(), 4, chip.width(), chip.height());
    m_strip->setGeometry(kStripMargin, height() - kStripMargin - kStripHeight, width() - 2 * kStripMargin,
                         kStripHeight);
    // Both are raised above the box with the photo, or it could cover them and take their clicks.
    m_chip->raise();
    m_strip->raise();
}

// ---- events ----

void GridCellPhotoView::resizeEvent(QResizeEvent *)
{
    // The box arranges the surface within it, and the surface's own resize event then takes care
    // of pan and image.
    m_box->setGeometry(rect());
    refreshChrome();
}

void GridCellPhotoView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go on to the card and its grid (the photo menu).
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press opens a possible tap; any movement before the release turns it into a drag.
    m_pressed = true;
    m_dragged = false;
    m_lastPointer = event->position();
    event->accept();
}

void GridCellPhotoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF delta = event->position() - m_lastPointer;
    m_lastPointer = event->position();
    // An event without movement must not count as a drag, or it would swallow the tap.
    if (delta.isNull())
        return;
    // Set outside edit mode too: there a drag moves nothing, but it is not a tap either.
    m_dragged = true;
    if (!m_photo.cellEditing())
        return;
    const double zoom = std::clamp(m_photo.zoom(), minZoom(), kMaxZoom);
    applyGesture(zoom, clampPan(m_photo.panOffset() + delta, zoom));
}

void GridCellPhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A tap is a press and release inside the view with no movement between them. The release that
    // ends a double click is left out, or it would start the tap timer after all.
    const bool tapped = m_pressed && !m_dragged && !m_afterDoubleClick && rect().contains(event->position().toPoint());
    m_pressed = false;
    m_afterDoubleClick = false;
    if (tapped)
        m_tapTimer.start();
}

void GridCellPhotoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The first click of the pair has already started the timer. It is stopped here, so a double
    // click switches edit mode without also running the tap action.
    m_tapTimer.stop();
    // The second press arrives as this event and not as a normal press, so the state is set here
    // and the user can drag on without letting go.
    m_pressed = true;
    m_dragged = false;
    m_afterDoubleClick = true;
    toggleEditMode();
}

void GridCellPhotoView::wheelEvent(QWheelEvent *event)
{
    // Outside edit mode the wheel scrolls the grid.
    if (!m_photo.cellEditing()) {
        event->ignore();
        return;
    }
    event->accept();
    // The exponential makes notches undo each other: one forward multiplies by about 1.051, one
    // back by about 0.951, and together they give 1 as long as no limit is hit.
    const double zoom
        = std::clamp(m_photo.zoom() * std::exp(-scrollAmount(*event) * kWheelZoomRate), minZoom(), kMaxZoom);
    applyGesture(zoom, clampPan(m_photo.panOffset(), zoom));
}

bool GridCellPhotoView::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture));
        if (!pinch || !m_photo.cellEditing())
            return QWidget::event(event);
        gestures->accept(pinch);
        // The gesture reports its scale since it began, so the zoom at that moment is kept and
        // multiplied each time. The flag also covers a pinch whose start was not seen here, as
        // when edit mode was off.
        if (!m_pinching || pinch->state() == Qt::GestureStarted) {
            m_pinching = true;
            m_pinchStartZoom = m_photo.zoom();
        }
        const double zoom = std::clamp(m_pinchStartZoom * pinch->totalScaleFactor(), minZoom(), kMaxZoom);
        // The movement of the point between the fingers pans the photo while it is being zoomed.
        const QPointF moved = pinch->centerPoint() - pinch->lastCenterPoint();
        applyGesture(zoom, clampPan(m_photo.panOffset() + moved, zoom));
        if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
            m_pinching = false;
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *native = static_cast<QNativeGestureEvent *>(event);
        if (native->gestureType() != Qt::ZoomNativeGesture || !m_photo.cellEditing())
            return QWidget::event(event);
        // The touchpad's pinch: each event brings the change of scale since
        // the one before.
        const double zoom = std::clamp(m_photo.zoom() * (1 + native->value()), minZoom(), kMaxZoom);
        applyGesture(zoom, clampPan(m_photo.panOffset(), zoom));
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// ---- what is shown ----

bool GridCellPhotoView::showingOriginal() const
{
    // Without a looks service there is no original to switch to, and the photo counts as edited.
    return m_sources.looks && m_sources.looks->showOriginal().value();
}

QString GridCellPhotoView::displayPath() const
{
    // For the original, the file the look was made from comes first, then the store's present
    // path, and last the path this view holds.
    if (!showingOriginal())
        return m_photo.path();
    if (const LookAssignment *look = m_sources.looks->lookFor(m_photo))
        return look->sourcePath;
    if (m_sources.images) {
        if (const std::optional<ImageItem> current = m_sources.images->findById(m_photo.id()))
            return current->path();
    }
    return m_photo.path();
}

// Finds the print copy that stands for the displayed photo. An empty m_resolvedPath means that the
// photo's own file is decoded.
void GridCellPhotoView::refreshPrintSource()
{
    const QString path = displayPath();
    if (path.isEmpty()) {
        m_resolvedPath.clear();
        m_printSourceKey.clear();
        return;
    }
    const int edge = previewMaxEdge();
    const QString key = path + u'|' + QString::number(edge);
    if (key == m_printSourceKey)
        return;
    m_printSourceKey = key;
    PrintSourceCache *cache = m_sources.printSources;
    if (!cache) {
        m_resolvedPath.clear();
        return;
    }
    // A copy that is already there is used in any mode. A missing one is made only for a photo
    // being edited, so scrolling through the grid does not set off this work for each cell.
    if (const std::optional<QString> cached = cache->cachedSourcePath(path, edge)) {
        m_resolvedPath = *cached;
        return;
    }
    m_resolvedPath.clear();
    if (!m_photo.cellEditing())
        return;
    // The lambda captures nothing and gets its values as arguments, which the coroutine keeps for
    // itself. Captures would end with the lambda while the coroutine still waits.
    auto fetch = [](QPointer<GridCellPhotoView> self, QPointer<PrintSourceCache> cache, QString path, int edge,
                    QString key) -> QCoro::Task<> {
        const QString result = co_await cache->request(path, edge);
        // The result is dropped if the view is gone, if another path or edge is wanted by now, or
        // if it brings nothing beyond the displayed file.
        if (!self || self->m_printSourceKey != key || result.isEmpty() || result == self->displayPath())
            co_return;
        self->m_resolvedPath = result;
        self->rebuild();
    };
    QCoro::Task<> request = fetch(this, cache, path, edge, key);
}

// Decides whether the cell needs another decode and starts it. Called at each rebuild and resize;
// without an area there is nothing to measure, and the next resize calls again.
void GridCellPhotoView::ensureImage()
{
    const QSizeF area = photoArea();
    if (area.isEmpty())
        return;
    const QString display = displayPath();
    const QString file = m_resolvedPath.isEmpty() ? display : m_resolvedPath;
    if (file.isEmpty())
        return;
    const QSizeF pixels = photoSize();
    const double aspect = pixels.isEmpty() ? area.width() / area.height() : pixels.width() / pixels.height();
    const QSizeF box = coverSize(area, aspect);
    // While editing, a zoom of 3 is assumed from the start, so zooming in does not begin a new
    // decode at each step. Otherwise the photo's real zoom counts.
    const double factor = m_photo.cellEditing() ? 3 : m_photo.zoom();
    const int maxEdge = previewMaxEdge();
    const QSizeF target = decodeTarget(box, devicePixelRatioF(), factor, maxEdge);
    const CellDecodeSize size = decodeSize(target, pixels.isEmpty() ? target : pixels);

    if (m_imageDisplayPath != display) {
        // Another photo: its own placeholder until it decodes.
        m_image = QImage();
        m_filtered = QImage();
        m_filterKey.clear();
        m_imageFile.clear();
        m_decoded.reset();
        m_broken = false;
        m_damaged = false;
        m_imageDisplayPath = display;
    }
    // A little smaller than the last decode keeps it: the same picture
    // would only be decoded again.
    auto covers = [&](const std::optional<Decode> &d) {
        return d && d->file == file && d->size.byWidth == size.byWidth && d->size.edge >= size.edge
            && d->size.edge <= 2 * size.edge;
    };
    if (covers(m_decoded) || covers(m_decoding))
        return;
    if (m_decoding && m_decoding->file == file && m_decoding->size == size)
        return;
    // While an older picture of this photo is there, it stays on screen until the sharper one
    // arrives, and no placeholder is needed.
    if (m_image.isNull() && !(file == m_resolvedPath && m_shownResolvedPath == file))
        ensurePlaceholder(display, size);
    startDecode(Decode {file, size});
}

QSize GridCellPhotoView::shownPixels() const
{
    // Only an unturned photo of known size is drawn as one scaled copy.
    const QSizeF pixels = photoSize();
    const QSizeF area = photoArea();
    if (pixels.isEmpty() || area.isEmpty() || std::abs(m_photo.rotation()) >= 0.01)
        return {};
    // Repeats the calculation of drawPhoto(), which uses the prepared copy only if its size
    // matches to the pixel. A change to one has to be made in both.
    const QSizeF box = coverSize(area, pixels.width() / pixels.height());
    const double zoom = std::clamp(m_photo.zoom(), minZoom(), kMaxZoom);
    return (box * zoom * devicePixelRatioF()).toSize();
}

QString GridCellPhotoView::damagedText() const
{
    // The words appear only for a file that exists and does not decode. A missing file shows the
    // bare glyph.
    return m_broken && m_damaged ? tv::tr(u"התמונה פגומה ולא ניתן להדפיס אותה"_s) : QString();
}

void GridCellPhotoView::startDecode(Decode decode)
{
    m_decoding = decode;
    // Each decode gets its own number, and only the result with the latest number is accepted. The
    // flag of the one before is set as well, so that it is skipped if it has not begun.
    const quint64 generation = ++m_decodeGeneration;
    if (m_decodeCancelled)
        *m_decodeCancelled = true;
    m_decodeCancelled = std::make_shared<std::atomic_bool>(false);
    auto run = [](QPointer<GridCellPhotoView> self, WorkerPool *pool, Decode decode, quint64 generation,
                  std::shared_ptr<std::atomic_bool> cancelled) -> QCoro::Task<> {
        // Up to the first co_await this runs in the caller's thread, so the view can still be used
        // directly here.
        QThread *gui = QThread::currentThread();
        // The picture is scaled to its size on screen here too, so the
        // first paint after the decode only copies it.
        const QSize shown = self->shownPixels();
        // The job works on copies and does not touch the view, which may change or be deleted
        // meanwhile.
        auto job = [decode, gui, cancelled, shown] {
            // The empty pictures returned here do not mark the photo as broken: the flag is set
            // only when a newer decode has started or the view is gone, and both are caught after
            // the wait.
            if (*cancelled)
                return std::make_pair(std::array<QImage, 2> {}, true);
            const QImage image = decodeUpright(decode.file, decode.size);
            const QImage scaled = image.isNull() || shown.isEmpty()
                ? QImage()
                : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return std::make_pair(std::array<QImage, 2> {image, scaled}, QThread::currentThread() != gui);
        };
        // Not a conditional expression: GCC 12 miscompiles co_await inside
        // one.
        std::optional<Result<std::pair<std::array<QImage, 2>, bool>>> decoded;
        if (pool)
            decoded = co_await pool->run(std::move(job));
        else
            decoded = co_await runInWorker(std::move(job));
        if (!self || self->m_decodeGeneration != generation)
            co_return;
        self->m_decoding.reset();
        self->m_decodedOffGuiThread = decoded->isSuccess() && decoded->value().second;
        const QImage image = decoded->isSuccess() ? decoded->value().first[0] : QImage();
        if (image.isNull()) {
            // The print copy failed to decode: the photo itself may not.
            if (decode.file == self->m_resolvedPath && decode.file != self->displayPath()) {
                self->m_resolvedPath.clear();
                self->ensureImage();
                co_return;
            }
            self->m_broken = true;
            // Tells a damaged file from a missing one, for damagedText().
            self->m_damaged = QFileInfo::exists(decode.file);
        } else {
            self->m_broken = false;
            self->m_image = self->m_photo.isRotated() && self->photoSize().isEmpty() ? turnedQuarter(image) : image;
            self->m_prescaled = decoded->value().first[1];
            // Taken after m_image is set, since the painter compares this key with that of the
            // picture it is about to draw.
            self->m_prescaledFrom = self->m_image.cacheKey();
            self->m_imageFile = decode.file;
            self->m_decoded = decode;
            // The effects have to be applied to the new picture, even if their values are the
            // same.
            self->m_filterKey.clear();
            if (decode.file == self->m_resolvedPath)
                self->m_shownResolvedPath = decode.file;
        }
        self->m_surface->update();
    };
    QCoro::Task<> task = run(this, m_sources.decoders, std::move(decode), generation, m_decodeCancelled);
}

void GridCellPhotoView::ensurePlaceholder(const QString &path, const CellDecodeSize &size)
{
    // The photo's own thumbnail file comes first, then the cell image cache, then the shared
    // thumbnails. The first one available is the only one used, and the keys keep the same
    // thumbnail from being loaded at every rebuild.
    if (const std::optional<QString> &file = m_photo.thumbnailPath(); file && !file->isEmpty()) {
        if (m_placeholderKey != *file) {
            m_placeholderKey = *file;
            loadThumbnailFile(*file);
        }
        return;
    }
    if (m_sources.cellImages) {
        const int edge = CellImageCache::thumbnailEdge(size.edge);
        const double scale = devicePixelRatioF();
        const QString key = CellImageCache::keyFor(path, edge, edge, scale);
        if (key == m_thumbnailKey)
            return;
        m_thumbnailKey = key;
        if (std::optional<QByteArray> bytes = m_sources.cellImages->cachedThumbnail(path, edge, edge, scale))
            decodePlaceholder(*bytes, path, key);
        else
            loadNativeThumbnail(path, edge, edge, scale, key);
        return;
    }
    if (m_sources.thumbnails) {
        if (std::optional<QImage> thumbnail = m_sources.thumbnails->thumbnailFor(path);
            thumbnail && !thumbnail->isNull())
            m_placeholder = m_photo.isRotated() ? turnedQuarter(*thumbnail) : *thumbnail;
    }
}

void GridCellPhotoView::loadThumbnailFile(QString file)
{
    auto run = [](QPointer<GridCellPhotoView> self, QString file) -> QCoro::Task<> {
        auto job = [file] {
            QFile in(file);
            return in.open(QIODevice::ReadOnly) ? decodeBytes(in.readAll()) : QImage();
        };
        Result<QImage> decoded = co_await runInWorker(std::move(job));
        // A failed thumbnail leaves the cell as it is. The key stays set, so the same file is not
        // tried again until the photo's path changes.
        if (!self || self->m_placeholderKey != file || !decoded.isSuccess() || decoded.value().isNull())
            co_return;
        self->m_placeholder = decoded.value();
        self->m_surface->update();
    };
    QCoro::Task<> task = run(this, std::move(file));
}

void GridCellPhotoView::decodePlaceholder(QByteArray bytes, QString file, QString key)
{
    auto run = [](QPointer<GridCellPhotoView> self, QByteArray bytes, QString key) -> QCoro::Task<> {
        auto job = [bytes] { return decodeBytes(bytes); };
        Result<QImage> decoded = co_await runInWorker(std::move(job));
        // The key holds path, edge and scale, so a thumbnail asked for under an earlier size does
        // not replace a later one.
        if (!self || self->m_thumbnailKey != key || !decoded.isSuccess() || decoded.value().isNull())
            co_return;
        self->m_placeholder = decoded.value();
        self->m_surface->update();
    };
    Q_UNUSED(file);
    QCoro::Task<> task = run(this, std::move(bytes), std::move(key));
}

void GridCellPhotoView::loadNativeThumbnail(QString path, int width, int height, double scale, QString key)
{
    auto run = [](QPointer<GridCellPhotoView> self, CellImageCache *cache, QString path, int width, int height,
                  double scale, QString key) -> QCoro::Task<> {
        const std::optional<QByteArray> bytes = co_await cache->loadNativeThumbnail(path, width, height, scale);
        if (!self || self->m_thumbnailKey != key)
            co_return;
        if (!bytes || bytes->isEmpty()) {
            // Nothing now; a later rebuild may ask again.
            self->m_thumbnailKey.clear();
            co_return;
        }
        self->decodePlaceholder(*bytes, path, key);
    };
    QCoro::Task<> task = run(this, m_sources.cellImages, std::move(path), width, height, scale, std::move(key));
}

QImage GridCellPhotoView::baseImage() const
{
    return showsStyledPhoto() ? m_styledImage : m_image;
}

// The base picture with the photo's effects, kept until picture or effects change. The original is
// returned without them.
QImage GridCellPhotoView::filteredImage()
{
    const QImage base = baseImage();
    if (base.isNull() || !m_sources.edits || showingOriginal())
        return base;
    const EffectValues effects = m_sources.edits->effectsFor(m_photo.id());
    const double exposure = normalizedExposure(effects.valueOf(EffectType::exposure));
    const std::optional<ColorMatrix> matrix = renderColorMatrix(effects);
    // Made of the picture's cache key and the values that act on it, so moving or turning the
    // photo does not filter it again.
    QString key = QString::number(base.cacheKey()) + u':' + QString::number(exposure, 'g', 6);
    if (matrix) {
        for (double v : *matrix)
            key += u',' + QString::number(v, 'g', 6);
    }
    if (key == m_filterKey)
        return m_filtered;
    m_filterKey = key;
    QImage out = base;
    if (exposure > 0) {
        // Positive exposure lifts the shadows: a soft light of a light grey.
        const int level = int(std::lround((std::clamp(exposure, 0.0, 1.0) * 0.5 + 0.5) * 255));
        out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SoftLight);
        p.fillRect(out.rect(), QColor(level, level, level));
    } else if (matrix) {
        // A matrix that changes nothing is not applied. The result then shares the base picture's
        // pixels and cache key, so the painter can still use the copy scaled by the worker.
        bool identity = true;
        const ColorMatrix id = identityColorMatrix();
        for (size_t i = 0; i < id.size(); ++i)
            identity = identity && std::abs((*matrix)[i] - id[i]) <= 0.0001;
        if (!identity) {
            EffectPaint paint;
            paint.colorFilter = *matrix;
            out = paint.apply(out).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    m_filtered = out;
    return m_filtered;
}

// Loads the frame for the photo's frame type. No frame is shown for the type none, without a frame
// store, or while the store's common type is strips.
void GridCellPhotoView::ensureFrame()
{
    FrameStore *frames = m_sources.frames;
    const FrameType type = m_photo.frameType();
    std::optional<QString> file;
    if (frames && type != FrameType::none
        && !(m_sources.images && m_sources.images->commonFrameType() == FrameType::strips))
        file = frames->frameFileFor(type);
    // Clearing the key also makes a decode still under way drop its result, so a frame that was
    // just removed does not come back.
    if (!file || file->isEmpty()) {
        m_frame = QImage();
        m_frameKey.clear();
        m_frameLoading = false;
        return;
    }
    const double b = frames->brightnessFor(type);
    const double s = frames->saturationFor(type);
    const double t = frames->temperatureFor(type);
    // The three tweaks are part of the key because they are worked into the decoded picture;
    // changing one means decoding the file again.
    const QString key = *file + u'|' + QString::number(b) + u'|' + QString::number(s) + u'|' + QString::number(t);
    if (key == m_frameKey)
        return;
    m_frameKey = key;
    m_frameLoading = true;
    // The frame shown so far stays until its successor has decoded.
    auto run = [](QPointer<GridCellPhotoView> self, QString file, double b, double s, double t,
                  QString key) -> QCoro::Task<> {
        auto job = [file, b, s, t] { return decodeTweakedFrame(file, b, s, t); };
        const Result<QImage> decoded = co_await runInWorker(std::move(job));
        if (!self || self->m_frameKey != key)
            co_return;
        self->m_frameLoading = false;
        // A frame that fails to decode leaves the cell without one. The key stays, so it is not
        // tried again until the file or a tweak changes.
        self->m_frame = decoded.isSuccess() ? decoded.value() : QImage();
        self->m_overlay->update();
    };
    QCoro::Task<> task = run(this, *file, b, s, t, key);
}

CellDecodeCounts GridCellPhotoView::decodeCounts()
{
    // Each counter is read by itself, so decodes that start in between can make the pair differ
    // slightly from any single moment.
    return CellDecodeCounts {g_decodesOnGuiThread.load(), g_decodesOffGuiThread.load()};
}

} // namespace tv
