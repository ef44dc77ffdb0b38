#include "raw_develop_channel.h"

#include "host/runner/task_pool.h"
#include "raw_pixels.h"
#include "white_balance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Only the first entries of a camera's preview list are looked at; cameras
// put their large previews first.
constexpr size_t kPreviewsConsidered = 8;
constexpr double kPreviewAspectTolerance = 0.02;

const EncodableValue *lookUp(const EncodableMap &args, const char *name)
{
    auto it = args.find(EncodableValue(name));
    return it == args.end() ? nullptr : &it->second;
}

std::string textArg(const EncodableMap &args, const char *name)
{
    const EncodableValue *value = lookUp(args, name);
    const std::string *text = value ? value->getIf<std::string>() : nullptr;
    // A path with a NUL in it would name a different file once it reaches
    // the system calls.
    if (!text || text->find('\0') != std::string::npos)
        return {};
    return *text;
}

std::optional<double> numberArg(const EncodableMap &args, const char *name)
{
    const EncodableValue *value = lookUp(args, name);
    if (!value)
        return std::nullopt;
    if (auto *i = value->getIf<int32_t>())
        return double(*i);
    if (auto *l = value->getIf<int64_t>())
        return double(*l);
    if (auto *d = value->getIf<double>())
        return *d;
    return std::nullopt;
}

// Truncates toward zero; values beyond the 32-bit range are clamped, since
// converting them would be undefined.
int32_t edgeArg(const EncodableMap &args, const char *name, int32_t fallback)
{
    auto number = numberArg(args, name);
    if (!number || std::isnan(*number))
        return fallback;
    double clamped = std::clamp(*number, double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
    return int32_t(clamped);
}

// True when both paths name one existing file: developing a RAW file onto
// itself would replace the original with its JPEG copy.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::optional<PreviewEntry> choosePreview(const std::vector<PreviewEntry> &entries)
{
    std::optional<PreviewEntry> best;
    int64_t bestArea = 0;
    for (size_t i = 0; i < entries.size() && i < kPreviewsConsidered; ++i) {
        const PreviewEntry &entry = entries[i];
        if (entry.format != LIBRAW_THUMBNAIL_JPEG)
            continue;
        int64_t area = int64_t(entry.width) * entry.height;
        if (area > bestArea) {
            bestArea = area;
            best = entry;
        }
    }
    return best;
}

bool decodePreview(const std::vector<uint8_t> &bytes, int transform, int32_t maxLongEdge, RgbPixels &pixels)
{
    auto reader = previewReader(bytes);
    return reader && DecodeToPixels(*reader, transform, maxLongEdge, pixels);
}

bool developFully(const LibRawApi &api, libraw_data_t *handle, const RawDevelopRequest &request, int imageWidth,
                  int imageHeight, RgbPixels &pixels)
{
    libraw_output_params_t &params = handle->params;
    params.output_bps = 8;
    params.output_color = 1;
    params.use_camera_wb = 1;
    int64_t longer = std::max(imageWidth, imageHeight);
    params.half_size = request.maxLongEdge >= 1 && longer >= 2 * int64_t(request.maxLongEdge) ? 1 : 0;
    if (request.applyWhiteBalance)
        SetLibRawWhiteBalance(handle, request.temperature, request.tint);
    if (api.unpack(handle) != 0 || api.process(handle) != 0)
        return false;
    int error = 0;
    ProcessedImage image(api, api.makeImage(handle, &error));
    auto bitmap = RgbBufferToBitmap(image.image);
    // LibRaw has already turned the developed image upright.
    return bitmap && DecodeToPixels(*bitmap, kTransformNone, request.maxLongEdge, pixels);
}

} // namespace

std::optional<RawDevelopRequest> readRawDevelopRequest(const EncodableValue &arguments, bool whiteBalance)
{
    auto *args = arguments.getIf<EncodableMap>();
    if (!args)
        return std::nullopt;
    RawDevelopRequest request;
    request.path = textArg(*args, "path");
    request.outPath = textArg(*args, "outPath");
    if (request.path.empty() || request.outPath.empty())
        return std::nullopt;
    request.maxLongEdge = edgeArg(*args, "maxLongEdge", request.maxLongEdge);
    request.minPreviewLongEdge = edgeArg(*args, "minPreviewLongEdge", request.minPreviewLongEdge);
    request.quality = numberArg(*args, "quality").value_or(request.quality);
    request.applyWhiteBalance = whiteBalance;
    if (whiteBalance) {
        request.temperature = std::round(numberArg(*args, "temperature").value_or(request.temperature));
        request.tint = std::round(numberArg(*args, "tint").value_or(request.tint));
    }
    return request;
}

bool previewFitsImage(int previewWidth, int previewHeight, int imageWidth, int imageHeight)
{
    if (previewWidth <= 0 || previewHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return false;
    double previewAspect = double(std::max(previewWidth, previewHeight)) / std::min(previewWidth, previewHeight);
    double imageAspect = double(std::max(imageWidth, imageHeight)) / std::min(imageWidth, imageHeight);
    return std::fabs(previewAspect - imageAspect) / imageAspect <= kPreviewAspectTolerance;
}

DevelopGate &rawDevelopGate()
{
    static DevelopGate gate(2);
    return gate;
}

EncodableValue DevelopRaw(const LibRawApi &api, const RawDevelopRequest &request)
{
    if (!api.available)
        return EncodableValue();
    if (sameFile(request.path, request.outPath)) {
        std::cerr << "RAW: refusing to write over the RAW file " << request.path << "\n";
        return EncodableValue();
    }
    DevelopGateSlot slot(rawDevelopGate());

    LibRawHandle raw(api, api.init(0));
    if (!raw.handle)
        return EncodableValue();
    int opened = api.open(raw.handle, request.path.c_str());
    if (opened != 0) {
        const char *text = api.errorText(opened);
        std::cerr << "RAW: cannot open " << request.path << ": " << (text ? text : "") << "\n";
        return EncodableValue();
    }
    const int imageWidth = raw.handle->sizes.width;
    const int imageHeight = raw.handle->sizes.height;
    const int transform = previewTransformForFlip(raw.handle->sizes.flip);
    // Read now: a failed development recycles the handle.
    const CameraFacts facts = cameraFactsOf(*raw.handle);
    std::optional<PreviewEntry> preview = choosePreview(listPreviews(api, raw.handle));
    std::vector<uint8_t> previewBytes;
    if (preview)
        previewBytes = extractPreviewBytes(api, raw.handle, preview->index);

    RgbPixels pixels;
    const char *source = nullptr;
    if (preview && std::max(preview->width, preview->height) >= request.minPreviewLongEdge
        && previewFitsImage(preview->width, preview->height, imageWidth, imageHeight)) {
        if (decodePreview(previewBytes, transform, request.maxLongEdge, pixels)) {
            source = "preview";
            if (request.applyWhiteBalance) {
                if (auto matrix = ComputeWhiteBalanceMatrix(api, request.path, request.temperature, request.tint))
                    ApplyWhiteBalanceMatrix(pixels, *matrix);
            }
        } else {
            pixels = RgbPixels();
        }
    }
    if (!source) {
        if (developFully(api, raw.handle, request, imageWidth, imageHeight, pixels))
            source = "develop";
        else
            pixels = RgbPixels();
    }
    if (!source && preview) {
        if (decodePreview(previewBytes, transform, request.maxLongEdge, pixels))
            source = "preview_small";
    }
    if (!source) {
        std::cerr << "RAW: could not develop " << request.path << "\n";
        return EncodableValue();
    }
    if (!WriteJpegWithExif(pixels, request.outPath, request.quality, &facts)) {
        std::cerr << "RAW: could not write " << request.outPath << "\n";
        return EncodableValue();
    }
    return EncodableValue(EncodableMap{
        {EncodableValue("path"), EncodableValue(request.outPath)},
        {EncodableValue("width"), EncodableValue(pixels.width)},
        {EncodableValue("height"), EncodableValue(pixels.height)},
        {EncodableValue("source"), EncodableValue(std::string(source))},
    });
}

void HandleRawDevelopCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                          const LibRawApiSource &libraw)
{
    if (call.method == "isAvailable") {
        pools.enqueueGeneralTask(std::move(reply), [libraw] { return EncodableValue(libraw().available); });
        return;
    }
    bool whiteBalance = call.method == "developWhiteBalance";
    if (call.method != "develop" && !whiteBalance) {
        reply.notImplemented();
        return;
    }
    auto request = readRawDevelopRequest(call.arguments, whiteBalance);
    if (!request) {
        reply.success();
        return;
    }
    pools.enqueueCodecTask(std::move(reply),
                           [libraw, request = *request] { return DevelopRaw(libraw(), request); });
}

void SetupRawDevelopChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                            TaskPools &pools, LibRawApiSource libraw)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, "raw_develop_channel");
    slot->setMethodCallHandler(
        [&pools, libraw = std::move(libraw)](const channels::MethodCall &call, channels::Reply reply) {
            HandleRawDevelopCall(call, std::move(reply), pools, libraw);
        });
}

} // namespace tv::host
