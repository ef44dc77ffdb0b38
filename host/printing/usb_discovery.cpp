/*
 * Finds the USB printer interface behind a print queue in two ways. UsbInterfaceForPort parses the
 * queue's URI and compares it with what each opened device reports; ScanDnpUsbDevices does without
 * a URI and searches the queue's names for a device's model. Both read the IEEE 1284 id through
 * ReadUsb1284Id and take it apart with Ieee1284Field. Devices that cannot be opened are passed
 * over, and an ambiguous result yields none rather than a guess. Nothing is kept between calls.
 */
#include "usb_discovery.h"

#include "dnp_supply.h"

#include <algorithm>
#include <cctype>

namespace tv::host {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    const char *const junk = " \t\r\n'\"";
    const size_t first = text.find_first_not_of(junk);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(junk) - first + 1);
}

bool sameText(const std::string &a, const std::string &b)
{
    return lowered(a) == lowered(b);
}

// Gives 0 to 15 in either case and -1 for anything else, which percentDecoded uses as its validity
// test.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the sign; otherwise the "%" is kept, as in "100%".
        // Decoded characters are not examined again, so "%2541" becomes "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What one opened device says of itself: its 1284 id and the serial number it reports apart from
// that id.
struct DeviceFacts
{
    std::string id;
    std::string serial;
};

// With a serial in the URI, that serial decides, compared with exact case against both places a
// device may give it. Without one, maker and model must both be present and equal in any case, and
// a URI that is not plain cannot match at all.
bool portMatches(const UsbDeviceUri &uri, const DeviceFacts &device)
{
    const std::string make = Ieee1284Field(device.id, {"MFG", "MANUFACTURER"});
    const std::string model = Ieee1284Field(device.id, {"MDL", "MODEL"});
    if (!uri.serial.empty()) {
        const std::string serial = Ieee1284Field(device.id, {"SN", "SERN", "SERIALNUMBER"});
        if (uri.serial != device.serial && uri.serial != serial)
            return false;
        // Serial numbers are unique only per maker: the model must not
        // contradict the URI's.
        return !uri.plain || model.empty() || uri.model.empty() || sameText(model, uri.model);
    }
    return uri.plain && !make.empty() && !model.empty() && sameText(make, uri.make) && sameText(model, uri.model);
}

} // namespace

std::string UsbPortOfPrinter(const std::string &deviceUri)
{
    const size_t colon = deviceUri.find(':');
    if (colon == std::string::npos)
        return {};
    const std::string scheme = lowered(deviceUri.substr(0, colon));
    // The length test demands something before the suffix: "abc+usb" counts, a bare "+usb" does
    // not.
    const bool usb = scheme == "usb" || (scheme.size() > 4 && scheme.compare(scheme.size() - 4, 4, "+usb") == 0);
    return usb ? deviceUri : std::string();
}

std::optional<UsbDeviceUri> ParseUsbDeviceUri(const std::string &uri)
{
    if (UsbPortOfPrinter(uri).empty())
        return std::nullopt;
    const size_t schemeEnd = uri.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    UsbDeviceUri out;
    out.plain = lowered(uri.substr(0, schemeEnd)) == "usb";
    const std::string rest = uri.substr(schemeEnd + 3);
    const size_t query = rest.find('?');
    const std::string place = rest.substr(0, query);
    const size_t slash = place.find('/');
    // Split first and decoded afterwards, so an escaped "/" or "&" inside a value is not mistaken
    // for a separator.
    out.make = percentDecoded(place.substr(0, slash));
    if (slash != std::string::npos)
        out.model = percentDecoded(place.substr(slash + 1));
    if (query != std::string::npos) {
        const std::string parameters = rest.substr(query + 1);
        size_t start = 0;
        // Ends even when the parameters are empty or end in "&": the last piece sets end to the
        // size, which puts start one past it. Parameters other than serial are ignored, and a
        // repeated serial overwrites the earlier one.
        while (start <= parameters.size()) {
            size_t end = parameters.find('&', start);
            if (end == std::string::npos)
                end = parameters.size();
            const std::string parameter = parameters.substr(start, end - start);
            if (parameter.rfind("serial=", 0) == 0)
                out.serial = percentDecoded(parameter.substr(7));
            start = end + 1;
        }
    }
    return out;
}

std::string Ieee1284Field(const std::string &id, std::initializer_list<const char *> keys)
{
    // The keys form the outer loop, so their order sets the preference, not the order of fields in
    // the id: with {"MDL", "MODEL"}, "MODEL:B;MDL:A;" gives "A". A key found with an empty value
    // ends the search with an empty result.
    for (const char *wanted : keys) {
        size_t start = 0;
        while (start < id.size()) {
            size_t end = id.find(';', start);
            if (end == std::string::npos)
                end = id.size();
            const std::string field = id.substr(start, end - start);
            start = end + 1;
            const size_t colon = field.find(':');
            if (colon != std::string::npos && sameText(trimmed(field.substr(0, colon)), wanted))
                return trimmed(field.substr(colon + 1));
        }
    }
    return {};
}

// Lower case because the scan looks for it inside a lowered hint.
std::string ModelFrom1284Id(const std::string &id)
{
    return lowered(Ieee1284Field(id, {"MDL", "MODEL"}));
}

// Never empty: with neither field present the result is a single space, so a missing id has to be
// tested on the id itself.
std::string MakeAndModelOf1284Id(const std::string &id)
{
    return Ieee1284Field(id, {"MFG", "MANUFACTURER"}) + " " + Ieee1284Field(id, {"MDL", "MODEL"});
}

std::string ReadUsb1284Id(usb::PrinterDevice &device, const DnpTimeLimits &limits)
{
    return device.deviceId(limits.deviceId);
}

std::optional<usb::PrinterInterface> UsbInterfaceForPort(usb::Bus &bus,
                                                         const std::vector<usb::PrinterInterface> &interfaces,
                                                         const std::string &port, const DnpTimeLimits &limits)
{
    const auto uri = ParseUsbDeviceUri(port);
    if (!uri)
        return std::nullopt;
    std::optional<usb::PrinterInterface> found;
    int matches = 0;
    // Goes through every interface even after a match, since only the full count shows whether the
    // match is unique.
    for (const auto &printer : interfaces) {
        int error = 0;
        const auto device = bus.open(printer, &error);
        if (!device)
            continue;
        const DeviceFacts facts {ReadUsb1284Id(*device, limits), device->serialNumber()};
        if (portMatches(*uri, facts)) {
            found = printer;
            ++matches;
        }
    }
    // Two devices the URI fits equally (same model, no serial) cannot be
    // told apart; asking either might report the other queue's media.
    return matches == 1 ? found : std::nullopt;
}

std::optional<usb::PrinterInterface> ScanDnpUsbDevices(usb::Bus &bus,
                                                       const std::vector<usb::PrinterInterface> &interfaces,
                                                       const std::string &hint, const DnpTimeLimits &limits)
{
    const std::string lowerHint = lowered(hint);
    std::vector<usb::PrinterInterface> candidates;
    std::vector<usb::PrinterInterface> matches;
    for (const auto &printer : interfaces) {
        int error = 0;
        const auto device = bus.open(printer, &error);
        if (!device)
            continue;
        const std::string id = ReadUsb1284Id(*device, limits);
        // Only the device's own maker and model words count: a Citizen
        // label printer is not asked because its maker also makes photo
        // printers.
        if (id.empty() || !NamesDnpDevice(MakeAndModelOf1284Id(id)))
            continue;
        SupplyDiagLog("DNP/USB scan: id='" + DnpLogText(id) + "'");
        candidates.push_back(printer);
        const std::string model = ModelFrom1284Id(id);
        // An empty model would be found in any hint, so it is ruled out first. With "ds620" and
        // "ds40" attached, the hint "DS620 Front" matches just the first.
        if (!model.empty() && model.size() <= lowerHint.size() && lowerHint.find(model) != std::string::npos)
            matches.push_back(printer);
    }
    // A single named device wins. Otherwise a lone candidate is taken even if the hint does not
    // mention it; two devices of the same model leave two candidates and give none.
    if (matches.size() == 1)
        return matches.front();
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

} // namespace tv::host
