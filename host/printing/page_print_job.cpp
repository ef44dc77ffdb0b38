/*
 * Sends a batch of JPEG page files to a print queue as one PDF job, and answers cancel and status
 * requests about it. HandlePrintWithLayout checks the arguments, claims the in-flight flag and
 * starts a detached thread, where runPrintJob settles printer, paper and options and streams the
 * pages through a PdfPageWriter into the spool job. The threads share one SpoolJobTracker: atomic
 * flags for in-flight and cancel, and a mutex around the job's identity. Cancel and status copy
 * that identity and ask the server from threads of their own; a job counts as theirs only when id
 * and document name both match.
 */
#include "page_print_job.h"

#include "channels/channel_args.h"
#include "common/numbers.h"
#include "device_mode.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "pdf_page_writer.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/print_system.h"
#include "printers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

namespace tv::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;

namespace {

// The flags are atomic because the print thread polls cancelRequested while it sends, without
// taking the lock. The plain fields are read and written only under lock. They keep describing a
// job after it has been sent, until the next one clears them.
struct SpoolJobTracker
{
    std::atomic<bool> inFlight {false};
    std::atomic<bool> cancelRequested {false};
    std::mutex lock;
    std::string printerName;
    std::string documentName;
    // Zero until the first readable page has opened a spool job. Cancel and status ask the server
    // about a job only when this is above zero.
    int jobId = 0;
    int totalPages = 0;
};

// Built on the first call, an initialisation the language makes thread-safe, so the handlers and
// the detached threads work on the same instance.
SpoolJobTracker &tracker()
{
    static SpoolJobTracker t;
    return t;
}

// A copyable snapshot of the tracker's guarded fields, which the cancel and status threads can
// hold through slow server calls without keeping the lock. HandleGetActivePrintJob also fills one
// from the caller's arguments.
struct TrackedJob
{
    std::string printerName;
    std::string documentName;
    int jobId = 0;
    int totalPages = 0;
};

// Copies the fields under one lock, so an id is never paired with the name of another job. The
// guard is released only after the returned value has been built.
TrackedJob trackedJob()
{
    auto &t = tracker();
    std::lock_guard guard(t.lock);
    return {t.printerName, t.documentName, t.jobId, t.totalPages};
}

// A page file is one page image; anything larger is not one.
constexpr std::streamoff kMaxPageFileBytes = std::streamoff(1) << 30;

// How a print run ended; code and message are filled only for Failed. PrintWithLayoutWindows
// answers true for Printed, false for Cancelled and an error for Failed.
struct Outcome
{
    enum class Kind { Printed, Cancelled, Failed } kind;
    std::string code;
    std::string message;

    static Outcome printed() { return {Kind::Printed, {}, {}}; }
    static Outcome cancelled() { return {Kind::Cancelled, {}, {}}; }
    static Outcome failed(std::string code, std::string message)
    {
        return {Kind::Failed, std::move(code), std::move(message)};
    }
};

const char *const kPrintFailed = "PRINT_FAILED";

// Opens at the end so that tellg gives the size, then rewinds and reads in one go. An empty file,
// a failed tellg (-1) and a file over the limit are refused before memory is reserved. A short
// read returns false too, but out has been resized by then.
bool readFile(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxPageFileBytes)
        return false;
    out.resize(size_t(size));
    in.seekg(0);
    return bool(in.read(reinterpret_cast<char *>(out.data()), size));
}

// A gamma other than 1 changes the pixels, so that page is decoded,
// mapped and encoded again; every other page goes out as it was made.
bool applyGamma(const std::string &path, double gamma, std::vector<uint8_t> &bytes)
{
    codecs::DecodedImage image;
    // Decodes from the file, not from bytes. That buffer is assigned only after the new encoding
    // has succeeded, so a false return leaves the caller's page untouched.
    if (!codecs::DecodeImageRgba(path, 0, image))
        return false;
    const auto table = gammaTable(gamma);
    uint8_t *p = image.pixels.data();
    // The cast to size_t comes before the multiplication, so the pixel count is not computed in
    // int. Each step covers four bytes, and the fourth, alpha, is left alone.
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
    auto encoded = codecs::EncodeImageToMemory(image.pixels.data(), image.width, image.height, false, 0.95f, true);
    if (encoded.empty())
        return false;
    bytes = std::move(encoded);
    return true;
}

// The paper the job prints on and where its printable area lies, in points.
struct Sheet
{
    double width = 0;
    double height = 0;
    PrintableArea area;
};

double points(int hundredthsMm)
{
    return hundredthsMm * 72.0 / 2540.0;
}

// Prefers the queue's own paper with its margins, and falls back to a borderless sheet when the
// media has no size or its margins leave no room. A4 with margins of 423 on every side gives a
// 595.28 point wide sheet whose area starts at 11.99 and is 571.29 wide.
Sheet sheetFor(const print::Media &media, const PrintLayoutJob &job)
{
    Sheet sheet;
    if (media.width > 0 && media.length > 0) {
        sheet.width = points(media.width);
        sheet.height = points(media.length);
        // The origin is the bottom left corner, as in PDF, so the left and bottom margins move the
        // area while the right and top ones only shrink it.
        sheet.area = {points(media.left), points(media.bottom), points(media.width - media.left - media.right),
                      points(media.length - media.bottom - media.top)};
        if (sheet.area.width > 0 && sheet.area.height > 0)
            return sheet;
    }
    // A queue that lists no papers (a raw queue) prints on the job's paper,
    // else on A4, edge to edge.
    const bool sized = job.paperWidthMm > 0 && job.paperHeightMm > 0;
    // The job's sides are whole millimetres and points takes hundredths, hence the factor of 100.
    // HandlePrintWithLayout keeps each side within a million, so the product fits an int.
    sheet.width = points((sized ? job.paperWidthMm : 210) * 100);
    sheet.height = points((sized ? job.paperHeightMm : 297) * 100);
    sheet.area = {0, 0, sheet.width, sheet.height};
    return sheet;
}

// Falls back from the exact keyword to the queue's default, then to its first listed paper. If the
// queue lists none and has no named default, the keyword stays empty and runPrintJob sends no
// media option.
print::Media mediaNamed(const print::Destination &destination, const std::string &keyword)
{
    for (const auto &m : destination.media()) {
        if (m.keyword == keyword)
            return m;
    }
    print::Media fallback = destination.defaultMedia();
    if (fallback.keyword.empty() && !destination.media().empty())
        fallback = destination.media().front();
    return fallback;
}

// Runs on the print thread and leaves the reply to its caller: each ending is an Outcome or an
// exception. A file that can't be read is skipped and the rest still print, whereas a failure to
// send ends the whole job.
Outcome runPrintJob(const PrintLayoutJob &job)
{
    auto &t = tracker();
    const size_t count = job.imagePaths.size();
    hostLog(LogTag::DebugCpp, "PrintWithLayoutWindows using CUPS with %zu images as SINGLE job", count);

    auto server = print::connectServer();
    std::string printer = job.printerName;
    // Finding the default needs the server, so without a connection an empty name stays empty and
    // ends as NO_PRINTER. A named printer without a connection gets one step further and fails on
    // the null destination with PRINT_FAILED.
    if (printer.empty() && server)
        printer = effectiveDefaultPrinter(*server);
    if (printer.empty()) {
        hostLog(LogTag::DebugCpp, "No printer found — aborting print");
        return Outcome::failed("NO_PRINTER", "No printer selected and no default printer configured");
    }
    hostLog(LogTag::DebugCpp, "Using printer: %s", printer.c_str());
    auto destination = server ? server->destination(printer) : nullptr;
    if (!destination) {
        hostLog(LogTag::Debug, "Failed to open the printer %s", printer.c_str());
        return Outcome::failed(kPrintFailed, "Failed to create printer DC");
    }

    // The caller's record and paper apply when the job names its printer
    // and its paper; otherwise the user's stored choice for the queue does.
    const bool sized = !job.printerName.empty() && job.paperWidthMm > 0 && job.paperHeightMm > 0;
    std::string source;
    DeviceMode mode = deviceModeFor(*destination, sized ? &job.devmodeBytes : nullptr, &source);
    if (sized) {
        // The size given in millimetres outranks the paper in the caller's record. If the queue
        // has no paper of that size, the media chosen by deviceModeFor stays.
        if (auto paper = FindPaperIdBySize(*destination, job.paperWidthMm, job.paperHeightMm))
            mode.media = paper->keyword;
    }
    // mediaNamed may settle on another paper than the mode asked for. The sheet and the media
    // option both come from its result, so the page size in the PDF and the paper requested from
    // the queue agree.
    const print::Media media = mediaNamed(*destination, mode.media);
    const Sheet sheet = sheetFor(media, job);
    std::vector<print::JobOption> options;
    if (!media.keyword.empty())
        options.push_back({"media", media.keyword});
    // The mode's own media entry is left out, because the resolved paper is already in the list
    // and a second entry could contradict it.
    for (const auto &option : mode.options) {
        if (option.name != "media")
            options.push_back(option);
    }
    hostLog(LogTag::Debug, "job settings from %s: media=%s, %zu options, sheet %sx%s pt", source.c_str(),
            media.keyword.c_str(), mode.options.size(), num::formatG(sheet.width).c_str(),
            num::formatG(sheet.height).c_str());

    // Made once per job and stored beside the id. Cancel and status compare it with the name the
    // server reports, which is how an id that now belongs to another document is noticed.
    const std::string documentName = MakePrintDocumentName();
    std::unique_ptr<print::Job> spool;
    // Captures spool by reference because the writer is built before the job exists; the first
    // write comes from addPage, after spool has been set. The writer calls it for pieces of at
    // most 256 KiB, so a cancel takes hold in the middle of a large page.
    auto sink = [&spool, &t](const char *data, size_t size) { return !t.cancelRequested && spool->write(data, size); };
    PdfPageWriter writer(sink);

    for (size_t k = 1; k <= count; ++k) {
        const std::string &path = job.imagePaths[k - 1];
        // Stops before the next file is read. A cancel that arrives while a page is being written
        // is caught by the sink instead.
        if (t.cancelRequested) {
            hostLog(LogTag::Debug, "cancel requested - stopping after %d pages", writer.pageCount());
            return Outcome::cancelled();
        }
        hostLog(LogTag::DebugCpp, "Printing page %zu/%zu: %s", k, count, path.c_str());
        std::vector<uint8_t> bytes;
        std::optional<JpegFacts> facts;
        // readJpegFacts doubles as the format check: the file's bytes go into the PDF as they are,
        // so a page without a usable JPEG frame header can't be embedded.
        if (readFile(path, bytes))
            facts = readJpegFacts(bytes);
        if (!facts) {
            hostLog(LogTag::Debug, "Failed to load image, status=not a readable JPEG page");
            continue;
        }
        // A tolerance instead of an exact comparison: a factor of 1.0005 counts as 1 and spares
        // the page a lossy decode and encode.
        if (std::fabs(job.gammaFactor - 1.0) > 0.001) {
            std::vector<uint8_t> adjusted;
            std::optional<JpegFacts> adjustedFacts;
            if (applyGamma(path, job.gammaFactor, adjusted))
                adjustedFacts = readJpegFacts(adjusted);
            // Bytes and facts change together, since the PDF image header is written from facts
            // and must describe the stream that follows. If any step failed, both still hold the
            // original page.
            if (adjustedFacts) {
                bytes = std::move(adjusted);
                facts = adjustedFacts;
                hostLog(LogTag::Debug, "Applied print-time gamma %s to page %zu", num::formatG(job.gammaFactor).c_str(),
                        k);
            } else {
                hostLog(LogTag::Debug, "the page could not be re-encoded - printing page %zu without gamma", k);
            }
        }
        // The job is made with its first good page, so a batch of which no
        // page can be read leaves nothing in the queue.
        if (!spool) {
            std::string error;
            // server can't be null here, because destination came from it and a null destination
            // has already returned.
            spool = server->startPdfJob(*destination, documentName, options, &error);
            if (!spool) {
                hostLog(LogTag::Debug, "StartDoc failed, error=%s", error.c_str());
                return Outcome::failed(kPrintFailed, "Failed to start print job");
            }
            // Id and name are published under one lock, so a status request sees either no job or
            // a complete one. From here on a cancel can also delete the job on the server.
            std::lock_guard guard(t.lock);
            t.printerName = printer;
            t.documentName = documentName;
            t.jobId = spool->id();
            hostLog(LogTag::Debug, "spool job id for this print: %d", t.jobId);
        }
        const PagePlacement placement = placeImage(facts->width, facts->height, sheet.area);
        if (placement.rotated)
            hostLog(LogTag::Debug, "Rotated image 90° to match the paper's orientation");
        // The page takes the size of the full sheet, while the placement keeps the image inside
        // the printable area.
        if (!writer.addPage(sheet.width, sheet.height, placement, *facts, bytes)) {
            // The sink returns false both for a cancel and for a failed write; the flag tells
            // which it was.
            if (t.cancelRequested)
                return Outcome::cancelled();
            hostLog(LogTag::Debug, "page %zu could not be sent", k);
            return Outcome::failed(kPrintFailed, "Failed to send the pages to the printer");
        }
        {
            // Takes the writer's count and not k, so skipped files are left out and the number
            // grows while the job is being sent.
            std::lock_guard guard(t.lock);
            t.totalPages = writer.pageCount();
        }
        hostLog(LogTag::Debug, "Page %zu sent to printer successfully", k);
    }

    // Every file was skipped, so no job was opened; the answer is an error and not a success with
    // nothing printed.
    if (!spool) {
        hostLog(LogTag::Debug, "Print job completed with 0/%zu pages", count);
        return Outcome::failed(kPrintFailed, "Failed to print any pages");
    }
    std::string error;
    // The writer goes first because its finish still sends the page tree, cross-reference table
    // and trailer through the sink. If that fails, spool->finish is not called and error stays
    // empty. A cancel that arrives after the last write changes the answer only if spool->finish
    // fails.
    if (!writer.finish() || !spool->finish(&error)) {
        if (t.cancelRequested)
            return Outcome::cancelled();
        hostLog(LogTag::Debug, "the document could not be finished: %s", error.c_str());
        return Outcome::failed(kPrintFailed, "Failed to send the pages to the printer");
    }
    // The server holds the whole document: the job is the printer's now.
    // How it ends reaches the app through the job's status, never through
    // this answer, so nothing after this point can make the app print the
    // pages again.
    hostLog(LogTag::Debug, "Print job completed with %d/%zu pages; job %d is in the queue", writer.pageCount(), count,
            spool->id());
    return Outcome::printed();
}

// Thread body that owns the job and the reply, since the handler has long returned. Exceptions are
// caught here because one that leaves a thread function ends the process, and because the
// in-flight flag and the answer still have to be dealt with.
void PrintWithLayoutWindows(PrintLayoutJob job, channels::Reply reply)
{
    // Preset for the catch-all branch, which has no exception text to read and so only logs.
    Outcome outcome = Outcome::failed("PRINT_EXCEPTION", "Unknown error during printing");
    try {
        outcome = runPrintJob(job);
    } catch (const std::exception &e) {
        hostLog(LogTag::DebugCpp, "PrintWithLayoutWindows thread exception: %s", e.what());
        outcome = Outcome::failed("PRINT_EXCEPTION", e.what());
    } catch (...) {
        hostLog(LogTag::DebugCpp, "PrintWithLayoutWindows thread unknown exception");
    }
    // Given back before the answer, so a print sent right after it is
    // never refused as a second job.
    tracker().inFlight = false;
    switch (outcome.kind) {
    case Outcome::Kind::Printed:
        reply.success(EncodableValue(true));
        break;
    case Outcome::Kind::Cancelled:
        reply.success(EncodableValue(false));
        break;
    case Outcome::Kind::Failed:
        answerError(reply, outcome.code, outcome.message);
        break;
    }
}

// Relies on the order in which JobState declares its values: those up to Stopped count as still in
// the queue, later ones as ended. The name check rejects an id that now belongs to another
// document.
bool isActive(const std::optional<print::JobStatus> &status, const std::string &documentName)
{
    return status && status->exists && status->name == documentName && status->state <= print::JobState::Stopped;
}

// The spooler's JOB_STATUS_* bits the app may know: paused and printing.
int32_t statusBits(print::JobState state)
{
    // Held and Stopped both show as paused. A state without a bit of its own gives 0, the same
    // value statusMap reports for a job that isn't active.
    switch (state) {
    case print::JobState::Held:
    case print::JobState::Stopped:
        return 0x1;
    case print::JobState::Processing:
        return 0x10;
    default:
        return 0;
    }
}

// The job's state as the app shows it: besides the keys every caller
// reads, how the job stands in the queue in the server's own words.
// "known" is false when the server could not be asked (away, or
// stalled): that says nothing about the job, and is asked again later.
EncodableMap statusMap(const TrackedJob &job, const std::optional<print::JobStatus> &status, bool known, bool spooling)
{
    // Narrower than ours below: a job that has ended but that the server still remembers is ours
    // without being active. Either flag implies that status holds a value, which is what makes the
    // guarded dereferences further down valid.
    const bool active = isActive(status, job.documentName);
    // A job the server no longer knows, or whose id now names another
    // document, is gone from the queue.
    const bool ours = status && status->exists && status->name == job.documentName;
    // Left empty when there is no job or the server gave no answer, so "gone" is reported only
    // when known is true.
    std::string state;
    if (job.jobId > 0 && known)
        state = ours ? print::jobStateKeyword(status->state) : "gone";
    EncodableList reasons;
    if (ours) {
        for (const auto &reason : status->reasons)
            reasons.emplace_back(reason);
    }
    // The keys tied to active fall to zero when the job ends, while those tied to ours keep the
    // server's figures. A job that ended after 3 pages reports pagesPrinted 0 and pagesCompleted 3
    // for as long as the server remembers it.
    return EncodableMap {
        {EncodableValue("active"), EncodableValue(active)},
        {EncodableValue("spooling"), EncodableValue(spooling)},
        {EncodableValue("pagesPrinted"), EncodableValue(int32_t(active ? status->pagesCompleted : 0))},
        {EncodableValue("totalPages"), EncodableValue(int32_t(active ? job.totalPages : 0))},
        {EncodableValue("status"), EncodableValue(active ? statusBits(status->state) : int32_t(0))},
        {EncodableValue("known"), EncodableValue(known)},
        {EncodableValue("jobId"), EncodableValue(int32_t(job.jobId))},
        {EncodableValue("documentName"), EncodableValue(job.documentName)},
        {EncodableValue("jobPages"), EncodableValue(int32_t(job.totalPages))},
        {EncodableValue("jobState"), EncodableValue(state)},
        {EncodableValue("jobStateReasons"), EncodableValue(std::move(reasons))},
        {EncodableValue("pagesCompleted"), EncodableValue(int32_t(ours ? status->pagesCompleted : 0))},
        {EncodableValue("printerStopped"), EncodableValue(ours && status->printerStopped)},
        {EncodableValue("printerStateMessage"), EncodableValue(ours ? status->printerMessage : std::string())},
    };
}

} // namespace

// The counter separates names made in the same millisecond, and the time separates runs of the
// program, since the counter starts at 0 in each. It is atomic, so concurrent callers get
// different numbers.
std::string MakePrintDocumentName()
{
    static std::atomic<uint64_t> counter {0};
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    return "TessaVora Print #" + num::formatInt(int64_t(ms)) + "-" + num::formatInt(counter++);
}

// Maps each level i to 255 * (i / 255) ^ (1 / gamma), so a gamma above 1 lightens the midtones
// while 0 and 255 stay put. The clamp also keeps a gamma of 0 from dividing by zero. With gamma 2,
// level 64 gives 127.75, plus 0.5 is 128.25, stored as 128.
std::vector<uint8_t> gammaTable(double gamma)
{
    gamma = std::clamp(gamma, 0.01, 10.0);
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, 1.0 / gamma) + 0.5;
        table[size_t(i)] = uint8_t(std::clamp(int(v), 0, 255));
    }
    return table;
}

// Settles all argument errors before the in-flight flag is claimed, so the early returns have
// nothing to give back. Once the thread starts, it owns the reply and releases the flag.
void HandlePrintWithLayout(const EncodableValue &arguments, channels::Reply reply)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Expected map of arguments");
        return;
    }
    const auto paths = channels::required<EncodableList>(*map, "imagePaths", IfNull::Fails);
    if (!paths) {
        answerError(reply, kInvalidArguments, "Missing imagePaths");
        return;
    }
    if (paths->empty()) {
        answerError(reply, "NO_IMAGES", "No images to print");
        return;
    }
    PrintLayoutJob job;
    // Entries that aren't strings are dropped, and the request is refused only if no string
    // remains. Whether the files can be read shows later, on the print thread.
    for (const auto &item : *paths) {
        if (const auto *text = item.getIf<std::string>())
            job.imagePaths.push_back(*text);
    }
    if (job.imagePaths.empty()) {
        answerError(reply, "NO_VALID_PATHS", "No valid file paths");
        return;
    }
    job.printerName = channels::optional<std::string>(*map, "printerName", IfNull::Absent).valueOr({});
    const auto paper = channels::optional<EncodableMap>(*map, "paperSize", IfNull::Absent);
    if (paper) {
        // Sizes come whole or as reals truncated toward zero; a real out of
        // range counts as not given.
        auto side = [&](const char *key) -> int32_t {
            const auto value = channels::optional<channels::Number>(*paper, key, IfNull::Absent);
            // Must come before the conversion, because turning a non-finite or out-of-range real
            // into int32_t is undefined. A width of 215.9 becomes 215, while 2e6 becomes 0 and so
            // counts as no size.
            if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e6)
                return 0;
            return int32_t(std::trunc(*value));
        };
        job.paperWidthMm = side("width");
        job.paperHeightMm = side("height");
    }
    if (const auto bytes = channels::optional<std::vector<uint8_t>>(*map, "devmodeBytes", IfNull::Absent))
        job.devmodeBytes = *bytes;
    job.gammaFactor = channels::optional<channels::Number>(*map, "gammaFactor", IfNull::Absent).valueOr(1.0);

    auto &t = tracker();
    bool expected = false;
    // Tests and sets in one atomic step, so of two requests arriving together only one goes on.
    // The refused one leaves the tracker as it was.
    if (!t.inFlight.compare_exchange_strong(expected, true)) {
        hostLog(LogTag::DebugCpp,
                "a print job is already in flight - rejecting this one (would have printed the batch twice)");
        answerError(reply, "ALREADY_PRINTING", "A print job is already being sent to the printer");
        return;
    }
    // Reset after the claim, since doing it earlier could wipe a cancel meant for the job still
    // being sent, and before the thread starts, since a cancel made while idle also leaves the
    // flag set.
    t.cancelRequested = false;
    {
        // Forgets the previous job at once; otherwise status and cancel would act on the old id
        // until the new job has one.
        std::lock_guard guard(t.lock);
        t.printerName.clear();
        t.documentName.clear();
        t.jobId = 0;
        t.totalPages = 0;
    }
    std::thread(PrintWithLayoutWindows, std::move(job), std::move(reply)).detach();
}

// Works on both stages of a job: the flag stops one that is still being sent, and the thread
// deletes one the server already holds. The answer is true if a job was being sent when the
// request came or if the server confirmed the deletion.
void HandleCancelPrintJob(channels::Reply reply)
{
    auto &t = tracker();
    // Read before the flag is set, because the flag can make the print thread finish and clear
    // inFlight at once.
    const bool spooling = t.inFlight;
    t.cancelRequested = true;
    hostLog(LogTag::DebugCpp, "cancel requested (spooling=%d)", spooling ? 1 : 0);
    std::thread(
        [spooling](TrackedJob job, channels::Reply reply) {
            bool deleted = false;
            try {
                auto server = job.jobId > 0 ? print::connectServer() : nullptr;
                // Asks for the job first, so that an id now carried by another document, or a job
                // that has already ended, is not cancelled.
                if (server && isActive(server->jobStatus(job.jobId), job.documentName)) {
                    deleted = server->cancelJob(job.jobId);
                    hostLog(LogTag::Debug, "cancel - job %d result=%d", job.jobId, deleted ? 1 : 0);
                } else if (job.jobId > 0) {
                    hostLog(LogTag::Debug, "cancel - job %d is no longer ours in the queue; nothing deleted",
                            job.jobId);
                }
            } catch (...) {
                hostLog(LogTag::DebugCpp, "exception while deleting spool job");
            }
            // Reached after an exception as well, so the caller still gets its answer, with
            // deleted left at false.
            reply.success(EncodableValue(deleted || spooling));
        },
        trackedJob(), std::move(reply))
        .detach();
}

// Reports the tracked job unless the caller names another by id and document name. The server is
// asked on a separate thread, so a slow one doesn't hold up the calling thread.
void HandleGetActivePrintJob(const EncodableValue &arguments, channels::Reply reply)
{
    bool spooling = tracker().inFlight;
    TrackedJob job = trackedJob();
    // A job sent before the last one, or by an earlier run of the program,
    // named by the caller.
    if (const auto *map = arguments.getIf<EncodableMap>()) {
        TrackedJob named;
        named.jobId = channels::optional<int32_t>(*map, "jobId", IfNull::Absent).valueOr(0);
        named.documentName = channels::optional<std::string>(*map, "documentName", IfNull::Absent).valueOr({});
        named.totalPages = channels::optional<int32_t>(*map, "totalPages", IfNull::Absent).valueOr(0);
        // Both parts are required, because the name is what exposes a reused id. An incomplete
        // request falls back to the tracked job.
        if (named.jobId > 0 && !named.documentName.empty()) {
            // The in-flight flag speaks of the tracked job alone, so a job named by the caller
            // counts as spooling only if it is that very one.
            spooling = spooling && named.jobId == job.jobId && named.documentName == job.documentName;
            job = std::move(named);
        }
    }
    std::thread(
        [spooling](TrackedJob job, channels::Reply reply) {
            std::optional<print::JobStatus> status;
            bool known = true;
            // Asked also without a job: the sidebar learns from it whether
            // the print service runs at all.
            auto server = print::connectServer();
            // Without a job there is nothing to look up, and known stays true. With one, a missing
            // connection and a connection that yields no status both end as known false.
            if (!job.documentName.empty() && job.jobId > 0) {
                if (server)
                    status = server->jobStatus(job.jobId);
                known = status.has_value();
            }
            EncodableMap map = statusMap(job, status, known, spooling);
            // A connection alone isn't enough for "running": a server that gave no status for the
            // job is reported as "away" too.
            map[EncodableValue("printService")] = EncodableValue(server && known ? "running" : "away");
            reply.success(EncodableValue(std::move(map)));
        },
        std::move(job), std::move(reply))
        .detach();
}

} // namespace tv::host
