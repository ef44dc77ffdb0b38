/*
 * Answers three channel calls that pass whole image files on, either to the desktop's default
 * application or to a print queue. Each file is first recognised by its content through
 * imageMimeType, and an empty type stops it there. The two printing handlers share printFile,
 * which streams one file as one job and reports the reason for a failure as text. That text goes
 * to the log, while the caller gets a fixed error code. The handlers differ in how they treat a
 * failure: two stop at the first one, the last carries on and needs a single success.
 */
#include "shell_printing.h"

#include "device_mode.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "platform/codecs/image_reader.h"
#include "platform/print_system.h"

#include <sys/stat.h>

#include <fstream>

namespace tv::host {

namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

const EncodableValue *member(const EncodableMap &map, const char *key)
{
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? nullptr : &found->second;
}

// Tests existence only and follows links, so a folder passes here too.
bool fileExists(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// One job of the whole file on the queue (the print system's default when
// queue is empty). False with the reason in error.
bool printFile(print::Server *server, const std::string &queue, const std::string &path, std::string *error)
{
    // The type found here also becomes the job's document format, so the server is told what the
    // content is, whatever the file's extension says.
    const std::string format = imageMimeType(path);
    if (format.empty()) {
        *error = "not an image file";
        return false;
    }
    if (!server) {
        *error = "the print server cannot be reached";
        return false;
    }
    // An empty queue name is resolved to the default here, and the result can still be empty when
    // no default is set.
    const std::string name = queue.empty() ? effectiveDefaultPrinter(*server) : queue;
    if (name.empty()) {
        *error = "there is no default printer";
        return false;
    }
    const auto destination = server->destination(name);
    if (!destination) {
        *error = "no printer " + name;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the file";
        return false;
    }
    // The job title is the last part of the path: "/home/a/cat.jpg" prints as "cat.jpg".
    const size_t slash = path.find_last_of('/');
    const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    auto job = server->startJob(*destination, title, {}, format, error);
    if (!job)
        return false;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and ends the loop, yet its bytes still have to be
        // sent, hence the test on gcount rather than on the stream. A file of 100000 bytes goes
        // out as 65536 and then 34464.
        if (in.gcount() > 0 && !job->write(buffer, size_t(in.gcount()))) {
            *error = "the print server stopped taking the file";
            return false;
        }
    }
    return job->finish(error);
}

} // namespace

std::string imageMimeType(const std::string &path)
{
    const auto reader = codecs::openImageReader(path);
    if (!reader)
        return {};
    switch (reader->info().format) {
    case codecs::ImageFormat::Jpeg:
        return "image/jpeg";
    case codecs::ImageFormat::Png:
        return "image/png";
    case codecs::ImageFormat::Tiff:
        return "image/tiff";
    case codecs::ImageFormat::Bmp:
        return "image/x-bitmap";
    case codecs::ImageFormat::Webp:
        return "image/webp";
    case codecs::ImageFormat::Heif:
        return "image/heif";
    // An unknown format gives the same empty result as a file no reader opens, so callers need one
    // test only.
    case codecs::ImageFormat::Unknown:
        break;
    }
    return {};
}

// Works through the list in order and stops at the first bad element, so images opened before it
// stay open although the call answers an error. An empty list answers true.
void HandlePrintImagesWindows(const EncodableValue &arguments, channels::Reply reply, const OpenFileFunction &openFile)
{
    const auto *list = arguments.getIf<EncodableList>();
    if (!list) {
        answerError(reply, kInvalidArguments, "Expected array of strings");
        return;
    }
    for (const auto &element : *list) {
        const auto *path = element.getIf<std::string>();
        if (!path) {
            answerError(reply, kInvalidArguments, "Expected string path");
            return;
        }
        // Checked before the content so that a missing file gets its own error code instead of the
        // general one for files that did not open.
        if (!fileExists(*path)) {
            answerError(reply, "FILE_NOT_FOUND", "Image file not found: " + *path);
            return;
        }
        bool opened = false;
        if (imageMimeType(*path).empty())
            hostLog(LogTag::Debug, "printImagesWindows: %s is not an image file; not opened", path->c_str());
        else
            opened = openFile && openFile(*path);
        if (!opened) {
            answerError(reply, "SHELL_EXECUTE_FAILED", "Failed to open image with default application");
            return;
        }
    }
    reply.success(EncodableValue(true));
}

// Sends each copy as a separate job: two paths with copies 3 make six jobs. The first failure ends
// the call with an error, and jobs already finished are not taken back.
void HandlePrintToPrinterWindows(const EncodableValue &arguments, channels::Reply reply)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Expected map of arguments");
        return;
    }
    const auto *paths = member(*map, "imagePaths");
    const auto *printer = member(*map, "printerName");
    if (!paths || !paths->getIf<EncodableList>() || !printer || !printer->getIf<std::string>()) {
        answerError(reply, kInvalidArguments, "Missing required arguments");
        return;
    }
    const auto *copiesValue = member(*map, "copies");
    // Falls back to 1 when copies is absent or not held as an int32_t.
    const int32_t copies = copiesValue && copiesValue->getIf<int32_t>() ? *copiesValue->getIf<int32_t>() : 1;
    // The name steers the jobs: they go to the queue the caller chose.
    const auto server = print::connectServer();
    // One connection serves all jobs. When it is null, printFile reports that for the first path.
    for (const auto &element : *paths->getIf<EncodableList>()) {
        const auto *path = element.getIf<std::string>();
        if (!path)
            continue;
        for (int32_t copy = 0; copy < copies; ++copy) {
            std::string error;
            if (!printFile(server.get(), *printer->getIf<std::string>(), *path, &error)) {
                hostLog(LogTag::Debug, "printToPrinterWindows: %s: %s", path->c_str(), error.c_str());
                answerError(reply, "PRINT_FAILED", "Failed to print image: " + *path);
                return;
            }
        }
    }
    reply.success(EncodableValue(true));
}

// Prints as many files as it can on the default printer. With three paths of which one is no
// image, two jobs are tried, and one that succeeds is enough for a success reply, whose value is
// null. Failed files show up only in the log.
void HandlePrintImagesToPrinter(const EncodableValue &arguments, channels::Reply reply)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Expected map of arguments");
        return;
    }
    const auto *paths = member(*map, "imagePaths");
    if (!paths || !paths->getIf<EncodableList>()) {
        answerError(reply, kInvalidArguments, "Missing imagePaths");
        return;
    }
    const auto &list = *paths->getIf<EncodableList>();
    if (list.empty()) {
        answerError(reply, "NO_IMAGES", "No images to print");
        return;
    }
    const auto server = print::connectServer();
    bool anyPrinted = false;
    for (const auto &element : list) {
        const auto *path = element.getIf<std::string>();
        if (!path)
            continue;
        std::string error;
        // The empty queue name makes printFile look up the default printer again for each file.
        if (printFile(server.get(), {}, *path, &error))
            anyPrinted = true;
        else
            hostLog(LogTag::Debug, "print failed for file, error=%s (%s)", error.c_str(), path->c_str());
    }
    // A list without a single string element also ends in the error, since nothing was printed.
    if (anyPrinted)
        reply.success(EncodableValue());
    else
        answerError(reply, "PRINT_FAILED", "Failed to print any images");
}

} // namespace tv::host
