#pragma once

// The queue of AI creations: up to five run against the AI web API at once,
// their local post-processing (face restore, fix merge, compositing) runs
// one at a time in the order it was asked for, and each result is kept as a
// creation and joins the event right after its source photo. Jobs live in
// memory only.
//
// A job that fails after the service returned its picture (or made its
// background) keeps what was paid for: its retry starts from the local
// steps with that picture and sends nothing to the server.

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/service/ai_account_status.h"
#include "app/ai/service/ai_credits_service.h"
#include "app/photos/serial_queue.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tv {

class AiCreationsStore;
class AiPhotoRefiner;
class BackgroundCompositeService;
class Clock;
class ImageStore;

enum class AiJobStatus { queued, running, done, failed };

struct AiJobRequest
{
    QString imageId = {};
    QString sourcePath = {};
    QString originalPath = {}; // the photo before any background replacement
    QString thumbPath = {};
    QString sourceName = {};
    AiOrientation orientation = AiOrientation::portrait;
    QString title = {};
    std::optional<AiStyle> style = {}; // none for a free prompt
    bool isBackground = false;
    bool isFix = false;
    std::optional<QString> prompt = {};
    int cost = 0;
};

// What the server already delivered for a job.
struct AiJobDelivery
{
    QString path = {}; // the downloaded picture
    QSizeF size = {};
    std::optional<AiBackground> background = {}; // the background made
};

struct AiJob
{
    QString id;
    AiJobRequest request;
    AiJobStatus status = AiJobStatus::queued;
    QString statusText = {};
    std::optional<QDateTime> startedAt = {};
    std::optional<QString> error = {};
    std::optional<QString> creationPath = {};
    bool addedToEvent = false;
    std::optional<AiJobDelivery> delivered = {};
};

class AiJobsService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 5;

    struct Links
    {
        AiCreditsService *credits = nullptr;
        std::shared_ptr<AiPhotoRefiner> refiner = {}; // none: no post-processing
        BackgroundCompositeService *compositor = nullptr;
        std::shared_ptr<AiCreationsStore> creations = {};
        ImageStore *images = nullptr;
        Clock *clock = nullptr; // the system clock when none
    };

    explicit AiJobsService(Links links, QObject *parent = nullptr);
    ~AiJobsService() override;

    // Newest first.
    QList<AiJob> jobs() const;
    std::optional<AiJob> job(const QString &id) const;
    int activeCount() const;
    // Credits the queued and running jobs will spend.
    int reservedCredits() const;
    bool expanded() const { return m_expanded; }
    // The compositor the background jobs use; none without one.
    BackgroundCompositeService *compositor() const { return m_links.compositor; }

    AiJob submit(AiJobRequest request);
    void setExpanded(bool expanded);
    // Only done or failed jobs.
    void dismiss(const QString &id);
    // Only failed jobs: a new queued job in its place.
    void retry(const QString &id);
    void clearFinished();
    void setStatusText(const QString &id, const QString &text);

    // Runs the task after every task handed here before it has ended,
    // whatever their outcome.
    template<typename T> QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> task)
    {
        SerialQueue::Turn turn = co_await m_postProcessing.turn();
        co_return co_await task();
    }

signals:
    void changed();

private:
    struct Finished;
    void startQueuedJobs();
    QCoro::Task<> runAndContinue(std::shared_ptr<AiJob> job);
    QCoro::Task<> runJob(std::shared_ptr<AiJob> job);
    QCoro::Task<AiResult<Finished>> runTransformRoad(std::shared_ptr<AiJob> job);
    QCoro::Task<AiResult<Finished>> runBackgroundRoad(std::shared_ptr<AiJob> job);
    AiJob &enqueue(AiJobRequest request, std::optional<AiJobDelivery> delivered);
    qsizetype indexOf(const QString &id) const;

    Links m_links;
    QList<std::shared_ptr<AiJob>> m_jobs;
    bool m_expanded = true;
    int m_nextJobNumber = 0;
    SerialQueue m_postProcessing;
};

} // namespace tv
