#include "grid_jobs.h"

#include "common/numbers.h"
#include "grid_composer.h"
#include "loomcell_server.h"
#include "printing_channel.h"
#include "private_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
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
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kInvalidArguments = "INVALID_ARGUMENTS";

int32_t msSince(Clock::time_point start)
{
    return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A key sent as null counts as not sent.
const EncodableValue *argument(const EncodableMap &map, const char *key)
{
    auto it = map.find(EncodableValue(key));
    if (it == map.end() || it->second.isNull())
        return nullptr;
    return &it->second;
}

struct ArgError
{
    std::string message;
};

bool readStringList(const EncodableMap &map, const char *key, std::vector<std::string> &out, bool required)
{
    const EncodableValue *value = argument(map, key);
    if (!value) {
        if (required)
            throw ArgError {"Missing required parameters"};
        return false;
    }
    const auto *list = value->getIf<EncodableList>();
    if (!list)
        throw ArgError {std::string("Invalid grid parameter: ") + key};
    out.clear();
    for (const auto &item : *list) {
        const auto *text = item.getIf<std::string>();
        if (!text)
            throw ArgError {std::string("Invalid grid parameter: ") + key};
        out.push_back(*text);
    }
    return true;
}

int32_t readRequiredInt(const EncodableMap &map, const char *key)
{
    const EncodableValue *value = argument(map, key);
    if (!value)
        throw ArgError {"Missing required parameters"};
    const auto *number = value->getIf<int32_t>();
    if (!number)
        throw ArgError {std::string("Invalid grid parameter: ") + key};
    return *number;
}

// A truncation of a double that does not fit would be undefined; such a
// value counts as not given.
std::optional<int64_t> truncatedInRange(double value, double low, double high)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double t = std::trunc(value);
    if (t < low || t > high)
        return std::nullopt;
    return int64_t(t);
}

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
    void remove()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        path.clear();
    }
};

GridResult builtIn(const GridJobParams &params)
{
    GridResult result = GridComposer(params);
    result.degraded = true;
    result.road = GridRoad::BuiltIn;
    return result;
}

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
    std::atomic<int32_t> nextGridJobId {1};
    std::mutex gridJobsMutex;
    std::unordered_map<int32_t, std::shared_ptr<GridJobState>> gridJobs;
};

GridJobRegistry &registry()
{
    static auto *jobs = new GridJobRegistry;
    return *jobs;
}

} // namespace

std::chrono::milliseconds composerTimeLimit(size_t pages, size_t cells)
{
    if (const char *text = std::getenv(kComposerTimeoutEnv)) {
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

ImageEffects readImageEffects(const EncodableValue &value, bool acceptInt)
{
    ImageEffects e;
    const auto *map = value.getIf<EncodableMap>();
    if (!map)
        return e;
    auto real = [&](const char *key, float &field) {
        const EncodableValue *v = argument(*map, key);
        if (!v)
            return;
        if (const auto *d = v->getIf<double>())
            field = float(*d);
        else if (const auto *i = v->getIf<int32_t>(); i && acceptInt)
            field = float(*i);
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
    if (const EncodableValue *v = argument(*map, "strokeColor")) {
        if (const auto *d = v->getIf<double>()) {
            // The low 32 bits of the truncated value: the app sends ARGB as
            // a real, and 4294967295.0 is opaque white.
            if (auto t = truncatedInRange(*d, -9.2e18, 9.2e18))
                e.strokeColor = uint32_t(uint64_t(*t));
        }
    }
    auto flag = [&](const char *key, bool &field) {
        const EncodableValue *v = argument(*map, key);
        if (!v)
            return;
        if (const auto *d = v->getIf<double>())
            field = *d >= 0.5;
    };
    flag("strokeExternal", e.strokeExternal);
    flag("strokeFit", e.strokeFit);
    return e;
}

std::optional<GridJobParams> parseGridArguments(const EncodableValue &arguments, GridMethod method, std::string *error)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        *error = "Expected map of arguments";
        return std::nullopt;
    }
    const bool async = method == GridMethod::Async;
    GridJobParams p;
    try {
        // Both lists first: a call without them answers the one message the
        // app knows, whatever else is wrong.
        if (!argument(*map, "imagePaths") || !argument(*map, "outputPaths"))
            throw ArgError {"Missing required parameters"};
        readStringList(*map, "imagePaths", p.imagePaths, true);
        readStringList(*map, "outputPaths", p.outputPaths, true);
        readStringList(*map, "framePaths", p.framePaths, false);
        p.rows = readRequiredInt(*map, "rows");
        p.columns = readRequiredInt(*map, "columns");
        p.pageWidth = readRequiredInt(*map, "pageWidth");
        p.pageHeight = readRequiredInt(*map, "pageHeight");
        p.marginLeft = readRequiredInt(*map, "marginLeft");
        p.marginRight = readRequiredInt(*map, "marginRight");
        p.marginTop = readRequiredInt(*map, "marginTop");
        p.marginBottom = readRequiredInt(*map, "marginBottom");
        // Every composer divides by these.
        if (p.rows < 1)
            throw ArgError {"Invalid grid parameter: rows"};
        if (p.columns < 1)
            throw ArgError {"Invalid grid parameter: columns"};

        if (const EncodableValue *v = argument(*map, "jpegQuality")) {
            const auto *q = v->getIf<int32_t>();
            if (!q)
                throw ArgError {"Invalid grid parameter: jpegQuality"};
            p.jpegQuality = *q;
        }
        if (const EncodableValue *v = argument(*map, "showCutGrid")) {
            if (const auto *b = v->getIf<bool>())
                p.showCutGrid = *b;
            else if (const auto *i = v->getIf<int32_t>(); i && !async)
                p.showCutGrid = *i != 0;
        }
        if (const EncodableValue *v = argument(*map, "cutGridWidthMm")) {
            const auto *d = v->getIf<double>();
            if (!d)
                throw ArgError {"Invalid grid parameter: cutGridWidthMm"};
            p.cutGridWidthMm = *d;
        }
        if (const EncodableValue *v = argument(*map, "cutGridColor")) {
            const auto *s = v->getIf<std::string>();
            if (!s)
                throw ArgError {"Invalid grid parameter: cutGridColor"};
            p.cutGridColor = *s;
        }
        if (const EncodableValue *v = argument(*map, "dpi")) {
            if (const auto *i = v->getIf<int32_t>())
                p.dpi = *i;
            else if (const auto *d = v->getIf<double>()) {
                if (auto t = truncatedInRange(*d, INT32_MIN, INT32_MAX))
                    p.dpi = int32_t(*t);
            }
        }
        if (const EncodableValue *v = argument(*map, "imageEffects")) {
            if (const auto *list = v->getIf<EncodableList>()) {
                for (const auto &item : *list)
                    p.effects.push_back(readImageEffects(item, async));
            } else if (async) {
                throw ArgError {"Invalid grid parameter: imageEffects"};
            }
        }
        if (async) {
            if (const EncodableValue *v = argument(*map, "magnetAspectRatio")) {
                if (const auto *d = v->getIf<double>())
                    p.magnetAspectRatio = *d;
            }
            if (const EncodableValue *v = argument(*map, "threads")) {
                if (const auto *i = v->getIf<int32_t>())
                    p.threads = *i;
            }
        }
    } catch (const ArgError &e) {
        *error = e.message;
        return std::nullopt;
    }
    return p;
}

GridResult CreateGridImagesWithHelper(const GridJobParams &params, const GridRunOptions &options)
{
    std::fprintf(stderr, "DEBUG C++: CreateGridImagesWithHelper called!\n");
    const auto start = Clock::now();
    const std::string composer = options.composerPath.empty() ? LoomCellExePath() : options.composerPath;
    std::fprintf(stderr, "DEBUG C++: Looking for helper at: %s\n", printableText(composer).c_str());
    if (!params.imagePaths.empty())
        std::fprintf(stderr, "DEBUG C++: First image path: %s\n", printableText(params.imagePaths[0]).c_str());

    // A folder of that name (a build tree has one beside the tests) is no
    // composer either.
    struct stat st
    {
    };
    if (::stat(composer.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "DEBUG C++: loomcell not found, using fallback\n");
        return builtIn(params);
    }
    std::fprintf(stderr, "DEBUG C++: CreateGridImagesWithHelper showCutGrid=%d, widthMm=%s, cutGridColor=%s\n",
                 params.showCutGrid ? 1 : 0, num::formatG(params.cutGridWidthMm).c_str(),
                 printableText(params.cutGridColor).c_str());

    std::string folder = options.configFolder;
    if (folder.empty()) {
        std::string why;
        folder = privateTempFolder(&why);
        if (folder.empty())
            std::fprintf(stderr, "DEBUG C++: %s\n", why.c_str());
    }
    WrittenGridConfig written = WriteGridConfig(params, folder);
    if (written.path.empty()) {
        GridResult result;
        result.errorMessage = written.error;
        return result;
    }
    ConfigFileGuard config {written.path};
    std::fprintf(stderr, "DEBUG C++: Config file created with %zu images, %zu outputs\n", params.imagePaths.size(),
                 params.outputPaths.size());

    const auto limit = composerTimeLimit(params.outputPaths.size(), params.imagePaths.size());
    LoomCellServer &server = options.server ? *options.server : loomCellServer();
    ServerJobOutcome served = server.RunLoomCellServerJob(composer, written.path, limit);
    if (served.handled) {
        config.remove();
        GridResult result;
        result.road = GridRoad::Server;
        result.totalTimeMs = msSince(start);
        if (served.success) {
            std::fprintf(stderr, "DEBUG C++: loomcell server job completed in %dms\n", result.totalTimeMs);
            result.success = true;
            return result;
        }
        // The composer ran and said no: the built-in composer would print
        // pages without the effects the user chose, so the job fails and
        // says which photo or page it was.
        result.errorMessage = composerFailureMessage(served.failureLines);
        std::fprintf(stderr, "DEBUG C++: loomcell server job failed: %s\n", result.errorMessage.c_str());
        return result;
    }
    if (served.timedOut) {
        // A job that hung once would hang again; it is not run a second time.
        config.remove();
        std::fprintf(stderr, "DEBUG C++: loomcell server timed out, using fallback\n");
        return builtIn(params);
    }

    std::fprintf(stderr, "DEBUG C++: Running loomcell...\n");
    OnceOutcome once = RunLoomCellOnce(composer, written.path, limit, options.logSink);
    config.remove();
    if (!once.started) {
        std::fprintf(stderr, "DEBUG C++: Failed to start loomcell (errno %d), using fallback\n", once.startError);
        return builtIn(params);
    }
    if (once.timedOut) {
        std::fprintf(stderr, "DEBUG C++: loomcell timed out, using fallback\n");
        return builtIn(params);
    }
    if (once.crashed) {
        std::fprintf(stderr, "DEBUG C++: loomcell crashed (signal %d), using fallback\n", once.signal);
        return builtIn(params);
    }
    GridResult result;
    result.road = GridRoad::OneShot;
    result.totalTimeMs = msSince(start);
    if (once.exitCode == 0) {
        std::fprintf(stderr, "DEBUG C++: loomcell completed in %dms\n", result.totalTimeMs);
        result.success = true;
        return result;
    }
    result.errorMessage = composerFailureMessage(once.failureLines);
    std::fprintf(stderr, "DEBUG C++: loomcell failed (exit=%u): %s\n", once.exitCode, result.errorMessage.c_str());
    return result;
}

void HandleCreateGridImages(const EncodableValue &arguments, channels::Reply reply, const GridRunOptions &options)
{
    std::string error;
    auto params = parseGridArguments(arguments, GridMethod::Blocking, &error);
    if (!params) {
        ReplyError(reply, kInvalidArguments, error);
        return;
    }
    GridResult result;
    try {
        result = CreateGridImagesWithHelper(*params, options);
    } catch (const std::exception &e) {
        result.errorMessage = std::string("Grid job failed: ") + e.what();
    }
    if (result.success)
        reply.success(EncodableValue(true));
    else
        ReplyError(reply, "GRID_ERROR", result.errorMessage);
}

void HandleCreateGridImagesAsync(const EncodableValue &arguments, channels::Reply reply, const GridRunOptions &options)
{
    std::string error;
    auto params = parseGridArguments(arguments, GridMethod::Async, &error);
    if (!params) {
        ReplyError(reply, kInvalidArguments, error);
        return;
    }
    GridJobRegistry &jobs = registry();
    const int32_t id = jobs.nextGridJobId.fetch_add(1);
    auto state = std::make_shared<GridJobState>();
    // An exception inside the job (memory exhaustion, say) becomes a failed
    // job rather than the end of the host.
    std::packaged_task<GridResult()> task([params = std::move(*params), options] {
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
    state->future = task.get_future();
    std::thread(std::move(task)).detach();
    {
        std::lock_guard guard(jobs.gridJobsMutex);
        jobs.gridJobs[id] = state;
    }
    reply.success(EncodableValue(id));
}

void HandleCheckGridJobStatus(const EncodableValue &arguments, channels::Reply reply)
{
    const auto *id = arguments.getIf<int32_t>();
    if (!id) {
        ReplyError(reply, kInvalidArguments, "Expected job ID as integer");
        return;
    }
    GridJobRegistry &jobs = registry();
    std::shared_ptr<GridJobState> state;
    {
        std::lock_guard guard(jobs.gridJobsMutex);
        auto it = jobs.gridJobs.find(*id);
        if (it != jobs.gridJobs.end())
            state = it->second;
    }
    if (!state) {
        ReplyError(reply, "JOB_NOT_FOUND", "Job ID not found: " + std::to_string(*id));
        return;
    }
    // Status calls all come on the window thread, so completed and result
    // need no lock of their own.
    if (!state->completed && state->future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        state->result = state->future.get();
        state->completed = true;
    }
    EncodableMap answer {{EncodableValue("completed"), EncodableValue(state->completed)}};
    if (state->completed) {
        answer[EncodableValue("success")] = EncodableValue(state->result.success);
        answer[EncodableValue("errorMessage")] = EncodableValue(state->result.errorMessage);
        answer[EncodableValue("totalTimeMs")] = EncodableValue(state->result.totalTimeMs);
        answer[EncodableValue("degraded")] = EncodableValue(state->result.degraded);
        std::lock_guard guard(jobs.gridJobsMutex);
        jobs.gridJobs.erase(*id);
    }
    reply.success(EncodableValue(std::move(answer)));
}

} // namespace tv::host
