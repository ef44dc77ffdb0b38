/*
 * Works out how many copies each scanned photo needs, with run as the producer and three worker
 * coroutines as consumers. scan finds the faces of one photo at a time and either writes a result
 * to the store or puts a job in m_jobs; a worker takes the job, sends it to the AI and stores the
 * answer. The first job opens the AI session, and the other workers wait for the same count id.
 * Where the AI gives no usable answer, the photo gets one copy per face. Queue, progress, flags
 * and summary are shared without locks, so everything must run on one thread.
 */
#include "app/faces/smart_count_runner.h"

#include "app/ai/service/ai_credits_service.h"
#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/faces/smart_count_image_prep.h"
#include "app/faces/smart_count_requests.h"
#include "app/photos/image_store.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tv {

using namespace std::chrono_literals;

namespace {

// Also the limit on analysis requests in flight, as a worker handles one job at a time.
constexpr int kWorkers = 3;
// Counted per photo: 60 waits of 600 to 1099 ms hold a worker for 36 to about 66 seconds, plus the
// requests themselves.
constexpr int kBusyRetries = 60;
constexpr int kOtherRetries = 2;
constexpr auto kBusyWait = 600ms;
constexpr auto kOtherWait = 1s;
// Six faces and more need a larger picture for their numbers to stay legible.
constexpr int kLongSide = 768;
constexpr int kLongSideManyFaces = 1024;
constexpr size_t kManyFaces = 6;

int randomJitter()
{
    // The bound is exclusive, so this gives 0 to 499. The spread keeps workers turned away
    // together from all coming back at the same moment.
    return int(QRandomGenerator::global()->bounded(500));
}

} // namespace

// jobSignal serves one wake-up and is then replaced; countId is made once and stays, so a worker
// that comes later gets the finished value at once. Copies of a Completion share their state,
// which the code below relies on.
struct SmartCountRunner::Waits
{
    std::optional<Completion<bool>> jobSignal;
    std::optional<Completion<std::optional<QString>>> countId;
};

bool setSmartCountResult(ImageStore &store, const QString &id, int copies, int faceCount,
                         std::optional<SmartCountResult> result)
{
    // Looked up again by id, so the changes go onto the photo as it is now and not onto the
    // snapshot the run was given.
    const std::optional<ImageItem> photo = store.findById(id);
    if (!photo)
        return false;
    ImageItem::Changes changes;
    changes.duplicateCount = copies;
    changes.faceCount = faceCount;
    changes.facesCounted = true;
    // Without a result the old one is cleared, so that a count by faces never leaves an earlier
    // analysis beside the new copies.
    if (result)
        changes.smartCount = std::move(result);
    else
        changes.clearSmartCount = true;
    return store.replaceImage(photo->copyWith(changes));
}

void markSmartCountReviewed(ImageStore &store, const QString &id)
{
    const std::optional<ImageItem> photo = store.findById(id);
    if (!photo || !photo->smartCount())
        return;
    store.replaceImage(photo->copyWith({.smartCount = photo->smartCount()->markReviewed()}));
}

QString SmartCountSummary::summaryText() const
{
    QStringList lines;
    lines << (stopped ? tv::tr(u"הספירה החכמה הופסקה"_s) : tv::tr(u"הספירה החכמה הושלמה"_s));
    if (analysedByAi > 0) {
        lines << tv::tr(u"{0} תמונות עם כמה אנשים נותחו ב-AI"_s, {QString::number(analysedByAi)});
        // Both totals cover only photos the AI analysed: 10 faces and 7 copies give "3 fewer".
        // When nothing was saved the line is left out.
        if (faces - copies > 0)
            lines << tv::tr(u"{0} עותקים פחות מספירה לפי פרצופים"_s, {QString::number(faces - copies)});
    } else if (!error) {
        lines << tv::tr(u"לא נמצאו תמונות עם כמה אנשים — לא חויבתם"_s);
    }
    if (countedByFaces > 0)
        lines << tv::tr(u"{0} תמונות נספרו לפי פרצופים (ה-AI לא הצליח)"_s, {QString::number(countedByFaces)});
    if (error)
        lines << *error;
    if (refunded > 0)
        lines << tv::tr(u"הקרדיט הוחזר"_s);
    return lines.join(u" · "_s);
}

// The settings are the runner's own, so edits made during a run do not reach it. An empty jitter
// is replaced here, so m_jitter can be called without a check.
SmartCountRunner::SmartCountRunner(AiCreditsService &ai, ImageStore &imageStore, SmartCountSettings settings,
                                   Clock &clock, Jitter jitter, QObject *parent)
    : QObject(parent)
    , m_ai(ai)
    , m_store(imageStore)
    , m_settings(std::move(settings))
    , m_clock(clock)
    , m_jitter(jitter ? std::move(jitter) : Jitter(randomJitter))
    , m_waits(std::make_unique<Waits>())
{
}

// Defined here because unique_ptr needs the full type of Waits to delete it, and the header only
// declares it.
SmartCountRunner::~SmartCountRunner() = default;

void SmartCountRunner::publish(SmartCountProgress next)
{
    // Equal progress is not announced. The new value is stored before the signal, so a slot that
    // calls progress() reads it.
    if (next == m_progress)
        return;
    m_progress = next;
    emit progressChanged();
}

void SmartCountRunner::wakeWorkers()
{
    if (!m_waits->jobSignal)
        return;
    // The member is emptied before completing: a resumed worker may find no job and set up a new
    // signal at once, and a later reset would throw that one away.
    Completion<bool> signal = *m_waits->jobSignal;
    m_waits->jobSignal.reset();
    signal.complete(true);
}

// Nothing in flight is cut off: a reply already on its way is still applied. Waking the idle
// workers lets them see the flag and end, without which run would wait for them forever.
void SmartCountRunner::stop()
{
    m_stopped = true;
    wakeWorkers();
}

QCoro::Task<SmartCountSummary> SmartCountRunner::run(QList<ImageItem> photos)
{
    m_summary.photos = int(photos.size());
    publish({.scanned = 0, .total = m_summary.photos, .analysed = 0, .queued = 0});
    QStringList ids;
    for (const ImageItem &photo : photos)
        ids << photo.id();
    // Done before the scan, so a photo that is not reached or whose detection fails does not show
    // the result of an earlier run.
    m_store.clearSmartCountResults(ids);

    std::vector<QCoro::Task<>> workers;
    // The tasks start at once and each runs until it has to wait for a job, so analysis overlaps
    // the scan.
    for (int i = 0; i < kWorkers; ++i)
        workers.push_back(worker());
    for (const ImageItem &photo : photos) {
        if (m_stopped)
            break;
        co_await scan(photo);
        // Copied after the wait, because workers publish while the scan is suspended and an older
        // copy would undo their counts.
        SmartCountProgress next = m_progress;
        next.scanned += 1;
        publish(next);
    }
    // Set before the wake-up, so that workers who find the queue empty end instead of waiting for
    // a signal that will not come again.
    m_queueClosed = true;
    wakeWorkers();
    for (QCoro::Task<> &running : workers)
        co_await running;

    // Reached after the workers have ended, so no analysis is still using the session. Without a
    // job no session was opened and nothing is sent; after a stop an open one is still finished.
    if (m_waits->countId) {
        const Completion<std::optional<QString>> pending = *m_waits->countId;
        const std::optional<QString> countId = co_await pending;
        if (countId && !countId->isEmpty())
            m_summary.refunded = co_await requestSmartCountFinish(m_ai, *countId);
    }
    m_summary.stopped = m_stopped;
    co_return m_summary;
}

QCoro::Task<> SmartCountRunner::scan(const ImageItem &photo)
{
    const Result<FaceDetectionResult> detected = co_await m_store.analyzeFacesCached(photo.id(), photo.path());
    // The photo stays uncounted, yet run still adds it to the scanned ones.
    if (!detected.isSuccess())
        co_return;
    const FaceDetectionResult &result = detected.value();
    struct Face
    {
        FaceBox box;
        std::optional<double> score;
    };
    std::vector<Face> found;
    for (const CountedFaceRecord &record : result.countedFaceRecords())
        found.push_back({record.box, record.score});
    // With no face records the plain boxes are used, paired with the scores by position; a box
    // beyond the end of the scores gets none.
    if (found.empty()) {
        const std::vector<FaceBox> boxes = result.countedFaceBoxes();
        const std::vector<std::optional<double>> scores = result.emptyFaceScores();
        for (size_t i = 0; i < boxes.size(); ++i)
            found.push_back({boxes[i], i < scores.size() ? scores[i] : std::nullopt});
    }
    // Sorted by the middle of the box, not its left edge: left 5, width 40 (middle 25) comes after
    // left 10, width 20 (middle 20). Equal middles keep the detector's order.
    std::stable_sort(found.begin(), found.end(), [](const Face &a, const Face &b) {
        return a.box.left + a.box.width / 2 < b.box.left + b.box.width / 2;
    });
    SmartCountJob job {.photo = photo, .faces = {}, .scores = {}};
    for (const Face &face : found) {
        job.faces.push_back(
            {face.box.left, face.box.top, face.box.left + face.box.width, face.box.top + face.box.height});
        job.scores.push_back(face.score);
    }
    // Without an image width the photo never goes to the AI; its count comes from facesCount and
    // no detailed result is stored.
    const bool sized = result.imageWidth.has_value();
    if (sized && job.faces.size() >= 2) {
        m_jobs.push_back(std::move(job));
        SmartCountProgress next = m_progress;
        next.queued += 1;
        publish(next);
        wakeWorkers();
        co_return;
    }
    const int n = sized ? int(job.faces.size()) : result.facesCount;
    // A photo without faces still gets one copy, while its stored face count stays 0.
    const int copies = std::max(1, n);
    if (sized) {
        SmartCountResult single;
        single.copies = copies;
        single.single = true;
        single.confidence = u"high"_s;
        single.faces = job.faces;
        setSmartCountResult(m_store, photo.id(), copies, n, single);
    } else {
        setSmartCountResult(m_store, photo.id(), copies, n);
    }
}

QCoro::Task<> SmartCountRunner::worker()
{
    for (;;) {
        std::optional<SmartCountJob> job = co_await nextJob();
        if (!job)
            co_return;
        // Errors of the job are handled inside, so a job adds to analysed whatever came of it, and
        // the worker goes on to the next.
        co_await analyzeJob(std::move(*job));
        SmartCountProgress next = m_progress;
        next.analysed += 1;
        publish(next);
    }
}

QCoro::Task<std::optional<SmartCountJob>> SmartCountRunner::nextJob()
{
    while (!m_stopped) {
        // Tested before m_queueClosed, so jobs left when the scan ends are still done. One new job
        // wakes all idle workers; the first takes it and the others go round the loop and wait
        // again.
        if (!m_jobs.empty()) {
            SmartCountJob job = std::move(m_jobs.front());
            m_jobs.pop_front();
            co_return job;
        }
        if (m_queueClosed)
            co_return std::nullopt;
        if (!m_waits->jobSignal)
            m_waits->jobSignal.emplace();
        // A copy, because wakeWorkers empties the member while this worker is waiting on it.
        const Completion<bool> signal = *m_waits->jobSignal;
        co_await signal;
    }
    // Jobs still queued are dropped: their photos keep their copies.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SmartCountRunner::startSession()
{
    std::optional<QString> countId;
    std::optional<QString> broken;
    try {
        const AiResult<QString> started = co_await requestSmartCountStart(m_ai, m_summary.photos, m_summary.photos);
        if (started.isSuccess())
            countId = started.value();
        else
            m_summary.error = started.error().message;
    } catch (const std::exception &e) {
        broken = QString::fromUtf8(e.what());
    }
    if (broken) {
        logLine(u"SmartCount: start failed: "_s + *broken);
        m_summary.error = tv::tr(u"משהו השתבש. נסו שוב."_s);
    }
    // Later jobs see this flag at the top of sendJob and skip the AI, so a failed start is not
    // tried again for each photo.
    if (!countId)
        m_aiFailed = true;
    co_return countId;
}

// A stop does not shorten the wait; sendJob notices it when the pause is over.
QCoro::Task<> SmartCountRunner::pause(std::chrono::milliseconds delay)
{
    Completion<bool> done;
    std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
    // Resumed from the event loop, not from inside the timer that this
    // coroutine is about to destroy.
    timer->startSingleShot(delay, [done]() mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done]() mutable { done.complete(true); }, Qt::QueuedConnection);
    });
    co_await done;
}

QCoro::Task<> SmartCountRunner::analyzeJob(SmartCountJob job)
{
    // A reply of the wrong shape must cost this photo only: an error that
    // left the worker would leave the run, and its dialog, waiting forever.
    std::optional<QString> broken;
    try {
        // Passed as a copy, so the job is still whole for the count by faces if this throws.
        co_await sendJob(job);
    } catch (const std::exception &e) {
        broken = QString::fromUtf8(e.what());
    }
    if (broken) {
        logLine(u"SmartCount: "_s + job.photo.path() + u": "_s + *broken);
        m_summary.countedByFaces += 1;
        countByFaces(job);
    }
}

QCoro::Task<> SmartCountRunner::sendJob(SmartCountJob job)
{
    if (m_aiFailed) {
        countByFaces(job);
        co_return;
    }
    if (!m_waits->countId) {
        // Taken before the first wait, so only one start request is sent.
        m_waits->countId.emplace();
        // Workers arriving during the start find countId set and wait below. startSession turns
        // its errors into an empty id, so they are released after a failure too.
        Completion<std::optional<QString>> starting = *m_waits->countId;
        std::optional<QString> started = co_await startSession();
        starting.complete(std::move(started));
    }
    const Completion<std::optional<QString>> pending = *m_waits->countId;
    const std::optional<QString> countId = co_await pending;
    // Tested again because another worker may have given up on the AI, or the user stopped, during
    // the wait.
    if (!countId || m_aiFailed || m_stopped) {
        countByFaces(job);
        co_return;
    }
    const int longSide = job.faces.size() < kManyFaces ? kLongSide : kLongSideManyFaces;
    std::optional<QByteArray> jpeg = co_await smartCountImagePrep(job.photo.path(), job.faces, longSide);
    if (!jpeg) {
        m_summary.countedByFaces += 1;
        countByFaces(job);
        co_return;
    }
    SmartCountAnalysisInput input {.countId = *countId,
                                   .jpeg = std::move(*jpeg),
                                   .faces = job.faces,
                                   .scores = job.scores,
                                   .rules = m_settings.enabledRules(),
                                   .extra = m_settings.extra,
                                   .unsure = m_settings.unsure,
                                   .pairAdults = m_settings.pairAdults};
    int busyRetries = 0;
    int otherRetries = 0;
    while (!m_stopped) {
        const AiResult<AiJson> reply = co_await requestSmartCountAnalysis(m_ai, input);
        if (reply.isSuccess()) {
            applyAnalysis(job, readSmartCountAnalysis(reply.value(), int(job.faces.size())));
            co_return;
        }
        const AiException &error = reply.error();
        if (error.code == u"busy"_s && busyRetries < kBusyRetries) {
            ++busyRetries;
            // A jitter of 250 makes the wait 850 ms. The clamp holds a Jitter passed in by the
            // caller to the same range.
            const auto wait = kBusyWait + std::chrono::milliseconds(std::clamp(m_jitter(), 0, 499));
            co_await pause(wait);
            continue;
        }
        // Both codes share one counter, so a photo gets two such retries in all, not two of each.
        if ((error.code == u"offline"_s || error.code == u"timeout"_s) && otherRetries < kOtherRetries) {
            ++otherRetries;
            co_await pause(kOtherWait);
            continue;
        }
        // These end the use of the AI for the whole run, offline only once its retries are spent.
        // A timeout, or a server still busy after all retries, costs this photo alone. The first
        // message is kept.
        if (error.code == u"session"_s || error.code == u"limit"_s || error.code == u"offline"_s) {
            m_aiFailed = true;
            if (!m_summary.error)
                m_summary.error = error.message;
        }
        logLine(u"SmartCount: "_s + job.photo.path() + u": "_s + error.toString());
        m_summary.countedByFaces += 1;
        countByFaces(job);
        co_return;
    }
    // Reached only when a stop ends the loop between two attempts.
    countByFaces(job);
}

void SmartCountRunner::applyAnalysis(const SmartCountJob &job, const SmartCountAnalysis &analysis)
{
    const int faces = int(job.faces.size());
    SmartCountResult result;
    result.copies = std::max(1, analysis.copies);
    result.single = false;
    result.confidence = analysis.confidence;
    result.groups = analysis.groups;
    result.faces = job.faces;
    result.reviewed = false;
    // A photo that has left the store adds nothing to the summary, so its totals match what was
    // stored.
    if (!setSmartCountResult(m_store, job.photo.id(), result.copies, faces, result))
        return;
    m_summary.analysedByAi += 1;
    m_summary.faces += faces;
    m_summary.copies += result.copies;
    if (result.needsReview()) {
        m_summary.unsure += 1;
        m_summary.reviewIds << job.photo.id();
    }
}

// Also drops any stored result, since none is passed. A job has at least two faces, so the copies
// need no lower limit here.
void SmartCountRunner::countByFaces(const SmartCountJob &job)
{
    const int n = int(job.faces.size());
    setSmartCountResult(m_store, job.photo.id(), n, n);
}

} // namespace tv
