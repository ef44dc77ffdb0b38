/*
 * Turns print settings into figures, labels and choices, and shows them in sidebar sections built
 * from Qt widgets. The upper part is plain functions without widget state: page counts, cut mark
 * strokes, margin parsing and rounding, paper ranking and quality bands. The sections below call
 * these functions both to show a value and to read one back. Setters push values into the controls
 * without emitting the sections' own signals, while a user's click, choice or typing emits a
 * signal. Toggles and choices therefore follow the owner, which must hand the new value back
 * through the setter. Sections that depend on width switch arrangement on each resize.
 */
#include "app/printui/print_sidebar_sections.h"

#include "app/core/text_label.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

// --- Rules ---

std::optional<PrintSummary> printSummary(int rows, int columns, const QList<ImageItem> &photos)
{
    // Photos with a zero or negative count add nothing, so they cannot lower the total.
    int total = 0;
    for (const ImageItem &photo : photos) {
        if (photo.duplicateCount() > 0)
            total += photo.duplicateCount();
    }
    const int capacity = rows * columns;
    // Rows and columns are tested one by one because two negative numbers would give a positive
    // capacity. Past this line the division below has a divisor of at least 1.
    if (rows <= 0 || columns <= 0 || capacity <= 0 || total <= 0)
        return std::nullopt;
    // Rounds up in whole numbers. With 2 rows, 3 columns and 13 copies the capacity is 6, pages
    // are (13 + 5) / 6 = 3, and 3 * 6 - 13 = 5 places stay free on the last page.
    const int pages = (total + capacity - 1) / capacity;
    return PrintSummary {total, capacity, pages, pages * capacity - total};
}

// Reads the strength back from a stored colour name, ignoring case. Any name not listed, the empty
// one included, counts as strong. The names that cutMarkStrokeOf gives out must map back to the
// same strength here, or the choice would jump after the user picks it.
CutMarkStrength cutMarkStrengthOf(const QString &colorName)
{
    const QString name = colorName.toLower();
    if (name == u"verylightgray"_s || name == u"verylightgrey"_s || name == u"lightgray"_s || name == u"lightgrey"_s)
        return CutMarkStrength::weak;
    if (name == u"gray"_s || name == u"grey"_s)
        return CutMarkStrength::medium;
    return CutMarkStrength::strong;
}

// The strong case leaves the switch and takes the return at the end, which also gives a value for
// a number outside the enum. Medium and strong share the width 0.2, so only the colour tells them
// apart.
CutMarkStroke cutMarkStrokeOf(CutMarkStrength strength)
{
    switch (strength) {
    case CutMarkStrength::weak:
        return {0.15, u"lightGray"_s};
    case CutMarkStrength::medium:
        return {0.2, u"gray"_s};
    case CutMarkStrength::strong:
        break;
    }
    return {0.2, u"darkGray"_s};
}

// Keeps the longest start of the text that still looks like a number with up to two decimals:
// "12.345" gives "12.34" and "12a5" gives "12". Each part of the pattern may be empty, so there is
// always a match, and text starting with a letter gives an empty string. The size of the number is
// not limited here; clampMargin does that.
QString marginInputFilter(const QString &typed)
{
    static const QRegularExpression kept(u"^[0-9]*\\.?[0-9]{0,2}"_s);
    return kept.match(typed).captured(0);
}

double marginValueOf(const QString &text, double current)
{
    bool ok = false;
    const double value = QString(text).replace(u',', u'.').toDouble(&ok);
    return ok && std::isfinite(value) ? value : current;
}

// The one place that holds the allowed range, 0 to 30 mm; typing, Enter and the step buttons all
// pass through it.
double clampMargin(double mm)
{
    return std::clamp(mm, 0.0, 30.0);
}

// QString::number writes a point whatever the system's locale, so marginToTenth can read the text
// back.
QString marginText(double mm)
{
    return QString::number(mm, 'f', 1);
}

double marginToTenth(double mm)
{
    return marginText(clampMargin(mm)).toDouble();
}

// Moves by half a millimetre, then rounds to the nearest half. From 12.3 a step up gives 12.8,
// doubled 25.6, rounded 26, so 13.0; a step down gives 11.8, 23.6, 24, so 12.0. At the ends of the
// range the clamp holds the value, so a step down from 0 stays 0.
double marginStep(double mm, bool up)
{
    // Halves away from zero (std::round), so every step lands on 0.5.
    return clampMargin(std::round((mm + (up ? 0.5 : -0.5)) * 2) / 2);
}

namespace {

// Ranks a paper by the first listed word found anywhere in its id or name, so a lower rank means
// nearer the top. When several words occur, the earlier one in the list wins. Papers without a
// match get 10, which is behind the last word's index 8.
int paperRank(const PaperSize &paper)
{
    static const QStringList words
        = {u"a6"_s, u"a5"_s, u"a4"_s, u"4x6"_s, u"10x15"_s, u"5x7"_s, u"6x8"_s, u"8x10"_s, u"letter"_s};
    const QString text = (paper.id + u' ' + paper.name).toLower();
    for (int i = 0; i < words.size(); ++i) {
        if (text.contains(words[i]))
            return i;
    }
    return 10;
}

// The limit is inclusive: a target of 100 accepts 92 to 108.
bool near(int side, int target)
{
    return std::abs(side - target) <= 8;
}

} // namespace

// Orders by rank, then puts the default paper first among equal ranks, then the smaller area. The
// sort is stable, so papers equal in all three keep the order they came in. Being the default does
// not lift a paper above a better rank.
std::vector<PaperSize> quickPaperList(const std::vector<PaperSize> &papers)
{
    std::vector<PaperSize> sorted = papers;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PaperSize &a, const PaperSize &b) {
        const int ra = paperRank(a);
        const int rb = paperRank(b);
        if (ra != rb)
            return ra < rb;
        if (a.isDefault != b.isDefault)
            return a.isDefault;
        // Widened before multiplying, so a large sheet's area cannot overflow an int and upset the
        // sort.
        return qint64(a.width) * a.height < qint64(b.width) * b.height;
    });
    // The cut comes after the sort and may drop the selected paper; quickPaperEntries puts that
    // one back.
    if (sorted.size() > 12)
        sorted.resize(12);
    return sorted;
}

// Compares the short and the long side, so a sheet gets the same round label in either
// orientation: 102 by 152 and 152 by 102 both read "10x15 cm". The short side's ranges do not
// overlap, so the order of the tests does not matter.
QString paperSizeLabel(const PaperSize &paper)
{
    const int s = std::min(paper.width, paper.height);
    const int l = std::max(paper.width, paper.height);
    if (near(s, 100) && near(l, 150))
        return u"10x15 cm"_s;
    if (near(s, 130) && near(l, 180))
        return u"13x18 cm"_s;
    if (near(s, 150) && near(l, 200))
        return u"15x20 cm"_s;
    if (near(s, 200) && near(l, 300))
        return u"20x30 cm"_s;
    // Other sizes keep width before height, and whole-number division drops the part below a
    // centimetre: 210 by 297 reads "21×29 cm".
    return QString::number(paper.width / 10) + u'×' + QString::number(paper.height / 10) + u" cm"_s;
}

// The size is a run of its own so that its figures keep their order inside a right-to-left line.
QString paperEntryText(const PaperSize &paper)
{
    return nameRun(paper.name) + u" ("_s + leftToRightRun(paperSizeLabel(paper)) + u')';
}

// Pairs the quick list with the row to show as current, where -1 means no selection. Papers are
// matched by id alone.
QuickPaperEntries quickPaperEntries(const std::vector<PaperSize> &papers, const std::optional<PaperSize> &selected)
{
    QuickPaperEntries entries {quickPaperList(papers), -1};
    if (!selected)
        return entries;
    const auto it = std::find_if(entries.papers.begin(), entries.papers.end(),
                                 [&](const PaperSize &paper) { return paper.id == selected->id; });
    if (it != entries.papers.end()) {
        entries.current = int(it - entries.papers.begin());
    } else {
        // A selected paper missing from the list goes in front, so the picker can always show it;
        // the list may then hold 13 entries instead of 12.
        entries.papers.insert(entries.papers.begin(), *selected);
        entries.current = 0;
    }
    return entries;
}

// Sorts any dpi into a band: below 440 is standard, 440 to 579 is pro, 580 and up is ultra. The
// values from printQualityValues, 300, 450 and 600, each fall into their own band, so a picked
// quality shows as itself again.
PrintQualityChoice printQualityOf(int dpi)
{
    if (dpi < 440)
        return PrintQualityChoice::standard;
    return dpi < 580 ? PrintQualityChoice::pro : PrintQualityChoice::ultra;
}

// The second figure is the JPEG quality that goes out together with the dpi.
PrintQualityValues printQualityValues(PrintQualityChoice choice)
{
    switch (choice) {
    case PrintQualityChoice::standard:
        return {300, 95};
    case PrintQualityChoice::pro:
        return {450, 95};
    case PrintQualityChoice::ultra:
        break;
    }
    return {600, 97};
}

// --- Views ---

namespace {

// The arrangement of a section before its first resize: the sidebar's inner
// width.
constexpr int kInitialWidth = 240;

// The side padding of a margin field's text.
constexpr int kMarginFieldPadding = 6;

// Builds a caption above a choice and adds the pair with stretch 1, so two pairs in one row share
// its width equally. The widgets are made without a parent; they get one when the layout they sit
// in belongs to a widget.
QComboBox *labelledChoice(QBoxLayout *into, const QString &label)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(2);
    auto *caption = new TextLabel(label);
    caption->setFont(currentAppTheme().text.labelSmall.font());
    auto *choice = new ElidingComboBox;
    // The sidebar's width holds; long entries are cut, never widen it.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(3);
    caption->setBuddy(choice);
    // The caption goes with its choice when a section hides it.
    choice->setProperty("caption", QVariant::fromValue<QObject *>(caption));
    box->addWidget(caption);
    box->addWidget(choice);
    into->addLayout(box, 1);
    return choice;
}

QString tickText(bool on)
{
    return on ? u"☑"_s : u"☐"_s;
}

// A check box's caption on one line, cut with an ellipsis to the width the
// box has; the box never asks for more.
void setElidedCaption(QCheckBox *box, const QString &caption, int width)
{
    // Ignored lets the layout make the box narrower than its text. A caller that wants another
    // policy must set it after this call, as the wide arrangement of the cut marks does.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An empty caption keeps the tooltip the box already has, so a box without text still explains
    // itself.
    box->setToolTip(caption.isEmpty() ? box->toolTip() : caption);
    const int room = std::max(0, width - box->iconSize().width() - 12);
    box->setText(box->fontMetrics().elidedText(caption, Qt::ElideRight, room));
}

} // namespace

QRect ElidingComboBox::fieldRect(const QStyleOptionComboBox &option) const
{
    // The style draws the label one pixel in from each side of the field.
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

// Gives the text as paintEvent draws it, cut to the same field width; the two must use the same
// measure to agree.
QString ElidingComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, fieldRect(option).width());
}

// Draws the frame and arrow first and the label over them, replacing the base class's painting so
// that the label can be cut with an ellipsis.
void ElidingComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only this copy of the option is changed; the item's full text stays in the box.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, fieldRect(option).width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

PrintSummarySection::PrintSummarySection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"printSummarySection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // setValues addresses these labels by index 0 to 3, so their number and order must match it.
    for (int i = 0; i < 4; ++i) {
        auto *line = new TextLabel;
        line->setWordWrap(true);
        column->addWidget(line);
        m_lines << line;
    }
    // Zero rows give no summary, so the section starts hidden.
    setValues(0, 0, {});
}

// Without a summary the section hides itself and empties its lines, so no old figures remain in
// them.
void PrintSummarySection::setValues(int rows, int columns, const QList<ImageItem> &photos)
{
    const std::optional<PrintSummary> summary = printSummary(rows, columns, photos);
    setVisible(summary.has_value());
    if (!summary) {
        for (QLabel *line : m_lines)
            line->clear();
        return;
    }
    m_lines[0]->setText(tv::tr(u"סה״כ להדפסה: {0}"_s, {QString::number(summary->total)}));
    // The product reads as written in a Hebrew line too ("2×3 = 6", not
    // "6 = 3×2"): the figures and the signs between them are one run.
    const QString capacity
        = QString::number(rows) + u'×' + QString::number(columns) + u" = "_s + QString::number(summary->capacity);
    // The replacement works only while the translated text contains the figures, signs and spaces
    // exactly as in the run built above, for example "2×3 = 6".
    m_lines[1]->setText(tv::tr(u"קיבולת לדף: {0}×{1} = {2}"_s,
                               {QString::number(rows), QString::number(columns), QString::number(summary->capacity)})
                            .replace(capacity, leftToRightRun(capacity)));
    m_lines[2]->setText(tv::tr(u"סה״כ עמודים: {0}"_s, {QString::number(summary->pages)}));
    // Both branches set the text colour, because the label keeps the palette of the previous call.
    QPalette palette = m_lines[3]->palette();
    if (summary->freePlaces > 0) {
        m_lines[3]->setText(tv::tr(u"יש {0} מקומות פנויים בדף האחרון"_s, {QString::number(summary->freePlaces)}));
        palette.setColor(QPalette::WindowText, currentAppTheme().colors.error);
    } else {
        m_lines[3]->setText(tv::tr(u"אין מקומות פנויים — הדפים מלאים"_s));
        palette.setColor(QPalette::WindowText, QColor(0x43, 0xA0, 0x47)); // green 600
    }
    m_lines[3]->setPalette(palette);
}

QStringList PrintSummarySection::lines() const
{
    QStringList out;
    // Asks for the section's own hidden state rather than its visibility on screen, so the lines
    // can be read while a parent is not shown yet.
    if (isHidden())
        return out;
    for (QLabel *line : m_lines)
        out << line->text();
    return out;
}

// Hands the new width to the subclass's arrange, which therefore runs many times and must set
// everything that depends on width each time. The constructors call arrange once themselves, so
// the layout is complete before the first resize.
void WidthAdaptiveSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width());
}

CutMarksSection::CutMarksSection(QWidget *parent)
    : WidthAdaptiveSection(parent)
{
    setObjectName(u"cutMarksSection"_s);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_check = new QCheckBox;
    m_check->setObjectName(u"cutMarksCheck"_s);
    m_check->setToolTip(tv::tr(u"הצג סימני חיתוך"_s));
    m_narrow = new QToolButton;
    m_narrow->setAutoRaise(true);
    m_layout->addWidget(m_check);
    m_layout->addWidget(m_narrow);
    m_strength = labelledChoice(m_layout, tv::tr(u"עוצמה"_s));
    m_strength->setObjectName(u"cutMarksStrength"_s);
    m_strength->addItems({tv::tr(u"חלש"_s), tv::tr(u"בינוני"_s), tv::tr(u"חזק"_s)});
    m_label = nullptr;

    // Uses clicked and not toggled, because setChecked in setValues would emit toggled and send
    // the owner's own value back as a change.
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) { emit showChanged(checked); });
    // The narrow button has no checked state; it asks for the opposite of the last value set.
    // m_show changes only in setValues, so without the owner's answer a second click asks for the
    // same value again.
    connect(m_narrow, &QToolButton::clicked, this, [this] { emit showChanged(!m_show); });
    // The row number is cast to the enum, so the entries must stay in the order weak, medium,
    // strong. One choice emits two signals, the width first and then the colour.
    connect(m_strength, &QComboBox::activated, this, [this](int index) {
        const CutMarkStroke stroke = cutMarkStrokeOf(CutMarkStrength(index));
        emit widthChanged(stroke.widthMm);
        emit colorChanged(stroke.colorName);
    });
    arrange(kInitialWidth);
}

// The width is ignored: the strength shown depends on the colour name alone.
void CutMarksSection::setValues(bool show, double, const QString &colorName)
{
    m_show = show;
    m_check->setChecked(show);
    m_narrow->setText(tickText(show));
    m_strength->setCurrentIndex(int(cutMarkStrengthOf(colorName)));
}

// Three arrangements: from 220 the box has no caption and stands beside the strength choice, from
// 80 to 219 it has its caption and stands above the choice, and below 80 the tick button takes its
// place.
void CutMarksSection::arrange(int width)
{
    const bool wide = width >= 220;
    const bool narrow = width < 80;
    m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // In the middle width the label makes the whole line a tap target.
    setElidedCaption(m_check, !wide && !narrow ? tv::tr(u"הצג גריד חיתוך"_s) : QString(), width);
    // Must follow setElidedCaption, which sets the policy to Ignored. Fixed gives the captionless
    // box just its own size and leaves the rest of the row to the strength choice.
    if (wide)
        m_check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_check->setVisible(!narrow);
    m_narrow->setVisible(narrow);
}

GammaPromptToggle::GammaPromptToggle(QWidget *parent)
    : WidthAdaptiveSection(parent)
{
    setObjectName(u"gammaPromptToggle"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_check = new QCheckBox;
    m_narrow = new QToolButton;
    m_narrow->setAutoRaise(true);
    m_label = nullptr;
    row->addWidget(m_check, 1);
    row->addWidget(m_narrow);
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) { emit changed(checked); });
    // Asks for the opposite of the value last given to setValue; the button itself remembers
    // nothing.
    connect(m_narrow, &QToolButton::clicked, this, [this] { emit changed(!m_value); });
    arrange(kInitialWidth);
}

void GammaPromptToggle::setValue(bool ask)
{
    m_value = ask;
    m_check->setChecked(ask);
    m_narrow->setText(tickText(ask));
}

// Exactly one of the two controls shows at any width, changing over at 80. The caption is cut
// again on every call because the room for it changes.
void GammaPromptToggle::arrange(int width)
{
    setElidedCaption(m_check, tv::tr(u"שאל על תיקון Gamma לפני הדפסה"_s), width);
    m_check->setVisible(width >= 80);
    m_narrow->setVisible(width < 80);
}

RowsColumnsSection::RowsColumnsSection(QWidget *parent)
    : WidthAdaptiveSection(parent)
{
    setObjectName(u"rowsColumnsSection"_s);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_rows = labelledChoice(m_layout, tv::tr(u"שורות"_s));
    m_columns = labelledChoice(m_layout, tv::tr(u"עמודות"_s));
    // The number is stored as item data, so the handlers and setValues work with the count itself
    // and not with the row index, which is one less.
    for (QComboBox *choice : {m_rows, m_columns}) {
        for (int n = 1; n <= 5; ++n)
            choice->addItem(QString::number(n), n);
    }
    connect(m_rows, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit rowsChanged(m_rows->itemData(index).toInt());
    });
    connect(m_columns, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit columnsChanged(m_columns->itemData(index).toInt());
    });
    arrange(kInitialWidth);
}

// findData gives -1 for a number that is not in the list, and index -1 clears the choice. Setting
// the index does not emit activated, so nothing goes back to the owner.
void RowsColumnsSection::setValues(int rows, int columns)
{
    // A value outside 1..5 shows no choice.
    m_rows->setCurrentIndex(m_rows->findData(rows));
    m_columns->setCurrentIndex(m_columns->findData(columns));
}

void RowsColumnsSection::arrange(int width)
{
    m_layout->setDirection(width >= 180 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

MarginField::MarginField(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *caption = new TextLabel(label);
    caption->setFont(currentAppTheme().text.labelSmall.font());
    column->addWidget(caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    m_edit = new QLineEdit;
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Two fields stand side by side in the column beside its scroll bar: the
    // theme's wide side padding and Qt's room for the font's widest glyph
    // would make the pair wider than the column. The field is as wide as
    // its longest value needs.
    m_edit->setStyleSheet(u"QLineEdit { padding-left: %1px; padding-right: %1px; }"_s.arg(kMarginFieldPadding));
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(u"30.00"_s) + 2 * kMarginFieldPadding + 8);
    // A number typed in a Hebrew line would show "12." as ".12"; the value
    // reads left to right and stands at the line's start.
    m_edit->setLayoutDirection(Qt::LeftToRight);
    m_edit->setAlignment(isEnglishNotifier().value() ? Qt::AlignLeft : Qt::AlignRight);
    caption->setBuddy(m_edit);
    row->addWidget(m_edit, 1);
    row->addWidget(new TextLabel(tv::tr(u"מ״מ"_s)));
    auto *steps = new QVBoxLayout;
    steps->setSpacing(0);
    m_up = new QToolButton;
    m_up->setText(u"▲"_s);
    m_down = new QToolButton;
    m_down->setText(u"▼"_s);
    for (QToolButton *b : {m_up, m_down}) {
        b->setAutoRaise(true);
        b->setFixedSize(18, 18);
        steps->addWidget(b);
    }
    row->addLayout(steps);
    column->addLayout(row);

    // textEdited reports only the user's edits; the setText calls in this class do not trigger it,
    // so typed cannot call itself.
    connect(m_edit, &QLineEdit::textEdited, this, &MarginField::typed);
    connect(m_edit, &QLineEdit::returnPressed, this, &MarginField::finished);
    connect(m_up, &QToolButton::clicked, this, [this] { step(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(false); });
}

// Value and text come separately because they may differ while the user types: an emptied field
// still has its last number. Equal text is left alone, since setText would move the cursor to the
// end in the middle of typing.
void MarginField::setValue(double mm, const QString &text)
{
    m_value = mm;
    if (m_edit->text() != text)
        m_edit->setText(text);
}

// Cuts the text to what may be typed but does not tidy it, so the user can go on. For "45.678" the
// field keeps "45.67", while the value emitted with that text is held to 30.
void MarginField::typed(const QString &text)
{
    const QString kept = marginInputFilter(text);
    if (kept != text)
        m_edit->setText(kept);
    m_value = clampMargin(marginValueOf(kept, m_value));
    emit valueChanged(m_value, kept);
}

// Runs on Enter and makes text and value agree: 45.67 becomes 30 and shows "30.0". An empty field
// returns to the last value.
void MarginField::finished()
{
    m_edit->clearFocus();
    m_value = marginToTenth(marginValueOf(m_edit->text(), m_value));
    m_edit->setText(marginText(m_value));
    m_edit->deselect();
    emit valueChanged(m_value, m_edit->text());
}

// Starts from the text in the field, so digits typed just before the click count; text that is no
// number falls back to the last value.
void MarginField::step(bool up)
{
    m_value = marginStep(marginValueOf(m_edit->text(), m_value), up);
    m_edit->setText(marginText(m_value));
    emit valueChanged(m_value, m_edit->text());
}

// Below 56 pixels the step buttons go, leaving the width to the number, and the field gives up its
// minimum height of 44.
void MarginField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool roomy = width() >= 56;
    m_up->setVisible(roomy);
    m_down->setVisible(roomy);
    m_edit->setMinimumHeight(roomy ? 44 : 0);
}

MarginFieldsSection::MarginFieldsSection(QWidget *parent)
    : WidthAdaptiveSection(parent)
{
    setObjectName(u"marginFieldsSection"_s);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_fields[top] = new MarginField(tv::tr(u"עליון"_s));
    m_fields[bottom] = new MarginField(tv::tr(u"תחתון"_s));
    m_fields[right] = new MarginField(tv::tr(u"ימין"_s));
    m_fields[left] = new MarginField(tv::tr(u"שמאל"_s));
    // The list of object names is indexed by side, so it must follow the numeric order of Side,
    // which differs from the order on screen. setValues reads its two arrays by the same index.
    for (int side = top; side <= left; ++side) {
        m_fields[side]->setObjectName(
            QStringList {u"marginTop"_s, u"marginRight"_s, u"marginBottom"_s, u"marginLeft"_s}[side]);
        connect(m_fields[side], &MarginField::valueChanged, this,
                [this, side](double mm, const QString &text) { emit marginChanged(side, mm, text); });
    }
    arrange(kInitialWidth);
}

void MarginFieldsSection::setValues(const std::array<double, 4> &mm, const std::array<QString, 4> &texts)
{
    for (int side = top; side <= left; ++side)
        m_fields[side]->setValue(mm[side], texts[side]);
}

// Places the fields anew for the width. From 220 there are two rows: index 2 of the order, the
// right margin, goes to row 1, column 0. Below that, all four stand in one column. The cast relies
// on the constructor having installed a grid.
void MarginFieldsSection::arrange(int width)
{
    auto *grid = static_cast<QGridLayout *>(layout());
    const std::array<Side, 4> order = {top, bottom, right, left};
    const bool twoRows = width >= 220;
    for (int i = 0; i < 4; ++i) {
        // Takes the field out of its old cell before adding it again; on the first call it is in
        // no cell and nothing happens.
        grid->removeWidget(m_fields[order[i]]);
        if (twoRows)
            grid->addWidget(m_fields[order[i]], i / 2, i % 2);
        else
            grid->addWidget(m_fields[order[i]], i, 0);
    }
}

PaperPickerSection::PaperPickerSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"paperPickerSection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new TextLabel(tv::tr(u"גודל דף"_s));
    QFont titleFont = currentAppTheme().text.titleSmall.font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    // Builds a row of icon and text, stores the text label in the member passed by reference and
    // returns the whole box, so that setLook can hide the icon together with the text.
    auto infoBox = [&](QLabel *&label, const QString &icon) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(6, 4, 6, 4);
        row->addWidget(new TextLabel(icon));
        label = new TextLabel;
        // A queue's paper and printer names can be longer than the column.
        label->setWordWrap(true);
        row->addWidget(label, 1);
        column->addWidget(box);
        return box;
    };
    m_printerBox = infoBox(m_printerName, u"🖨"_s);
    m_printerName->setObjectName(u"paperPickerPrinter"_s);
    m_paperBox = infoBox(m_paperName, QString());
    m_paperName->setObjectName(u"paperPickerPaper"_s);

    m_pick = new QPushButton(u"🖨 "_s + tv::tr(u"בחר מדפסת"_s));
    m_pick->setObjectName(u"choosePrinterButton"_s);
    column->addWidget(m_pick);
    m_printerNotice = new TextLabel;
    m_printerNotice->setObjectName(u"printerNotice"_s);
    m_printerNotice->setWordWrap(true);
    column->addWidget(m_printerNotice);

    auto *loading = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy bar without a percentage.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setFixedHeight(4);
    m_loading = loading;
    column->addWidget(m_loading);

    auto *quickRow = new QVBoxLayout;
    m_quick = labelledChoice(quickRow, tv::tr(u"גודל נייר"_s));
    m_quick->setObjectName(u"quickPaperList"_s);
    m_quick->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    column->addLayout(quickRow);
    m_noPapers = new TextLabel(tv::tr(u"לא נמצאו גדלי נייר עבור מדפסת זו"_s));
    m_noPapers->setWordWrap(true);
    column->addWidget(m_noPapers);

    connect(m_pick, &QPushButton::clicked, this, &PaperPickerSection::openPrinterDialog);
    // The row is looked up in m_entries, so that list and the box's rows must always be filled
    // together, as setLook does.
    connect(m_quick, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(m_entries.papers.size()))
            emit quickPick(m_entries.papers[size_t(index)]);
    });
    m_look.loading = true; // so the first look applies
    setLook({});
}

// An unchanged look returns at once, so the list is not rebuilt needlessly. Otherwise every part
// is set from the look.
void PaperPickerSection::setLook(const PaperPickerLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    m_printerBox->setVisible(!look.printerName.isEmpty());
    m_printerName->setText(look.printerName);
    m_paperBox->setVisible(look.selected.has_value());
    if (look.selected)
        m_paperName->setText(paperEntryText(*look.selected));
    m_printerNotice->setText(look.printerNotice);
    m_printerNotice->setVisible(!look.printerNotice.isEmpty());
    m_loading->setVisible(look.loading);
    const bool list = !look.loading && !look.papers.empty();
    m_quick->setVisible(list);
    // The caption is a separate widget, found through the property labelledChoice stored, and must
    // be hidden along with the list.
    if (QWidget *caption = qobject_cast<QWidget *>(m_quick->property("caption").value<QObject *>()))
        caption->setVisible(list);
    // A printer notice takes the place of this message, so the two do not show together.
    m_noPapers->setVisible(!look.loading && look.papers.empty() && look.printerNotice.isEmpty());

    m_entries = quickPaperEntries(look.papers, look.selected);
    // Clearing and refilling the box changes its current index several times; blocking its signals
    // until the function ends keeps those steps from reaching listeners.
    const QSignalBlocker quiet(m_quick);
    m_quick->clear();
    for (const PaperSize &paper : m_entries.papers)
        m_quick->addItem(paperEntryText(paper));
    // Qt selects the first row when an empty box is filled, so the index is set last, also when it
    // is -1 for no selection.
    m_quick->setCurrentIndex(m_entries.current);
}

PrintQualitySection::PrintQualitySection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"printQualitySection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_choices = labelledChoice(column, tv::tr(u"איכות הדפסה"_s));
    m_choices->setObjectName(u"printQualityChoice"_s);
    m_choices->addItem(tv::tr(u"סטנדרט  —  300 DPI"_s));
    m_choices->addItem(tv::tr(u"Pro (ברירת מחדל)  —  450 DPI"_s));
    m_choices->addItem(u"Ultra  —  600 DPI"_s);
    m_choices->setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    connect(m_choices, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        // The row number becomes the enum value, so the three entries must stay in the order
        // standard, pro, ultra.
        const PrintQualityValues values = printQualityValues(PrintQualityChoice(index));
        emit qualityChanged(values.dpi, values.jpegQuality);
    });
}

// Shows the band the dpi falls in, so 500 shows the 450 entry. The dpi itself is neither changed
// nor sent back.
void PrintQualitySection::setDpi(int dpi)
{
    m_choices->setCurrentIndex(int(printQualityOf(dpi)));
}

SidebarSectionHeader::SidebarSectionHeader(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    m_title = new TextLabel(title);
    QFont font = currentAppTheme().text.titleSmall.font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    // AlignLeading follows the layout direction, so the title starts at the right in a
    // right-to-left layout.
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    column->addWidget(m_title);
}

QString SidebarSectionHeader::title() const
{
    return m_title->text();
}

// The label belongs to the given parent; without one, the caller owns it until a layout or widget
// takes it.
QWidget *colorProfilePlaceholder(QWidget *parent)
{
    auto *label = new TextLabel(tv::tr(u"פרופיל צבע — בקרוב"_s), parent);
    label->setObjectName(u"colorProfilePlaceholder"_s);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(40);
    return label;
}

} // namespace tv
