/*
 * Answers a channel call that lists image files with the face boxes found in each, measured in
 * pixels of the upright, full-size picture. HandleFaceRectsCall checks the arguments and starts a
 * detached thread, where DetectFaceRects loads one cascade and passes it to detectOne for one file
 * after another. Each path gives one entry, in the order received. A file that fails, or a cascade
 * that does not load, shows only as an empty face list with a reason in debugInfo, while the reply
 * itself is still a success.
 */
#include "face_rects_channel.h"

#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_reader.h"

#include <QLoggingCategory>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

namespace tv::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The category starts at warning level, so the debug lines of fdLog stay silent until logging
// rules enable them.
Q_LOGGING_CATEGORY(lcFaces, "tessavora.host.faces", QtWarningMsg)

// The long edge detection first runs at: a 24-megapixel photo takes
// seconds at full size and finds its faces as well at this size.
constexpr int kMaxDetectEdge = 4096;

void fdLog(const std::string &line)
{
    qCDebug(lcFaces).noquote() << QString::fromStdString(line);
}

// Tried before decoding so that debugInfo can tell a file that will not open from one that will
// not decode.
bool canOpen(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

cv::Mat greyOf(const codecs::DecodedImage &image)
{
    // Wraps the pixels without copying, which expects RGBA rows with no gap between them. The
    // const_cast is there because cv::Mat takes no const pointer; cvtColor only reads it. The grey
    // result has its own memory and may outlive the image.
    const cv::Mat rgba(int(image.height), int(image.width), CV_8UC4, const_cast<uint8_t *>(image.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

// A fresh cascade spends most of its time on the smallest windows: starting
// at about 1 % of the long edge costs a third of starting at its own 24
// pixels on a 4096-pixel photo and loses no face worth a copy.
std::vector<cv::Rect> detect(cv::CascadeClassifier &cascade, const cv::Mat &grey)
{
    // A long edge of 4096 gives 41 pixels, while 1000 would give 10 and is raised to 24.
    const int minSide = std::max(24, int(std::lround(std::max(grey.cols, grey.rows) * 0.01)));
    std::vector<cv::Rect> faces;
    // The search window grows by 10 % per step, and a face needs three neighbouring hits to count.
    cascade.detectMultiScale(grey, faces, 1.1, 3, 0, cv::Size(minSide, minSide));
    return faces;
}

EncodableValue entry(const std::string &path, EncodableList faces, const std::string &debugInfo)
{
    EncodableMap map;
    map[EncodableValue("imagePath")] = EncodableValue(path);
    map[EncodableValue("faces")] = EncodableValue(std::move(faces));
    map[EncodableValue("debugInfo")] = EncodableValue(debugInfo);
    return EncodableValue(std::move(map));
}

EncodableValue detectOne(const std::string &path, cv::CascadeClassifier &cascade)
{
    fdLog("FD: Opening path: " + path);
    if (!canOpen(path)) {
        fdLog("FD: failed to open file for read");
        return entry(path, {}, "FD: file_open_failed");
    }
    // One file that cannot be decoded costs only its own entry.
    auto reader = codecs::openImageReader(path);
    if (!reader) {
        fdLog("FD: decode failed: " + path);
        return entry(path, {}, "FD: decode_failed");
    }
    const codecs::FrameInfo &info = reader->info();
    // EXIF orientations 5 to 8 include a quarter turn, so the stored width is the upright height.
    // A 4000 x 3000 file with orientation 6 gets W = 3000 and H = 4000.
    const bool quarterTurn = codecs::ReadExifOrientation(info) >= 5;
    const int W = int(quarterTurn ? info.height : info.width);
    const int H = int(quarterTurn ? info.width : info.height);
    int w = W;
    int h = H;
    if (W > kMaxDetectEdge || H > kMaxDetectEdge) {
        // 6000 x 4000 gives a factor of about 0.683 and a target of 4096 x 2731. The lower bound
        // of 1 keeps a very thin picture from rounding to an edge of zero.
        const double s = double(kMaxDetectEdge) / double(std::max(W, H));
        w = std::max(1, int(std::lround(W * s)));
        h = std::max(1, int(std::lround(H * s)));
    }
    codecs::DecodedImage decoded;
    const bool scaled = w != W || h != H;
    // decodeScaledUpright takes the stored size; a quarter turn swaps it.
    const bool ok = scaled
        ? codecs::decodeScaledUpright(*reader, uint32_t(quarterTurn ? h : w), uint32_t(quarterTurn ? w : h), decoded)
        : codecs::decodeUprightAtLeast(*reader, uint32_t(std::max(W, H)), decoded);
    if (!ok || decoded.width == 0 || decoded.height == 0) {
        fdLog("FD: decode failed: " + path);
        return entry(path, {}, "FD: decode_failed");
    }
    cv::Mat grey = greyOf(decoded);
    fdLog("FD: grey bitmap " + std::to_string(grey.cols) + "x" + std::to_string(grey.rows));
    std::vector<cv::Rect> faces = detect(cascade, grey);
    fdLog("FD: detection done, count=" + std::to_string(faces.size()));
    // These factors lead from the decoded picture back to the full size. They use the size
    // actually decoded, not the one asked for: at 4096 columns for a width of 6000, fx is about
    // 1.465 and a face at x = 1000 is reported near 1465.
    double fx = grey.cols ? double(W) / grey.cols : 1.0;
    double fy = grey.rows ? double(H) / grey.rows : 1.0;
    // Shrinking can lose small faces, so an empty result is tried once more at full size with a
    // newly opened reader. The factors must change together with the boxes, since these now come
    // from the larger picture. If this second decode fails, the empty result stands and is not
    // reported as an error.
    if (faces.empty() && scaled) {
        auto full = codecs::openImageReader(path);
        codecs::DecodedImage whole;
        if (full && codecs::decodeUprightAtLeast(*full, uint32_t(std::max(W, H)), whole) && whole.width > 0) {
            faces = detect(cascade, greyOf(whole));
            fdLog("FD: full-size detection done, count=" + std::to_string(faces.size()));
            fx = double(W) / whole.width;
            fy = double(H) / whole.height;
        }
    }
    // The scaled size is the one first aimed at, even when the faces come from the full-size run.
    // The closing line break belongs to debugInfo and is cut off for the log.
    const std::string summary = "FD: ori=" + std::to_string(W) + "x" + std::to_string(H)
        + " scaled=" + std::to_string(w) + "x" + std::to_string(h) + " faces=" + std::to_string(faces.size()) + "\n";
    fdLog(summary.substr(0, summary.size() - 1));
    EncodableList list;
    for (const cv::Rect &face : faces) {
        EncodableMap box;
        box[EncodableValue("left")] = EncodableValue(face.x * fx);
        box[EncodableValue("top")] = EncodableValue(face.y * fy);
        box[EncodableValue("width")] = EncodableValue(face.width * fx);
        box[EncodableValue("height")] = EncodableValue(face.height * fy);
        list.emplace_back(std::move(box));
    }
    return entry(path, std::move(list), summary);
}

} // namespace

std::string defaultFaceCascadePath()
{
    return TV_FACE_CASCADE;
}

EncodableValue DetectFaceRects(const std::vector<std::string> &paths, const std::string &cascadePath)
{
    EncodableList entries;
    cv::CascadeClassifier cascade;
    bool created = false;
    // load may throw on a malformed file instead of returning false; both cases lead to a
    // detector_create_failed entry for each path.
    try {
        created = cascade.load(cascadePath) && !cascade.empty();
    } catch (const cv::Exception &) {
        created = false;
    }
    fdLog(created ? "FD: detector created" : "FD: detector create failed: " + cascadePath);
    for (const std::string &path : paths) {
        if (!created) {
            entries.push_back(entry(path, {}, "FD: detector_create_failed"));
            continue;
        }
        // An exception costs only the current file, whose entry says decode_failed even when
        // detection was what threw.
        try {
            entries.push_back(detectOne(path, cascade));
        } catch (const std::exception &e) {
            fdLog(std::string("FD: exception in worker: ") + e.what());
            entries.push_back(entry(path, {}, "FD: decode_failed"));
        }
    }
    fdLog("FD: Sending result with " + std::to_string(entries.size()) + " entries");
    return EncodableValue(std::move(entries));
}

void HandleFaceRectsCall(const channels::MethodCall &call, channels::Reply reply, const std::string &cascadePath)
{
    if (call.method != "detectFacesWindows") {
        reply.notImplemented();
        return;
    }
    const auto *args = call.arguments.getIf<EncodableMap>();
    // Arguments that are not a map are answered with an empty success, and a missing or wrongly
    // typed imagePaths with an empty list; neither starts a thread.
    if (!args) {
        reply.success();
        return;
    }
    const auto found = args->find(EncodableValue("imagePaths"));
    const EncodableList *list = found == args->end() ? nullptr : found->second.getIf<EncodableList>();
    if (!list) {
        reply.success(EncodableValue(EncodableList {}));
        return;
    }
    std::vector<std::string> paths;
    for (const EncodableValue &value : *list) {
        // Items that are not strings are dropped, so the answer can have fewer entries than the
        // list sent.
        if (const auto *path = value.getIf<std::string>())
            paths.push_back(*path);
    }
    fdLog("FD: channel detectFacesWindows, paths=" + std::to_string(paths.size())
          + (paths.empty() ? std::string() : " first=\"" + paths.front() + "\""));
    // The thread owns its paths, its cascade and the reply: nothing of the
    // channel, which may be gone before it ends.
    auto owned = std::make_shared<channels::Reply>(std::move(reply));
    // The lambda holds a copy of owned, so if the thread cannot start, this side still has the
    // reply and can answer with an empty list.
    try {
        std::thread([owned, paths = std::move(paths), cascadePath]() mutable {
            owned->success(DetectFaceRects(paths, cascadePath));
        }).detach();
    } catch (const std::system_error &) {
        fdLog("FD: the worker thread could not start");
        owned->success(EncodableValue(EncodableList {}));
    }
}

void SetupFaceRectsChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                           std::string cascadePath)
{
    // The new channel is built before the assignment destroys one already in slot.
    slot = std::make_unique<channels::MethodChannel>(messenger, "face_rects_channel");
    slot->setMethodCallHandler(
        [cascadePath = std::move(cascadePath)](const channels::MethodCall &call, channels::Reply reply) {
            HandleFaceRectsCall(call, std::move(reply), cascadePath);
        });
}

} // namespace tv::host
