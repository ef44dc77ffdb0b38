#pragma once

// The machine's printers for the printing channel: the printer list, the
// default printer and one printer's papers, and the paper that fits a size.

#include "channels/method_channel.h"
#include "platform/print_system.h"

#include <optional>

namespace tv::host {

class TaskPools;

// getPrintersWindows and getAvailablePrinters: the list, made on pool 1.
void HandleGetPrinters(channels::Reply reply, TaskPools &pools);
// The printer maps; an empty list when the print system cannot be asked.
channels::EncodableValue ListPrinters();

void HandleGetDefaultPrinter(channels::Reply reply);
void HandleGetPrinterCapabilities(const channels::EncodableValue &arguments, channels::Reply reply);

// The queue's paper nearest to width x height mm, turned or not, within
// 10 mm summed over both sides; the first in the queue's order wins a tie.
std::optional<print::Media> FindPaperIdBySize(const print::Destination &destination, int widthMm, int heightMm);

// The queue's paper by its name or media keyword: the same text exactly,
// else the first whose name or keyword contains the request or is contained
// in it, letter case aside.
std::optional<print::Media> FindPaperByName(const print::Destination &destination, const std::string &name);

// Whole millimetres from hundredths, truncated.
inline int wholeMm(int hundredths)
{
    return hundredths / 100;
}

} // namespace tv::host
