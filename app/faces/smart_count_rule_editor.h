#pragma once

// The dialog in which one copy-count rule is added or edited: its name, the
// description the AI reads, and how many copies such a group gets. Saving
// with both texts blank does nothing; the dialog stays open.

#include "app/faces/smart_count_settings.h"

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;

namespace tv {

class SmartCountRuleEditor : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kTitleMaxLength = 40;
    static constexpr int kWhenMaxLength = 220;

    // rule: the one to edit; none for a new rule.
    explicit SmartCountRuleEditor(std::optional<SmartCountRule> rule, QWidget *parent = nullptr);

    // The rule it closed with; none while open or when cancelled.
    const std::optional<SmartCountRule> &result() const { return m_result; }

    void save();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *whenField() const { return m_when; }
    void setCopies(SmartCountCopies copies);

private:
    std::optional<SmartCountRule> m_rule;
    QLineEdit *m_title;
    QPlainTextEdit *m_when;
    QButtonGroup *m_copies;
    std::optional<SmartCountRule> m_result;
};

// Shows the editor over parent; the rule to store, or none when cancelled.
QCoro::Task<std::optional<SmartCountRule>> showSmartCountRuleEditor(QWidget *parent,
                                                                    std::optional<SmartCountRule> rule);

// Keeps a plain text field within max characters as the user types or
// pastes (QPlainTextEdit has no limit of its own).
void limitPlainTextLength(QPlainTextEdit *field, int max);

} // namespace tv
