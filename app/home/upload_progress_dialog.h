#pragma once

// The progress card of a running import: a title, a bar and the estimate of
// the time left, with a cancel button while RAW files are developed. It has
// no barrier: the rest of the screen stays usable while it shows.

#include "app/core/clock.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace tv {

struct UploadProgressInputs
{
    int done = 0;
    int total = 0;
    std::optional<QString> title;
    std::optional<Clock::SteadyTime> startedAt;
    std::function<void()> onCancel; // empty: no cancel button
};

class UploadProgressDialog : public QWidget
{
    Q_OBJECT
public:
    explicit UploadProgressDialog(UploadProgressInputs inputs, Clock &clock = systemClock(),
                                  QWidget *parent = nullptr);

    void setInputs(UploadProgressInputs inputs);
    const UploadProgressInputs &inputs() const { return m_inputs; }

    // The remaining-time line for done of total files after elapsedMs; empty
    // while there is nothing sensible to say (too few files done, or done).
    static QString remainingTimeText(int done, int total, qint64 elapsedMs);

    ~UploadProgressDialog() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyInputs();
    void refreshEstimate();

    UploadProgressInputs m_inputs;
    Clock &m_clock;
    // Moves the estimate on between progress reports while the card shows.
    std::unique_ptr<ClockTimer> m_ticker;
    QLabel *m_title = nullptr;
    class UploadProgressBar *m_bar = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tv
