/*
 * Builds the page's widgets once in the constructor and from then on refreshes them in place.
 * Clicks and slider moves go to EnlargementsScreenState, which calls back into rebuild(), and
 * rebuild() copies the state into the labels, buttons, panels and grid. The grid works in two
 * steps: rebuildGrid() plans the card width and the top and height of each row, and
 * buildVisibleRows() makes widgets for the rows near the view. The drop overlay and the edit panel
 * lie outside the layouts, so placeOverlays() has to position them after each rebuild or resize.
 */
#include "app/gallery/enlargements_screen.h"

#include "app/adjust/edit_side_panel.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/gallery/card_size.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QFont pixelFont(const QFont &base, int pixels, int weight = 400)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(qtWeight(weight));
    return f;
}

// The installed icon font lacks a few newer code points; a glyph of the
// same meaning stands in for them.
char32_t available(char32_t code)
{
    if (QFontMetrics(materialIconFont(16)).inFontUcs4(code))
        return code;
    switch (code) {
    case 0xE09B: // arrow back (mirrored)
        return 0xE5C4;
    case 0xE100: // frame thickness
        return 0xE3C6;
    case 0xEE48: // drop here
        return 0xE2C6;
    case 0xF478: // drag and drop
        return 0xE2C6;
    case 0xEFAB: // restart
        return 0xE5D5;
    default:
        return code;
    }
}

TextLabel *glyph(char32_t code, int size, QWidget *parent, QColor colour = {})
{
    auto *label = new TextLabel(materialIcon(available(code)), parent);
    label->setFont(materialIconFont(size));
    label->setAlignment(Qt::AlignCenter);
    // A default QColor is invalid, so a glyph made without a colour keeps the palette it inherits.
    if (colour.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    return label;
}

QPushButton *iconButton(char32_t code, int size, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(materialIcon(available(code)), parent);
    button->setObjectName(name);
    button->setFont(materialIconFont(size));
    button->setFlat(true);
    button->setMinimumSize(32, 32);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A button of a glyph and a caption side by side, in reading order.
class GlyphButton : public QPushButton
{
public:
    GlyphButton(const QString &name, QWidget *parent, int glyphSize = 18)
        : QPushButton(parent)
        , m_glyph(new TextLabel(this))
        , m_caption(new TextLabel(this))
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        // Flat, so the app's filled button look does not cover the parts.
        setFlat(true);
        // The selector names this one button, so the border does not spread to the two labels
        // inside it. It relies on the object name set above, and setColour() builds its own sheet
        // from the same name.
        setStyleSheet(u"QPushButton#%1 { padding: 0; border: 1px solid %2; border-radius: 6px; }"_s.arg(
            name, u"rgba(128,128,128,90)"_s));
        m_glyph->setObjectName(name + u"Glyph"_s);
        m_glyph->setFont(materialIconFont(glyphSize));
        m_caption->setObjectName(name + u"Caption"_s);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 10, 4);
        row->setSpacing(6);
        for (QWidget *part : {static_cast<QWidget *>(m_glyph), static_cast<QWidget *>(m_caption)}) {
            // The labels cover most of the button's face. Letting the mouse through them is what
            // makes a press on the glyph or the caption count as a press on the button.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(part);
        }
    }
    void setParts(char32_t glyph, const QString &caption)
    {
        m_glyph->setText(materialIcon(available(glyph)));
        m_caption->setText(caption);
        // The size hint comes from the inner layout, so a longer caption changes it, and the outer
        // row has to be told to ask again.
        updateGeometry();
    }
    void setColour(QColor colour)
    {
        // A new sheet replaces the old one entirely, so padding and radius are repeated here with
        // the new border colour. The labels take their colour from the palette instead.
        setStyleSheet(u"QPushButton#%1 { padding: 0; border: 1px solid %2; border-radius: 6px; }"_s.arg(objectName(),
                                                                                                        colour.name()));
        for (TextLabel *part : {m_glyph, m_caption}) {
            QPalette p = part->palette();
            p.setColor(QPalette::WindowText, colour);
            part->setPalette(p);
        }
    }
    TextLabel *caption() const { return m_caption; }
    // The button's own text is empty, so the inherited hint would not count the labels. The
    // layout's hint does, with a floor of 32 by 32.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(32, 32)); }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    TextLabel *m_glyph;
    TextLabel *m_caption;
};

// A card with the "remove" chip over it. A rebuild that keeps the grid's
// shape hands it the photo again instead of making a new card.
class EnlargementCard : public QWidget
{
public:
    EnlargementCard(const ImageItem &item, QSize size, CellSources sources, EnlargementsScreenState *state,
                    QWidget *parent)
        : QWidget(parent)
        , m_item(item)
    {
        setObjectName(u"enlargementCard"_s);
        setFixedSize(size);
        GalleryPhotoCardLook look;
        look.item = item;
        m_card = new GalleryPhotoCard(look, sources, this);
        m_card->setGeometry(rect());
        // The state is the context object of these connections, so they end when either the card
        // or the state is destroyed. Most handlers use the photo the signal carries; the copies
        // handler and the remove chip read m_item at the time of the click, which is why setItem()
        // must keep it current.
        connect(m_card, &GalleryPhotoCard::itemChanged, state,
                [state](const ImageItem &photo) { state->updateEnlargement(photo); });
        connect(m_card, &GalleryPhotoCard::copiesChanged, state,
                [this, state](int copies) { state->setEnlargementCopies(m_item.id(), copies); });
        connect(m_card, &GalleryPhotoCard::editRequested, state,
                [state](const ImageItem &photo) { state->openEditPanel(photo.id()); });
        connect(m_card, &GalleryPhotoCard::starToggled, state,
                [state](const ImageItem &photo) { state->toggleEnlargementStar(photo); });
        auto *chip = new QPushButton(tv::tr(u"הסר"_s), this);
        chip->setObjectName(u"removeChip"_s);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(u"QPushButton { color: white; background: #E53935; border-radius: 8px; font-size: 10px;"
                            " padding: 2px 8px; }"_s);
        // The chip is sized first because its height goes into its position: its lower edge ends
        // 54 px above the bottom of the card.
        chip->adjustSize();
        chip->move(4, height() - 54 - chip->height());
        connect(chip, &QPushButton::clicked, state, [this, state] { state->removeEnlargement(m_item); });
    }

    // Swaps the photo inside the existing card. The card's fixed size is left alone, so the new
    // item must need the same box, which GridPlan::sameShape() checks before rebuildGrid() comes
    // here.
    void setItem(const ImageItem &item)
    {
        if (item == m_item)
            return;
        m_item = item;
        // Starting from the card's current look changes the item and carries the other look
        // settings over.
        GalleryPhotoCardLook look = m_card->look();
        look.item = item;
        m_card->setLook(look);
    }

private:
    GalleryPhotoCard *m_card;
    ImageItem m_item;
};

} // namespace

// m_links is declared before m_state and so is initialised first. That order matters, because the
// state is built from m_links.state after the argument has been moved from.
EnlargementsScreen::EnlargementsScreen(EnlargementsPageLinks links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_state(new EnlargementsScreenState(m_links.state, this))
{
    setObjectName(u"enlargementsScreen"_s);
    setAcceptDrops(true);
    const AppColorScheme &c = currentAppTheme().colors;
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Top bar: back, the title with its amber star, the zoom box.
    auto *top = new QWidget(this);
    top->setFixedHeight(56);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(8, 0, 8, 0);
    auto *back = iconButton(0xE09B, 24, u"backButton"_s, top);
    // This tooltip is not touched by rebuild(), so it has its own connection to the language
    // notifier and is run once here for the first text.
    const auto backTip = [back] { back->setToolTip(tv::tr(u"חזרה"_s)); };
    backTip();
    connect(&isEnglishNotifier(), &BoolNotifier::changed, back, backTip);
    connect(back, &QPushButton::clicked, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    topRow->addWidget(back);
    topRow->addWidget(glyph(0xE5F9, 20, top, QColor(0xFFB300)));
    topRow->addSpacing(6);
    m_title = new TextLabel(top);
    m_title->setObjectName(u"enlargementsTitle"_s);
    m_title->setFont(pixelFont(font(), 18, 600));
    topRow->addWidget(m_title);
    topRow->addStretch(1);
    auto *zoomBox = new QFrame(top);
    zoomBox->setObjectName(u"zoomBox"_s);
    zoomBox->setStyleSheet(u"QFrame#zoomBox { border: 1px solid rgba(128,128,128,90); border-radius: 6px; }"_s);
    zoomBox->setFixedHeight(36);
    auto *zoomRow = new QHBoxLayout(zoomBox);
    zoomRow->setContentsMargins(2, 0, 2, 0);
    m_zoomOut = iconButton(0xE6FE, 18, u"zoomOutButton"_s, zoomBox);
    m_zoomLabel = new TextLabel(zoomBox);
    m_zoomLabel->setObjectName(u"zoomLabel"_s);
    m_zoomLabel->setFont(pixelFont(font(), 11));
    m_zoomIn = iconButton(0xE6FD, 18, u"zoomInButton"_s, zoomBox);
    zoomRow->addWidget(m_zoomOut);
    zoomRow->addWidget(m_zoomLabel);
    zoomRow->addWidget(m_zoomIn);
    topRow->addWidget(zoomBox);
    topRow->addSpacing(8);
    connect(m_zoomOut, &QPushButton::clicked, m_state, &EnlargementsScreenState::zoomOut);
    connect(m_zoomIn, &QPushButton::clicked, m_state, &EnlargementsScreenState::zoomIn);
    page->addWidget(top);

    // The second row: size, thickness, copies from, reset.
    auto *controls = new QFrame(this);
    controls->setFixedHeight(52);
    controls->setObjectName(u"enlargementsControls"_s);
    controls->setStyleSheet(u"QFrame#enlargementsControls { border-bottom: 1px solid rgba(128,128,128,60); }"_s);
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->addStretch(1);
    auto *sizeButton = new GlyphButton(u"sizeButton"_s, controls, 17);
    sizeButton->caption()->setFont(pixelFont(font(), 14, 700));
    sizeButton->setColour(c.primary);
    m_sizeButton = sizeButton;
    connect(m_sizeButton, &QPushButton::clicked, this, [this] { m_state->pickEnlargementSize(this); });
    controlRow->addWidget(m_sizeButton);
    controlRow->addSpacing(10);
    m_sizeCaption = new TextLabel(controls);
    controlRow->addWidget(m_sizeCaption);
    m_strokeBox = new QWidget(controls);
    auto *strokeRow = new QHBoxLayout(m_strokeBox);
    strokeRow->setContentsMargins(32, 0, 0, 0);
    m_strokeValue = new TextLabel(m_strokeBox);
    m_strokeValue->setObjectName(u"strokeValue"_s);
    m_strokeValue->setFont(pixelFont(font(), 13, 700));
    // As wide as the widest value, so "10px" is not cut to the width "0px" had.
    m_strokeValue->setMinimumWidth(QFontMetrics(m_strokeValue->font()).horizontalAdvance(u"20px"_s) + 2);
    m_strokeSlider = new QSlider(Qt::Horizontal, m_strokeBox);
    m_strokeSlider->setObjectName(u"strokeSlider"_s);
    // The slider counts in twentieths of the thickness, so its 0 to 20 covers 0.0 to 1.0. Step 7
    // is sent to the state as 0.35, and rebuild() multiplies by 20 to get back to 7.
    m_strokeSlider->setRange(0, 20);
    m_strokeSlider->setFixedWidth(140);
    connect(m_strokeSlider, &QSlider::valueChanged, m_state,
            [this](int step) { m_state->setStrokeForAll(step / 20.0); });
    m_strokeCaption = new TextLabel(m_strokeBox);
    strokeRow->addWidget(m_strokeValue);
    strokeRow->addWidget(m_strokeSlider);
    strokeRow->addWidget(glyph(0xE100, 18, m_strokeBox));
    strokeRow->addSpacing(4);
    strokeRow->addWidget(m_strokeCaption);
    controlRow->addWidget(m_strokeBox);
    m_startFrom = new GlyphButton(u"startFromButton"_s, controls);
    connect(m_startFrom, &QPushButton::clicked, m_state, [this] { m_state->toggleStartFromZero(); });
    // The member is a plain QPushButton pointer because GlyphButton exists only in this source
    // file. The cast holds as long as the button is created as a GlyphButton just above.
    static_cast<GlyphButton *>(m_startFrom)->setColour(c.primary);
    auto *reset = new GlyphButton(u"resetButton"_s, controls);
    reset->setColour(QColor(0xE53935));
    m_reset = reset;
    connect(m_reset, &QPushButton::clicked, this, [this] { confirmReset(); });
    controlRow->addSpacing(8);
    controlRow->addWidget(m_startFrom);
    controlRow->addSpacing(8);
    controlRow->addWidget(m_reset);
    controlRow->addStretch(1);
    page->addWidget(controls);

    // The body: the print side panel and the grid (or the empty state).
    auto *body = new QWidget(this);
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    // Without a factory m_sidebar stays null, and the grid takes the full width of the body.
    if (m_links.makePrintSidebar) {
        m_sidebar = m_links.makePrintSidebar(body);
        m_sidebar->setFixedWidth(kSidebarWidth);
        bodyRow->addWidget(m_sidebar);
    }
    m_body = new QStackedWidget(body);
    m_gridScroll = new QScrollArea(m_body);
    m_gridScroll->setObjectName(u"enlargementsGrid"_s);
    // The scroll area stretches the grid to the width of the viewport, while rebuildGrid() fixes
    // its height from the planned rows. That gives the scroll bar its full range before the rows
    // themselves exist.
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    m_grid = new QWidget;
    m_grid->setObjectName(u"enlargementRows"_s);
    m_gridScroll->setWidget(m_grid);
    connect(m_gridScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &EnlargementsScreen::buildVisibleRows);
    m_gridPage = new QWidget(m_body);
    auto *gridColumn = new QVBoxLayout(m_gridPage);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->setSpacing(0);
    gridColumn->addWidget(m_gridScroll, 1);
    auto *dropBar = new QFrame(m_gridPage);
    dropBar->setObjectName(u"dropBar"_s);
    dropBar->setStyleSheet(u"QFrame#dropBar { border-top: 1px solid rgba(128,128,128,60); }"_s);
    auto *dropBarRow = new QHBoxLayout(dropBar);
    dropBarRow->setContentsMargins(16, 10, 16, 10);
    dropBarRow->addWidget(glyph(0xF478, 16, dropBar, withOpacity(c.onSurface, 0.5)), 0, Qt::AlignCenter);
    gridColumn->addWidget(dropBar);
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(u"enlargementsEmpty"_s);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    const QColor faint = withOpacity(c.onSurface, 0.5);
    emptyColumn->addWidget(glyph(0xE5FA, 72, m_empty, faint));
    emptyColumn->addSpacing(16);
    // The labels are created empty and rebuild() fills them by index, so the count and order here
    // must match the texts there. The drag glyph goes in ahead of the last one.
    for (int i = 0; i < 3; ++i) {
        if (i == 2) {
            emptyColumn->addSpacing(20);
            emptyColumn->addWidget(glyph(0xF478, 36, m_empty, faint));
        }
        auto *text = new TextLabel(m_empty);
        text->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(text, 0, Qt::AlignHCenter);
        emptyColumn->addSpacing(8);
        m_emptyTexts << text;
    }
    emptyColumn->addStretch(1);
    m_body->addWidget(m_gridPage);
    m_body->addWidget(m_empty);
    bodyRow->addWidget(m_body, 1);
    page->addWidget(body, 1);

    // A direct child of the screen that is in no layout, so it can lie over the sidebar and the
    // grid together. It stays hidden until setDragging() shows it.
    m_dropOverlay = new QFrame(this);
    m_dropOverlay->setObjectName(u"dropOverlay"_s);
    m_dropOverlay->setStyleSheet(u"QFrame#dropOverlay { background: rgba(%1,%2,%3,20); border: 2px solid %4;"
                                 " border-radius: 16px; }"_s.arg(c.primary.red())
                                     .arg(c.primary.green())
                                     .arg(c.primary.blue())
                                     .arg(c.primary.name()));
    auto *dropColumn = new QVBoxLayout(m_dropOverlay);
    dropColumn->addStretch(1);
    dropColumn->addWidget(glyph(0xEE48, 64, m_dropOverlay, c.primary));
    dropColumn->addSpacing(16);
    for (int i = 0; i < 2; ++i) {
        auto *text = new TextLabel(m_dropOverlay);
        text->setAlignment(Qt::AlignCenter);
        if (i == 0)
            text->setFont(pixelFont(font(), 15, 700));
        dropColumn->addWidget(text, 0, Qt::AlignHCenter);
        dropColumn->addSpacing(6);
        m_dropTexts << text;
    }
    dropColumn->addStretch(1);
    m_dropOverlay->hide();

    if (m_links.editPanel) {
        m_editPanel = new EditSidePanel(*m_links.editPanel, EditSidePanelLook {}, this);
        connect(m_editPanel, &EditSidePanel::onClose, m_state, &EnlargementsScreenState::closeEditPanel);
        connect(m_editPanel, &EditSidePanel::onChanged, this, &EnlargementsScreen::rebuild);
    }

    // The guarded pointer lets isShown answer false once the screen is gone, instead of reading a
    // destroyed object.
    QPointer<EnlargementsScreen> self(this);
    m_state->isShown = [self] { return self && self->m_shown; };
    m_state->rebuild = [this] { rebuild(); };
    m_state->showMessage = [this](const QString &text, int millis) {
        showAppSnackBar(this, text, SnackStyle::normal, systemClock(), std::chrono::milliseconds(millis));
    };
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &EnlargementsScreen::rebuild);
    rebuild();
    // The first rebuild() gives the page its texts and layout at once. start() waits for the event
    // loop, so it runs after the constructor has returned, and not at all if the state is
    // destroyed before then.
    QTimer::singleShot(0, m_state, [this] { m_state->start(); });
}

void EnlargementsScreen::rebuild()
{
    // Has to come before rebuildGrid(), which reads the layout direction to decide from which side
    // the cards are placed.
    setLayoutDirection(appTextDirection());
    const EnlargementsScreenState &s = *m_state;
    const bool any = !s.enlargements().isEmpty();
    m_title->setText(tv::tr(u"הגדלות ({0})"_s, {QString::number(s.enlargements().size())}));
    const int zoom = int(s.zoom());
    // The zoom is a number of columns, so a larger value means smaller cards. That is why zooming
    // out stops at 6 and zooming in stops at 2. The single argument fills both places in the
    // label: 4 reads 4×4.
    m_zoomLabel->setText(u"%1×%1"_s.arg(zoom));
    m_zoomOut->setToolTip(tv::tr(u"זום אאוט"_s));
    m_zoomIn->setToolTip(tv::tr(u"זום אין"_s));
    m_zoomOut->setEnabled(s.zoom() < 6);
    m_zoomIn->setEnabled(s.zoom() > 2);
    static_cast<GlyphButton *>(m_sizeButton)->setParts(0xE1A9, s.sizeLabel());
    m_sizeCaption->setText(tv::tr(u":בחירת גודל הגדלה"_s));
    m_strokeBox->setVisible(any);
    m_startFrom->setVisible(any);
    m_reset->setVisible(any);
    m_strokeValue->setText(strokePixelsLabel(s.strokeThickness()));
    {
        // Setting the value would otherwise emit valueChanged and send the rounded thickness back
        // to the state as if the user had moved the slider.
        const QSignalBlocker block(m_strokeSlider);
        // Rounded and not truncated, since a product such as 0.35 * 20 may land just under 7 in
        // floating point and would drop to step 6.
        m_strokeSlider->setValue(int(std::lround(s.strokeThickness() * 20)));
    }
    m_strokeSlider->setToolTip(strokePixelsLabel(s.strokeThickness()));
    m_strokeCaption->setText(tv::tr(u":עובי מסגרת"_s));
    static_cast<GlyphButton *>(m_startFrom)
        ->setParts(s.startFromZero() ? 0xE24F : 0xF19E,
                   s.startFromZero() ? tv::tr(u"התחל מ-0"_s) : tv::tr(u"התחל מ-1"_s));
    static_cast<GlyphButton *>(m_reset)->setParts(0xEFAB, tv::tr(u"איפוס הגדלות"_s));
    m_emptyTexts[0]->setText(tv::tr(u"אין תמונות בהגדלות"_s));
    m_emptyTexts[1]->setText(tv::tr(u"לחץ על ★ בפינת תמונה כדי להוסיף להגדלות"_s));
    m_emptyTexts[2]->setText(tv::tr(u"או גרור תמונות ישירות לכאן"_s));
    m_dropTexts[0]->setText(tv::tr(u"גרור תמונות לכאן"_s));
    m_dropTexts[1]->setText(tv::tr(u"התמונות יתווספו להגדלות"_s));
    m_body->setCurrentWidget(any ? m_gridPage : m_empty);

    if (m_editPanel) {
        // The panel gets a fresh look each time, so with no photo being edited its photoId falls
        // back to the default. The id handed over is the key made by enlargementEffectsKey(), not
        // the bare photo id.
        EditSidePanelLook panel;
        panel.open = s.editPanelOpen();
        if (s.editPhotoId())
            panel.photoId = enlargementEffectsKey(*s.editPhotoId());
        m_editPanel->setLook(panel);
    }
    if (m_sidebar && m_links.showForPrint)
        m_links.showForPrint(m_sidebar, s.forPrint());
    rebuildGrid();
    placeOverlays();
}

void EnlargementsScreen::rebuildGrid()
{
    GridPlan plan;
    plan.cards = m_state->forCards();
    const int columns = std::max(1, int(m_state->zoom()));
    const int available = std::max(1, m_gridScroll->viewport()->width());
    // The card width is worked out from the page, with the sidebar's width taken off whether or
    // not there is one, and again from the real viewport; the smaller wins. A 1300 px page with 4
    // columns gives (1300 - 260 - 32 - 48) / 4 = 240. If a scroll bar leaves a viewport of 1024,
    // the second figure is 236 and is used.
    const double screenCard = (double(width()) - kSidebarWidth - 32 - (columns - 1) * 16) / columns;
    plan.cardWidth = std::max(40.0, std::min(screenCard, (available - 32.0 - (columns - 1) * 16) / columns));
    // Each card takes its width plus a 16 px gap, and the last needs no gap, hence the added 16. A
    // viewport of 1024 with cards of 236 gives 1008 / 252 = 4. At 200 px and 6 columns the 40 px
    // minimum applies, and 184 / 56 leaves 3 per row. The upper clamp stops a wide viewport from
    // fitting more cards than the zoom asks for.
    plan.perRow = std::clamp(int(std::floor((available - 32 + 16) / (plan.cardWidth + 16))), 1, columns);
    plan.size = m_state->gridSize();
    plan.width = available;
    plan.rightToLeft = layoutDirection() == Qt::RightToLeft;
    // A change that leaves the grid's shape as it was (the thickness, the
    // edit panel, a card's placement or copies) keeps the cards already
    // built and hands them their photos again.
    if (m_plan && m_plan->sameShape(plan)) {
        m_plan = std::move(plan);
        // Cards in rows not yet built are null here and need nothing: they take their photo from
        // the new plan when their row is made.
        for (int i = 0; i < m_cards.size(); ++i) {
            if (m_cards[i])
                static_cast<EnlargementCard *>(m_cards[i].data())->setItem(m_plan->cards[i]);
        }
        // Still needed with an unchanged shape, because a taller viewport can bring further rows
        // into range.
        buildVisibleRows();
        return;
    }
    // Deleted later and not at once, because this can run inside a signal from a card in one of
    // these rows, such as a star click that makes the state rebuild the page.
    for (QWidget *row : std::as_const(m_rows)) {
        if (row)
            row->deleteLater();
    }
    m_rows.clear();
    m_cards = QList<QPointer<QWidget>>(plan.cards.size());
    m_rowTops.clear();
    m_rowHeights.clear();
    int top = 16;
    // Division rounded up, so a partly filled last row counts: 10 cards at 4 per row give 13 / 4 =
    // 3 rows, and no cards give 0.
    const int rowCount = int((plan.cards.size() + plan.perRow - 1) / plan.perRow);
    for (int r = 0; r < rowCount; ++r) {
        int height = 0;
        // The row is as tall as its tallest card, since portrait and landscape photos, or cards
        // with and without the copies row, can stand side by side.
        for (int i = r * plan.perRow; i < std::min(int(plan.cards.size()), (r + 1) * plan.perRow); ++i)
            height = std::max(height, cardBox(plan, plan.cards[i]).height());
        m_rowTops << top;
        m_rowHeights << height;
        m_rows << nullptr;
        // The gap is added between rows and not after the last. Heights of 200 and 150 give tops
        // of 16 and 232 and end at 382, and the bottom margin below makes the grid 398 px high.
        top += height + (r + 1 < rowCount ? 16 : 0);
    }
    m_grid->setFixedHeight(rowCount > 0 ? top + 16 : 0);
    m_plan = std::move(plan);
    buildVisibleRows();
}

// Compares whatever decides a card's identity, size or place. Orientation and the copies row are
// included because they change the card's height, which a card already built cannot follow. Other
// differences in a photo are left to setItem().
bool EnlargementsScreen::GridPlan::sameShape(const GridPlan &other) const
{
    if (cardWidth != other.cardWidth || perRow != other.perRow || !(size == other.size) || width != other.width
        || rightToLeft != other.rightToLeft || cards.size() != other.cards.size())
        return false;
    for (int i = 0; i < cards.size(); ++i) {
        const ImageItem &a = cards[i];
        const ImageItem &b = other.cards[i];
        if (a.id() != b.id() || a.path() != b.path() || a.orientation() != b.orientation()
            || GalleryPhotoCard::showsCopiesRow(a) != GalleryPhotoCard::showsCopiesRow(b))
            return false;
    }
    return true;
}

// The planning and the building of rows both take their boxes from here, so a row's planned height
// fits the cards later put in it. The magnet size is turned to the photo's orientation first: 30
// by 20 cm gives an aspect of 1.5. A height of zero falls back to a square.
QSize EnlargementsScreen::cardBox(const GridPlan &plan, const ImageItem &item)
{
    const MagnetSize turned = plan.size.oriented(
        item.orientation() == ImageOrientation::landscape ? MagnetOrientation::Landscape : MagnetOrientation::Portrait);
    const double aspect = turned.heightCm > 0 ? turned.widthCm / turned.heightCm : 1;
    const CardSize box = CardSize::forCell(plan.cardWidth, aspect, GalleryPhotoCard::showsCopiesRow(item));
    return QSize(int(box.width), int(box.height));
}

void EnlargementsScreen::buildVisibleRows()
{
    // The scroll bar and the grid can call this before the first plan exists.
    if (!m_plan)
        return;
    // Rows are made as they come within 800 px of the visible area.
    const int viewTop = m_gridScroll->verticalScrollBar()->value() - kRowsBuiltBeyond;
    const int viewBottom
        = m_gridScroll->verticalScrollBar()->value() + m_gridScroll->viewport()->height() + kRowsBuiltBeyond;
    const GridPlan &plan = *m_plan;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r] || m_rowTops[r] > viewBottom || m_rowTops[r] + m_rowHeights[r] < viewTop)
            continue;
        auto *row = new QWidget(m_grid);
        row->setObjectName(u"enlargementRow"_s);
        row->setGeometry(0, m_rowTops[r], plan.width, m_rowHeights[r]);
        int x = 16;
        for (int i = r * plan.perRow; i < std::min(int(plan.cards.size()), (r + 1) * plan.perRow); ++i) {
            const QSize box = cardBox(plan, plan.cards[i]);
            auto *card = new EnlargementCard(plan.cards[i], box, m_links.cards, m_state, row);
            // Positions are counted from the reading side. Right to left in a width of 1024 with
            // cards of 236, the first card lands at 1024 - 16 - 236 = 772 and the next at 520.
            card->move(plan.rightToLeft ? plan.width - x - box.width() : x, 0);
            // Stored by index in the whole list and not by place in the row, so that rebuildGrid()
            // can match it with the plan's card of the same index.
            m_cards[i] = card;
            x += box.width() + 16;
        }
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        row->show();
        m_rows[r] = row;
    }
}

QCoro::Task<> EnlargementsScreen::confirmReset()
{
    // The page may be destroyed while the dialog is open. The guarded pointer is checked after the
    // wait, before any member is used.
    QPointer<EnlargementsScreen> self(this);
    const bool yes
        = co_await showConfirmDialog(this, tv::tr(u"איפוס הגדלות"_s), tv::tr(u"להסיר את הכוכב מכל התמונות?"_s),
                                     tv::tr(u"ביטול"_s), tv::tr(u"נקה"_s), true);
    if (!self || !yes)
        co_return;
    co_await m_state->resetEnlargements();
}

void EnlargementsScreen::dropFiles(const QStringList &paths)
{
    m_state->addDroppedFiles(paths);
}

void EnlargementsScreen::setDragging(bool on)
{
    // The flag is set before placeOverlays() runs, because that function raises the edit panel and
    // then lifts the overlay above it again when a drag is on.
    m_dragging = on;
    m_dropOverlay->setVisible(on);
    if (on)
        m_dropOverlay->raise();
    placeOverlays();
}

void EnlargementsScreen::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag without URLs is left unaccepted, so the overlay does not appear and no drop follows.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setDragging(true);
    }
}

void EnlargementsScreen::dragLeaveEvent(QDragLeaveEvent *)
{
    setDragging(false);
}

void EnlargementsScreen::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the overlay has to be hidden here as well.
    setDragging(false);
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // URLs that do not point to a local file, such as an image dragged from a web page, are
        // passed over, so the list can end up shorter than the drop, or empty.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    dropFiles(paths);
}

void EnlargementsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width normally changes the plan and makes new cards. A change of height alone keeps
    // the shape, so the existing cards stay and just the rows that came into range are added.
    rebuildGrid();
    placeOverlays();
}

void EnlargementsScreen::placeOverlays()
{
    // The body's geometry is in the screen's coordinates, the same as the overlay and the edit
    // panel use, so its top already lies below the two bars of 56 and 52 px.
    const QRect bodyRect = m_body->parentWidget()->geometry();
    m_dropOverlay->setGeometry(bodyRect.adjusted(12, 12, -12, -12));
    if (m_editPanel) {
        const int panelWidth = EditSidePanel::kWidth;
        // Placed at the right edge in either reading direction, as plain coordinates are not
        // mirrored.
        m_editPanel->setGeometry(width() - panelWidth, bodyRect.top(), panelWidth, bodyRect.height());
        m_editPanel->raise();
    }
    if (m_dragging)
        m_dropOverlay->raise();
}

} // namespace tv
