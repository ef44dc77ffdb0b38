#pragma once

// The USB printers attached to this machine: their printer-class
// interfaces, their IEEE 1284 device ids and serial numbers, and bulk
// transfers on a claimed interface. The libusb build is usb_bus_libusb.cpp;
// tests give the host a bus of their own.

#include "byte_stream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::usb {

// One printer-class interface (class 7, subclass 1) of an attached device.
struct PrinterInterface
{
    std::string path; // names it in log lines and to Bus::open, e.g. "usb:001:004:0"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int interfaceNumber = 0;
    int protocol = 0; // 1 one-way, 2 two-way, 3 IEEE 1284.4
};

enum class Claim {
    Claimed,
    Busy, // another program (the print server's backend) holds the interface
    Failed,
};

// An open device, closed when destroyed. Bulk transfers (the ByteStream)
// work only while the interface is claimed.
class PrinterDevice : public io::ByteStream
{
public:
    // The serial-number string descriptor; empty when the device has none.
    virtual std::string serialNumber() = 0;
    // The IEEE 1284 device id text (without its two length bytes) from the
    // printer class's GET_DEVICE_ID request; empty when the device does not
    // answer within the limit or answers with nothing.
    virtual std::string deviceId(std::chrono::milliseconds limit) = 0;
    // Whether a driver of the system (usblp) is bound to the interface.
    virtual bool kernelDriverActive() = 0;
    // Unbinds that driver until release(); false when it could not be.
    virtual bool detachKernelDriver() = 0;
    virtual Claim claim() = 0;
    // Gives the interface back and binds again a driver that
    // detachKernelDriver unbound. Harmless when nothing is claimed.
    virtual void release() = 0;
};

class Bus
{
public:
    virtual ~Bus() = default;
    // Every printer interface attached now, in the bus's order.
    virtual std::vector<PrinterInterface> printerInterfaces() = 0;
    // Null when the device cannot be opened; error then holds the code.
    // The device must not outlive the bus.
    virtual std::unique_ptr<PrinterDevice> open(const PrinterInterface &printer, int *error) = 0;
};

// The machine's bus through libusb. A machine without USB (or where libusb
// cannot start) gives a bus that lists nothing.
std::unique_ptr<Bus> openBus();

} // namespace tv::usb
