#pragma once

// The large round progress indicator: the shown value eases toward the
// job's progress and never goes back; while the job cannot tell its
// progress the value creeps toward one third, so a job that just started
// still moves. The arc's colours turn slowly while the ring is on screen.

#include "app/core/clock.h"
#include "app/shell/screen_state.h"

#include <QColor>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace tv {

struct ProgressRingState
{
    std::chrono::nanoseconds lastElapsed {0};
    double shownProgress = 0;
    double targetProgress = 0;
    double phase = 0; // seconds
};

// One frame at the ticker's elapsed time.
void advanceProgressRing(ProgressRingState &state, std::chrono::nanoseconds elapsed, std::optional<double> progress);

struct ProgressRingPainter
{
    double shownProgress = 0;
    double phase = 0;
    QColor trackColor;
    QColor arcStart; // primary
    QColor arcMiddle; // tertiary
    QColor headColor; // primary at 34%

    static ProgressRingPainter fromTheme(double shownProgress, double phase);

    bool shouldRepaint(const ProgressRingPainter &previous) const;
    void paint(QPainter &painter, const QSizeF &size) const;
};

class ProgressRing : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 132;
    // The frame ticker's interval; the arithmetic uses the real time between
    // frames.
    static constexpr std::chrono::milliseconds kFrameInterval {16};

    explicit ProgressRing(QWidget *parent = nullptr, Clock &clock = systemClock());
    ~ProgressRing() override;

    void setProgress(std::optional<double> progress) { m_progress = progress; }
    void setSubtitle(const QString &subtitle);

    std::optional<double> progress() const { return m_progress; }
    QString subtitle() const { return m_subtitle; }
    const ProgressRingState &state() const { return m_state; }
    // The percentage as shown, "37%".
    QString percentText() const;
    bool isTicking() const;
    // How often the ring picture was painted (not the text over it).
    int ringPaintCount() const { return m_cache.paintCount(); }

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onFrame();

    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_ticker;
    Clock::SteadyTime m_tickerStart;
    std::optional<double> m_progress;
    QString m_subtitle;
    ProgressRingState m_state;
    PainterCache<ProgressRingPainter> m_cache;
};

} // namespace tv
