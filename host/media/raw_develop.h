#pragma once

// One RAW file developed into a JPEG copy, in the calling process. Three
// roads, in order: the camera's embedded JPEG preview when it is big enough
// and has the image's proportions, a full LibRaw development, and any
// embedded JPEG preview at all. LibRaw 0.20 can be made to write past its
// buffers by a damaged file, so the host never runs this itself: the RAW
// worker (host/rawworker) does, one process per development.

#include "libraw_binding.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::host {

struct RawDevelopRequest
{
    std::string path;
    std::string outPath;
    int32_t maxLongEdge = 6000;
    int32_t minPreviewLongEdge = 3000;
    double quality = 0.92;
    bool applyWhiteBalance = false;
    double temperature = 5500;
    double tint = 0;
};

// What was written to the request's outPath.
struct RawDevelopment
{
    int32_t width = 0;
    int32_t height = 0;
    std::string source; // "preview", "develop" or "preview_small"
};

// True when both paths name one existing file: developing a RAW file onto
// itself would replace the original with its JPEG copy.
bool namesSameFile(const std::string &a, const std::string &b);

// The preview road takes a preview this close to the image's proportions.
bool previewFitsImage(int previewWidth, int previewHeight, int imageWidth, int imageHeight);

// Null on failure, after one "RAW: " line on the error stream that says why.
std::optional<RawDevelopment> DevelopRawFile(const LibRawApi &api, const RawDevelopRequest &request);

} // namespace tv::host
