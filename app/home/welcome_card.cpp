#include "app/home/welcome_card.h"

#include "app/shell/app_theme.h"
#include "app/shell/laptop_icon.h"
#include "app/shell/pulsing_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Room around the card for its soft shadow.
constexpr int kShadow = 4;
constexpr double kRadius = 10;

QLabel *welcomeLine(const QString &text, int pixelSize, int weight, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(qtWeight(weight));
    label->setFont(font);
    return label;
}

} // namespace

WelcomeCard::WelcomeCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"welcomeCard"_s);
    // The banner is the product's English mark: it reads left to right and
    // is the same in both languages, so its lines are not translated.
    setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kShadow + 12, kShadow + 8, kShadow + 12, kShadow + 8);
    row->setSpacing(10);
    row->addWidget(new LaptopIcon, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(welcomeLine(u"Welcome to"_s, 10, 400, u"welcomeLine"_s));
    lines->addWidget(welcomeLine(u"TessaVora 4.0 Ostra Edition"_s, 13, 600, u"editionLine"_s));
    row->addLayout(lines);
    row->addStretch(1);
    auto *sparkle = new PulsingIcon(0xE0B7, currentAppTheme().colors.primary, 20);
    sparkle->setObjectName(u"welcomeSparkle"_s);
    row->addWidget(sparkle, 0, Qt::AlignVCenter);
}

void WelcomeCard::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow: a few widening, fading outlines under the card, a
    // little lower than it.
    p.setBrush(Qt::NoBrush);
    for (int i = kShadow; i >= 1; --i) {
        p.setPen(QPen(QColor(0, 0, 0, 10), 1));
        p.drawRoundedRect(card.adjusted(-i, -i + 1, i, i + 1), kRadius + i, kRadius + i);
    }
    p.setPen(QPen(withOpacity(c.primary, 0.25), 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void WelcomeCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tv
