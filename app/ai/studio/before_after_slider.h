#pragma once

// Two pictures of the same scene, the "before" over the "after", divided by
// a handle the user drags sideways. It can open with a demonstration sweep.
// The sweep and the labels' fades run on the app clock, so a test moves
// them with a fake clock.

#include <QImage>
#include <QWidget>

#include <memory>

namespace tv {

class Clock;
class ClockTimer;

// The share of the width that shows the before picture at a point t (0..1)
// of the sweep's six seconds: t runs through the cubic ease (0.42, 0, 0.58,
// 1), and over that eased time the split goes 0.5 → 0.88 → 0.12 → 0.5.
double introSweepSplit(double t);

class BeforeAfterSlider : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        QImage before;
        QImage after;
        bool introSweep = false;
        bool compact = false;
        double cornerRadius = 0;
    };

    static constexpr int kSweepDelayMs = 800;
    static constexpr int kSweepMs = 6000;
    static constexpr int kFadeMs = 150;

    explicit BeforeAfterSlider(Look look, Clock &clock, QWidget *parent = nullptr);
    explicit BeforeAfterSlider(Look look, QWidget *parent = nullptr);
    ~BeforeAfterSlider() override;

    // Images and sizes apply in place; the split stays where it is.
    void setLook(Look look);
    const Look &look() const { return m_look; }

    double split() const { return m_split; }
    bool isSweeping() const;
    // Where the labels are heading (they fade over 150 ms).
    bool showsBeforeLabel() const { return m_split > 0.18; }
    bool showsAfterLabel() const { return m_split < 0.82; }
    double beforeLabelOpacity() const { return m_beforeOpacity; }
    double afterLabelOpacity() const { return m_afterOpacity; }

    // The handle's diameter and the square that takes drags around it.
    int handleDiameter() const { return m_look.compact ? 30 : 38; }
    QRect handleTouchArea() const;
    // The divider's distance from the left edge.
    double dividerX() const;

    QSize sizeHint() const override { return {320, 240}; }

signals:
    void splitChanged(double split);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void dragTo(double x);
    void setSplit(double split);
    void stopSweep();
    void onTick();
    void ensureTicker();

    Look m_look;
    Clock &m_clock;
    double m_split = 0.5;
    bool m_dragging = false;
    bool m_sweepDone = false; // once per appearance, and never after a drag
    bool m_sweepRunning = false;
    std::chrono::steady_clock::time_point m_sweepStart;
    std::chrono::steady_clock::time_point m_lastTick;
    std::unique_ptr<ClockTimer> m_delay;
    std::unique_ptr<ClockTimer> m_ticker;
    double m_beforeOpacity = 1;
    double m_afterOpacity = 1;
};

} // namespace tv
