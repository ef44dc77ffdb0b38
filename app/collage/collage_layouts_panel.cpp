/*
 * Shows the catalogue as cards under smart layout buttons and photo count chips, and passes what
 * the user picks to the controller. The constructor creates the widgets once; rebuild() then only
 * hides, shows, places and relabels them from the project and m_filter. The controller's changed
 * signal leads to a rebuild only when the signature of layout id, aspect and photo count differs,
 * so other edits cost little. Chips and smart buttons are addressed by position, so the order in
 * which they are created must agree with rebuild() and the accessors.
 */
#include "app/collage/collage_layouts_panel.h"

#include "app/collage/collage_geometry.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/flow_layout.h"
#include "app/shell/material_icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

void paintLayoutThumbnail(QPainter &painter, QSizeF size, const LayoutNode &tree, const QColor &cell,
                          const QColor &background)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
    const CollageGeometry geometry = CollageGeometry::compute(tree, size, 0.035, 0.035, 0);
    // Three percent of the shorter side, at most 3: a 100 x 63 drawing gets 1.89, a 200 x 200 one
    // gets 3 instead of 6.
    const double radius = std::min(0.03 * std::min(size.width(), size.height()), 3.0);
    painter.setBrush(cell);
    for (const QRectF &r : geometry.cells())
        painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

// A filter's index here is the value kept in m_filter, and its chip stands two places further on,
// after the two wide chips. Both ends of a range belong to it, and 999 serves as no upper limit,
// as the largest catalogue layout has 25 cells.
const std::vector<PhotoCountFilter> &photoCountFilters()
{
    static const std::vector<PhotoCountFilter> filters {
        {u"1"_s, 1, 1}, {u"2"_s, 2, 2}, {u"3"_s, 3, 3},   {u"4"_s, 4, 4},
        {u"5"_s, 5, 5}, {u"6"_s, 6, 6}, {u"7-9"_s, 7, 9}, {u"10+"_s, 10, 999},
    };
    return filters;
}

namespace {

QString familyTitle(CollageLayoutCategory family)
{
    // Without a default case the compiler can warn when a new family has no title here.
    switch (family) {
    case CollageLayoutCategory::classic:
        return u"קלאסי"_s;
    case CollageLayoutCategory::featured:
        return u"תמונה ראשית"_s;
    case CollageLayoutCategory::mosaic:
        return u"פסיפס"_s;
    case CollageLayoutCategory::pinterest:
        return u"פינטרסט"_s;
    }
    return {};
}

QLabel *heading(const QString &text, char32_t icon = 0)
{
    // Created without a parent; the layout it is added to gives it one, and with it an owner.
    auto *label = new QLabel((icon ? materialIcon(icon) + u' ' : QString()) + text);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *chipButton(QWidget *parent)
{
    auto *chip = new QToolButton(parent);
    chip->setCheckable(true);
    chip->setAutoRaise(false);
    chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chip->setStyleSheet(u"QToolButton { border: 1px solid palette(mid); border-radius: 8px; padding: 4px 9px; }"
                        "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"_s);
    return chip;
}

} // namespace

// ---------------------------------------------------------------- card

LayoutCard::LayoutCard(const CollageLayout &layout, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
{
    // Only a first look: rebuild() replaces it through setLook() with the tree turned for the
    // page.
    m_look.tree = layout.tree;
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(tv::tr(layout.name) + u" • "_s + tv::tr(u"{0} תמונות"_s, {QString::number(layout.cellCount())}));
}

void LayoutCard::setLook(const Look &look)
{
    if (look == m_look)
        return;
    // Compared before m_look is overwritten. The card's size depends on the aspect alone, so a
    // change of tree or highlight repaints without a new layout pass.
    const bool resized = look.aspect != m_look.aspect;
    m_look = look;
    if (resized)
        setFixedSize(sizeHint());
    update();
}

QSize LayoutCard::drawingSize() const
{
    // The card's height follows the page's shape within limits, and the 12 is taken off after the
    // clamp: aspect 1 gives 112 - 12 = 100, aspect 2 gives 64 - 12 = 52 and aspect 0.5 gives 150 -
    // 12 = 138.
    const double high = std::clamp(112 / m_look.aspect, 64.0, 150.0) - 12;
    return QSize(100, int(std::lround(high)));
}

QSize LayoutCard::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    // Height: 6 above the drawing, 4 between it and the name, two lines of text and 6 below. The
    // lines are measured in bold, the weight of the current card, so that choosing a card does not
    // resize it. paintEvent uses the same distances.
    return drawingSize() + QSize(12, 6 + 4 + 2 * QFontMetrics(font).lineSpacing() + 6);
}

void LayoutCard::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    const AppColorScheme &colors = currentAppTheme().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by 1 because the pen is centred on the line: half of the 2 wide frame would
    // otherwise be cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_look.current) {
        painter.setPen(QPen(colors.primary, 2));
        painter.setBrush(withOpacity(colors.primary, 0.08));
    } else {
        painter.setPen(QPen(colors.outlineVariant, 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(frame, 10, 10);
    const QSize box = drawingSize();
    painter.save();
    painter.translate((width() - box.width()) / 2.0, 6);
    paintLayoutThumbnail(painter, QSizeF(box), m_look.tree, withOpacity(colors.primary, m_look.current ? 0.75 : 0.32),
                         colors.surfaceContainerHigh);
    painter.restore();
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(m_look.current ? QFont::Bold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(colors.onSurface);
    // With the height from sizeHint() this leaves two lines plus 4 pixels for the name and ends 2
    // pixels above the card's bottom.
    const QRectF text(4, 6 + box.height() + 4, width() - 8, height() - box.height() - 12);
    const QString name = tv::tr(m_layout.name);
    const QFontMetrics metrics(font);
    // At most two lines, the rest cut with an ellipsis.
    QString shown = name;
    // boundingRect reports the full wrapped height even where it exceeds the box. The cut text may
    // then be two lines long less two characters, since wrapping at words leaves part of the first
    // line empty.
    if (metrics.boundingRect(text.toRect(), Qt::TextWordWrap | Qt::AlignHCenter, name).height()
        > 2 * metrics.lineSpacing())
        shown = metrics.elidedText(name, Qt::ElideRight, int(text.width() * 2) - metrics.averageCharWidth() * 2);
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, shown);
}

// The release has to fall inside the card, so a press can still be called off by dragging away.
void LayoutCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
}

// ---------------------------------------------------------------- panel

LayoutsPanel::LayoutsPanel(CollageController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setFixedWidth(kWidth);
    setLayoutDirection(appTextDirection());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything sits in this inner widget, so that rebuild() can hide it without a project while
    // the panel itself keeps its width.
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(8, 12, 8, 0);
    column->addWidget(heading(tv::tr(u"פריסות"_s), 0xe871)); // dashboard

    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll, 1);
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 8, 0, 12);
    list->setSpacing(8);

    list->addWidget(heading(tv::tr(u"פריסה חכמה לתמונות שלי"_s), 0xe65f)); // auto_awesome
    // Side by side while their names fit the panel's width, else on the
    // next line: a fixed third of the width cut the longer names.
    auto *smartBox = new QWidget(content);
    smartBox->setObjectName(u"smartLayouts"_s);
    auto *smartRow = new FlowLayout(6, 6, smartBox);
    smartRow->setContentsMargins(0, 0, 0, 0);
    struct Smart
    {
        QString label;
        QString tip;
        char32_t icon;
        void (CollageController::*command)();
    };
    // The order is relied on elsewhere: rebuild() disables entries 0 and 1 below two photos, as
    // they work from the photos' shapes, and smartButton() counts the same way.
    const Smart smart[] = {
        {u"פינטרסט חכם"_s, u"טורים בגובה שמתאים לכל תמונה — כמעט בלי חיתוך"_s, 0xe8f0,
         &CollageController::applySmartColumns},
        {u"שורות מותאמות"_s, u"שורות שממלאות את הרוחב לפי צורת התמונות"_s, 0xe8ee, &CollageController::applyFittedRows},
        {u"הפתע אותי"_s, u"פסיפס חדש בכל לחיצה"_s, 0xe043, &CollageController::surpriseMosaic},
    };
    for (const Smart &s : smart) {
        auto *button = new QToolButton(content);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setText(tv::tr(s.label));
        button->setToolTip(tv::tr(s.tip));
        QPixmap icon(22, 22);
        icon.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is made into an icon. The glyph is
            // drawn as a picture because the button's own font is needed for its label.
            QPainter p(&icon);
            p.setFont(materialIconFont(22));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(icon.rect(), Qt::AlignCenter, materialIcon(s.icon));
        }
        button->setIcon(QIcon(icon));
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        // The command is copied into the handler, since the smart array is gone once the
        // constructor returns.
        connect(button, &QToolButton::clicked, this, [this, command = s.command] { (m_controller.*command)(); });
        smartRow->addWidget(button);
        m_smart.push_back(button);
    }
    list->addWidget(smartBox);
    m_shapeHint = new QLabel(tv::tr(u"הוסיפו לפחות 2 תמונות כדי לקבל פריסה לפי הצורות שלהן"_s), content);
    m_shapeHint->setWordWrap(true);
    list->addWidget(m_shapeHint);

    list->addWidget(heading(tv::tr(u"מספר תמונות"_s)));
    auto *chips = new QVBoxLayout;
    chips->setSpacing(6);
    auto addChip = [&](const QString &label, int filter) {
        QToolButton *chip = chipButton(content);
        chip->setText(label);
        connect(chip, &QToolButton::clicked, this, [this, filter] { setFilter(filter); });
        m_chips.push_back(chip);
    };
    addChip(tv::tr(u"הכל"_s), kAll);
    // Must stay second, as rebuild() finds it at index 1 and writes its text there, with the
    // current number of photos.
    addChip({}, kLikeMine);
    for (int i = 0; i < int(photoCountFilters().size()); ++i)
        addChip(photoCountFilters()[std::size_t(i)].label, i);
    // The two wide chips on the first line, then five counts to a line.
    QHBoxLayout *line = nullptr;
    // New lines start at indices 0, 2 and 7: the two wide chips, then 1 to 5, then 6, 7-9 and 10+.
    // The stretch that closes a line keeps its chips together at the leading edge.
    for (int i = 0; i < int(m_chips.size()); ++i) {
        if (i == 0 || (i >= 2 && (i - 2) % 5 == 0)) {
            if (line)
                line->addStretch(1);
            line = new QHBoxLayout;
            line->setSpacing(6);
            chips->addLayout(line);
        }
        line->addWidget(m_chips[std::size_t(i)]);
    }
    line->addStretch(1);
    list->addLayout(chips);

    for (auto family : {CollageLayoutCategory::classic, CollageLayoutCategory::featured, CollageLayoutCategory::mosaic,
                        CollageLayoutCategory::pinterest}) {
        Section section {family};
        section.box = new QWidget(content);
        auto *box = new QVBoxLayout(section.box);
        box->setContentsMargins(0, 6, 0, 0);
        section.title = heading(QString());
        box->addWidget(section.title);
        auto *grid = new QGridLayout;
        grid->setSpacing(8);
        box->addLayout(grid);
        for (const CollageLayout &layout : CollageLayouts::catalogue()) {
            if (layout.family != family)
                continue;
            auto *card = new LayoutCard(layout, section.box);
            // Holding the layout by reference works because it lives in the shared catalogue,
            // which outlasts the panel.
            connect(card, &LayoutCard::chosen, this, [this, &layout] { chooseLayout(layout); });
            section.cards.push_back(card);
        }
        list->addWidget(section.box);
        // The list receives a copy, so the section is added only after its box, title and cards
        // are filled in.
        m_sections.push_back(section);
    }

    m_empty = new QWidget(content);
    auto *empty = new QVBoxLayout(m_empty);
    auto *emptyIcon = new QLabel(materialIcon(0xe3f4), m_empty); // image
    emptyIcon->setFont(materialIconFont(36));
    emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);
    m_create = new QToolButton(m_empty);
    connect(m_create, &QToolButton::clicked, this, [this] { m_controller.fitLayoutToPhotos(); });
    empty->addWidget(m_create, 0, Qt::AlignHCenter);
    list->addWidget(m_empty);
    list->addStretch(1);

    m_lastSignature = signature();
    connect(&controller, &CollageController::changed, this, &LayoutsPanel::onControllerChanged);
    rebuild();
}

LayoutsPanel::~LayoutsPanel() = default;

// Covers what rebuild() reads from the project, for example "c4|1.5|4"; anything more that
// rebuild() comes to use has to be added here, or the panel will not follow it. A layout without
// an id counts as "null", and no project gives an empty string.
QString LayoutsPanel::signature() const
{
    const ProjectPtr &project = m_controller.project();
    if (!project)
        return {};
    return project->layoutId().value_or(u"null"_s) + u'|' + QString::number(project->aspect()) + u'|'
        + QString::number(CollageController::photosInLayout(*project).size());
}

void LayoutsPanel::onControllerChanged()
{
    const QString now = signature();
    if (now == m_lastSignature)
        return;
    m_lastSignature = now;
    const ProjectPtr &project = m_controller.project();
    // rebuild() hides the like-mine chip when there are no photos, so staying on that filter would
    // leave an empty list with no visible chip to explain it.
    if (m_filter == kLikeMine && (!project || CollageController::photosInLayout(*project).isEmpty()))
        m_filter = kAll;
    rebuild();
}

// Rebuilds even if the filter is the same: a click on the active chip has already unchecked it,
// and rebuild() checks it again.
void LayoutsPanel::setFilter(int filter)
{
    m_filter = filter;
    rebuild();
}

bool LayoutsPanel::passes(const CollageLayout &layout, int photos) const
{
    if (m_filter == kAll)
        return true;
    if (m_filter == kLikeMine)
        return layout.cellCount() == photos;
    // A value that belongs to no chip matches nothing.
    if (m_filter < 0 || m_filter >= int(photoCountFilters().size()))
        return false;
    const PhotoCountFilter &chip = photoCountFilters()[std::size_t(m_filter)];
    return layout.cellCount() >= chip.smallest && layout.cellCount() <= chip.largest;
}

void LayoutsPanel::rebuild()
{
    ++m_rebuilds;
    const ProjectPtr &project = m_controller.project();
    m_body->setVisible(bool(project));
    if (!project)
        return;
    const int n = int(CollageController::photosInLayout(*project).size());
    const double aspect = project->aspect();
    m_smart[0]->setEnabled(n >= 2);
    m_smart[1]->setEnabled(n >= 2);
    m_shapeHint->setVisible(n < 2);
    m_chips[1]->setText(tv::tr(u"כמו שלי ({0})"_s, {QString::number(n)}));
    m_chips[1]->setVisible(n >= 1);
    // Indices 0 and 1 are the wide chips, and i - 2 is the position in photoCountFilters(); chip()
    // does the reverse.
    for (int i = 0; i < int(m_chips.size()); ++i)
        m_chips[std::size_t(i)]->setChecked(m_filter == (i == 0 ? kAll : i == 1 ? kLikeMine : i - 2));
    bool anyShown = false;
    for (Section &section : m_sections) {
        int shown = 0;
        // Relies on the constructor's order inside the box: item 0 is the title, item 1 the grid.
        auto *grid = static_cast<QGridLayout *>(section.box->layout()->itemAt(1)->layout());
        for (LayoutCard *card : section.cards) {
            const bool pass = passes(card->layout(), n);
            card->setVisible(pass);
            // Each card leaves the grid before the passing ones are put back, so they close up
            // without gaps: the first three go to (0, 0), (0, 1) and (1, 0). A removed card
            // remains a child of the section's box.
            grid->removeWidget(card);
            if (!pass)
                continue;
            // Cards that do not pass keep their old look until they are shown again. A project
            // without a layout id matches no card, so none is highlighted.
            card->setLook({card->layout().treeFor(aspect), aspect, card->layout().id == project->layoutId()});
            grid->addWidget(card, shown / 2, shown % 2);
            ++shown;
        }
        section.box->setVisible(shown > 0);
        section.title->setText(tv::tr(familyTitle(section.family)) + u" · "_s + QString::number(shown));
        anyShown = anyShown || shown > 0;
    }
    // Happens with the like-mine filter and 11 photos, for instance, as no catalogue layout has 11
    // cells.
    m_empty->setVisible(!anyShown);
    m_emptyText->setText(tv::tr(u"אין פריסה מוכנה ל-{0} תמונות"_s, {QString::number(n)}));
    m_create->setText(tv::tr(u"צור פריסה ל-{0} תמונות"_s, {QString::number(n)}));
}

void LayoutsPanel::chooseLayout(const CollageLayout &layout)
{
    const ProjectPtr &project = m_controller.project();
    if (!project)
        return;
    // Counted before the layout is applied, since applying it changes the project. Six photos put
    // into a layout of four cells leave 2 to report; with enough cells nothing is said.
    const int count = int(CollageController::photosInLayout(*project).size());
    m_controller.applyCatalogueLayout(layout);
    const int left = count - layout.cellCount();
    if (left > 0)
        emit message(
            tv::tr(u"{0} תמונות נשארו מחוץ לפריסה — הן יחזרו אם תבחרו פריסה גדולה יותר"_s, {QString::number(left)}));
}

// Asks isHidden() rather than isVisible(), so the answer does not depend on the panel itself being
// on screen. The section's box is checked too, because hiding it does not mark its cards as
// hidden.
QStringList LayoutsPanel::shownLayoutIds() const
{
    QStringList ids;
    for (const CollageLayout &layout : CollageLayouts::catalogue()) {
        if (const LayoutCard *c = card(layout.id);
            c && !c->isHidden() && c->parentWidget() && !c->parentWidget()->isHidden())
            ids << layout.id;
    }
    return ids;
}

// Filter 0, the count 1, is chip 2. A filter without a chip gives null.
QAbstractButton *LayoutsPanel::chip(int filter) const
{
    const int index = filter == kAll ? 0 : filter == kLikeMine ? 1 : filter + 2;
    return index >= 0 && index < int(m_chips.size()) ? m_chips[std::size_t(index)] : nullptr;
}

QAbstractButton *LayoutsPanel::smartButton(int index) const
{
    return index >= 0 && index < int(m_smart.size()) ? m_smart[std::size_t(index)] : nullptr;
}

QAbstractButton *LayoutsPanel::createButton() const
{
    return m_create;
}

QLabel *LayoutsPanel::sectionTitle(CollageLayoutCategory family) const
{
    for (const Section &section : m_sections) {
        if (section.family == family)
            return section.title;
    }
    return nullptr;
}

// The card remains owned by the panel, and an unknown id gives null.
LayoutCard *LayoutsPanel::card(const QString &id) const
{
    for (const Section &section : m_sections) {
        for (LayoutCard *c : section.cards) {
            if (c->layout().id == id)
                return c;
        }
    }
    return nullptr;
}

} // namespace tv
