// The DNP/Citizen status commands against a simulated printer, and the
// search for a queue's USB device on a fake bus. Every wait is cut short
// (kLimits), so a device that never answers costs a fraction of a second.

#include "fake_usb_bus.h"
#include "host/printing/dnp_status.h"
#include "host/printing/dnp_supply.h"
#include "host/printing/supply_levels.h"
#include "host/printing/usb_discovery.h"
#include "simulated_dnp_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tv::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using std::chrono::milliseconds;
using testing::DnpAnswer;
using testing::FakeUsbBus;
using testing::FakeUsbPrinter;
using testing::SimulatedDnpDevice;
using Lines = std::vector<std::string>;

// The longest of these waits is 300 ms, and the delays in the cases depend on that: a reply held
// back 60 ms has to arrive in time, while an id held back 400 ms and a reply held back 900 ms have
// to come too late. Check those delays before changing a limit.
const DnpTimeLimits kLimits {milliseconds(300), milliseconds(300), milliseconds(200), milliseconds(5)};

// The diagnostics file is emptied before each case; what the case wrote
// follows the marker line.
void startDiag()
{
    // The marker text has to stay the same as the one diagLines() strips, or each exact comparison
    // of lines would find one line too many.
    SupplyDiagLog("-- case", true);
}

// Reads the whole file and cuts it at CR LF pairs. A last piece without a line end still counts as
// a line, and a missing or empty file gives an empty list.
Lines diagLines()
{
    // Binary mode keeps CR LF as two bytes on every platform, as the search below looks for that
    // pair.
    std::ifstream in(supplyDiagPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Lines lines;
    const std::string all = text.str();
    for (size_t at = 0; at < all.size();) {
        // Without a further line end this is npos; the length end - at is then larger than what is
        // left, and substr stops at the end of the text.
        const size_t end = all.find("\r\n", at);
        lines.push_back(all.substr(at, end - at));
        // Steps over the two bytes of the line end, or leaves the loop after an unfinished last
        // line.
        at = end == std::string::npos ? all.size() : end + 2;
    }
    // Only a marker in first place is dropped. The same text further down would stay and make the
    // comparison fail.
    if (!lines.empty() && lines.front() == "-- case")
        lines.erase(lines.begin());
    return lines;
}

// Matches whole lines only, so a line with anything before or after the expected text does not
// count.
bool hasLine(const Lines &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used for failure messages, where the lines are easier to read one below the other.
std::string joined(const Lines &lines)
{
    std::string out;
    for (const auto &line : lines)
        out += line + "\n";
    return out;
}

// The reply map without its time stamp.
EncodableValue replyOf(const SupplyReading &reading)
{
    // The queue name "Q" has to be the one mapOf() fills in, since the two maps are compared as a
    // whole.
    EncodableValue map = SupplyReplyMap("Q", reading);
    // The stamp differs from run to run, so only its presence and its 64-bit type are checked
    // before it is taken out.
    EXPECT_TRUE(map.find("changeTimeMillis") && map.find("changeTimeMillis")->getIf<int64_t>());
    map.getIf<EncodableMap>()->erase(EncodableValue("changeTimeMillis"));
    return map;
}

// Builds the expected reply. As the comparison covers the whole map, a key left out here has to be
// missing from the real reply too: a row without "level" demands that no level is reported.
EncodableValue mapOf(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    EncodableMap map {{EncodableValue("printerName"), EncodableValue("Q")}};
    for (const auto &[key, value] : entries)
        map[EncodableValue(key)] = value;
    return EncodableValue(std::move(map));
}

// The layout is ESC P, 6 characters of command, 16 of argument and 8 blanks: 2 + 6 + 16 + 8 = 32.
// Short fields are filled with blanks and long ones cut, so STATUS7 becomes STATUS and the 20
// letters A to T end at P.
TEST(DnpStatusCommand, IsThirtyTwoBytesWithCutNamesAndArguments)
{
    struct Row
    {
        const char *command;
        const char *argument;
        std::string bytes;
    };
    // The hex escape \x1b ends before the P because P is no hex digit; a command text starting
    // with A to F right after it would be swallowed.
    const Row rows[] = {
        {"INFO", "MQTY", std::string("\x1bPINFO  MQTY            ") + "        "},
        {"INFO", "MEDIA_OFFSET", std::string("\x1bPINFO  MEDIA_OFFSET    ") + "        "},
        {"STATUS7", "MQTY", std::string("\x1bPSTATUSMQTY            ") + "        "},
        {"INFO", "ABCDEFGHIJKLMNOPQRST", std::string("\x1bPINFO  ABCDEFGHIJKLMNOP") + "        "},
        {"", "", std::string("\x1bP") + std::string(30, ' ')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.command) + "/" + row.argument);
        const std::string command = DnpStatusCommand(row.command, row.argument);
        EXPECT_EQ(command.size(), 32u);
        EXPECT_EQ(command, row.bytes);
    }
}

TEST(DnpTimeLimits, DefaultsAreThePrintersPaceAndTheEnvironmentCapsThem)
{
    // The variable may be set in the shell that runs the tests, so the defaults can be checked
    // only after it is removed.
    unsetenv(kDnpTimeLimitEnv);
    DnpTimeLimits limits = dnpTimeLimits();
    EXPECT_EQ(limits.write, milliseconds(3000));
    EXPECT_EQ(limits.reply, milliseconds(3000));
    EXPECT_EQ(limits.deviceId, milliseconds(2000));
    EXPECT_EQ(limits.pause, milliseconds(30));

    // One value lowers three different limits: 3000, 3000 and 2000 all become 250. The pause stays
    // at 30 ms, which is below 250 already.
    setenv(kDnpTimeLimitEnv, "250", 1);
    limits = dnpTimeLimits();
    EXPECT_EQ(limits.write, milliseconds(250));
    EXPECT_EQ(limits.reply, milliseconds(250));
    EXPECT_EQ(limits.deviceId, milliseconds(250));
    EXPECT_EQ(limits.pause, milliseconds(30));

    setenv(kDnpTimeLimitEnv, "no", 1);
    EXPECT_EQ(dnpTimeLimits().reply, milliseconds(3000)) << "a value that is not a number is ignored";
    // The environment belongs to the whole process, so the value is removed again or later cases
    // in the same run would see it.
    unsetenv(kDnpTimeLimitEnv);
}

// ReadMedia over the simulated printer: what it asks, what the channel then
// answers, and the diagnostics lines.
TEST(DnpReadMedia, ThePrintersAnswersBecomeTheReply)
{
    struct Row
    {
        const char *tag;
        // The model text decides whether MEDIA_OFFSET is asked. The DS820, cx-02w and QW410 rows
        // ask for it when the count is above 0; the DS620 and DS40 rows do not. It also affects
        // the media name, as code 311 has a name on the DS620 but none on the QW410.
        const char *model;
        std::map<std::string, std::string> bodies; // by argument; others go unanswered
        // The arguments in the order they were sent, including those that got no answer, such as
        // MEDIA in the cx-02w row.
        Lines asked;
        // The level is a whole percentage, rounded down: 350 of 400 is 87.5 and gives 87, 400 of
        // 450 gives 88. With an offset of 50, the counts 400 and 450 become 350 and 400 first. An
        // offset of 400 against a count of 400 would leave nothing, so both counts stay as they
        // are.
        std::optional<EncodableValue> reply; // none: the reading stays empty
        // The complete output of the case, compared line by line and in order, so one additional
        // line fails it too.
        Lines lines;
    };
    // Only the first count is essential. Without a usable MQTY the run ends after one question, so
    // a silent printer costs one wait and not several. A missing MEDIA answer only leaves the name
    // out, and a total of 300 below the 350 prints left is logged as 0, which leaves out both
    // total and level.
    const Row rows[] = {
        {"350 of 400",
         "DNP DS620",
         {{"MQTY", "MQTY00350"}, {"MQTY_DEFAULT", "MQTY00400"}, {"MEDIA", "MEDI300"}},
         {"MQTY", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(87)},
                {"remaining", EncodableValue(350)},
                {"total", EncodableValue(400)},
                {"name", EncodableValue("6x4 (PC)")}}),
         {"DNP: INFO MQTY -> 'MQTY00350'", "DNP: INFO MQTY_DEFAULT -> 'MQTY00400'", "DNP: INFO MEDIA -> 'MEDI300'",
          "DNP: remaining=350 total=400 media='6x4 (PC)'"}},
        {"an offset model takes the reserve off both counts",
         "Dai Nippon Printing DS820",
         {{"MQTY", "MQTY00400"}, {"MEDIA_OFFSET", "MQTY00050"}, {"MQTY_DEFAULT", "MQTY00450"}, {"MEDIA", "MEDI500"}},
         {"MQTY", "MEDIA_OFFSET", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(87)},
                {"remaining", EncodableValue(350)},
                {"total", EncodableValue(400)},
                {"name", EncodableValue("8x10")}}),
         {"DNP: INFO MQTY -> 'MQTY00400'", "DNP: INFO MEDIA_OFFSET -> 'MQTY00050'",
          "DNP: INFO MQTY_DEFAULT -> 'MQTY00450'", "DNP: INFO MEDIA -> 'MEDI500'",
          "DNP: remaining=350 total=400 media='8x10'"}},
        {"an offset not below the count is ignored",
         "citizen cx-02w",
         {{"MQTY", "MQTY00400"}, {"MEDIA_OFFSET", "MQTY00400"}, {"MQTY_DEFAULT", "MQTY00450"}},
         {"MQTY", "MEDIA_OFFSET", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(88)}, {"remaining", EncodableValue(400)}, {"total", EncodableValue(450)}}),
         {"DNP: INFO MQTY -> 'MQTY00400'", "DNP: INFO MEDIA_OFFSET -> 'MQTY00400'",
          "DNP: INFO MQTY_DEFAULT -> 'MQTY00450'", "DNP/USB: no reply to INFO/MEDIA (got 0 bytes)",
          "DNP: remaining=400 total=450 media=''"}},
        {"no offset is asked of empty media",
         "DS820",
         {{"MQTY", "MQTY00000"}, {"MQTY_DEFAULT", "MQTY00450"}, {"MEDIA", "MEDI310"}},
         {"MQTY", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(0)},
                {"remaining", EncodableValue(0)},
                {"total", EncodableValue(450)},
                {"name", EncodableValue("6x8 (A5)")}}),
         {"DNP: INFO MQTY -> 'MQTY00000'", "DNP: INFO MQTY_DEFAULT -> 'MQTY00450'", "DNP: INFO MEDIA -> 'MEDI310'",
          "DNP: remaining=0 total=450 media='6x8 (A5)'"}},
        {"media 311 is 6x8 (A5)",
         "DNP DS620",
         {{"MQTY", "MQTY00120"}, {"MQTY_DEFAULT", "MQTY00400"}, {"MEDIA", "MEDI311"}},
         {"MQTY", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(30)},
                {"remaining", EncodableValue(120)},
                {"total", EncodableValue(400)},
                {"name", EncodableValue("6x8 (A5)")}}),
         {"DNP: INFO MQTY -> 'MQTY00120'", "DNP: INFO MQTY_DEFAULT -> 'MQTY00400'", "DNP: INFO MEDIA -> 'MEDI311'",
          "DNP: remaining=120 total=400 media='6x8 (A5)'"}},
        {"but not on a qw410",
         "DNP QW410",
         {{"MQTY", "MQTY00120"}, {"MEDIA_OFFSET", "MQTY00000"}, {"MQTY_DEFAULT", "MQTY00400"}, {"MEDIA", "MEDI311"}},
         {"MQTY", "MEDIA_OFFSET", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"level", EncodableValue(30)}, {"remaining", EncodableValue(120)}, {"total", EncodableValue(400)}}),
         {"DNP: INFO MQTY -> 'MQTY00120'", "DNP: INFO MEDIA_OFFSET -> 'MQTY00000'",
          "DNP: INFO MQTY_DEFAULT -> 'MQTY00400'", "DNP: INFO MEDIA -> 'MEDI311'",
          "DNP: remaining=120 total=400 media=''"}},
        {"a full count below the prints left tells no total",
         "DNP DS40",
         {{"MQTY", "MQTY00350"}, {"MQTY_DEFAULT", "MQTY00300"}, {"MEDIA", "MED15"}},
         {"MQTY", "MQTY_DEFAULT", "MEDIA"},
         mapOf({{"remaining", EncodableValue(350)}}),
         {"DNP: INFO MQTY -> 'MQTY00350'", "DNP: INFO MQTY_DEFAULT -> 'MQTY00300'", "DNP: INFO MEDIA -> 'MED15'",
          "DNP: remaining=350 total=0 media=''"}},
        {"a printer that never answers is asked once",
         "DNP DS620",
         {},
         {"MQTY"},
         std::nullopt,
         {"DNP/USB: no reply to INFO/MQTY (got 0 bytes)"}},
        {"a count without digits ends the run",
         "DNP DS620",
         {{"MQTY", "MQTYnone"}, {"MQTY_DEFAULT", "MQTY00400"}},
         {"MQTY"},
         std::nullopt,
         {"DNP: INFO MQTY -> 'MQTYnone'"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new device for each row, so the recorded arguments hold nothing from the row before.
        SimulatedDnpDevice device;
        for (const auto &[argument, body] : row.bodies)
            device.answer(argument, DnpAnswer::body(body));
        DnpUsbTransport transport(device, kLimits);
        SupplyReading reading;
        startDiag();
        // The result tells whether anything was learnt; the checks below tie it to the reading,
        // which has to stay empty when the answer is false.
        const bool learnt = DnpStatusQuery(transport).ReadMedia(row.model, reading);
        EXPECT_EQ(device.arguments(), row.asked);
        EXPECT_EQ(learnt, row.reply.has_value());
        if (row.reply)
            EXPECT_EQ(replyOf(reading), *row.reply) << channels::debugString(replyOf(reading));
        else
            EXPECT_FALSE(reading.useful());
        EXPECT_EQ(diagLines(), row.lines) << joined(diagLines());
    }
}

// One INFO query against replies that are framed badly, come late, in
// pieces or not at all.
TEST(DnpExchange, RepliesAreFramedByTheirHeaderAndBadOnesRefused)
{
    struct Row
    {
        const char *tag;
        // body() takes the text alone and the reply arrives properly framed, while raw() gives the
        // exact bytes, header included, so that the header itself can be wrong.
        DnpAnswer answer;
        std::optional<int32_t> value; // none: the query fails
        Lines lines;
        // The default lets the other rows leave this out; only the last row sets it.
        bool refuseWrites = false;
    };
    // A reply is 8 characters of decimal length, then the body. Lengths 1 to 4096 are the accepted
    // range: 0 and 4097 are refused, and 4092 blanks plus "0042" just fit. A header of 12 followed
    // by 8 bytes ends as "got 16 bytes", header counted. The control byte row gives its length of
    // 8 because the text holds a NUL, and splits the literal so that "12" is not read as part of
    // the hex escape.
    const Row rows[] = {
        {"a length of 0",
         DnpAnswer::raw("00000000MQTY0350"),
         std::nullopt,
         {"DNP/USB: bad reply length header '00000000'"}},
        {"a length of 4097",
         DnpAnswer::raw("00004097" + std::string(4097, '1')),
         std::nullopt,
         {"DNP/USB: bad reply length header '00004097'"}},
        {"letters", DnpAnswer::raw("ABCDEFGHMQTY0350"), std::nullopt, {"DNP/USB: bad reply length header 'ABCDEFGH'"}},
        {"a negative length",
         DnpAnswer::raw("-0000008MQTY0350"),
         std::nullopt,
         {"DNP/USB: bad reply length header '-0000008'"}},
        {"blanks before the digits", DnpAnswer::raw("      12MQTY00000350"), 350, {"DNP: INFO MQTY -> 'MQTY00000350'"}},
        {"the longest body",
         DnpAnswer::raw("00004096" + std::string(4092, ' ') + "0042"),
         42,
         {"DNP: INFO MQTY -> '" + std::string(4092, ' ') + "0042'"}},
        {"a body shorter than announced, then silence",
         DnpAnswer::raw("00000012MQTY0350"),
         std::nullopt,
         {"DNP/USB: no reply to INFO/MQTY (got 16 bytes)"}},
        {"a header cut short, then silence",
         DnpAnswer::raw("0000"),
         std::nullopt,
         {"DNP/USB: no reply to INFO/MQTY (got 4 bytes)"}},
        {"bytes after the body are dropped",
         DnpAnswer::raw("00000008MQTY0350 99999"),
         350,
         {"DNP: INFO MQTY -> 'MQTY0350'"}},
        {"a reply in pieces is joined",
         DnpAnswer::raw("00000008MQTY0350", {3, 6, 1, 2}),
         350,
         {"DNP: INFO MQTY -> 'MQTY0350'"}},
        {"a late reply within the limit",
         DnpAnswer::raw("00000008MQTY0350", {}, milliseconds(60)),
         350,
         {"DNP: INFO MQTY -> 'MQTY0350'"}},
        {"a reply after the limit",
         DnpAnswer::raw("00000008MQTY0350", {}, milliseconds(900)),
         std::nullopt,
         {"DNP/USB: no reply to INFO/MQTY (got 0 bytes)"}},
        {"a body without digits", DnpAnswer::body("MQTY----"), std::nullopt, {"DNP: INFO MQTY -> 'MQTY----'"}},
        {"a number beyond 32 bits",
         DnpAnswer::body("MQTY2147483648"),
         std::nullopt,
         {"DNP: INFO MQTY -> 'MQTY2147483648'"}},
        {"the largest number", DnpAnswer::body("MQTY2147483647"), 2147483647, {"DNP: INFO MQTY -> 'MQTY2147483647'"}},
        {"digits only in the field name", DnpAnswer::body("12ab"), 12, {"DNP: INFO MQTY -> '12ab'"}},
        {"control and other bytes are shown escaped",
         DnpAnswer::body("MQ\r\n==== Supply probe: x\xe2\x80\\ 0350"),
         350,
         {"DNP: INFO MQTY -> 'MQ\\x0d\\x0a==== Supply probe: x\\xe2\\x80\\x5c 0350'"}},
        {"a header with a control byte is shown escaped",
         DnpAnswer::raw(std::string("0000\x1b\x00"
                                    "12",
                                    8)),
         std::nullopt,
         {"DNP/USB: bad reply length header '0000\\x1b\\x0012'"}},
        {"a write the device never takes",
         DnpAnswer::body("MQTY0350"),
         std::nullopt,
         {"DNP/USB: write failed err=-7"},
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        SimulatedDnpDevice device;
        device.answer("MQTY", row.answer);
        // Has to be set before the query, as it is the command itself that must not get through.
        if (row.refuseWrites)
            device.refuseWrites();
        DnpUsbTransport transport(device, kLimits);
        startDiag();
        // No row expects -5, so a failed query that still wrote to the value would show up below.
        int32_t value = -5;
        const bool answered = DnpStatusQuery(transport).Info("MQTY", value);
        EXPECT_EQ(answered, row.value.has_value());
        EXPECT_EQ(value, row.value.value_or(-5)) << "left untouched on failure";
        // Escaping matters to this comparison: a raw CR LF from the printer would split the entry
        // into two lines here. The backslash is escaped as well, so a printed \x0d can only stand
        // for a real control byte.
        EXPECT_EQ(diagLines(), row.lines) << joined(diagLines());
        // Exactly one command per query: a bad or missing reply does not lead to a second try. A
        // refused write leaves no command on the device at all.
        EXPECT_EQ(device.commands().size(), row.refuseWrites ? 0u : 1u);
    }
}

TEST(DnpSpooler, AnswersAtOnceThatThereIsNoBackChannel)
{
    DnpSpoolerTransport spooler;
    SupplyReading reading;
    startDiag();
    EXPECT_FALSE(DnpStatusQuery(spooler).ReadMedia("DNP DS620", reading));
    EXPECT_FALSE(reading.useful());
    // A single line shows that the run stopped after MQTY and did not go on to the total and the
    // media.
    EXPECT_EQ(diagLines(), Lines {"DNP: no reply to INFO/MQTY (printer may not support the back-channel)"});
}

TEST(DnpNames, OnlyPhotoModelsAndTheMakerDnpNameADevice)
{
    struct Row
    {
        const char *text;
        bool probed; // IsDnpCitizenName: the probe tries the status commands
        bool device; // NamesDnpDevice: a command may be sent
    };
    // The two answers differ only for the Citizen CL-S521: the maker is enough to be probed, but
    // not for a command to be sent. Case does not matter, and a maker written with %20 in a URI is
    // recognised like one written with blanks.
    const Row rows[] = {
        {"DNP-DS620 Photo", true, true},
        {"Dai Nippon Printing DS-RX1", true, true},
        {"usb://Dai%20Nippon%20Printing/DS620?serial=1", true, true},
        {"Citizen CX-02", true, true},
        {"Citizen CL-S521", true, false},
        {"citizen-labels Citizen CL-S521", true, false},
        {"CITIZEN CY-02", true, true},
        {"Canon SELPHY CP1300", false, false},
        {"", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(IsDnpCitizenName(row.text), row.probed);
        EXPECT_EQ(NamesDnpDevice(row.text), row.device);
    }
}

TEST(UsbDiscovery, ModelKeysAreReadInAnyCase)
{
    struct Row
    {
        const char *id;
        const char *model;
    };
    // The model comes back in lower case, without the blanks and quotes around it. The last field
    // needs no closing semicolon, and DES does not stand in for a missing MDL, so that id gives an
    // empty text.
    const Row rows[] = {
        {"MFG:Dai Nippon Printing;CMD:;MDL:DS620;CLS:PRINTER;", "ds620"},
        {"mfg:dnp;mdl:DS-RX1", "ds-rx1"},
        {"MANUFACTURER:Citizen;MODEL:CX-02;", "cx-02"},
        {"Manufacturer:Citizen; Model: 'CY-02' ;", "cy-02"},
        {"MFG:DNP;MDL:;", ""},
        {"MFG:DNP;DES:DS620;", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(ModelFrom1284Id(row.id), row.model);
    }
}

// Makes a bus entry whose id and serial field carry the same serial. The path is what the rows use
// to name the device they expect to be asked.
FakeUsbPrinter dnpPrinter(const std::string &path, const std::string &model, const std::string &serial)
{
    FakeUsbPrinter printer;
    printer.path = path;
    printer.id = "MFG:Dai Nippon Printing;CMD:;MDL:" + model + ";CLS:PRINTER;SN:" + serial + ";";
    printer.serial = serial;
    // These answers lead to the line "remaining=350 total=400 media='6x4 (PC)'" that the query
    // cases look for.
    printer.device->answerMedia(350, 400, "MEDI300");
    return printer;
}

// Which device of the bus a queue's query reaches, if any.
TEST(DnpQuery, FindsTheQueuesDeviceAndAsksNoOther)
{
    // The serial A1 is the deciding part: in the first row a second DS620 with serial B2 comes
    // earlier on the bus and has to be passed over.
    const char *const ds620Uri = "usb://Dai%20Nippon%20Printing/DS620?serial=A1";
    const std::string spooler = "DNP: no reply to INFO/MQTY (printer may not support the back-channel)";
    struct Row
    {
        const char *tag;
        std::vector<FakeUsbPrinter> printers;
        DnpPrinter queue;
        const char *asked; // the path of the device that got commands, or ""
        // Each of these has to appear somewhere in the output, in any order and among others. An
        // empty list checks no lines, only which device was asked.
        Lines someLines;
    };
    // Shares the maker Citizen with the photo printers but not a photo model, so it must receive
    // no command whether it is found by URI or by scan.
    FakeUsbPrinter label;
    label.path = "usb:001:009:0";
    label.id = "MFG:Citizen;CMD:CBM;MDL:CL-S521;CLS:PRINTER;";
    label.serial = "L1";
    label.device->answerMedia(1, 1, "MEDI300");
    FakeUsbPrinter anonymous = dnpPrinter("usb:001:007:0", "DS620", "A1");
    anonymous.id.clear();
    FakeUsbPrinter slow = dnpPrinter("usb:001:003:0", "DS620", "S1");
    // Longer than every limit in kLimits, so the id is given up on and the other DS620 is the only
    // candidate left.
    slow.idDelay = milliseconds(400);

    // A URI that fits one device settles the choice, by serial or by maker and model. If it fits
    // none, the scan takes the only DNP device, or the one whose model the queue's names mention.
    // With DS620 and DS80 connected, "DNP DS80 (gutenprint)" picks the second, while names that
    // mention both or neither pick none, because a guess could report another printer's media.
    const Row rows[] = {
        {"the URI's serial",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS620", "A1")},
         {"Photo", "DNP DS620", ds620Uri},
         "usb:001:003:0",
         {std::string("DNP/USB: ") + ds620Uri + " id='MFG:Dai Nippon Printing;CMD:;MDL:DS620;CLS:PRINTER;SN:A1;'",
          "DNP: remaining=350 total=400 media='6x4 (PC)'"}},
        {"another backend's USB URI, by its serial",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS620", "A1")},
         {"Photo", "DNP DS620", "gutenprint53+usb://dnp-ds620/A1?serial=A1"},
         "usb:001:003:0",
         {}},
        {"the URI's maker and model, without a serial",
         {dnpPrinter("usb:001:002:0", "DS80", "B2"), dnpPrinter("usb:001:003:0", "DS620", "A1")},
         {"Photo", "", "usb://dai%20nippon%20printing/ds620"},
         "usb:001:003:0",
         {}},
        {"two devices the URI fits alike: none is chosen",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS620", "A1")},
         {"DS620 room", "", "usb://Dai%20Nippon%20Printing/DS620"},
         "",
         {"DNP: no USB device behind port 'usb://Dai%20Nippon%20Printing/DS620'; asking through the spooler."}},
        {"a URI that matches no device: the scan decides",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS80", "A1")},
         {"DS620 room", "", "usb://Dai%20Nippon%20Printing/DS620?serial=Z9"},
         "usb:001:002:0",
         {"DNP: port 'usb://Dai%20Nippon%20Printing/DS620?serial=Z9' has no USB mapping; using the connected "
          "DNP/Citizen device."}},
        {"of two devices, the one the names mention",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS80", "A1")},
         {"Studio", "DNP DS80 (gutenprint)", "tvcapture:/spool"},
         "usb:001:003:0",
         {"DNP/USB scan: id='MFG:Dai Nippon Printing;CMD:;MDL:DS620;CLS:PRINTER;SN:B2;'",
          "DNP/USB scan: id='MFG:Dai Nippon Printing;CMD:;MDL:DS80;CLS:PRINTER;SN:A1;'",
          "DNP: port '' has no USB mapping; using the connected DNP/Citizen device."}},
        {"both mentioned: none, the spooler is asked",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS80", "A1")},
         {"DS620 or DS80", "DNP", ""},
         "",
         {"DNP: no USB device behind port ''; asking through the spooler.", spooler}},
        {"neither mentioned: none, the spooler is asked",
         {dnpPrinter("usb:001:002:0", "DS620", "B2"), dnpPrinter("usb:001:003:0", "DS80", "A1")},
         {"Studio", "DNP", ""},
         "",
         {"DNP: no USB device behind port ''; asking through the spooler.", spooler}},
        {"the only DNP device, though the names do not mention it",
         {label, dnpPrinter("usb:001:002:0", "DS620", "B2")},
         {"Studio", "DNP", ""},
         "usb:001:002:0",
         {}},
        {"a device whose id does not come in time is skipped",
         {slow, dnpPrinter("usb:001:002:0", "DS620", "B2")},
         {"DS620 room", "", ""},
         "usb:001:002:0",
         {}},
        {"a Citizen label printer gets nothing, by URI",
         {label},
         {"citizen-labels", "Citizen CL-S521", "usb://Citizen/CL-S521?serial=L1"},
         "",
         {"DNP/USB: device is not DNP/Citizen; not querying it."}},
        {"a Citizen label printer gets nothing, by scan",
         {label},
         {"citizen-labels", "Citizen CL-S521", ""},
         "",
         {"DNP: no USB device behind port ''; asking through the spooler.", spooler}},
        {"a device without an id, under a DNP URI",
         {anonymous},
         {"Photo", "", ds620Uri},
         "usb:001:007:0",
         {std::string("DNP/USB: ") + ds620Uri + " id=''"}},
        {"a device without an id, under a URI that names no DNP model",
         {anonymous},
         {"dnp-labels", "DNP DS620", "usb://Unknown/Printer?serial=A1"},
         "",
         {"DNP/USB: device is not DNP/Citizen; not querying it."}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        FakeUsbBus bus;
        for (const auto &printer : row.printers) {
            FakeUsbPrinter copy = printer;
            // Copying the entry would share the device behind the pointer. Label and anonymous
            // appear in several rows, so without a new device the commands of one row would be
            // counted in the next.
            copy.device = std::make_shared<SimulatedDnpDevice>();
            copy.device->answerMedia(350, 400, "MEDI300");
            bus.add(copy);
        }
        SupplyReading reading;
        startDiag();
        const bool learnt = QueryDnpSupply(row.queue, reading, bus, kLimits);
        // An empty path means no device was asked, and then nothing may be learnt: asking through
        // the spooler gives no reading either.
        EXPECT_EQ(learnt, std::string(row.asked) != "");
        EXPECT_EQ(reading.useful(), learnt);
        const Lines lines = diagLines();
        for (const auto &line : row.someLines)
            EXPECT_TRUE(hasLine(lines, line)) << line << "\n--\n" << joined(lines);
        // Walks over the entries of the bus and not those of the row, since the counters are kept
        // on the copies the query worked with.
        for (const auto &printer : bus.printers) {
            SCOPED_TRACE(printer.path);
            const bool asked = printer.path == row.asked;
            // The asked device gets these three and no MEDIA_OFFSET, as the rows only ask DS620
            // and DS80 models. The other devices must not see a single command.
            EXPECT_EQ(printer.device->arguments(), asked ? Lines({"MQTY", "MQTY_DEFAULT", "MEDIA"}) : Lines {});
            // Also holds for devices that were opened just to look at their id and then not
            // chosen.
            EXPECT_EQ(printer.opens, printer.closes);
            // Reading an id must do without a claim: the scan logs the ids of both the DS620 and
            // the DS80, yet only the chosen one may have been claimed.
            EXPECT_EQ(printer.claims, asked ? 1 : 0);
            EXPECT_EQ(printer.releases, printer.claims);
            EXPECT_EQ(printer.detaches, 0);
            EXPECT_EQ(printer.unclaimedTransfers, 0);
        }
    }
}

// How the query treats the interface: a held one is left alone, a system
// driver of an idle printer is unbound only for the query.
TEST(DnpQuery, TheInterfaceIsClaimedOnlyWhenFreeAndAlwaysGivenBack)
{
    const DnpPrinter queue {"Photo", "DNP DS620", "usb://Dai%20Nippon%20Printing/DS620?serial=A1"};
    struct Row
    {
        const char *tag;
        // What the fake bus answers to the attempt to claim the interface; Busy and Failed lead to
        // different messages.
        usb::Claim claim;
        bool kernelDriver;
        bool learnt;
        int detaches;
        const char *line;
    };
    // The two refusals end without a command or a detach. With the system's driver bound, the
    // query has to detach it once, read the media and attach it once; on a free interface both
    // counts stay 0.
    const Row rows[] = {
        {"held by the print server's backend", usb::Claim::Busy, false, false, 0,
         "DNP/USB: usb:001:004:0 is in use by another program; not querying it."},
        {"refused otherwise", usb::Claim::Failed, false, false, 0, "DNP/USB: cannot claim usb:001:004:0 err=0"},
        {"bound to the system's driver", usb::Claim::Claimed, true, true, 1,
         "DNP: remaining=350 total=400 media='6x4 (PC)'"},
        {"free", usb::Claim::Claimed, false, true, 0, "DNP: remaining=350 total=400 media='6x4 (PC)'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        FakeUsbBus bus;
        // The claim result and the driver are set through the returned reference, because the
        // query sees the entry on the bus and not the temporary passed in.
        FakeUsbPrinter &printer = bus.add(dnpPrinter("usb:001:004:0", "DS620", "A1"));
        printer.claim = row.claim;
        printer.kernelDriver = row.kernelDriver;
        SupplyReading reading;
        startDiag();
        EXPECT_EQ(QueryDnpSupply(queue, reading, bus, kLimits), row.learnt);
        EXPECT_EQ(reading.useful(), row.learnt);
        const Lines lines = diagLines();
        EXPECT_TRUE(hasLine(lines, row.line)) << joined(lines);
        // Three commands are the full run for a DS620: MQTY, MQTY_DEFAULT and MEDIA.
        EXPECT_EQ(printer.device->commands().size(), row.learnt ? 3u : 0u);
        EXPECT_EQ(printer.detaches, row.detaches);
        EXPECT_EQ(printer.attaches, row.detaches) << "the driver is bound again";
        // A claim that was refused leaves nothing to release, so the count is 0 in the first two
        // rows.
        EXPECT_EQ(printer.releases, row.learnt ? 1 : 0);
        EXPECT_EQ(printer.opens, printer.closes);
        EXPECT_EQ(printer.unclaimedTransfers, 0);
    }
}

TEST(DnpQuery, ADeviceThatCannotBeOpenedIsPassedOver)
{
    FakeUsbBus bus;
    FakeUsbPrinter &printer = bus.add(dnpPrinter("usb:001:004:0", "DS620", "A1"));
    // The device is listed on the bus under the right serial, but opening it fails, so it cannot
    // be matched to the queue.
    printer.openError = -3;
    SupplyReading reading;
    startDiag();
    EXPECT_FALSE(
        QueryDnpSupply({"Photo", "DNP DS620", "usb://Dai%20Nippon%20Printing/DS620?serial=A1"}, reading, bus, kLimits));
    // The whole output is compared: the query goes on to the spooler, which has no answer either.
    // The parentheses around the list keep the macro from taking its comma as the start of another
    // argument.
    EXPECT_EQ(diagLines(),
              (Lines {"DNP: no USB device behind port 'usb://Dai%20Nippon%20Printing/DS620?serial=A1'; asking "
                      "through the spooler.",
                      "DNP: no reply to INFO/MQTY (printer may not support the back-channel)"}));
    // The fake counts successful opens only, so 0 here means there is nothing left to close.
    EXPECT_EQ(printer.opens, 0);
}

} // namespace
} // namespace tv::host
