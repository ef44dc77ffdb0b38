/*
 * Builds the panel that invites the user to drop or upload pictures: a centred column with a
 * welcome card, a drop area, an upload button and the product's name. Whether files are being
 * dragged comes in from outside as a look, which the panel hands to the drop area, and that in
 * turn to its icon box. Wording, fonts and palettes are set at that moment, while box and border
 * colours are read from the theme at each paint. Clicks on the button go out as a signal. On a
 * resize the panel measures itself and gives up padding, then the product's name, until the column
 * fits.
 */
#include "app/home/drop_zone.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/home/welcome_card.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 500;
constexpr int kOuterSpace = 32;
constexpr int kAreaPadding = 48;
constexpr double kAreaRadius = 16;
constexpr int kIconBox = 80;
constexpr double kIconBoxRadius = 20;

// The upload glyph as a button icon, drawn in the button's text colour.
QIcon glyphIcon(char32_t icon, const QColor &colour, int size)
{
    // The pixmap has twice the pixels in each direction, and the ratio of 2 lets the code below
    // draw in logical units. With size 20 it is 40 by 40 pixels, yet the text box stays 20 by 20,
    // so the glyph is sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(colour);
    p.setFont(materialIconFont(size));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, materialIcon(icon));
    return QIcon(pixmap);
}

class IconBox : public QWidget
{
public:
    explicit IconBox(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(kIconBox, kIconBox);
    }

    // Only stores the state and asks for a repaint; paintEvent picks the colours, so a call with
    // unchanged values still brings in a new theme's colours.
    void setLook(char32_t icon, bool dragging)
    {
        m_icon = icon;
        m_dragging = dragging;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_dragging ? withOpacity(c.primary, 0.15) : c.primaryContainer);
        p.drawRoundedRect(QRectF(rect()), kIconBoxRadius, kIconBoxRadius);
        p.setPen(m_dragging ? c.primary : c.onPrimaryContainer);
        p.setFont(materialIconFont(40));
        p.drawText(rect(), Qt::AlignCenter, materialIcon(m_icon));
    }

private:
    char32_t m_icon = 0;
    bool m_dragging = false;
};

} // namespace

// The box files are dropped on; the home screen handles the drop itself and
// only tells whether files are being dragged over the window.
class DropZoneArea : public QWidget
{
public:
    explicit DropZoneArea(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"dropArea"_s);
        auto *column = new QVBoxLayout(this);
        // Must be set before setCompact, which works through this pointer. The labels stay empty
        // until setDragging first runs, which the panel's constructor sees to through applyLook.
        m_column = column;
        setCompact(false);
        column->setSpacing(12);
        m_icon = new IconBox;
        column->addWidget(m_icon, 0, Qt::AlignHCenter);
        column->addSpacing(8);
        m_title = new TextLabel;
        m_title->setObjectName(u"dropTitle"_s);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setWordWrap(true);
        column->addWidget(m_title);
        m_subtitle = new TextLabel;
        m_subtitle->setObjectName(u"dropSubtitle"_s);
        m_subtitle->setAlignment(Qt::AlignCenter);
        m_subtitle->setWordWrap(true);
        column->addWidget(m_subtitle);
    }

    // Less space around the texts, where the window is short.
    void setCompact(bool compact)
    {
        // Compact padding is 48 / 3 = 16, which frees 64 pixels of height. The sides shrink too,
        // so the wrapped texts get 64 pixels more width and may need fewer lines.
        const int padding = compact ? kAreaPadding / 3 : kAreaPadding;
        m_column->setContentsMargins(padding, padding, padding, padding);
    }

    // Sets everything that depends on the drag state or the theme. It has no early return for an
    // unchanged value, because changeEvent calls it with the current one just to restyle.
    void setDragging(bool dragging)
    {
        m_dragging = dragging;
        setProperty("dragging", dragging);
        const AppTheme &theme = currentAppTheme();
        m_icon->setLook(dragging ? 0xE175 : 0xE057, dragging);
        m_title->setText(dragging ? tv::tr(u"שחררו את הקבצים כאן"_s) : tv::tr(u"גררו תמונות לכאן"_s));
        m_subtitle->setText(dragging ? tv::tr(u"תמונות ומסגרות"_s) : tv::tr(u"או לחצו על הכפתור למטה"_s));
        QFont titleFont = theme.text.titleLarge.font(font());
        titleFont.setWeight(QFont::DemiBold);
        m_title->setFont(titleFont);
        m_subtitle->setFont(theme.text.bodyMedium.font(font()));
        // The label's own palette is copied and only its text colour replaced, so its other roles
        // are kept.
        QPalette titlePalette = m_title->palette();
        titlePalette.setColor(QPalette::WindowText, dragging ? theme.colors.primary : theme.colors.onSurface);
        m_title->setPalette(titlePalette);
        QPalette subtitlePalette = m_subtitle->palette();
        subtitlePalette.setColor(QPalette::WindowText, dragging ? theme.colors.primary : theme.colors.onSurfaceVariant);
        m_subtitle->setPalette(subtitlePalette);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = m_dragging ? 3 : 2;
        // A pen is drawn centred on its path, so the box is pulled in by half the border to keep
        // the stroke inside the widget. With the 3 pixel border a 400 wide area gives a box from
        // 1.5 to 398.5, and the stroke then covers 0 to 400.
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(m_dragging ? c.primary : c.outline, border));
        p.setBrush(m_dragging ? withOpacity(c.primary, 0.06) : QColor(Qt::transparent));
        p.drawRoundedRect(box, kAreaRadius, kAreaRadius);
    }

    void changeEvent(QEvent *event) override
    {
        // Restyling sets palettes itself, so the flag keeps a palette change raised meanwhile from
        // starting another round. The base class still gets the event either way.
        if (event->type() == QEvent::PaletteChange && !m_restyling) {
            // The theme changed: pick its colours up again.
            m_restyling = true;
            setDragging(m_dragging);
            m_restyling = false;
        }
        QWidget::changeEvent(event);
    }

private:
    QVBoxLayout *m_column = nullptr;
    IconBox *m_icon = nullptr;
    TextLabel *m_title = nullptr;
    TextLabel *m_subtitle = nullptr;
    bool m_dragging = false;
    bool m_restyling = false;
};

DropZone::DropZone(DropZoneLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    setObjectName(u"dropZone"_s);
    // A column of centred texts: it follows the language, unlike the home
    // screen's left-to-right rows.
    setLayoutDirection(appTextDirection());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterSpace, kOuterSpace, kOuterSpace, kOuterSpace);
    // Equal stretches above and below keep the column in the middle of the height; they shrink to
    // nothing before the column has to.
    outer->addStretch(1);
    auto *centre = new QHBoxLayout;
    outer->addLayout(centre);
    outer->addStretch(1);

    // Widgets here are made without a parent; adding them to a layout that is already installed
    // gives them one, which then deletes them.
    auto *column = new QWidget;
    column->setObjectName(u"dropZoneColumn"_s);
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column takes the width up to its maximum; the rest is shared
    // equally on both sides.
    centre->addStretch(1);
    centre->addWidget(column, 1000);
    centre->addStretch(1);

    auto *items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(24);
    items->addWidget(new WelcomeCard);
    m_dropArea = new DropZoneArea;
    items->addWidget(m_dropArea);

    const AppTheme &theme = currentAppTheme();
    auto *upload = new QPushButton(tv::tr(u"העלאת תמונות"_s));
    upload->setObjectName(u"dropZoneUploadButton"_s);
    upload->setIcon(glyphIcon(0xE057, theme.colors.onPrimary, 20));
    upload->setIconSize(QSize(20, 20));
    upload->setCursor(Qt::PointingHandCursor);
    upload->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The click is passed straight on as the panel's own signal; choosing files is left to whoever
    // listens.
    connect(upload, &QPushButton::clicked, this, &DropZone::uploadRequested);
    items->addWidget(upload);

    auto *productName = new TextLabel(u"Tessavora"_s);
    productName->setObjectName(u"productName"_s);
    productName->setAlignment(Qt::AlignCenter);
    QFont nameFont = theme.text.titleLarge.font(font());
    nameFont.setWeight(QFont::Bold);
    productName->setFont(nameFont);
    auto *tagline = new TextLabel(tv::tr(u"פתרון AI מתקדם לצלמי מגנטים"_s));
    tagline->setObjectName(u"productTagline"_s);
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setFont(theme.text.bodySmall.font(font()));
    QPalette taglinePalette = tagline->palette();
    taglinePalette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    tagline->setPalette(taglinePalette);
    // Name and tagline share one holder so that fitHeight can hide both at once, and the layout
    // then drops the gap before them as well.
    m_product = new QWidget;
    auto *product = new QVBoxLayout(m_product);
    product->setContentsMargins(0, 0, 0, 0);
    product->setSpacing(2);
    product->addWidget(productName);
    product->addWidget(tagline);
    items->addWidget(m_product);

    // Comes last because it needs the drop area. Calling setLook here instead would do nothing, as
    // m_look already holds the same value.
    applyLook();
}

void DropZone::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void DropZone::fitHeight()
{
    // In the smallest window the column is taller than the room: first
    // less space inside the drop area, then the product's name (the title
    // bar shows it too) goes, rather than the texts overlapping.
    const auto fits = [this] {
        // The layout caches its sizes, so they are dropped before each measurement; otherwise the
        // answer could date from before the last change of padding or visibility. The height is
        // asked for the current width because wrapped texts grow taller as the panel narrows.
        layout()->invalidate();
        return layout()->totalHeightForWidth(width()) <= height();
    };
    // Each run starts again from the roomiest form, so a window that grows gets its padding and
    // product name back and the result doesn't depend on earlier sizes. The second check measures
    // with compact padding already in place, so the name goes only when that wasn't enough.
    m_dropArea->setCompact(false);
    m_product->setVisible(true);
    if (!fits())
        m_dropArea->setCompact(true);
    if (!fits())
        m_product->setVisible(false);
}

void DropZone::setLook(const DropZoneLook &look)
{
    // An unchanged look ends here, so repeated reports during one drag don't set the texts, fonts
    // and palettes again.
    if (look == m_look)
        return;
    m_look = look;
    applyLook();
}

void DropZone::applyLook()
{
    m_dropArea->setDragging(m_look.dragging);
}

} // namespace tv
