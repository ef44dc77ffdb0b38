#include "dnp_supply.h"

#include "common/numbers.h"
#include "usb_discovery.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tv::host {

namespace {

// The maker words first; every later word is a DNP or Citizen photo model.
constexpr std::string_view kCitizen = "citizen";
const char *const kWords[] = {"dnp",   "dai nippon", "citizen", "ds40",  "ds80",   "ds620", "ds820", "ds-rx1", "dsrx1",
                              "rx1hs", "qw410",      "cx-02",   "cx02",  "cw-01",  "cw01",  "cy-02", "cy02",   "cz-01",
                              "cz01",  "cx-w01",     "cx-w02",  "cxw02", "cx-02w", "cx02w", "op900", "ask400"};

std::string lowered(const std::string &text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool containsWord(const std::string &text, bool citizenCounts)
{
    const std::string lower = lowered(text);
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char *word) {
        return (citizenCounts || word != kCitizen) && lower.find(word) != std::string::npos;
    });
}

// Gives the interface back (and the system driver its device) however the
// query ends.
class ClaimGuard
{
public:
    explicit ClaimGuard(usb::PrinterDevice &device)
        : m_device(device)
    {
    }
    ~ClaimGuard() { m_device.release(); }
    ClaimGuard(const ClaimGuard &) = delete;
    ClaimGuard &operator=(const ClaimGuard &) = delete;

private:
    usb::PrinterDevice &m_device;
};

} // namespace

bool IsDnpCitizenName(const std::string &text)
{
    return containsWord(text, true);
}

bool NamesDnpDevice(const std::string &text)
{
    return containsWord(text, false);
}

bool QueryDnpSupply(const DnpPrinter &printer, SupplyReading &reading, usb::Bus &bus, const DnpTimeLimits &limits)
{
    const std::string port = UsbPortOfPrinter(printer.deviceUri);
    const std::string names = printer.name + " " + printer.driver;
    const auto interfaces = bus.printerInterfaces();
    auto found = UsbInterfaceForPort(bus, interfaces, port, limits);
    if (!found) {
        found = ScanDnpUsbDevices(bus, interfaces, names, limits);
        if (!found) {
            SupplyDiagLog("DNP: no USB device behind port '" + port + "'; asking through the spooler.");
            DnpSpoolerTransport spooler;
            return DnpStatusQuery(spooler).ReadMedia(names, reading);
        }
        SupplyDiagLog("DNP: port '" + port + "' has no USB mapping; using the connected DNP/Citizen device.");
    }

    int error = 0;
    const auto device = bus.open(*found, &error);
    if (!device) {
        SupplyDiagLog("DNP/USB: cannot open " + found->path + " err=" + num::formatInt(error));
        return false;
    }
    const std::string id = ReadUsb1284Id(*device, limits);
    SupplyDiagLog("DNP/USB: " + port + " id='" + DnpLogText(id) + "'");
    // The device's own words decide; without an id, the maker and model of
    // the URI the print server found it under.
    const auto uri = ParseUsbDeviceUri(port);
    const std::string uriWords = uri ? uri->make + " " + uri->model : port;
    if (!NamesDnpDevice(id.empty() ? uriWords : MakeAndModelOf1284Id(id))) {
        SupplyDiagLog("DNP/USB: device is not DNP/Citizen; not querying it.");
        return false;
    }

    ClaimGuard guard(*device);
    // A backend that is printing holds the interface through libusb (no
    // system driver is bound then) and the claim is refused; the system's
    // usblp driver of an idle printer is unbound for the query and bound
    // again afterwards.
    if (device->kernelDriverActive() && !device->detachKernelDriver()) {
        SupplyDiagLog("DNP/USB: cannot detach the system driver of " + found->path
                      + " err=" + num::formatInt(device->error()));
        return false;
    }
    switch (device->claim()) {
    case usb::Claim::Claimed:
        break;
    case usb::Claim::Busy:
        SupplyDiagLog("DNP/USB: " + found->path + " is in use by another program; not querying it.");
        return false;
    case usb::Claim::Failed:
        SupplyDiagLog("DNP/USB: cannot claim " + found->path + " err=" + num::formatInt(device->error()));
        return false;
    }
    DnpUsbTransport transport(*device, limits);
    return DnpStatusQuery(transport).ReadMedia(id + " " + names, reading);
}

} // namespace tv::host
