/*
 * Renders a list of pictures to files for printing on several threads and answers with one entry
 * per picture. HandleBakeImagesForPrinting reads the arguments and calls BakeImagesParallel, which
 * creates the output folder, starts the workers and joins them, so the calling thread waits for
 * the whole run. The workers share one WorkContext: each takes the next index from an atomic
 * counter and writes only the result slot of that index. Results thus keep the order of the
 * requests and need no lock.
 */
#include "bake_jobs.h"

#include "bake_render.h"
#include "color_profiles.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "private_temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tv::host {

namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// Null both for a missing key and for a value of another kind, so callers treat the two alike. The
// pointer must not outlive the map.
template<typename T> const T *memberAs(const EncodableMap &map, const char *key)
{
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? nullptr : found->second.getIf<T>();
}

// Only a real is accepted; with anything else the field keeps the default it came with.
void readFloat(const EncodableMap &map, const char *key, float &field)
{
    if (const auto *value = memberAs<double>(map, key))
        field = float(*value);
}

void readDouble(const EncodableMap &map, const char *key, double &field)
{
    if (const auto *value = memberAs<double>(map, key))
        field = *value;
}

BakeEffects readEffects(const EncodableMap &map)
{
    BakeEffects effects;
    readFloat(map, "exposure", effects.exposure);
    readFloat(map, "brightness", effects.brightness);
    readFloat(map, "contrast", effects.contrast);
    readFloat(map, "saturation", effects.saturation);
    readFloat(map, "grayscale", effects.grayscale);
    readFloat(map, "hue", effects.hue);
    readFloat(map, "temperature", effects.temperature);
    readFloat(map, "blur", effects.blur);
    readFloat(map, "sharpness", effects.sharpness);
    readFloat(map, "stroke", effects.stroke);
    readFloat(map, "strokeScale", effects.strokeScale);
    // The caller's codec sends these two as reals.
    if (const auto *external = memberAs<double>(map, "strokeExternal"))
        effects.strokeExternal = *external >= 0.5;
    // 4294901760.0 becomes 0xFFFF0000 and -1.0 becomes 0xFFFFFFFF. The range test has to come
    // first, because converting a real that the integer type cannot hold is undefined in C++.
    if (const auto *colour = memberAs<double>(map, "strokeColor")) {
        // Truncated toward zero to 64 bits, of which the low 32 are the
        // colour; a value no 64-bit integer holds keeps the default.
        if (std::isfinite(*colour) && std::abs(*colour) < 9.2e18)
            effects.strokeColor = uint32_t(uint64_t(int64_t(*colour)));
    }
    return effects;
}

// Owns nothing but the counter: the references point to data of BakeImagesParallel and its caller,
// which must stay alive until each worker is joined. results must have its full size before the
// first worker starts, since slots are written without a lock.
struct WorkContext
{
    // The next index nobody has taken. It runs past the end, as each worker draws one index too
    // many before it stops.
    std::atomic<uint64_t> next {0};
    const std::vector<BakeRequest> &requests;
    std::vector<BakeResult> &results;
    const std::string &folder;
    const std::string &profileId;
    int quality;
};

// The standard offers a thread id as text only through a stream.
std::string threadId()
{
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

// Loops until the counter passes the list, so fast workers take more pictures than slow ones, and
// the list gets done even if fewer workers start than planned.
void BakeWorker(WorkContext &context)
{
    const std::string tid = threadId();
    const size_t n = context.requests.size();
    try {
        for (;;) {
            // The atomic increment hands out each index once, which is what makes the unlocked
            // write to the slot below possible.
            const uint64_t i = context.next.fetch_add(1);
            if (i >= n)
                break;
            hostLog(LogTag::None, "INFO: Thread %s baking image %llu/%zu", tid.c_str(),
                    static_cast<unsigned long long>(i), n);
            BakeResult &slot = context.results[i];
            // This inner block limits an exception to one picture: its slot gets the error text
            // and the worker goes on with the next index.
            try {
                slot = BakeSingleImage(context.requests[i], int32_t(i), context.folder, context.profileId,
                                       context.quality);
                if (slot.success)
                    hostLog(LogTag::None, "INFO: Thread %s completed image %llu successfully", tid.c_str(),
                            static_cast<unsigned long long>(i));
                else
                    hostLog(LogTag::None, "ERROR: Thread %s failed image %llu: %s", tid.c_str(),
                            static_cast<unsigned long long>(i), slot.error.c_str());
            } catch (const std::exception &e) {
                hostLog(LogTag::None, "ERROR: Thread %s exception in BakeSingleImage for image %llu: %s", tid.c_str(),
                        static_cast<unsigned long long>(i), e.what());
                slot = BakeResult {{}, false, std::string("Thread exception: ") + e.what(), int32_t(i)};
            } catch (...) {
                hostLog(LogTag::None, "ERROR: Thread %s unknown exception in BakeSingleImage for image %llu",
                        tid.c_str(), static_cast<unsigned long long>(i));
                slot = BakeResult {{}, false, "Thread unknown exception", int32_t(i)};
            }
        }
        hostLog(LogTag::None, "INFO: Thread %s exiting normally", tid.c_str());
    } catch (const std::exception &e) {
        // Reached when logging or building an error text throws. This worker ends, and the others
        // can still take the indices that are left.
        hostLog(LogTag::None, "FATAL: Thread %s worker function exception: %s", tid.c_str(), e.what());
    } catch (...) {
        hostLog(LogTag::None, "FATAL: Thread %s worker function unknown exception", tid.c_str());
    }
}

// Gives every request its own failed entry with its index, so a failure of the whole run has the
// same shape as failures of single pictures.
std::vector<BakeResult> allFailed(size_t n, const std::string &error)
{
    std::vector<BakeResult> results(n);
    for (size_t i = 0; i < n; ++i)
        results[i] = BakeResult {{}, false, error, int32_t(i)};
    return results;
}

} // namespace

// Source path and both canvas sides are required in their exact kinds. The rest is optional and
// keeps the defaults of BakeRequest when it is missing or of another kind.
std::optional<BakeRequest> parseBakeRequest(const EncodableValue &element)
{
    const auto *map = element.getIf<EncodableMap>();
    if (!map)
        return std::nullopt;
    const auto *source = memberAs<std::string>(*map, "sourcePath");
    const auto *width = memberAs<int32_t>(*map, "canvasWidth");
    const auto *height = memberAs<int32_t>(*map, "canvasHeight");
    if (!source || !width || !height)
        return std::nullopt;
    BakeRequest request;
    request.sourcePath = *source;
    request.canvasWidth = *width;
    request.canvasHeight = *height;
    if (const auto *frame = memberAs<std::string>(*map, "framePath"))
        request.framePath = *frame;
    // These must arrive as reals; a scale sent as an integer is ignored.
    readDouble(*map, "imageScale", request.imageScale);
    readDouble(*map, "offsetX", request.offsetX);
    readDouble(*map, "offsetY", request.offsetY);
    if (const auto *rotate = memberAs<bool>(*map, "rotateForOutput"))
        request.rotateForOutput = *rotate;
    if (const auto *effects = memberAs<EncodableMap>(*map, "effects"))
        request.effects = readEffects(*effects);
    return request;
}

// Without a wish, one hardware thread is left free: 8 threads and 20 images give 7 workers. A wish
// of 12 for 3 images is cut to 8, then to 3. An unknown hardware count of 0 gives 1.
int bakeThreadCount(int32_t wish, unsigned hardwareThreads, size_t images)
{
    int t = wish >= 1 ? wish : (hardwareThreads > 1 ? int(hardwareThreads) - 1 : 1);
    t = std::clamp(t, 1, 8);
    // Counting no images as one keeps the result at 1 or more.
    return int(std::min<size_t>(size_t(t), std::max<size_t>(images, 1)));
}

std::string bakeFolderName(const std::tm &local)
{
    char name[64];
    // tm counts years from 1900 and months from 0, hence the two additions. Only the month is
    // padded: tm_year 131, tm_mon 2, tm_mday 5 at 9:07:02 gives TessaVora_Baking_2031035_972.
    std::snprintf(name, sizeof name, "TessaVora_Baking_%d%02d%d_%d%d%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

// Returns one result per request, in order. A missing output folder yields failed entries, while a
// thread that cannot be started makes the call throw, after the workers already running have
// finished.
std::vector<BakeResult> BakeImagesParallel(const std::vector<BakeRequest> &requests, int32_t wish,
                                           const std::string &profileId, int quality, const BakeOptions &options)
{
    const size_t n = requests.size();
    if (n == 0)
        return {};
    hostLog(LogTag::None, "INFO: Using color profile: %s", profileId.c_str());
    const unsigned hardware = options.hardwareThreads ? options.hardwareThreads : std::thread::hardware_concurrency();
    const int threads = bakeThreadCount(wish, hardware, n);
    hostLog(LogTag::None, "INFO: Starting parallel baking with %d threads for %zu images", threads, n);

    // Receives the reason from whichever of the two folder steps fails, for the log line below.
    std::string why;
    std::string parent = options.parentFolder.empty() ? privateTempFolder(&why) : options.parentFolder;
    std::string folder;
    // Without a parent the folder name stays empty too, so both failures meet in the one check
    // that follows.
    if (!parent.empty()) {
        const std::time_t now = std::time(nullptr);
        // localtime_r fills this local struct, whereas localtime would use a buffer shared by all
        // threads.
        std::tm local {};
        localtime_r(&now, &local);
        // Refused like its parent when someone else's folder or a link
        // stands under the name; two calls in one second share it.
        folder = ensurePrivateFolder(parent + "/" + bakeFolderName(local), &why);
    }
    if (folder.empty()) {
        hostLog(LogTag::None, "ERROR: Failed to create output directory, error=%s", why.c_str());
        return allFailed(n, "Failed to create output directory");
    }
    hostLog(LogTag::None, "INFO: Output directory: %s", folder.c_str());

    std::vector<BakeResult> results(n);
    // Lives on this stack frame, so the function may neither return nor throw before every started
    // worker is joined.
    WorkContext context {{}, requests, results, folder, profileId, quality};
    std::vector<std::thread> workers;
    std::string startFailure;
    for (int i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(BakeWorker, std::ref(context));
        } catch (const std::exception &e) {
            // Remembered rather than thrown here: destroying a thread object that is still
            // joinable ends the process.
            startFailure = e.what();
            break;
        }
    }
    hostLog(LogTag::None, "INFO: Waiting for %zu threads to complete...", workers.size());
    // Joining is the wait: it also ends when workers left work untaken.
    for (size_t i = 0; i < workers.size(); ++i) {
        hostLog(LogTag::None, "INFO: Joining thread %zu...", i);
        workers[i].join();
        hostLog(LogTag::None, "INFO: Thread %zu joined successfully", i);
    }
    hostLog(LogTag::None, "INFO: All threads joined");
    // Thrown although the started workers may have baked every picture; the caller then gets an
    // error instead of the results.
    if (!startFailure.empty())
        throw std::runtime_error("Failed to start a baking thread: " + startFailure);
    const auto succeeded = std::count_if(results.begin(), results.end(), [](const auto &r) { return r.success; });
    hostLog(LogTag::None, "INFO: Parallel baking completed: %zu succeeded, %zu failed", size_t(succeeded),
            n - size_t(succeeded));
    return results;
}

// Checks arguments from the outside in and answers the first problem found with an error. A single
// failed picture is no error of the call: it is reported inside the result list.
void HandleBakeImagesForPrinting(const EncodableValue &arguments, channels::Reply reply, const BakeOptions &options)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Expected map of arguments");
        return;
    }
    const auto *list = memberAs<EncodableList>(*map, "requests");
    if (!list) {
        answerError(reply, kInvalidArguments, "Missing or invalid 'requests' parameter");
        return;
    }
    const auto *wishValue = memberAs<int32_t>(*map, "maxThreads");
    const auto *qualityValue = memberAs<int32_t>(*map, "jpegQuality");
    // 0 stands for "no wish" and lets bakeThreadCount choose from the hardware. A quality that was
    // sent is forced into 1..100; without one it is 95.
    const int32_t wish = wishValue ? *wishValue : 0;
    const int quality = qualityValue ? std::clamp(*qualityValue, 1, 100) : 95;
    std::vector<BakeRequest> requests;
    // Elements that cannot be read are skipped, and the indices in the answer count the remaining
    // requests: if the second of three is skipped, the third is reported as index 1.
    for (const auto &element : *list) {
        if (auto request = parseBakeRequest(element))
            requests.push_back(std::move(*request));
    }
    if (requests.empty()) {
        answerError(reply, "NO_REQUESTS", "No valid bake requests found");
        return;
    }
    // Read once before the run, so all its pictures are baked with the same profile id.
    const std::string profile = LoadSelectedColorProfile();
    std::vector<BakeResult> results;
    try {
        results = BakeImagesParallel(requests, wish, profile, quality, options);
    } catch (const std::exception &e) {
        answerError(reply, "BAKING_EXCEPTION", e.what());
        return;
    } catch (...) {
        answerError(reply, "BAKING_EXCEPTION", "Unknown exception during parallel baking");
        return;
    }
    // A separate block gives trouble with the answer its own code, apart from trouble with the
    // baking, which is complete by now.
    try {
        EncodableList out;
        int32_t successCount = 0;
        int32_t failureCount = 0;
        for (const auto &result : results) {
            EncodableMap entry {
                {EncodableValue("success"), EncodableValue(result.success)},
                {EncodableValue("index"), EncodableValue(result.index)},
            };
            // An entry carries either bakedPath or error, never both, so success tells the caller
            // which key to read.
            if (result.success) {
                entry[EncodableValue("bakedPath")] = EncodableValue(result.bakedPath);
                ++successCount;
            } else {
                entry[EncodableValue("error")] = EncodableValue(result.error);
                ++failureCount;
            }
            out.emplace_back(std::move(entry));
        }
        reply.success(EncodableValue(EncodableMap {
            {EncodableValue("results"), EncodableValue(std::move(out))},
            {EncodableValue("successCount"), EncodableValue(successCount)},
            {EncodableValue("failureCount"), EncodableValue(failureCount)},
        }));
    } catch (const std::exception &e) {
        answerError(reply, "RESULT_PROCESSING_ERROR", e.what());
    }
}

} // namespace tv::host
