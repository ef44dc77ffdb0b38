#pragma once

// The small pieces the AI screens share: a spinner, the "AI" label chip, the
// free badge, a credit pack's chip and the studio's balance bar. The bar
// follows AiCreditsService and rebuilds in place on every change; its chips
// and buy button open the purchase dialog.

#include "app/ai/service/ai_account_status.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPointer>

#include <memory>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QTimer;

namespace tv {

class AiCreditsService;
class AiLookBlend;

// A small rotating arc for "loading".
class AiSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit AiSpinner(int diameter, double stroke, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    double m_stroke;
    int m_angle = 0;
    QTimer *m_timer = nullptr;
};

// The singular and plural credit texts the AI screens share.
QString creditsText(int credits);

// A pill with the AI star and a short text.
class AiLabelChip : public QLabel
{
    Q_OBJECT
public:
    explicit AiLabelChip(const QString &text, QWidget *parent = nullptr);
    void setChipText(const QString &text);
};

// A pill reading "free".
class FreeBadge : public QLabel
{
    Q_OBJECT
public:
    explicit FreeBadge(QWidget *parent = nullptr);
};

class AiPackChip : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        AiCreditPack pack;
        bool isBest = false;
        friend bool operator==(const Look &, const Look &) = default;
    };

    explicit AiPackChip(Look look, QWidget *parent = nullptr);
    void setLook(const Look &look);
    const Look &look() const { return m_look; }
    // How far the colours and border have come toward the best-value look.
    const AiLookBlend &bestLook() const { return *m_best; }
    QSize sizeHint() const override;

signals:
    void chosen(const QString &packId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    AiLookBlend *m_best;
};

class AiBalanceBar : public QFrame
{
    Q_OBJECT
public:
    // cost: credits one creation costs, chosen by the studio.
    AiBalanceBar(AiCreditsService &credits, int cost, QWidget *parent = nullptr);

    void setCost(int cost);
    int cost() const { return m_cost; }

    // The pack chips and the buy button tell what they ask for; the bar
    // also opens the purchase dialog itself unless told not to.
    void setOpensDialog(bool opens) { m_opensDialog = opens; }

signals:
    void packChosen(const QString &packId);
    void buyRequested();

private:
    void rebuild();
    void rebuildChips(const QList<AiCreditPack> &packs);
    void openDialog(std::optional<QString> packId);

    QPointer<AiCreditsService> m_credits;
    int m_cost;
    bool m_opensDialog = true;
    AiSpinner *m_spinner = nullptr;
    QLabel *m_offline = nullptr;
    QWidget *m_statusColumn = nullptr;
    QLabel *m_balanceCaption = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_costLine = nullptr;
    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_chipRow = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QList<AiPackChip *> m_chips;
    QPushButton *m_buy = nullptr;
};

} // namespace tv
