#pragma once

// "devmodeBytes" here: our own versioned record of a printer's name, its
// paper and the options chosen for it, and the host's store of the user's
// printer choices. The choices go with each job; the print system's own
// defaults (its default printer, a queue's defaults, the server's
// lpoptions) are never changed.

#include "platform/print_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv::host {

struct DeviceMode
{
    std::string printer;
    std::string media; // PWG media keyword; empty: the queue's default
    std::vector<print::JobOption> options;
    friend bool operator==(const DeviceMode &, const DeviceMode &) = default;
};

// Empty when a value cannot go into the record (a line break in it).
std::vector<uint8_t> encodeDeviceMode(const DeviceMode &mode);

// The record, when it is whole, of this version and for this printer; else
// null with the reason in why.
std::optional<DeviceMode> decodeDeviceMode(const std::vector<uint8_t> &bytes, const std::string &printer,
                                           std::string *why);

// The record's choices that the queue still takes: its media when the queue
// lists it, its options when the queue supports them. What is dropped is
// logged.
DeviceMode usableOn(const DeviceMode &mode, const print::Destination &destination);

// The queue's own defaults as a record.
DeviceMode queueDefaults(const print::Destination &destination);

// The caller's bytes when they make a usable record for this printer (a
// refusal is logged), else the stored choice for it, else the queue's
// defaults. source says which: "caller_options", "stored_choice" or
// "system_default".
DeviceMode deviceModeFor(const print::Destination &destination, const std::vector<uint8_t> *callerBytes,
                         std::string *source = nullptr);

// The host's settings: QSettings("TessaVora", "Printing").
std::string storedDefaultPrinter();
void storeDefaultPrinter(const std::string &printer);
std::vector<uint8_t> storedDeviceMode(const std::string &printer);
void storeDeviceMode(const DeviceMode &mode);

// The queue that prints when a job names none: the user's choice while its
// queue exists, else the print system's default; empty when there is none.
std::string effectiveDefaultPrinter(print::Server &server);

} // namespace tv::host
