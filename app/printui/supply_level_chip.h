#pragma once

// The printer's supply reading as a small chip of the print status bar: an
// icon, the amount and a bar, in the error colour when little is left. A
// tap refreshes the reading and opens (or closes) a card above the chip
// with the details and a refresh button. Without a supply service the chip
// takes no space.

#include "app/printui/printer_supply_service.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace tv {

// The chip's text: "120 / 400", "{0} prints", "40%", else "ribbon amount".
QString supplyChipLabel(const std::optional<SupplyLevel> &reading);
// The card's amount line: "{0} of {1} prints", "{0} prints left", else the
// message or the level in percent; empty when nothing is known.
QString supplyAmountText(const SupplyLevel &reading);
QString supplyChipTooltip(const std::optional<SupplyLevel> &reading, bool unverified);

// A thin rounded bar filled to a fraction.
class SupplyBar : public QWidget
{
public:
    SupplyBar(int width, int height, QWidget *parent = nullptr);
    void setLook(double fraction, const QColor &colour);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    QColor m_colour;
};

class SupplyDetailsPopup;

class SupplyLevelChip : public QWidget
{
    Q_OBJECT
public:
    // Pass null when no supply service is registered.
    explicit SupplyLevelChip(PrinterSupplyService *service, QWidget *parent = nullptr);
    ~SupplyLevelChip() override;

    bool isPopupShown() const;
    QWidget *popup() const;
    // A tap: a forced refresh, and the card toggled.
    void tap();

protected:
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onSupplyChanged();
    void placePopup();

    QPointer<PrinterSupplyService> m_service;
    bool m_started = false;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    SupplyBar *m_bar = nullptr;
    QPointer<SupplyDetailsPopup> m_popup;
};

} // namespace tv
