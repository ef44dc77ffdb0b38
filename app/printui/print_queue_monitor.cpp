/*
 * Asks the host how print jobs are doing and turns the answers into progress, waiting notices, end
 * reports and corrected page statistics. One timer drives two questions: poll() asks about the job
 * sent last, held in m_current, and pollFollowed() asks about counted jobs in m_followed whose
 * watch is over. Both put the reply through read(). A counted job moves from m_current to
 * m_followed when its watch stops or is replaced, and save() writes both to the preferences.
 * setLedger() has to come before resumeRemembered(), which returns at once without preferences.
 */
#include "app/printui/print_queue_monitor.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/printui/print_statistics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

using channels::IfNull;

namespace {

// The host's counts are 32-bit; a missing or odd value counts as 0.
int countOf(const channels::EncodableMap &reply, const char *key)
{
    const qint64 value = channels::optional<int64_t>(reply, key, IfNull::Absent).valueOr(0);
    return int(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

// A missing key reads as otherwise. read() passes true for "known", so a host that leaves that key
// out counts as one that answered.
bool flagOf(const channels::EncodableMap &reply, const char *key, bool otherwise = false)
{
    return channels::optional<bool>(reply, key, IfNull::Absent).valueOr(otherwise);
}

QString textOf(const channels::EncodableMap &reply, const char *key)
{
    return QString::fromStdString(channels::optional<std::string>(reply, key, IfNull::Absent).valueOr({}));
}

} // namespace

// The trimmed reason goes in brackets after the text, so " no paper " adds " (no paper)" and a
// blank one adds nothing. The text for an unanswering service leaves the reason out.
QString jobConditionText(PrintJobCondition condition, const QString &reason)
{
    QString text;
    switch (condition) {
    case PrintJobCondition::printing:
        return {};
    case PrintJobCondition::waiting:
        text = tv::tr(u"העבודה ממתינה: תור ההדפסה עצור"_s);
        break;
    case PrintJobCondition::held:
        text = tv::tr(u"המדפסת דיווחה על תקלה, מנסה שוב"_s);
        break;
    case PrintJobCondition::serviceAway:
        return tv::tr(u"שירות ההדפסה אינו עונה כרגע, בודק שוב..."_s);
    }
    return reason.trimmed().isEmpty() ? text : text + u" ("_s + reason.trimmed() + u")"_s;
}

QString jobEndText(const PrintJobEnd &end)
{
    const QString out = QString::number(end.pagesOut);
    // The larger of the two, so that more pages out than expected does not read as "5 of 3": 5 out
    // with a total of 3 gives "5 of 5".
    const QString total = QString::number(std::max(end.totalPages, end.pagesOut));
    switch (end.kind) {
    case PrintJobEnd::Kind::completed:
        return {};
    case PrintJobEnd::Kind::cancelled:
        return tv::tr(u"ההדפסה בוטלה • יצאו {0} מתוך {1} דפים"_s, {out, total});
    case PrintJobEnd::Kind::aborted:
        return end.reason.trimmed().isEmpty()
            ? tv::tr(u"המדפסת לא השלימה את ההדפסה • יצאו {0} מתוך {1} דפים"_s, {out, total})
            : tv::tr(u"המדפסת לא השלימה את ההדפסה ({2}) • יצאו {0} מתוך {1} דפים"_s,
                     {out, total, end.reason.trimmed()});
    case PrintJobEnd::Kind::removed:
        return tv::tr(u"העבודה הוסרה מתור ההדפסה • יצאו {0} מתוך {1} דפים"_s, {out, total});
    }
    return {};
}

PrintQueueMonitor::PrintQueueMonitor(PrintProgress &progress, std::shared_ptr<PrintingChannelClient> client,
                                     JobActivity onJobActivity, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_progress(progress)
    , m_client(std::move(client))
    , m_onJobActivity(std::move(onJobActivity))
    , m_clock(clock)
    , m_timer(clock.createTimer())
{
}

PrintQueueMonitor::~PrintQueueMonitor() = default;

void PrintQueueMonitor::setLedger(PrintStatistics *statistics, Preferences *prefs)
{
    // Both are kept as QPointer: a destroyed object reads as null, which the users of these fields
    // test for.
    m_statistics = statistics;
    m_prefs = prefs;
}

void PrintQueueMonitor::resumeRemembered()
{
    if (!m_prefs)
        return;
    // An absent or malformed text parses to an empty array, so there is simply nothing to follow.
    const QJsonArray records
        = QJsonDocument::fromJson(
              m_prefs->getString(QString::fromLatin1(kFollowedJobsKey)).value_or(QString()).toUtf8())
              .array();
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        Followed job;
        job.jobId = record.value(u"jobId"_s).toInt();
        job.documentName = record.value(u"documentName"_s).toString();
        job.printerName = record.value(u"printerName"_s).toString();
        job.totalPages = record.value(u"totalPages"_s).toInt();
        job.countedPages = record.value(u"pages"_s).toInteger();
        const qint64 at = record.value(u"countedAt"_s).toInteger();
        // pollFollowed() asks by id and name, and a correction needs the time of the count. A
        // record lacking one of these is skipped and drops out at the next save().
        if (job.jobId <= 0 || job.documentName.isEmpty() || at <= 0)
            continue;
        job.countedAt = QDateTime::fromMSecsSinceEpoch(at);
        m_followed.push_back(std::move(job));
    }
    logLine(u"[PRINT_PATH] following "_s + QString::number(m_followed.size()) + u" job(s) of an earlier run"_s);
    // The timer serves the later polls; the first one is made right here instead of after an
    // interval.
    keepTimer();
    if (!m_followed.empty())
        pollFollowed();
}

void PrintQueueMonitor::start(int pageCount, const QString &printerName)
{
    // Asked before m_current and m_currentCounted are overwritten, since the answer depends on
    // them. The signal itself waits until the new state is in place.
    const bool dropsWaiting = dropsCurrentWaiting();
    // A counted job whose end is not known yet stays followed.
    if (m_currentCounted && m_current.jobId > 0)
        m_followed.push_back(m_current);
    if (!m_current.documentName.isEmpty()) {
        m_pastDocuments.push_back(m_current.documentName);
        if (m_pastDocuments.size() > 8)
            m_pastDocuments.erase(m_pastDocuments.begin());
    }
    m_current = Followed {};
    m_current.printerName = printerName;
    m_current.totalPages = pageCount;
    m_currentCounted = false;
    m_endedWithPages.reset();
    // Stopped so that keepTimer() starts a fresh interval, also when the timer was already running
    // for followed jobs.
    m_timer->stop();
    m_timerRunning = false;
    ++m_watch;
    m_expectedPages = pageCount;
    m_idlePolls = 0;
    m_reportedPages = 0;
    m_deadline = m_clock.steadyNow() + kWatchLimit;
    m_progress.startPrinting(pageCount);
    m_running = true;
    keepTimer();
    save();
    if (dropsWaiting)
        emit waitingChanged();
    // Asked on the next turn: the print call that made the job goes to the
    // host first, so the answer is never about the job before it.
    QTimer::singleShot(0, this, [this, watch = m_watch] {
        // A second start() within the same turn has raised m_watch, and the older call then does
        // nothing. Going to poll() directly, past tick(), keeps a leftover back-off from delaying
        // this question.
        if (watch == m_watch)
            poll();
    });
}

// The count may arrive while the job is watched, after its watch stopped without a known end, or
// after its end. The first is remembered in m_currentCounted, the second moves the job to
// m_followed, the third corrects the statistics at once.
void PrintQueueMonitor::counted(const QDateTime &recordedAt, qint64 pages)
{
    m_current.countedAt = recordedAt;
    m_current.countedPages = pages;
    // endWatch() left -1 for a completed job, whose count stands. With 4 pages out and 10 counted,
    // the entry is corrected to 4 here, as endWatch() had no count to settle yet.
    if (m_endedWithPages) {
        // The job ended before it was counted.
        if (*m_endedWithPages >= 0 && *m_endedWithPages < pages && m_statistics)
            m_statistics->correctPrint(recordedAt, *m_endedWithPages);
        return;
    }
    m_currentCounted = true;
    if (!m_running && m_current.jobId > 0) {
        m_followed.push_back(m_current);
        m_currentCounted = false;
        keepTimer();
    }
    save();
}

// The current job's waiting is shown while it is watched; one that is not
// counted is not followed further, so its waiting goes with it.
bool PrintQueueMonitor::dropsCurrentWaiting() const
{
    // Callers must ask before they change m_running, m_current or m_currentCounted. A counted job
    // with a known id moves to m_followed with its waiting, so for waitingOn() nothing is dropped.
    return m_running && m_current.waiting && !(m_currentCounted && m_current.jobId > 0);
}

// Ends the watch without claiming an end for the job: jobEnded is not emitted here. m_current
// keeps its id and name, which a later counted() needs to go on following the job.
void PrintQueueMonitor::stop()
{
    const bool dropsWaiting = dropsCurrentWaiting();
    if (m_currentCounted && m_current.jobId > 0) {
        m_followed.push_back(m_current);
        m_currentCounted = false;
    }
    m_running = false;
    m_deadline.reset();
    if (m_progress.active())
        m_progress.finish();
    // Comes after the job has moved to m_followed, so the timer keeps running for it.
    keepTimer();
    if (dropsWaiting)
        emit waitingChanged();
}

// Brings the timer in line with the work left. A running timer is not restarted, so repeated calls
// do not push the next tick away.
void PrintQueueMonitor::keepTimer()
{
    const bool wanted = m_running || !m_followed.empty();
    if (wanted && !m_timerRunning) {
        m_timer->startRepeating(kPollInterval, [this] { tick(); });
        m_timerRunning = true;
    } else if (!wanted && m_timerRunning) {
        m_timer->stop();
        m_timerRunning = false;
    }
}

// The back-off holds both questions back together. The returned tasks are dropped on purpose: they
// have already started and go on by themselves.
void PrintQueueMonitor::tick()
{
    if (m_skipTicks > 0) {
        --m_skipTicks;
        return;
    }
    poll();
    pollFollowed();
}

void PrintQueueMonitor::noteAnswered(bool known)
{
    if (known) {
        m_awayStreak = 0;
        m_skipTicks = 0;
        return;
    }
    // 2, 4, 8, then 16 seconds between the questions.
    ++m_awayStreak;
    // The third miss in a row gives 1 << 2 = 4, so 3 ticks are skipped and the fourth asks, 8
    // seconds later. The inner limit keeps the shift small however long the streak grows.
    m_skipTicks = std::min(1 << std::min(m_awayStreak - 1, 4), kMaxBackOffTicks) - 1;
}

// Reads one reply into a Reading and raises job.pagesSeen on the way. Without "jobState" the
// result stays told = false, and poll() then relies on the active and spooling flags. A state not
// listed below is neither an end nor a waiting.
PrintQueueMonitor::Reading PrintQueueMonitor::read(const channels::EncodableMap &reply, Followed &job) const
{
    Reading r;
    r.known = flagOf(reply, "known", true);
    const QString state = textOf(reply, "jobState");
    if (!r.known || state.isEmpty())
        return r;
    r.told = true;
    int pages = countOf(reply, "pagesCompleted");
    if (flagOf(reply, "active"))
        pages = std::max(pages, countOf(reply, "pagesPrinted"));
    // Kept as a maximum, so a later reply with a lower count does not lose pages already reported.
    job.pagesSeen = std::max(job.pagesSeen, pages);
    r.pagesOut = pages;
    const QString reason = textOf(reply, "printerStateMessage");
    r.reason = reason;
    if (state == u"completed"_s) {
        r.end = PrintJobEnd::Kind::completed;
    } else if (state == u"canceled"_s) {
        r.end = PrintJobEnd::Kind::cancelled;
    } else if (state == u"aborted"_s) {
        r.end = PrintJobEnd::Kind::aborted;
    } else if (state == u"gone"_s) {
        // Removed with its queue, or purged: what came out is what the
        // queue last reported.
        r.end = PrintJobEnd::Kind::removed;
        // After replies of 2 and then 4 pages, a "gone" reply with 0 still gives 4.
        r.pagesOut = job.pagesSeen;
    } else if (state == u"held"_s) {
        r.waiting = PrintJobWaiting {PrintJobCondition::held, reason};
    } else if (state == u"stopped"_s || (state == u"pending"_s && flagOf(reply, "printerStopped"))) {
        // A pending job counts as waiting when its printer is stopped; otherwise it is merely
        // queued and no notice is shown.
        r.waiting = PrintJobWaiting {PrintJobCondition::waiting, reason};
    }
    return r;
}

// Takes the id and name from the reply, both or neither, because pollFollowed() finds a job by the
// pair. An unchanged pair returns early, which spares a write to the preferences on each poll.
void PrintQueueMonitor::learnIdentity(const channels::EncodableMap &reply)
{
    const int id = countOf(reply, "jobId");
    const QString name = textOf(reply, "documentName");
    if (id <= 0 || name.isEmpty() || (id == m_current.jobId && name == m_current.documentName))
        return;
    m_current.jobId = id;
    m_current.documentName = name;
    if (const int pages = countOf(reply, "jobPages"); pages > 0)
        m_current.totalPages = pages;
    // A count that came before the id was known could not be saved, as save() skips jobs without
    // an id; this writes it.
    if (m_currentCounted)
        save();
}

void PrintQueueMonitor::setWaiting(Followed &job, const std::optional<PrintJobWaiting> &waiting)
{
    // has_value() is compared first, so job.waiting is read only when both sides hold a value.
    // Equal values emit nothing, or listeners would be told on each poll.
    const bool same = job.waiting.has_value() == waiting.has_value()
        && (!waiting || (job.waiting->condition == waiting->condition && job.waiting->reason == waiting->reason));
    if (same)
        return;
    job.waiting = waiting;
    emit waitingChanged();
}

QCoro::Task<> PrintQueueMonitor::poll()
{
    if (!m_running)
        co_return;
    // At the limit the watch stops without a reported end. A counted job with a known id is still
    // polled from m_followed.
    if (m_deadline && m_clock.steadyNow() > *m_deadline) {
        stop();
        co_return;
    }
    const quint64 watch = m_watch;
    QPointer<PrintQueueMonitor> self(this);
    const Result<std::optional<channels::EncodableMap>> answer = co_await m_client->getActivePrintJobWindows();
    // During the wait the monitor may have been destroyed, stopped or given a new job. self is
    // tested first, as the other two are members.
    if (!self || !m_running || watch != m_watch)
        co_return;
    // A failed or empty answer is one poll that learnt nothing; the watch
    // still ends at the deadline.
    if (!answer.isSuccess() || !answer.value())
        co_return;
    const channels::EncodableMap &reply = *answer.value();
    // The host sent the print after this question: the answer is about the
    // job before it.
    const QString document = textOf(reply, "documentName");
    if (!document.isEmpty() && document != m_current.documentName
        && std::find(m_pastDocuments.begin(), m_pastDocuments.end(), document) != m_pastDocuments.end())
        co_return;
    const Reading reading = read(reply, m_current);
    noteAnswered(reading.known);
    // An unanswered poll leaves m_idlePolls alone, so a service that is away does not bring the
    // watch to its end.
    if (!reading.known) {
        m_progress.setCondition(PrintJobCondition::serviceAway);
        co_return;
    }
    learnIdentity(reply);
    const bool active = flagOf(reply, "active");
    const bool spooling = flagOf(reply, "spooling");

    if (active || reading.told) {
        m_idlePolls = 0;
        // The host's total comes first, then the job's own page count, then the count given to
        // start(). While 3 of 10 pages have been sent, a reported 3 is raised to 10 below.
        int total = countOf(reply, "totalPages");
        if (total < 1)
            total = countOf(reply, "jobPages");
        if (total < 1)
            total = m_expectedPages;
        // While the pages are still being sent the host has counted only
        // those sent so far.
        if (spooling)
            total = std::max(total, m_expectedPages);
        if (total > 0 && total != m_progress.totalPages())
            m_progress.startPrinting(total);
        const int printed = reading.told ? reading.pagesOut : countOf(reply, "pagesPrinted");
        // The upper bound is at least 1 because std::clamp needs it not to lie below the lower
        // bound of 0.
        m_progress.setPrinted(std::clamp(printed, 0, std::max(total, 1)));
        if (printed > m_reportedPages) {
            m_reportedPages = printed;
            if (m_onJobActivity)
                m_onJobActivity(false);
        }
        setWaiting(m_current, reading.waiting);
        if (reading.waiting)
            m_progress.setCondition(reading.waiting->condition, reading.waiting->reason);
        else
            m_progress.setCondition(PrintJobCondition::printing);
        // Comes last, since it stops the watch and finishes the progress updated above.
        if (reading.end)
            endWatch(reading);
    } else if (!spooling) {
        // One idle answer is not enough, as the host may not have the job in its queue yet. The
        // second stops the watch and reports activity as finished, but without jobEnded, as the
        // queue named no end.
        if (++m_idlePolls >= 2) {
            stop();
            if (m_onJobActivity)
                m_onJobActivity(true);
        }
    }
}

// Closes the watch on an end named by the queue. A count made earlier is settled here; one still
// to come finds m_endedWithPages in counted().
void PrintQueueMonitor::endWatch(const Reading &reading)
{
    const PrintJobEnd::Kind kind = *reading.end;
    const int pagesOut = reading.pagesOut;
    // Copied because m_onJobActivity runs outside code before the job is settled. Clearing
    // m_currentCounted before stop() keeps the ended job out of m_followed.
    const Followed job = m_current;
    const bool counted = m_currentCounted;
    m_currentCounted = false;
    // A job that printed is never corrected: many drivers report no pages.
    m_endedWithPages = kind == PrintJobEnd::Kind::completed ? -1 : pagesOut;
    // Cleared before stop(), which would otherwise see a dropped waiting and emit waitingChanged a
    // second time.
    setWaiting(m_current, std::nullopt);
    stop();
    if (m_onJobActivity)
        m_onJobActivity(true);
    if (counted)
        settle(job, kind, pagesOut);
    save();
    emit jobEnded(
        PrintJobEnd {kind, pagesOut, std::max(job.totalPages, m_expectedPages), job.printerName, reading.reason});
}

void PrintQueueMonitor::settle(const Followed &job, PrintJobEnd::Kind kind, int pagesOut)
{
    logLine(u"[PRINT_PATH] job "_s + QString::number(job.jobId) + u" ended ("_s + QString::number(int(kind))
            + u"), pages out "_s + QString::number(pagesOut) + u" of "_s + QString::number(job.countedPages)
            + u" counted"_s);
    // Corrections only go down: 10 counted and 4 out sets the entry to 4, while 12 out leaves it
    // at 10.
    if (kind == PrintJobEnd::Kind::completed || !job.countedAt || pagesOut >= job.countedPages || !m_statistics)
        return;
    m_statistics->correctPrint(*job.countedAt, pagesOut);
}

QCoro::Task<> PrintQueueMonitor::pollFollowed()
{
    if (m_followedPollRunning || m_followed.empty())
        co_return;
    // A round awaits one answer per job and may outlast an interval; the flag keeps the next tick
    // from starting a second round beside it.
    m_followedPollRunning = true;
    QPointer<PrintQueueMonitor> self(this);
    // The loop walks a copy of the ids and names, since m_followed can grow or shrink during the
    // waits and its iterators would not survive that.
    std::vector<std::pair<int, QString>> jobs;
    for (const Followed &job : m_followed)
        jobs.emplace_back(job.jobId, job.documentName);
    for (const auto &[id, name] : jobs) {
        auto it = std::find_if(m_followed.begin(), m_followed.end(),
                               [&](const Followed &j) { return j.jobId == id && j.documentName == name; });
        if (it == m_followed.end())
            continue;
        channels::EncodableMap arguments {
            {"jobId", int32_t(id)}, {"documentName", name.toStdString()}, {"totalPages", int32_t(it->totalPages)}};
        const Result<std::optional<channels::EncodableMap>> answer
            = co_await m_client->getActivePrintJobWindows(std::move(arguments));
        if (!self)
            co_return;
        // Looked up again after the wait, for the same reason. A failed or empty answer leaves the
        // job for the next round.
        it = std::find_if(m_followed.begin(), m_followed.end(),
                          [&](const Followed &j) { return j.jobId == id && j.documentName == name; });
        if (it == m_followed.end() || !answer.isSuccess() || !answer.value())
            continue;
        const Reading reading = read(*answer.value(), *it);
        // With a watch running, poll() keeps the back-off; counting here too would raise the
        // streak twice per tick.
        if (!m_running)
            noteAnswered(reading.known);
        // The service is away for the remaining jobs as well, so the round ends here.
        if (!reading.known)
            break;
        if (!reading.end) {
            setWaiting(*it, reading.waiting);
            continue;
        }
        // Copied and erased before the signals, so that waitingOn(), followedCount() and save() no
        // longer include the ended job.
        const Followed job = *it;
        m_followed.erase(it);
        if (job.waiting)
            emit waitingChanged();
        settle(job, *reading.end, reading.pagesOut);
        save();
        emit jobEnded(PrintJobEnd {*reading.end, reading.pagesOut, job.totalPages, job.printerName, reading.reason});
    }
    m_followedPollRunning = false;
    keepTimer();
}

std::optional<PrintJobWaiting> PrintQueueMonitor::waitingOn(const QString &printerName) const
{
    // The watched job goes before the followed ones. m_current keeps its waiting after stop(),
    // hence the test of m_running.
    if (m_running && m_current.waiting && m_current.printerName == printerName)
        return m_current.waiting;
    for (const Followed &job : m_followed) {
        if (job.waiting && job.printerName == printerName)
            return job.waiting;
    }
    return std::nullopt;
}

int PrintQueueMonitor::followedCount() const
{
    return int(m_followed.size()) + (m_currentCounted ? 1 : 0);
}

// Rewrites the whole record from the followed jobs and the counted current one. A job without an
// id or a count time is left out, as resumeRemembered() could not use it.
void PrintQueueMonitor::save() const
{
    if (!m_prefs)
        return;
    QJsonArray records;
    auto add = [&records](const Followed &job) {
        if (job.jobId <= 0 || !job.countedAt)
            return;
        records.append(QJsonObject {{u"jobId"_s, job.jobId},
                                    {u"documentName"_s, job.documentName},
                                    {u"printerName"_s, job.printerName},
                                    {u"totalPages"_s, job.totalPages},
                                    {u"pages"_s, job.countedPages},
                                    {u"countedAt"_s, job.countedAt->toMSecsSinceEpoch()}});
    };
    for (const Followed &job : m_followed)
        add(job);
    if (m_currentCounted)
        add(m_current);
    const QString key = QString::fromLatin1(kFollowedJobsKey);
    if (records.isEmpty()) {
        // With nothing stored and nothing to store, neither a removal nor a flush is needed.
        if (!m_prefs->contains(key))
            return;
        m_prefs->remove(key);
    } else {
        m_prefs->setString(key, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    }
    m_prefs->flush();
}

} // namespace tv
