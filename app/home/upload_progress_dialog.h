#pragma once

// The progress card of a running import: a title, a bar and the estimate of
// the time left, with a cancel button while RAW files are developed. It has
// no barrier: the rest of the screen stays usable while it shows.

#include "app/core/clock.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace tv {

struct UploadProgressLook
{
    int done = 0;
    int total = 0;
    std::optional<QString> title;
    std::optional<Clock::SteadyTime> startedAt;
    bool cancellable = false; // the cancel button

    bool operator==(const UploadProgressLook &) const = default;
};

class UploadProgressDialog : public QWidget
{
    Q_OBJECT
public:
    explicit UploadProgressDialog(UploadProgressLook look = {}, Clock &clock = systemClock(),
                                  QWidget *parent = nullptr);

    void setLook(const UploadProgressLook &look);
    const UploadProgressLook &look() const { return m_look; }

    // The remaining-time line for done of total files after elapsedMs; empty
    // while there is nothing sensible to say (too few files done, or done).
    static QString remainingTimeText(int done, int total, qint64 elapsedMs);

    ~UploadProgressDialog() override;

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();
    void refreshEstimate();

    UploadProgressLook m_look;
    Clock &m_clock;
    // Moves the estimate on between progress reports while the card shows.
    std::unique_ptr<ClockTimer> m_ticker;
    QLabel *m_title = nullptr;
    class UploadProgressBar *m_bar = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tv
