/*
 * Shows a captured image scaled to fit a dialog and returns the colour of the pixel the user
 * presses. The coroutine converts the image to tightly packed RGBA bytes, gives both forms to the
 * sampling widget and waits for the dialog. Painting and hit testing share one fit calculation, so
 * they agree on scale and margins. A press outside the picture is ignored and leaves the dialog
 * open.
 */
#include "app/frames/designer/color_sample_dialog.h"

#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

struct Letterbox
{
    double scale = 1;
    QPointF origin;
};

// Fits the picture by its tighter side and splits the leftover space evenly: 300 x 100 in a 600 x
// 400 area gives min(2, 4) = 2 and origin (0, 100). Width and height must be above zero because
// they divide. The 0.01 floor keeps the scale positive for an area with no size, so the shown size
// can be divided by.
Letterbox letterboxFor(QSizeF area, int width, int height)
{
    const double s = std::max(std::min(area.width() / width, area.height() / height), 0.01);
    return {s, QPointF((area.width() - width * s) / 2, (area.height() - height * s) / 2)};
}

class SampleArea : public QWidget
{
public:
    SampleArea(QImage capture, QByteArray rgba, std::function<void(QColor)> picked, QWidget *parent)
        : QWidget(parent)
        , m_capture(std::move(capture))
        , m_rgba(std::move(rgba))
        , m_picked(std::move(picked))
    {
        setObjectName(QString::fromLatin1(kColorSampleArea));
        setMinimumSize(200, 200);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Letterbox box = letterboxFor(QSizeF(size()), m_capture.width(), m_capture.height());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(box.origin, QSizeF(m_capture.width() * box.scale, m_capture.height() * box.scale)),
                          m_capture);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (const std::optional<QColor> color
            = sampledColorAt(QSizeF(size()), m_capture.width(), m_capture.height(), m_rgba, event->position()))
            m_picked(*color);
    }

private:
    QImage m_capture;
    QByteArray m_rgba;
    std::function<void(QColor)> m_picked;
};

} // namespace

std::optional<QColor> sampledColorAt(QSizeF areaSize, int width, int height, const QByteArray &rgba, QPointF press)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const Letterbox box = letterboxFor(areaSize, width, height);
    const double dx = press.x() - box.origin.x();
    const double dy = press.y() - box.origin.y();
    const double shownW = width * box.scale;
    const double shownH = height * box.scale;
    if (dx < 0 || dx >= shownW || dy < 0 || dy >= shownH)
        return std::nullopt;
    // Scales the press back to image pixels: for 300 pixels shown 600 wide, dx 11 gives
    // lround(5.5) = 6. Near the far edge rounding can reach the width itself (dx 599.5 gives 300),
    // and the clamp brings that back to 299.
    const qint64 px = std::clamp<qint64>(std::lround(dx * width / shownW), 0, width - 1);
    const qint64 py = std::clamp<qint64>(std::lround(dy * height / shownH), 0, height - 1);
    const qint64 i = (py * width + px) * 4;
    // A buffer too short for the pixel gives no colour instead of a read past its end.
    if (i + 3 >= rgba.size())
        return std::nullopt;
    const auto byte = [&](qint64 at) { return uchar(rgba[at]); };
    return QColor::fromRgb(byte(i), byte(i + 1), byte(i + 2), byte(i + 3));
}

QCoro::Task<std::optional<QColor>> colorSampleDialog(QWidget *parent, QImage capture)
{
    // This format keeps red, green, blue and alpha in that byte order and not premultiplied, as
    // sampledColorAt reads them. Copying row by row keeps the buffer free of any scan line
    // padding.
    const QImage rgbaImage = capture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray rgba;
    rgba.reserve(qsizetype(rgbaImage.width()) * rgbaImage.height() * 4);
    for (int y = 0; y < rgbaImage.height(); ++y)
        rgba.append(reinterpret_cast<const char *>(rgbaImage.constScanLine(y)), qsizetype(rgbaImage.width()) * 4);

    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(QString::fromLatin1(kColorSampleDialog));
    dialog->setMaximumSize(600, 700);
    dialog->resize(600, 700);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(plainDialogLabel(tv::tr(u"לחץ על צבע במסגרת או באלמנטים לדגימה"_s), dialog));
    std::optional<QColor> result;
    // The callback writes to a local of this coroutine, which lives on while runDialog is awaited.
    auto *area = new SampleArea(
        rgbaImage, rgba,
        [dialog, &result](QColor color) {
            result = color;
            dialog->accept();
        },
        dialog);
    layout->addWidget(area, 1);
    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    layout->addLayout(row);
    const int code = co_await runDialog(dialog);
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return result;
}

} // namespace tv
