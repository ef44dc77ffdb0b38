#pragma once

// The progress card of a running import: a title, a bar and the estimate of
// the time left, with a cancel button while RAW files are developed. It has
// no barrier: the rest of the screen stays usable while it shows.

#include "app/core/clock.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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

private:
    UploadProgressInputs m_inputs;
    Clock &m_clock;
};

} // namespace tv
