/*
 * Turns a RAW file into a JPEG, taking the cheapest source that will do. DevelopRawFile opens the
 * file, copies out its sizes, camera facts and best preview, then tries three sources in turn: a
 * preview that is large enough and matches the image's shape, a full development, and last the
 * preview whatever its size. The copies come first because a failed unpack can make LibRaw recycle
 * the handle. The first source that decodes is written out and named in the result.
 */
#include "raw_develop.h"

#include "raw_pixels.h"
#include "white_balance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

namespace tv::host {

namespace {

// Only the first entries of a camera's preview list are looked at; cameras
// put their large previews first.
constexpr size_t kPreviewsConsidered = 8;
// A share of the image's own aspect ratio, so 0.02 allows a difference of 2 percent.
constexpr double kPreviewAspectTolerance = 0.02;

std::optional<PreviewEntry> choosePreview(const std::vector<PreviewEntry> &entries)
{
    std::optional<PreviewEntry> best;
    int64_t bestArea = 0;
    for (size_t i = 0; i < entries.size() && i < kPreviewsConsidered; ++i) {
        const PreviewEntry &entry = entries[i];
        if (entry.format != LIBRAW_THUMBNAIL_JPEG)
            continue;
        int64_t area = int64_t(entry.width) * entry.height;
        // Starting from 0 with a strict comparison means an entry without a size is never chosen,
        // and of two equal areas the earlier one wins.
        if (area > bestArea) {
            bestArea = area;
            best = entry;
        }
    }
    return best;
}

bool decodePreview(const std::vector<uint8_t> &bytes, int transform, int32_t maxLongEdge, RgbPixels &pixels)
{
    // previewReader takes its bytes by value, so the caller's copy survives for a second attempt.
    auto reader = previewReader(bytes);
    return reader && DecodeToPixels(*reader, transform, maxLongEdge, pixels);
}

// A fatal error while unpacking a preview (a length that runs past the end
// of the file) makes LibRaw recycle the whole handle, while the raw image
// may still be sound.
bool stillOpen(const libraw_data_t &data)
{
    return (data.progress_flags & LIBRAW_PROGRESS_IDENTIFY) != 0;
}

// Replaces the handle inside the guard, so the guard closes the new one; if init returns null it
// has nothing to close. Pointers into the old handle are invalid afterwards.
bool reopen(const LibRawApi &api, LibRawHandle &raw, const std::string &path)
{
    api.close(raw.handle);
    raw.handle = api.init(0);
    return raw.handle && api.open(raw.handle, path.c_str()) == 0;
}

bool developFully(const LibRawApi &api, libraw_data_t *handle, const RawDevelopRequest &request, int imageWidth,
                  int imageHeight, RgbPixels &pixels)
{
    libraw_output_params_t &params = handle->params;
    // RgbBufferToBitmap accepts 8-bit images only.
    params.output_bps = 8;
    params.output_color = 1;
    params.use_camera_wb = 1;
    int64_t longer = std::max(imageWidth, imageHeight);
    // Half size halves each side, so it is used only if the result still reaches the limit: for a
    // long side of 6000, a limit of 3000 develops at half size and 3001 at full. A limit below 1
    // always develops at full size. The 64-bit product keeps a huge limit from overflowing.
    params.half_size = request.maxLongEdge >= 1 && longer >= 2 * int64_t(request.maxLongEdge) ? 1 : 0;
    if (request.applyWhiteBalance)
        SetLibRawWhiteBalance(handle, request.temperature, request.tint);
    if (api.unpack(handle) != 0 || api.process(handle) != 0)
        return false;
    int error = 0;
    // Declared before bitmap so that it is destroyed after it, as the reader points into this
    // memory. A null image needs no check here: RgbBufferToBitmap turns it into a null reader.
    ProcessedImage image(api, api.makeImage(handle, &error));
    auto bitmap = RgbBufferToBitmap(image.image);
    // LibRaw has already turned the developed image upright.
    return bitmap && DecodeToPixels(*bitmap, kTransformNone, request.maxLongEdge, pixels);
}

} // namespace

// Compares the files themselves, not the spelling of the paths, so a link to the RAW file counts
// as the same file. An output that does not exist yet counts as different.
bool namesSameFile(const std::string &a, const std::string &b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool previewFitsImage(int previewWidth, int previewHeight, int imageWidth, int imageHeight)
{
    if (previewWidth <= 0 || previewHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return false;
    // Longer over shorter side, so a portrait and a landscape version compare equal. For a 6000 x
    // 4000 image (1.5), a 1616 x 1080 preview is about 0.25 percent off and fits; 160 x 120 is
    // about 11 percent off and does not.
    double previewAspect = double(std::max(previewWidth, previewHeight)) / std::min(previewWidth, previewHeight);
    double imageAspect = double(std::max(imageWidth, imageHeight)) / std::min(imageWidth, imageHeight);
    return std::fabs(previewAspect - imageAspect) / imageAspect <= kPreviewAspectTolerance;
}

std::optional<RawDevelopment> DevelopRawFile(const LibRawApi &api, const RawDevelopRequest &request)
{
    if (!api.available) {
        std::cerr << "RAW: cannot develop " << request.path << " without " << kLibRawFileName << "\n";
        return std::nullopt;
    }
    if (namesSameFile(request.path, request.outPath)) {
        std::cerr << "RAW: refusing to write over the RAW file " << request.path << "\n";
        return std::nullopt;
    }
    // The guard closes the handle on each of the returns below.
    LibRawHandle raw(api, api.init(0));
    if (!raw.handle) {
        std::cerr << "RAW: LibRaw could not start for " << request.path << "\n";
        return std::nullopt;
    }
    int opened = api.open(raw.handle, request.path.c_str());
    if (opened != 0) {
        const char *text = api.errorText(opened);
        std::cerr << "RAW: cannot open " << request.path << ": " << (text ? text : "") << "\n";
        return std::nullopt;
    }
    // Copied before any preview is unpacked, since that step can lose the handle's contents.
    const int imageWidth = raw.handle->sizes.width;
    const int imageHeight = raw.handle->sizes.height;
    const int transform = previewTransformForFlip(raw.handle->sizes.flip);
    // Read now: a failed development recycles the handle.
    const CameraFacts facts = cameraFactsOf(*raw.handle);
    std::optional<PreviewEntry> preview = choosePreview(listPreviews(api, raw.handle));
    std::vector<uint8_t> previewBytes;
    if (preview)
        previewBytes = extractPreviewBytes(api, raw.handle, preview->index);
    // Reopening is tried only if the preview step lost the file. previewBytes is a separate copy
    // and stays valid.
    if (!stillOpen(*raw.handle) && !reopen(api, raw, request.path)) {
        std::cerr << "RAW: could not develop " << request.path << "\n";
        return std::nullopt;
    }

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
            // Drops whatever a failed decode left behind before the next source fills the pixels.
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
        // Works even after a failed development has recycled the handle, because the bytes were
        // copied earlier. The shape and minimum size are not checked here; the source name tells
        // the caller which preview it got.
        if (decodePreview(previewBytes, transform, request.maxLongEdge, pixels))
            source = "preview_small";
    }
    if (!source) {
        std::cerr << "RAW: could not develop " << request.path << "\n";
        return std::nullopt;
    }
    if (!WriteJpegWithExif(pixels, request.outPath, request.quality, &facts)) {
        std::cerr << "RAW: could not write " << request.outPath << "\n";
        return std::nullopt;
    }
    // The size is that of the pixels written, not of the RAW image.
    return RawDevelopment {pixels.width, pixels.height, source};
}

} // namespace tv::host
