#include "app/printprep/page_composition_job.h"

#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/printprep/printing_channel_client.h"
#include "common/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

const QString kCreatingLabel = u"Creating print pages..."_s;

constexpr auto kPollInterval = 100ms;
constexpr auto kTrimInterval = std::chrono::minutes(10);

QCoro::Task<> sleepFor(Clock &clock, std::chrono::milliseconds delay)
{
    auto timer = clock.createTimer();
    Completion<bool> done;
    timer->startSingleShot(delay, [done]() mutable { done.complete(true); });
    co_await done;
}

// The app being torn down (a test's reset, say) deletes the composer and
// its client while a job waits on the host: the job ends as dropped.
AppFailure composerGone()
{
    return GeneralFailure(u"The page composer went while its job ran"_s, QString::fromLatin1(kPrepareSupersededCode));
}

AppFailure gridError(const QString &text)
{
    return GeneralFailure(tv::tr(u"כשל ביצירת דפי הדפסה: {0}"_s, {text}), QString::fromLatin1(kGridErrorCode));
}

// Written beside the target and renamed over it, so a reader never finds a
// half-written page under the final name. A hard link costs no copy: pages
// are never rewritten in place (a job's outputs are removed before it
// runs), so the run's page and the cache entry can share their data.
bool placeFile(const QString &from, const QString &to)
{
    const QString temporary = to + u".part"_s;
    QFile::remove(temporary);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray staged = QFile::encodeName(temporary);
    if (::link(source.constData(), staged.constData()) != 0 && !QFile::copy(from, temporary))
        return false;
    if (::rename(staged.constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

EncodableList textList(const QStringList &texts)
{
    EncodableList list;
    list.reserve(size_t(texts.size()));
    for (const QString &text : texts)
        list.emplace_back(text.toStdString());
    return list;
}

EncodableMap jobArguments(const PageJobSetup &s, const std::vector<PageCell> &cells, const std::vector<int> &pages,
                          const QStringList &outputPaths, bool sendThreads)
{
    QStringList images;
    QStringList frames;
    QStringList outputs;
    EncodableList effects;
    bool anyEffects = false;
    const size_t perPage = size_t(std::max(s.perPage(), 1));
    for (int page : pages) {
        outputs << outputPaths[page];
        const size_t end = std::min(size_t(page + 1) * perPage, cells.size());
        for (size_t i = size_t(page) * perPage; i < end; ++i) {
            images << cells[i].imagePath;
            frames << cells[i].framePath;
            EncodableMap map;
            for (const auto &[key, value] : cells[i].effects)
                map[EncodableValue(key.toStdString())] = EncodableValue(value);
            anyEffects = anyEffects || !map.empty();
            effects.emplace_back(std::move(map));
        }
    }
    auto integer = [](int value) { return EncodableValue(int32_t(value)); };
    EncodableMap args {
        {EncodableValue("imagePaths"), EncodableValue(textList(images))},
        {EncodableValue("outputPaths"), EncodableValue(textList(outputs))},
        {EncodableValue("framePaths"), EncodableValue(textList(frames))},
        {EncodableValue("rows"), integer(s.rows)},
        {EncodableValue("columns"), integer(s.columns)},
        {EncodableValue("pageWidth"), integer(s.pageWidth)},
        {EncodableValue("pageHeight"), integer(s.pageHeight)},
        {EncodableValue("marginLeft"), integer(s.marginLeft)},
        {EncodableValue("marginRight"), integer(s.marginRight)},
        {EncodableValue("marginTop"), integer(s.marginTop)},
        {EncodableValue("marginBottom"), integer(s.marginBottom)},
        {EncodableValue("jpegQuality"), integer(s.jpegQuality)},
        {EncodableValue("showCutGrid"), EncodableValue(s.showCutGrid)},
        {EncodableValue("cutGridWidthMm"), EncodableValue(s.cutGridWidthMm)},
        {EncodableValue("cutGridColor"), EncodableValue(s.cutGridColor.toStdString())},
        {EncodableValue("dpi"), integer(s.dpi)},
    };
    // All processors but one: the GUI thread keeps one.
    if (sendThreads)
        args[EncodableValue("threads")] = integer(std::max(QThread::idealThreadCount() - 1, 1));
    if (anyEffects)
        args[EncodableValue("imageEffects")] = EncodableValue(std::move(effects));
    if (s.magnetAspectRatio > 0)
        args[EncodableValue("magnetAspectRatio")] = EncodableValue(s.magnetAspectRatio);
    return args;
}

int existingCount(const QStringList &paths)
{
    return int(std::count_if(paths.begin(), paths.end(), [](const QString &path) { return QFileInfo::exists(path); }));
}

} // namespace

std::chrono::milliseconds pagePollLimit(size_t pages, size_t cells)
{
    // The host's limit: a base for starting the composer and reading the
    // job, and time for every page to encode and every photo to render.
    int64_t hostMs = 30'000 + 5'000 * int64_t(std::min<size_t>(pages, 1u << 20))
        + 500 * int64_t(std::min<size_t>(cells, 1u << 20));
    if (const char *text = std::getenv(kComposerTimeoutVariable)) {
        if (auto ms = num::parseInt<int64_t>(text); ms && *ms > 0)
            hostMs = std::min<int64_t>(*ms, 6 * 3600 * 1000);
    }
    return std::chrono::milliseconds(3 * hostMs);
}

PageComposer::PageComposer(const PrintingChannelClient &client, QString publicTempRoot, Clock &clock,
                           TrimStarter startTrim)
    : m_client(client)
    , m_root(std::move(publicTempRoot))
    , m_clock(clock)
    , m_startTrim(std::move(startTrim))
{
    if (!m_startTrim) {
        m_startTrim = [](std::vector<PrintCacheTrimEntry> entries) {
            // Nothing waits for it: page building never waits for a trim.
            detail::startOneOffWorker({[entries = std::move(entries)] {
                                           try {
                                               trimPrintCaches(entries);
                                           } catch (...) {
                                               // A trim that fails is tried again next time.
                                           }
                                       },
                                       [] {}});
        };
    }
}

PageComposer::~PageComposer()
{
    *m_alive = false;
}

QString PageComposer::pageCacheFolder() const
{
    return m_root + u'/' + QLatin1StringView(kPageCacheFolder);
}

QCoro::Task<Result<PageJobOutcome>> PageComposer::composePages(PageJobInput input)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int pageCount = int(input.outputPaths.size());
    const auto report = [&](int done, int total, const QString &label) {
        if (input.progress)
            input.progress(done, total, label);
    };

    // A folder that cannot be made only means nothing is found in it.
    QDir().mkpath(pageCacheFolder());
    std::vector<PagePlan> plans = input.usePageCache
        ? planPages(input.setup, input.cells, pageCount, pageCacheFolder())
        : std::vector<PagePlan>(size_t(pageCount), PagePlan {PageClass::NotCacheable, QString(), -1});

    if (input.isCancelled && input.isCancelled())
        co_return ResultFailure(
            GeneralFailure(u"Preparation superseded by a newer state"_s, QString::fromLatin1(kPrepareSupersededCode)));

    // Cached pages first: one whose copy fails (a trim may have just removed
    // it) is composed in this same job instead of going missing.
    for (int p = 0; p < pageCount; ++p) {
        PagePlan &plan = plans[size_t(p)];
        if (plan.kind == PageClass::FromCache && !placeFile(plan.cacheFile, input.outputPaths[p])) {
            plan.kind = PageClass::ToCompose;
            for (int later = p + 1; later < pageCount; ++later) {
                PagePlan &other = plans[size_t(later)];
                if (other.kind == PageClass::FromCache && other.cacheFile == plan.cacheFile) {
                    other.kind = PageClass::SameAsEarlier;
                    other.earlierPage = p;
                }
            }
        }
    }
    std::vector<int> toCompose;
    for (int p = 0; p < pageCount; ++p) {
        const PageClass kind = plans[size_t(p)].kind;
        if (kind == PageClass::NotCacheable || kind == PageClass::ToCompose)
            toCompose.push_back(p);
    }

    PageJobOutcome outcome;
    outcome.pageCount = pageCount;
    outcome.composed = int(toCompose.size());
    outcome.reused = pageCount - outcome.composed;

    report(0, pageCount, kCreatingLabel);
    co_await sleepFor(m_clock, 50ms);
    if (!*alive)
        co_return ResultFailure(composerGone());
    logLine(u"BG_PREPARER: page cache — %1 pages, %2 reused, %3 to render"_s.arg(pageCount)
                .arg(outcome.reused)
                .arg(outcome.composed));
    if (input.milestone)
        input.milestone(u"page cache check"_s);

    if (!toCompose.empty()) {
        const Result<GridJobStatus> finished = co_await composeOnHost(input, toCompose);
        if (!*alive)
            co_return ResultFailure(composerGone());
        if (!finished.isSuccess())
            co_return ResultFailure(finished.failure());
        const GridJobStatus &status = finished.value();
        outcome.degraded = status.degraded;
        if (status.degraded) {
            // Pages without the effects the user chose must not come back
            // in a later run as if they had them.
            const QString warning = u"WARNING: %1 print pages were made by the host's built-in composer, without "
                                    u"colour effects, borders and cut lines"_s.arg(toCompose.size());
            logLine(warning);
            outcome.warnings << warning;
        } else {
            for (int p : toCompose) {
                const PagePlan &plan = plans[size_t(p)];
                if (plan.kind == PageClass::ToCompose)
                    placeFile(input.outputPaths[p], plan.cacheFile); // a page that is not cached is still printed
            }
        }
    }

    // Identical pages come from the page of this run they repeat, which
    // exists whether or not it could be cached.
    for (int p = 0; p < pageCount; ++p) {
        const PagePlan &plan = plans[size_t(p)];
        if (plan.kind == PageClass::SameAsEarlier
            && !placeFile(input.outputPaths[plan.earlierPage], input.outputPaths[p]))
            co_return ResultFailure(gridError(tv::tr(u"לא ניתן לשמור את דף {0}"_s, {QString::number(p + 1)})));
    }
    for (int p = 0; p < pageCount; ++p) {
        if (!QFileInfo::exists(input.outputPaths[p]))
            co_return ResultFailure(gridError(tv::tr(u"דף {0} לא נוצר"_s, {QString::number(p + 1)})));
    }

    maybeStartTrim(input);
    report(pageCount, pageCount, u"Complete"_s);
    co_return ResultSuccess(outcome);
}

QCoro::Task<Result<GridJobStatus>> PageComposer::composeOnHost(const PageJobInput &input,
                                                               const std::vector<int> &toCompose)
{
    QStringList jobOutputs;
    size_t jobCells = 0;
    const size_t perPage = size_t(std::max(input.setup.perPage(), 1));
    for (int p : toCompose) {
        jobOutputs << input.outputPaths[p];
        jobCells += std::min(perPage, input.cells.size() - std::min(input.cells.size(), size_t(p) * perPage));
    }
    // Stale outputs of an earlier attempt must not count as progress nor
    // stand in for a page this job did not write.
    for (const QString &path : jobOutputs)
        QFile::remove(path);

    const std::shared_ptr<bool> alive = m_alive;
    const Result<int32_t> started = co_await m_client.createGridImagesFastAsync(
        jobArguments(input.setup, input.cells, toCompose, input.outputPaths, input.sendThreads));
    if (!*alive)
        co_return ResultFailure(composerGone());
    if (!started.isSuccess())
        co_return ResultFailure(gridError(started.failure().message));

    const auto limit = pagePollLimit(toCompose.size(), jobCells);
    const auto deadline = m_clock.steadyNow() + limit;
    for (;;) {
        co_await sleepFor(m_clock, kPollInterval);
        if (!*alive)
            co_return ResultFailure(composerGone());
        const Result<GridJobStatus> polled = co_await m_client.checkGridJobStatus(started.value());
        if (!*alive)
            co_return ResultFailure(composerGone());
        if (!polled.isSuccess())
            co_return ResultFailure(gridError(polled.failure().message));
        const GridJobStatus &status = polled.value();
        if (status.completed) {
            if (!status.success) {
                co_return ResultFailure(
                    gridError(u"Exception: "_s
                              + (status.errorMessage.isEmpty() ? u"Grid creation failed"_s : status.errorMessage)));
            }
            co_return polled;
        }
        // The host ends a hung composer itself; this only keeps a host that
        // never answers "completed" from holding the print forever.
        if (m_clock.steadyNow() >= deadline) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
            co_return ResultFailure(gridError(
                tv::tr(u"הכנת הדפים לא הסתיימה תוך {0} שניות"_s, {QString::number(std::max<int64_t>(seconds, 1))})));
        }
        if (input.progress)
            input.progress(std::clamp(existingCount(jobOutputs), 0, int(jobOutputs.size())), int(jobOutputs.size()),
                           kCreatingLabel);
    }
}

void PageComposer::maybeStartTrim(const PageJobInput &input)
{
    const auto now = m_clock.steadyNow();
    if (m_lastTrim && now - *m_lastTrim <= kTrimInterval)
        return;
    m_lastTrim = now;
    m_startTrim(printCacheTrimList(m_root, input.preRenderCacheUsable, input.frameCacheUsable));
}

} // namespace tv
