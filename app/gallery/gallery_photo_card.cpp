/*
 * Draws one photo card and turns clicks on its parts into signals that carry the photo of the
 * current look. A new look enters through setLook(), which ignores an equal one and otherwise runs
 * apply(); that passes the data to the child widgets, decides which are visible and ends in
 * place(), which positions them. Resizing runs place() alone, and a palette change runs apply()
 * without handing the photo to the cell again. The buttons and the highlight outline paint from
 * cached pictures, so each cache must be renewed when something it was drawn from changes.
 */
#include "app/gallery/gallery_photo_card.h"

#include "app/core/texts.h"
#include "app/faces/copies_stepper.h"
#include "app/gallery/card_size.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "app/shell/soft_blur.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr char32_t kStarFilledGlyph = 0xE5F9;
constexpr char32_t kStarOutlineGlyph = 0xE5FA;
constexpr char32_t kRotateGlyph = 0xE1AD;
constexpr char32_t kFaceCountGlyph = 0xE252;
constexpr char32_t kEditGlyph = 0xE0B7;
constexpr int kGlyphSize = 16;

// Star and rotate sit side by side from the top-left corner: 6 px in, and
// the rotate button starts at 34 px, right after a 28 px star.
constexpr int kCornerButtonSide = 28;
constexpr int kCornerInset = 6;
constexpr int kRotateLeft = 34;
// The action row at the top-right corner.
constexpr int kActionButtonSide = 30;
constexpr int kActionInset = 8;
constexpr int kActionGap = 4;

const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kSelectedGreen(0x2E, 0x7D, 0x32);

// Rounds to the nearest of the 256 alpha steps: 0.45 gives 114.75 and so 115, 0.18 gives 45.9 and
// so 46.
QColor blackAt(double opacity)
{
    return QColor(0, 0, 0, int(std::lround(255 * opacity)));
}

} // namespace

// A square glyph button; the action-row kind darkens while pressed in place
// of a ripple.
class GalleryPhotoCard::IconButton : public QAbstractButton
{
public:
    IconButton(const QString &name, int side, double radius, bool pressedShade, QWidget *parent)
        : QAbstractButton(parent)
        , m_radius(radius)
        , m_pressedShade(pressedShade)
    {
        setObjectName(name);
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        // Clicking a card button therefore does not take the keyboard focus away from the widget
        // that has it.
        setFocusPolicy(Qt::NoFocus);
    }

    // Repaints only when the look changed; the colours are kept as
    // properties so that a reader (or a test) can see the state.
    void setLook(char32_t glyph, const QColor &fill, const QColor &glyphColor)
    {
        const QString text = materialIcon(glyph);
        // The text stands for the glyph in this comparison. Before the first call the properties
        // are unset and read as invalid colours, so the first look with real colours gets through.
        if (text == this->text() && fill == property("fill").value<QColor>()
            && glyphColor == property("glyphColor").value<QColor>())
            return;
        setText(text);
        setProperty("glyph", uint(glyph));
        setProperty("fill", fill);
        setProperty("glyphColor", glyphColor);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A scroll repaints every card on every step: the button is drawn
        // once into a picture of its own and from then on only copied.
        const QColor fill = property("fill").value<QColor>();
        const QColor glyphColor = property("glyphColor").value<QColor>();
        const bool shaded = m_pressedShade && isDown();
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = size() * dpr;
        // This condition must name everything the picture depends on; an input left out would keep
        // showing the old drawing. The first paint passes because the empty image has no size.
        if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != dpr || m_drawnFill != fill
            || m_drawnGlyphColor != glyphColor || m_drawnText != text() || m_drawnShaded != shaded) {
            m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            // With the ratio set, the painter below works in widget units while the image holds
            // device pixels: a 28 px button at a ratio of 1.5 is drawn into 42 × 42 pixels and
            // stays sharp.
            m_drawn.setDevicePixelRatio(dpr);
            m_drawn.fill(Qt::transparent);
            QPainter p(&m_drawn);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
            // The shade goes over the fill but under the glyph, so a pressed button darkens while
            // its icon keeps its full colour.
            if (shaded) {
                p.setBrush(blackAt(0.18));
                p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
            }
            p.setPen(glyphColor);
            p.setFont(materialIconFont(kGlyphSize));
            p.drawText(rect(), Qt::AlignCenter, text());
            m_drawnFill = fill;
            m_drawnGlyphColor = glyphColor;
            m_drawnText = text();
            m_drawnShaded = shaded;
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), m_drawn);
    }

private:
    double m_radius;
    bool m_pressedShade;
    QImage m_drawn;
    QColor m_drawnFill;
    QColor m_drawnGlyphColor;
    QString m_drawnText;
    bool m_drawnShaded = false;
};

// The outline of the highlighted card: a frame 2 px inside the image area
// with a glow of its own colour. Clicks pass through it to the photo.
class GalleryPhotoCard::HighlightOutline : public QWidget
{
public:
    explicit HighlightOutline(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"highlightOutline"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // The paint code compares only the size of the stored glow, not its colour, so after a theme
    // change the picture has to be dropped here or the old primary colour would remain around the
    // new frame.
    void themeChanged()
    {
        m_glow = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static constexpr double kInset = 2;
        static constexpr double kRadius = 8;
        static constexpr double kBorder = 3.5;
        static constexpr double kGlowSpread = 1.5;
        static constexpr double kGlowBlur = 12;

        const QColor primary = currentAppTheme().colors.primary;
        const QRectF frame = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);

        // The blur is the one costly step; only one card is highlighted at
        // a time, and its glow is kept until the card changes size.
        const qreal dpr = devicePixelRatioF();
        // The size is compared in device pixels, so moving to a screen with another pixel ratio
        // renews the glow as well.
        if (m_glow.isNull() || m_glow.size() != size() * dpr) {
            m_glow = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            m_glow.setDevicePixelRatio(dpr);
            m_glow.fill(Qt::transparent);
            QPainter g(&m_glow);
            g.setRenderHint(QPainter::Antialiasing);
            // The pen is 3.5 + 2 × 1.5 = 6.5 px wide and centred on the frame, so the colour
            // reaches out on both sides of it before the blur softens it.
            g.setPen(QPen(withOpacity(primary, 0.55), kBorder + 2 * kGlowSpread));
            g.setBrush(Qt::NoBrush);
            g.drawRoundedRect(frame, kRadius, kRadius);
            // Painting on the image has to end before the blur works on its pixels. The blur
            // counts in device pixels, hence the ratio in its radius: 6 at a ratio of 1, 12 at a
            // ratio of 2.
            g.end();
            // A blur radius is about twice the Gaussian's sigma.
            softBlur(m_glow, kGlowBlur / 2 * dpr);
        }
        p.drawImage(QPointF(0, 0), m_glow);

        // A pen is centred on its path, so the path moves in by half the border, 1.75 px, to put
        // the outer edge exactly on the frame. The radius shrinks by the same amount, from 8 to
        // 6.25, which keeps the corners concentric.
        const double half = kBorder / 2;
        p.setPen(QPen(primary, kBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    }

private:
    QImage m_glow;
};

GalleryPhotoCard::GalleryPhotoCard(GalleryPhotoCardLook look, CellSources sources, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    // Sibling widgets stack in the order they are created: the cell comes first and lies under the
    // buttons and the outline. Creating it later would cover them.
    m_cell = new GridCellPhotoView(
        m_look.item, [this](const ImageItem &changed) { emit itemChanged(changed); }, [this] { emit tapped(); },
        sources, this);
    m_star = new IconButton(u"starButton"_s, kCornerButtonSide, 10, false, this);
    m_rotate = new IconButton(u"rotateButton"_s, kCornerButtonSide, 10, false, this);
    m_faces = new IconButton(u"faceCountButton"_s, kActionButtonSide, 12, true, this);
    m_edit = new IconButton(u"editButton"_s, kActionButtonSide, 12, true, this);
    m_outline = new HighlightOutline(this);
    m_copies = new CopiesStepper(m_look.item, {}, {}, this);

    // The handlers read m_look when the click happens, so they send the photo of the latest look
    // and need no reconnecting after setLook().
    connect(m_star, &QAbstractButton::clicked, this, [this] { emit starToggled(m_look.item); });
    connect(m_rotate, &QAbstractButton::clicked, this, [this] { emit rotateRequested(m_look.item); });
    connect(m_faces, &QAbstractButton::clicked, this, [this] { emit countFacesRequested(m_look.item); });
    connect(m_edit, &QAbstractButton::clicked, this, [this] { emit editRequested(m_look.item); });

    // Until this call the buttons have no glyphs or colours and the stepper has no callbacks.
    apply(true);
}

void GalleryPhotoCard::setLook(const GalleryPhotoCardLook &look)
{
    if (look == m_look)
        return;
    // Both comparisons need the previous look, so they must stay above the assignment.
    const bool itemChanged = !(look.item == m_look.item);
    const bool badgeChanged = look.hasSmartCountDetails != m_look.hasSmartCountDetails;
    m_look = look;
    apply(itemChanged || badgeChanged);
}

// apply() uses this for the visibility of the row and place() for the height left to the photo;
// sharing one rule keeps the two in agreement.
bool GalleryPhotoCard::showsCopiesRow(const ImageItem &item)
{
    return !item.cellEditing() && !item.path().isEmpty();
}

// The flag only decides whether the cell receives the photo again. Everything else is set on each
// run, which is cheap for the buttons because their setLook() returns early when nothing differs.
void GalleryPhotoCard::apply(bool itemChanged)
{
    const GalleryPhotoCardLook &in = m_look;
    const ImageItem &item = in.item;
    const AppColorScheme &colors = currentAppTheme().colors;

    if (itemChanged)
        m_cell->setPhoto(item);
    // Stays an empty function when there are no details, and the stepper is given that in place of
    // an action.
    std::function<void()> onBadge;
    if (in.hasSmartCountDetails)
        onBadge = [this] { emit smartCountDetailsRequested(m_look.item); };
    m_copies->setInputs(
        item, [this](int copies) { emit copiesChanged(copies); }, std::move(onBadge));

    const bool editing = item.cellEditing();
    const bool copiesRow = showsCopiesRow(item);

    m_star->setLook(item.starred() ? kStarFilledGlyph : kStarOutlineGlyph, item.starred() ? kAmber : blackAt(0.45),
                    Qt::white);
    m_rotate->setLook(kRotateGlyph, item.isRotated() ? kAmber : blackAt(0.45), Qt::white);
    const QString rotateHint = tv::tr(u"סיבוב תמונה לאורך/רוחב"_s);
    if (m_rotate->toolTip() != rotateHint)
        m_rotate->setToolTip(rotateHint);
    m_faces->setLook(kFaceCountGlyph, withOpacity(colors.primary, 0.72), colors.onPrimary);
    if (in.isSelected)
        m_edit->setLook(kEditGlyph, kSelectedGreen, Qt::white);
    else
        m_edit->setLook(kEditGlyph, colors.surfaceContainerHigh, colors.onSurface);

    // While the photo is edited in its cell, all overlays disappear, leaving the whole card to the
    // cell. The rotate and face count buttons also need their flag in the look.
    m_star->setVisible(!editing);
    m_edit->setVisible(!editing);
    m_rotate->setVisible(!editing && in.canRotate);
    m_faces->setVisible(!editing && in.canCountFaces);
    m_outline->setVisible(!editing && in.isHighlighted);
    m_copies->setVisible(copiesRow);

    // Needed even when the card's size is the same: entering or leaving cell editing removes or
    // restores the copies row and so changes the height of the photo.
    place();
}

void GalleryPhotoCard::place()
{
    const int w = width();
    // The photo gets what the copies row leaves, and never less than 0 when the card is lower than
    // that row, as it can be before its first layout.
    const int imageHeight
        = showsCopiesRow(m_look.item) ? std::max(0, height() - int(CardSize::kCopiesRowHeight)) : height();
    const QRect imageArea(0, 0, w, imageHeight);

    m_cell->setGeometry(imageArea);
    m_outline->setGeometry(imageArea);

    // The action row is laid out from the right edge: on a card 200 px wide the edit button starts
    // at 200 - 8 - 30 = 162 and the face count button at 162 - 4 - 30 = 128. The place of the
    // latter stays empty when it is hidden.
    const int editX = w - kActionInset - kActionButtonSide;
    m_edit->move(editX, kActionInset);
    m_faces->move(editX - kActionGap - kActionButtonSide, kActionInset);
    m_star->move(kCornerInset, kCornerInset);
    m_rotate->move(kRotateLeft, kCornerInset);

    // The stepper keeps its preferred size and is centred in the row below the photo. It is
    // positioned even while hidden, when the photo fills the card and this spot lies below the
    // lower edge.
    const QSize stepper = m_copies->sizeHint();
    m_copies->setGeometry((w - stepper.width()) / 2,
                          imageHeight + (int(CardSize::kCopiesRowHeight) - stepper.height()) / 2, stepper.width(),
                          stepper.height());
}

void GalleryPhotoCard::resizeEvent(QResizeEvent *)
{
    // The children are placed by hand without a layout, so nothing else would move them when the
    // grid resizes the card.
    place();
}

void GalleryPhotoCard::changeEvent(QEvent *event)
{
    // The root sends a palette change when the theme switches: the button
    // colours come from the theme.
    if (event->type() == QEvent::PaletteChange && m_copies) {
        // m_copies is the last child the constructor creates, so once it is set m_outline and the
        // buttons exist too; a palette event during construction is passed on without touching
        // them. The glow is dropped first, then apply() fetches the new theme colours.
        m_outline->themeChanged();
        apply(false);
    }
    QWidget::changeEvent(event);
}

} // namespace tv
