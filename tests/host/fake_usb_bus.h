#pragma once

// A USB bus of chosen printers: their 1284 ids (with a delay before the id
// comes), serial descriptors, whether the claim is refused, whether a
// system driver is bound, and a simulated device behind each. It counts
// what the host did to each printer, so tests can tell that every open was
// closed, every claim given back and no system driver unbound in vain.

#include "platform/usb_bus.h"
#include "simulated_dnp_device.h"

#include <deque>
#include <memory>
#include <string>

namespace tv::testing {

struct FakeUsbPrinter
{
    std::string path;
    std::string id;
    std::chrono::milliseconds idDelay {0}; // beyond the limit: the id never comes
    std::string serial;
    int openError = 0; // not 0: open fails with it
    usb::Claim claim = usb::Claim::Claimed;
    bool kernelDriver = false;
    std::shared_ptr<SimulatedDnpDevice> device = std::make_shared<SimulatedDnpDevice>();

    // What the host did.
    int opens = 0;
    int closes = 0;
    int detaches = 0;
    int attaches = 0;
    int claims = 0;
    int releases = 0; // of a claim that held
    int unclaimedTransfers = 0;
};

class FakeUsbBus : public usb::Bus
{
public:
    FakeUsbPrinter &add(FakeUsbPrinter printer);
    FakeUsbPrinter &printer(const std::string &path);

    std::vector<usb::PrinterInterface> printerInterfaces() override;
    std::unique_ptr<usb::PrinterDevice> open(const usb::PrinterInterface &printer, int *error) override;

    std::deque<FakeUsbPrinter> printers;
};

} // namespace tv::testing
