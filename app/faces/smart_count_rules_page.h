#pragma once

// The page on which the user edits the smart count's settings (route
// "/smart-count-rules"): the rules by kind of photo (on or off, copies,
// edit, add, delete the user's own), whether a man and a woman side by side
// are a couple, what to prefer when the AI is unsure, and free extra
// instructions; plus a restore of the defaults. Every change is saved at
// once through the settings store, and the page redraws from it; the extra
// text is saved when the user leaves the field or the page, and only when
// its trimmed value changed.

#include "app/faces/smart_count_settings.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tv {

class ChromeButton;
class RouteTable;
class SettingsSwitchCard;
class SmartCountSettingsStore;
class TextLabel;

class SmartCountRuleCard;

class SmartCountRulesPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 760;
    static constexpr int kExtraMaxLength = 400;

    explicit SmartCountRulesPage(SmartCountSettingsStore &store, QWidget *parent = nullptr);
    ~SmartCountRulesPage() override;

    void saveRules(const QList<SmartCountRule> &rules);
    void replaceRule(const SmartCountRule &rule);
    void deleteRule(const SmartCountRule &rule);
    QCoro::Task<> openRuleEditor(std::optional<SmartCountRule> rule);
    void saveExtraInstructions();
    QCoro::Task<> restoreDefaults();

    QList<SmartCountRuleCard *> ruleCards() const;
    QPlainTextEdit *extraField() const { return m_extra; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void retranslate();
    void placeAddButton();

    SmartCountSettingsStore &m_store;
    QPushButton *m_back;
    TextLabel *m_title;
    ChromeButton *m_restore;
    QScrollArea *m_scroll;
    TextLabel *m_info;
    TextLabel *m_rulesHeading;
    QVBoxLayout *m_cardsColumn;
    QList<SmartCountRuleCard *> m_cards;
    SettingsSwitchCard *m_pairAdults;
    TextLabel *m_unsureHeading;
    QButtonGroup *m_unsure;
    QList<QAbstractButton *> m_unsureButtons;
    TextLabel *m_unsureNote;
    TextLabel *m_extraHeading;
    QPlainTextEdit *m_extra;
    ChromeButton *m_add;
};

// One rule: its switch, its texts, its copies, edit and (only for the user's
// own rules) delete. Takes a rule as its look; tells what was done as
// signals.
class SmartCountRuleCard : public QWidget
{
    Q_OBJECT
public:
    explicit SmartCountRuleCard(QWidget *parent = nullptr);

    void setRule(const SmartCountRule &rule);
    const SmartCountRule &rule() const { return m_rule; }

    QCheckBox *enabledSwitch() const { return m_switch; }
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *whenLabel() const { return m_when; }
    QComboBox *copiesChoice() const { return m_copies; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *deleteButton() const { return m_delete; }
    // The texts and labels in the current language.
    void retranslate();

signals:
    void enabledToggled(bool enabled);
    void copiesChosen(tv::SmartCountCopies copies);
    void editRequested();
    void deleteRequested();

private:
    SmartCountRule m_rule;
    QCheckBox *m_switch;
    TextLabel *m_title;
    TextLabel *m_when;
    QComboBox *m_copies;
    QPushButton *m_edit;
    QPushButton *m_delete;
};

// Pushes the page over the current one and completes when it is closed.
QCoro::Task<> openSmartCountRulesPage();

void registerSmartCountRulesRoute(RouteTable &routes, SmartCountSettingsStore &store);

} // namespace tv
