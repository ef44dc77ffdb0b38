#include "app/shell/laptop_icon.h"

#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QPainter>

namespace tv {

namespace {
// The installed font's laptop glyph; no screen names a code point for it.
constexpr char32_t kLaptopGlyph = 0xE31E;
} // namespace

LaptopIcon::LaptopIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LaptopIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(currentAppTheme().colors.primary);
    // The glyph is square: as high as the box, centred in its width.
    p.setFont(materialIconFont(kHeight));
    p.drawText(rect(), Qt::AlignCenter, materialIcon(kLaptopGlyph));
}

void LaptopIcon::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tv
