#pragma once

// Grid-page jobs: the channel's three create methods and the status poll,
// and the job runner that has the composer program make the pages (its
// server first, else one run of it) and falls back to the built-in composer
// only when the program cannot do the job at all.

#include "channels/method_channel.h"
#include "composer_process.h"
#include "grid_config_writer.h"
#include "grid_result.h"

#include <chrono>
#include <optional>
#include <string>

namespace tv::host {

class LoomCellServer;

// What the runner uses besides the job itself; tests point it at fake
// composers, their own server and their own folder.
struct GridRunOptions
{
    std::string composerPath; // empty: LoomCellExePath()
    LoomCellServer *server = nullptr; // null: the process's loomCellServer()
    std::string configFolder; // empty: privateTempFolder()
    ComposerLogSink logSink; // one-shot output; empty: standard error
};

// Overrides every composer time limit, in milliseconds (for tests, whose
// fake composers hang on purpose).
inline constexpr const char *kComposerTimeoutEnv = "TESSAVORA_COMPOSER_TIMEOUT_MS";

// How long one composer run may take: a base for starting the program and
// reading the file, plus time for every page to encode and every photo to
// decode and render.
std::chrono::milliseconds composerTimeLimit(size_t pages, size_t cells);

GridResult CreateGridImagesWithHelper(const GridJobParams &params, const GridRunOptions &options = {});

enum class GridMethod {
    Blocking, // createGridImages, createGridImagesFast
    Async, // createGridImagesFastAsync
};

// The job of a create call's argument map, or nothing with the message of
// the INVALID_ARGUMENTS error in error.
std::optional<GridJobParams> parseGridArguments(const channels::EncodableValue &arguments, GridMethod method,
                                                std::string *error);

// One record of "imageEffects"; acceptInt lets whole numbers count.
ImageEffects readImageEffects(const channels::EncodableValue &value, bool acceptInt);

void HandleCreateGridImages(const channels::EncodableValue &arguments, channels::Reply reply,
                            const GridRunOptions &options);
void HandleCreateGridImagesAsync(const channels::EncodableValue &arguments, channels::Reply reply,
                                 const GridRunOptions &options);
void HandleCheckGridJobStatus(const channels::EncodableValue &arguments, channels::Reply reply);

} // namespace tv::host
