#pragma once

// bakeImagesForPrinting: a batch of photos baked into print-ready JPEG
// files, on up to 8 worker threads, into a new folder inside the private
// temporary folder.

#include "bake_request.h"
#include "channels/method_channel.h"

#include <optional>
#include <string>
#include <vector>

namespace tv::host {

// The request of one element of "requests"; null when the element is not a
// map with a string "sourcePath" and 32-bit integer canvas sides.
std::optional<BakeRequest> parseBakeRequest(const channels::EncodableValue &element);

// Workers for n images: the wish when it is at least 1, else one fewer than
// the hardware threads (at least 1), at most 8, never more than n.
int bakeThreadCount(int32_t wish, unsigned hardwareThreads, size_t images);

struct BakeOptions
{
    unsigned hardwareThreads = 0; // 0: the machine's
    // The folder the batch's own folder goes into; empty: the private
    // temporary folder.
    std::string parentFolder;
};

// One result per request, in request order. Throws when a worker thread
// cannot be started (after the started ones have finished).
std::vector<BakeResult> BakeImagesParallel(const std::vector<BakeRequest> &requests, int32_t wish,
                                           const std::string &profileId, int quality, const BakeOptions &options = {});

// "TessaVora_Baking_" and the local time as the folder has always been
// named: year, two-digit month, then day, hour, minute and second unpadded.
std::string bakeFolderName(const std::tm &local);

void HandleBakeImagesForPrinting(const channels::EncodableValue &arguments, channels::Reply reply,
                                 const BakeOptions &options = {});

} // namespace tv::host
