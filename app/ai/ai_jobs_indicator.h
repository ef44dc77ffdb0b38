#pragma once

// The small floating strip of AI jobs that the root lays over every page,
// 16 px from the left and bottom edges: nothing while there are no jobs or
// an AI studio is open, else a chip (collapsed) or a panel with one tile
// per job, newest first. The expanded state lives in the service, so every
// page shows the same. A ticker advances the running jobs' seconds while
// jobs are active.

#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tv {

class AiJobsService;
class Clock;
class ClockTimer;

class AiJobsIndicator : public QFrame
{
    Q_OBJECT
public:
    // context: the page to open the studio over; null: the open actions do
    // nothing.
    AiJobsIndicator(AiJobsService &jobs, Clock &clock, std::function<QWidget *()> context, QWidget *parent = nullptr);
    ~AiJobsIndicator() override;

    QSize sizeHint() const override;
    bool isTicking() const;

private:
    void onJobsChanged();
    void rebuild();
    void rebuildTiles();
    void place();
    void openStudio(int tab, const QString &creationPath);
    QWidget *tileFor(const QString &jobId);

    QPointer<AiJobsService> m_jobs;
    Clock &m_clock;
    std::function<QWidget *()> m_context;
    std::unique_ptr<ClockTimer> m_ticker;

    QPushButton *m_chip = nullptr;
    QFrame *m_panel = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};

} // namespace tv
