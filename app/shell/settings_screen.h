#pragma once

// The page of application-wide settings: the language, the display mode,
// the copy settings of the faces module and the entry to its copy-count
// rules, the two maintenance actions and the about dialog. It keeps no
// state of its own: each control reads its service and stores at once, and
// the page follows the language switch while it stays open.

#include "app/shell/settings_maintenance.h"

#include <QFrame>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QScrollArea;

namespace tv {

class Preferences;
class TextLabel;
class ThemeSettingsStore;

struct SettingsScreenLinks
{
    Preferences *prefs = nullptr;
    ThemeSettingsStore *theme = nullptr;
    // The copy-setting cards (each a self-contained switch card), made anew
    // for every page, in their order on the page.
    std::function<QList<QWidget *>(QWidget *parent)> copySettingCards;
    MaintenanceLinks maintenance;
};

// A rounded surface that holds one group of the page.
class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A card with an icon, a title, a subtitle and a switch at the end; clicking
// anywhere on the card flips the switch.
class SettingsSwitchCard : public SettingsCard
{
    Q_OBJECT
public:
    SettingsSwitchCard(char32_t icon, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    void setChecked(bool on); // tells nobody
    bool isChecked() const;
    QCheckBox *switchButton() const { return m_switch; }

signals:
    void toggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QCheckBox *m_switch;
};

class LanguageCard : public SettingsSwitchCard
{
    Q_OBJECT
public:
    explicit LanguageCard(QWidget *parent = nullptr);

private:
    void refresh();
};

class DisplayModeRow : public SettingsCard
{
    Q_OBJECT
public:
    explicit DisplayModeRow(ThemeSettingsStore *store, QWidget *parent = nullptr);

    // How often the tiles were rebuilt (they follow the store's changes).
    int rebuildCount() const { return m_rebuilds; }

private:
    void rebuild();

    ThemeSettingsStore *m_store;
    TextLabel *m_title;
    TextLabel *m_subtitle;
    QList<QWidget *> m_tiles;
    int m_rebuilds = 0;
};

// Rows 6 to 9 of the page: an accent icon box, title, subtitle, chevron.
class SettingsActionRow : public SettingsCard
{
    Q_OBJECT
public:
    SettingsActionRow(char32_t icon, QColor accent, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TextLabel *m_title;
    TextLabel *m_subtitle;
    TextLabel *m_chevron;
};

class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 720;

    explicit SettingsScreen(SettingsScreenLinks links, QWidget *parent = nullptr);

    QWidget *column() const { return m_column; }

    // The row actions, also for tests.
    void openCopyCountRules();
    QCoro::Task<> clearLocalData();
    QCoro::Task<> exportDiagnostics();
    void showAbout();

private:
    void retranslate();

    SettingsScreenLinks m_links;
    QWidget *m_topBar;
    QPushButton *m_back;
    TextLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_column;
    SettingsActionRow *m_rulesRow;
    SettingsActionRow *m_clearRow;
    SettingsActionRow *m_diagnosticsRow;
    SettingsActionRow *m_aboutRow;
};

// The about dialog; completes when it closes.
QCoro::Task<> showAppAboutDialog(QWidget *parent);

} // namespace tv
