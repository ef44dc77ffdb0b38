/*
 * Builds the settings page, a top bar over a scrolling column of cards, and the about dialog. The
 * cards defined here share one painted box and turn mouse releases into signals or callbacks,
 * which the screen ties to a route, the maintenance coroutines and the dialog. A language change
 * arrives through isEnglishNotifier and makes the screen, the language card and the display mode
 * row set their texts again. A tap on a mode tile writes to the theme store, and the tiles are
 * marked again from the store's changed signal, not by the tap itself.
 */
#include "app/shell/settings_screen.h"

#include "app/core/diagnostics_report.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_root.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"
#include "app/shell/route_table.h"
#include "app/shell/theme_settings_store.h"
#include "app/shell/window_buttons.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// These are code points of the icon font, so a label shows the right picture only with
// materialIconFont set; iconLabel does both.
constexpr char32_t kLanguageGlyph = 0xE894;
constexpr char32_t kCheckGlyph = 0xE5CA;
constexpr char32_t kCountGlyph = 0xE8EF; // list numbered
constexpr char32_t kCleanGlyph = 0xE16C; // cleaning
constexpr char32_t kDiagnosticsGlyph = 0xE868; // bug report
constexpr char32_t kInfoGlyph = 0xE88E;
constexpr char32_t kChevronRight = 0xE5CC;
constexpr char32_t kChevronLeft = 0xE5CB;

// The chevron points in the reading direction.
char32_t chevronGlyph(Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? kChevronLeft : kChevronRight;
}

// This name and the address below go into translated texts as arguments, so the translations need
// only the {0} placeholder.
const QString kProductName = u"Tessavora"_s;
const QString kMakerAddress = u"www.tessavora.com"_s;

char32_t modeGlyph(ThemeModeSetting mode)
{
    // Without a default case the compiler can warn when a mode is added and has no glyph; the
    // return after the switch serves values outside the enum.
    switch (mode) {
    case ThemeModeSetting::system:
        return 0xE1AB; // brightness auto
    case ThemeModeSetting::light:
        return 0xE518; // light mode
    case ThemeModeSetting::dark:
        return 0xE51C; // dark mode
    }
    return 0;
}

// Works on a copy of base, so the family and the other traits of the widget's font are kept.
QFont pixelFont(const QFont &base, int pixels, int weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(qtWeight(weight));
    return f;
}

// Changes one role in a copy of the widget's palette and sets it back, which leaves the other
// roles as they were.
void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

TextLabel *iconLabel(char32_t glyph, int size, QWidget *parent)
{
    auto *label = new TextLabel(materialIcon(glyph), parent);
    label->setFont(materialIconFont(size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A tile of one display mode; marked while it is the current mode.
class ModeTile : public QWidget
{
public:
    // Title and description stay empty and the check unset until setCurrent is called;
    // DisplayModeRow does that at the end of its constructor.
    ModeTile(ThemeModeSetting mode, QWidget *parent)
        : QWidget(parent)
        , m_mode(mode)
        , m_icon(iconLabel(modeGlyph(mode), 22, this))
        , m_title(new TextLabel(this))
        , m_description(new TextLabel(this))
        , m_check(iconLabel(kCheckGlyph, 20, this))
    {
        // DisplayModeRow::rebuild finds the current tile by comparing this name, so the prefix and
        // the use of storedText must stay the same in both places.
        setObjectName(u"modeTile_"_s + storedText(mode));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title->setObjectName(u"modeTileTitle"_s);
        m_description->setFont(pixelFont(font(), 12, 400));
        texts->addWidget(m_title);
        texts->addWidget(m_description);
        row->addLayout(texts, 1);
        m_check->setObjectName(u"modeTileCheck"_s);
        row->addWidget(m_check);
    }

    // Refreshes texts, colours and the mark together, so one call serves a new mode and a new
    // language alike. It has to run on the tile that loses the mark as well as on the one that
    // gains it.
    void setCurrent(bool current)
    {
        const AppColorScheme &c = currentAppTheme().colors;
        m_current = current;
        setTextColour(m_icon, current ? c.primary : c.onSurfaceVariant);
        m_title->setText(themeModeTitle(m_mode));
        m_title->setFont(pixelFont(font(), 14, current ? 600 : 500));
        m_description->setText(themeModeDescription(m_mode));
        setTextColour(m_description, withOpacity(c.onSurface, 0.7));
        setTextColour(m_check, c.primary);
        m_check->setVisible(current);
        update();
    }
    bool isCurrent() const { return m_current; }

    // May be left empty; the release handler tests it before the call.
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = m_current ? 2 : 1;
        QPainterPath box;
        // A pen straddles its path, so the inset is half the pen width: 1 px for the current
        // tile's 2 px border and 0.5 px for the others' 1 px border. Without it the outer half of
        // the stroke would be cut off.
        box.addRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 10, 10);
        p.setPen(QPen(m_current ? c.primary : withOpacity(c.outline, 0.3), w));
        p.drawPath(box);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tile that took the press also gets the release, wherever the cursor is by then, so
        // the rect test lets the user cancel by dragging out.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap();
    }

private:
    ThemeModeSetting m_mode;
    TextLabel *m_icon;
    TextLabel *m_title;
    TextLabel *m_description;
    TextLabel *m_check;
    // Written by setCurrent and read by paintEvent, which picks the border's width and colour from
    // it.
    bool m_current = false;
};

} // namespace

// ---- Cards

SettingsCard::SettingsCard(QWidget *parent)
    : QFrame(parent)
{
}

// The card classes below inherit this box and only add their content. The colours are read at each
// paint, so a repaint is enough for the box to take up a new theme.
void SettingsCard::paintEvent(QPaintEvent *)
{
    const AppColorScheme &c = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(box, c.surfaceContainerLow);
    p.setPen(QPen(withOpacity(c.outline, 0.2), 1));
    p.drawPath(box);
}

SettingsSwitchCard::SettingsSwitchCard(char32_t icon, QWidget *parent)
    : SettingsCard(parent)
    , m_title(new TextLabel(this))
    , m_subtitle(new TextLabel(this))
    , m_switch(new QCheckBox(this))
{
    const AppColorScheme &c = currentAppTheme().colors;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto *iconBox = iconLabel(icon, 24, this);
    setTextColour(iconBox, c.primary);
    row->addWidget(iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(u"switchCardTitle"_s);
    m_subtitle->setObjectName(u"switchCardSubtitle"_s);
    m_title->setFont(pixelFont(font(), 15, 600));
    m_subtitle->setFont(pixelFont(font(), 12, 400));
    m_subtitle->setWordWrap(true);
    setTextColour(m_subtitle, withOpacity(c.onSurface, 0.7));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_switch->setObjectName(u"settingsSwitch"_s);
    m_switch->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_switch);
    // clicked comes from the user and from click(), but not from setChecked, so toggled reports a
    // choice and not a value set by the program.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) { emit toggled(on); });
}

void SettingsSwitchCard::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void SettingsSwitchCard::setChecked(bool on)
{
    // Here the card only mirrors a value decided elsewhere, so the checkbox's own signals stay
    // silent until the function returns.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
}

bool SettingsSwitchCard::isChecked() const
{
    return m_switch->isChecked();
}

void SettingsSwitchCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A click beside the checkbox counts as one on it. click() flips the state and emits clicked,
    // so toggled goes out just as for a direct click; setChecked would stay silent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->click();
}

LanguageCard::LanguageCard(QWidget *parent)
    : SettingsSwitchCard(kLanguageGlyph, parent)
{
    setObjectName(u"languageCard"_s);
    // The switch stores the language; the card follows the notifier, so a
    // switch made elsewhere shows here too.
    connect(this, &SettingsSwitchCard::toggled, this, [](bool english) { setAppLanguage(english); });
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &LanguageCard::refresh);
    // The notifier only tells of changes, so the value it holds now has to be read once here.
    refresh();
}

void LanguageCard::refresh()
{
    const bool english = isEnglishNotifier().value();
    // Written in both languages on purpose: whoever cannot read the current
    // one still finds the switch.
    setTexts(english ? u"Language"_s : u"שפה"_s, english ? u"English"_s : u"עברית"_s);
    // setChecked does not emit toggled, so following the notifier cannot call setAppLanguage
    // again.
    setChecked(english);
}

// The store may be null: the system tile is then marked and taps do nothing.
DisplayModeRow::DisplayModeRow(ThemeSettingsStore *store, QWidget *parent)
    : SettingsCard(parent)
    , m_store(store)
    , m_title(new TextLabel(this))
    , m_subtitle(new TextLabel(this))
{
    setObjectName(u"displayModeRow"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    m_title->setFont(pixelFont(font(), 15, 600));
    m_subtitle->setFont(pixelFont(font(), 12, 400));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // The order of this list is the order of the tiles on screen.
    for (ThemeModeSetting mode : {ThemeModeSetting::system, ThemeModeSetting::light, ThemeModeSetting::dark}) {
        auto *tile = new ModeTile(mode, this);
        // Each callback holds a QPointer, so a tap after the store is destroyed finds null and
        // returns.
        QPointer<ThemeSettingsStore> store(m_store);
        tile->onTap = [store, mode] {
            if (!store)
                return;
            // The store does nothing for the mode it already has.
            store->setThemeMode(mode);
        };
        column->addWidget(tile);
        m_tiles << tile;
    }
    if (m_store)
        connect(m_store, &ThemeSettingsStore::changed, this, &DisplayModeRow::rebuild);
    // The tiles' titles and descriptions depend on the language, so a language change takes the
    // same path as a change of mode.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &DisplayModeRow::rebuild);
    rebuild();
}

// Makes no new widgets: it sets the texts again and passes every tile through setCurrent. The
// counter also includes the call from the constructor.
void DisplayModeRow::rebuild()
{
    ++m_rebuilds;
    m_title->setText(tv::tr(u"מצב תצוגה"_s));
    m_subtitle->setText(tv::tr(u"בחר בין מצב בהיר, כהה או אוטומטי"_s));
    setTextColour(m_subtitle, withOpacity(currentAppTheme().colors.onSurface, 0.7));
    const ThemeModeSetting current = m_store ? m_store->mode() : ThemeModeSetting::system;
    // The cast holds because the constructor puts ModeTile objects into m_tiles; another widget
    // type in that list would break it. Exactly the tile whose name carries the stored text of the
    // current mode is marked, and the others are cleared.
    for (QWidget *tile : std::as_const(m_tiles))
        static_cast<ModeTile *>(tile)->setCurrent(tile->objectName() == u"modeTile_"_s + storedText(current));
}

// Texts are not set here; the owner gives them through setTexts, and again after a language
// change.
SettingsActionRow::SettingsActionRow(char32_t icon, QColor accent, QWidget *parent)
    : SettingsCard(parent)
    , m_title(new TextLabel(this))
    , m_subtitle(new TextLabel(this))
    , m_chevron(iconLabel(chevronGlyph(layoutDirection()), 22, this))
{
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto *iconBox = new QFrame(this);
    iconBox->setFixedSize(40, 40);
    // The accent fills the box at alpha 26 of 255, about a tenth: an accent of (255, 152, 0)
    // becomes rgba(255, 152, 0, 26).
    iconBox->setStyleSheet(u"QFrame { background: rgba(%1, %2, %3, 26); border-radius: 10px; }"_s.arg(accent.red())
                               .arg(accent.green())
                               .arg(accent.blue()));
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    auto *glyph = iconLabel(icon, 22, iconBox);
    // The box's QFrame rule also reaches children derived from QFrame, such as a QLabel, and would
    // lay the tint a second time behind the glyph.
    glyph->setStyleSheet(u"background: transparent;"_s);
    setTextColour(glyph, accent);
    iconLayout->addWidget(glyph);
    row->addWidget(iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setFont(pixelFont(font(), 15, 600));
    m_subtitle->setFont(pixelFont(font(), 12, 400));
    m_subtitle->setWordWrap(true);
    setTextColour(m_subtitle, withOpacity(currentAppTheme().colors.onSurface, 0.7));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    setTextColour(m_chevron, withOpacity(currentAppTheme().colors.onSurface, 0.5));
    row->addWidget(m_chevron);
}

void SettingsActionRow::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

void SettingsActionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

void SettingsActionRow::changeEvent(QEvent *event)
{
    // The constructor picked the chevron for the direction at that time. The screen sets its own
    // direction in retranslate, Qt passes it down to the rows, and the chevron turns here.
    if (event->type() == QEvent::LayoutDirectionChange)
        m_chevron->setText(materialIcon(chevronGlyph(layoutDirection())));
    SettingsCard::changeEvent(event);
}

// ---- The page

SettingsScreen::SettingsScreen(SettingsScreenLinks links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_topBar(new QWidget(this))
    , m_back(new QPushButton(m_topBar))
    , m_title(new TextLabel(m_topBar))
    , m_scroll(new QScrollArea(this))
    , m_column(new QWidget)
{
    setObjectName(u"settingsScreen"_s);
    // The maintenance actions use the screen's preferences unless the links name others for them.
    // This must come before a row can be tapped, since the actions copy these links when they
    // start.
    if (!m_links.maintenance.prefs)
        m_links.maintenance.prefs = m_links.prefs;
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The page's own bar: back, the title, and the window's buttons (the
    // window has no system frame).
    m_topBar->setObjectName(u"settingsTopBar"_s);
    m_topBar->setFixedHeight(56);
    auto *bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(8, 0, 0, 0);
    m_back->setObjectName(u"backButton"_s);
    m_back->setFlat(true);
    m_back->setFont(materialIconFont(24));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setMinimumSize(40, 40);
    // The navigator is looked up at the click, not stored, and without one the button does
    // nothing.
    connect(m_back, &QPushButton::clicked, this, [] {
        if (AppRoot *root = AppRoot::navigator())
            root->pop();
    });
    m_title->setObjectName(u"settingsTitle"_s);
    m_title->setFont(pixelFont(font(), 18, 600));
    bar->addWidget(m_back);
    bar->addWidget(m_title);
    bar->addStretch(1);
    auto *windowButtons = new WindowButtons(m_topBar);
    // A direction set on the widget itself is not replaced by the parent's, so the window buttons
    // keep their order when the page turns right to left.
    windowButtons->setLayoutDirection(Qt::LeftToRight);
    bar->addWidget(windowButtons);
    page->addWidget(m_topBar);

    m_scroll->setObjectName(u"settingsScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scrolled widget takes the width of the view, which the centring below depends on.
    m_scroll->setWidgetResizable(true);
    page->addWidget(m_scroll, 1);
    // The column is centred and at most 720 px wide; a narrower window gives
    // it the window's width.
    auto *centre = new QWidget;
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    centring->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the column nearly all the width while it is
    // below its maximum: in 500 px the sides get about half a pixel each. Above the maximum the
    // sides share the rest, so 1000 px leaves 140 px on each side of a 720 px column.
    centring->addWidget(m_column, 1000);
    centring->addStretch(1);
    m_column->setMaximumWidth(kMaxColumnWidth);

    m_column->setObjectName(u"settingsColumn"_s);
    auto *items = new QVBoxLayout(m_column);
    items->setContentsMargins(0, 16, 0, 16);
    items->setSpacing(16);
    items->addWidget(new LanguageCard(m_column));
    items->addWidget(new DisplayModeRow(m_links.theme, m_column));
    // The function is optional. It gets the column as the parent for its cards, and they are
    // placed between the display mode and the action rows in the order returned.
    if (m_links.copySettingCards) {
        for (QWidget *card : m_links.copySettingCards(m_column))
            items->addWidget(card);
    }
    // This accent comes from the theme, while the three rows after it have fixed colours.
    m_rulesRow = new SettingsActionRow(kCountGlyph, currentAppTheme().colors.primary, m_column);
    m_rulesRow->setObjectName(u"copyCountRulesRow"_s);
    m_clearRow = new SettingsActionRow(kCleanGlyph, QColor(255, 152, 0), m_column);
    m_clearRow->setObjectName(u"clearLocalDataRow"_s);
    m_diagnosticsRow = new SettingsActionRow(kDiagnosticsGlyph, QColor(0, 150, 136), m_column);
    m_diagnosticsRow->setObjectName(u"exportDiagnosticsRow"_s);
    m_aboutRow = new SettingsActionRow(kInfoGlyph, QColor(158, 158, 158), m_column);
    m_aboutRow->setObjectName(u"aboutRow"_s);
    // The order here is the order on screen; the stretch after the rows keeps the cards at the top
    // when the view is taller than they are.
    for (SettingsActionRow *row : {m_rulesRow, m_clearRow, m_diagnosticsRow, m_aboutRow})
        items->addWidget(row);
    items->addStretch(1);
    // The scroll area takes ownership of centre and with it the column, which was created without
    // a parent and joined centre through the layout.
    m_scroll->setWidget(centre);

    connect(m_rulesRow, &SettingsActionRow::tapped, this, &SettingsScreen::openCopyCountRules);
    // The returned task is dropped. A QCoro coroutine starts at once and runs to its end without
    // being awaited, so the slot returns while the question is still open.
    connect(m_clearRow, &SettingsActionRow::tapped, this, [this] { clearLocalData(); });
    connect(m_diagnosticsRow, &SettingsActionRow::tapped, this, [this] { exportDiagnostics(); });
    connect(m_aboutRow, &SettingsActionRow::tapped, this, &SettingsScreen::showAbout);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &SettingsScreen::retranslate);
    // Gives the title, the back button and the four rows their first texts, so it has to come
    // after all of them exist.
    retranslate();
}

// Sets only what the screen owns; the language card and the display mode row listen to the same
// notifier and refresh themselves.
void SettingsScreen::retranslate()
{
    // The page turns with the language at once, also while the root has not
    // yet passed the new direction down.
    setLayoutDirection(appTextDirection());
    m_title->setText(tv::tr(u"הגדרות"_s));
    m_back->setToolTip(tv::tr(u"חזרה"_s));
    // The arrow points back against the reading direction.
    m_back->setText(materialIcon(appTextDirection() == Qt::RightToLeft ? 0xE5C8 : 0xE5C4));
    m_rulesRow->setTexts(tv::tr(u"הגדרות ספירת עותקים לפי סוגי התמונות"_s),
                         tv::tr(u"זוג, משפחה, חברים ותמונות כפולות"_s));
    m_clearRow->setTexts(tv::tr(u"ניקוי נתונים מקומיים"_s),
                         tv::tr(u"נקה קאש, נתונים זמניים והעדפות (דורש פתיחה מחדש)"_s));
    m_diagnosticsRow->setTexts(tv::tr(u"ייצוא דיאגנוסטיקה"_s), tv::tr(u"ייצוא פרטי מערכת, גרסה וסטטוס לקובץ"_s));
    m_aboutRow->setTexts(tv::tr(u"אודות"_s), tv::tr(u"מידע על האפליקציה וגרסה"_s));
}

void SettingsScreen::openCopyCountRules()
{
    if (AppRoot *root = AppRoot::navigator())
        root->pushNamed(routes::smartCountRules);
}

QCoro::Task<> SettingsScreen::clearLocalData()
{
    // The tv:: prefix is needed because the member of the same name hides the free function.
    // Nothing follows the wait, as the page may be gone by then.
    co_await tv::clearLocalData(this, m_links.maintenance);
}

QCoro::Task<> SettingsScreen::exportDiagnostics()
{
    // The callee receives its own copy of the links and watches the page through a QPointer, so
    // this body needs no guard as long as it does not use the screen after the wait.
    co_await exportDiagnosticsReport(this, m_links.maintenance);
}

void SettingsScreen::showAbout()
{
    // The task is dropped here too, and the dialog's coroutine goes on by itself.
    showAppAboutDialog(this);
}

QCoro::Task<> showAppAboutDialog(QWidget *parent)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(u"appAboutDialog"_s);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    // Adds one label under the previous ones, so the order of calls is the order in the dialog.
    // The label is returned so that the caller can change its font, direction or palette.
    const auto line = [dialog, column](const QString &text, const char *name, Qt::Alignment align) {
        QLabel *label = plainDialogLabel(text, dialog);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(align);
        column->addWidget(label);
        return label;
    };
    QLabel *title = line(tv::tr(u"אודות {0}"_s, {kProductName}), "aboutTitle", Qt::AlignCenter);
    title->setFont(pixelFont(title->font(), 18, 700));
    line(tv::tr(u"גרסה {0}"_s, {QString::fromLatin1(kAppEditionVersion)}), "aboutVersion", Qt::AlignCenter);
    auto *divider = new QFrame(dialog);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    line(tv::tr(u"פותח עבור צלמי מגנטים מקצועיים"_s), "aboutPurpose", Qt::AlignCenter);
    line(tv::tr(u"מפתח: {0}"_s, {kMakerAddress}), "aboutDeveloper", Qt::AlignCenter);
    for (const QString &text : {u"© 2026 Tessavora"_s, u"All rights reserved."_s}) {
        // Both labels get the same object name, so a lookup by name has to ask for all matches to
        // reach the second one.
        QLabel *rights = line(text, "aboutRights", Qt::AlignCenter);
        // In a right-to-left dialog the closing full stop of an English sentence would jump to its
        // left end.
        rights->setLayoutDirection(Qt::LeftToRight);
        QPalette p = rights->palette();
        // Fades the colour the label already has, so the line stays in keeping with the dialog's
        // own text colour.
        p.setColor(QPalette::WindowText, withOpacity(p.color(QPalette::WindowText), 0.6));
        rights->setPalette(p);
    }
    QPushButton *close = dialogButton(tv::tr(u"סגור"_s), kDialogActionButton, true, dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // The dialog must be complete before this line, since the coroutine waits here and does
    // nothing afterwards.
    co_await runDialog(dialog);
}

} // namespace tv
