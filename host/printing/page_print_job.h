#pragma once

// Page images printed as one job: the pages go to the queue as one PDF
// document on a thread of their own, and the thread follows the job until
// the print system has finished it, so the answer says whether the pages
// came out (true), were cancelled (false) or failed. A job left waiting in
// a stopped queue or on hold answers true: it prints when released. At
// most one job is in flight; status and cancel reach the last job by its
// id.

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
void HandleGetActivePrintJob(channels::Reply reply);

// "TessaVora Print #" + wall-clock milliseconds + "-" + a counter of the
// names made in this process.
std::string MakePrintDocumentName();

// The 256 entries of the print-time gamma table.
std::vector<uint8_t> gammaTable(double gamma);

} // namespace tv::host
