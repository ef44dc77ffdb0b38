// Grid-page jobs end to end: the job runner against fake composers for every
// way a composer can behave, the real composer, and the channel methods.

#include "host/printing/grid_jobs.h"
#include "host/printing/loomcell_server.h"
#include "host/printing/printing_channel.h"
#include "host/printing/private_temp_folder.h"
#include "host/runner/result_poster.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include "platform/codecs/image_reader.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tv::host;
using tv::channels::ChannelReply;
using tv::channels::EncodableList;
using tv::channels::EncodableMap;
using tv::channels::EncodableValue;

namespace {

// The name picks the behaviour: each script in that folder acts out one way a composer can answer
// or fail. They run straight from the source tree, so the files there need their execute
// permission.
std::string fakeComposer(const std::string &name)
{
    return std::string(TV_SOURCE_DIR) + "/tests/host/fake_composers/" + name;
}

// The built program, not a script. The tests that use it assert first that the file exists,
// because a missing composer would quietly lead to the built-in one instead.
std::string realComposer()
{
    return std::string(TV_BIN_DIR) + "/loomcell";
}

// Signal 0 delivers nothing and only asks whether the process exists. A process that ended but was
// not yet waited for still exists, so true means both ended and reaped. Any other error, such as
// missing permission, counts as still there.
bool processGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// The stored size of an image file, or 0 x 0.
std::pair<uint32_t, uint32_t> imageSize(const std::string &path)
{
    auto reader = tv::codecs::openImageReader(path);
    // An unreadable or missing file gives 0 x 0, so a size comparison fails with a clear message
    // instead of dereferencing a null reader.
    if (!reader)
        return {0, 0};
    return {reader->info().width, reader->info().height};
}

// Counts direct entries only. The iterator throws when the folder does not exist, so a wrong path
// fails the test rather than passing as an empty folder.
size_t entries(const std::string &folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

// One line of the log that the fake composers write, as read back by calls(). A server adds a line
// for each job, so two calls can carry the same process id.
struct Call
{
    std::string mode; // "server" or "once"
    pid_t pid = -1;
    std::string config;
};

// Lets a failed check print a word instead of an enum value. The switch has no default, so a
// compiler that warns about unhandled values can point here when a road is added.
const char *roadName(GridRoad road)
{
    switch (road) {
    case GridRoad::None:
        return "none";
    case GridRoad::Server:
        return "server";
    case GridRoad::OneShot:
        return "one-shot";
    case GridRoad::BuiltIn:
        return "built-in";
    }
    return "?";
}

// Log lines a composer wrote, kept by the test instead of going to the
// test's own error stream (the flood alone is megabytes).
struct CapturedLines
{
    // Two jobs on two threads may log through the same object, so writing to the list and counting
    // it both take this lock.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function keeps a bare pointer to this object. The object must therefore outlive
    // every server or job that was given the sink.
    ComposerLogSink sink()
    {
        return [this](std::string_view line) {
            std::lock_guard guard(mutex);
            // Makes a string of its own, since the view need not stay valid after the call
            // returns.
            lines.emplace_back(line);
        };
    }
    size_t count()
    {
        std::lock_guard guard(mutex);
        return lines.size();
    }
};

// Started with TV_HOST_EXIT_PROBE=<folder>, this program stands in for a
// host that ends while its server is busy: it starts a job on a fake server
// that never answers and ignores the end of its input, prints the server's
// process id and ends at once, with no cleanup of any kind.
const bool hostExitProbe = [] {
    // This runs while globals are initialised, before main, so the probe never gets as far as
    // running tests. In an ordinary run the variable is unset and the constant is simply false.
    const char *folder = std::getenv("TV_HOST_EXIT_PROBE");
    if (!folder)
        return false;
    // Never deleted on purpose: the destructor would end the server in an orderly way, and the
    // probe is about a host that gives it no such chance.
    auto *server = new LoomCellServer([](std::string_view) {});
    GridJobParams p;
    p.imagePaths = {"/photos/a.jpg"};
    p.outputPaths = {std::string(folder) + "/page.jpg"};
    p.rows = p.columns = 1;
    p.pageWidth = p.pageHeight = 100;
    GridRunOptions o;
    o.composerPath = fakeComposer("silence");
    o.server = server;
    o.configFolder = folder;
    // The job waits on a server that stays silent, so it needs a thread of its own. That thread is
    // detached and takes copies of the parameters and options.
    std::thread([p, o] { CreateGridImagesWithHelper(p, o); }).detach();
    // The id is -1 as long as no server process runs. Ending before it changes would leave the
    // test nothing to watch.
    while (server->serverProcessId() == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // ServerEndsWithTheHost reads this number from a pipe. Output to a pipe is buffered and _exit
    // does not flush it, so without the explicit flush the number would be lost.
    std::printf("%d\n", int(server->serverProcessId()));
    std::fflush(stdout);
    ::_exit(0);
}();

// Gives each test its own folder, call log and server, so no test sees a process or file of
// another. Tests build a job with params() and options(), run it, then compare the result with
// what calls() says really ran.
class ComposerRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = tv::testing::makeTempDir("jobs");
        // Kept apart from photos, pages and the log, so that counting its entries counts left-over
        // configuration files only.
        configDir = dir + "/config";
        fs::create_directory(configDir);
        // The path reaches the fake composers through the environment, which has to be set before
        // the first of them starts.
        logPath = dir + "/calls.log";
        ::setenv("FAKE_COMPOSER_LOG", logPath.c_str(), 1);
        ::unsetenv(kComposerTimeoutEnv);
        server = std::make_unique<LoomCellServer>(captured.sink());
    }

    void TearDown() override
    {
        // The server must go first: while it lives its process is rightly there, and the check
        // below would fail for every test that left it running.
        server.reset();
        // Nothing a job started may outlive the host's server.
        for (const auto &call : calls())
            EXPECT_TRUE(processGone(call.pid)) << call.mode << " " << call.pid;
        ::unsetenv("FAKE_COMPOSER_LOG");
        ::unsetenv(kComposerTimeoutEnv);
    }

    // The same index always writes the same path, so calling params() again rewrites the photos of
    // earlier jobs in place. Do not call it while another job may be reading them.
    std::string photo(int index)
    {
        tv::testing::JpegFixture recipe;
        recipe.width = 60;
        recipe.height = 40;
        std::string path = dir + "/photo" + std::to_string(index) + ".jpg";
        EXPECT_TRUE(tv::testing::writeJpegFixture(path, recipe));
        return path;
    }

    // Two photos on a grid of one cell need two pages, hence two output paths. The tag goes into
    // the output names only, which keeps the pages of several jobs in one test apart.
    GridJobParams params(const std::string &tag)
    {
        GridJobParams p;
        p.imagePaths = {photo(0), photo(1)};
        p.outputPaths = {dir + "/" + tag + "_page1.jpg", dir + "/" + tag + "_page2.jpg"};
        p.rows = 1;
        p.columns = 1;
        p.pageWidth = 300;
        p.pageHeight = 200;
        return p;
    }

    // The server is lent, not handed over: the fixture still owns it, and jobs using these options
    // must end before TearDown resets it.
    GridRunOptions options(const std::string &composer)
    {
        GridRunOptions o;
        o.composerPath = composer;
        o.server = server.get();
        o.configFolder = configDir;
        o.logSink = captured.sink();
        return o;
    }

    // Reads the whole log afresh on each call, in the order the lines were written. If no fake
    // composer ever ran there is no file, the first read fails and the list is empty.
    std::vector<Call> calls()
    {
        std::vector<Call> out;
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Call call;
            fields >> call.mode >> call.pid;
            // Takes the rest of the line, not one word, so a path with spaces stays whole: "once
            // 412 /tmp/a b/c" gives mode "once", pid 412 and config "/tmp/a b/c".
            std::getline(fields >> std::ws, call.config);
            out.push_back(call);
        }
        return out;
    }

    std::string dir;
    std::string configDir;
    std::string logPath;
    CapturedLines captured;
    // Declared after the captured lines and so destroyed before them, which keeps the sink it
    // holds valid for its whole life.
    std::unique_ptr<LoomCellServer> server;
};

// What one fake composer must lead to. The script name also serves as output tag and as test name,
// so a new one should use only characters that gtest allows in names.
struct RoadCase
{
    const char *script;
    GridRoad road;
    bool success;
    std::vector<std::string> modes; // the composer runs, in order
    bool serverEnded; // the misbehaving server was stopped
    // Empty means that the message is not searched for a part; a successful job must have an empty
    // message in any case.
    std::string errorPart;
};

class ComposerRoads : public ComposerRuns, public ::testing::WithParamInterface<RoadCase>
{
};

TEST_P(ComposerRoads, EachBehaviourTakesItsRoadAndLeavesNothingBehind)
{
    const RoadCase &c = GetParam();
    // Shortens the wait for an answer that never comes, so this case does not sit out the usual
    // limit. It has to be set before the job starts, and TearDown removes it again.
    if (std::string(c.script) == "silence")
        ::setenv(kComposerTimeoutEnv, "1500", 1);
    GridJobParams p = params(c.script);
    GridResult result = CreateGridImagesWithHelper(p, options(fakeComposer(c.script)));

    // At least one side must be a std::string, otherwise the two pointers would be compared
    // instead of the words.
    EXPECT_EQ(roadName(result.road), std::string(roadName(c.road)));
    EXPECT_EQ(result.success, c.success) << result.errorMessage;
    // Degraded must be true on the built-in road and false on every other one, including a job
    // that failed.
    EXPECT_EQ(result.degraded, c.road == GridRoad::BuiltIn);
    if (!c.errorPart.empty()) {
        EXPECT_NE(result.errorMessage.find(c.errorPart), std::string::npos) << result.errorMessage;
    }
    if (c.success) {
        EXPECT_EQ(result.errorMessage, "");
    }

    std::vector<Call> runs = calls();
    std::vector<std::string> modes;
    for (const auto &call : runs)
        modes.push_back(call.mode);
    EXPECT_EQ(modes, c.modes);
    // An assertion rather than an expectation, because the checks below take the first element.
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(entries(configDir), 0u) << "the configuration file is deleted after every run";
    for (const auto &call : runs) {
        EXPECT_EQ(fs::path(call.config).parent_path(), fs::path(configDir));
        EXPECT_FALSE(fs::exists(call.config));
        // Only single runs must be gone by now. A server run may rightly go on, and is checked
        // separately below.
        if (call.mode == "once") {
            EXPECT_TRUE(processGone(call.pid)) << "the single run was waited for";
        }
    }
    // The first run is the server in each of the cases, as their mode lists show, so its pid is
    // the one to look at.
    if (c.serverEnded) {
        EXPECT_EQ(server->serverProcessId(), -1);
        EXPECT_TRUE(processGone(runs.front().pid)) << "the stopped server was reaped";
    } else {
        EXPECT_EQ(server->serverProcessId(), runs.front().pid) << "a server that answered keeps running";
    }
    if (c.success) {
        for (const auto &out : p.outputPaths)
            EXPECT_TRUE(fs::exists(out)) << out;
    }
    // The built-in composer draws a real page, so its size can be checked against the 300 x 200 of
    // params(). For the fakes it is enough that the output files exist.
    if (c.road == GridRoad::BuiltIn) {
        EXPECT_EQ(imageSize(p.outputPaths[0]), std::make_pair(300u, 200u));
    }
}

// An honest failure (done0) is final and no other road is tried. Garbage stops the server and a
// single run succeeds. Crash fails in both modes and ends at the built-in composer. Silence goes
// there directly, with no single run, so a job does not wait out the limit twice.
INSTANTIATE_TEST_SUITE_P(FakeComposers, ComposerRoads,
                         ::testing::Values(RoadCase {"done1", GridRoad::Server, true, {"server"}, false, ""},
                                           RoadCase {"done0",
                                                     GridRoad::Server,
                                                     false,
                                                     {"server"},
                                                     false,
                                                     "Failed to load image 1: /photos/missing-photo.jpg"},
                                           RoadCase {"garbage", GridRoad::OneShot, true, {"server", "once"}, true, ""},
                                           RoadCase {"silence", GridRoad::BuiltIn, true, {"server"}, true, ""},
                                           RoadCase {"crash", GridRoad::BuiltIn, true, {"server", "once"}, true, ""},
                                           RoadCase {"flood", GridRoad::Server, true, {"server"}, false, ""}),
                         [](const ::testing::TestParamInfo<RoadCase> &info) { return std::string(info.param.script); });

// The road test only looks for a part of the message; here the whole text is compared, so any
// other line the composer logged would show up as a difference. The photo named is the script's
// own, not one from params().
TEST_F(ComposerRuns, FailureMessageHoldsOnlyThatJobsFailureLines)
{
    GridResult result = CreateGridImagesWithHelper(params("a"), options(fakeComposer("done0")));
    EXPECT_EQ(result.errorMessage,
              "The composer could not make the pages: Failed to load image 1: /photos/missing-photo.jpg");
    // Every line still reaches the log.
    EXPECT_GE(captured.count(), 2u);
}

// A pipe holds a limited amount, and a writer blocks once it is full. If the lines were read only
// after the composer ended, both sides would wait for each other, so a job that finishes at all
// shows they are read along the way.
TEST_F(ComposerRuns, FloodOnTheErrorStreamIsReadWhileTheComposerWorks)
{
    GridResult result = CreateGridImagesWithHelper(params("a"), options(fakeComposer("flood")));
    EXPECT_TRUE(result.success);
    EXPECT_GT(captured.count(), 10000u);

    // The same for a single run.
    size_t before = captured.count();
    // RunLoomCellOnce is called directly here, without the job runner that otherwise writes and
    // deletes the configuration, so the test does both itself.
    WrittenGridConfig config = WriteGridConfig(params("b"), configDir);
    ASSERT_FALSE(config.path.empty());
    OnceOutcome once = RunLoomCellOnce(fakeComposer("flood"), config.path, std::chrono::seconds(120), captured.sink());
    EXPECT_TRUE(once.started);
    EXPECT_FALSE(once.timedOut);
    EXPECT_EQ(once.exitCode, 0u);
    // The list still holds the lines of the first flood, so only the growth counts.
    EXPECT_GT(captured.count() - before, 10000u);
    ::unlink(config.path.c_str());
}

TEST_F(ComposerRuns, MissingOrUnstartableComposerUsesTheBuiltInComposer)
{
    // A folder that does not exist: had the runner tried to write the
    // configuration, the job would fail with "Failed to create config file".
    GridRunOptions missing = options(dir + "/no-composer");
    missing.configFolder = dir + "/never-created";
    GridResult result = CreateGridImagesWithHelper(params("missing"), missing);
    EXPECT_TRUE(result.success) << result.errorMessage;
    EXPECT_EQ(result.road, GridRoad::BuiltIn);
    EXPECT_TRUE(result.degraded);

    std::string notExecutable = dir + "/not-executable";
    fs::copy_file(fakeComposer("done1"), notExecutable);
    // Copying keeps the execute permission of the script. This replaces all permissions with owner
    // read and write, so the file exists but cannot be started.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    result = CreateGridImagesWithHelper(params("noexec"), options(notExecutable));
    EXPECT_TRUE(result.success) << result.errorMessage;
    EXPECT_EQ(result.road, GridRoad::BuiltIn);
    EXPECT_EQ(entries(configDir), 0u);
    // Neither job got a composer to run, so nothing was logged for either of them.
    EXPECT_TRUE(calls().empty());
}

// The composer itself is fine in both halves. What fails is writing the configuration, and that
// ends the job with road None instead of falling back to another composer.
TEST_F(ComposerRuns, UnwritableConfigurationFailsWithoutAnyComposer)
{
    GridRunOptions o = options(fakeComposer("done1"));
    o.configFolder = dir + "/no-such-folder";
    GridResult result = CreateGridImagesWithHelper(params("a"), o);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, "Failed to create config file");
    EXPECT_EQ(result.road, GridRoad::None);
    EXPECT_TRUE(calls().empty());

    GridJobParams poisoned = params("b");
    // The line break would let one output path read as two. The job has to be refused while the
    // configuration is written, so the text after the break never becomes a file.
    poisoned.outputPaths[1] = dir + "/x.jpg\n" + dir + "/victim";
    result = CreateGridImagesWithHelper(poisoned, options(fakeComposer("done1")));
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.errorMessage.find("control character"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/victim"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(ComposerRuns, JobsInARowFromShortLivedThreadsShareOneServer)
{
    // Each job on a thread of its own that ends with it, as asynchronous
    // jobs do: the server must outlive the thread of the job that needed it.
    GridResult results[2];
    for (int i = 0; i < 2; ++i) {
        std::thread job([&, i] {
            results[i] = CreateGridImagesWithHelper(params("job" + std::to_string(i)), options(fakeComposer("done1")));
        });
        // Joining inside the loop makes the jobs run one after the other, and the thread is
        // already gone when the server is checked on the next line.
        job.join();
        EXPECT_NE(server->serverProcessId(), -1);
    }
    for (const auto &r : results) {
        EXPECT_TRUE(r.success) << r.errorMessage;
        EXPECT_EQ(r.road, GridRoad::Server);
    }
    std::vector<Call> runs = calls();
    // Two log lines with one pid: the same process took both jobs, each with a configuration file
    // of its own.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].pid, runs[1].pid);
    EXPECT_NE(runs[0].config, runs[1].config);
    EXPECT_EQ(server->serverProcessId(), runs[0].pid);
    EXPECT_FALSE(processGone(runs[0].pid));
}

TEST_F(ComposerRuns, ServerThatEndedIsStartedAgainByTheNextJob)
{
    GridResult first = CreateGridImagesWithHelper(params("a"), options(fakeComposer("once_then_exit")));
    // "Between two jobs": the first server has ended (and been reaped)
    // before the second job comes.
    ASSERT_EQ(calls().size(), 1u);
    // The server ends in its own time, so the test waits. It also has to be reaped without help
    // from a later job, as processGone stays false for a process nobody waited for.
    EXPECT_TRUE(tv::testing::spinUntil([&] { return processGone(calls()[0].pid); }, 20000));
    GridResult second = CreateGridImagesWithHelper(params("b"), options(fakeComposer("once_then_exit")));
    EXPECT_EQ(first.road, GridRoad::Server);
    EXPECT_EQ(second.road, GridRoad::Server);
    EXPECT_TRUE(second.success) << second.errorMessage;
    std::vector<Call> runs = calls();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].mode, "server");
    EXPECT_NE(runs[0].pid, runs[1].pid);
    EXPECT_TRUE(processGone(runs[0].pid)) << "the ended server was reaped";
}

TEST_F(ComposerRuns, ConcurrentJobsEachComposeTheirOwnConfiguration)
{
    // Both sets are built before the threads start, because params() writes the same two photo
    // files each time.
    GridJobParams a = params("left");
    GridJobParams b = params("right");
    GridResult ra;
    GridResult rb;
    std::thread ta([&] { ra = CreateGridImagesWithHelper(a, options(fakeComposer("done1"))); });
    std::thread tb([&] { rb = CreateGridImagesWithHelper(b, options(fakeComposer("done1"))); });
    ta.join();
    tb.join();
    EXPECT_TRUE(ra.success);
    EXPECT_TRUE(rb.success);
    // Which road each job took is left open. What counts is that each had its own configuration
    // and got its own pages.
    std::vector<Call> runs = calls();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].config, runs[1].config);
    // The fake composer creates exactly the outputs of the file it read.
    for (const auto &out : a.outputPaths)
        EXPECT_TRUE(fs::exists(out)) << out;
    for (const auto &out : b.outputPaths)
        EXPECT_TRUE(fs::exists(out)) << out;
    EXPECT_EQ(entries(configDir), 0u);
}

// The real composer, through the same runner.
TEST_F(ComposerRuns, RealComposerMakesThePagesThroughOneServer)
{
    ASSERT_TRUE(fs::exists(realComposer())) << "build the loomcell target";
    GridJobParams p = params("real");
    // One row with two columns puts both photos on a single page, so one output path replaces the
    // two that params() gave.
    p.rows = 1;
    p.columns = 2;
    p.pageWidth = 600;
    p.pageHeight = 400;
    p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = 10;
    p.outputPaths = {dir + "/real_page1.jpg"};
    p.showCutGrid = true;
    p.effects.resize(2);
    p.effects[1].grayscale = 1;

    GridResult first = CreateGridImagesWithHelper(p, options(realComposer()));
    ASSERT_TRUE(first.success) << first.errorMessage;
    EXPECT_EQ(first.road, GridRoad::Server);
    EXPECT_FALSE(first.degraded);
    EXPECT_EQ(imageSize(p.outputPaths[0]), std::make_pair(600u, 400u));
    // Remembered so that the later jobs can be shown to reach this same process.
    pid_t serverPid = server->serverProcessId();
    EXPECT_NE(serverPid, -1);

    // A photo the composer cannot read fails the job, names the photo and
    // leaves the server running for the next job.
    GridJobParams broken = p;
    // Changes a copy, so the intact parameters can be used again for the third job. A clear
    // failure from the composer is an answer, so the road stays Server and the built-in composer
    // is not tried.
    broken.imagePaths[1] = dir + "/not-there.jpg";
    broken.outputPaths = {dir + "/broken_page1.jpg"};
    GridResult failed = CreateGridImagesWithHelper(broken, options(realComposer()));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.road, GridRoad::Server);
    EXPECT_FALSE(failed.degraded);
    EXPECT_NE(failed.errorMessage.find("not-there.jpg"), std::string::npos) << failed.errorMessage;
    EXPECT_EQ(server->serverProcessId(), serverPid);

    GridResult again = CreateGridImagesWithHelper(p, options(realComposer()));
    EXPECT_TRUE(again.success) << again.errorMessage;
    EXPECT_EQ(server->serverProcessId(), serverPid) << "two jobs in a row use one server process";
    EXPECT_EQ(entries(configDir), 0u);

    // TearDown only knows the processes listed in the fakes' log, so the end of the real server is
    // checked here.
    server.reset();
    EXPECT_TRUE(processGone(serverPid));
}

// A messenger, the pools and the printing channel with chosen options,
// talking over real encoded bytes like the harness.
class PrintingChannel
{
public:
    // Results from the pools are posted to the receiver object, so the thread that made it must
    // process events for replies to arrive. The waits in call() rely on that.
    explicit PrintingChannel(PrintingChannelOptions options)
        : m_receiver(std::make_unique<QObject>())
        , m_messenger(std::make_unique<tv::channels::Messenger>())
        , m_pools(std::make_unique<TaskPools>())
    {
        m_pools->startTaskPools(postResultsTo(m_receiver.get()));
        SetupPrintingChannel(m_messenger.get(), m_slot, *m_pools, std::move(options));
    }
    ~PrintingChannel()
    {
        // The pools stop before the channel is dropped, so no task is still running when its
        // channel goes away.
        m_pools->stopTaskPools();
        m_slot.reset();
    }

    ChannelReply call(const std::string &method, const EncodableValue &args)
    {
        // Shared with the callback, because a reply may come after the wait has given up and must
        // still find a place to be stored. In that case the caller gets a default reply, next to a
        // recorded failure.
        auto result = std::make_shared<std::optional<ChannelReply>>();
        tv::channels::ChannelClient client(m_messenger.get(), "printing_channel");
        client.invokeWithCallback(method, args, [result](ChannelReply r) { *result = std::move(r); });
        EXPECT_TRUE(tv::testing::spinUntil([&] { return result->has_value(); }));
        return result->value_or(ChannelReply {});
    }

    // Polls the status as the app does until the job reports completion.
    EncodableMap waitForJob(int32_t id)
    {
        EncodableMap status;
        bool finished = false;
        // spinUntil may ask again after a true answer; a finished job is
        // forgotten by the host, so it is asked about once only.
        tv::testing::spinUntil(
            [&] {
                if (finished)
                    return true;
                ChannelReply r = call("checkGridJobStatus", EncodableValue(id));
                // An error ends the polling at once and leaves the status as it was, usually
                // empty. The caller's checks of its fields then fail too, rather than the loop
                // running to its limit.
                if (!r.isValue()) {
                    ADD_FAILURE() << r.error.code << ": " << r.error.message;
                    return finished = true;
                }
                status = *r.value.getIf<EncodableMap>();
                return finished = *status[EncodableValue("completed")].getIf<bool>();
            },
            60000);
        return status;
    }

private:
    // Members are destroyed in reverse order, so the receiver that posted results are addressed to
    // goes last.
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<tv::channels::Messenger> m_messenger;
    std::unique_ptr<TaskPools> m_pools;
    std::unique_ptr<tv::channels::MethodChannel> m_slot;
};

// Builds the argument map as the app would send it. Effects and the cut grid are not carried over,
// and the aspect ratio and thread count are fixed here, so setting those in the parameters has no
// effect on a channel test.
EncodableValue gridArgs(const GridJobParams &p)
{
    EncodableList images;
    for (const auto &s : p.imagePaths)
        images.emplace_back(s);
    EncodableList outputs;
    for (const auto &s : p.outputPaths)
        outputs.emplace_back(s);
    EncodableMap m {{EncodableValue("imagePaths"), EncodableValue(images)},
                    {EncodableValue("outputPaths"), EncodableValue(outputs)},
                    {EncodableValue("rows"), EncodableValue(p.rows)},
                    {EncodableValue("columns"), EncodableValue(p.columns)},
                    {EncodableValue("pageWidth"), EncodableValue(p.pageWidth)},
                    {EncodableValue("pageHeight"), EncodableValue(p.pageHeight)},
                    {EncodableValue("marginLeft"), EncodableValue(p.marginLeft)},
                    {EncodableValue("marginRight"), EncodableValue(p.marginRight)},
                    {EncodableValue("marginTop"), EncodableValue(p.marginTop)},
                    {EncodableValue("marginBottom"), EncodableValue(p.marginBottom)},
                    {EncodableValue("magnetAspectRatio"), EncodableValue(0.75)},
                    {EncodableValue("threads"), EncodableValue(int32_t(2))}};
    return EncodableValue(m);
}

TEST_F(ComposerRuns, AsyncJobWithTheRealComposerOverTheChannel)
{
    ASSERT_TRUE(fs::exists(realComposer())) << "build the loomcell target";
    PrintingChannelOptions o;
    o.composerPath = realComposer();
    o.server = server.get(); // the configuration goes to the private folder
    PrintingChannel channel(o);
    GridJobParams p = params("channel");
    ChannelReply created = channel.call("createGridImagesFastAsync", gridArgs(p));
    ASSERT_TRUE(created.isValue());
    const int32_t *id = created.value.getIf<int32_t>();
    // The pointer is null if the reply holds another type. It points into the reply, which must
    // stay alive until the last use of the id below.
    ASSERT_TRUE(id);
    EncodableMap status = channel.waitForJob(*id);
    // Asking the map for a missing key adds an empty value, so an absent field fails the
    // comparison instead of stopping the test.
    EXPECT_EQ(status[EncodableValue("success")], EncodableValue(true)) << debugString(EncodableValue(status));
    EXPECT_EQ(status[EncodableValue("errorMessage")], EncodableValue(""));
    EXPECT_EQ(status[EncodableValue("degraded")], EncodableValue(false));
    EXPECT_TRUE(status[EncodableValue("totalTimeMs")].is<int32_t>());
    for (const auto &out : p.outputPaths)
        EXPECT_EQ(imageSize(out), std::make_pair(300u, 200u)) << out;
    EXPECT_EQ(entries(privateTempFolder()), 0u);

    // waitForJob already received the final status, and with that the job was forgotten, so the
    // same id is now unknown.
    ChannelReply again = channel.call("checkGridJobStatus", EncodableValue(*id));
    ASSERT_TRUE(again.isError());
    EXPECT_EQ(again.error.code, "JOB_NOT_FOUND");
    EXPECT_EQ(again.error.message, "Job ID not found: " + std::to_string(*id));
}

TEST_F(ComposerRuns, StatusOfARunningJobAndBadIds)
{
    PrintingChannelOptions o;
    // Fills only the run options, the base part of the channel options. Whatever the channel adds
    // keeps its default.
    static_cast<GridRunOptions &>(o) = options(fakeComposer("gated"));
    PrintingChannel channel(o);
    // The gated script holds each job until a file named open-gate appears in the configuration
    // folder, so the status checks below cannot lose a race against a fast job.
    ChannelReply first = channel.call("createGridImagesFastAsync", gridArgs(params("a")));
    ChannelReply second = channel.call("createGridImagesFastAsync", gridArgs(params("b")));
    ASSERT_TRUE(first.isValue());
    ASSERT_TRUE(second.isValue());
    int32_t id = *first.value.getIf<int32_t>();
    // Ids go up by one in the order in which jobs are created, which is why id + 1 can stand for
    // the second job further down.
    EXPECT_EQ(*second.value.getIf<int32_t>(), id + 1);

    ChannelReply running = channel.call("checkGridJobStatus", EncodableValue(id));
    ASSERT_TRUE(running.isValue());
    // The whole map is compared: a running job reports only that it is not completed, with no
    // success or error fields yet.
    EXPECT_EQ(running.value, EncodableValue(EncodableMap {{EncodableValue("completed"), EncodableValue(false)}}));

    // The type on the wire matters: the right number sent as a 64-bit integer is refused just like
    // a map.
    for (const EncodableValue &bad :
         {EncodableValue(EncodableMap {{EncodableValue("id"), EncodableValue(id)}}), EncodableValue(int64_t(id))}) {
        ChannelReply r = channel.call("checkGridJobStatus", bad);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.error.code, "INVALID_ARGUMENTS");
        EXPECT_EQ(r.error.message, "Expected job ID as integer");
    }
    ChannelReply unknown = channel.call("checkGridJobStatus", EncodableValue(int32_t(987654)));
    EXPECT_EQ(unknown.error.code, "JOB_NOT_FOUND");
    EXPECT_EQ(unknown.error.message, "Job ID not found: 987654");

    // Creating the empty file opens the gate for both jobs. Both are then waited for before it is
    // removed.
    std::ofstream(configDir + "/open-gate") << "";
    for (int32_t job : {id, id + 1}) {
        EncodableMap status = channel.waitForJob(job);
        EXPECT_EQ(status[EncodableValue("success")], EncodableValue(true)) << debugString(EncodableValue(status));
    }
    ::unlink((configDir + "/open-gate").c_str());
}

TEST(ComposerLifetime, ServerEndsWithTheHost)
{
    std::string folder = tv::testing::makeTempDir("exit");
    // Orphans of the probe come to this process, which can then see how
    // they ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Carries the one line the probe prints, the process id of its server.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::vector<std::string> env;
    // Everything the child needs is built before the fork, since allocating memory in a forked
    // child of a threaded program may hang. The pointers are taken only once the list of strings
    // is complete, because growing it can move them.
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("TV_HOST_EXIT_PROBE=" + folder);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The kernel resolves this link to the running program, so the child starts this same test
    // binary, and the added variable turns it into the probe.
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};
    pid_t host = ::fork();
    if (host == 0) {
        ::dup2(out[1], 1);
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[32] = {};
    // The parent closed its own writing end first, so if the probe cannot start, this returns 0
    // instead of waiting forever. One byte is left out so the zeroed buffer stays a terminated
    // string.
    ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    int hostStatus = 0;
    ::waitpid(host, &hostStatus, 0);
    ASSERT_GT(n, 0);
    pid_t serverPid = pid_t(std::atoi(buf));
    // Text without a number gives 0, and waitpid treats 0 and negative values as groups of
    // children, so anything but a real id must stop here.
    ASSERT_GT(serverPid, 0);

    int status = 0;
    bool ended = false; // asked once only: a reaped child cannot be waited for again
    bool reaped = tv::testing::spinUntil(
        [&] { return ended = ended || ::waitpid(serverPid, &status, WNOHANG) == serverPid; }, 20000);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(reaped) << "the server outlived its host";
    // The silent fake ignores the end of its input, so losing its host's pipe would not have ended
    // it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended by the parent-death signal";
}

// Every one of the 22 names is built now; another spelling is not one.
TEST(PrintingDispatch, OtherSpellingsAndUnknownNamesAreNotImplemented)
{
    tv::testing::HostHarness host;
    // Pins the number of names, so adding or dropping a method makes this test fail until it is
    // looked at again.
    ASSERT_EQ(printingMethodNames().size(), 22u);
    // Several differ from a real name only in upper and lower case: createGridImages exists,
    // CreateGridImages must not. The empty name is refused in the same way.
    for (const char *name : {"PrintWithLayoutWindows", "getPrinters", "PrintImagesWindows", "bakeImagesforPrinting",
                             "CreateGridImages", ""}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host.call("printing_channel", name, EncodableValue(EncodableMap {})).isNotImplemented());
    }
}

// The wired channel of the real host, whose composer is missing beside the
// test program: the pages come from the built-in composer.
TEST(PrintingDispatch, GridMethodsThroughTheHostWiring)
{
    tv::testing::HostHarness host;
    std::string dir = tv::testing::makeTempDir("wired");
    tv::testing::JpegFixture recipe;
    ASSERT_TRUE(tv::testing::writeJpegFixture(dir + "/p.jpg", recipe));
    GridJobParams p;
    p.imagePaths = {dir + "/p.jpg"};
    p.outputPaths = {dir + "/blocking.jpg"};
    p.rows = p.columns = 1;
    p.pageWidth = 200;
    p.pageHeight = 100;

    for (const char *method : {"createGridImages", "createGridImagesFast"}) {
        SCOPED_TRACE(method);
        // Clears the page of the previous pass, so the check below proves that this method made
        // it. Removing a file that is not there is no error.
        fs::remove(p.outputPaths[0]);
        ChannelReply r = host.call("printing_channel", method, gridArgs(p));
        ASSERT_TRUE(r.isValue()) << r.error.message;
        EXPECT_EQ(r.value, EncodableValue(true));
        EXPECT_TRUE(fs::exists(p.outputPaths[0]));
    }

    // Starts from a complete map and takes out one key, so the missing key is the only possible
    // reason for the refusal.
    EncodableMap noOutputs = *gridArgs(p).getIf<EncodableMap>();
    noOutputs.erase(EncodableValue("outputPaths"));
    // The asynchronous method must refuse bad arguments at once as well, instead of handing out an
    // id for a job that cannot run.
    for (const char *method : {"createGridImages", "createGridImagesFastAsync"}) {
        SCOPED_TRACE(method);
        ChannelReply r = host.call("printing_channel", method, EncodableValue(noOutputs));
        EXPECT_EQ(r.error.code, "INVALID_ARGUMENTS");
        EXPECT_EQ(r.error.message, "Missing required parameters");
        r = host.call("printing_channel", method, EncodableValue("not a map"));
        EXPECT_EQ(r.error.message, "Expected map of arguments");
    }

    // A failed blocking job is a GRID_ERROR with the job's message.
    GridJobParams missing = p;
    missing.imagePaths = {dir + "/gone.jpg"};
    ChannelReply failed = host.call("printing_channel", "createGridImages", gridArgs(missing));
    EXPECT_EQ(failed.error.code, "GRID_ERROR");
    // Images are counted from 0. The message comes from the built-in composer and so lacks the
    // "The composer could not make the pages" opening that a composer process's failure gets.
    EXPECT_EQ(failed.error.message, "Failed to load image 0: " + dir + "/gone.jpg");

    // The app can tell that these pages lack the effects it previewed.
    p.outputPaths = {dir + "/async.jpg"};
    ChannelReply created = host.call("printing_channel", "createGridImagesFastAsync", gridArgs(p));
    ASSERT_TRUE(created.isValue());
    int32_t id = *created.value.getIf<int32_t>();
    EncodableMap status;
    // Guards against asking again after the final status, which would answer JOB_NOT_FOUND and
    // replace a good result with a failure.
    bool finished = false;
    ASSERT_TRUE(tv::testing::spinUntil([&] {
        if (finished)
            return true;
        ChannelReply r = host.call("printing_channel", "checkGridJobStatus", EncodableValue(id));
        if (!r.isValue()) {
            ADD_FAILURE() << r.error.code << ": " << r.error.message;
            return finished = true;
        }
        status = *r.value.getIf<EncodableMap>();
        return finished = *status[EncodableValue("completed")].getIf<bool>();
    }));
    EXPECT_EQ(status[EncodableValue("success")], EncodableValue(true));
    // Success and degraded are separate: the page was made, but by the built-in composer.
    EXPECT_EQ(status[EncodableValue("degraded")], EncodableValue(true));
    EXPECT_TRUE(fs::exists(p.outputPaths[0]));
}

} // namespace
