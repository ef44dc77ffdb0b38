#pragma once

// raw_develop_channel: JPEG copies of camera RAW files, written where the
// app asks. Three roads, in order: the camera's embedded JPEG preview when
// it is big enough and has the image's proportions, a full LibRaw
// development, and any embedded JPEG preview at all.

#include "channels/method_channel.h"
#include "libraw_binding.h"
#include "raw_develop_gate.h"

#include <functional>
#include <memory>
#include <string>

namespace tv::host {

class TaskPools;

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

// Null when the arguments are not a map or a path comes out empty.
std::optional<RawDevelopRequest> readRawDevelopRequest(const channels::EncodableValue &arguments,
                                                       bool whiteBalance);

// The preview road takes a preview this close to the image's proportions.
bool previewFitsImage(int previewWidth, int previewHeight, int imageWidth, int imageHeight);

// Where the LibRaw table comes from; the program uses GetLibRawApi.
using LibRawApiSource = std::function<const LibRawApi &()>;

// The process-wide gate of the channel: two developments at a time.
DevelopGate &rawDevelopGate();

// The answer map, or null.
channels::EncodableValue DevelopRaw(const LibRawApi &api, const RawDevelopRequest &request);

void HandleRawDevelopCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                          const LibRawApiSource &libraw);

void SetupRawDevelopChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                            TaskPools &pools, LibRawApiSource libraw = GetLibRawApi);

} // namespace tv::host
