/*
 * Builds the panel that adds, lists and edits a collage's captions, and keeps it in step with the
 * controller. The controller owns the data: a control takes a copy of the selected caption,
 * changes it and hands it back, and the controller's change signal then leads to refresh(), which
 * rewrites the rows and controls. Typing and size drags are wrapped in a gesture, so many small
 * updates count as one step. The text field needs most care, because refresh() must not disturb it
 * while the user types. Fonts arrive later through coroutines that may outlive the panel.
 */
#include "app/collage/captions_panel.h"

#include "app/collage/collage_controller.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/clock.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

const QList<std::uint32_t> &captionPalette()
{
    // Values are ARGB with the alpha in the top byte, and every entry is opaque.
    static const QList<std::uint32_t> palette {0xFFFFFFFFu, 0xFF222222u, 0xFFC9A96Eu, 0xFFE53935u, 0xFFEC407Au,
                                               0xFFFB8C00u, 0xFFFDD835u, 0xFF43A047u, 0xFF1E88E5u, 0xFF8E24AAu};
    return palette;
}

QString captionDateText(const Clock &clock)
{
    // The time comes from the clock passed in, so a test can set the date. It is turned into local
    // time, so around midnight the day can differ from the UTC one.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(u"dd.MM.yyyy"_s);
}

namespace {

// A caption's text on one line: its line breaks read as spaces.
QString flattened(const QString &text)
{
    QString out = text;
    // Must come before the single characters, or a Windows line break would turn into two spaces.
    out.replace(u"\r\n"_s, u" "_s);
    out.replace(u'\n', u' ');
    out.replace(u'\r', u' ');
    out.replace(QChar::LineSeparator, u' ');
    out.replace(QChar::ParagraphSeparator, u' ');
    return out;
}

constexpr int kRowIconWidth = 28;

} // namespace

CaptionRow::CaptionRow(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Text is painted by the row itself, always as plain text.
    m_text = new QLabel(this);
    // The label is never shown. It just stores the flattened text that setLook() compares,
    // paintEvent() draws and text() returns.
    m_text->hide();
    setMinimumHeight(36);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(200);
    // Each step of the animation stores the highlight's strength from 0 to 1, which paintEvent()
    // uses as the opacity of the row's ground.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_highlight = value.toDouble();
        update();
    });
}

void CaptionRow::setLook(const QString &text, bool selected)
{
    const QString flat = flattened(text);
    // The panel calls this for every used row at each change of the collage, so a row that stays
    // the same leaves early and is not repainted.
    if (flat == m_text->text() && selected == m_selected)
        return;
    m_text->setText(flat);
    if (selected != m_selected) {
        m_fade->stop();
        // Starts from the strength shown now, not from 0 or 1. A row deselected when its fade has
        // reached 0.4 goes from 0.4 down to 0 without a jump.
        m_fade->setStartValue(m_highlight);
        m_fade->setEndValue(selected ? 1.0 : 0.0);
        m_fade->start();
    }
    m_selected = selected;
    update();
}

QString CaptionRow::text() const
{
    return m_text->text();
}

void CaptionRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the row and released outside does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void CaptionRow::paintEvent(QPaintEvent *)
{
    const AppColorScheme &colors = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_highlight > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.primaryContainer, m_highlight));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The icon stands at the start of the reading direction; the text box below leaves room for it
    // on that same side.
    const QRect iconBox
        = rtl ? QRect(width() - kRowIconWidth - 4, 0, kRowIconWidth, height()) : QRect(4, 0, kRowIconWidth, height());
    p.setPen(m_selected ? colors.onPrimaryContainer : colors.onSurfaceVariant);
    p.setFont(materialIconFont(18));
    p.drawText(iconBox, Qt::AlignCenter, materialIcon(0xE262));

    // Two lines at most, the second cut with an ellipsis.
    const QRect textBox = rect().adjusted(rtl ? 8 : kRowIconWidth + 8, 6, rtl ? -(kRowIconWidth + 8) : -8, -6);
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text->text(), font());
    QTextOption option;
    option.setTextDirection(layoutDirection());
    option.setAlignment(Qt::AlignLeading | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // The layout is used to find the line breaks, and the strings are drawn separately below. An
    // empty text yields no valid line or a blank one, and either way nothing is visible.
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's start and length are read, because it decides
        // where the line breaks.
        line.setLineWidth(textBox.width());
        QString part = m_text->text().mid(line.textStart(), line.textLength());
        // When the second line does not reach the end of the text, it is replaced by the whole
        // remainder, shortened to fit. Cutting just the wrapped part would show no ellipsis, since
        // that part already fits.
        if (n == 1 && line.textStart() + line.textLength() < m_text->text().size())
            part = metrics.elidedText(m_text->text().mid(line.textStart()), Qt::ElideRight, textBox.width());
        lines << part.trimmed();
    }
    layout.endLayout();
    p.setPen(m_selected ? colors.onPrimaryContainer : colors.onSurface);
    p.setFont(font());
    // Centres the block of lines, so one line sits in the middle and two share the space evenly.
    int y = textBox.top() + (textBox.height() - int(lines.size()) * metrics.height()) / 2;
    for (const QString &line : lines) {
        const QRect lineBox(textBox.left(), y, textBox.width(), metrics.height());
        p.drawText(lineBox, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += metrics.height();
    }
}

CaptionsPanel::CaptionsPanel(CollageController &controller, SystemFontsService *fonts, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_fonts(fonts)
    , m_clock(clock)
{
    QVBoxLayout *column = scrollingColumn(this);
    QWidget *body = column->parentWidget();
    column->setSpacing(8);

    m_add = new QPushButton(tv::tr(u"הוספת כיתוב"_s), body);
    column->addWidget(m_add);
    auto *quick = new QWidget(body);
    auto *quickRow = new FlowLayout(6, 6, quick);
    // The empty entry stands for the date button, whose label is worked out once, when the panel
    // is built.
    for (const QString &text : {tv::tr(u"מזל טוב!"_s), tv::tr(u"יום הולדת שמח"_s), QString()}) {
        auto *button = new QPushButton(text.isEmpty() ? captionDateText(m_clock) : text, quick);
        quickRow->addWidget(button);
        m_quick.push_back(button);
        const bool isDate = text.isEmpty();
        connect(button, &QPushButton::clicked, this, [this, text, isDate] {
            // Today's date as it is when the button is pressed.
            m_controller.addCaption(isDate ? captionDateText(m_clock) : text);
        });
    }
    column->addWidget(quick);

    m_listHeading = sectionHeading(tv::tr(u"כיתובים בקולאז׳"_s), body);
    column->addWidget(m_listHeading);
    m_rowsBox = new QWidget(body);
    auto *rowsColumn = new QVBoxLayout(m_rowsBox);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    column->addWidget(m_rowsBox);
    m_hint = new QLabel(body);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_editor = new QWidget(body);
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 8, 0, 0);
    editor->addWidget(sectionHeading(tv::tr(u"עריכת כיתוב"_s), m_editor));
    m_text = new QPlainTextEdit(m_editor);
    m_text->setPlaceholderText(tv::tr(u"הקלידו טקסט…"_s));
    m_text->setTabChangesFocus(true);
    // A caption reads in the page's direction, whatever its first letter.
    QTextOption paragraph = m_text->document()->defaultTextOption();
    paragraph.setTextDirection(appTextDirection());
    paragraph.setAlignment(Qt::AlignLeading);
    m_text->document()->setDefaultTextOption(paragraph);
    // One line high at first, growing with the text up to three; beyond
    // that the field scrolls.
    const auto fitHeight = [this] {
        // The layout of a plain text edit gives the document's height in lines, not pixels, so it
        // can be clamped to 1..3 and multiplied by the line spacing. Five wrapped lines give a
        // field three lines high.
        const int lines = std::clamp(int(std::ceil(m_text->document()->size().height())), 1, 3);
        m_text->setFixedHeight(lines * m_text->fontMetrics().lineSpacing() + 14);
    };
    connect(m_text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_text, fitHeight);
    fitHeight();
    // Lets eventFilter() see the field lose focus, which is what closes a typing run.
    m_text->installEventFilter(this);
    editor->addWidget(m_text);
    editor->addWidget(new QLabel(tv::tr(u"פונט"_s), m_editor));
    m_font = new QComboBox(m_editor);
    m_font->addItem(tv::tr(u"ברירת מחדל"_s));
    editor->addWidget(m_font);
    editor->addWidget(new QLabel(tv::tr(u"גודל"_s), m_editor));
    // The same range as the clamp in refresh(); change both together.
    m_size = new ContinuousSlider(0.02, 0.4, m_editor);
    editor->addWidget(m_size);
    auto *toggleBox = new QWidget(m_editor);
    auto *toggles = new FlowLayout(6, 6, toggleBox);
    m_bold = new ChoiceChip(tv::tr(u"מודגש"_s), toggleBox);
    m_shadow = new ChoiceChip(tv::tr(u"צל"_s), toggleBox);
    m_backing = new ChoiceChip(tv::tr(u"רקע"_s), toggleBox);
    m_centre = new QPushButton(tv::tr(u"מרכוז"_s), toggleBox);
    for (QPushButton *button : {m_bold, m_shadow, m_backing, m_centre})
        toggles->addWidget(button);
    editor->addWidget(toggleBox);
    editor->addWidget(sectionHeading(tv::tr(u"צבע"_s), m_editor));
    m_colors = new ColorSwatchRow(captionPalette(), tv::tr(u"צבע מותאם"_s), m_editor);
    editor->addWidget(m_colors);
    m_delete = new QPushButton(tv::tr(u"מחיקת הכיתוב"_s), m_editor);
    QPalette danger = m_delete->palette();
    danger.setColor(QPalette::ButtonText, currentAppTheme().colors.error);
    m_delete->setPalette(danger);
    editor->addWidget(m_delete);
    column->addWidget(m_editor);
    column->addStretch(1);

    connect(m_add, &QPushButton::clicked, this, &CaptionsPanel::addRequested);
    connect(m_text, &QPlainTextEdit::textChanged, this, &CaptionsPanel::onTextEdited);
    // The activated signal comes from a user's choice and not from setCurrentIndex(), so refresh()
    // can set the box without starting another font change.
    connect(m_font, &QComboBox::activated, this, [this](int index) {
        // The coroutine starts running at the call and goes on after this task object is gone, so
        // the handler need not wait for it.
        QCoro::Task<> choose = chooseFont(index);
        Q_UNUSED(choose);
    });
    // The drag's start and end enclose its many moves, which are sent without undo steps of their
    // own. The whole drag is then one step.
    connect(m_size, &ContinuousSlider::dragStarted, this, [this] { m_controller.beginGesture(); });
    connect(m_size, &ContinuousSlider::dragMoved, this,
            [this](double fs) { editSelected([fs](CollageCaption &c) { c.fs = fs; }, false); });
    connect(m_size, &ContinuousSlider::dragEnded, this, [this] { m_controller.endGesture(); });
    // The toggles flip the value in the caption, not the chip's look; the chip follows when
    // refresh() reads the caption back.
    connect(m_bold, &QPushButton::clicked, this, [this] { editSelected([](CollageCaption &c) { c.bold = !c.bold; }); });
    connect(m_shadow, &QPushButton::clicked, this,
            [this] { editSelected([](CollageCaption &c) { c.shadow = !c.shadow; }); });
    connect(m_backing, &QPushButton::clicked, this, [this] { editSelected([](CollageCaption &c) { c.bg = !c.bg; }); });
    connect(m_centre, &QPushButton::clicked, this, [this] { editSelected([](CollageCaption &c) { c.cx = 0.5; }); });
    connect(m_colors, &ColorSwatchRow::colorChosen, this,
            [this](std::uint32_t argb) { editSelected([argb](CollageCaption &c) { c.color = argb; }); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (const std::optional<CollageCaption> caption = m_controller.selectedCaption())
            m_controller.removeCaption(caption->id);
    });
    connect(&m_controller, &CollageController::changed, this, &CaptionsPanel::refresh);
    // Fills the panel at once, before the font families are known. loadFamilies() refreshes again
    // when they arrive.
    refresh();
    QCoro::Task<> families = loadFamilies();
    Q_UNUSED(families);
}

CaptionsPanel::~CaptionsPanel()
{
    // A typing run still open when the panel goes is one step as it stands;
    // an emptied caption stays then.
    if (m_typing)
        m_controller.endGesture();
}

std::vector<CaptionRow *> CaptionsPanel::rows() const
{
    // Rows are kept for reuse and hidden when there are fewer captions, so m_rows can be longer
    // than the list on screen.
    std::vector<CaptionRow *> shown;
    for (CaptionRow *row : m_rows) {
        if (!row->isHidden())
            shown.push_back(row);
    }
    return shown;
}

template<typename F> void CaptionsPanel::editSelected(F &&change, bool recordUndo)
{
    // The change is made to a copy, and updateCaption() passes it to the controller. With no
    // caption selected nothing happens. recordUndo is false for updates within a gesture that is
    // already open.
    std::optional<CollageCaption> caption = m_controller.selectedCaption();
    if (!caption)
        return;
    change(*caption);
    m_controller.updateCaption(*caption, recordUndo);
}

// Brings every part of the panel in line with the controller. It runs at construction, on each
// change signal and once the font list is there, so it must give the same result however often it
// is called.
void CaptionsPanel::refresh()
{
    const ProjectPtr &project = m_controller.project();
    const QList<CollageCaption> texts = project ? project->texts() : QList<CollageCaption> {};
    const std::optional<CollageCaption> selected = m_controller.selectedCaption();

    m_listHeading->setVisible(!texts.isEmpty());
    m_rowsBox->setVisible(!texts.isEmpty());
    // Rows are added when needed and never removed. After going from five captions to two, three
    // rows stay hidden until they are needed again.
    while (m_rows.size() < size_t(texts.size())) {
        auto *row = new CaptionRow(m_rowsBox);
        const size_t index = m_rows.size();
        // The handler holds the row's position and not a caption's id, because a reused row shows
        // different captions over time. The id is looked up at the click, and the range check
        // covers a list that has become shorter.
        connect(row, &CaptionRow::clicked, this, [this, index] {
            const ProjectPtr &now = m_controller.project();
            if (now && qsizetype(index) < now->texts().size())
                m_controller.selectCaption(now->texts().at(qsizetype(index)).id);
        });
        m_rowsBox->layout()->addWidget(row);
        m_rows.push_back(row);
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const bool used = qsizetype(i) < texts.size();
        m_rows[i]->setVisible(used);
        if (used)
            m_rows[i]->setLook(texts.at(qsizetype(i)).text, selected && texts.at(qsizetype(i)).id == selected->id);
    }

    m_hint->setVisible(!selected);
    m_hint->setText(texts.isEmpty() ? tv::tr(u"הוסיפו כיתוב — שם, תאריך או ברכה. אפשר לגרור אותו על הקולאז׳."_s)
                                    : tv::tr(u"בחרו כיתוב כדי לערוך אותו"_s));
    m_editor->setVisible(selected.has_value());
    // Also called with no selection, which empties the field and forgets the last id, so selecting
    // the same caption again fills it afresh.
    syncTextField(selected ? std::optional(selected->id) : std::nullopt, selected ? selected->text : QString());
    if (!selected)
        return;
    // Entry 0 is the default font, so family k stands at k + 1. A font that is not in the list, or
    // a list that has not arrived yet, gives -1 and shows the default entry, while the caption
    // keeps its font name.
    const int fontIndex = selected->font ? int(m_fontFamilies.indexOf(*selected->font)) : -1;
    m_font->setCurrentIndex(fontIndex >= 0 ? fontIndex + 1 : 0);
    // A size outside the slider's range is shown at the nearer end: 0.5 appears as 0.4.
    m_size->setValueF(std::clamp(selected->fs, 0.02, 0.4));
    static_cast<ChoiceChip *>(m_bold)->setChosen(selected->bold);
    static_cast<ChoiceChip *>(m_shadow)->setChosen(selected->shadow);
    static_cast<ChoiceChip *>(m_backing)->setChosen(selected->bg);
    m_colors->setSelected(selected->color);
}

void CaptionsPanel::syncTextField(const std::optional<QString> &id, const QString &text)
{
    // The field is rewritten when another caption is selected, or when the text differs while the
    // field has no focus, as after an undo from elsewhere. During typing neither holds. Rewriting
    // it then would throw the cursor back to the start and clear the field's own undo history.
    const bool otherCaption = id != m_syncedCaptionId;
    const bool changedElsewhere = !m_text->hasFocus() && m_text->toPlainText() != text;
    if (!otherCaption && !changedElsewhere)
        return;
    m_syncedCaptionId = id;
    // setPlainText() emits textChanged, and the flag makes onTextEdited() ignore it. Without it,
    // filling the field would count as typing and open a gesture.
    m_filling = true;
    m_text->setPlainText(text);
    m_filling = false;
}

void CaptionsPanel::onTextEdited()
{
    if (m_filling)
        return;
    std::optional<CollageCaption> caption = m_controller.selectedCaption();
    // The first edit opens the run and notes which caption it began with; later edits join it. The
    // gesture has to be open before updateCaption() below, which sends each keystroke without an
    // undo step of its own.
    if (!m_typing) {
        m_typing = true;
        m_typingCaptionId = caption ? std::optional(caption->id) : std::nullopt;
        m_controller.beginGesture();
    }
    if (!caption)
        return;
    caption->text = m_text->toPlainText();
    m_controller.updateCaption(*caption, false);
}

void CaptionsPanel::endTypingRun()
{
    if (!m_typing)
        return;
    // Cleared before the caption may be removed, so if that removal makes the field lose focus,
    // the nested call finds no open run and does not end the gesture twice.
    m_typing = false;
    const ProjectPtr &project = m_controller.project();
    if (project && m_typingCaptionId) {
        for (const CollageCaption &caption : project->texts()) {
            // A caption left with nothing but white space is dropped. That happens before
            // endGesture() and without its own undo step, so typing and removal form one step. The
            // loop stops right after, as the list it walks may have changed.
            if (caption.id == *m_typingCaptionId && caption.text.trimmed().isEmpty()) {
                m_controller.removeCaption(caption.id, false);
                break;
            }
        }
    }
    m_typingCaptionId.reset();
    m_controller.endGesture();
}

bool CaptionsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it still goes on to the field, which handles its focus loss as
    // usual.
    if (watched == m_text && event->type() == QEvent::FocusOut)
        endTypingRun();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> CaptionsPanel::chooseFont(int index)
{
    // The panel can be destroyed while the font loads, so after the wait this guard is checked
    // before any member is touched.
    QPointer<CaptionsPanel> self(this);
    std::optional<QString> family;
    // Index 0 leaves the family empty, which puts the caption back on the default font. For the
    // others the list is one behind the box: entry 3 is family 2.
    if (index > 0 && index - 1 < m_fontFamilies.size())
        family = m_fontFamilies.at(index - 1);
    // A file that does not load still names the caption's font; the
    // service has logged why.
    if (family && m_fonts) {
        QCoro::Task<bool> loading = m_fonts->ensureLoaded(*family);
        co_await loading;
        if (!self)
            co_return;
    }
    // Read after the wait, since a copy taken before it would overwrite edits made while the font
    // was loading.
    std::optional<CollageCaption> caption = m_controller.selectedCaption();
    if (!caption)
        co_return;
    caption->font = family;
    m_controller.updateCaption(*caption);
}

QCoro::Task<> CaptionsPanel::loadFamilies()
{
    // With no font service the box keeps its single default entry.
    if (!m_fonts)
        co_return;
    QPointer<CaptionsPanel> self(this);
    QCoro::Task<QStringList> listing = m_fonts->listFamilies();
    const QStringList families = co_await listing;
    if (!self)
        co_return;
    // The list and the box's entries must keep the same order, as refresh() and chooseFont()
    // convert between them by an offset of one. Both are filled before refresh(), which can now
    // find the selected caption's font and show it.
    m_fontFamilies = families;
    m_font->addItems(families);
    refresh();
}

} // namespace tv
