/*
 * Draws the home screen's toolbar as one row of hand-painted buttons, chips, badges and separators
 * that shrinks as a whole when the window is too narrow. A changed look makes the row anew:
 * setLook stores it, rebuild creates the widgets and lists them in m_slots, and relayout derives
 * one scale from their natural widths and places them. A resize runs relayout alone. Items measure
 * and paint at natural size, and ScaledItem applies the scale through its painter. Clicks leave as
 * the toolbar's signals, so nothing here changes the look by itself. The AiEntryButton belongs to
 * the toolbar rather than to the row and outlives the rebuilds.
 */
#include "app/home/side_toolbar.h"

#include "app/core/texts.h"
#include "app/home/ai_entry_button.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kBarHeight = 52;
constexpr int kEdgePadding = 12;
constexpr int kButtonGap = 8;
// Used on both sides of a separator, so the line stands in the middle of 60 units of free space.
constexpr int kSeparatorSpace = 30;
constexpr int kSeparatorSpaceBeforeEnlargements = 24;
constexpr int kChipGap = 4;
constexpr int kAiGap = 10;
constexpr int kButtonHeight = 36;
constexpr int kChipHeight = 32;
constexpr int kBadgeSide = 20;
// The badge sits on the chip's top right corner, this far outside it.
constexpr int kBadgeOverhang = 4;
const QColor kAmber(0xFF, 0xA0, 0x00);

// Rounded up so that the widget is never smaller than its scaled drawing, which would be clipped:
// a height of 36 at scale 0.7 is 25.2 and becomes 26.
QSize scaled(QSize natural, double scale)
{
    return QSize(int(std::ceil(natural.width() * scale)), int(std::ceil(natural.height() * scale)));
}

// Items measure and paint their text with this same font. A weight or size changed in only one of
// the two places would cut the label off or leave it off centre.
QFont toolbarFont(const QFont &base, int weight)
{
    QFont f = base;
    f.setPixelSize(13);
    f.setWeight(qtWeight(weight));
    return f;
}

// A toolbar item that keeps its natural layout and is painted at the row's
// scale, so a narrow window shows the same row smaller. Its geometry is the
// scaled box, so clicks land where the item is drawn.
class ScaledItem : public QAbstractButton
{
public:
    explicit ScaledItem(QWidget *parent)
        : QAbstractButton(parent)
    {
        // A click on the toolbar must not take the keyboard focus away from the widget that holds
        // it.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // The size at scale 1. It must not depend on the current scale, because relayout computes the
    // scale from the sum of these widths.
    virtual QSize naturalSize() const = 0;

    // Changes only the painting and the size hint; relayout sets the matching geometry itself,
    // right after this call.
    void setContentScale(double scale)
    {
        if (scale == m_scale)
            return;
        m_scale = scale;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override { return scaled(naturalSize(), m_scale); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws in natural coordinates: the painter is already scaled, and box starts at 0,0 with the
    // natural size. An override that multiplied by the scale again would shrink its content twice.
    virtual void paintNatural(QPainter &p, const QRectF &box) = 0;

    bool hovered() const { return m_hovered; }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(m_scale, m_scale);
        paintNatural(p, QRectF(QPointF(), QSizeF(naturalSize())));
    }
    void enterEvent(QEnterEvent *event) override
    {
        // The fill depends on this flag, so a change needs a repaint of its own.
        m_hovered = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_hovered = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    double m_scale = 1.0;
    bool m_hovered = false;
};

// A text button with a leading icon. Plain ones are drawn in the primary
// colour on nothing; an active one (the open effects panel) is filled with
// the primary colour; the enlargements button is white on amber.
class ToolbarButton : public ScaledItem
{
public:
    enum class Tone { plain, active, amber };

    ToolbarButton(char32_t icon, const QString &text, Tone tone, QWidget *parent)
        : ScaledItem(parent)
        , m_icon(icon)
        , m_tone(tone)
    {
        setText(text);
    }

    Tone tone() const { return m_tone; }

    // The text plus 48 units of fixed parts: 12 + 18 + 6 before it and 12 after it. A label 50
    // wide gives a button of 98 by 36. paintNatural places its parts with the same constants, so
    // the two must change together.
    QSize naturalSize() const override
    {
        const int textWidth = QFontMetrics(toolbarFont(font(), 500)).horizontalAdvance(text());
        return QSize(kPadding + kIconSize + kIconGap + textWidth + kPadding, kButtonHeight);
    }

protected:
    void paintNatural(QPainter &p, const QRectF &box) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QColor fill = Qt::transparent;
        QColor content = c.primary;
        switch (m_tone) {
        case Tone::plain:
            if (hovered() && isEnabled())
                fill = withOpacity(c.primary, 0.08);
            break;
        case Tone::active:
            fill = hovered() ? c.primary.lighter(112) : c.primary;
            content = c.onPrimary;
            break;
        case Tone::amber:
            fill = hovered() ? kAmber.lighter(108) : kAmber;
            content = Qt::white;
            break;
        }
        // Comes after the switch so that the disabled colours win over the tone and over a hover
        // fill chosen there.
        if (!isEnabled()) {
            fill = m_tone == Tone::plain ? QColor(Qt::transparent) : withOpacity(c.onSurface, 0.12);
            content = withOpacity(c.onSurface, 0.38);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

        p.setPen(content);
        p.setFont(materialIconFont(kIconSize));
        const QRectF iconRect(kPadding, 0, kIconSize, box.height());
        p.drawText(iconRect, Qt::AlignCenter, materialIcon(m_icon));
        p.setFont(toolbarFont(font(), 500));
        // What the padding, the icon and the gap leave over, which is the width measured in
        // naturalSize: for a button 98 wide, 98 - 12 - 30 - 6 = 50.
        const QRectF textRect(iconRect.right() + kIconGap, 0, box.right() - kPadding - iconRect.right() - kIconGap,
                              box.height());
        // The row is left to right; the label keeps its language's direction.
        const int direction
            = appTextDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
        p.drawText(textRect, Qt::AlignCenter | direction, text());
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 6;

    char32_t m_icon;
    Tone m_tone;
};

// A frame-type chip: the type's label, and a check mark when the type has a
// frame file.
class FrameChip : public ScaledItem
{
public:
    FrameChip(const FrameTypeButtonSpec &entry, QWidget *parent)
        : ScaledItem(parent)
        , m_entry(entry)
    {
        // The label lives in the button's text, which both the measuring and the painting read.
        setText(frameTypeLabel(entry.type));
    }

    QSize naturalSize() const override
    {
        // A label 30 wide gives 54, or 72 with the check mark, whose gap and glyph add 4 + 14.
        int width = kPadding + QFontMetrics(toolbarFont(font(), 500)).horizontalAdvance(text()) + kPadding;
        if (m_entry.hasFrameFile)
            width += kCheckGap + kCheckSize;
        return QSize(width, kChipHeight);
    }

protected:
    void paintNatural(QPainter &p, const QRectF &box) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        // Half a unit inside the box, so that the outline, one unit wide and centred on this edge,
        // is not cut off at the widget's border.
        const QRectF body = box.adjusted(0.5, 0.5, -0.5, -0.5);
        QColor content;
        if (m_entry.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.secondaryContainer);
            content = c.onSecondaryContainer;
        } else {
            p.setPen(QPen(c.outlineVariant, 1));
            p.setBrush(hovered() ? withOpacity(c.onSurface, 0.08) : QColor(Qt::transparent));
            content = c.onSurfaceVariant;
        }
        p.drawRoundedRect(body, 8, 8);
        p.setPen(content);
        p.setFont(toolbarFont(font(), 500));
        const int textWidth = QFontMetrics(p.font()).horizontalAdvance(text());
        const QRectF textRect(kPadding, 0, textWidth, box.height());
        const int direction
            = appTextDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
        p.drawText(textRect, Qt::AlignCenter | direction, text());
        // The mark starts at the text's right edge plus the gap. With a label 30 wide it covers 46
        // to 60, which leaves the usual padding of 12 up to the chip's edge at 72.
        if (m_entry.hasFrameFile) {
            p.setFont(materialIconFont(kCheckSize));
            p.drawText(QRectF(textRect.right() + kCheckGap, 0, kCheckSize, box.height()), Qt::AlignCenter,
                       materialIcon(0xE159));
        }
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kCheckGap = 4;
    static constexpr int kCheckSize = 14;

    // The chip's own copy, never updated: a changed entry arrives as a new chip from rebuild.
    FrameTypeButtonSpec m_entry;
};

// The round badge on a chip's corner that opens the type's frame file sheet.
class FrameBadge : public ScaledItem
{
public:
    explicit FrameBadge(QWidget *parent)
        : ScaledItem(parent)
    {
    }

    QSize naturalSize() const override { return QSize(kBadgeSide, kBadgeSide); }

protected:
    void paintNatural(QPainter &p, const QRectF &box) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        p.setPen(Qt::NoPen);
        p.setBrush(hovered() ? c.error.lighter(115) : c.error);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(c.onError);
        p.setFont(materialIconFont(12));
        p.drawText(box, Qt::AlignCenter, materialIcon(0xE16A));
    }
};

// Not clickable: the group label and the separators.
class ScaledDecoration : public ScaledItem
{
public:
    explicit ScaledDecoration(QWidget *parent)
        : ScaledItem(parent)
    {
        // Mouse events pass through to what lies beneath, so these items never report a click or a
        // hover although they derive from a button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::ArrowCursor);
    }
};

class GroupLabel : public ScaledDecoration
{
public:
    GroupLabel(const QString &text, QWidget *parent)
        : ScaledDecoration(parent)
    {
        setText(text);
    }

    QSize naturalSize() const override
    {
        return QSize(QFontMetrics(toolbarFont(font(), 600)).horizontalAdvance(text()), kButtonHeight);
    }

protected:
    void paintNatural(QPainter &p, const QRectF &box) override
    {
        p.setPen(currentAppTheme().colors.onSurfaceVariant);
        p.setFont(toolbarFont(font(), 600));
        const int direction
            = appTextDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
        p.drawText(box, Qt::AlignCenter | direction, text());
    }
};

class Separator : public ScaledDecoration
{
public:
    using ScaledDecoration::ScaledDecoration;

    // At small scales the drawn line is thinner than a pixel and looks fainter, but rounding up
    // keeps the widget itself at least one pixel wide.
    QSize naturalSize() const override { return QSize(1, 28); }

protected:
    void paintNatural(QPainter &p, const QRectF &box) override
    {
        p.setPen(Qt::NoPen);
        p.setBrush(currentAppTheme().colors.outlineVariant);
        p.drawRect(box);
    }
};

} // namespace

// One item of the row: its widget, the space before it at natural size, and
// the chip whose corner it sits on (badges only; they take no room).
struct SideToolbar::Slot
{
    // Not owned here: the widget belongs to its Qt parent, which is the row, or the toolbar for
    // the AiEntryButton.
    QWidget *widget = nullptr;
    int spaceBefore = 0;
    // Null for items that take part in the row's flow. When set, the item is left out of the width
    // sum and placed from the anchor's box.
    QWidget *anchor = nullptr;
};

SideToolbar::SideToolbar(SideToolbarLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    setObjectName(u"sideToolbar"_s);
    // The home screen's body runs left to right in both languages.
    setLayoutDirection(Qt::LeftToRight);
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Made once and before the first rebuild, which lists it in m_slots. Connecting it here rather
    // than in rebuild keeps one click from sending several signals.
    m_aiButton = new AiEntryButton(this);
    connect(m_aiButton, &QAbstractButton::clicked, this, &SideToolbar::aiRequested);
    rebuild();
}

// Defined here because destroying m_slots needs the complete Slot type.
SideToolbar::~SideToolbar() = default;

void SideToolbar::setLook(const SideToolbarLook &look)
{
    // The home screen hands a look on every rebuild (each key press, each
    // progress report); the row is made again only when it changed.
    if (look == m_look)
        return;
    // Stored first, since rebuild reads its content from m_look alone.
    m_look = look;
    rebuild();
}

void SideToolbar::rebuild()
{
    if (m_row) {
        // The old row may hold the button whose click led here: take it out
        // of the tree now and delete it once that click has unwound.
        m_row->hide();
        m_row->setParent(nullptr);
        m_row->deleteLater();
    }
    // The slots point at widgets of the old row, which is about to be deleted, so none may remain
    // for a later relayout.
    m_slots.clear();
    m_row = new QWidget(this);
    m_row->setObjectName(u"sideToolbarRow"_s);
    m_row->setLayoutDirection(Qt::LeftToRight);

    // Spaces are given at natural size; relayout scales them together with the widgets.
    auto add = [this](QWidget *widget, int spaceBefore) { m_slots.push_back({widget, spaceBefore, nullptr}); };
    auto button = [this](char32_t icon, const QString &text, ToolbarButton::Tone tone, const QString &name,
                         void (SideToolbar::*signal)()) {
        auto *b = new ToolbarButton(icon, text, tone, m_row);
        b->setObjectName(name);
        connect(b, &QAbstractButton::clicked, this, signal);
        return b;
    };

    add(button(0xE057, tv::tr(u"העלאת תמונות"_s), ToolbarButton::Tone::plain, u"uploadButton"_s,
               &SideToolbar::uploadRequested),
        0);
    add(new Separator(m_row), kSeparatorSpace);

    add(new GroupLabel(tv::tr(u"מסגרות:"_s), m_row), kSeparatorSpace);
    for (const FrameTypeButtonSpec &entry : m_look.frameTypeButtons) {
        auto *chip = new FrameChip(entry, m_row);
        const QString name = frameTypeName(entry.type);
        chip->setObjectName(u"frameChip_"_s + name);
        // Taken by value for the handlers below: entry refers into m_look, which setLook may
        // replace while this chip still exists.
        const FrameType type = entry.type;
        connect(chip, &QAbstractButton::clicked, this, [this, type] { emit frameTypeChosen(type); });
        add(chip, kChipGap);
        // The none type gets no badge even when its entry reports a frame file; its chip would
        // still show the check mark.
        if (entry.hasFrameFile && entry.type != FrameType::none) {
            auto *badge = new FrameBadge(m_row);
            badge->setObjectName(u"frameBadge_"_s + name);
            connect(badge, &QAbstractButton::clicked, this, [this, type] { emit frameFileBadgeClicked(type); });
            // Listed with its chip as the anchor, so the badge itself adds nothing to the row's
            // width.
            m_slots.push_back({badge, 0, chip});
        }
    }
    add(new Separator(m_row), kSeparatorSpace);

    add(button(0xE252, tv::tr(u"פרצופים"_s), ToolbarButton::Tone::plain, u"countCopiesButton"_s,
               &SideToolbar::countCopiesRequested),
        kSeparatorSpace);
    const bool effectsOpen = m_look.effectsPanelOpen;
    add(button(effectsOpen ? 0xF466 : 0xE683, tv::tr(u"אפקטים"_s),
               effectsOpen ? ToolbarButton::Tone::active : ToolbarButton::Tone::plain, u"effectsButton"_s,
               &SideToolbar::effectsToggled),
        kButtonGap);
    add(button(0xE1A9, m_look.magnetSizeLabel, ToolbarButton::Tone::plain, u"magnetSizeButton"_s,
               &SideToolbar::magnetSizeRequested),
        kButtonGap);
    auto *reset = button(0xE531, tv::tr(u"איפוס עותקים"_s), ToolbarButton::Tone::plain, u"resetCopiesButton"_s,
                         &SideToolbar::resetCopiesRequested);
    // A disabled button sends no click, so the user cannot ask for a reset while there are no
    // photos.
    reset->setEnabled(m_look.hasPhotos);
    add(reset, kButtonGap);
    add(new Separator(m_row), kSeparatorSpaceBeforeEnlargements);

    // The count appears from one starred photo on; with none the label stands without a number.
    const QString enlargements = m_look.starredCount < 1
        ? tv::tr(u"הגדלות"_s)
        : tv::tr(u"הגדלות ({0})"_s, {QString::number(m_look.starredCount)});
    add(button(0xE5FD, enlargements, ToolbarButton::Tone::amber, u"enlargementsButton"_s,
               &SideToolbar::enlargementsRequested),
        kSeparatorSpaceBeforeEnlargements);
    // The same button again after each rebuild, at the right end. Being a child of the toolbar, it
    // is not deleted with the old row.
    m_slots.push_back({m_aiButton, kAiGap, nullptr});

    // Items are placed before the row is shown, so they do not appear at their default positions
    // first.
    relayout();
    m_row->show();
    // Above the row, and badges above their chips.
    m_aiButton->raise();
    for (const Slot &slot : m_slots) {
        if (slot.anchor)
            slot.widget->raise();
    }
    // The new labels may have changed the natural width that sizeHint reports.
    updateGeometry();
}

namespace {

QSize naturalSizeOf(QWidget *widget)
{
    // ScaledItem has no meta-object of its own, so qobject_cast cannot find it and dynamic_cast is
    // used.
    if (auto *item = dynamic_cast<ScaledItem *>(widget))
        return item->naturalSize();
    if (auto *ai = qobject_cast<AiEntryButton *>(widget))
        return ai->naturalSize();
    return widget->sizeHint();
}

// A widget of another kind is left as it is: relayout would still give it a scaled box, but its
// content would keep its full size. A new kind of item needs a branch here and in naturalSizeOf.
void applyScale(QWidget *widget, double scale)
{
    if (auto *item = dynamic_cast<ScaledItem *>(widget))
        item->setContentScale(scale);
    else if (auto *ai = qobject_cast<AiEntryButton *>(widget))
        ai->setContentScale(scale);
}

} // namespace

// Independent of the current scale, so relayout can run repeatedly without the row shrinking
// further each time.
int SideToolbar::naturalWidth() const
{
    int width = 2 * kEdgePadding;
    for (const Slot &slot : m_slots) {
        if (!slot.anchor)
            width += slot.spaceBefore + naturalSizeOf(slot.widget).width();
    }
    return width;
}

QSize SideToolbar::sizeHint() const
{
    return QSize(naturalWidth(), kBarHeight);
}

QSize SideToolbar::minimumSizeHint() const
{
    // Any width will do: the row is drawn smaller to fit.
    return QSize(0, kBarHeight);
}

void SideToolbar::relayout()
{
    if (!m_row)
        return;
    // The row covers the whole toolbar, so its coordinates equal the toolbar's and the same boxes
    // suit the AiEntryButton, which is not in the row.
    m_row->setGeometry(rect());
    // With 1200 wanted and 900 given, the scale is 0.75: the left padding becomes 9 and a button
    // 36 high becomes 27. The lower bound of 0.05 keeps the scale above zero; a toolbar narrower
    // than that share cuts the row off instead of shrinking it further.
    const int natural = naturalWidth();
    // Scaled down to fit, never up. One scale for the whole row, so the
    // items keep their proportions and their order.
    const double scale = natural > 0 && width() < natural ? std::max(0.05, double(width()) / natural) : 1.0;
    const double centreY = height() / 2.0;
    // Kept as a fraction and rounded only for each box. Adding up rounded positions or the
    // rounded-up sizes would push the items at the end past the right edge.
    double x = kEdgePadding * scale;
    QHash<QWidget *, QRect> placed;
    for (const Slot &slot : m_slots) {
        if (slot.anchor)
            continue;
        x += slot.spaceBefore * scale;
        const QSize size = scaled(naturalSizeOf(slot.widget), scale);
        const QRect box(int(std::round(x)), int(std::round(centreY - size.height() / 2.0)), size.width(),
                        size.height());
        applyScale(slot.widget, scale);
        slot.widget->setGeometry(box);
        placed.insert(slot.widget, box);
        x += naturalSizeOf(slot.widget).width() * scale;
    }
    // Badges come second, from the chip boxes recorded above. At full scale a chip at x 100, 60
    // wide and with its top at 10, gets a badge at x 144 and y 6, so it reaches 4 beyond the
    // corner both ways. The + 1 is needed because QRect::right() is the last column inside the
    // box, here 159.
    for (const Slot &slot : m_slots) {
        if (!slot.anchor)
            continue;
        const QRect chip = placed.value(slot.anchor);
        const QSize size = scaled(naturalSizeOf(slot.widget), scale);
        const int overhang = int(std::round(kBadgeOverhang * scale));
        applyScale(slot.widget, scale);
        slot.widget->setGeometry(
            QRect(chip.right() + 1 + overhang - size.width(), chip.top() - overhang, size.width(), size.height()));
    }
}

void SideToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SideToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(currentAppTheme().colors.outline, 0.2));
    // The toolbar draws this bottom line itself, so it stays one unit high whatever the scale of
    // the items.
    p.drawRect(QRect(0, height() - 1, width(), 1));
}

} // namespace tv
