#pragma once

// Page images printed as one job: the pages go to the queue as one PDF
// document on a thread of their own. The answer comes once the print
// server holds the whole document: true, the job is the printer's; false,
// cancelled while it was being sent; an error, nothing reached the queue.
// How the job then ends (printed, waiting on a stopped queue, held after a
// printer fault, cancelled, aborted) is told by the job's status, which
// status and cancel reach by the job's id until the next job is accepted.
// At most one job is being sent at a time.

#include "channels/method_channel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::host {

struct PrintLayoutJob
{
    std::vector<std::string> imagePaths;
    std::string printerName; // empty: the default printer
    int32_t paperWidthMm = 0;
    int32_t paperHeightMm = 0;
    std::vector<uint8_t> devmodeBytes;
    double gammaFactor = 1.0;
};

void HandlePrintWithLayout(const channels::EncodableValue &arguments, channels::Reply reply);
void HandleCancelPrintJob(channels::Reply reply);
// Arguments may name another job ({jobId, documentName, totalPages}): one
// sent before the last, or by an earlier run of the program.
void HandleGetActivePrintJob(const channels::EncodableValue &arguments, channels::Reply reply);

// "TessaVora Print #" + wall-clock milliseconds + "-" + a counter of the
// names made in this process.
std::string MakePrintDocumentName();

// The 256 entries of the print-time gamma table.
std::vector<uint8_t> gammaTable(double gamma);

} // namespace tv::host
