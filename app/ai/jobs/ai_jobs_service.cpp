/*
 * Runs AI picture jobs from a queue, a limited number at once, and announces changes through
 * changed(). New and retried jobs go to the front of the list, startQueuedJobs() takes the oldest
 * waiting one from the back, and each job that ends starts the search for the next. A job obtains
 * its picture through the credits link and records the delivery, then refines or composes it,
 * stores the outcome as a creation and offers it to the event's images. A retry carries a recorded
 * delivery along, so it repeats the later steps without paying again.
 */
#include "app/ai/jobs/ai_jobs_service.h"

#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/ondevice/ai_photo_refiner.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/service/ai_upload.h"
#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"

#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

// What either road hands to runJob(): the picture file to copy into the gallery, and its size for
// the event.
struct AiJobsService::Finished
{
    QString path;
    QSizeF size;
};

namespace {

QDateTime toDateTime(Clock::WallTime time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// Active jobs hold credits and cannot be dismissed or cleared; done and failed ones can.
bool isActive(const AiJob &job)
{
    return job.status == AiJobStatus::queued || job.status == AiJobStatus::running;
}

// The refined picture beside the downloaded one: its ".jpg" or ".png" (as
// the client names its downloads) becomes "_r.jpg".
QString refinedPath(const QString &path)
{
    // Both endings are four characters long: "a.png" becomes "a_r.jpg". The test is
    // case-sensitive, so "a.PNG" becomes "a.PNG_r.jpg".
    if (path.endsWith(u".jpg"_s) || path.endsWith(u".png"_s))
        return path.left(path.size() - 4) + u"_r.jpg"_s;
    return path + u"_r.jpg"_s;
}

// Under a temporary name until every byte is down, so a crash never leaves
// half a picture under the name the creations store copies.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Stops at the first step that fails. Without commit() QSaveFile throws the temporary file
    // away and leaves a file already under that name as it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

AiJobsService::AiJobsService(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    // With the default filled in here, the other methods use the clock without a null check.
    if (!m_links.clock)
        m_links.clock = &systemClock();
}

AiJobsService::~AiJobsService() = default;

// Returns copies, so a caller's list does not follow later progress and must be fetched again
// after changed().
QList<AiJob> AiJobsService::jobs() const
{
    QList<AiJob> copies;
    copies.reserve(m_jobs.size());
    for (const std::shared_ptr<AiJob> &job : m_jobs)
        copies.append(*job);
    return copies;
}

std::optional<AiJob> AiJobsService::job(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return *m_jobs[i];
}

// An index holds only until the list changes: enqueue() inserts at the front and shifts the rest.
qsizetype AiJobsService::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs[i]->id == id)
            return i;
    }
    return -1;
}

int AiJobsService::activeCount() const
{
    return int(std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return isActive(*job); }));
}

// Credits promised but not yet spent. With a queued job of cost 2, a running one of cost 3 and a
// retry that has its delivery, the sum is 5. A running job leaves the sum as soon as its picture
// is delivered.
int AiJobsService::reservedCredits() const
{
    int sum = 0;
    for (const std::shared_ptr<AiJob> &job : m_jobs) {
        // A retry that starts from its delivered picture spends nothing.
        if (isActive(*job) && !job->delivered)
            sum += job->request.cost;
    }
    return sum;
}

// The job is complete and in the list before changed() is emitted, so listeners can look it up. It
// may be running already by the time this returns.
AiJob &AiJobsService::enqueue(AiJobRequest request, std::optional<AiJobDelivery> delivered)
{
    const qint64 ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(m_links.clock->wallNow().time_since_epoch()).count();
    auto job = std::make_shared<AiJob>();
    // The counter keeps ids apart when two submits share a millisecond.
    job->id = u'j' + QString::number(ms) + u'_' + QString::number(m_nextJobNumber++);
    job->request = std::move(request);
    job->delivered = std::move(delivered);
    m_jobs.prepend(job);
    m_expanded = true;
    emit changed();
    startQueuedJobs();
    return *job;
}

AiJob AiJobsService::submit(AiJobRequest request)
{
    return enqueue(std::move(request), std::nullopt);
}

void AiJobsService::setExpanded(bool expanded)
{
    m_expanded = expanded;
    emit changed();
}

void AiJobsService::dismiss(const QString &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0 || isActive(*m_jobs[i]))
        return;
    m_jobs.removeAt(i);
    emit changed();
}

void AiJobsService::retry(const QString &id)
{
    const qsizetype i = indexOf(id);
    if (i < 0 || m_jobs[i]->status != AiJobStatus::failed)
        return;
    // The taken pointer keeps the old job alive while its request and delivery are copied. The
    // retry is a new job with a new id, in front of the list.
    const std::shared_ptr<AiJob> failed = m_jobs.takeAt(i);
    enqueue(failed->request, failed->delivered);
}

void AiJobsService::clearFinished()
{
    m_jobs.removeIf([](const std::shared_ptr<AiJob> &job) { return !isActive(*job); });
    emit changed();
}

void AiJobsService::setStatusText(const QString &id, const QString &text)
{
    // Looked up by id because the text is set from running coroutines; an unknown id is ignored.
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    m_jobs[i]->statusText = text;
    emit changed();
}

void AiJobsService::startQueuedJobs()
{
    // Counted anew on each turn, since every pass turns one queued job into a running one.
    while (
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto &job) { return job->status == AiJobStatus::running; })
        < kMaxRunning) {
        // New jobs are prepended, so the search runs from the back: of [c, b, a], all queued, it
        // takes a.
        auto oldest = std::find_if(m_jobs.rbegin(), m_jobs.rend(),
                                   [](const auto &job) { return job->status == AiJobStatus::queued; });
        if (oldest == m_jobs.rend())
            return;
        // A copy of the pointer, because listeners of changed() may alter the list and make the
        // iterator invalid.
        const std::shared_ptr<AiJob> job = *oldest;
        // Must be set before the job is started, or the next turn would find it still queued and
        // start it twice.
        job->status = AiJobStatus::running;
        job->startedAt = toDateTime(m_links.clock->wallNow());
        job->statusText = job->request.isFix ? tv::tr(u"ה-AI מתקן את התמונה…"_s) : tv::tr(u"ה-AI יוצר את התמונה…"_s);
        emit changed();
        // The coroutine starts at once and goes on after this task object is destroyed; its own
        // copy of the pointer keeps the job alive.
        QCoro::Task<> running = runAndContinue(job);
        Q_UNUSED(running);
    }
}

QCoro::Task<> AiJobsService::runAndContinue(std::shared_ptr<AiJob> job)
{
    co_await runJob(job);
    // By now runJob() has set the job to done or failed, so its place counts as free.
    startQueuedJobs();
}

QCoro::Task<AiResult<AiJobsService::Finished>> AiJobsService::runTransformRoad(std::shared_ptr<AiJob> job)
{
    // The reference stays valid across the waits because the coroutine holds the shared pointer.
    const AiJobRequest &request = job->request;
    if (!job->delivered) {
        // Either the style id or the prompt is sent, never both: a chosen style leaves the prompt
        // out.
        std::optional<QString> prompt = request.style ? std::nullopt : request.prompt;
        std::optional<QString> styleId = request.style ? std::optional(request.style->id) : std::nullopt;
        AiResult<AiTransformResult> result = co_await m_links.credits->transform(
            request.isFix, request.sourcePath, request.orientation, prompt, styleId, request.title);
        if (!result.isSuccess())
            co_return result.error();
        // Recorded before any refining, so if a later step fails, a retry skips the paid request.
        job->delivered = AiJobDelivery {.path = result.value().path, .size = result.value().size};
    }
    const AiJobDelivery delivered = *job->delivered;

    std::optional<QByteArray> refined;
    AiPhotoRefiner *refiner = m_links.refiner.get();
    const QString source = request.sourcePath;
    if (refiner && request.isFix) {
        setStatusText(job->id, tv::tr(u"משאיר את שאר התמונה כמו המקור…"_s));
        // The paths are captured by value, so the task does not lean on this coroutine's local
        // variables.
        std::function<QCoro::Task<std::optional<QByteArray>>()> task
            = [refiner, path = delivered.path, source] { return refiner->mergeFix(path, source); };
        refined = co_await runExclusive(std::move(task));
    } else if (refiner && !(request.style && request.style->art)) {
        // Art styles keep the faces the AI drew.
        setStatusText(job->id, tv::tr(u"מחזיר את הפנים המקוריים…"_s));
        const bool freePrompt = !request.style;
        std::function<QCoro::Task<std::optional<QByteArray>>()> task
            = [refiner, path = delivered.path, source, freePrompt] {
                  return refiner->restoreFaces(path, source, freePrompt);
              };
        refined = co_await runExclusive(std::move(task));
    }
    // No refined picture is not an error: without a refiner, for an art style, or when the refiner
    // returns nothing, the delivered picture is used.
    if (!refined)
        co_return Finished {delivered.path, delivered.size};
    const QString path = refinedPath(delivered.path);
    if (!writeWhole(path, *refined)) {
        logLine(u"AiJobsService: job "_s + job->id + u" failed: cannot write "_s + path);
        co_return AiException {tv::tr(u"משהו השתבש. נסו שוב."_s)};
    }
    // Measured from the new file, as the refined picture need not have the delivered size.
    co_return Finished {path, imageSizeOfFile(path)};
}

// Needs request.style to be set; runJob() takes this road only then.
QCoro::Task<AiResult<AiJobsService::Finished>> AiJobsService::runBackgroundRoad(std::shared_ptr<AiJob> job)
{
    const AiJobRequest &request = job->request;
    if (!job->delivered) {
        AiResult<AiBackground> made
            = co_await m_links.credits->generateBackground(request.orientation, request.style->id, request.title);
        if (!made.isSuccess())
            co_return made.error();
        // The size stays empty because the composite, not the background, is what gets measured.
        job->delivered = AiJobDelivery {.path = made.value().path, .size = {}, .background = made.value()};
    }
    // A delivery that came with a retry also has its background, since the same request leads down
    // the same road.
    const AiBackground background = *job->delivered->background;
    setStatusText(job->id, tv::tr(u"מניח את האנשים ברקע החדש…"_s));
    BackgroundCompositeService *compositor = m_links.compositor;
    const CompositeBackground on {background.id, background.path, background.blackAndWhite};
    std::function<QCoro::Task<BackgroundReplaceResult>()> task
        = [compositor, on, original = request.originalPath] { return compositor->replaceBackground(on, original); };
    const BackgroundReplaceResult composite = co_await runExclusive(std::move(task));
    // The delivery stays in the failed job, so a retry repeats the composition on the same
    // background.
    if (!composite.path) {
        co_return AiException {tv::tr(u"הרקע נוצר ונשמר ב\"רקעים מוכנים\", אבל לא זוהו אנשים בתמונה."_s)};
    }
    co_return Finished {*composite.path, imageSizeOfFile(*composite.path)};
}

QCoro::Task<> AiJobsService::runJob(std::shared_ptr<AiJob> job)
{
    const AiJobRequest request = job->request;
    // A fix takes precedence, and a background request without a style goes down the transform
    // road.
    const bool background = request.isBackground && request.style && !request.isFix;
    // Optional so that it can be filled by whichever road is taken.
    std::optional<AiResult<Finished>> outcome;
    if (background)
        outcome.emplace(co_await runBackgroundRoad(job));
    else
        outcome.emplace(co_await runTransformRoad(job));

    auto fail = [this, job](const QString &message) {
        job->status = AiJobStatus::failed;
        job->error = message;
        emit changed();
    };
    if (!outcome->isSuccess()) {
        fail(outcome->error().message);
        co_return;
    }
    const Finished finished = outcome->value();
    const QString kind = request.isFix ? u"fix"_s : background ? u"background"_s : u"style"_s;
    // For a background the before photo is the original; otherwise it is the picture that was
    // sent.
    const QString before = background ? request.originalPath : request.sourcePath;
    // The gallery copy comes first, because the event is given the path of that copy and not of
    // the working file.
    Result<AiCreation> creation
        = co_await m_links.creations->add(finished.path, before, kind, request.sourceName, request.title);
    if (!creation.isSuccess()) {
        logLine(u"AiJobsService: job "_s + job->id + u" failed: "_s + creation.failure().message);
        fail(tv::tr(u"משהו השתבש. נסו שוב."_s));
        co_return;
    }
    // Gives "AI_fix" for a fix, "AI_" and the style's id for a style, and "AI_custom" for a free
    // prompt.
    const QString suffix = request.isFix ? u"AI_fix"_s : request.style ? u"AI_"_s + request.style->id : u"AI_custom"_s;
    // The source may have left the event while the job ran: the creation
    // stays in the gallery all the same.
    const std::optional<ImageItem> added = m_links.images
        ? m_links.images->addAiResult(request.imageId, creation.value().path, finished.size, suffix)
        : std::nullopt;
    // The path and the flag are set before the status is announced, so listeners that see a done
    // job find both. A picture that did not reach the event still counts as done.
    job->creationPath = creation.value().path;
    job->addedToEvent = added.has_value();
    job->status = AiJobStatus::done;
    emit changed();
}

} // namespace tv
