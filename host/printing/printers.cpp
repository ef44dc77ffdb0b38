/*
 * Answers the channel's questions about printers and finds the queue's paper that fits a requested
 * size or name. Each handler connects to the print server for itself and keeps nothing between
 * calls. The printer list is made as a pool task, while the default printer and the capabilities
 * are answered before their handlers return. When the server cannot be reached, the list is empty
 * and the default printer has no value, but the capabilities call reports an error. The two paper
 * searches work on a destination that the caller has already opened.
 */
#include "printers.h"

#include "channels/channel_args.h"
#include "device_mode.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "host/pools/task_pool.h"

#include <QString>

#include <climits>
#include <cstdlib>

namespace tv::host {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The app reads the real papers from the capabilities call; the list
// carries this fixed placeholder.
EncodableList placeholderPapers()
{
    return EncodableList {EncodableValue("A4"), EncodableValue("Letter"), EncodableValue("4x6")};
}

// The queue name serves as the display name too; the queue's own text goes into the description.
EncodableMap printerMap(const std::string &name, bool isDefault, bool online, const std::string &description)
{
    return EncodableMap {
        {EncodableValue("name"), EncodableValue(name)},
        {EncodableValue("displayName"), EncodableValue(name)},
        {EncodableValue("isDefault"), EncodableValue(isDefault)},
        {EncodableValue("isOnline"), EncodableValue(online)},
        {EncodableValue("description"), EncodableValue(description)},
        {EncodableValue("supportedPaperSizes"), EncodableValue(placeholderPapers())},
    };
}

} // namespace

// A server that cannot be reached or cannot list its queues gives the same empty list as a machine
// without printers.
EncodableValue ListPrinters()
{
    EncodableList out;
    auto server = print::connectServer();
    if (!server)
        return EncodableValue(out);
    auto queues = server->queues();
    if (!queues)
        return EncodableValue(out);
    const std::string defaultName = effectiveDefaultPrinter(*server);
    // The check for an empty name keeps a nameless queue from being marked when there is no
    // default printer either.
    for (const auto &queue : *queues)
        out.emplace_back(
            printerMap(queue.name, !queue.name.empty() && queue.name == defaultName, queue.online, queue.info));
    return EncodableValue(std::move(out));
}

void HandleGetPrinters(channels::Reply reply, TaskPools &pools)
{
    // The task captures nothing and makes its own connection when it runs, so it does not depend
    // on anything in this call.
    pools.enqueueGeneralTask(std::move(reply), [] { return ListPrinters(); });
}

// Looks up the name alone. The queue is not opened, so isOnline is true and the description is
// fixed text whatever state the printer is in; the real state is in the printer list.
void HandleGetDefaultPrinter(channels::Reply reply)
{
    auto server = print::connectServer();
    const std::string name = server ? effectiveDefaultPrinter(*server) : std::string();
    if (name.empty()) {
        reply.success();
        return;
    }
    reply.success(EncodableValue(printerMap(name, true, true, "Default system printer")));
}

// A queue that cannot be opened and one that lists no media give the same error code with
// different messages.
void HandleGetPrinterCapabilities(const EncodableValue &arguments, channels::Reply reply)
{
    const auto name = channels::optional<std::string>(arguments, "printerName", channels::IfNull::Fails);
    if (!name || name->empty()) {
        answerError(reply, kInvalidArguments, "Printer name is required");
        return;
    }
    auto server = print::connectServer();
    auto destination = server ? server->destination(*name) : nullptr;
    if (!destination) {
        answerError(reply, "PRINTER_ERROR", "Failed to open printer");
        return;
    }
    const auto &media = destination->media();
    if (media.empty()) {
        answerError(reply, "PRINTER_ERROR", "No paper sizes available");
        return;
    }
    // A new user starts on the queue's own default paper, not on whatever
    // the list happens to hold first.
    const std::string defaultKeyword = destination->defaultMedia().keyword;
    // Can stay empty when no entry has a usable size; the reply is then success with an empty
    // list, not the error above.
    EncodableList papers;
    for (const auto &m : media) {
        // Truncation comes before the check, so a side of 99 hundredths becomes 0 and the entry is
        // dropped.
        const int width = wholeMm(m.width);
        const int height = wholeMm(m.length);
        // Size ranges for custom papers come with a size of 0.
        if (width <= 0 || height <= 0)
            continue;
        // The keyword is what comes back as a paper's id. If the queue names no default paper,
        // none is marked.
        papers.emplace_back(EncodableMap {
            {EncodableValue("id"), EncodableValue(m.keyword)},
            {EncodableValue("name"), EncodableValue(m.displayName)},
            {EncodableValue("width"), EncodableValue(int32_t(width))},
            {EncodableValue("height"), EncodableValue(int32_t(height))},
            {EncodableValue("isDefault"), EncodableValue(!defaultKeyword.empty() && m.keyword == defaultKeyword)},
        });
    }
    reply.success(EncodableValue(EncodableMap {{EncodableValue("supportedPaperSizes"), EncodableValue(papers)}}));
}

// The paper is returned as the queue lists it, even when the request fitted it turned; the caller
// is not told which way it matched.
std::optional<print::Media> FindPaperIdBySize(const print::Destination &destination, int widthMm, int heightMm)
{
    const auto &media = destination.media();
    hostLog(LogTag::Debug, "Looking for paper %dx%dmm in %zu papers", widthMm, heightMm, media.size());
    std::optional<print::Media> found;
    int best = INT_MAX;
    for (const auto &m : media) {
        const int pw = wholeMm(m.width);
        const int ph = wholeMm(m.length);
        if (pw <= 0 || ph <= 0)
            continue;
        // The smaller of the upright and the turned difference counts. A request for 297 x 210
        // against a paper of 210 x 297 gives 87 + 87 = 174 upright and 0 turned, so d is 0.
        const int d = std::min(std::abs(widthMm - pw) + std::abs(heightMm - ph),
                               std::abs(widthMm - ph) + std::abs(heightMm - pw));
        // A sum of 10 is still accepted and 11 is not. For a request of 102 x 152, a paper of
        // 10160 by 15240 hundredths counts as 101 x 152 and gives 1. The strict comparison keeps
        // an earlier paper when a later one is equally near.
        if (d < best && d <= 10) {
            best = d;
            found = m;
            hostLog(LogTag::Debug, "Found match: ID=%s '%s' %dx%dmm (diff=%d)", m.keyword.c_str(),
                    m.displayName.c_str(), pw, ph, d);
        }
    }
    if (!found)
        hostLog(LogTag::Debug, "No matching paper found!");
    return found;
}

std::optional<print::Media> FindPaperByName(const print::Destination &destination, const std::string &name)
{
    const auto &media = destination.media();
    hostLog(LogTag::Debug, "Looking for paper '%s' in %zu papers", name.c_str(), media.size());
    // The exact pass goes through the whole list first, so a loose match near the top cannot win
    // over an exact one further down.
    for (const auto &m : media) {
        if (m.displayName == name || m.keyword == name)
            return m;
    }
    // Display names follow the locale ("210 x 297 mm"); the media keyword
    // keeps the paper's common name (iso_a4_210x297mm), so both are tried.
    const QString wanted = QString::fromStdString(name).toLower();
    for (const auto &m : media) {
        for (const auto &text : {m.displayName, m.keyword}) {
            const QString paper = QString::fromStdString(text).toLower();
            // Works in both directions: "a4" is found inside "iso_a4_210x297mm", and a request for
            // "A4 paper" contains the display name "A4". The first match in the queue's order is
            // taken, not the closest one, so a short request can fit several papers. Empty text is
            // contained in any text.
            if (paper.contains(wanted) || wanted.contains(paper))
                return m;
        }
    }
    hostLog(LogTag::Debug, "Paper '%s' not found", name.c_str());
    return std::nullopt;
}

} // namespace tv::host
