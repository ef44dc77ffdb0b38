#pragma once

// Finding the USB device of a print queue: the device its URI names when
// the print server's usb backend made it, else the one DNP/Citizen printer
// attached (or the one among several that the queue's names mention).

#include "dnp_status.h"
#include "platform/usb_bus.h"

#include <optional>
#include <string>
#include <vector>

namespace tv::host {

// What a queue's USB device URI says of its device: "usb://Make/Model?serial=S"
// as the print server's usb backend writes it, or a backend's own
// "…+usb://…" form (plain is false then: its host and path are that
// backend's, and only the serial can be compared).
struct UsbDeviceUri
{
    bool plain = false;
    std::string make;
    std::string model;
    std::string serial;
};

// The queue's device URI when its scheme is "usb" or ends in "+usb", else
// empty: the queue's USB port.
std::string UsbPortOfPrinter(const std::string &deviceUri);
std::optional<UsbDeviceUri> ParseUsbDeviceUri(const std::string &uri);

// The value of the first of the keys (any case) in an IEEE 1284 id, trimmed.
std::string Ieee1284Field(const std::string &id, std::initializer_list<const char *> keys);
// The id's MDL (else MODEL) value in lower case; empty without either.
std::string ModelFrom1284Id(const std::string &id);
// The maker and model words of an id, the part a device says of itself.
std::string MakeAndModelOf1284Id(const std::string &id);

std::string ReadUsb1284Id(usb::PrinterDevice &device, const DnpTimeLimits &limits);

// The one interface whose serial (descriptor or id's SN) and 1284 maker and
// model agree with the port's URI; none when no device or several do.
std::optional<usb::PrinterInterface> UsbInterfaceForPort(usb::Bus &bus,
                                                         const std::vector<usb::PrinterInterface> &interfaces,
                                                         const std::string &port, const DnpTimeLimits &limits);

// Among the DNP/Citizen devices attached, the one whose model the hint (the
// queue's name and driver) mentions, else the only one; none otherwise.
std::optional<usb::PrinterInterface> ScanDnpUsbDevices(usb::Bus &bus,
                                                       const std::vector<usb::PrinterInterface> &interfaces,
                                                       const std::string &hint, const DnpTimeLimits &limits);

} // namespace tv::host
