#pragma once

// The title area of the top bar: a row of the event's counters (pages
// printed, cost, reset event) from the bar's left, compact below 400 units,
// scrolling sideways when it does not fit; the width left over shows the
// logo when it is at least 264 units, else nothing.

#include <QWidget>

class QScrollArea;
class QHBoxLayout;

namespace tv {

class ChromeButton;

struct EventCounterLook
{
    QString title;
    int pagesPrinted = 0;
    QString currencySymbol;
    QString costText;
    bool showPagesPrinted = false;
    bool showCost = false;
    bool showResetEvent = false;

    bool operator==(const EventCounterLook &) const = default;
};

class EventCounterHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 400;
    static constexpr int kLogoMinWidth = 264;

    explicit EventCounterHeader(EventCounterLook look, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    // The area the logo (or the title in its place) is drawn in; empty when
    // too narrow.
    QRect logoRect() const;
    // The counter items, in order.
    QList<ChromeButton *> items() const { return m_items; }

    QSize sizeHint() const override { return QSize(kCompactBelow, 56); }
    QSize minimumSizeHint() const override { return QSize(0, 56); }

signals:
    void costTapped();
    void resetEventRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildItems();
    void placeParts();

    EventCounterLook m_look;
    bool m_compact = false;
    bool m_built = false;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QList<ChromeButton *> m_items;
    QImage m_logo;
    int m_rowWidth = 0;
};

} // namespace tv
