/*
 * Plays the USB bus for host tests. A device handed out by open works on the printer record the
 * test added, so the record both steers what the host sees and counts what the host did. Each
 * device keeps its own claim and detach state: transfers reach the simulated device while a claim
 * is held, and release undoes both. The bus must outlive its devices, which hold a reference to
 * the record.
 */
#include "fake_usb_bus.h"

#include <stdexcept>
#include <thread>

namespace tv::testing {

namespace {

class FakeDevice : public usb::PrinterDevice
{
public:
    explicit FakeDevice(FakeUsbPrinter &printer)
        : m_printer(printer)
    {
        ++m_printer.opens;
    }
    ~FakeDevice() override { ++m_printer.closes; }

    std::string serialNumber() override { return m_printer.serial; }

    std::string deviceId(std::chrono::milliseconds limit) override
    {
        // With a limit of 100 ms and a delay of 150 ms this sleeps 100 ms and gives an empty id.
        std::this_thread::sleep_for(std::min(limit, m_printer.idDelay));
        return m_printer.idDelay < limit ? m_printer.id : std::string();
    }

    bool kernelDriverActive() override { return m_printer.kernelDriver && !m_detached; }

    bool detachKernelDriver() override
    {
        ++m_printer.detaches;
        m_detached = true;
        return true;
    }

    usb::Claim claim() override
    {
        ++m_printer.claims;
        // A bound system driver has to be detached first; until then a printer set to Claimed
        // answers Busy.
        m_claimed = m_printer.claim == usb::Claim::Claimed && !kernelDriverActive();
        return m_claimed ? usb::Claim::Claimed
                         : (m_printer.claim == usb::Claim::Failed ? usb::Claim::Failed : usb::Claim::Busy);
    }

    void release() override
    {
        // Counts a claim that was held, so a second release adds nothing.
        if (m_claimed)
            ++m_printer.releases;
        m_claimed = false;
        if (m_detached)
            ++m_printer.attaches;
        m_detached = false;
    }

    bool write(const std::string &bytes, std::chrono::milliseconds limit) override
    {
        if (!m_claimed) {
            ++m_printer.unclaimedTransfers;
            return false;
        }
        return m_printer.device->write(bytes, limit);
    }

    bool read(std::string &out, size_t maximum, std::chrono::milliseconds limit) override
    {
        if (!m_claimed) {
            ++m_printer.unclaimedTransfers;
            return false;
        }
        return m_printer.device->read(out, maximum, limit);
    }

    int error() const override { return m_printer.device->error(); }

private:
    FakeUsbPrinter &m_printer;
    bool m_claimed = false;
    bool m_detached = false;
};

} // namespace

FakeUsbPrinter &FakeUsbBus::add(FakeUsbPrinter printer)
{
    // A deque keeps references to its elements valid on push_back, so printers returned earlier
    // and devices already open survive another add.
    printers.push_back(std::move(printer));
    return printers.back();
}

FakeUsbPrinter &FakeUsbBus::printer(const std::string &path)
{
    for (auto &printer : printers) {
        if (printer.path == path)
            return printer;
    }
    throw std::out_of_range("no fake printer " + path);
}

std::vector<usb::PrinterInterface> FakeUsbBus::printerInterfaces()
{
    std::vector<usb::PrinterInterface> out;
    for (const auto &printer : printers) {
        usb::PrinterInterface interface;
        interface.path = printer.path;
        interface.protocol = 2;
        out.push_back(interface);
    }
    return out;
}

std::unique_ptr<usb::PrinterDevice> FakeUsbBus::open(const usb::PrinterInterface &interface, int *error)
{
    FakeUsbPrinter &found = printer(interface.path);
    if (found.openError != 0) {
        *error = found.openError;
        return nullptr;
    }
    return std::make_unique<FakeDevice>(found);
}

} // namespace tv::testing
