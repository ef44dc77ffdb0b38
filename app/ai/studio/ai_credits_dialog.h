#pragma once

// Buying credits: the badge with the balance and a buy button, and the
// purchase dialog. The dialog asks the AI service for a payment page of the
// chosen pack, opens it in the external browser, then watches the balance
// every 4 s until it grows (for 20 minutes; the check button works after
// that). The payment itself never passes through the application.

#include "app/ai/service/ai_account_status.h"
#include "app/ai/studio/ai_veil_dialog.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tv {

class AiCreditsService;
class AiSpinner;
class Clock;
class ClockTimer;

enum class AiCreditsPhase { choose, opening, waiting, done };

// Only an https address with a host may be opened as the payment page: the
// address comes from the server, and a file:, plain http or custom-scheme
// address would hand the desktop something else to run or show.
bool isSafeCheckoutUrl(const QUrl &url);

class AiPackCard : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        AiCreditPack pack;
        bool highlighted = false;
        bool selectable = false;
        bool isBest = false;
        friend bool operator==(const Look &, const Look &) = default;
    };
    explicit AiPackCard(Look look, QWidget *parent = nullptr);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

class AiCreditsDialog : public AiVeilDialog
{
    Q_OBJECT
public:
    static constexpr auto kPollInterval = std::chrono::seconds(4);
    static constexpr auto kPollFor = std::chrono::minutes(20);

    AiCreditsDialog(QWidget *context, AiCreditsService &service, Clock &clock, std::optional<QString> message,
                    std::optional<QString> initialPackId);
    ~AiCreditsDialog() override;

    AiCreditsPhase phase() const { return m_phase; }
    std::optional<AiCreditPack> selectedPack() const;
    const std::optional<QString> &errorText() const { return m_error; }
    int addedCredits() const { return m_added; }
    bool isPolling() const;
    // Yes only when the dialog closed while in done.
    bool answer() const { return m_answer; }

    void selectPack(const QString &id);
    QCoro::Task<> startCheckout();
    void pollPayment();
    QCoro::Task<> checkPayment();

private:
    void rebuild();
    void rebuildPackCards(const AiAccountStatus &status);
    void closeWith(bool answer);
    QWidget *buildSteps(int finished, QWidget *parent);
    void updateSteps(QWidget *steps, int finished);
    QLabel *buildNotice(const QString &name, QColor colour, QWidget *parent);
    void setNotice(QLabel *notice, const std::optional<QString> &text);

    QPointer<AiCreditsService> m_service;
    Clock &m_clock;
    std::optional<QString> m_message;
    AiCreditsPhase m_phase = AiCreditsPhase::choose;
    QString m_selectedId;
    std::optional<QString> m_error;
    std::optional<QString> m_checkoutUrl;
    int m_balanceBefore = 0;
    int m_added = 0;
    std::unique_ptr<ClockTimer> m_poll;
    std::optional<std::chrono::steady_clock::time_point> m_checkoutStarted;
    bool m_closed = false;
    bool m_answer = false;

    QStackedWidget *m_views = nullptr;
    // choose view
    QWidget *m_noStatus = nullptr;
    AiSpinner *m_loading = nullptr;
    QLabel *m_connectError = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_withStatus = nullptr;
    QLabel *m_messageNotice = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_accountLine = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QList<AiPackCard *> m_cards;
    QWidget *m_chooseSteps = nullptr;
    QLabel *m_accountNotice = nullptr;
    QLabel *m_errorNotice = nullptr;
    QPushButton *m_main = nullptr;
    // waiting view
    QWidget *m_waitingSteps = nullptr;
    QPushButton *m_checkNow = nullptr;
    QPushButton *m_reopen = nullptr;
    // done view
    QWidget *m_doneSteps = nullptr;
    QLabel *m_addedText = nullptr;
    QLabel *m_balanceNow = nullptr;
};

// The purchase dialog over the context's window; yes only when it closed in
// done (a click outside, or any other close, is no).
QCoro::Task<bool> showAiCreditsDialog(QWidget *context, std::optional<QString> message = std::nullopt,
                                      std::optional<QString> initialPackId = std::nullopt);
// The same for a caller that holds the service.
QCoro::Task<bool> showAiCreditsDialog(QWidget *context, AiCreditsService &service,
                                      std::optional<QString> message = std::nullopt,
                                      std::optional<QString> initialPackId = std::nullopt);
// The buy buttons' action: the dialog without message or pack.
void openAiCreditsDialog(QWidget *context);
void openAiCreditsDialog(QWidget *context, AiCreditsService &service);

class AiCreditsBadge : public QFrame
{
    Q_OBJECT
public:
    explicit AiCreditsBadge(AiCreditsService &service, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    QPointer<AiCreditsService> m_service;
    bool m_askedForStatus = false;
    QLabel *m_balance = nullptr;
    AiSpinner *m_spinner = nullptr;
    QLabel *m_line = nullptr;
};

} // namespace tv
