#pragma once

// One smart count over a snapshot of the event's photos. Faces are found
// photo by photo; a photo with fewer than two people gets its copies at
// once, one with several becomes a job that three workers send, numbered, to
// the AI. The run leaves a SmartCountResult on each photo it counted and
// hands back a summary.

#include "app/faces/smart_count_settings.h"
#include "app/model/image_item.h"
#include "app/model/smart_count_result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class AiCreditsService;
class Clock;
class ImageStore;
struct SmartCountAnalysis;

struct SmartCountJob
{
    ImageItem photo;
    std::vector<SmartCountFace> faces; // at least two, left to right
    std::vector<std::optional<double>> scores;
};

struct SmartCountProgress
{
    int scanned = 0;
    int total = 0;
    int analysed = 0;
    int queued = 0;

    friend bool operator==(const SmartCountProgress &, const SmartCountProgress &) = default;
};

struct SmartCountSummary
{
    int photos = 0;
    int analysedByAi = 0;
    int countedByFaces = 0;
    int unsure = 0;
    int faces = 0;
    int copies = 0;
    int refunded = 0;
    bool stopped = false;
    std::optional<QString> error;
    QStringList reviewIds;

    QString summaryText() const;
};

// The store's side of a run. The photo is replaced in place and nobody is
// told; false when it has left the store.
bool setSmartCountResult(ImageStore &store, const QString &id, int copies, int faceCount,
                         std::optional<SmartCountResult> result = std::nullopt);
// Marks the photo's result reviewed, when it has one; nobody is told.
void markSmartCountReviewed(ImageStore &store, const QString &id);

class SmartCountRunner : public QObject
{
    Q_OBJECT
public:
    // Milliseconds 0..499 added to each wait on a busy server.
    using Jitter = std::function<int()>;

    SmartCountRunner(AiCreditsService &ai, ImageStore &imageStore, SmartCountSettings settings, Clock &clock,
                     Jitter jitter = {}, QObject *parent = nullptr);
    ~SmartCountRunner() override;

    // Once per runner.
    QCoro::Task<SmartCountSummary> run(QList<ImageItem> photos);
    void stop();
    const SmartCountProgress &progress() const { return m_progress; }

signals:
    void progressChanged();

private:
    void publish(SmartCountProgress next);
    void wakeWorkers();
    QCoro::Task<> worker();
    QCoro::Task<std::optional<SmartCountJob>> nextJob();
    QCoro::Task<> analyzeJob(SmartCountJob job);
    QCoro::Task<> sendJob(SmartCountJob job);
    QCoro::Task<std::optional<QString>> startSession();
    QCoro::Task<> pause(std::chrono::milliseconds delay);
    void applyAnalysis(const SmartCountJob &job, const SmartCountAnalysis &analysis);
    void countByFaces(const SmartCountJob &job);
    QCoro::Task<> scan(const ImageItem &photo);

    AiCreditsService &m_ai;
    ImageStore &m_store;
    const SmartCountSettings m_settings;
    Clock &m_clock;
    Jitter m_jitter;
    SmartCountProgress m_progress;
    std::deque<SmartCountJob> m_jobs;
    bool m_queueClosed = false;
    bool m_stopped = false;
    bool m_aiFailed = false;
    // The signal idle workers wait on, and the start request's count id.
    struct Waits;
    std::unique_ptr<Waits> m_waits;
    SmartCountSummary m_summary;
};

} // namespace tv
