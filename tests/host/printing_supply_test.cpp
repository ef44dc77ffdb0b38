// Supply levels over the real printing channel, against the private cupsd of
// the cupsd CTest fixture. Each test makes capture queues of its own; the
// capture backend reports markers and state reasons after each job as its
// control file asks (ATTR= and STATE= lines), and cupsd keeps them.

#include "fake_usb_bus.h"
#include "host/printing/dnp_status.h"
#include "host/printing/supply_levels.h"
#include "host/printing/supply_reading.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using channels::EncodableMap;
using channels::EncodableValue;

// The figures agree with each other: 120 of 400 is 30 percent, the marker level. The tests expect
// level 30, remaining 120 and total 400 from this line.
const char *const kRibbon = "ATTR=marker-names=Ribbon marker-types=ink-ribbon marker-levels=30 marker-high-levels=400 "
                            "marker-message='120/400'";

// Returns an empty string when the instance file cannot be read, which SetUp turns into a failure.
std::string cupsdRoot()
{
    std::ifstream in(TV_CUPSD_INSTANCE);
    std::string root;
    std::getline(in, root);
    return root;
}

int runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // On a timeout the QProcess destructor kills the tool, so it does not run on behind the test.
    // A tool that could not be started ends up here too.
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::string fileText(const std::string &path)
{
    // Binary mode leaves line ends as they are, which the CR LF checks depend on. A file that is
    // not there reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Queues are made by the tests themselves through addQueue, which notes each name so that TearDown
// can remove it. The usual path is a queue, a job whose control file reports markers, then a query
// over the channel and a look at the diagnostics file.
class SupplyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = cupsdRoot();
        ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
        // Both variables are set before any tool runs, since lpadmin, lp and lpstat inherit them
        // and would otherwise speak to the machine's own print server.
        setenv("CUPS_SERVER", (m_root + "/cups.sock").c_str(), 1);
        setenv("CUPS_SERVERROOT", (m_root + "/client").c_str(), 1);
        m_document = testing::makeTempDir("supply") + "/page.pdf";
        // A bare PDF header and end mark suffice, because the tests look at what the backend
        // reports and not at what was printed.
        std::ofstream(m_document) << "%PDF-1.4\n%%EOF\n";
    }

    void TearDown() override
    {
        // Results are ignored, so one queue that cannot be removed does not keep the others from
        // being removed.
        for (const auto &queue : m_queues)
            runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromStdString(queue)});
    }

    // By default the test's photo driver; ppd names another.
    std::string addQueue(const std::string &name,
                         const std::string &ppd = TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")
    {
        const std::string out = m_root + "/out/" + name;
        fs::create_directories(out);
        // The backend may run as another user and must be able to write into this folder.
        fs::permissions(out, fs::perms::all);
        // EXPECT, because this function returns a value and a fatal assertion works only in
        // functions returning void.
        EXPECT_EQ(
            runTool(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), QString::fromStdString(name), QStringLiteral("-E"), QStringLiteral("-v"),
                     QString::fromStdString("tvcapture:" + out), QStringLiteral("-P"), QString::fromStdString(ppd)}),
            0);
        // Noted even if lpadmin failed, so a queue left half made is removed as well.
        m_queues.push_back(name);
        return name;
    }

    void writeControl(const std::string &queue, const std::string &text)
    {
        const std::string path = m_root + "/out/" + queue + "/control";
        std::ofstream(path) << text << "\n";
        // Mode 0644 whatever the umask, so that a backend running as another user can read the
        // file.
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }

    bool queueEmpty(const std::string &queue)
    {
        QProcess process;
        process.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), QString::fromStdString(queue)});
        process.waitForFinished(20000);
        // lpstat -o lists only jobs not yet finished, so no output means that the queue has
        // drained.
        return process.readAllStandardOutput().trimmed().isEmpty();
    }

    // One job through the queue, waited for until it has left the queue.
    void printJob(const std::string &queue, const std::string &control)
    {
        // Written before the job is submitted, since the backend may start as soon as lp returns.
        writeControl(queue, control);
        ASSERT_EQ(runTool(QStringLiteral("lp"),
                          {QStringLiteral("-d"), QString::fromStdString(queue), QString::fromStdString(m_document)}),
                  0);
        // The markers are reported in the course of the job, so a query made before it has left
        // the queue could miss them or find the queue busy. A failure here ends only this helper;
        // the calling test continues with the failure recorded.
        ASSERT_TRUE(testing::spinUntil([&] { return queueEmpty(queue); }, 30000));
    }

    EncodableValue levels(const EncodableValue &argument)
    {
        const auto reply = m_host.call("printing_channel", "getPrinterSupplyLevelsWindows", argument, 30000);
        EXPECT_TRUE(reply.isValue());
        return reply.value;
    }
    EncodableValue levels(const std::string &queue) { return levels(EncodableValue(queue)); }

    // Gives -1 both for a missing key and for a value of another type, so comparing with a real
    // count also checks that it is a 32-bit integer.
    static int32_t intOf(const EncodableValue &map, const char *key)
    {
        const auto *value = map.find(key);
        return value && value->getIf<int32_t>() ? *value->getIf<int32_t>() : -1;
    }
    static std::string textOf(const EncodableValue &map, const char *key)
    {
        const auto *value = map.find(key);
        return value && value->getIf<std::string>() ? *value->getIf<std::string>() : "<none>";
    }

    // A queue whose backend has reported the ribbon markers, then given
    // gutenprint's DNP DS620 driver as the fixture's TV_DS620 has it (the
    // markers job goes through the photo driver, which takes any PDF), and
    // the device URI when one is given.
    std::string addDnpQueueWithMarkers(const std::string &name, const std::string &deviceUri = {})
    {
        addQueue(name);
        printJob(name, kRibbon);
        // With -p on an existing queue lpadmin changes it in place. The driver is replaced while
        // the capture URI stays, unless a device URI is added below.
        QStringList arguments {QStringLiteral("-p"), QString::fromStdString(name), QStringLiteral("-P"),
                               QString::fromStdString(m_root + "/etc/ppd/TV_DS620.ppd")};
        if (!deviceUri.empty())
            arguments << QStringLiteral("-v") << QString::fromStdString(deviceUri);
        // No job is printed after this change; the tests rely on the markers of the earlier one
        // being kept.
        EXPECT_EQ(runTool(QStringLiteral("lpadmin"), arguments), 0);
        return name;
    }

    std::string diag() { return fileText(supplyDiagPath()); }

    std::string m_root;
    std::string m_document;
    std::vector<std::string> m_queues;
    testing::HostHarness m_host;
};

TEST_F(SupplyTest, AJobThatReportedLevelsGivesTheMap)
{
    const std::string queue = addQueue("TV_Supply_Levels");
    printJob(queue, kRibbon);
    // Taken after the job and before the query. The lower bound further down therefore holds only
    // if changeTimeMillis is the time of the reading, not that of the job.
    const auto before
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    const EncodableValue map = levels(queue);
    ASSERT_TRUE(map.getIf<EncodableMap>()) << channels::debugString(map);
    EXPECT_EQ(textOf(map, "printerName"), queue);
    EXPECT_EQ(intOf(map, "level"), 30);
    EXPECT_EQ(intOf(map, "remaining"), 120);
    EXPECT_EQ(intOf(map, "total"), 400);
    EXPECT_EQ(textOf(map, "name"), "Ribbon");
    EXPECT_EQ(textOf(map, "type"), "ink-ribbon");
    EXPECT_EQ(textOf(map, "message"), "120/400");
    const auto *time = map.find("changeTimeMillis");
    ASSERT_TRUE(time && time->getIf<int64_t>()) << "a 64-bit integer";
    EXPECT_GE(*time->getIf<int64_t>(), before);
    EXPECT_LT(*time->getIf<int64_t>(), before + 60000);

    const std::string text = diag();
    // The heading must stand at position 0, so each probe starts the file anew instead of adding
    // to it.
    EXPECT_EQ(text.rfind("==== Supply probe: " + queue + " ====\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Result: useful=yes level=30 counts=120/400 name='Ribbon'\r\n"), std::string::npos) << text;
    // The dump and the GetAll query appear when no source gave a reading, as the silent queue in
    // NullAnswers shows; here they must be absent.
    EXPECT_EQ(text.find("printer-data dump"), std::string::npos) << "the kept markers were enough";
    EXPECT_EQ(text.find("GetAll"), std::string::npos);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "CR LF line ends";
    // The word struct is needed because stat is also the name of a function, and the empty braces
    // zero the object.
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link in place of the file would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(supplyDiagPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits, leaving the permissions: read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(supplyDiagPath().find("/TessaVora_Temp-" + std::to_string(::getuid()) + "/"), std::string::npos);
}

TEST_F(SupplyTest, MediaEmptyGivesZeroUntilItClears)
{
    const std::string queue = addQueue("TV_Supply_Empty");
    // The same job reports 120 left and an empty tray. The state reason wins over the count, so
    // remaining is 0, while the total of 400 is kept.
    printJob(queue, std::string(kRibbon) + "\nSTATE=+media-empty-error");
    const EncodableValue empty = levels(queue);
    EXPECT_EQ(intOf(empty, "remaining"), 0) << channels::debugString(empty);
    EXPECT_EQ(intOf(empty, "total"), 400);

    // A plus sign adds a reason and a minus sign takes it away. cupsd keeps reasons from job to
    // job, so the error has to be cleared explicitly before the 120 shows again.
    printJob(queue, std::string(kRibbon) + "\nSTATE=-media-empty-error");
    EXPECT_EQ(intOf(levels(queue), "remaining"), 120);
}

TEST_F(SupplyTest, NullAnswers)
{
    // Both queues print a job before being stopped or set to refuse, so good markers exist and the
    // null answer is due to the queue's state alone.
    const std::string disabled = addQueue("TV_Supply_Disabled");
    printJob(disabled, kRibbon);
    ASSERT_EQ(runTool(QStringLiteral("cupsdisable"), {QString::fromStdString(disabled)}), 0);
    const std::string rejecting = addQueue("TV_Supply_Rejecting");
    printJob(rejecting, kRibbon);
    ASSERT_EQ(runTool(QStringLiteral("cupsreject"), {QString::fromStdString(rejecting)}), 0);
    // No job is sent to this one, so it has no markers at all.
    const std::string silent = addQueue("TV_Supply_Silent");

    struct Row
    {
        const char *tag;
        EncodableValue argument;
        std::vector<std::string> lines; // the diagnostics file after the call; empty: untouched
    };
    // The first two arguments are turned down before the diagnostics file is touched. An unknown
    // queue leaves a single line with no heading, and the two unavailable ones end right after the
    // heading and the reason.
    const Row rows[] = {
        {"an empty name", EncodableValue(std::string()), {}},
        {"a map instead of a name",
         EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue(silent)}}),
         {}},
        {"an unknown queue",
         EncodableValue(std::string("TV_No_Such_Queue")),
         {"OpenPrinter failed for 'TV_No_Such_Queue' err=1030"}},
        {"a stopped queue",
         EncodableValue(disabled),
         {"==== Supply probe: " + disabled + " ====", "Printer offline/unavailable; not reporting a count."}},
        {"a queue that refuses jobs",
         EncodableValue(rejecting),
         {"==== Supply probe: " + rejecting + " ====", "Printer offline/unavailable; not reporting a count."}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The seeded text tells an untouched file from a rewritten one: it must survive in the
        // first two rows and be gone in the others.
        std::ofstream(supplyDiagPath(), std::ios::trunc) << "earlier\r\n";
        EXPECT_TRUE(levels(row.argument).isNull());
        std::string expected;
        for (const auto &line : row.lines)
            expected += line + "\r\n";
        if (row.lines.empty())
            expected = "earlier\r\n";
        // The whole file is compared, so any further source tried after the refusal would show up
        // as extra lines.
        EXPECT_EQ(diag(), expected);
    }

    // Never reported anything: every source was asked, in vain.
    EXPECT_TRUE(levels(silent).isNull());
    const std::string text = diag();
    // These checks establish that each source left its trace, from the markers through the dump to
    // GetAll, and that the closing result line has dashes for the absent numbers.
    EXPECT_NE(text.find("RemainPaper: not present"), std::string::npos) << text;
    EXPECT_NE(text.find("---- printer-data dump ----"), std::string::npos);
    EXPECT_NE(text.find("printer-name = " + silent), std::string::npos);
    EXPECT_NE(text.find("GetAll printer-supply printer-state-message -> rc=0"), std::string::npos);
    EXPECT_NE(text.find("Result: useful=no level=- counts=- name=''"), std::string::npos);
}

TEST_F(SupplyTest, AHeldJobMakesTheQueueBusySoOnlyTheKeptMarkersAreRead)
{
    // One queue has kept markers and the other has none, which separates a busy queue that can
    // still answer from one that cannot.
    const std::string queue = addQueue("TV_Supply_Busy");
    printJob(queue, kRibbon);
    const std::string bare = addQueue("TV_Supply_BusyBare");
    // A held job stays in the queue without being printed, so the queue counts as busy for as long
    // as the test needs and the backend is never started.
    for (const auto &q : {queue, bare})
        ASSERT_EQ(runTool(QStringLiteral("lp"),
                          {QStringLiteral("-d"), QString::fromStdString(q), QStringLiteral("-H"),
                           QStringLiteral("hold"), QString::fromStdString(m_document)}),
                  0);

    const EncodableValue map = levels(queue);
    EXPECT_EQ(intOf(map, "remaining"), 120) << channels::debugString(map);
    std::string text = diag();
    // The notice and the cached reading must follow directly on each other; an idle queue is
    // logged as "(live)" instead.
    EXPECT_NE(text.find("RemainPaper: printer busy; reading the cached copy only.\r\nRemainPaper (cached): "),
              std::string::npos)
        << text;

    // With nothing kept, a busy queue answers null rather than being probed, and neither the dump
    // nor GetAll is tried, unlike the idle silent queue in NullAnswers.
    EXPECT_TRUE(levels(bare).isNull());
    text = diag();
    EXPECT_NE(text.find("Busy printing; skipping the Bidi probe, keeping the previous reading."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("printer-data dump"), std::string::npos);
    EXPECT_EQ(text.find("GetAll"), std::string::npos);
    // Held jobs would never finish by themselves, so they are cancelled before TearDown removes
    // the queues.
    for (const auto &q : {queue, bare})
        runTool(QStringLiteral("cancel"), {QStringLiteral("-a"), QString::fromStdString(q)});
}

// This machine's own USB bus, through the channel: no printer is attached,
// so the DNP queue is asked through the spooler, which cannot answer, and
// the kept markers give the reading.
TEST_F(SupplyTest, ADnpQueueWithoutAUsbDeviceFallsThroughToItsMarkers)
{
    const std::string queue = addDnpQueueWithMarkers("TV_Supply_DNP");
    const auto start = std::chrono::steady_clock::now();
    const EncodableValue map = levels(queue);
    const auto spent
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The duration goes into the test report and onto the console for information; no limit is
    // asserted.
    RecordProperty("probe_ms", int(spent));
    std::cout << "the DNP queue's probe took " << spent << " ms\n";
    EXPECT_EQ(intOf(map, "remaining"), 120) << channels::debugString(map);
    EXPECT_EQ(intOf(map, "total"), 400);

    const std::string text = diag();
    // One string with its line ends, so the four entries must follow each other without a gap: the
    // USB bus, then the spooler, then the markers. The last is only the beginning of its line.
    const std::string expected = "driver='Dai Nippon Printing DS620 - CUPS+Gutenprint v5.3.4'\r\n"
                                 "DNP: no USB device behind port ''; asking through the spooler.\r\n"
                                 "DNP: no reply to INFO/MQTY (printer may not support the back-channel)\r\n"
                                 "RemainPaper (live): ";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// A DNP queue on USB (the fake bus stands for the machine's): the printer is
// asked first and its answer is the reply; while the print server's backend
// holds its interface it is left alone and the kept markers answer.
TEST_F(SupplyTest, ADnpPrinterOnUsbIsAskedFirstUnlessItsInterfaceIsHeld)
{
    // The make is percent-encoded in the URI, and the serial A1 is the same as the SN field in the
    // fake printer's id below.
    const char *const uri = "usb://Dai%20Nippon%20Printing/DS620?serial=A1";
    const std::string queue = addDnpQueueWithMarkers("TV_Supply_DNPUsb", uri);
    // Set for both rows and removed at the end, as the variable would otherwise carry over to
    // later tests in this process.
    setenv(kDnpTimeLimitEnv, "300", 1);

    struct Row
    {
        const char *tag;
        usb::Claim claim;
        int remaining;
        int total;
        const char *name;
        std::vector<std::string> lines; // in this order
        bool markersRead;
    };
    // The sources hold different figures, so the reply shows which was used: 350 of 400 from the
    // printer, 120 of 400 from the markers. In the free row 350 × 100 / 400 is 87.5, and the level
    // is cut to 87.
    const Row rows[] = {
        {"free",
         usb::Claim::Claimed,
         350,
         400,
         "6x4 (PC)",
         {"DNP/USB: " + std::string(uri) + " id='MFG:Dai Nippon Printing;MDL:DS620;SN:A1;'",
          "DNP: INFO MQTY -> 'MQTY00350'", "DNP: remaining=350 total=400 media='6x4 (PC)'",
          "Result: useful=yes level=87 counts=350/400 name='6x4 (PC)'"},
         false},
        {"held by the backend",
         usb::Claim::Busy,
         120,
         400,
         "Ribbon",
         {"DNP/USB: usb:001:004:0 is in use by another program; not querying it.",
          "RemainPaper (live): ", "Result: useful=yes level=30 counts=120/400 name='Ribbon'"},
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new bus and printer for each row, so the counters checked at the end start afresh.
        testing::FakeUsbBus bus;
        testing::FakeUsbPrinter printer;
        printer.path = "usb:001:004:0";
        printer.id = "MFG:Dai Nippon Printing;MDL:DS620;SN:A1;";
        printer.claim = row.claim;
        printer.device->answerMedia(350, 400, "MEDI300");
        // The counters are read through the reference that add returns, not through the local
        // printer.
        testing::FakeUsbPrinter &added = bus.add(printer);

        SupplyReading reading;
        // The probe is called directly, not through levels(), because this is where the fake bus
        // can be passed in; SupplyReplyMap then builds the map whose entries are checked.
        ASSERT_TRUE(ProbeSupplyLevels(queue, reading, bus));
        const EncodableValue map = SupplyReplyMap(queue, reading);
        EXPECT_EQ(intOf(map, "remaining"), row.remaining) << channels::debugString(map);
        EXPECT_EQ(intOf(map, "total"), row.total);
        EXPECT_EQ(textOf(map, "name"), row.name);

        const std::string text = diag();
        size_t at = 0;
        for (const auto &line : row.lines) {
            // Each search starts at the previous match, so the lines must appear in the given
            // order, though others may stand between them.
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n--\n" << text;
        }
        // Works both ways: the markers must be read in the held row and must not be touched once
        // the printer itself has answered.
        EXPECT_EQ(text.find("RemainPaper") != std::string::npos, row.markersRead) << text;
        // A free printer receives three commands, and one whose interface is held receives none at
        // all.
        EXPECT_EQ(added.device->commands().size(), row.markersRead ? 0u : 3u);
        EXPECT_EQ(added.detaches, 0);
        // Each open is matched by a close in both rows, so the probe leaves no device handle
        // behind.
        EXPECT_EQ(added.opens, added.closes);
    }
    unsetenv(kDnpTimeLimitEnv);
}

} // namespace
} // namespace tv::host
