/*
 * Tests PageComposer: which pages go to the host, which are copied from the page cache, how a job
 * is polled, and when old cache files are trimmed. Most tests use PageCacheRuns, where
 * FakePrintingHost answers the channel calls in memory and a fake clock replaces waiting. A run
 * builds a PageJobInput, composes it, and is judged by the jobs the host recorded, the output
 * files and the cache folder. The trim tests work on real files with set ages, and the last test
 * repeats the reuse check with a host and the loomcell composer.
 */
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/printprep/page_cache.h"
#include "app/printprep/page_composition_job.h"
#include "app/printprep/printing_channel_client.h"
#include "channels/channel_args.h"
#include "channels/method_channel.h"
#include "log_capture.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

using testing::LogCapture;

// The host's side of the printing channel as far as page jobs go: records
// each job, writes its pages (a text naming the job's images, enough to
// tell pages apart) and answers the status as the test sets it.
class FakePrintingHost
{
public:
    // Two methods make up a job: one starts it and returns an id, the other is polled until it
    // says completed. Other method names are answered as not implemented.
    FakePrintingHost()
    {
        m_channel.setMethodCallHandler([this](const channels::MethodCall &call, channels::Reply reply) {
            if (call.method == "createGridImagesFastAsync")
                start(call.arguments, std::move(reply));
            else if (call.method == "checkGridJobStatus")
                status(std::move(reply));
            else
                reply.notImplemented();
        });
    }

    channels::Messenger *messenger() { return &m_messenger; }

    // The start calls that were accepted, in order, each with its arguments as they arrived. A
    // refused start is not added, so the size tells how many jobs the composer got through to the
    // host.
    std::vector<EncodableMap> jobs;
    bool writePages = true;
    bool neverCompletes = false;
    bool success = true;
    bool degraded = false;
    std::string errorMessage;
    // The switches from writePages to startErrorCode may be changed between runs; they are read
    // afresh at each call.
    std::optional<std::string> statusErrorCode; // the status call fails with it
    std::optional<std::string> startErrorCode;
    int statusCalls = 0;

    QStringList outputsOf(size_t job) const
    {
        QStringList out;
        // A job lists only the pages it has to compose, so this can be shorter than the run's own
        // output paths.
        auto list = channels::required<channels::StringList>(jobs.at(job), "outputPaths", channels::IfNull::Absent);
        for (const std::string &path : *list)
            out << QString::fromStdString(path);
        return out;
    }

private:
    void start(const EncodableValue &arguments, channels::Reply reply)
    {
        // A refusal comes before the job is recorded and before a page is written, as if it had
        // not been sent.
        if (startErrorCode) {
            reply.error(*startErrorCode, "refused");
            return;
        }
        const auto &map = std::get<EncodableMap>(arguments);
        jobs.push_back(map);
        // The pages are written at the start and not at completion, so a job that later reports a
        // failure has still left files at its output paths.
        if (writePages) {
            auto images = channels::required<channels::StringList>(map, "imagePaths", channels::IfNull::Absent);
            std::string content;
            for (const std::string &path : *images)
                content += path + "\n";
            for (const QString &out : outputsOf(jobs.size() - 1)) {
                std::ofstream file(out.toStdString(), std::ios::binary);
                file << content;
            }
        }
        // The id is the number of jobs so far, so the first job is 1.
        reply.success(EncodableValue(int32_t(jobs.size())));
    }

    void status(channels::Reply reply)
    {
        // Counted ahead of the error answer, so failed polls count as well.
        ++statusCalls;
        if (statusErrorCode) {
            reply.error(*statusErrorCode, "Job ID not found: 1");
            return;
        }
        // While the job is unfinished the answer holds only completed = false; success, degraded
        // and a message are added once it is done.
        EncodableMap answer {{EncodableValue("completed"), EncodableValue(!neverCompletes)}};
        if (!neverCompletes) {
            answer[EncodableValue("success")] = EncodableValue(success);
            // With no text set the key is left out altogether, which is how a failure without a
            // message reaches the client.
            if (!errorMessage.empty())
                answer[EncodableValue("errorMessage")] = EncodableValue(errorMessage);
            answer[EncodableValue("degraded")] = EncodableValue(degraded);
        }
        reply.success(EncodableValue(std::move(answer)));
    }

    // The channel is built on a pointer to the messenger, so the messenger is declared first and
    // destroyed last.
    channels::Messenger m_messenger;
    channels::MethodChannel m_channel {&m_messenger, "printing_channel"};
};

// Runs the job to its end, moving the fake clock along so its pauses and
// polls pass without waiting.
template<typename T> std::optional<T> runWithClock(QCoro::Task<T> task, FakeClock &clock)
{
    std::optional<T> out;
    bool done = false;
    // The task is awaited in a small coroutine that stores the value and raises the flag, so the
    // loop below can watch for the end without blocking.
    auto waiter = [&]() -> QCoro::Task<> {
        out.emplace(co_await task);
        done = true;
    };
    auto running = waiter();
    // Each round lets queued events run and then moves the clock by 10 ms. 200000 rounds are 2000
    // s of fake time; a job still running after that gives an empty result.
    for (int i = 0; i < 200000 && !done; ++i) {
        QCoreApplication::processEvents();
        if (!done)
            clock.advance(10ms);
    }
    return out;
}

// Each test gets its own root folder and so an empty page cache at the start. The composer is
// declared last because it uses the client, the clock and the host behind them, and so it goes
// first.
class PageCacheRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = QString::fromStdString(testing::makeTempDir("public"));
        const QString photos = QString::fromStdString(testing::makeTempDir("photos"));
        for (int i = 0; i < 4; ++i) {
            const QString path = photos + u"/photo_%1.jpg"_s.arg(i);
            // Plain text is enough for a photo here, as the fake host copies only names and does
            // not decode anything. The texts differ from photo to photo.
            std::ofstream(path.toStdString()) << "photo " << i;
            photoPaths << path;
        }
        pages = std::make_unique<PageComposer>(client, root, clock,
                                               [this](std::vector<PrintCacheTrimEntry>) { ++trims; });
    }

    // A fresh run folder with one output path per page; pages of two cells.
    PageJobInput input(const std::vector<PageCell> &cells, int pageCount)
    {
        PageJobInput in;
        // Two rows of one column: 2 x 900 px cells fill the page height of 1800, so cells are
        // taken two to a page.
        in.setup.rows = 2;
        in.setup.columns = 1;
        in.setup.pageWidth = 1200;
        in.setup.pageHeight = 1800;
        in.setup.cellWidth = 1200;
        in.setup.cellHeight = 900;
        in.cells = cells;
        // Every call makes a new folder, so output paths differ between runs that are otherwise
        // equal; a page found in the cache therefore shows that its key does not depend on them.
        const QString run = QString::fromStdString(testing::makeTempDir("print_bg_run"));
        for (int p = 0; p < pageCount; ++p)
            in.outputPaths << run + u"/page_%1.jpg"_s.arg(p);
        in.progress = [this](int done, int total, const QString &label) {
            progress << u"%1/%2 %3"_s.arg(done).arg(total).arg(label);
        };
        return in;
    }

    PageCell cell(int photo, std::map<QString, double> effects = {}) const
    {
        return {photoPaths[photo], QString(), std::move(effects)};
    }

    // Ends in a Result in either case: a job that did not finish is reported and then returned as
    // a failure, so callers need not check for an empty value.
    Result<PageJobOutcome> run(PageJobInput in)
    {
        auto result = runWithClock(pages->composePages(std::move(in)), clock);
        EXPECT_TRUE(result.has_value()) << "the job did not finish";
        return result ? *result : Result<PageJobOutcome>(ResultFailure(GeneralFailure(u"did not finish"_s)));
    }

    QStringList cacheFiles() const
    {
        // Folders are listed along with files, so anything left in the cache shows up, temporary
        // entries included. A cache folder that does not exist yet gives an empty list.
        return QDir(pages->pageCacheFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString root;
    QStringList photoPaths;
    QStringList progress;
    FakeClock clock;
    FakePrintingHost host;
    PrintingChannelClient client {host.messenger()};
    int trims = 0;
    std::unique_ptr<PageComposer> pages;
};

TEST_F(PageCacheRuns, IdenticalPagesAreComposedOnceAndAnUnchangedRerunComposesNothing)
{
    LogCapture log;
    // At two cells a page this makes two pages with the same content, photo 0 above photo 1.
    const std::vector<PageCell> cells {cell(0), cell(1), cell(0), cell(1)};
    PageJobInput first = input(cells, 2);
    // The output paths are kept aside because they belong to this run's folder; the next input
    // gets others.
    const QStringList firstOutputs = first.outputPaths;
    auto outcome = run(first);
    ASSERT_TRUE(outcome.isSuccess()) << outcome.failure().message.toStdString();
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.outputsOf(0), QStringList {firstOutputs[0]}) << "only the first of two identical pages";
    EXPECT_EQ(outcome.value().reused, 1);
    EXPECT_EQ(outcome.value().composed, 1);
    EXPECT_EQ(log.matching(u"BG_PREPARER: page cache"_s),
              QStringList {u"BG_PREPARER: page cache — 2 pages, 1 reused, 1 to render"_s});
    for (const QString &page : firstOutputs)
        EXPECT_TRUE(QFileInfo::exists(page)) << page.toStdString();
    // One entry serves both pages, since equal content has one key.
    EXPECT_EQ(cacheFiles().size(), 1);

    progress.clear();
    PageJobInput second = input(cells, 2);
    outcome = run(second);
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_EQ(host.jobs.size(), 1u) << "nothing to compose";
    EXPECT_EQ(log.matching(u"BG_PREPARER: page cache"_s).last(),
              u"BG_PREPARER: page cache — 2 pages, 2 reused, 0 to render"_s);
    // With nothing to send there is no progress between the first and the last call.
    EXPECT_EQ(progress, (QStringList {u"0/2 Creating print pages..."_s, u"2/2 Complete"_s}));
    for (const QString &page : second.outputPaths)
        EXPECT_TRUE(QFileInfo::exists(page));
}

// Each row changes one thing on a page that is already cached and runs it twice. The job count has
// to rise by one on the first run and stay there on the second, which shows that the change is
// part of the key and that the new page is cached under it.
TEST_F(PageCacheRuns, WhatChangesAPageKey)
{
    struct Row
    {
        const char *tag;
        // Applied to a fresh input each time, so the change of one row does not carry over to the
        // next.
        std::function<void(PageJobInput &)> change; // on every input after the change
        std::function<void()> once; // done once, between the runs
    };
    const Row rows[] = {
        {"cut-grid colour", [](PageJobInput &in) { in.setup.cutGridColor = u"black"_s; }, {}},
        {"gamma", [](PageJobInput &in) { in.cells[0].effects[u"gamma"_s] = 1.2; }, {}},
        {"magnet aspect", [](PageJobInput &in) { in.setup.magnetAspectRatio = 0.75; }, {}},
        // Replaced in place under the same name: the photo's stamp changes.
        {"photo rewritten", [](PageJobInput &) {},
         [this] { std::ofstream(photoPaths[1].toStdString()) << "another picture, longer than before"; }},
    };
    // Puts the unchanged page into the cache; without it the first attempt of a row would prove
    // nothing.
    ASSERT_TRUE(run(input({cell(0), cell(1)}, 1)).isSuccess());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const size_t jobsBefore = host.jobs.size();
        // Done before the two attempts and not within them, because a second rewrite could change
        // the file's stamp again and force another job.
        if (row.once)
            row.once();
        for (int attempt = 0; attempt < 2; ++attempt) {
            PageJobInput in = input({cell(0), cell(1)}, 1);
            row.change(in);
            ASSERT_TRUE(run(in).isSuccess());
            EXPECT_EQ(host.jobs.size(), jobsBefore + 1)
                << (attempt == 0 ? "the changed page is composed" : "and then found in the cache");
        }
    }
}

TEST_F(PageCacheRuns, PagesWithRunFolderFilesAreComposedEveryTimeAndNeverCached)
{
    // The frame lies in a folder with the run folders' print_bg_ prefix. That is what keeps the
    // page out of the cache, as such files belong to a single run.
    const QString baked = QString::fromStdString(testing::makeTempDir("print_bg_frames")) + u"/frame_baked_1.png"_s;
    std::ofstream(baked.toStdString()) << "frame";
    std::vector<PageCell> cells {cell(0), cell(1)};
    cells[1].framePath = baked;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(run(input(cells, 1)).isSuccess());
        // One more job per attempt, although the cells are the same: 1 after the first run, 2
        // after the second.
        EXPECT_EQ(host.jobs.size(), size_t(attempt + 1));
        EXPECT_TRUE(cacheFiles().isEmpty());
    }
}

TEST_F(PageCacheRuns, ACachedPageThatCannotBeCopiedIsComposedInTheSameJob)
{
    // Four different photos give two different pages, so two cache entries.
    const std::vector<PageCell> cells {cell(0), cell(1), cell(2), cell(3)};
    ASSERT_TRUE(run(input(cells, 2)).isSuccess());
    const QStringList cached = cacheFiles();
    ASSERT_EQ(cached.size(), 2);
    // The first page's entry still "exists" but cannot be copied: a folder
    // of that name, as if a trim and another writer crossed.
    const QString broken = pages->pageCacheFolder() + u'/' + cached[0];
    ASSERT_TRUE(QFile::remove(broken));
    ASSERT_TRUE(QDir().mkdir(broken));

    PageJobInput second = input(cells, 2);
    ASSERT_TRUE(run(second).isSuccess());
    ASSERT_EQ(host.jobs.size(), 2u);
    // The other page is still copied from the cache, so the second job has a single output.
    EXPECT_EQ(host.outputsOf(1).size(), 1) << "only the page that could not be copied";
    for (const QString &page : second.outputPaths)
        EXPECT_TRUE(QFileInfo::exists(page)) << "no page goes missing";
}

TEST_F(PageCacheRuns, DegradedPagesAreNeverCachedAndTheResultSaysSo)
{
    // The host reports success together with degraded, so the run succeeds and its pages exist,
    // but they are not to be used again.
    host.degraded = true;
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        auto outcome = run(input({cell(0), cell(1)}, 1));
        ASSERT_TRUE(outcome.isSuccess());
        EXPECT_TRUE(outcome.value().degraded);
        ASSERT_EQ(outcome.value().warnings.size(), 1);
        EXPECT_TRUE(outcome.value().warnings[0].startsWith(u"WARNING: "_s));
        EXPECT_EQ(host.jobs.size(), size_t(attempt + 1)) << "composed again: a cached copy would hide the loss";
        EXPECT_TRUE(cacheFiles().isEmpty());
    }
    // One log line for each of the two runs, in step with the single warning in each result.
    EXPECT_EQ(log.matching(u"WARNING: "_s).size(), 2);
}

// The failure's text depends on where the run failed. A finished but unsuccessful job gives
// Exception: and the host's message, or a fixed text when there is none; a channel error gives its
// code and message, as in INVALID_ARGUMENTS: refused.
TEST_F(PageCacheRuns, HostFailuresEndTheRunWithGridError)
{
    struct Row
    {
        const char *tag;
        std::function<void(FakePrintingHost &)> set;
        QString text; // the failure's {0}
    };
    const Row rows[] = {
        {"failed without a message", [](FakePrintingHost &h) { h.success = false; },
         u"Exception: Grid creation failed"_s},
        {"failed with the composer's lines",
         [](FakePrintingHost &h) {
             h.success = false;
             h.errorMessage = "LoomCell: cannot read photo_1.jpg";
         },
         u"Exception: LoomCell: cannot read photo_1.jpg"_s},
        {"job unknown to the host", [](FakePrintingHost &h) { h.statusErrorCode = "JOB_NOT_FOUND"; },
         u"JOB_NOT_FOUND: Job ID not found: 1"_s},
        {"job refused", [](FakePrintingHost &h) { h.startErrorCode = "INVALID_ARGUMENTS"; },
         u"INVALID_ARGUMENTS: refused"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The host is shared by the rows, so what an earlier row set is undone first.
        host.success = true;
        host.errorMessage.clear();
        host.statusErrorCode.reset();
        host.startErrorCode.reset();
        row.set(host);
        auto outcome = run(input({cell(0), cell(1)}, 1));
        ASSERT_FALSE(outcome.isSuccess());
        EXPECT_EQ(outcome.failure().code, u"GRID_ERROR"_s);
        EXPECT_EQ(outcome.failure().message, u"כשל ביצירת דפי הדפסה: "_s + row.text);
        // In the first three rows the fake host did write its page, so this also shows that the
        // output of a failed run is not taken into the cache.
        EXPECT_TRUE(cacheFiles().isEmpty());
    }
}

// With the host's limit set to 1000 ms the poll limit is three times that, so the run ends after 3
// s of fake time and its message names 3 seconds.
TEST_F(PageCacheRuns, AJobThatNeverCompletesEndsAtThePollLimit)
{
    ::setenv(kComposerTimeoutVariable, "1000", 1);
    host.neverCompletes = true;
    const auto started = clock.steadyNow();
    // The variable belongs to the whole process. It is unset right after the run and ahead of the
    // assertions, because a failing ASSERT leaves the test at once and would leave it set for the
    // tests that follow.
    auto outcome = run(input({cell(0), cell(1)}, 1));
    ::unsetenv(kComposerTimeoutVariable);
    ASSERT_FALSE(outcome.isSuccess());
    EXPECT_EQ(outcome.failure().code, u"GRID_ERROR"_s);
    EXPECT_TRUE(outcome.failure().message.contains(u"3 שניות"_s)) << outcome.failure().message.toStdString();
    // Past the host's own limit (1 s here), which it would have hit first.
    EXPECT_GE(clock.steadyNow() - started, 3000ms);
    // The 500 ms above the limit leave room for the last pause between polls and for the clock's
    // steps of 10 ms.
    EXPECT_LT(clock.steadyNow() - started, 3500ms);
}

// The app torn down while a job waits on the host: the composer and its
// client go, the job's pauses and answers still come, and the job must end
// there instead of polling on through them.
TEST_F(PageCacheRuns, AComposerThatGoesMidJobEndsItWithoutPollingAgain)
{
    host.neverCompletes = true;
    std::optional<Result<PageJobOutcome>> outcome;
    // The job is a parameter and so lives in the coroutine's own frame. runWithClock does not fit
    // here, because the composer has to go while the job is still running.
    auto waiter = [&](QCoro::Task<Result<PageJobOutcome>> job) -> QCoro::Task<> { outcome.emplace(co_await job); };
    QCoro::Task<> running = waiter(pages->composePages(input({cell(0), cell(1)}, 1)));
    // Two polls show that the job is in its waiting loop; 1000 rounds are 10 s of fake time in
    // which to get there.
    for (int i = 0; i < 1000 && host.statusCalls < 2; ++i) {
        QCoreApplication::processEvents();
        clock.advance(10ms);
    }
    ASSERT_GE(host.statusCalls, 2) << "the job never polled";
    // From here on nothing but the running job is left of the composer.
    pages.reset();
    const int polls = host.statusCalls;
    // Up to 1 s of fake time passes, so a pause that was already under way ends and the job has
    // its chance to poll again or to stop.
    for (int i = 0; i < 100 && !outcome; ++i) {
        QCoreApplication::processEvents();
        clock.advance(10ms);
    }
    EXPECT_EQ(host.statusCalls, polls);
    ASSERT_TRUE(outcome.has_value()) << "the job did not end";
    ASSERT_FALSE(outcome->isSuccess());
    // The same code as for a cancelled run, not GRID_ERROR, so callers can tell it from a failed
    // job.
    EXPECT_EQ(outcome->failure().code, QString::fromLatin1(kPrepareSupersededCode));
}

TEST(PagePollLimit, GrowsWithTheJobAndFollowsTheHostsVariable)
{
    // The limit grows with the first number and with the second, each checked while the other
    // stays the same.
    EXPECT_LT(pagePollLimit(1, 4), pagePollLimit(2, 4));
    EXPECT_LT(pagePollLimit(2, 4), pagePollLimit(2, 8));
    EXPECT_GE(pagePollLimit(1, 4), 3 * 30s) << "above the host's base limit";
    ::setenv(kComposerTimeoutVariable, "250", 1);
    // With the variable set, the size of the job no longer counts: 3 x 250 ms = 750 ms even for
    // 100 and 400.
    EXPECT_EQ(pagePollLimit(100, 400), 750ms);
    ::unsetenv(kComposerTimeoutVariable);
}

TEST_F(PageCacheRuns, ACancelledRunSendsNoJob)
{
    PageJobInput in = input({cell(0), cell(1)}, 1);
    // Cancelled from the very first question, so the run has to ask before it sends anything.
    in.isCancelled = [] { return true; };
    auto outcome = run(in);
    ASSERT_FALSE(outcome.isSuccess());
    EXPECT_EQ(outcome.failure().code, u"PREPARE_SUPERSEDED"_s);
    EXPECT_TRUE(host.jobs.empty());
}

// An aspect of 0 means none and leaves its key out of the job map, and so does a page on which no
// cell has effects.
TEST_F(PageCacheRuns, TheJobMapCarriesEffectsAndAspectOnlyWhenThereAreAny)
{
    struct Row
    {
        const char *tag;
        std::map<QString, double> effects;
        double aspect;
        bool hasEffects;
        bool hasAspect;
    };
    const Row rows[] = {
        {"plain", {}, 0, false, false},
        {"effects and aspect", {{u"brightness"_s, 0.6}}, 0.75, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        PageJobInput in = input({cell(0, row.effects), cell(2)}, 1);
        in.setup.magnetAspectRatio = row.aspect;
        ASSERT_TRUE(run(in).isSuccess());
        // The two rows differ in content, so the second is not served from the cache and the last
        // job is the current row's own.
        const EncodableMap &job = host.jobs.back();
        EXPECT_EQ(job.count(EncodableValue("imageEffects")) == 1, row.hasEffects);
        EXPECT_EQ(job.count(EncodableValue("magnetAspectRatio")) == 1, row.hasAspect);
        EXPECT_GE(std::get<int32_t>(job.at(EncodableValue("threads"))), 1);
        if (row.hasEffects) {
            const auto &list = std::get<EncodableList>(job.at(EncodableValue("imageEffects")));
            // Once one cell has effects the list covers the whole page, so its positions match the
            // cells; a cell without effects gets an empty map.
            ASSERT_EQ(list.size(), 2u) << "one map per cell";
            EXPECT_EQ(std::get<EncodableMap>(list[0]).at(EncodableValue("brightness")), EncodableValue(0.6));
            EXPECT_TRUE(std::get<EncodableMap>(list[1]).empty());
        }
    }
}

TEST_F(PageCacheRuns, TrimsAtMostOnceInTenMinutes)
{
    const std::vector<PageCell> cells {cell(0), cell(1)};
    ASSERT_TRUE(run(input(cells, 1)).isSuccess());
    ASSERT_TRUE(run(input(cells, 1)).isSuccess());
    // The second run follows within moments of fake time, so it does not trim again.
    EXPECT_EQ(trims, 1);
    // The full ten minutes are added on top of what the runs used, so the third run is past the
    // interval.
    clock.advance(10min);
    ASSERT_TRUE(run(input(cells, 1)).isSuccess());
    EXPECT_EQ(trims, 2);
}

// ---- The trim itself

void touchAged(const std::filesystem::path &path, std::chrono::system_clock::time_point when)
{
    // The file is written before its times are set, as writing would bring them back to the
    // present.
    std::ofstream(path) << "x";
    const auto since = when.time_since_epoch();
    // The time is split for timespec into whole seconds and the nanoseconds left over; access and
    // modification time get the same value.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds.count();
    times[0].tv_nsec = times[1].tv_nsec = long(std::chrono::nanoseconds(since - seconds).count());
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Two rules are checked side by side: a count limit, which drops the oldest files first, and an
// age limit of six hours. The prerender_cache folder tests the first and the page_cache folder the
// second.
TEST(PrintCacheTrim, KeepsTheNewestFilesAndDropsOldOnes)
{
    namespace fs = std::filesystem;
    const fs::path root = testing::makeTempDir("trim");
    const fs::path cells = root / "prerender_cache";
    fs::create_directories(cells);
    const auto now = std::chrono::system_clock::now();
    // 8001 young cells: the oldest one goes.
    for (int i = 0; i < 8001; ++i)
        touchAged(cells / ("pr_" + std::to_string(i) + ".jpg"), now - 5h + std::chrono::seconds(i));
    const fs::path stale = root / "page_cache" / "pg_old.jpg";
    const fs::path fresh = root / "page_cache" / "pg_new.jpg";
    const fs::path other = root / "page_cache" / "notes.txt";
    fs::create_directories(stale.parent_path());
    touchAged(stale, now - 7h);
    touchAged(fresh, now - 1h);
    // Far older than the limit, but its ending is not the .jpg that is trimmed in this folder.
    touchAged(other, now - 30h);
    // A link in the cache is not followed, nor deleted as the file it names.
    const fs::path outside = fs::path(testing::makeTempDir("outside")) / "precious.jpg";
    // The target is old enough to be dropped, so a trim that judged the link by the file it names
    // would remove something here.
    touchAged(outside, now - 30h);
    fs::create_symlink(outside, root / "page_cache" / "pg_link.jpg");

    // The same now that set the ages is passed in, so the time the test takes does not shift them.
    // The list also names frame_cache, which was not made here, so a missing folder must do no
    // harm.
    trimPrintCaches(printCacheTrimList(QString::fromStdString(root.string()), true, true), now);

    EXPECT_FALSE(fs::exists(cells / "pr_0.jpg"));
    EXPECT_TRUE(fs::exists(cells / "pr_1.jpg"));
    EXPECT_TRUE(fs::exists(cells / "pr_8000.jpg"));
    EXPECT_FALSE(fs::exists(stale)) << "older than six hours";
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other)) << "not a page";
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(root / "page_cache" / "pg_link.jpg"));
}

TEST(PrintCacheTrim, TrimsTheCellAndFrameCachesOnlyWhenTheRunCouldUseThem)
{
    // Turns each entry into one line of folder, ending and number of files kept, so the order and
    // the limits are compared as well.
    auto folders = [](bool cells, bool frames) {
        QStringList names;
        for (const PrintCacheTrimEntry &entry : printCacheTrimList(u"/r"_s, cells, frames))
            names << u"%1 %2 %3"_s.arg(entry.folder, entry.ending).arg(entry.keep);
        return names;
    };
    // The page cache is trimmed even when neither of the other two is asked for.
    EXPECT_EQ(folders(false, false), QStringList {u"/r/page_cache .jpg 6000"_s});
    EXPECT_EQ(
        folders(true, true),
        (QStringList {u"/r/page_cache .jpg 6000"_s, u"/r/prerender_cache .jpg 8000"_s, u"/r/frame_cache .png 1000"_s}));
}

// ---- With the real host and composer

TEST(PageCompositionOnTheHost, ComposesPagesWithTheRealComposerAndReusesThem)
{
    testing::HostHarness::Options options;
    options.composerPath = TV_BIN_DIR "/loomcell";
    testing::HostHarness host(options);
    PrintingChannelClient client(host.messenger());
    const QString root = QString::fromStdString(testing::makeTempDir("public"));
    // Without a clock and a trim function the composer uses its defaults, so this run goes by real
    // time.
    PageComposer pages(client, root);
    const std::string folder = testing::makeTempDir("photos");
    const testing::Rgb colours[] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}};
    std::vector<PageCell> cells;
    for (int i = 0; i < 3; ++i) {
        testing::JpegFixture recipe;
        recipe.width = 300;
        recipe.height = 400;
        recipe.solid = true;
        recipe.colour = colours[i];
        const std::string path = folder + "/flat_" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(testing::writeJpegFixture(path, recipe));
        cells.push_back({QString::fromStdString(path), QString(), {}});
    }
    // Two identical pages of four photos.
    const std::vector<PageCell> page {cells[0], cells[1], cells[2], cells[0]};
    // Eight cells on a 2 x 2 page make two equal pages, of which only one should be composed.
    std::vector<PageCell> twoPages = page;
    twoPages.insert(twoPages.end(), page.begin(), page.end());

    auto runOnce = [&](QStringList *outputs) {
        PageJobInput in;
        in.setup.rows = 2;
        in.setup.columns = 2;
        in.setup.pageWidth = 620;
        in.setup.pageHeight = 877;
        // Margins and cells span the page: 2 x 18 + 2 x 292 = 620 across, and 2 x 18 + 2 x 420 =
        // 876 of the 877 px down.
        in.setup.marginLeft = in.setup.marginRight = in.setup.marginTop = in.setup.marginBottom = 18;
        in.setup.cellWidth = 292;
        in.setup.cellHeight = 420;
        in.setup.dpi = 75;
        in.cells = twoPages;
        const QString run = QString::fromStdString(testing::makeTempDir("print_bg_host"));
        in.outputPaths = {run + u"/page_0.jpg"_s, run + u"/page_1.jpg"_s};
        *outputs = in.outputPaths;
        std::optional<Result<PageJobOutcome>> result;
        auto waiter = [&]() -> QCoro::Task<> { result = co_await pages.composePages(in); };
        auto running = waiter();
        // Real events are run for up to 60 s. If no answer comes, the result goes back empty and
        // the caller's assertion reports it.
        EXPECT_TRUE(testing::spinUntil([&] { return result.has_value(); }, 60000));
        return result;
    };
    QStringList outputs;
    LogCapture log;
    auto first = runOnce(&outputs);
    ASSERT_TRUE(first && first->isSuccess()) << (first ? first->failure().message.toStdString() : "no answer");
    EXPECT_FALSE(first->value().degraded) << "loomcell made the pages, not the host's fallback";
    // The other page is a copy of this one, and the loop below checks both files alike.
    EXPECT_EQ(first->value().composed, 1);
    for (const QString &path : outputs) {
        QImage page(path);
        ASSERT_FALSE(page.isNull()) << path.toStdString();
        EXPECT_EQ(page.size(), QSize(620, 877));
        // Centre of the first cell: the first photo's red.
        const QColor centre = page.pixelColor(18 + 292 / 2, 18 + 420 / 2);
        EXPECT_NEAR(centre.red(), 220, 12);
        EXPECT_NEAR(centre.green(), 40, 12);
    }
    auto second = runOnce(&outputs);
    ASSERT_TRUE(second && second->isSuccess());
    // The second run has new output paths but the same photos and setup, so both pages come from
    // the cache and the host gets no job.
    EXPECT_EQ(second->value().composed, 0);
    EXPECT_EQ(log.matching(u"BG_PREPARER: page cache"_s).last(),
              u"BG_PREPARER: page cache — 2 pages, 2 reused, 0 to render"_s);
}

} // namespace
} // namespace tv
