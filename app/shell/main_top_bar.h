#pragma once

// The application's own title bar (the window has no system frame): back
// button, the event's counters and the logo, the zoom group, the main
// screen's tool buttons and the window buttons, in one 56-unit strip that is
// also the window's drag handle. It runs left to right in both languages;
// only the texts on it follow the language. The hosting screen makes a new
// bar (or hands new inputs) on every rebuild; it keeps no state.

#include "app/shell/event_counter_header.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace tv {

class ChromeButton;
class WindowButtons;

struct MainTopBarInputs
{
    QString title;
    int pagesPrinted = 0;
    QString currencySymbol;
    QString costText;
    std::function<void()> onSettings;
    std::function<void()> onAbout;
    std::function<void()> onCostTap;
    std::function<void()> onResetEvent;
    std::function<void()> onCreateFrame;
    std::function<void()> onCreateCollage;
    std::function<void()> onStatistics; // empty: no button
    int zoomValue = 4;
    std::optional<QString> zoomLabel;
    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    std::function<void()> onRecentPrints; // empty: no button
    int recentPrintsCount = 0;
    std::function<void()> onBack; // empty: no back button
    bool showPagesPrinted = false;
    bool showCost = false;
    bool showResetEvent = false;
    bool backFilled = false;
    bool showCreateCollage = false;
};

class MainTopBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit MainTopBar(MainTopBarInputs inputs, QWidget *parent = nullptr);

    // A rebuild of the host: the bar is made again from these inputs.
    void setInputs(MainTopBarInputs inputs);
    const MainTopBarInputs &inputs() const { return m_inputs; }

    EventCounterHeader *header() const { return m_header; }
    // The text between the zoom buttons.
    QString zoomText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void watchForDrags(QObject *object);
    // True for a double click or drag that began on a button, which the
    // button keeps for itself (only drags still move the window).
    static bool isOnButton(QObject *object);

    MainTopBarInputs m_inputs;
    EventCounterHeader *m_header = nullptr;
    QWidget *m_content = nullptr;
    bool m_pressed = false;
    QPoint m_pressAt;
};

} // namespace tv
