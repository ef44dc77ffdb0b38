#pragma once

// The chip at the top of the edit side panel that says the look service
// is working (a batch, or looks waiting to be baked) and stops it. A batch
// shows at once; baking that is not a batch only once it has lasted
// 0.9 s, so a quick bake never flashes the chip.

#include "app/core/clock.h"
#include "app/looks/lr_look_service.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVariantAnimation;

namespace tv {

class BusyRing;
class TextLabel;

struct ProcessingChipInputs
{
    bool busy = false;
    bool batchRunning = false;
    QString label;
    std::optional<BatchProgress> progress;
    int pendingCount = 0;

    bool operator==(const ProcessingChipInputs &) const = default;
};

// The inputs the panel gives the chip from the look service's state.
ProcessingChipInputs processingChipInputs(LrLookService &looks);

class ProcessingChipState
{
public:
    static constexpr std::chrono::milliseconds kRevealDelay {900};

    explicit ProcessingChipState(Clock &clock);

    // Called when the chip starts and with every new set of inputs.
    void syncTimer(const ProcessingChipInputs &inputs);
    bool shown() const { return m_shown; }
    int peakPending() const { return m_peakPending; }
    bool revealPending() const { return m_revealTimer && m_revealTimer->isActive(); }
    // What the count and the bar show: the batch's own progress, else how
    // far the pending bakes have come since the most there were.
    std::optional<BatchProgress> progress() const;
    const ProcessingChipInputs &inputs() const { return m_inputs; }

    // The chip's redraw when the delayed reveal fires.
    std::function<void()> redraw;

private:
    Clock &m_clock;
    ProcessingChipInputs m_inputs;
    bool m_shown = false;
    int m_peakPending = 0;
    std::unique_ptr<ClockTimer> m_revealTimer;
};

class ProcessingChip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kResizeMs = 180;

    explicit ProcessingChip(Clock &clock = systemClock(), QWidget *parent = nullptr);
    ~ProcessingChip() override;

    void setInputs(const ProcessingChipInputs &inputs);
    const ProcessingChipState &state() const { return m_state; }
    QPushButton *stopButton() const { return m_stop; }
    QString labelText() const;
    QString countText() const;
    QProgressBar *bar() const { return m_bar; }

signals:
    void stopRequested();

private:
    void sync();
    void animateTo(int height);

    ProcessingChipState m_state;
    QWidget *m_box = nullptr;
    BusyRing *m_ring = nullptr;
    TextLabel *m_label = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_bar = nullptr;
    QVariantAnimation *m_resize = nullptr;
};

} // namespace tv
