#pragma once

// The question before all photos are counted at once: by faces on this
// computer (free) or by the AI's smart count (paid in credits). The smart
// option shows what the AI service reports and is offered only when the
// service has a status that allows this event; the dialog follows the
// service and the smart-count settings while it is open, and links to the
// copy-count rules page.

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tv {

class AiCreditsService;
class SettingsRow;
class SmartCountSettingsStore;
struct AiAccountStatus;

enum class FaceCountMode { faces, ai };

// What the smart option shows, from the service's state and the number of
// photos.
struct SmartCountOptionLook
{
    QString badge;
    QString description;
    bool loading = false; // the thin progress bar instead of a line
    QString message; // in the error colour; empty: none
    bool canBuy = false; // the buy button after the line
    QString balanceLine; // shown when there is no message and no bar
    bool enabled = false;

    bool operator==(const SmartCountOptionLook &) const = default;
};

SmartCountOptionLook smartCountOptionLook(const std::optional<AiAccountStatus> &status, bool loading,
                                          const std::optional<QString> &error, int photoCount);

class CopiesModeDialog : public QDialog
{
    Q_OBJECT
public:
    CopiesModeDialog(int photoCount, AiCreditsService &ai, SmartCountSettingsStore &settings,
                     QWidget *parent = nullptr);

    const SmartCountOptionLook &smartLook() const { return m_smartLook; }
    // The choice it closed with; none while open or when closed without one.
    std::optional<FaceCountMode> choice() const { return m_choice; }

    void choose(FaceCountMode mode);
    // The rules page over the dialog; the dialog comes back when it closes.
    QCoro::Task<> openRules();

private:
    void rebuild();

    int m_photoCount;
    AiCreditsService &m_ai;
    SmartCountSettingsStore &m_settings;
    SettingsRow *m_facesRow;
    SettingsRow *m_smartRow;
    QLabel *m_smartBadge;
    QProgressBar *m_progress;
    QLabel *m_statusLine;
    QPushButton *m_buy;
    QPushButton *m_rules;
    SmartCountOptionLook m_smartLook;
    std::optional<FaceCountMode> m_choice;
};

// Opens the dialog over parent and completes with the choice, or none when
// it was closed without one.
QCoro::Task<std::optional<FaceCountMode>> showCopiesModeDialog(QWidget *parent, int photoCount, AiCreditsService &ai,
                                                               SmartCountSettingsStore &settings);

} // namespace tv
