#pragma once

// The DNP/Citizen media status of a print queue: the prints left, the
// media's full count and its size, asked of the printer itself with its
// status commands over USB. Without a USB device the spooler is asked,
// which on CUPS cannot answer, and the probe goes on to its other sources.

#include "dnp_status.h"
#include "platform/usb_bus.h"
#include "supply_reading.h"

#include <string>

namespace tv::host {

// Whether a printer's name and driver name a DNP or Citizen model: decides
// that the probe tries the status commands first.
bool IsDnpCitizenName(const std::string &text);

// Whether a device's own words (its 1284 maker and model, or its URI, or a
// driver's make and model) name DNP or one of the DNP/Citizen photo
// models. The maker word "citizen" alone does not: Citizen also makes label
// and receipt printers, which must not get these commands.
bool NamesDnpDevice(const std::string &text);

struct DnpPrinter
{
    std::string name;
    std::string driver; // the queue's make and model
    std::string deviceUri;
};

// Fills the reading from the printer's status commands; false when nothing
// was learnt. The queue must not be printing: the device's interface is
// claimed (and a system driver bound to it unbound) for the query, and
// given back on every path.
bool QueryDnpSupply(const DnpPrinter &printer, SupplyReading &reading, usb::Bus &bus, const DnpTimeLimits &limits);

} // namespace tv::host
