/*
 * Keeps the picker's data in MagnetSizeDialogState and draws it with MagnetSizeDialog. A click or
 * a save changes the state, the state emits changed, and refresh redraws rows, page, buttons and
 * errors from the state and the manager's sizes. Typed text flows into the state without that
 * signal. The state reaches the user through askDelete and showMessage, both set by the dialog.
 * Picking a row changes only the state; confirmSelection passes the size on and emits confirmed,
 * whose handler stores the result before it accepts the dialog.
 */
#include "app/gallery/magnet_size_dialog.h"

#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Rounds to tenths before formatting, with ties away from zero: 7.25 becomes 72.5, then 73, and
// reads "7.3". 10.04 becomes 100.4, then 100, and reads "10" once the ".0" is cut off.
QString centimetres(double value)
{
    QString text = QString::number(std::round(value * 10) / 10, 'f', 1);
    if (text.endsWith(u".0"_s))
        text.chop(2);
    return text;
}

// The same order of checks for both sides; the texts differ only in the
// side's name.
struct SideTexts
{
    QString required;
    QString positive;
    QString maximum;
    QString minimum;
};

SideTexts sideTexts(MagnetSide side)
{
    if (side == MagnetSide::width)
        return {tv::tr(u"נדרש רוחב"_s), tv::tr(u"רוחב חייב להיות חיובי"_s), tv::tr(u"רוחב מקסימלי: 50 ס\"מ"_s),
                tv::tr(u"רוחב מינימלי: 1 ס\"מ"_s)};
    return {tv::tr(u"נדרש גובה"_s), tv::tr(u"גובה חייב להיות חיובי"_s), tv::tr(u"גובה מקסימלי: 50 ס\"מ"_s),
            tv::tr(u"גובה מינימלי: 1 ס\"מ"_s)};
}

// QString::toDouble reads the C locale whatever the desktop's is.
std::optional<double> parseSide(const QString &text)
{
    // No value means that the text is no finite number. That includes a lone ".", which the side
    // fields let through.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The label starts hidden and empty; showError brings it up. Its colour is read from the theme
// once, here.
QLabel *errorLabel(QWidget *parent)
{
    auto *label = plainDialogLabel(QString(), parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, currentAppTheme().colors.error);
    label->setPalette(palette);
    label->hide();
    return label;
}

// Text and visibility change together, so a field without an error takes no room in the form.
void showError(QLabel *label, const std::optional<QString> &error)
{
    label->setText(error.value_or(QString()));
    label->setVisible(error.has_value());
}

QLineEdit *formField(const QString &hint, const char *name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(hint);
    return field;
}

} // namespace

QString magnetSizeTitle(const MagnetSize &size)
{
    // A custom size is titled by its sides alone; its name appears in the question before a
    // delete.
    if (!size.isCustom)
        return tv::tr(u"{0} ס״מ"_s, {size.name});
    return tv::tr(u"{0}x{1} ס״מ"_s, {centimetres(size.widthCm), centimetres(size.heightCm)});
}

std::optional<QString> validateMagnetName(const QString &text)
{
    // A name of spaces alone counts as missing, in line with saveCustomSize, which trims the name
    // before it builds the size.
    if (text.trimmed().isEmpty())
        return tv::tr(u"נדרש שם למגנט"_s);
    return std::nullopt;
}

// Returns the first check that fails, so the order decides the message: "0" is not positive, "0.5"
// is positive but below the minimum, "50.1" is above the maximum. The limits themselves, 1 and 50,
// pass.
std::optional<QString> validateMagnetSide(MagnetSide side, const QString &text)
{
    const SideTexts texts = sideTexts(side);
    if (text.trimmed().isEmpty())
        return texts.required;
    const std::optional<double> value = parseSide(text);
    // Text that does not parse, such as ".", shares the message for values that are not positive.
    if (!value || !(*value > 0))
        return texts.positive;
    if (*value > 50)
        return texts.maximum;
    if (*value < 1)
        return texts.minimum;
    return std::nullopt;
}

// ---- State

MagnetSizeDialogState::MagnetSizeDialogState(MagnetSizeManager &manager, Options options, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_options(std::move(options))
    , m_selected(m_options.currentSize ? *m_options.currentSize : manager.currentSize())
{
}

void MagnetSizeDialogState::selectSize(const MagnetSize &size)
{
    // The size is copied before changed is emitted. A row passes a reference into the dialog's
    // m_shownSizes, which refresh replaces while that signal is handled.
    m_selected = size;
    m_customEntry = false;
    clearForm();
    emit changed();
}

// The selection stays as it was, so backing out of the form returns to the same chosen row. The
// form opens empty because both ways back to the list clear it.
void MagnetSizeDialogState::openCustomEntry()
{
    m_customEntry = true;
    emit changed();
}

void MagnetSizeDialogState::closeCustomEntry()
{
    m_customEntry = false;
    clearForm();
    emit changed();
}

// Emits nothing itself. Callers emit changed afterwards, and refresh then writes the empty texts
// into the fields in a single pass.
void MagnetSizeDialogState::clearForm()
{
    nameText.clear();
    widthText.clear();
    heightText.clear();
    nameError.reset();
    widthError.reset();
    heightError.reset();
}

void MagnetSizeDialogState::confirmSelection()
{
    if (!m_selected)
        return;
    // The copy makes sure that the manager, the callback and the signal all get the same size,
    // even if one of their handlers changes the selection.
    const MagnetSize size = *m_selected;
    if (m_options.saveAsCurrent)
        m_manager.setCurrentSize(size);
    if (m_options.onSelected)
        m_options.onSelected(size);
    emit confirmed(size);
}

void MagnetSizeDialogState::saveCustomSize()
{
    // All three checks run before any return, so one save marks every wrong field at once.
    nameError = validateMagnetName(nameText);
    widthError = validateMagnetSide(MagnetSide::width, widthText);
    heightError = validateMagnetSide(MagnetSide::height, heightText);
    if (nameError || widthError || heightError) {
        // The form stays open with the typed texts; refresh shows the messages.
        emit changed();
        return;
    }
    // Both sides have a value here, since validateMagnetSide has just parsed the same texts, so
    // the fallback 0 is not used.
    const std::optional<double> width = parseSide(widthText);
    const std::optional<double> height = parseSide(heightText);
    const Result<MagnetSize> built = MagnetSize::custom(nameText.trimmed(), width.value_or(0), height.value_or(0));
    if (!built.isSuccess()) {
        message(tv::tr(u"שגיאה בשמירת מידות: {0}"_s, {built.failure().message}), true);
        // All three errors are empty by now, so this clears messages of an earlier save from the
        // form while the typed texts stay.
        emit changed();
        return;
    }
    using Outcome = MagnetSizeManager::AddedCustomSize::Outcome;
    const MagnetSizeManager::AddedCustomSize added = m_manager.addCustomSize(built.value());
    // A duplicate selects the size already listed, so that the list shows
    // what is chosen and the opener gets a size the manager knows.
    selectSize(added.listed);
    // The size is already selected and the list is back on screen, so a size that could not be
    // saved can still be confirmed. Outcomes other than NotSaved get the success message.
    if (added.outcome == Outcome::NotSaved)
        message(tv::tr(u"שגיאה בשמירת מידות: {0}"_s, {tv::tr(u"המידות נוספו לרשימה אך לא נשמרו"_s)}), true);
    else
        message(tv::tr(u"מידות מותאמות נשמרו בהצלחה"_s), false);
}

// The size is taken by value because the coroutine waits for an answer, and the caller's list of
// sizes may be replaced meanwhile. It is meant for custom sizes only: refresh hides the delete
// button on built-in rows.
QCoro::Task<> MagnetSizeDialogState::deleteCustomSize(MagnetSize size)
{
    // The dialog, which owns this object, can be destroyed while the question is open. No member
    // may be touched after the wait until the guard has been checked.
    QPointer<MagnetSizeDialogState> guard(this);
    // Without an askDelete function the answer is no, and nothing is removed.
    const bool yes = askDelete ? co_await askDelete(size) : false;
    if (!guard || !yes)
        co_return;
    m_manager.removeCustomSize(size.id);
    // The selection must not stay on a size that has left the list, so it falls back to the
    // default one. Deleting another size leaves the selection alone.
    if (m_selected && m_selected->id == size.id)
        m_selected = defaultMagnetSize();
    emit changed();
    message(tv::tr(u"מידות מותאמות נמחקו"_s), false);
}

void MagnetSizeDialogState::message(const QString &text, bool error)
{
    // The text is recorded even when no showMessage is set, so the state can be used without a
    // dialog.
    m_messages << text;
    if (showMessage)
        showMessage(text, error);
}

// ---- Rows

MagnetSizeRow::MagnetSizeRow(QWidget *parent)
    : QFrame(parent)
    , m_radio(new QRadioButton(this))
    , m_title(plainDialogLabel(QString(), this))
    , m_delete(new QToolButton(this))
{
    // applyLook's style sheet finds the row by this name; with another name the border and fill
    // would not apply.
    setObjectName(QString::fromLatin1(kMagnetRowName));
    setCursor(Qt::PointingHandCursor);
    m_radio->setAutoExclusive(false);
    m_title->setWordWrap(false);
    m_delete->setObjectName(QString::fromLatin1(kMagnetRowDeleteName));
    m_delete->setText(materialIcon(0xE872));
    m_delete->setFont(materialIconFont(20));
    m_delete->setAutoRaise(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_radio);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_delete);
    // The radio handles its own mouse events, so a click on it does not reach the row's
    // mouseReleaseEvent and needs this connection.
    connect(m_radio, &QRadioButton::clicked, this, &MagnetSizeRow::picked);
    connect(m_delete, &QToolButton::clicked, this, &MagnetSizeRow::deleteRequested);
    applyLook();
}

// refresh calls this for each shown row on every change. An equal look returns early and spares
// the row a new style sheet.
void MagnetSizeRow::setLook(const Look &look)
{
    if (look == m_look)
        return;
    m_look = look;
    applyLook();
}

void MagnetSizeRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is checked because a release can arrive after the pointer has left the row;
    // sliding off before letting go therefore picks nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit picked();
    QFrame::mouseReleaseEvent(event);
}

void MagnetSizeRow::applyLook()
{
    const AppColorScheme &colors = currentAppTheme().colors;
    m_title->setText(m_look.title);
    // A title such as "7.5x10 ס״מ" reads as left-to-right text; it still
    // belongs beside the radio on the reading side.
    m_title->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute
                          | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    QFont font = m_title->font();
    font.setBold(m_look.selected);
    m_title->setFont(font);
    // setChecked does not emit clicked, the signal wired to picked, so drawing a look cannot
    // select a size again.
    m_radio->setChecked(m_look.selected);
    m_delete->setVisible(m_look.deletable);
    m_delete->setToolTip(tv::tr(u"מחק מידות מותאמות"_s));
    const QColor border = m_look.selected ? colors.primary : colors.outlineVariant;
    const QColor fill = m_look.selected ? withOpacity(colors.primary, 0.08) : colors.surface;
    // The id selector keeps border and fill off the row's children. HexArgb is needed for the
    // selected fill, whose 0.08 opacity a plain colour name would drop.
    setStyleSheet(u"#%1 { border: %2px solid %3; border-radius: 8px; background: %4; }"_s.arg(
        QString::fromLatin1(kMagnetRowName), QString::number(m_look.selected ? 2 : 1), border.name(QColor::HexArgb),
        fill.name(QColor::HexArgb)));
}

// ---- Dialog

MagnetSizeDialog::MagnetSizeDialog(MagnetSizeManager &manager, MagnetSizeDialogState::Options options, QWidget *parent,
                                   Clock &clock)
    : QDialog(parent ? parent->window() : nullptr)
    , m_state(new MagnetSizeDialogState(manager, std::move(options), this))
    , m_clock(clock)
{
    setObjectName(QString::fromLatin1(kMagnetSizeDialogName));
    setModal(true);
    // Must come before the header is built, since the back button picks its glyph by the layout
    // direction.
    setLayoutDirection(appTextDirection());
    setWindowTitle(tv::tr(u"בחירת גודל מגנט"_s));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    const AppColorScheme &colors = currentAppTheme().colors;
    setStyleSheet(u"QDialog#%1 { border-radius: 16px; }"_s.arg(QString::fromLatin1(kMagnetSizeDialogName)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);

    // Header.
    auto *header = new QHBoxLayout;
    m_back = new QToolButton(this);
    m_back->setText(materialIcon(layoutDirection() == Qt::RightToLeft ? 0xE5C8 : 0xE5C4));
    m_back->setFont(materialIconFont(22));
    m_back->setAutoRaise(true);
    m_back->setToolTip(tv::tr(u"חזור לרשימה"_s));
    header->addWidget(m_back);
    auto *icon = new QLabel(materialIcon(0xE41C), this);
    icon->setFont(materialIconFont(26));
    icon->setStyleSheet(u"color: %1;"_s.arg(colors.primary.name()));
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *title = plainDialogLabel(tv::tr(u"בחירת גודל מגנט"_s), this);
    title->setFont(currentAppTheme().text.titleLarge.font(title->font()));
    titles->addWidget(title);
    m_subtitle = plainDialogLabel(tv::tr(u"הגדרת מידות מותאמות אישית"_s), this);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    // The order of addWidget fixes the page numbers that refresh uses: 0 is the list, 1 the form.
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    // The list.
    m_listScroll = new QScrollArea(m_pages);
    QScrollArea *scroll = m_listScroll;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    m_list = list;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 8, 0, 8);
    // Built-in and custom rows have a column each, so buildRows can append a row to either without
    // working out a position.
    m_builtInRows = new QVBoxLayout;
    m_builtInRows->setSpacing(8);
    listLayout->addLayout(m_builtInRows);
    // The gap is a widget and not plain layout spacing so that refresh can hide it when there are
    // no custom sizes.
    m_customGap = new QWidget(list);
    m_customGap->setFixedHeight(12);
    listLayout->addWidget(m_customGap);
    m_customRows = new QVBoxLayout;
    m_customRows->setSpacing(8);
    listLayout->addLayout(m_customRows);
    auto *add = new QPushButton(materialIcon(0xE145) + u"  "_s + tv::tr(u"הגדר מידות חדשות"_s), list);
    add->setObjectName(QString::fromLatin1(kMagnetAddButton));
    listLayout->addSpacing(8);
    listLayout->addWidget(add);
    listLayout->addStretch();
    scroll->setWidget(list);
    m_pages->addWidget(scroll);

    // The form.
    auto *form = new QWidget(m_pages);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 8, 0, 8);
    formLayout->addWidget(plainDialogLabel(tv::tr(u"שם המגנט *"_s), form));
    m_name = formField(tv::tr(u"לדוגמה: מגנט מותאם אישית"_s), kMagnetNameField, form);
    formLayout->addWidget(m_name);
    m_nameError = errorLabel(form);
    formLayout->addWidget(m_nameError);
    auto *sides = new QHBoxLayout;
    // Builds label, field and error for one side. The field and error are references to the
    // dialog's members, so each call also fills in the two pointers that refresh uses later.
    const auto sideColumn = [&](const QString &label, const char *name, QLineEdit *&field, QLabel *&error) {
        auto *column = new QVBoxLayout;
        column->addWidget(plainDialogLabel(label, form));
        field = formField(u"10.5"_s, name, form);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Digits with at most one decimal point: anything else cannot be
        // typed at all.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"^[0-9]*\\.?[0-9]*$"_s), field));
        column->addWidget(field);
        error = errorLabel(form);
        column->addWidget(error);
        sides->addLayout(column, 1);
    };
    sideColumn(tv::tr(u"רוחב (ס\"מ) *"_s), kMagnetWidthField, m_width, m_widthError);
    sideColumn(tv::tr(u"גובה (ס\"מ) *"_s), kMagnetHeightField, m_height, m_heightError);
    formLayout->addLayout(sides);
    auto *guide = new QFrame(form);
    guide->setObjectName(u"magnetGuidelines"_s);
    guide->setStyleSheet(u"#magnetGuidelines { background: %1; border-radius: 8px; }"_s.arg(
        withOpacity(colors.primary, 0.06).name(QColor::HexArgb)));
    auto *guideLayout = new QVBoxLayout(guide);
    auto *guideTitle = plainDialogLabel(tv::tr(u"הנחיות"_s), guide);
    QFont bold = guideTitle->font();
    bold.setBold(true);
    guideTitle->setFont(bold);
    guideLayout->addWidget(guideTitle);
    guideLayout->addWidget(plainDialogLabel(QStringList {tv::tr(u"• מידות בסנטימטרים (1-50 ס\"מ)"_s),
                                                         tv::tr(u"• ניתן להשתמש בנקודה עשרונית (לדוגמה: 10.5)"_s),
                                                         tv::tr(u"• המידות ישפיעו על תצוגת התמונות והמסגרות"_s),
                                                         tv::tr(u"• ניתן לשמור מספר מידות מותאמות אישית"_s)}
                                                .join(u'\n'),
                                            guide));
    formLayout->addSpacing(8);
    formLayout->addWidget(guide);
    formLayout->addStretch();
    m_pages->addWidget(form);

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    // All three buttons exist from the start. Cancel serves both pages, while refresh shows either
    // confirm or save to match the page.
    m_cancel = dialogButton(tv::tr(u"ביטול"_s), kMagnetCancelButton, false, this);
    m_confirm = dialogButton(tv::tr(u"בחר גודל"_s), kMagnetConfirmButton, true, this);
    m_save = dialogButton(tv::tr(u"שמור מידות"_s), kMagnetSaveButton, true, this);
    footer->addWidget(m_cancel);
    footer->addWidget(m_confirm);
    footer->addWidget(m_save);
    layout->addLayout(footer);

    MagnetSizeDialogState *s = m_state;
    // This lambda is not a coroutine: it builds the texts at once and hands back
    // showConfirmDialog's task, so it does not read size after a wait.
    s->askDelete = [this](const MagnetSize &size) -> QCoro::Task<bool> {
        return showConfirmDialog(this, tv::tr(u"מחיקת מידות מותאמות"_s),
                                 tv::tr(u"האם אתה בטוח שברצונך למחוק את \"{0}\"?"_s, {size.name}), tv::tr(u"ביטול"_s),
                                 tv::tr(u"מחק"_s), true);
    };
    s->showMessage = [this](const QString &text, bool error) {
        showAppSnackBar(this, text, error ? SnackStyle::error : SnackStyle::normal, m_clock, kMessageDuration);
    };
    connect(s, &MagnetSizeDialogState::changed, this, &MagnetSizeDialog::refresh);
    connect(s, &MagnetSizeDialogState::confirmed, this, [this](const MagnetSize &size) {
        // The result is stored before accept, because listeners to accepted read it through
        // result().
        m_result = size;
        accept();
    });
    connect(m_back, &QToolButton::clicked, s, &MagnetSizeDialogState::closeCustomEntry);
    connect(add, &QPushButton::clicked, s, &MagnetSizeDialogState::openCustomEntry);
    connect(m_confirm, &QPushButton::clicked, s, &MagnetSizeDialogState::confirmSelection);
    connect(m_save, &QPushButton::clicked, s, &MagnetSizeDialogState::saveCustomSize);
    // On the form, cancel only goes back to the list; a second press there closes the dialog.
    connect(m_cancel, &QPushButton::clicked, this, [this, s] {
        if (s->customEntryMode())
            s->closeCustomEntry();
        else
            reject();
    });
    // These handlers store the text and do not emit changed, so an error from the last save stays
    // visible while the user types. They also run when refresh sets a field, and then store the
    // text the state already holds.
    connect(m_name, &QLineEdit::textChanged, s, [s](const QString &text) { s->nameText = text; });
    connect(m_width, &QLineEdit::textChanged, s, [s](const QString &text) { s->widthText = text; });
    connect(m_height, &QLineEdit::textChanged, s, [s](const QString &text) { s->heightText = text; });
    // The first refresh comes last, because it touches rows, fields, labels and buttons that must
    // all exist by then.
    refresh();
}

// Rows are matched to sizes by position, which requires the list to start with the built-in sizes.
// With 4 of those, row 3 would go to the built-in column and row 4 would be the first custom one.
void MagnetSizeDialog::buildRows(const std::vector<MagnetSize> &sizes)
{
    // Rows are made when the list grows and hidden when it shrinks; a click
    // never destroys the row it came from.
    while (m_rows.size() < sizes.size()) {
        const size_t index = m_rows.size();
        const bool builtIn = index < builtInMagnetSizes().size();
        auto *row = new MagnetSizeRow(this);
        (builtIn ? m_builtInRows : m_customRows)->addWidget(row);
        // The row captures its index and not a size, because after a delete the same row shows the
        // size that moved up into its place. The range check covers rows beyond the end of a
        // shorter list.
        connect(row, &MagnetSizeRow::picked, this, [this, index] {
            if (index < m_shownSizes.size())
                m_state->selectSize(m_shownSizes[index]);
        });
        // The returned task is dropped on purpose of the connection's form: a QCoro task starts at
        // once and runs on without being held.
        connect(row, &MagnetSizeRow::deleteRequested, this, [this, index] {
            if (index < m_shownSizes.size())
                m_state->deleteCustomSize(m_shownSizes[index]);
        });
        m_rows.push_back(row);
    }
}

// Can be called at any time and as often as needed, since it reads everything anew. The sizes must
// be fetched before buildRows, and the rows must exist before the loop gives them their looks.
void MagnetSizeDialog::refresh()
{
    const MagnetSizeDialogState &s = *m_state;
    m_shownSizes = s.manager().allSizes();
    buildRows(m_shownSizes);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        MagnetSizeRow *row = m_rows[i];
        row->setVisible(i < m_shownSizes.size());
        // Rows left over from a longer list are hidden just above and keep their old look until
        // they are needed again.
        if (i >= m_shownSizes.size())
            continue;
        const MagnetSize &size = m_shownSizes[i];
        // The selection is matched by id, so a row stays marked even if the listed copy differs
        // from the selected one in another field.
        row->setLook(
            {magnetSizeTitle(size), s.selected() && s.selected()->id == size.id, !MagnetSizeManager::isBuiltIn(size)});
    }
    m_customGap->setVisible(!s.manager().customSizes().empty());
    fitListHeight();

    const bool form = s.customEntryMode();
    m_pages->setCurrentIndex(form ? 1 : 0);
    m_subtitle->setVisible(form);
    m_back->setVisible(form);
    m_confirm->setVisible(!form);
    m_confirm->setEnabled(s.selected().has_value());
    m_save->setVisible(form);
    for (auto [field, text] : {std::pair {m_name, s.nameText}, {m_width, s.widthText}, {m_height, s.heightText}}) {
        // Only a differing text is written, because setText moves the cursor to the end. After a
        // failed save the texts are equal, and the user's cursor stays put.
        if (field->text() != text)
            field->setText(text);
    }
    showError(m_nameError, s.nameError);
    showError(m_widthError, s.widthError);
    showError(m_heightError, s.heightError);
}

// The cap is 600 - 160 = 440: a list that needs 300 gets a minimum of 300, one that needs 700 gets
// 440 and scrolls.
void MagnetSizeDialog::fitListHeight()
{
    // The list takes the room it needs up to the dialog's height limit, and
    // scrolls beyond it. Its rows know their size only once styled, so this
    // runs again when the dialog is shown.
    m_listScroll->setMinimumHeight(std::min(m_list->sizeHint().height(), kMaxHeight - 160));
}

void MagnetSizeDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The list height is set before adjustSize, so that the dialog's new size already takes it
    // into account.
    fitListHeight();
    adjustSize();
}

// The manager and the clock are held by reference while the dialog is open, so both must outlive
// it.
QCoro::Task<std::optional<MagnetSize>> showMagnetSizeDialog(QWidget *parent, MagnetSizeManager &manager,
                                                            MagnetSizeDialogState::Options options, Clock &clock)
{
    auto *dialog = new MagnetSizeDialog(manager, std::move(options), parent, clock);
    QPointer<MagnetSizeDialog> guard(dialog);
    std::optional<MagnetSize> chosen;
    // The size is copied into the coroutine's own variable while the dialog still exists, so
    // nothing has to be read from the dialog after the wait. A rejected dialog does not emit
    // accepted, which leaves chosen empty.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&chosen, guard] {
        if (guard)
            chosen = guard->result();
    });
    co_await runDialog(dialog);
    co_return chosen;
}

} // namespace tv
