// Makes the three built-in frame template pictures at build time, so no
// picture is kept in git: each is the template's size, an opaque border as
// wide as the template's padding with a thin line along its inner edge, and
// a fully transparent window where the photo shows through.
//
// Usage: make_frame_templates <output folder>

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace {

struct TemplatePicture
{
    const char *fileName;
    int width;
    int height;
    int left, top, right, bottom; // the padding
    QRgb border;
};

// Sizes and paddings of the built-in templates (frame_design.cpp).
constexpr TemplatePicture kPictures[] = {
    {"frame_portrait.png", 1875, 2500, 188, 188, 188, 188, qRgb(250, 247, 240)},
    {"frame_landscape.png", 2500, 1875, 188, 188, 188, 188, qRgb(250, 247, 240)},
    {"frame_polaroid.png", 400, 500, 60, 60, 60, 220, qRgb(255, 255, 255)},
};

// The inner line is a fixed share of the border, so it scales with the
// template; it stays inside the border and leaves the window untouched.
QImage draw(const TemplatePicture &p)
{
    QImage image(p.width, p.height, QImage::Format_ARGB32);
    image.fill(p.border);
    const QRect window(p.left, p.top, p.width - p.left - p.right, p.height - p.top - p.bottom);
    const int line = std::max(2, std::min({p.left, p.top, p.right, p.bottom}) / 25);
    for (int y = window.top() - line; y <= window.bottom() + line; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = window.left() - line; x <= window.right() + line; ++x)
            row[x] = window.contains(x, y) ? qRgba(0, 0, 0, 0) : qRgb(120, 112, 100);
    }
    return image;
}

// The chooser's promo banner at 512:127: a soft gradient with a few
// rounded frames, no text (no fonts are loaded at build time).
QImage drawPromoBanner()
{
    QImage image(1024, 254, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, image.width(), image.height());
    ground.setColorAt(0, QColor(0x1E, 0x88, 0xE5));
    ground.setColorAt(1, QColor(0x8E, 0x24, 0xAA));
    painter.fillRect(image.rect(), ground);
    painter.setPen(QPen(QColor(255, 255, 255, 170), 6));
    painter.setBrush(QColor(255, 255, 255, 40));
    const QRectF frames[] = {{80, 47, 120, 160}, {230, 67, 160, 120}, {420, 57, 108, 140}};
    for (const QRectF &frame : frames)
        painter.drawRoundedRect(frame, 14, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawEllipse(QPointF(860, 127), 90, 90);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_frame_templates <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "make_frame_templates: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const TemplatePicture &p : kPictures) {
        const QString path = folder + u'/' + QString::fromLatin1(p.fileName);
        if (!draw(p).save(path, "PNG")) {
            std::fprintf(stderr, "make_frame_templates: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString banner = folder + QStringLiteral("/promo_banner.png");
    if (!drawPromoBanner().save(banner, "PNG")) {
        std::fprintf(stderr, "make_frame_templates: cannot write %s\n", qPrintable(banner));
        return 1;
    }
    return 0;
}
