#include "app/adjust/edit_side_panel.h"

#include "app/core/result.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/material_icons.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kSlideMs = 300;
// No screen names a code point for these two; the installed font's glyphs.
constexpr char32_t kFullScreenGlyph = 0xE5D0; // fullscreen
constexpr char32_t kBeforeGlyph = 0xE8F5; // visibility off: the looks are hidden

// The standard ease-in-out, cubic (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

EditSidePanel::EditSidePanel(EditSidePanelLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    setObjectName(u"editSidePanel"_s);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(easeInOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        placeContent();
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        if (!m_look.shown)
            hide();
    });
    build();
    // The first state is taken at once: a panel made open does not slide.
    m_progress = m_look.shown ? 1.0 : 0.0;
    setVisible(m_look.shown);
    placeContent();
}

void EditSidePanel::setLook(const EditSidePanelLook &look)
{
    if (look == m_look)
        return;
    const bool wasShown = m_look.shown;
    m_look = look;
    m_fullScreen->setVisible(m_look.fullScreen);
    if (m_look.shown != wasShown)
        slideTo(m_look.shown);
}

void EditSidePanel::slideTo(bool shown)
{
    // From wherever a slide under way has got to, in the time the rest of
    // the way takes. Quiet while it is set up: a stopped animation reports
    // its value at the old time for the new end points, which is not where
    // the panel is.
    const double from = m_progress;
    {
        const QSignalBlocker quiet(m_slide);
        m_slide->stop();
        m_slide->setDuration(int(kSlideMs * (shown ? 1.0 - from : from)));
        m_slide->setStartValue(from);
        m_slide->setEndValue(shown ? 1.0 : 0.0);
    }
    if (shown)
        show();
    m_slide->start();
}

void EditSidePanel::build()
{
    m_content = new QWidget(this);
    m_content->setObjectName(u"editSidePanelContent"_s);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 8, 8, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *title = new TextLabel(tv::tr(u"עריכה"_s));
    title->setObjectName(u"editPanelTitle"_s);
    QFont titleFont = currentAppTheme().text.titleMedium.font(font());
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto *fullScreen = new ChromeButton(ChromeButton::Kind::icon, kFullScreenGlyph, 20);
    fullScreen->setObjectName(u"editPanelFullScreenButton"_s);
    fullScreen->setToolTip(tv::tr(u"מסך מלא"_s));
    connect(fullScreen, &QAbstractButton::clicked, this, &EditSidePanel::fullScreenRequested);
    fullScreen->setVisible(m_look.fullScreen);
    m_fullScreen = fullScreen;
    header->addWidget(fullScreen);
    auto *close = new ChromeButton(ChromeButton::Kind::icon, 0xE16A, 20);
    close->setObjectName(u"editPanelCloseButton"_s);
    close->setToolTip(tv::tr(u"סגור"_s));
    connect(close, &QAbstractButton::clicked, this, &EditSidePanel::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    auto *placeholder = new TextLabel(notAvailableFailure().message);
    placeholder->setObjectName(u"editPanelPlaceholder"_s);
    placeholder->setWordWrap(true);
    placeholder->setAlignment(Qt::AlignCenter);
    QPalette placeholderPalette = placeholder->palette();
    placeholderPalette.setColor(QPalette::WindowText, currentAppTheme().colors.onSurfaceVariant);
    placeholder->setPalette(placeholderPalette);
    column->addWidget(placeholder, 1);

    m_content->show();
    placeContent();
}

void EditSidePanel::placeContent()
{
    if (!m_content)
        return;
    // The panel slides in from the right edge of the place it is given.
    const int offset = qRound(kWidth * (1.0 - m_progress));
    m_content->setGeometry(offset, 0, kWidth, height());
}

QSize EditSidePanel::sizeHint() const
{
    return QSize(kWidth, m_content ? m_content->sizeHint().height() : 0);
}

void EditSidePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void EditSidePanel::paintEvent(QPaintEvent *)
{
    if (!m_content)
        return;
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    const QRect panel = m_content->geometry();
    p.fillRect(panel, c.surfaceContainerLow);
    p.fillRect(QRect(panel.left(), 0, 1, height()), c.outlineVariant);
}

BeforeBadge::BeforeBadge(LrLookService &looks, QWidget *parent)
    : QWidget(parent)
    , m_looks(looks)
{
    setObjectName(u"beforeEditBadge"_s);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    BoolNotifier &showOriginal = m_looks.showOriginal();
    connect(&showOriginal, &BoolNotifier::changed, this, [this] { setVisible(m_looks.showOriginal().value()); });
    // Hidden takes no room in the layout that holds the badge.
    setVisible(showOriginal.value());
}

QString BeforeBadge::text() const
{
    return tv::tr(u"לפני העריכה  •  \\ לחזרה"_s);
}

QFont BeforeBadge::textFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    return f;
}

namespace {
constexpr int kBadgePaddingX = 14;
constexpr int kBadgeHeight = 32;
constexpr int kBadgeIcon = 16;
constexpr int kBadgeGap = 8;
} // namespace

QSize BeforeBadge::sizeHint() const
{
    const int textWidth = QFontMetrics(textFont()).horizontalAdvance(text());
    return QSize(kBadgePaddingX + kBadgeIcon + kBadgeGap + textWidth + kBadgePaddingX, kBadgeHeight);
}

void BeforeBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, qRound(255 * 0.7)));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(Qt::white);
    // Icon leading, in the language's direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF iconRect(rtl ? box.right() - kBadgePaddingX - kBadgeIcon : box.left() + kBadgePaddingX, 0, kBadgeIcon,
                    box.height());
    p.setFont(materialIconFont(kBadgeIcon));
    p.drawText(iconRect, Qt::AlignCenter, materialIcon(kBeforeGlyph));
    QRectF textRect = rtl
        ? QRectF(box.left() + kBadgePaddingX, 0, iconRect.left() - kBadgeGap - kBadgePaddingX, box.height())
        : QRectF(iconRect.right() + kBadgeGap, 0, box.right() - kBadgePaddingX - iconRect.right() - kBadgeGap,
                 box.height());
    p.setFont(textFont());
    p.drawText(textRect, Qt::AlignCenter | (rtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight), text());
}

void BeforeBadge::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_looks.toggleShowOriginal();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tv
