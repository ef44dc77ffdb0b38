#pragma once

// The application's own title bar (the window has no system frame): back
// button, the event's counters and the logo, the zoom group, the main
// screen's tool buttons and the window buttons, in one 56-unit strip that is
// also the window's drag handle. It runs left to right in both languages;
// only the texts on it follow the language. The hosting screen hands it a
// look on every rebuild and connects its signals once.

#include "app/shell/event_counter_header.h"

#include <QPoint>
#include <QWidget>

#include <optional>

namespace tv {

class ChromeButton;
class WindowButtons;

struct MainTopBarLook
{
    QString title;
    int pagesPrinted = 0;
    QString currencySymbol;
    QString costText;
    bool showStatistics = false;
    int zoomValue = 4;
    std::optional<QString> zoomLabel;
    bool showRecentPrints = false;
    int recentPrintsCount = 0;
    bool showBack = false;
    bool showPagesPrinted = false;
    bool showCost = false;
    bool showResetEvent = false;
    bool backFilled = false;
    bool showCreateCollage = false;

    bool operator==(const MainTopBarLook &) const = default;
};

class MainTopBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit MainTopBar(MainTopBarLook look = {}, QWidget *parent = nullptr);

    // A rebuild of the host: the bar's items are made again when the look
    // changed.
    void setLook(const MainTopBarLook &look);
    const MainTopBarLook &look() const { return m_look; }

    EventCounterHeader *header() const { return m_header; }
    // The text between the zoom buttons.
    QString zoomText() const;

signals:
    void backRequested();
    void settingsRequested();
    void aboutRequested();
    void costTapped();
    void resetEventRequested();
    void createFrameRequested();
    void createCollageRequested();
    void statisticsRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void recentPrintsRequested();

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

    MainTopBarLook m_look;
    EventCounterHeader *m_header = nullptr;
    QWidget *m_content = nullptr;
    bool m_pressed = false;
    QPoint m_pressAt;
};

} // namespace tv
