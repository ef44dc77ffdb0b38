/*
 * Finds out how much ribbon, paper or other supply a printer has left and turns the answer into a
 * reply map. The handler queues a task, which probes the printer and returns null when the probe
 * brings nothing useful. ProbeSupplyLevels passes one SupplyReading through the sources in turn,
 * and each later source runs only while that reading is not yet useful. Print server attributes
 * are first rewritten as path and value entries, so ApplyBidiResponse can take marker and supply
 * data alike. A busy printer is read from the attributes already fetched and gets no further
 * query.
 */
#include "supply_levels.h"

#include "common/numbers.h"
#include "dnp_supply.h"
#include "host/pools/task_pool.h"

#include <algorithm>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

using Attributes = std::vector<print::Attribute>;

const print::Attribute *find(const Attributes &attributes, const char *name)
{
    for (const auto &attribute : attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

// An absent attribute or an index past its end gives nullopt, which lets callers tell "not
// reported" from a reported 0.
std::optional<int> intOf(const Attributes &attributes, const char *name, size_t index = 0)
{
    const auto *attribute = find(attributes, name);
    if (!attribute || index >= attribute->integers.size())
        return std::nullopt;
    return attribute->integers[index];
}

std::string textOf(const Attributes &attributes, const char *name, size_t index = 0)
{
    const auto *attribute = find(attributes, name);
    return attribute && index < attribute->texts.size() ? attribute->texts[index] : std::string();
}

// Returns a reference into the attributes, which must therefore outlive it. The static empty list
// gives the reference something lasting to point to when the attribute is absent.
const std::vector<std::string> &textsOf(const Attributes &attributes, const char *name)
{
    static const std::vector<std::string> none;
    const auto *attribute = find(attributes, name);
    return attribute ? attribute->texts : none;
}

// Compares beginnings because IPP reasons may carry a severity suffix: "media-empty" also matches
// "media-empty-error" and "media-empty-warning".
bool hasReason(const Attributes &attributes, const char *prefix)
{
    const auto &reasons = textsOf(attributes, "printer-state-reasons");
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const std::string &reason) { return reason.rfind(prefix, 0) == 0; });
}

BidiEntry intEntry(std::string path, int32_t value)
{
    BidiEntry entry;
    entry.path = std::move(path);
    entry.type = BidiType::Int;
    entry.intValue = value;
    return entry;
}

BidiEntry textEntry(std::string path, std::string text)
{
    BidiEntry entry;
    entry.path = std::move(path);
    entry.type = BidiType::String;
    entry.text = std::move(text);
    return entry;
}

// Ribbons, films and paper rolls count prints; a high level of such a
// marker is its capacity, not a percent threshold.
bool countsPrints(const std::string &markerType)
{
    // The word may stand anywhere in the type but must be in lower case: "wax-ribbon" counts
    // prints, "toner" does not.
    for (const char *word : {"ribbon", "film", "paper", "media"}) {
        if (markerType.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Values of the IPP printer-state attribute, in which 3 means idle.
constexpr int kState_Processing = 4;
constexpr int kState_Stopped = 5;

std::string attributeText(const print::Attribute &attribute)
{
    // Octet strings can hold arbitrary bytes, so they are logged as a length and a hex preview
    // instead of as text.
    if (attribute.syntax != "octetString")
        return attribute.shown;
    std::string out;
    for (const auto &value : attribute.texts) {
        if (!out.empty())
            out += ",";
        out += "hex[" + num::formatInt(value.size()) + "] "
            + HexPreview(reinterpret_cast<const unsigned char *>(value.data()), value.size(), 96);
    }
    return out;
}

// The values the server keeps for the queue from what its backend last
// reported; cheap, so a busy printer is read this way too.
void ReadRemainPaper(const Attributes &attributes, SupplyReading &reading, bool live)
{
    // The live flag changes only the log wording; both cases read the attributes the caller has
    // already fetched.
    if (!live)
        SupplyDiagLog("RemainPaper: printer busy; reading the cached copy only.");
    const auto *levels = find(attributes, "marker-levels");
    if (!levels) {
        SupplyDiagLog("RemainPaper: not present (no marker-levels)");
    } else {
        SupplyDiagLog(
            std::string("RemainPaper (") + (live ? "live" : "cached") + "): "
            + HexPreview(reinterpret_cast<const unsigned char *>(levels->shown.data()), levels->shown.size(), 96));
        const auto entries = markerEntries(attributes);
        SupplyDiagLog("RemainPaper: markers=" + num::formatInt(levels->integers.size()));
        ApplyBidiResponse(entries, reading);
    }
    // An empty ribbon or paper tray outranks the last count the backend
    // reported.
    if (hasReason(attributes, "media-empty")) {
        // Has to come after the marker entries are applied, or their count would replace this
        // zero. It also works for a queue without marker-levels.
        SupplyDiagLog("RemainPaper: media-empty reported; remaining=0");
        reading.remaining = 0;
        reading.remainingKnown = true;
    }
}

void DumpPrinterDiagnostics(const Attributes &attributes)
{
    SupplyDiagLog("GetPrinter2: status=" + num::formatInt(intOf(attributes, "printer-state").value_or(0))
                  + " jobs=" + num::formatInt(intOf(attributes, "queued-job-count").value_or(0)) + " comment='"
                  + textOf(attributes, "printer-info") + "'");
    SupplyDiagLog("---- printer-data dump ----");
    for (const auto &attribute : attributes)
        SupplyDiagLog("    (" + attribute.syntax + ") " + attribute.name + " = " + attributeText(attribute));
    SupplyDiagLog("---- end printer-data dump ----");
}

// Asked afresh: what a device reports of its supplies, and the queue's
// state message, which drivers use for counts.
void BidiQueryConsumables(print::Server &server, const std::string &name, SupplyReading &reading)
{
    Attributes answer;
    // Asks for three attributes only. A status other than 0 is logged and leaves the reading as it
    // was.
    const int status = server.printerAttributes(
        name, {"printer-supply", "printer-supply-description", "printer-state-message"}, &answer);
    const auto entries = supplyEntries(answer);
    std::string line = "GetAll printer-supply printer-state-message -> rc=" + num::formatInt(status);
    line += status == 0 ? " count=" + num::formatInt(entries.size()) : std::string(" (no response)");
    SupplyDiagLog(line);
    if (status == 0)
        ApplyBidiResponse(entries, reading);
}

// Gives "120/400" when both counts are known, "120/?" when only the remaining one is, and "-" when
// neither is.
std::string countsText(const SupplyReading &reading)
{
    if (reading.totalKnown)
        return num::formatInt(reading.remaining) + "/" + num::formatInt(reading.total);
    if (reading.remainingKnown)
        return num::formatInt(reading.remaining) + "/?";
    return "-";
}

} // namespace

// The marker attributes are parallel lists joined by index, and marker-levels sets how many
// markers there are. A marker "Ribbon" of type "ribbon" with level 50 and high level 400 gives
// Ribbon.Level 50 and Ribbon.MaxCapacity 400 under \Printer.Consumables. The other lists may be
// shorter; what they lack is left out.
std::vector<BidiEntry> markerEntries(const Attributes &attributes)
{
    std::vector<BidiEntry> out;
    const auto *levels = find(attributes, "marker-levels");
    if (!levels)
        return out;
    const auto &names = textsOf(attributes, "marker-names");
    const auto &types = textsOf(attributes, "marker-types");
    const auto &messages = textsOf(attributes, "marker-message");
    for (size_t i = 0; i < levels->integers.size(); ++i) {
        // A marker without a name is numbered from 1, so the first becomes "Marker1". The name
        // serves the path only; no Name entry is made for it.
        const std::string marker = i < names.size() ? names[i] : "Marker" + num::formatInt(i + 1);
        const std::string base = "\\Printer.Consumables." + marker;
        const std::string type = i < types.size() ? types[i] : std::string();
        const int level = levels->integers[i];
        if (level >= 0 && level <= 100)
            out.push_back(intEntry(base + ".Level", level));
        // A high level of 100 is kept for a ribbon but dropped for toner, where it may be a
        // percentage; 400 is kept for either, as no percentage goes that high.
        if (auto high = intOf(attributes, "marker-high-levels", i); high && (*high > 100 || countsPrints(type)))
            out.push_back(intEntry(base + ".MaxCapacity", *high));
        if (i < names.size())
            out.push_back(textEntry(base + ".Name", names[i]));
        if (!type.empty())
            out.push_back(textEntry(base + ".Type", type));
        if (i < messages.size())
            out.push_back(textEntry(base + ".Message", messages[i]));
    }
    return out;
}

// Splits each supply value into key=value fields and numbers the supplies from 1.
// "type=ribbon;maxcapacity=400;level=120;unit=prints;" gives Supply1.Remaining 120,
// Supply1.MaxCapacity 400 and Supply1.Type "ribbon". With unit=percent and level=30 it would give
// Supply1.Level 30 and no capacity.
std::vector<BidiEntry> supplyEntries(const Attributes &attributes)
{
    std::vector<BidiEntry> out;
    const auto &supplies = textsOf(attributes, "printer-supply");
    const auto &descriptions = textsOf(attributes, "printer-supply-description");
    for (size_t i = 0; i < supplies.size(); ++i) {
        const std::string base = "\\Printer.Consumables.Supply" + num::formatInt(i + 1);
        std::string type;
        std::string unit;
        std::optional<int32_t> level;
        std::optional<int32_t> capacity;
        size_t start = 0;
        const std::string &value = supplies[i];
        while (start < value.size()) {
            size_t end = value.find(';', start);
            // The last field need not end in a semicolon; start then moves past the end of the
            // value, which stops the loop.
            if (end == std::string::npos)
                end = value.size();
            const std::string part = value.substr(start, end - start);
            start = end + 1;
            const size_t eq = part.find('=');
            // Pieces without "=" are skipped, and so are keys other than the four below, so
            // additional fields do no harm.
            if (eq == std::string::npos)
                continue;
            const std::string key = part.substr(0, eq);
            const std::string field = part.substr(eq + 1);
            if (key == "type")
                type = field;
            else if (key == "unit")
                unit = field;
            else if (key == "level")
                level = num::parseInt<int32_t>(field);
            else if (key == "maxcapacity")
                capacity = num::parseInt<int32_t>(field);
        }
        // Negative levels and capacities stand for "unknown" or "some left".
        if (level && *level >= 0)
            out.push_back(intEntry(base + (unit == "percent" ? ".Level" : ".Remaining"), *level));
        // The unit is looked at only after the whole value is split, because it may come after the
        // level and capacity it applies to. A capacity of 0 is dropped along with negative ones.
        if (capacity && *capacity > 0 && unit != "percent")
            out.push_back(intEntry(base + ".MaxCapacity", *capacity));
        if (i < descriptions.size())
            out.push_back(textEntry(base + ".Description", descriptions[i]));
        if (!type.empty())
            out.push_back(textEntry(base + ".Type", type));
    }
    // The state message belongs to the queue, not to a supply, so it is added once and even when
    // no supply is listed.
    const std::string message = textOf(attributes, "printer-state-message");
    if (!message.empty())
        out.push_back(textEntry("\\Printer.Status.Message", message));
    return out;
}

// Returns true only when the reading ended up useful. On false the caller should ignore the
// reading: the printer may be unreachable, offline, busy with nothing to read, or silent about its
// supplies.
bool ProbeSupplyLevels(const std::string &name, SupplyReading &reading, usb::Bus &bus)
{
    auto server = print::connectServer();
    Attributes attributes;
    // A missing connection is given status -1 and so shares the failure path of a refused query.
    const int status = server ? server->printerAttributes(name, {"all"}, &attributes) : -1;
    if (status != 0) {
        SupplyDiagLog("OpenPrinter failed for '" + name + "' err=" + num::formatInt(status), true);
        return false;
    }
    SupplyDiagLog("==== Supply probe: " + name + " ====", true);

    const int state = intOf(attributes, "printer-state").value_or(0);
    // A queue that does not report this attribute counts as accepting jobs, so its absence alone
    // does not end the probe.
    const bool accepting = intOf(attributes, "printer-is-accepting-jobs").value_or(1) != 0;
    if (state == kState_Stopped || !accepting || hasReason(attributes, "offline")) {
        SupplyDiagLog("Printer offline/unavailable; not reporting a count.");
        return false;
    }

    const std::string driver = textOf(attributes, "printer-make-and-model");
    SupplyDiagLog("driver='" + driver + "'");
    // Waiting jobs count as busy even when the state is not processing, since printing may start
    // while a device query runs.
    const bool busy = intOf(attributes, "queued-job-count").value_or(0) > 0 || state == kState_Processing;

    // The queue name and the driver are tested together, so a renamed queue is still recognised by
    // its driver. A busy printer of this kind leaves before its USB device is queried, and its
    // marker values are not read either.
    if (IsDnpCitizenName(name + " " + driver)) {
        if (busy) {
            SupplyDiagLog("DNP/Citizen: busy printing; keeping the previous reading.");
            return false;
        }
        QueryDnpSupply({name, driver, textOf(attributes, "device-uri")}, reading, bus, dnpTimeLimits());
    }
    if (!reading.useful())
        ReadRemainPaper(attributes, reading, !busy);
    // Stops here because the last source asks the device side afresh. A busy printer whose markers
    // gave something useful passes on to the result.
    if (busy && !reading.useful()) {
        SupplyDiagLog("Busy printing; skipping the Bidi probe, keeping the previous reading.");
        return false;
    }
    // Logged before the last query, so the dump holds what the first fetch returned, and only for
    // printers that have told nothing so far.
    if (!reading.useful())
        DumpPrinterDiagnostics(attributes);
    if (!reading.useful())
        BidiQueryConsumables(*server, name, reading);

    // A total is accepted only if it can contain the remaining count. With 120 remaining, a total
    // of 400 becomes known; with 450 remaining it is reset to 0 and not reported, unless a source
    // had already set totalKnown.
    if (reading.remainingKnown && reading.total > 0 && reading.total >= reading.remaining)
        reading.totalKnown = true;
    if (!reading.totalKnown)
        reading.total = 0;
    SupplyDiagLog(std::string("Result: useful=") + (reading.useful() ? "yes" : "no")
                  + " level=" + (reading.levelKnown ? num::formatInt(reading.level) : std::string("-"))
                  + " counts=" + countsText(reading) + " name='" + reading.name + "'");
    return reading.useful();
}

// Puts in only what is known, so a missing key means "not reported" while a remaining value of 0
// means empty. The printer name and the time are in every map.
EncodableValue SupplyReplyMap(const std::string &name, const SupplyReading &reading)
{
    EncodableMap map {{EncodableValue("printerName"), EncodableValue(name)}};
    if (reading.levelKnown)
        map[EncodableValue("level")] = EncodableValue(reading.level);
    if (reading.remainingKnown)
        map[EncodableValue("remaining")] = EncodableValue(reading.remaining);
    if (reading.totalKnown)
        map[EncodableValue("total")] = EncodableValue(reading.total);
    if (!reading.name.empty())
        map[EncodableValue("name")] = EncodableValue(reading.name);
    if (!reading.type.empty())
        map[EncodableValue("type")] = EncodableValue(reading.type);
    if (!reading.message.empty())
        map[EncodableValue("message")] = EncodableValue(reading.message);
    map[EncodableValue("changeTimeMillis")] = EncodableValue(NowMillis());
    return EncodableValue(std::move(map));
}

// Null stands for every case without a reading, an empty name included, which is answered before a
// bus is opened.
EncodableValue GetSupplyLevelsTask(const std::string &name)
{
    if (name.empty())
        return EncodableValue();
    SupplyReading reading;
    const auto bus = usb::openBus();
    if (!ProbeSupplyLevels(name, reading, *bus))
        return EncodableValue();
    return SupplyReplyMap(name, reading);
}

// The name is moved into the task because the arguments are only borrowed for this call and the
// task may run later. Arguments that are not a string become an empty name, for which the task
// returns null rather than an error.
void HandleGetPrinterSupplyLevels(const EncodableValue &arguments, channels::Reply reply, TaskPools &pools)
{
    const std::string *text = arguments.getIf<std::string>();
    std::string name = text ? *text : std::string();
    pools.enqueueGeneralTask(std::move(reply), [name = std::move(name)] { return GetSupplyLevelsTask(name); });
}

} // namespace tv::host
