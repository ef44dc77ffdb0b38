/*
 * Turns the paper and options chosen for a printer into a small text record and back, keeps such
 * records in QSettings, and works out which choices a job starts from. The paths meet in
 * deviceModeFor: it takes the caller's bytes or the stored ones, decodeDeviceMode checks them, and
 * usableOn then drops what the live queue no longer offers. Where no record passes, queueDefaults
 * supplies one built from the queue itself. Records are plain lines of key=value, so the encoder
 * refuses whatever would shift a line or a key on the way back.
 */
#include "device_mode.h"

#include "host/base/host_log.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <string_view>

namespace tv::host {

namespace {

constexpr std::string_view kMagic = "TVDEVMODE ";
constexpr std::string_view kVersion = "1";
const char *const kDefaultPrinterKey = "defaultPrinter";

// The store and the lookup both build their key here; if they differed, a saved choice would not
// be found again.
QString deviceModeKey(const std::string &printer)
{
    return QStringLiteral("deviceModes/") + QString::fromStdString(printer);
}

bool hasLineBreak(const std::string &text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

// A P1 printer with media m and option a=b becomes the lines "TVDEVMODE 1", "printer=P1",
// "media=m" and "option.a=b". A real record is never empty, as it holds at least the first line,
// so an empty result can stand for refusal.
std::vector<uint8_t> encodeDeviceMode(const DeviceMode &mode)
{
    std::string text = std::string(kMagic) + std::string(kVersion) + "\n";
    auto line = [&text](const std::string &key, const std::string &value) { text += key + "=" + value + "\n"; };
    if (hasLineBreak(mode.printer) || hasLineBreak(mode.media))
        return {};
    line("printer", mode.printer);
    line("media", mode.media);
    // One unfit option voids the whole record instead of being left out. The decoder splits at the
    // first '=', so a name may not contain one while a value may; an empty name would give the key
    // "option.", which the decoder rejects.
    for (const auto &option : mode.options) {
        if (option.name.empty() || hasLineBreak(option.name) || hasLineBreak(option.value)
            || option.name.find('=') != std::string::npos)
            return {};
        line("option." + option.name, option.value);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<DeviceMode> decodeDeviceMode(const std::vector<uint8_t> &bytes, const std::string &printer,
                                           std::string *why)
{
    auto refuse = [why](const char *reason) -> std::optional<DeviceMode> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A view, not a copy: it holds only while bytes lives. The size test that follows also covers
    // an empty vector, so back() has a character to read.
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (text.size() < kMagic.size() || text.substr(0, kMagic.size()) != kMagic)
        return refuse(text.size() < kMagic.size() ? "too short" : "not a device mode record");
    // Every line, the last one too, ends in a line break: a record cut short
    // shows as a last line without one.
    if (text.back() != '\n')
        return refuse("too short");
    // The text ends in a line break and the magic does not, so rest has at least that break and
    // the find below succeeds.
    std::string_view rest = text.substr(kMagic.size());
    size_t end = rest.find('\n');
    if (rest.substr(0, end) != kVersion)
        return refuse("of another version");
    rest.remove_prefix(end + 1);

    DeviceMode mode;
    bool sawPrinter = false;
    // Each pass takes one whole line, so rest is either empty or still ends in a line break, and
    // end is never npos. A repeated printer or media line overwrites the earlier one, while
    // repeated options are all kept in order. A blank line has no '=' and makes the record
    // malformed.
    while (!rest.empty()) {
        end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return refuse("malformed");
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        if (key == "printer") {
            mode.printer = value;
            sawPrinter = true;
        } else if (key == "media") {
            mode.media = value;
        } else if (key.substr(0, 7) == "option." && key.size() > 7) {
            mode.options.push_back({std::string(key.substr(7)), value});
        } else {
            return refuse("malformed");
        }
    }
    // Tells a missing printer line from one with an empty name, which goes on to the comparison
    // below.
    if (!sawPrinter)
        return refuse("malformed");
    if (mode.printer != printer)
        return refuse("for another printer");
    return mode;
}

// The result takes its name from the destination, not from the record. Dropped media stays empty,
// which means the queue's default, so one outdated choice does not cost the user the others.
DeviceMode usableOn(const DeviceMode &mode, const print::Destination &destination)
{
    DeviceMode out;
    out.printer = destination.name();
    const auto &media = destination.media();
    if (!mode.media.empty()) {
        if (std::any_of(media.begin(), media.end(), [&](const print::Media &m) { return m.keyword == mode.media; }))
            out.media = mode.media;
        else
            hostLog(LogTag::Debug, "device mode: %s no longer lists paper %s; using its default",
                    destination.name().c_str(), mode.media.c_str());
    }
    for (const auto &option : mode.options) {
        if (destination.supports(option.name, option.value))
            out.options.push_back(option);
        else
            hostLog(LogTag::Debug, "device mode: %s no longer supports %s=%s; dropped", destination.name().c_str(),
                    option.name.c_str(), option.value.c_str());
    }
    return out;
}

DeviceMode queueDefaults(const print::Destination &destination)
{
    DeviceMode mode;
    mode.printer = destination.name();
    mode.media = destination.defaultMedia().keyword;
    // Options for which the queue states no default are left out, so the job does not send them
    // with an empty value.
    for (const auto &option : destination.choosableOptions()) {
        if (!option.defaultValue.empty())
            mode.options.push_back({option.name, option.defaultValue});
    }
    return mode;
}

DeviceMode deviceModeFor(const print::Destination &destination, const std::vector<uint8_t> *callerBytes,
                         std::string *source)
{
    auto from = [source](const char *name, DeviceMode mode) {
        if (source)
            *source = name;
        return mode;
    };
    // Null and empty caller bytes both mean that no record was given, and only then is the stored
    // choice consulted. Bytes that are given but refused lead straight to the queue's defaults.
    if (callerBytes && !callerBytes->empty()) {
        std::string why;
        if (auto mode = decodeDeviceMode(*callerBytes, destination.name(), &why))
            return from("caller_options", usableOn(*mode, destination));
        hostLog(LogTag::Debug, "device mode: the given record (%zu bytes) is %s; using the queue's defaults",
                callerBytes->size(), why.c_str());
        return from("system_default", queueDefaults(destination));
    }
    const auto stored = storedDeviceMode(destination.name());
    if (!stored.empty()) {
        std::string why;
        if (auto mode = decodeDeviceMode(stored, destination.name(), &why))
            return from("stored_choice", usableOn(*mode, destination));
        hostLog(LogTag::Debug, "device mode: the stored record for %s is %s; using the queue's defaults",
                destination.name().c_str(), why.c_str());
    }
    return from("system_default", queueDefaults(destination));
}

std::string storedDefaultPrinter()
{
    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
    return settings.value(QString::fromLatin1(kDefaultPrinterKey)).toString().toStdString();
}

void storeDefaultPrinter(const std::string &printer)
{
    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
    settings.setValue(QString::fromLatin1(kDefaultPrinterKey), QString::fromStdString(printer));
}

// With nothing stored the value converts to an empty array, which deviceModeFor takes as no choice
// and passes over without logging a refusal.
std::vector<uint8_t> storedDeviceMode(const std::string &printer)
{
    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
    const QByteArray bytes = settings.value(deviceModeKey(printer)).toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A mode that cannot be encoded is not written, so the record stored earlier for that printer
// stays in force.
void storeDeviceMode(const DeviceMode &mode)
{
    const auto bytes = encodeDeviceMode(mode);
    if (bytes.empty())
        return;
    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
    settings.setValue(deviceModeKey(mode.printer),
                      QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

// A chosen queue that is gone is only passed over, not erased from the settings, so the choice
// applies again once the queue is back.
std::string effectiveDefaultPrinter(print::Server &server)
{
    const std::string chosen = storedDefaultPrinter();
    if (!chosen.empty() && server.destination(chosen))
        return chosen;
    return server.defaultQueue();
}

} // namespace tv::host
