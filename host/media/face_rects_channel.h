#pragma once

// face_rects_channel: face rectangles in a list of photo files, found by
// OpenCV's frontal-face cascade on 8-bit grey. Each call runs on a thread of
// its own, which owns everything it touches and answers through its reply,
// so a job may outlive the channel at exit. The "FD: " lines go to the
// logging category tessavora.host.faces, off unless asked for
// (QT_LOGGING_RULES="tessavora.host.faces.debug=true").

#include "channels/method_channel.h"

#include <memory>
#include <string>
#include <vector>

namespace tv::host {

// The cascade opencv-data installs.
std::string defaultFaceCascadePath();

// One entry of the answer: "imagePath", "faces" (maps of left, top, width,
// height in the photo's upright pixels) and "debugInfo".
channels::EncodableValue DetectFaceRects(const std::vector<std::string> &paths, const std::string &cascadePath);

void HandleFaceRectsCall(const channels::MethodCall &call, channels::Reply reply, const std::string &cascadePath);

void SetupFaceRectsChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           std::string cascadePath = defaultFaceCascadePath());

} // namespace tv::host
