/*
 * Shows the smart count settings and writes each change back to the store. A user action makes a
 * changed copy of the current settings and saves it; the store's changed signal then runs
 * rebuild(), which pushes the settings into the cards, the switch and the segments. The extra text
 * stands outside that loop: rebuild() never touches it, and it is saved when the typing ends or
 * the page is destroyed. The page keeps a reference to the store, so the store must outlive it.
 * Language changes go through retranslate(), which ends with a rebuild.
 */
#include "app/faces/smart_count_rules_page.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_rule_editor.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/material_icons.h"
#include "app/shell/route_table.h"
#include "app/shell/settings_screen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr char32_t kInfoIcon = 0xE88E;
constexpr char32_t kRestoreIcon = 0xE042; // restore
constexpr char32_t kAddIcon = 0xE145;
constexpr char32_t kEditIcon = 0xE3C9;
constexpr char32_t kDeleteIcon = 0xE872;
constexpr char32_t kCoupleIcon = 0xE7EF; // group
constexpr char32_t kMoreIcon = 0xE147; // add circle
constexpr char32_t kFewerIcon = 0xE15C; // remove circle
constexpr char32_t kCheckIcon = 0xE5CA;

// The order of the choices in a card's list. Each item carries its enum value as data and is
// looked up by it, so the order can change without altering what is stored.
const SmartCountCopies kCopiesOrder[] = {SmartCountCopies::group, SmartCountCopies::person, SmartCountCopies::none};

QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// Works on a copy of the widget's palette, so its other colours stay as they are.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

TextLabel *wrappedLabel(QWidget *parent, const char *name)
{
    auto *label = new TextLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The icon is a character of the icon font set as the button's text, so it takes its colour from
// the text colour. The back button later overrides the font and size set here.
QPushButton *iconButton(char32_t icon, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(materialIcon(icon), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(materialIconFont(20));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    // The application's flat buttons are padded for text; an icon needs none.
    button->setStyleSheet(u"QPushButton { padding: 0; }"_s);
    return button;
}

// Draws a glyph into a pixmap, for buttons whose own font is needed for their label and so can't
// show the glyph as text.
QIcon glyphIcon(char32_t glyph, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(colour);
    p.setFont(materialIconFont(36));
    p.drawText(pixmap.rect(), Qt::AlignCenter, materialIcon(glyph));
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

// A rounded, tinted surface: the rule cards and the information box.
class Surface : public QWidget
{
public:
    // The fill is fixed when the surface is made, while the outline colour is read from the theme
    // at each paint.
    Surface(QColor fill, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // Half a pixel of inset puts the one-pixel outline wholly inside the widget: at a width of
        // 100 the path runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100. Without it
        // half the line would be clipped.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(box, m_fill);
        p.setPen(QPen(withOpacity(currentAppTheme().colors.outline, 0.2), 1));
        p.drawPath(box);
    }

private:
    QColor m_fill;
};

} // namespace

// ---- One rule

SmartCountRuleCard::SmartCountRuleCard(QWidget *parent)
    : QWidget(parent)
    , m_switch(new QCheckBox(this))
    , m_title(wrappedLabel(this, "ruleTitle"))
    , m_when(wrappedLabel(this, "ruleWhen"))
    , m_copies(new QComboBox(this))
    , m_edit(iconButton(kEditIcon, "ruleEdit", this))
    , m_delete(iconButton(kDeleteIcon, "ruleDelete", this))
{
    auto *surface = new Surface(currentAppTheme().colors.surfaceContainerLow, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    auto *row = new QHBoxLayout(surface);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    m_switch->setObjectName(u"ruleEnabled"_s);
    m_switch->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_switch);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setFont(pixelFont(font(), 15, QFont::Bold));
    // 12.5 rounds up: pixel sizes are whole.
    m_when->setFont(pixelFont(font(), 13));
    texts->addWidget(m_title);
    texts->addWidget(m_when);
    // The stretch gives the texts all the width that the switch, the list and the buttons leave
    // over.
    row->addLayout(texts, 1);
    m_copies->setObjectName(u"ruleCopies"_s);
    // Its width stays that of the longest label, so the texts beside it
    // wrap to the width they really get.
    m_copies->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_copies->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The items start without text; retranslate() fills in the labels from the data.
    for (SmartCountCopies copies : kCopiesOrder)
        m_copies->addItem(QString(), int(copies));
    row->addWidget(m_copies);
    row->addWidget(m_edit);
    row->addWidget(m_delete);

    // clicked comes only from the user and not from setChecked(), so showing a rule never reads as
    // a request to change it. The list's activated signal is used for the same reason.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { emit enabledToggled(on); });
    connect(m_copies, &QComboBox::activated, this,
            [this](int index) { emit copiesChosen(SmartCountCopies(m_copies->itemData(index).toInt())); });
    connect(m_edit, &QPushButton::clicked, this, [this] { emit editRequested(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { emit deleteRequested(); });
    // There is no rule yet. This gives the list its labels and the buttons their tooltips, and
    // setRule() runs it again with the real texts.
    retranslate();
}

// Takes a copy of the rule and shows it. A card can be given another rule at any time, so
// everything that depends on the rule is set anew here or in retranslate().
void SmartCountRuleCard::setRule(const SmartCountRule &rule)
{
    m_rule = rule;
    setObjectName(u"ruleCard_"_s + rule.id);
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(rule.enabled);
    }
    {
        const QSignalBlocker block(m_copies);
        // findData() gives -1 for a value that isn't in the list, which leaves the list with no
        // choice shown.
        m_copies->setCurrentIndex(m_copies->findData(int(rule.copies)));
    }
    // A rule that is off keeps its number of copies but can't have it changed from the card; the
    // edit button stays usable.
    m_copies->setEnabled(rule.enabled);
    // Built-in rules can be switched off or edited, but only added ones can be deleted.
    m_delete->setVisible(!rule.builtIn);
    retranslate();
}

// Sets all that depends on the language or on whether the rule is on, so it serves both a language
// change and a new rule.
void SmartCountRuleCard::retranslate()
{
    const QColor text = currentAppTheme().colors.onSurface;
    // A rule that is off is read at half strength.
    const double strength = m_rule.enabled ? 1.0 : 0.5;
    m_title->setText(translateRuleText(m_rule.title));
    m_when->setText(translateRuleText(m_rule.when));
    m_when->setVisible(!m_rule.when.isEmpty());
    setTextColour(m_title, withOpacity(text, strength));
    // The description is fainter than the name: 0.7 for a rule that is on and 0.7 * 0.5 = 0.35 for
    // one that is off.
    setTextColour(m_when, withOpacity(text, 0.7 * strength));
    // The labels are replaced in place, which keeps the items' data and the current choice.
    for (int i = 0; i < m_copies->count(); ++i)
        m_copies->setItemText(i, smartCountCopiesLabel(SmartCountCopies(m_copies->itemData(i).toInt())));
    m_edit->setToolTip(tv::tr(u"עריכה"_s));
    m_delete->setToolTip(tv::tr(u"מחיקה"_s));
    // This replaces the whole style sheet set by iconButton(), so the zero padding has to be
    // repeated.
    m_delete->setStyleSheet(u"QPushButton { padding: 0; color: %1; }"_s.arg(currentAppTheme().colors.error.name()));
}

// ---- The page

SmartCountRulesPage::SmartCountRulesPage(SmartCountSettingsStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(u"smartCountRulesPage"_s);
    const AppColorScheme &c = currentAppTheme().colors;
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(u"rulesTopBar"_s);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    m_back = iconButton(0xE5C4, "backButton", bar);
    m_back->setFont(materialIconFont(24));
    m_back->setFixedSize(40, 40);
    // There may be no navigator, in which case the button does nothing.
    connect(m_back, &QPushButton::clicked, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    m_title = new TextLabel(bar);
    m_title->setObjectName(u"rulesTitle"_s);
    m_title->setFont(pixelFont(font(), 18, QFont::DemiBold));
    m_restore = new ChromeButton(ChromeButton::Kind::text, kRestoreIcon, 18, QString(), bar);
    m_restore->setObjectName(u"restoreDefaults"_s);
    barRow->addWidget(m_back);
    barRow->addWidget(m_title, 1);
    barRow->addWidget(m_restore);
    page->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"rulesScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    page->addWidget(m_scroll, 1);
    // It has no parent until setWidget() below hands it to the scroll area, which then owns it.
    auto *centre = new QWidget;
    auto *centring = new QHBoxLayout(centre);
    // The add button floats over the bottom of the scroll area; the large lower margin lets the
    // last field scroll up from under it.
    centring->setContentsMargins(16, 16, 16, 96);
    auto *column = new QWidget(centre);
    column->setObjectName(u"rulesColumn"_s);
    column->setMaximumWidth(kMaxColumnWidth);
    centring->addStretch(1);
    // With stretches of 1, 1000 and 1 the column takes nearly all the width: of 1002 free pixels
    // each side gets about 1. Once the column reaches kMaxColumnWidth the two sides share the rest
    // equally, which centres it.
    centring->addWidget(column, 1000);
    centring->addStretch(1);
    auto *items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);

    auto *infoBox = new Surface(withOpacity(c.primary, 0.08), column);
    auto *infoRow = new QHBoxLayout(infoBox);
    infoRow->setContentsMargins(14, 12, 14, 12);
    auto *infoIcon = new QLabel(materialIcon(kInfoIcon), infoBox);
    infoIcon->setFont(materialIconFont(22));
    setTextColour(infoIcon, c.primary);
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    m_info = wrappedLabel(infoBox, "rulesInfo");
    infoRow->addWidget(m_info, 1);
    items->addWidget(infoBox);

    const auto heading = [column](const char *name) {
        TextLabel *label = wrappedLabel(column, name);
        label->setFont(pixelFont(label->font(), 15, QFont::Bold));
        return label;
    };
    m_rulesHeading = heading("rulesHeading");
    items->addWidget(m_rulesHeading);
    // The cards have a layout of their own, so rebuild() can append to it without knowing what
    // stands above or below.
    m_cardsColumn = new QVBoxLayout;
    m_cardsColumn->setSpacing(8);
    items->addLayout(m_cardsColumn);

    m_pairAdults = new SettingsSwitchCard(kCoupleIcon, column);
    m_pairAdults->setObjectName(u"pairAdultsCard"_s);
    items->addWidget(m_pairAdults);
    // copyWith() is given only the changed field, and it starts from the store's settings at the
    // time of the click rather than from a copy held by the page.
    connect(m_pairAdults, &SettingsSwitchCard::toggled, this,
            [this](bool on) { m_store.save(m_store.settings().copyWith({.pairAdults = on})); });

    m_unsureHeading = heading("unsureHeading");
    items->addWidget(m_unsureHeading);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_unsure = new QButtonGroup(this);
    m_unsure->setExclusive(true);
    for (SmartCountUnsure unsure : {SmartCountUnsure::more, SmartCountUnsure::fewer}) {
        auto *segment = new QPushButton(column);
        segment->setObjectName(unsure == SmartCountUnsure::more ? u"unsureMore"_s : u"unsureFewer"_s);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setMinimumHeight(40);
        segment->setStyleSheet(
            u"QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 0; "
            u"padding: 8px 16px; } QPushButton:checked { background: %3; color: %4; }"_s.arg(
                c.onSurface.name(), withOpacity(c.outline, 0.6).name(QColor::HexArgb), c.secondaryContainer.name(),
                c.onSecondaryContainer.name()));
        // The enum value is the id, which the click handler and rebuild() convert back and forth.
        m_unsure->addButton(segment, int(unsure));
        m_unsureButtons << segment;
        segments->addWidget(segment, 1);
    }
    items->addLayout(segments);
    // The signal also comes when the segment already chosen is clicked; the comparison avoids a
    // save that changes nothing.
    connect(m_unsure, &QButtonGroup::idClicked, this, [this](int id) {
        const auto unsure = SmartCountUnsure(id);
        if (unsure != m_store.settings().unsure)
            m_store.save(m_store.settings().copyWith({.unsure = unsure}));
    });
    m_unsureNote = wrappedLabel(column, "unsureNote");
    m_unsureNote->setFont(pixelFont(font(), 12));
    setTextColour(m_unsureNote, withOpacity(c.onSurface, 0.6));
    items->addWidget(m_unsureNote);

    m_extraHeading = heading("extraHeading");
    items->addWidget(m_extraHeading);
    m_extra = new QPlainTextEdit(column);
    m_extra->setObjectName(u"extraInstructions"_s);
    m_extra->setTabChangesFocus(true);
    m_extra->setFixedHeight(QFontMetrics(m_extra->font()).lineSpacing() * 3 + 16);
    // Connected before the stored text is put in below, so that text is held to the limit as well.
    limitPlainTextLength(m_extra, kExtraMaxLength);
    m_extra->installEventFilter(this);
    items->addWidget(m_extra);
    items->addStretch(1);
    m_scroll->setWidget(centre);

    // The button is a direct child of the page and in no layout, so placeAddButton() must set its
    // place whenever the page's size, the label or the text direction changes.
    m_add = new ChromeButton(ChromeButton::Kind::actionChip, kAddIcon, 20, QString(), this);
    m_add->setObjectName(u"addRule"_s);
    m_add->raise();

    // The returned task is dropped here and for the editor below; the coroutine carries on by
    // itself and checks after its wait that the page still exists.
    connect(m_restore, &QAbstractButton::clicked, this, [this] { restoreDefaults(); });
    connect(m_add, &QAbstractButton::clicked, this, [this] { openRuleEditor(std::nullopt); });
    connect(&m_store, &SmartCountSettingsStore::changed, this, &SmartCountRulesPage::rebuild);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &SmartCountRulesPage::retranslate);
    // A press anywhere else ends the typing of the extra text.
    qApp->installEventFilter(this);

    // This needs every widget above to exist, as it sets all their texts and runs rebuild(). The
    // second rebuild() below makes the cards follow the settings as they stand after load().
    retranslate();
    m_extra->setPlainText(m_store.load().extra);
    rebuild();
}

// The child widgets are still alive in this body, since the base class deletes them afterwards, so
// the text can be read and a rebuild set off by the save can still run.
SmartCountRulesPage::~SmartCountRulesPage()
{
    qApp->removeEventFilter(this);
    // Leaving the page keeps what was typed.
    saveExtraInstructions();
}

QList<SmartCountRuleCard *> SmartCountRulesPage::ruleCards() const
{
    return m_cards;
}

// The list is stored as a whole; adding, replacing and deleting all pass through here.
void SmartCountRulesPage::saveRules(const QList<SmartCountRule> &rules)
{
    m_store.save(m_store.settings().copyWith({.rules = rules}));
}

// Finds the rule by its id, so the place in the list is kept. If the id is gone, for example
// because the rule was removed while its editor was open, the list stays as it was and the edit is
// dropped.
void SmartCountRulesPage::replaceRule(const SmartCountRule &rule)
{
    QList<SmartCountRule> rules = m_store.settings().rules;
    for (SmartCountRule &r : rules) {
        if (r.id == rule.id)
            r = rule;
    }
    saveRules(rules);
}

// Once saveRules() has run, rebuild() may have given the calling card a different rule, so the
// argument is used only before it.
void SmartCountRulesPage::deleteRule(const SmartCountRule &rule)
{
    QList<SmartCountRule> rules = m_store.settings().rules;
    rules.removeIf([&rule](const SmartCountRule &r) { return r.id == rule.id; });
    saveRules(rules);
}

// Opens the editor for an existing rule, or for a new one when rule is empty, and stores what
// comes back.
QCoro::Task<> SmartCountRulesPage::openRuleEditor(std::optional<SmartCountRule> rule)
{
    QPointer<SmartCountRulesPage> self(this);
    // Must be read before the rule is moved into the call below.
    const bool adding = !rule;
    const std::optional<SmartCountRule> result = co_await showSmartCountRuleEditor(this, std::move(rule));
    // The page can be closed while the editor is open, so nothing of it may be touched before this
    // check. An empty result means a cancel.
    if (!self || !result)
        co_return;
    // The list is read only now, so changes made during the wait are kept. A new rule goes to the
    // end.
    if (adding)
        self->saveRules(self->m_store.settings().rules + QList<SmartCountRule> {*result});
    else
        self->replaceRule(*result);
}

// Stores the trimmed text but leaves the field as typed, so the user's cursor and spaces aren't
// disturbed. Comparing first lets this be called from several places without needless saves.
void SmartCountRulesPage::saveExtraInstructions()
{
    const QString extra = m_extra->toPlainText().trimmed();
    if (extra != m_store.settings().extra)
        m_store.save(m_store.settings().copyWith({.extra = extra}));
}

// Asks first, then resets both the store and the extra text field.
QCoro::Task<> SmartCountRulesPage::restoreDefaults()
{
    QPointer<SmartCountRulesPage> self(this);
    const bool restore = co_await showConfirmDialog(
        this, tv::tr(u"לשחזר את ברירת המחדל?"_s),
        tv::tr(u"החוקים שהוספתם וההנחיות הנוספות יימחקו, והחוקים המוכנים יחזרו לנוסח המקורי."_s), tv::tr(u"ביטול"_s),
        tv::tr(u"שחזור"_s));
    if (!self || !restore)
        co_return;
    self->m_store.restoreDefaults();
    // rebuild() doesn't write to this field, so it is emptied by hand. Otherwise the old text
    // would be saved again when the field loses focus or the page closes.
    self->m_extra->setPlainText(QString());
}

// Runs for the events of the whole application, as the page is installed as a filter on it. It
// only watches: the base class returns false, so each event goes on to its target.
bool SmartCountRulesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_extra && event->type() == QEvent::FocusOut) {
        // A focus change can arrive here twice, through the field's own filter and the
        // application's; once the store holds the text, the second call finds no difference.
        saveExtraInstructions();
    } else if (event->type() == QEvent::MouseButtonPress && m_extra->hasFocus()) {
        // A press on a widget that takes no focus leaves the field focused, so FocusOut alone
        // would miss it. Presses are also seen on objects that aren't widgets, such as the window
        // object, and the cast skips those.
        auto *target = qobject_cast<QWidget *>(watched);
        // The text area inside the field is a child widget of it, so a press there counts as
        // inside and doesn't save.
        if (target && target != m_extra && !m_extra->isAncestorOf(target))
            saveExtraInstructions();
    }
    return QWidget::eventFilter(watched, event);
}

void SmartCountRulesPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Puts the button 16 pixels from the bottom and from the side where lines end: the left in
// right-to-left text, else the right. On a page 800 wide, a button of 120 gets x = 800 - 120 - 16
// = 664.
void SmartCountRulesPage::placeAddButton()
{
    const QSize size = m_add->sizeHint();
    const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - size.width() - 16;
    m_add->setGeometry(x, height() - size.height() - 16, size.width(), size.height());
    m_add->raise();
}

// Brings the widgets in line with the store. It can run at any time and any number of times, since
// it reuses what is there.
void SmartCountRulesPage::rebuild()
{
    const SmartCountSettings &settings = m_store.settings();
    // Cards are kept by place and take their rule; cards past the end go
    // later, since the click that removed a rule may come from one of them.
    while (m_cards.size() < settings.rules.size()) {
        auto *card = new SmartCountRuleCard(this);
        m_cardsColumn->addWidget(card);
        // The handlers ask the card for its rule at the time of the click, because a card's rule
        // changes when the list shifts.
        connect(card, &SmartCountRuleCard::enabledToggled, this,
                [this, card](bool on) { replaceRule(card->rule().copyWith({.enabled = on})); });
        connect(card, &SmartCountRuleCard::copiesChosen, this, [this, card](SmartCountCopies copies) {
            // The list reports a choice even when it is the one already set.
            if (copies != card->rule().copies)
                replaceRule(card->rule().copyWith({.copies = copies}));
        });
        connect(card, &SmartCountRuleCard::editRequested, this, [this, card] { openRuleEditor(card->rule()); });
        connect(card, &SmartCountRuleCard::deleteRequested, this, [this, card] { deleteRule(card->rule()); });
        m_cards << card;
    }
    // The last card goes, whichever rule was deleted. With rules A, B and C, deleting B removes
    // the third card and the second one then takes C.
    while (m_cards.size() > settings.rules.size()) {
        SmartCountRuleCard *card = m_cards.takeLast();
        card->hide();
        m_cardsColumn->removeWidget(card);
        card->deleteLater();
    }
    // Both loops are done, so there are as many cards as rules and each index is valid.
    for (qsizetype i = 0; i < settings.rules.size(); ++i)
        m_cards[i]->setRule(settings.rules[i]);

    m_pairAdults->setChecked(settings.pairAdults);
    // Checking a segment from code doesn't emit idClicked, so this can't start another save.
    if (QAbstractButton *segment = m_unsure->button(int(settings.unsure)))
        segment->setChecked(true);
    const QColor glyphColour = currentAppTheme().colors.primary;
    for (QAbstractButton *segment : std::as_const(m_unsureButtons)) {
        const bool more = m_unsure->id(segment) == int(SmartCountUnsure::more);
        // The chosen segment carries the check mark.
        const char32_t icon = segment->isChecked() ? kCheckIcon : (more ? kMoreIcon : kFewerIcon);
        segment->setText(more ? tv::tr(u"עדיף עותק נוסף"_s) : tv::tr(u"עדיף פחות עותקים"_s));
        // The property remembers which glyph was drawn, so the icon is made anew only when it
        // changes. Before the first run it reads as 0, which matches none of the glyphs.
        if (segment->property("glyph").toUInt() != uint(icon)) {
            segment->setProperty("glyph", uint(icon));
            segment->setIcon(glyphIcon(icon, glyphColour));
        }
    }
}

// Sets every text of the page for the current language, and the layout direction with it.
void SmartCountRulesPage::retranslate()
{
    setLayoutDirection(appTextDirection());
    m_title->setText(tv::tr(u"הגדרות ספירת עותקים לפי סוגי התמונות"_s));
    m_back->setToolTip(tv::tr(u"חזרה"_s));
    // The glyph depends on the text direction, so this replaces the one given in the constructor.
    m_back->setText(materialIcon(appTextDirection() == Qt::RightToLeft ? 0xE5C8 : 0xE5C4));
    m_restore->setText(tv::tr(u"שחזור ברירת מחדל"_s));
    m_restore->updateGeometry();
    // One literal: the text table's check reads tv::tr literals whole.
    // clang-format off
    m_info->setText(tv::tr(u"ה-AI מחלק את האנשים בכל תמונה לקבוצות לפי החוקים כאן, וכל חוק קובע כמה עותקים הקבוצה מקבלת. למשל: 2 זוגות בתמונה = 2 עותקים, משפחה עם ילדים = עותק אחד, 5 חברים = 5 עותקים."_s));
    // clang-format on
    m_rulesHeading->setText(tv::tr(u"סוגי תמונות וכמה עותקים כל אחד מקבל"_s));
    m_pairAdults->setTexts(
        tv::tr(u"גבר ואישה שעומדים זה ליד זה = זוג (עותק אחד)"_s),
        tv::tr(u"גם בלי חיבוק — למשל הורי הכלה בצד אחד והורי החתן בצד השני: חתן וכלה + 2 זוגות הורים = 3 עותקים."_s));
    m_unsureHeading->setText(tv::tr(u"כשה-AI לא בטוח אם אנשים שייכים יחד"_s));
    m_unsureNote->setText(tv::tr(u"מומלץ \"עדיף עותק נוסף\": מגנט מיותר עדיף על אורח שנשאר בלי."_s));
    m_extraHeading->setText(tv::tr(u"הנחיות נוספות ל-AI"_s));
    m_extra->setPlaceholderText(
        tv::tr(u"למשל: \"בבר מצווה כל ילד מקבל עותק משלו\" או \"צלמים ומלצרים לא מקבלים עותק\""_s));
    m_add->setText(tv::tr(u"חוק חדש"_s));
    for (SmartCountRuleCard *card : std::as_const(m_cards))
        card->retranslate();
    // The segments get their labels in rebuild(), so a language change needs it too. The add
    // button's new label can change its width, hence the placing after it.
    rebuild();
    placeAddButton();
}

QCoro::Task<> openSmartCountRulesPage()
{
    co_await AppRoot::openRouteAndWait(routes::smartCountRules);
}

// The store is captured by reference and must live as long as the route can be opened. Each
// opening makes a new page.
void registerSmartCountRulesRoute(RouteTable &routes, SmartCountSettingsStore &store)
{
    routes.add(routes::smartCountRules, [&store] { return new SmartCountRulesPage(store); });
}

} // namespace tv
