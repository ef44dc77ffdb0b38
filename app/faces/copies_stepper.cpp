/*
 * Shows one photo's copy count between a minus and a plus button and turns clicks or typed digits
 * into a wanted count that is passed to a callback. Clicks go through step and typed text through
 * commitTypedValue; both change m_count, redraw through refresh and call the owner last. refresh
 * derives the visible state from m_count, m_editing and m_photo, so those must be set before it
 * runs. While the user types, an application-wide event filter ends the edit on a press elsewhere.
 */
#include "app/faces/copies_stepper.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/material_icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr char32_t kMinusIcon = 0xE15B;
constexpr char32_t kPlusIcon = 0xE145;
constexpr char32_t kSmartCountIcon = 0xE65F; // auto awesome
constexpr char32_t kAttentionIcon = 0xE000; // error
constexpr char32_t kFacesCountedIcon = 0xE86C; // check circle
constexpr int kButtonSide = 28;
constexpr int kBadgeIconSize = 16;
constexpr int kAttentionIconSize = 11;
const QColor kAmber(0xFF, 0xA0, 0x00);

// The review case comes first, so a doubtful result asks for a look whatever its face count.
// Otherwise 3 faces giving 4 copies fill {0} with 3 and {1} with 4, and a single person gets a
// fixed text with no numbers filled in.
QString badgeTooltip(const SmartCountResult &result)
{
    if (result.needsReview())
        return tv::tr(u"ספירה חכמה: ה-AI לא היה בטוח — לחצו לבדיקה"_s);
    if (!result.single)
        return tv::tr(u"ספירה חכמה: {0} פרצופים → {1} עותקים. לחצו לפרטים"_s,
                      {QString::number(result.faces.size()), QString::number(result.copies)});
    return tv::tr(u"ספירה חכמה: אדם אחד בתמונה — עותק 1 (בלי AI)"_s);
}
} // namespace

// The number on its tinted chip; a tap starts typing.
class CopiesStepper::NumberChip : public QLabel
{
public:
    explicit NumberChip(QWidget *parent)
        : QLabel(parent)
    {
        setObjectName(u"copiesNumber"_s);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setMinimumWidth(32);
        setCursor(Qt::IBeamCursor);
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Bold);
        setFont(f);
    }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(currentAppTheme().colors.primary, 0.10));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 8, 8);
        // QLabel::paintEvent opens its own painter on this widget, and two painters may not be
        // active on one device, so this one ends before the number is drawn over the chip.
        p.end();
        QLabel::paintEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap();
    }
};

// The smart-count icon, amber with a small attention icon after it while
// the result waits for a look, else in the primary colour.
class CopiesStepper::SmartCountBadge : public QAbstractButton
{
public:
    explicit SmartCountBadge(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(u"smartCountBadge"_s);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setAttention(bool attention)
    {
        if (attention == property("attention").toBool())
            return;
        setProperty("attention", attention);
        // The size hint depends on the flag, so the layout has to ask for the new width; otherwise
        // the second icon would have no room.
        updateGeometry();
        update();
    }
    bool attention() const { return property("attention").toBool(); }
    QColor color() const { return attention() ? kAmber : currentAppTheme().colors.primary; }

    QSize sizeHint() const override
    {
        // 20 pixels wide with the icon alone (16 + 4), 31 with the attention icon (20 + 11), and
        // as high as the buttons' minimum side.
        return QSize(kBadgeIconSize + 4 + (attention() ? kAttentionIconSize : 0), kButtonSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(color());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QRect icon(0, 0, kBadgeIconSize + 4, height());
        if (rtl)
            icon.moveRight(width() - 1);
        p.setFont(materialIconFont(kBadgeIconSize));
        p.drawText(icon, Qt::AlignCenter, materialIcon(kSmartCountIcon));
        if (attention()) {
            QRect mark(0, 0, kAttentionIconSize, height());
            if (rtl)
                mark.moveLeft(0);
            else
                mark.moveRight(width() - 1);
            p.setFont(materialIconFont(kAttentionIconSize));
            p.drawText(mark, Qt::AlignCenter, materialIcon(kAttentionIcon));
        }
    }
};

CopiesStepper::CopiesStepper(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge,
                             QWidget *parent)
    : QWidget(parent)
{
    // Minus stays on the left in both languages, like the grid around it.
    setLayoutDirection(Qt::LeftToRight);
    m_minus = new ChromeButton(ChromeButton::Kind::icon, kMinusIcon, 18, QString(), this);
    m_plus = new ChromeButton(ChromeButton::Kind::icon, kPlusIcon, 18, QString(), this);
    for (ChromeButton *button : {m_minus, m_plus})
        button->setMinimumSide(kButtonSide);
    m_minus->setObjectName(u"copiesMinus"_s);
    m_plus->setObjectName(u"copiesPlus"_s);

    m_number = new NumberChip(this);
    m_number->onTap = [this] { startEditing(); };
    m_badge = new SmartCountBadge(this);
    m_facesMark = new QLabel(materialIcon(kFacesCountedIcon), this);
    m_facesMark->setObjectName(u"facesCountedMark"_s);
    m_facesMark->setFont(materialIconFont(13));

    m_field = new QLineEdit(this);
    m_field->setObjectName(u"copiesField"_s);
    m_field->setFixedSize(40, 24);
    m_field->setAlignment(Qt::AlignCenter);
    // Two digits cover the range up to 99. The pattern below also accepts an empty field, so
    // Return still emits returnPressed there and commitTypedValue restores the old count.
    m_field->setMaxLength(2);
    // Only ASCII digits: \d would let other scripts' digits in.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,2}"_s), m_field));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(12);
    fieldFont.setWeight(QFont::Bold);
    m_field->setFont(fieldFont);
    m_field->installEventFilter(this);
    m_field->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    row->addWidget(m_minus);
    row->addWidget(m_number);
    row->addSpacing(1);
    row->addWidget(m_badge);
    row->addWidget(m_facesMark);
    row->addWidget(m_field);
    row->addWidget(m_plus);

    connect(m_minus, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { step(+1); });
    connect(m_badge, &QAbstractButton::clicked, this, [this] {
        // The action may rebuild this control; the copy keeps it alive.
        if (const std::function<void()> onBadge = m_onBadge)
            onBadge();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &CopiesStepper::commitTypedValue);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &CopiesStepper::refresh);

    // Comes last because it runs refresh, which touches every child made above.
    setInputs(std::move(photo), std::move(onChanged), std::move(onBadge));
}

CopiesStepper::~CopiesStepper()
{
    // The control may be destroyed in the middle of an edit, with the application filter still
    // installed; when none is installed this does nothing.
    qApp->removeEventFilter(this);
}

QAbstractButton *CopiesStepper::badgeButton() const
{
    return m_badge;
}

QLabel *CopiesStepper::countLabel() const
{
    return m_number;
}

// Replaces the photo and both callbacks without calling onChanged, so an owner can call it from
// inside that callback without a loop. The count is clamped: a photo with 120 copies shows 99. An
// edit in progress keeps its typed text.
void CopiesStepper::setInputs(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge)
{
    m_photo = std::move(photo);
    m_onChanged = std::move(onChanged);
    m_onBadge = std::move(onBadge);
    m_count = std::clamp(m_photo.duplicateCount(), kMinCopies, kMaxCopies);
    refresh();
}

void CopiesStepper::step(int delta)
{
    // At 99 a plus gives clamp(100) = 99, which equals m_count, so nothing is reported.
    const int next = std::clamp(m_count + delta, kMinCopies, kMaxCopies);
    if (next == m_count)
        return;
    m_count = next;
    refresh();
    // Reports the new total, not the delta. The local copy stays valid if the owner replaces
    // m_onChanged through setInputs during the call, and no member is touched after it.
    if (const std::function<void(int)> onChanged = m_onChanged)
        onChanged(next);
}

void CopiesStepper::startEditing()
{
    // Set before showEditing, because refresh reads the flag to hide the badge and the faces mark
    // while the field is open.
    m_editing = true;
    showEditing(true);
    m_field->setText(QString::number(m_count));
    m_field->selectAll();
    m_field->setFocus(Qt::MouseFocusReason);
    // A press anywhere else ends the typing; watched only while typing.
    qApp->installEventFilter(this);
}

void CopiesStepper::commitTypedValue()
{
    if (!m_editing)
        return;
    // Left before anything is called: the owner's rebuild may move the
    // focus, and that loss of focus must not commit a second time.
    m_editing = false;
    qApp->removeEventFilter(this);
    bool ok = false;
    // "07" reads as 7, and 0 is a valid count; an empty field fails toInt and is rejected.
    const int value = m_field->text().trimmed().toInt(&ok);
    const bool accepted = ok && value >= kMinCopies && value <= kMaxCopies;
    if (accepted)
        m_count = value;
    m_field->setText(QString::number(m_count));
    // Hiding the focused field sends it a FocusOut that comes back through eventFilter; m_editing
    // is already false, so it ends there.
    showEditing(false);
    refresh();
    if (!accepted)
        return;
    if (const std::function<void(int)> onChanged = m_onChanged)
        onChanged(value);
}

// Serves two registrations: on the field for FocusOut, kept for the control's whole life, and on
// the application for mouse presses during an edit. It returns false on every path, so no event is
// withheld from its receiver.
bool CopiesStepper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut) {
        if (m_editing)
            commitTypedValue();
        return false;
    }
    if (m_editing && event->type() == QEvent::MouseButtonPress && m_field->hasFocus()) {
        // The application filter also sees events of objects that are not widgets, such as
        // windows; the cast gives null for those and they are passed over.
        auto *target = qobject_cast<QWidget *>(watched);
        if (target && target != m_field && !m_field->isAncestorOf(target)) {
            // The press goes on to what it was meant for (another photo's
            // plus, say) after this commit.
            commitTypedValue();
        }
    }
    return false;
}

void CopiesStepper::paintEvent(QPaintEvent *)
{
    // The pill around the row, drawn once into a picture of its own: a
    // scroll of the photo grid repaints every card's stepper on every step.
    const QColor outline = withOpacity(currentAppTheme().colors.outline, 0.35);
    const qreal dpr = devicePixelRatioF();
    // The picture holds for one size, pixel ratio and colour. Pixel size alone is not enough: 100
    // wide at ratio 2 and 200 wide at ratio 1 both need 200 pixels. A theme change counts when it
    // alters the outline colour.
    if (m_pill.size() != size() * dpr || m_pill.devicePixelRatio() != dpr || m_pillColor != outline) {
        m_pill = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_pill.setDevicePixelRatio(dpr);
        m_pill.fill(Qt::transparent);
        QPainter p(&m_pill);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen is centred on its path, so the half-pixel inset keeps the line inside: at
        // height 28 the box runs from 0.5 to 27.5, and a radius of 13.5 makes the ends half
        // circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        m_pillColor = outline;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_pill);
}

void CopiesStepper::showEditing(bool editing)
{
    m_field->setVisible(editing);
    m_number->setVisible(!editing);
    refresh();
}

// Brings every child in line with m_count, m_editing, m_photo, the language and the theme. Style
// sheets are compared before they are set, because setting one makes Qt polish the widget again
// and this runs on each counted click.
void CopiesStepper::refresh()
{
    const AppColorScheme &colors = currentAppTheme().colors;
    const QString text = QString::number(m_count);
    if (m_number->text() != text)
        m_number->setText(text);
    m_minus->setEnabled(m_count > kMinCopies);
    m_plus->setEnabled(m_count < kMaxCopies);
    // Both tips change only with the language, so comparing the minus tip decides for both.
    const QString minusTip = tv::tr(u"הפחת עותק"_s);
    if (m_minus->toolTip() != minusTip) {
        m_minus->setToolTip(minusTip);
        m_plus->setToolTip(tv::tr(u"הוסף עותק"_s));
    }

    const std::optional<SmartCountResult> &smart = m_photo.smartCount();
    m_badge->setVisible(!m_editing && smart.has_value());
    m_badge->setEnabled(bool(m_onBadge));
    if (smart) {
        m_badge->setAttention(smart->needsReview());
        const QString tip = badgeTooltip(*smart);
        if (m_badge->toolTip() != tip)
            m_badge->setToolTip(tip);
    }
    m_facesMark->setVisible(!m_editing && !smart && m_photo.facesCounted());
    // A style sheet, not the palette: the application's sheet colours labels.
    const QString markStyle = u"color: %1; background: transparent;"_s.arg(colors.primary.name());
    if (m_facesMark->styleSheet() != markStyle)
        m_facesMark->setStyleSheet(markStyle);
    const QString fieldStyle
        = u"QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0; }"
          u"QLineEdit:focus { border: 2px solid %2; }"_s.arg(colors.outline.name(), colors.primary.name());
    if (m_field->styleSheet() != fieldStyle)
        m_field->setStyleSheet(fieldStyle);
}

} // namespace tv
