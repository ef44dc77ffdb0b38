/*
 * Turns the app's grid-page calls into finished page files. The arguments are parsed into
 * GridJobParams, and CreateGridImagesWithHelper writes them to a configuration file and tries the
 * composer's server, then a single run of the composer, with the built-in composer as fallback.
 * The blocking handler answers with the outcome itself; the async one starts a detached thread and
 * answers with a job id, which the app then polls. Jobs wait in a shared, mutex-guarded registry
 * until a status call reports them finished, and that same call removes them.
 */
#include "grid_jobs.h"

#include "channels/channel_args.h"
#include "common/numbers.h"
#include "grid_composer.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "loomcell_server.h"
#include "printing_channel.h"
#include "private_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tv::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;
using channels::Number;
using channels::optional;
using channels::required;
using channels::StringList;
using Clock = std::chrono::steady_clock;

namespace {

int32_t msSince(Clock::time_point start)
{
    return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every grid read counts a key sent as null as not sent.
struct ArgError
{
    // Thrown by the reading helpers and caught in parseGridArguments, so it does not leave the
    // parser.
    std::string message;
};

// The two messages the app knows: a required key not sent, and a key of
// another kind.
std::string gridMessage(const channels::ArgFailure &failure)
{
    return failure.missing ? "Missing required parameters" : "Invalid grid parameter: " + failure.key;
}

// Gives the value or ends the parse with the app's message. An optional key that was not sent is
// filtered out by takeIfSent before it gets here.
template<typename T> T take(const channels::Arg<T> &arg)
{
    if (arg.isFailure())
        throw ArgError {gridMessage(arg.failure())};
    return *arg;
}

// An optional key that, when sent, must be of its kind.
template<typename T> void takeIfSent(const channels::Arg<T> &arg, T &field)
{
    // A key not sent keeps the field's default; one of the wrong kind fails the whole call.
    if (!arg.isAbsent())
        field = take(arg);
}

// A truncation of a double that does not fit would be undefined; such a
// value counts as not given.
std::optional<int64_t> truncatedInRange(double value, double low, double high)
{
    // NaN has to be caught here: both range comparisons below are false for it and would let it
    // through.
    if (!std::isfinite(value))
        return std::nullopt;
    // The range is tested after truncation, so 2147483647.9 still counts as INT32_MAX. The bounds
    // passed in must themselves fit in 64 bits.
    double t = std::trunc(value);
    if (t < low || t > high)
        return std::nullopt;
    return int64_t(t);
}

// At most four lines are shown: "a" and "b" become "The composer could not make the pages: a; b".
// Without lines the sentence stands alone.
std::string composerFailureMessage(const std::vector<std::string> &lines)
{
    std::string message = "The composer could not make the pages";
    const size_t shown = std::min<size_t>(lines.size(), 4);
    for (size_t i = 0; i < shown; ++i)
        message += (i == 0 ? ": " : "; ") + lines[i];
    return message;
}

// Deletes the job's configuration file however the job ends.
struct ConfigFileGuard
{
    std::string path;
    ~ConfigFileGuard()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
    // Deletes the file early, before a fallback that may run for long. Clearing the path leaves
    // the destructor nothing to do.
    void remove()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        path.clear();
    }
};

// The total time in this result is the built-in composer's own; time already spent waiting for the
// other composer is not in it.
GridResult builtIn(const GridJobParams &params)
{
    GridResult result = GridComposer(params);
    result.degraded = true;
    result.road = GridRoad::BuiltIn;
    return result;
}

// The job's thread delivers through the future and touches neither completed nor result; those two
// are written by the status handler.
struct GridJobState
{
    std::future<GridResult> future;
    bool completed = false;
    GridResult result;
};

// Never destroyed: a job's detached thread may outlive everything else at
// the end of the process.
struct GridJobRegistry
{
    // Atomic, so an id is taken without holding the mutex.
    std::atomic<int32_t> nextGridJobId {1};
    // Guards the map alone, not the states it points to.
    std::mutex gridJobsMutex;
    // Shared ownership lets a status call go on using a state after its entry has been erased.
    std::unordered_map<int32_t, std::shared_ptr<GridJobState>> gridJobs;
};

GridJobRegistry &registry()
{
    // The static is initialised once even when threads race for it, and as a plain pointer it has
    // no destructor to run at exit.
    static auto *jobs = new GridJobRegistry;
    return *jobs;
}

} // namespace

// Grows with the work: 10 pages with 90 cells get 30 s + 50 s + 45 s = 125 s.
std::chrono::milliseconds composerTimeLimit(size_t pages, size_t cells)
{
    if (const char *text = std::getenv(kComposerTimeoutEnv)) {
        // A positive number of milliseconds from the environment replaces the estimate and is not
        // capped; zero, a negative number or other text falls through to it.
        if (auto ms = num::parseInt<int64_t>(text); ms && *ms > 0)
            return std::chrono::milliseconds(*ms);
    }
    using namespace std::chrono_literals;
    // Six hours is far beyond any real job and keeps the sum from overflowing.
    const int64_t cap = 6 * 3600 * 1000;
    int64_t ms = 30'000 + 5'000 * int64_t(std::min<size_t>(pages, 1u << 20))
        + 500 * int64_t(std::min<size_t>(cells, 1u << 20));
    return std::chrono::milliseconds(std::min(ms, cap));
}

// A value that is not a map still yields a record with the defaults. The caller can then append
// one record per list item, and each keeps its position, which is the index written to the
// configuration file.
ImageEffects readImageEffects(const EncodableValue &value, bool acceptInt)
{
    ImageEffects e;
    const auto *map = value.getIf<EncodableMap>();
    if (!map)
        return e;
    // The field's present value serves as the default. A brightness sent as the whole number 1 is
    // thus taken when acceptInt is set and otherwise ignored.
    auto real = [&](const char *key, float &field) {
        // Whole numbers count only where the caller says so; anything
        // else leaves the default.
        field = float(acceptInt ? optional<Number>(*map, key, IfNull::Absent).valueOr(field)
                                : optional<double>(*map, key, IfNull::Absent).valueOr(field));
    };
    real("brightness", e.brightness);
    real("contrast", e.contrast);
    real("saturation", e.saturation);
    real("exposure", e.exposure);
    real("grayscale", e.grayscale);
    real("temperature", e.temperature);
    real("sharpness", e.sharpness);
    real("wbTint", e.wbTint);
    real("shadow", e.shadow);
    real("highlight", e.highlight);
    real("scale", e.scale);
    real("offsetX", e.offsetX);
    real("offsetY", e.offsetY);
    real("viewportWidth", e.viewportWidth);
    real("viewportHeight", e.viewportHeight);
    real("stroke", e.stroke);
    real("strokeScale", e.strokeScale);
    real("gamma", e.gamma);
    // Going through a signed and then an unsigned 64-bit integer gives negative values a defined
    // result too: -1.0 becomes 0xFFFFFFFF. A value out of range leaves the default colour.
    if (auto colour = optional<double>(*map, "strokeColor", IfNull::Absent)) {
        // The low 32 bits of the truncated value: the app sends ARGB as a
        // real, and 4294967295.0 is opaque white.
        if (auto t = truncatedInRange(*colour, -9.2e18, 9.2e18))
            e.strokeColor = uint32_t(uint64_t(*t));
    }
    // Flags are read as reals, with 0.5 and above meaning true; a value of another kind leaves the
    // default.
    auto flag = [&](const char *key, bool &field) {
        if (auto d = optional<double>(*map, key, IfNull::Absent))
            field = *d >= 0.5;
    };
    flag("strokeExternal", e.strokeExternal);
    flag("strokeFit", e.strokeFit);
    return e;
}

// error must not be null and is written only when nothing is returned.
std::optional<GridJobParams> parseGridArguments(const EncodableValue &arguments, GridMethod method, std::string *error)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        *error = "Expected map of arguments";
        return std::nullopt;
    }
    // The async method takes whole numbers inside effects, rejects an imageEffects value that is
    // no list, and reads two further keys; the blocking methods do none of this.
    const bool async = method == GridMethod::Async;
    GridJobParams p;
    try {
        // Both lists first: a call without them answers the one message the
        // app knows, whatever else is wrong.
        auto images = required<StringList>(*map, "imagePaths", IfNull::Absent);
        auto outputs = required<StringList>(*map, "outputPaths", IfNull::Absent);
        // Tests both lists for absence before looking at their kinds: with a number as imagePaths
        // and no outputPaths, the answer is still the missing-parameters message.
        if (images.isMissing() || outputs.isMissing())
            throw ArgError {"Missing required parameters"};
        p.imagePaths = take(images);
        p.outputPaths = take(outputs);
        takeIfSent(optional<StringList>(*map, "framePaths", IfNull::Absent), p.framePaths);
        // Throws at the first bad key, so the order of the calls below decides which key the
        // message names.
        auto requiredInt = [&](const char *key) { return take(required<int32_t>(*map, key, IfNull::Absent)); };
        p.rows = requiredInt("rows");
        p.columns = requiredInt("columns");
        p.pageWidth = requiredInt("pageWidth");
        p.pageHeight = requiredInt("pageHeight");
        p.marginLeft = requiredInt("marginLeft");
        p.marginRight = requiredInt("marginRight");
        p.marginTop = requiredInt("marginTop");
        p.marginBottom = requiredInt("marginBottom");
        // Every composer divides by these.
        if (p.rows < 1)
            throw ArgError {"Invalid grid parameter: rows"};
        if (p.columns < 1)
            throw ArgError {"Invalid grid parameter: columns"};

        // A quality of the wrong kind fails the call, whereas showCutGrid and dpi fall back to
        // their defaults.
        takeIfSent(optional<int32_t>(*map, "jpegQuality", IfNull::Absent), p.jpegQuality);
        // showCutGrid of another kind leaves the default; only the blocking
        // methods take a whole number for it.
        if (auto show = optional<bool>(*map, "showCutGrid", IfNull::Absent))
            p.showCutGrid = *show;
        else if (auto number = optional<int32_t>(*map, "showCutGrid", IfNull::Absent); number && !async)
            p.showCutGrid = *number != 0;
        takeIfSent(optional<double>(*map, "cutGridWidthMm", IfNull::Absent), p.cutGridWidthMm);
        takeIfSent(optional<std::string>(*map, "cutGridColor", IfNull::Absent), p.cutGridColor);
        // A whole number is tried first, then a real, which is truncated: 300.7 becomes 300. NaN
        // or a value beyond 32 bits keeps the default of 450.
        if (auto dpi = optional<int32_t>(*map, "dpi", IfNull::Absent)) {
            p.dpi = *dpi;
        } else if (auto real = optional<double>(*map, "dpi", IfNull::Absent)) {
            if (auto t = truncatedInRange(*real, INT32_MIN, INT32_MAX))
                p.dpi = int32_t(*t);
        }
        auto effects = optional<channels::EncodableList>(*map, "imageEffects", IfNull::Absent);
        // A value that is no list is ignored by the blocking methods; in the async method take
        // throws for it.
        if (effects) {
            for (const auto &item : *effects)
                p.effects.push_back(readImageEffects(item, async));
        } else if (effects.isFailure() && async) {
            take(effects);
        }
        // Both keys are lenient: a wrong kind gives the default and not an error.
        if (async) {
            p.magnetAspectRatio
                = optional<double>(*map, "magnetAspectRatio", IfNull::Absent).valueOr(p.magnetAspectRatio);
            p.threads = optional<int32_t>(*map, "threads", IfNull::Absent).valueOr(p.threads);
        }
    } catch (const ArgError &e) {
        *error = e.message;
        return std::nullopt;
    }
    return p;
}

// A composer that ran to its end has the last word, success or failure; one that is absent, cannot
// start, hangs or crashes hands the job to the built-in composer. Exceptions may pass through, and
// both handlers turn them into a failed result.
GridResult CreateGridImagesWithHelper(const GridJobParams &params, const GridRunOptions &options)
{
    hostLog(LogTag::DebugCpp, "CreateGridImagesWithHelper called!");
    const auto start = Clock::now();
    // An empty option means the installed composer; the configuration folder and the server below
    // can be replaced in the same way.
    const std::string composer = options.composerPath.empty() ? LoomCellExePath() : options.composerPath;
    hostLog(LogTag::DebugCpp, "Looking for helper at: %s", printableText(composer).c_str());
    if (!params.imagePaths.empty())
        hostLog(LogTag::DebugCpp, "First image path: %s", printableText(params.imagePaths[0]).c_str());

    // A folder of that name (a build tree has one beside the tests) is no
    // composer either.
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file is accepted. Permission to execute is not
    // tested here: a file that cannot be started is dealt with after the single run.
    if (::stat(composer.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        hostLog(LogTag::DebugCpp, "loomcell not found, using fallback");
        return builtIn(params);
    }
    hostLog(LogTag::DebugCpp, "CreateGridImagesWithHelper showCutGrid=%d, widthMm=%s, cutGridColor=%s",
            params.showCutGrid ? 1 : 0, num::formatG(params.cutGridWidthMm).c_str(),
            printableText(params.cutGridColor).c_str());

    std::string folder = options.configFolder;
    // When no private folder can be had either, folder stays empty and WriteGridConfig refuses it,
    // which ends the job just below.
    if (folder.empty()) {
        std::string why;
        folder = privateTempFolder(&why);
        if (folder.empty())
            hostLog(LogTag::DebugCpp, "%s", why.c_str());
    }
    WrittenGridConfig written = WriteGridConfig(params, folder);
    // No fallback here: a path with a control character or a file that could not be written fails
    // the job with the writer's message.
    if (written.path.empty()) {
        GridResult result;
        result.errorMessage = written.error;
        return result;
    }
    // Takes charge as soon as the file exists, so an exception in the steps below also removes it.
    ConfigFileGuard config {written.path};
    hostLog(LogTag::DebugCpp, "Config file created with %zu images, %zu outputs", params.imagePaths.size(),
            params.outputPaths.size());

    // The single run gets this limit afresh, so a job that the server did not take can wait for
    // longer than one limit in all.
    const auto limit = composerTimeLimit(params.outputPaths.size(), params.imagePaths.size());
    LoomCellServer &server = options.server ? *options.server : loomCellServer();
    // Three outcomes matter: the server handled the job, the job timed out there, or neither, in
    // which case the composer is run once by itself.
    ServerJobOutcome served = server.RunLoomCellServerJob(composer, written.path, limit);
    if (served.handled) {
        config.remove();
        GridResult result;
        result.road = GridRoad::Server;
        result.totalTimeMs = msSince(start);
        if (served.success) {
            hostLog(LogTag::DebugCpp, "loomcell server job completed in %dms", result.totalTimeMs);
            result.success = true;
            return result;
        }
        // The composer ran and said no: the built-in composer would print
        // pages without the effects the user chose, so the job fails and
        // says which photo or page it was.
        result.errorMessage = composerFailureMessage(served.failureLines);
        hostLog(LogTag::DebugCpp, "loomcell server job failed: %s", result.errorMessage.c_str());
        return result;
    }
    if (served.timedOut) {
        // A job that hung once would hang again; it is not run a second time.
        config.remove();
        hostLog(LogTag::DebugCpp, "loomcell server timed out, using fallback");
        return builtIn(params);
    }

    // Reached only when the server neither handled the job nor timed out; the configuration file
    // is therefore still in place for this run.
    hostLog(LogTag::DebugCpp, "Running loomcell...");
    OnceOutcome once = RunLoomCellOnce(composer, written.path, limit, options.logSink);
    config.remove();
    // These three tests come before the exit code, which is looked at only for a run that started
    // and ended by itself.
    if (!once.started) {
        hostLog(LogTag::DebugCpp, "Failed to start loomcell (errno %d), using fallback", once.startError);
        return builtIn(params);
    }
    if (once.timedOut) {
        hostLog(LogTag::DebugCpp, "loomcell timed out, using fallback");
        return builtIn(params);
    }
    if (once.crashed) {
        hostLog(LogTag::DebugCpp, "loomcell crashed (signal %d), using fallback", once.signal);
        return builtIn(params);
    }
    GridResult result;
    result.road = GridRoad::OneShot;
    result.totalTimeMs = msSince(start);
    if (once.exitCode == 0) {
        hostLog(LogTag::DebugCpp, "loomcell completed in %dms", result.totalTimeMs);
        result.success = true;
        return result;
    }
    result.errorMessage = composerFailureMessage(once.failureLines);
    hostLog(LogTag::DebugCpp, "loomcell failed (exit=%u): %s", once.exitCode, result.errorMessage.c_str());
    return result;
}

// Holds the calling thread until the pages are done or have failed. A success is answered with a
// bare true, so the caller does not learn which composer made the pages.
void HandleCreateGridImages(const EncodableValue &arguments, channels::Reply reply, const GridRunOptions &options)
{
    std::string error;
    auto params = parseGridArguments(arguments, GridMethod::Blocking, &error);
    if (!params) {
        answerError(reply, kInvalidArguments, error);
        return;
    }
    GridResult result;
    // Keeps an exception from escaping without an answer: it becomes the GRID_ERROR text below.
    try {
        result = CreateGridImagesWithHelper(*params, options);
    } catch (const std::exception &e) {
        result.errorMessage = std::string("Grid job failed: ") + e.what();
    }
    if (result.success)
        reply.success(EncodableValue(true));
    else
        answerError(reply, "GRID_ERROR", result.errorMessage);
}

// Bad arguments are answered at once and no job is created; everything that goes wrong later is
// reported through the status call.
void HandleCreateGridImagesAsync(const EncodableValue &arguments, channels::Reply reply, const GridRunOptions &options)
{
    std::string error;
    auto params = parseGridArguments(arguments, GridMethod::Async, &error);
    if (!params) {
        answerError(reply, kInvalidArguments, error);
        return;
    }
    GridJobRegistry &jobs = registry();
    const int32_t id = jobs.nextGridJobId.fetch_add(1);
    auto state = std::make_shared<GridJobState>();
    // An exception inside the job (memory exhaustion, say) becomes a failed
    // job rather than the end of the host.
    std::packaged_task<GridResult()> task([params = std::move(*params), options] {
        // Without these handlers the packaged task would store the exception in the future, and
        // get() would throw it again inside the status handler.
        try {
            return CreateGridImagesWithHelper(params, options);
        } catch (const std::exception &e) {
            GridResult result;
            result.errorMessage = std::string("Grid job failed: ") + e.what();
            return result;
        } catch (...) {
            GridResult result;
            result.errorMessage = "Grid job failed";
            return result;
        }
    });
    // The future must be taken before the task is moved into the thread, since the moved-from task
    // has no shared state left.
    state->future = task.get_future();
    // Nobody joins the thread. The task keeps the shared state alive, and the parameters and
    // options were moved or copied into it, so nothing refers to this call's locals.
    std::thread(std::move(task)).detach();
    {
        // Registered before the reply goes out, so the app cannot ask for an id that is not in the
        // map yet, even if the job has already ended.
        std::lock_guard guard(jobs.gridJobsMutex);
        jobs.gridJobs[id] = state;
    }
    reply.success(EncodableValue(id));
}

// Looks without waiting, so the app may poll it. A finished job is reported once: the same id then
// answers JOB_NOT_FOUND.
void HandleCheckGridJobStatus(const EncodableValue &arguments, channels::Reply reply)
{
    // The argument is the id itself, not a map.
    auto id = channels::argumentAs<int32_t>(arguments, "jobId");
    if (!id) {
        answerError(reply, kInvalidArguments, "Expected job ID as integer");
        return;
    }
    GridJobRegistry &jobs = registry();
    // A counted reference, so the lock is needed only for the lookup and the job's thread is not
    // held up.
    std::shared_ptr<GridJobState> state;
    {
        std::lock_guard guard(jobs.gridJobsMutex);
        auto it = jobs.gridJobs.find(*id);
        if (it != jobs.gridJobs.end())
            state = it->second;
    }
    if (!state) {
        answerError(reply, "JOB_NOT_FOUND", "Job ID not found: " + std::to_string(*id));
        return;
    }
    // Status calls all come on the window thread, so completed and result
    // need no lock of their own.
    if (!state->completed && state->future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // get() may be called once and leaves the future without a state; completed records this
        // and keeps later code from asking the future again.
        state->result = state->future.get();
        state->completed = true;
    }
    // While the job runs this is the whole answer; the other keys are added only once it has
    // finished.
    EncodableMap answer {{EncodableValue("completed"), EncodableValue(state->completed)}};
    if (state->completed) {
        answer[EncodableValue("success")] = EncodableValue(state->result.success);
        answer[EncodableValue("errorMessage")] = EncodableValue(state->result.errorMessage);
        answer[EncodableValue("totalTimeMs")] = EncodableValue(state->result.totalTimeMs);
        answer[EncodableValue("degraded")] = EncodableValue(state->result.degraded);
        std::lock_guard guard(jobs.gridJobsMutex);
        // The local reference keeps the state alive past the erase. Without it a finished job
        // would stay in the registry until the process ends.
        jobs.gridJobs.erase(*id);
    }
    reply.success(EncodableValue(std::move(answer)));
}

} // namespace tv::host
