/*
 * Lists the printer interfaces on the USB bus through libusb and opens them for status requests
 * and bulk transfers. A listing reads each device's descriptors, picks the best setting of each
 * printer interface and remembers what a transfer will need; opening looks a path up in that last
 * listing, so a listing has to come first. An opened device is claimed, after unbinding the
 * system's driver if necessary, then written and read, and released. Failures of claiming,
 * unbinding and transfers leave a libusb code behind for the caller to read.
 */
#include "usb_bus.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tv::usb {

namespace {

constexpr uint8_t kPrinterClass = 7;
constexpr uint8_t kPrinterSubclass = 1;
// GET_DEVICE_ID of the printer class: class request, interface recipient, in.
constexpr uint8_t kGetDeviceIdType = 0xa1;
constexpr uint8_t kGetDeviceId = 0;
constexpr int kDeviceIdSize = 1023;

// libusb reads a limit of 0 as "wait for ever".
unsigned int transferLimit(std::chrono::milliseconds limit)
{
    // A limit of 0 or less becomes 1 ms, while 2500 ms passes through unchanged.
    return unsigned(std::max<int64_t>(limit.count(), 1));
}

// One printer interface as libusb found it, with what a transfer needs.
struct Found
{
    // The part given to callers; the fields after it stay inside this implementation.
    PrinterInterface printer;
    libusb_device *device = nullptr; // held by the bus's device list
    // The position of the configuration among the device's descriptors, as the device id request
    // wants it. The next field is its value, which sysfs uses in names.
    int configurationIndex = 0;
    int configurationValue = 1;
    int alternateSetting = 0;
    // In this field and the two endpoint fields, 0 means the device has none.
    uint8_t serialIndex = 0;
    uint8_t bulkOut = 0;
    uint8_t bulkIn = 0;
};

// A two-way alternate setting answers status commands; a one-way one is
// taken only when the interface has nothing better.
int protocolRank(int protocol)
{
    // Lower is better: protocol 2 gives 0, protocol 3 gives 1, and protocol 1 or an unknown one
    // gives 2.
    return protocol == 2 ? 0 : protocol == 3 ? 1 : 2;
}

// Owns an open handle and a copy of the listing entry, so a later listing does not disturb it. It
// keeps track of what it claimed and unbound, so release() undoes just that.
class LibusbPrinterDevice : public PrinterDevice
{
public:
    LibusbPrinterDevice(libusb_device_handle *handle, Found found)
        : m_handle(handle)
        , m_found(std::move(found))
    {
    }

    ~LibusbPrinterDevice() override
    {
        // Must come before the close, because giving back the interface and rebinding the driver
        // both need the handle.
        release();
        libusb_close(m_handle);
    }

    std::string serialNumber() override
    {
        // Index 0 means that the device has no serial string, so no request is sent.
        if (m_found.serialIndex == 0)
            return {};
        unsigned char text[256];
        // Gives the number of characters, or a negative code. A failure therefore looks the same
        // as a missing serial number.
        const int n = libusb_get_string_descriptor_ascii(m_handle, m_found.serialIndex, text, sizeof text);
        return n > 0 ? std::string(reinterpret_cast<char *>(text), size_t(n)) : std::string();
    }

    // Picks between two sources: the driver's copy in sysfs while a driver is bound, otherwise a
    // control request to the device. Only the request can take up to the limit.
    std::string deviceId(std::chrono::milliseconds limit) override
    {
        // The request would claim the interface from a bound driver and
        // fail; usblp read the id itself when it bound.
        if (kernelDriverActive())
            return driverDeviceId();
        unsigned char bytes[kDeviceIdSize + 1] = {};
        // The index word has the interface in its high byte and the alternate setting in its low
        // byte: interface 1 with setting 2 gives 0x0102. A failure is negative and is caught by
        // the length test below.
        const int n
            = libusb_control_transfer(m_handle, kGetDeviceIdType, kGetDeviceId, uint16_t(m_found.configurationIndex),
                                      uint16_t((m_found.printer.interfaceNumber << 8) | m_found.alternateSetting),
                                      bytes, kDeviceIdSize, transferLimit(limit));
        // Two length bytes come first; fewer than one byte of text is no id.
        if (n < 3)
            return {};
        // The length comes from the bytes received, not from the two length bytes: 52 received
        // bytes give 50 characters of text.
        return std::string(reinterpret_cast<char *>(bytes) + 2, size_t(n - 2));
    }

    bool kernelDriverActive() override
    {
        // Only 1 means a bound driver. An error, or a platform that cannot tell, counts as no
        // driver.
        return libusb_kernel_driver_active(m_handle, m_found.printer.interfaceNumber) == 1;
    }

    // Also false when no driver was bound, since libusb reports that as an error.
    bool detachKernelDriver() override
    {
        const int result = libusb_detach_kernel_driver(m_handle, m_found.printer.interfaceNumber);
        if (result != 0) {
            m_error = result;
            return false;
        }
        // Remembered so that release() rebinds a driver only if it was unbound here.
        m_detached = true;
        return true;
    }

    // Busy is kept apart from other failures so that the caller can tell an interface in use from
    // one that does not work.
    Claim claim() override
    {
        const int result = libusb_claim_interface(m_handle, m_found.printer.interfaceNumber);
        if (result == LIBUSB_ERROR_BUSY) {
            m_error = result;
            return Claim::Busy;
        }
        if (result != 0) {
            m_error = result;
            return Claim::Failed;
        }
        // Set before the alternate setting is chosen, so release() gives the interface back even
        // if that step fails.
        m_claimed = true;
        // Only a setting other than 0 is requested. The endpoints found in the listing belong to
        // that setting, so transfers depend on it.
        if (m_found.alternateSetting != 0) {
            const int set
                = libusb_set_interface_alt_setting(m_handle, m_found.printer.interfaceNumber, m_found.alternateSetting);
            if (set != 0) {
                m_error = set;
                return Claim::Failed;
            }
        }
        return Claim::Claimed;
    }

    // Clears both flags, so a second call, such as the destructor's, does nothing.
    void release() override
    {
        if (m_claimed)
            libusb_release_interface(m_handle, m_found.printer.interfaceNumber);
        m_claimed = false;
        // The interface is given back first, because a driver cannot be bound to it while it is
        // still claimed.
        if (m_detached)
            libusb_attach_kernel_driver(m_handle, m_found.printer.interfaceNumber);
        m_detached = false;
    }

    // Succeeds only if all bytes went out. After a failure some of them may already have reached
    // the printer.
    bool write(const std::string &bytes, std::chrono::milliseconds limit) override
    {
        if (!m_claimed || m_found.bulkOut == 0) {
            m_error = LIBUSB_ERROR_NOT_SUPPORTED;
            return false;
        }
        // libusb takes a non-const buffer for both directions, so the bytes are copied first.
        std::string data = bytes;
        int sent = 0;
        const int result
            = libusb_bulk_transfer(m_handle, m_found.bulkOut, reinterpret_cast<unsigned char *>(data.data()),
                                   int(data.size()), &sent, transferLimit(limit));
        // A short transfer without an error code still counts as a failure and is recorded as an
        // I/O error.
        if (result != 0 || size_t(sent) != data.size()) {
            m_error = result != 0 ? result : LIBUSB_ERROR_IO;
            return false;
        }
        return true;
    }

    // Appends to out and leaves its earlier contents alone. True does not mean that data came, so
    // the caller has to check whether out grew.
    bool read(std::string &out, size_t maximum, std::chrono::milliseconds limit) override
    {
        if (!m_claimed || m_found.bulkIn == 0) {
            m_error = LIBUSB_ERROR_NOT_SUPPORTED;
            return false;
        }
        std::string buffer(maximum, '\0');
        int got = 0;
        const int result
            = libusb_bulk_transfer(m_handle, m_found.bulkIn, reinterpret_cast<unsigned char *>(buffer.data()),
                                   int(buffer.size()), &got, transferLimit(limit));
        // A timeout is no error here: the printer may have nothing to say, and bytes that came
        // before the limit are kept.
        if (result != 0 && result != LIBUSB_ERROR_TIMEOUT) {
            m_error = result;
            return false;
        }
        // Only the received part of the buffer is added: 12 bytes from a 512-byte read add 12,
        // without the zero padding.
        out.append(buffer, 0, size_t(std::clamp(got, 0, int(maximum))));
        return true;
    }

    // The code of the last recorded failure. A later success does not clear it, so it means
    // something only straight after a call that failed.
    int error() const override { return m_error; }

private:
    // usblp shows the id it read as the interface's ieee1284_id in sysfs.
    std::string driverDeviceId()
    {
        uint8_t ports[8];
        // The ports on the way from the root hub to the device. A root hub has none, and then
        // there is no name to build.
        const int depth = libusb_get_port_numbers(m_found.device, ports, int(std::size(ports)));
        if (depth <= 0)
            return {};
        std::string name = std::to_string(libusb_get_bus_number(m_found.device)) + "-";
        for (int i = 0; i < depth; ++i)
            name += (i ? "." : "") + std::to_string(ports[i]);
        // Completes the name of the interface in sysfs: bus 1, ports 2 and 4, configuration 1 and
        // interface 0 give 1-2.4:1.0.
        name
            += ":" + std::to_string(m_found.configurationValue) + "." + std::to_string(m_found.printer.interfaceNumber);
        std::ifstream in("/sys/bus/usb/devices/" + name + "/ieee1284_id", std::ios::binary);
        std::ostringstream text;
        // If the file cannot be opened nothing is copied, and the id comes out empty.
        text << in.rdbuf();
        std::string id = text.str();
        // The file may end in a newline or zero bytes, which are not part of the id.
        while (!id.empty() && (id.back() == '\n' || id.back() == '\0'))
            id.pop_back();
        return id;
    }

    // Owned by this object and closed in the destructor. An open handle also keeps its libusb
    // device alive, even after the bus frees its list.
    libusb_device_handle *m_handle;
    Found m_found;
    bool m_claimed = false;
    bool m_detached = false;
    int m_error = 0;
};

// Keeps the libusb context, the device list and the entries of the last listing. The entries point
// into the list, so both are always replaced together.
class LibusbBus : public Bus
{
public:
    ~LibusbBus() override
    {
        // The list belongs to the context, so it must be freed before the context ends.
        freeList();
        if (m_context)
            libusb_exit(m_context);
    }

    // Starts afresh on each call, so a printer unplugged since the last one drops out and its path
    // can no longer be opened.
    std::vector<PrinterInterface> printerInterfaces() override
    {
        // The entries hold pointers to devices of the old list, so they go before the list is
        // freed.
        m_found.clear();
        freeList();
        std::vector<PrinterInterface> out;
        if (!start())
            return out;
        // The count is negative on failure; the loop then does not run and the result is empty.
        const ssize_t count = libusb_get_device_list(m_context, &m_list);
        for (ssize_t i = 0; i < count; ++i)
            addPrinters(m_list[i]);
        for (const Found &found : m_found)
            out.push_back(found.printer);
        return out;
    }

    std::unique_ptr<PrinterDevice> open(const PrinterInterface &printer, int *error) override
    {
        // Only the path of the argument is used; the rest comes from the stored entry. Before the
        // first listing nothing matches.
        const auto found = std::find_if(m_found.begin(), m_found.end(),
                                        [&](const Found &f) { return f.printer.path == printer.path; });
        if (found == m_found.end()) {
            *error = LIBUSB_ERROR_NO_DEVICE;
            return nullptr;
        }
        libusb_device_handle *handle = nullptr;
        const int result = libusb_open(found->device, &handle);
        if (result != 0) {
            *error = result;
            return nullptr;
        }
        // The new device takes over the handle and gets its own copy of the entry.
        return std::make_unique<LibusbPrinterDevice>(handle, *found);
    }

private:
    // libusb starts at the first listing, so a probe of a printer that is
    // not on USB never touches the bus.
    bool start()
    {
        if (!m_started) {
            // Set before the attempt, so a failed start is not repeated and the bus stays empty
            // for its lifetime.
            m_started = true;
            if (libusb_init(&m_context) != 0)
                m_context = nullptr;
            else
                libusb_set_option(m_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
        }
        return m_context != nullptr;
    }

    void freeList()
    {
        // The second argument drops the list's reference to each device; those opened meanwhile
        // live on through their handles.
        if (m_list)
            libusb_free_device_list(m_list, 1);
        m_list = nullptr;
    }

    // Adds one entry for each printer interface of the device, so a device with two of them
    // appears twice. Descriptors that cannot be read leave the device out.
    void addPrinters(libusb_device *device)
    {
        libusb_device_descriptor descriptor {};
        if (libusb_get_device_descriptor(device, &descriptor) != 0)
            return;
        libusb_config_descriptor *config = nullptr;
        // A device that is not configured has no active configuration, so its first one is read
        // instead.
        if (libusb_get_active_config_descriptor(device, &config) != 0
            && libusb_get_config_descriptor(device, 0, &config) != 0)
            return;
        // GET_DEVICE_ID names the configuration by its index, not its value.
        int configurationIndex = 0;
        // Finds the index by comparing values: if the configuration in use has value 2 and is
        // second in the list, the index is 1. Without a match it stays 0.
        for (int index = 0; index < descriptor.bNumConfigurations; ++index) {
            libusb_config_descriptor *other = nullptr;
            if (libusb_get_config_descriptor(device, uint8_t(index), &other) != 0)
                continue;
            const bool same = other->bConfigurationValue == config->bConfigurationValue;
            libusb_free_config_descriptor(other);
            if (same) {
                configurationIndex = index;
                break;
            }
        }
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface &interface = config->interface[i];
            const libusb_interface_descriptor *best = nullptr;
            // Picks one alternate setting per interface. With protocols 1, 3 and 2 the ranks are
            // 2, 1 and 0, so the third wins; on a tie the earlier one stays.
            for (int a = 0; a < interface.num_altsetting; ++a) {
                const libusb_interface_descriptor &alt = interface.altsetting[a];
                if (alt.bInterfaceClass != kPrinterClass || alt.bInterfaceSubClass != kPrinterSubclass)
                    continue;
                if (!best || protocolRank(alt.bInterfaceProtocol) < protocolRank(best->bInterfaceProtocol))
                    best = &alt;
            }
            if (!best)
                continue;
            Found found;
            found.device = device;
            found.configurationIndex = configurationIndex;
            found.configurationValue = config->bConfigurationValue;
            found.alternateSetting = best->bAlternateSetting;
            found.serialIndex = descriptor.iSerialNumber;
            for (int e = 0; e < best->bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &endpoint = best->endpoint[e];
                // The low two bits give the transfer type; interrupt and other endpoints are
                // passed over.
                if ((endpoint.bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                // The top bit of the address is the direction: 0x81 goes to the bulk-in slot, 0x01
                // to bulk-out.
                uint8_t &slot = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? found.bulkIn : found.bulkOut;
                // The first endpoint of each direction is kept. 0 can stand for empty because
                // endpoint 0 is the control pipe and never a bulk one.
                if (slot == 0)
                    slot = endpoint.bEndpointAddress;
            }
            char path[32];
            // Bus, address and interface make the path unique within a listing. The address
            // changes when a device is plugged in again, so a path is no lasting name.
            std::snprintf(path, sizeof path, "usb:%03u:%03u:%d", unsigned(libusb_get_bus_number(device)),
                          unsigned(libusb_get_device_address(device)), int(best->bInterfaceNumber));
            found.printer.path = path;
            found.printer.vendorId = descriptor.idVendor;
            found.printer.productId = descriptor.idProduct;
            found.printer.interfaceNumber = best->bInterfaceNumber;
            found.printer.protocol = best->bInterfaceProtocol;
            m_found.push_back(std::move(found));
        }
        // The entries hold copied values only, so nothing points into the descriptor once it is
        // freed.
        libusb_free_config_descriptor(config);
    }

    bool m_started = false;
    libusb_context *m_context = nullptr;
    // Keeps the listed devices referenced, and so the pointers in m_found valid, until the next
    // listing.
    libusb_device **m_list = nullptr;
    std::vector<Found> m_found;
};

} // namespace

// Does not touch USB yet and never returns null; a libusb that cannot start shows only as an empty
// listing.
std::unique_ptr<Bus> openBus()
{
    return std::make_unique<LibusbBus>();
}

} // namespace tv::usb
