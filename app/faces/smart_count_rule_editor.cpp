/*
 * Fills a modal form from the given rule, or from defaults when there is none, and turns what the
 * user typed back into a rule. The constructor builds and connects the fields, save() checks and
 * trims the texts and sets the result, and showSmartCountRuleEditor() waits for the dialog to end
 * before it reads that result. The result stays empty until save() gets past its check, so closing
 * the dialog in another way yields no rule.
 */
#include "app/faces/smart_count_rule_editor.h"

#include "app/core/completion.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

TextLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Cuts the text from inside textChanged. setPlainText() emits that signal again, but the nested
// call finds the text within max and returns. Characters are dropped from the end of the whole
// text, not from the place of the paste.
void limitPlainTextLength(QPlainTextEdit *field, int max)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max] {
        const QString text = field->toPlainText();
        if (text.size() <= max)
            return;
        QTextCursor cursor = field->textCursor();
        // setPlainText() moves the cursor to the start, so its place is kept and put back. With
        // max 220 and 225 characters, a cursor at 225 returns to 220 and one at 100 stays at 100;
        // a position past the end would be refused.
        const int position = std::min(cursor.position(), max);
        field->setPlainText(text.left(max));
        cursor = field->textCursor();
        cursor.setPosition(position);
        field->setTextCursor(cursor);
    });
}

// The parent is the top-level window rather than the widget passed in, so the dialog can outlive
// the page that opened it.
SmartCountRuleEditor::SmartCountRuleEditor(std::optional<SmartCountRule> rule, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_rule(std::move(rule))
    , m_title(new QLineEdit(this))
    , m_when(new QPlainTextEdit(this))
    , m_copies(new QButtonGroup(this))
{
    setObjectName(u"smartCountRuleEditor"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    // 440 for the content plus the left and right margins of 24 each.
    setFixedWidth(440 + 48);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto *heading = fieldLabel(m_rule ? tv::tr(u"עריכת חוק"_s) : tv::tr(u"חוק חדש"_s), this);
    heading->setObjectName(u"ruleEditorTitle"_s);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    heading->setFont(headingFont);
    column->addWidget(heading);

    column->addWidget(fieldLabel(tv::tr(u"שם המצב"_s), this));
    m_title->setObjectName(u"ruleTitleField"_s);
    m_title->setPlaceholderText(tv::tr(u"למשל: חתן וכלה"_s));
    m_title->setMaxLength(kTitleMaxLength);
    m_title->setText(m_rule ? translateRuleText(m_rule->title) : QString());
    column->addWidget(m_title);

    column->addWidget(fieldLabel(tv::tr(u"איך זה נראה בתמונה (ה-AI קורא את זה)"_s), this));
    m_when->setObjectName(u"ruleWhenField"_s);
    m_when->setPlaceholderText(tv::tr(u"למשל: הזוג במרכז התמונה, כלה בשמלה לבנה וחתן בחליפה"_s));
    m_when->setTabChangesFocus(true);
    m_when->setPlainText(m_rule ? translateRuleText(m_rule->when) : QString());
    const QFontMetrics metrics(m_when->font());
    m_when->setFixedHeight(metrics.lineSpacing() * 3 + 16);
    limitPlainTextLength(m_when, kWhenMaxLength);
    column->addWidget(m_when);

    auto *copiesLabel = fieldLabel(tv::tr(u"כמה עותקים?"_s), this);
    QFont bold = copiesLabel->font();
    bold.setBold(true);
    copiesLabel->setFont(bold);
    column->addWidget(copiesLabel);
    for (SmartCountCopies copies : {SmartCountCopies::group, SmartCountCopies::person, SmartCountCopies::none}) {
        auto *radio = new QRadioButton(smartCountCopiesLabel(copies), this);
        radio->setObjectName(u"copies_"_s + smartCountCopiesName(copies));
        // The enum value is the button's id; setCopies() and save() both convert through it.
        m_copies->addButton(radio, int(copies));
        column->addWidget(radio);
    }
    setCopies(m_rule ? m_rule->copies : SmartCountCopies::group);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, this);
    QPushButton *saveButton = dialogButton(tv::tr(u"שמירה"_s), kDialogActionButton, true, this);
    // Enter in the name field must not close the dialog past the check.
    saveButton->setAutoDefault(false);
    saveButton->setDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &SmartCountRuleEditor::save);
    connect(m_title, &QLineEdit::returnPressed, this, &SmartCountRuleEditor::save);
    m_title->setFocus(Qt::OtherFocusReason);
}

// Checking one radio clears the others, as the group is exclusive. A value without a button
// changes nothing.
void SmartCountRuleEditor::setCopies(SmartCountCopies copies)
{
    if (QAbstractButton *button = m_copies->button(int(copies)))
        button->setChecked(true);
}

void SmartCountRuleEditor::save()
{
    const QString title = m_title->text().trimmed();
    const QString when = m_when->toPlainText().trimmed();
    // One filled text is enough; a rule may have only a name or only a description.
    if (title.isEmpty() && when.isEmpty())
        return;
    // checkedId() is -1 when no radio is checked, and the clamp turns that into 0.
    const auto copies = SmartCountCopies(std::max(0, m_copies->checkedId()));
    if (!m_rule) {
        m_result = SmartCountRule {
            u"c"_s + QString::number(QDateTime::currentMSecsSinceEpoch()), title, when, copies, true, false, false};
    } else {
        // The texts as the dialog shows them: a built-in rule saved from the
        // English dialog is stored in English and counts as edited from then
        // on, since what the AI reads is what the user saw and confirmed.
        SmartCountRule::Changes changes;
        // The page puts an edited rule back by its id, so only these three fields are given as
        // changes.
        changes.title = title;
        changes.when = when;
        changes.copies = copies;
        m_result = m_rule->copyWith(changes);
    }
    // The result must be set before this call, which ends the wait in showSmartCountRuleEditor().
    accept();
}

QCoro::Task<std::optional<SmartCountRule>> showSmartCountRuleEditor(QWidget *parent, std::optional<SmartCountRule> rule)
{
    auto *editor = new SmartCountRuleEditor(std::move(rule), parent);
    // The editor may be destroyed during the wait; the guard then reads as null and the answer is
    // none, as for a cancel.
    QPointer<SmartCountRuleEditor> guard(editor);
    const int code = co_await runDialog(editor);
    if (!guard || code != QDialog::Accepted)
        co_return std::nullopt;
    co_return guard->result();
}

} // namespace tv
