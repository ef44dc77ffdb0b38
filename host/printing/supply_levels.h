#pragma once

// getPrinterSupplyLevelsWindows: how much ribbon and paper a printer has
// left. One probe asks the queue's sources in a fixed order and stops at the
// first that tells anything: the DNP/Citizen status commands, the marker
// values the print server keeps for the queue, then a fresh query of the
// queue's supply attributes. Each probe rewrites the diagnostics file.

#include "channels/method_channel.h"
#include "platform/print_system.h"
#include "platform/usb_bus.h"
#include "supply_reading.h"

#include <string>
#include <vector>

namespace tv::host {

class TaskPools;

// The marker attributes of a queue as consumables entries: per marker its
// level (0..100; the server's negative "unknown" levels are left out), its
// high level when that is a count, its name and type, then the queue's
// marker message.
std::vector<BidiEntry> markerEntries(const std::vector<print::Attribute> &attributes);
// printer-supply values ("type=…;maxcapacity=…;level=…;unit=…;") and the
// state message as consumables entries.
std::vector<BidiEntry> supplyEntries(const std::vector<print::Attribute> &attributes);

// The bus is where a DNP/Citizen printer's USB device is looked for.
bool ProbeSupplyLevels(const std::string &name, SupplyReading &reading, usb::Bus &bus);
// The reply map of a useful reading, stamped with the time now.
channels::EncodableValue SupplyReplyMap(const std::string &name, const SupplyReading &reading);
// The reply map, or null.
channels::EncodableValue GetSupplyLevelsTask(const std::string &name);

void HandleGetPrinterSupplyLevels(const channels::EncodableValue &arguments, channels::Reply reply, TaskPools &pools);

} // namespace tv::host
