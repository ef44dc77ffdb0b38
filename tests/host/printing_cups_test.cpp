// The printing channel's printers, choices and page printing over the real
// channel, against the private cupsd that the cupsd CTest fixture starts
// (tests/support/cups/private-cupsd). Its queues: TV_Photo (our own PPD,
// whose capture backend gets our PDF byte for byte), TV_GenericPDF (the
// Generic PDF driver) and TV_DS620 (gutenprint's DNP DS620 driver). Tests
// that change a queue's state make a queue of their own.

#include "common/numbers.h"
#include "host/printing/device_mode.h"
#include "platform/print_system.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace tv::host {
namespace {

// Drives the host's printing calls against a real CUPS server and compares the channel's answers,
// the status calls and the files that the capture backend leaves under the server's out folder.
// CupsTest holds the shared steps. A test takes capturedJobs() before it prints, passes that set
// to newJob() to find its own document, and can read the job id from the file name to look up
// options or sheets. The environment variable CUPS_SERVER decides which server is used, so tests
// that simulate a lost server change it, and the fixture points it back.
testing::JpegFixture solidGrey(int width, int height)
{
    testing::JpegFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.solid = true;
    fixture.colour = {128, 128, 128};
    return fixture;
}

namespace fs = std::filesystem;
using channels::ChannelReply;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::HostHarness;

const char *const kChannel = "printing_channel";

// The instance file's first line is the server's root folder. A missing or empty file gives an
// empty string, which SetUpTestSuite turns into a failure.
std::string cupsdRoot()
{
    std::ifstream in(TV_CUPSD_INSTANCE);
    std::string root;
    std::getline(in, root);
    return root;
}

// The exit code stays -1 unless the program ended normally, so a check for 0 also catches one that
// did not start, crashed or ran out of time.
struct ToolResult
{
    int exitCode = -1;
    std::string output;
};

// Runs a program to its end and returns its exit code, with standard output and standard error in
// one text. The input, if any, is written before the write channel is closed; the close gives the
// program an end of file, without which one that reads its input could wait on. After 60 seconds,
// or when the program cannot start, the result goes back as it was made: code -1 and no output.
ToolResult runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    ToolResult result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll().toStdString();
    return result;
}

const EncodableValue *field(const EncodableValue &map, const char *key)
{
    return map.find(key);
}

std::string textOf(const EncodableValue &map, const char *key)
{
    const auto *value = field(map, key);
    return value && value->getIf<std::string>() ? *value->getIf<std::string>() : std::string("<none>");
}

// A missing key or a value of another type gives -1, so a check such as jobId > 0 fails on an
// absent field too.
int32_t intOf(const EncodableValue &map, const char *key)
{
    const auto *value = field(map, key);
    return value && value->getIf<int32_t>() ? *value->getIf<int32_t>() : -1;
}

// Only a stored true gives true. A missing key reads as false, so a false result alone does not
// show that the reply held the flag.
bool flagOf(const EncodableValue &map, const char *key)
{
    const auto *value = field(map, key);
    return value && value->getIf<bool>() && *value->getIf<bool>();
}

EncodableValue pathList(const std::vector<std::string> &paths)
{
    EncodableList list;
    for (const auto &p : paths)
        list.emplace_back(p);
    return EncodableValue(list);
}

// Builds the arguments for printWithLayoutWindows. An empty printer or a width of 0 leaves its key
// out altogether, which is how the tests print without naming a printer or a paper. The width
// alone decides whether paperSize is sent, and the height goes with it, so give both or neither.
// Sizes are whole millimetres: 101 and 152 select the 4x6 inch paper.
EncodableValue printArgs(const std::vector<std::string> &paths, const std::string &printer, int width = 0,
                         int height = 0)
{
    EncodableMap args {{EncodableValue("imagePaths"), pathList(paths)}};
    if (!printer.empty())
        args[EncodableValue("printerName")] = EncodableValue(printer);
    if (width > 0)
        args[EncodableValue("paperSize")] = EncodableValue(EncodableMap {
            {EncodableValue("width"), EncodableValue(int32_t(width))},
            {EncodableValue("height"), EncodableValue(int32_t(height))},
        });
    return EncodableValue(args);
}

struct PdfPageSize
{
    int pages = 0;
    double width = 0; // points
    double height = 0;
};

// PDF points are 1/72 inch: 4 x 72 = 288 wide and 6 x 72 = 432 high. A page turned on its side
// would fail both checks.
void expectFourBySix(const PdfPageSize &info)
{
    EXPECT_NEAR(info.width, 288.0, 0.01);
    EXPECT_NEAR(info.height, 432.0, 0.01);
}

// The server's root and socket are found once and shared by the suite, while the harness, the work
// folder and the list of added queues belong to one test. The server itself lives on between
// tests, so what a test adds to it has to be taken away again, or the exact printer list in the
// first test no longer holds.
class CupsTest : public ::testing::Test
{
protected:
    // CUPS_SERVERROOT gives the client library and the command line tools a settings folder inside
    // the private server's root, so that the machine's own client settings do not steer them.
    static void SetUpTestSuite()
    {
        s_root = cupsdRoot();
        ASSERT_FALSE(s_root.empty()) << "the private cupsd is not running (" << TV_CUPSD_INSTANCE << ")";
        s_socket = s_root + "/cups.sock";
        setenv("CUPS_SERVERROOT", (s_root + "/client").c_str(), 1);
    }

    // Undoes what an earlier test may have left: another server address, a print timeout and
    // stored printer choices. The root is checked again for each test, because the paths used
    // below all start with it.
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        setenv("CUPS_SERVER", s_socket.c_str(), 1);
        unsetenv(print::kPrintTimeoutEnv);
        QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing")).clear();
        m_work = testing::makeTempDir("cups");
    }

    // The queues go before the address is put back, so lpadmin speaks to whatever server the test
    // left in CUPS_SERVER. The tests that redirect it register nothing in m_queues. A queue that
    // the test has already deleted is removed a second time, and that result is ignored.
    void TearDown() override
    {
        for (const auto &queue : m_queues)
            runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromStdString(queue)});
        setenv("CUPS_SERVER", s_socket.c_str(), 1);
    }

    // A capture queue of this test's own, on our pass-through PPD.
    std::string addQueue(const std::string &name, const std::string &control = {},
                         const std::string &ppd = TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")
    {
        // The folder and the control text are in place before lpadmin makes the queue, whose
        // device address names this folder, so the first job already finds both. The folder is
        // open to all accounts so that the backend can write there whichever account it runs
        // under.
        const std::string out = s_root + "/out/" + name;
        fs::create_directories(out);
        fs::permissions(out, fs::perms::all);
        if (!control.empty())
            writeControl(name, control);
        // Here -E follows -p, where it starts the queue and lets it accept jobs; placed before -p,
        // the same letter would ask for an encrypted connection.
        const auto added
            = runTool(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), QString::fromStdString(name), QStringLiteral("-E"), QStringLiteral("-v"),
                       QString::fromStdString("tvcapture:" + out), QStringLiteral("-P"), QString::fromStdString(ppd)});
        EXPECT_EQ(added.exitCode, 0) << added.output;
        // The name is recorded even when lpadmin failed, since EXPECT_EQ lets the test go on and
        // the queue may be there in part.
        m_queues.push_back(name);
        return name;
    }

    // The stream is a temporary, so the file is written and closed at the end of that statement,
    // before its mode is set. Other accounts may read the control text but not change it.
    void writeControl(const std::string &queue, const std::string &text)
    {
        const std::string path = s_root + "/out/" + queue + "/control";
        std::ofstream(path) << text;
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }

    // Returns full paths, and only for names that start with "job-", because the same folder also
    // holds the control, sheets and options files. The folder has to exist, or the iterator
    // throws.
    std::set<std::string> capturedJobs(const std::string &queue)
    {
        std::set<std::string> out;
        for (const auto &entry : fs::directory_iterator(s_root + "/out/" + queue)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("job-", 0) == 0)
                out.insert(entry.path().string());
        }
        return out;
    }

    // The document of the one job that arrived since before.
    std::string newJob(const std::string &queue, const std::set<std::string> &before)
    {
        // An empty path means that nothing new came within 20 seconds. If several jobs had
        // arrived, the last in the set's order would win, and that order goes by text, where
        // job-10 stands before job-9. So take a fresh snapshot for each print and print one job
        // per snapshot.
        std::string found;
        testing::spinUntil(
            [&] {
                for (const auto &path : capturedJobs(queue)) {
                    if (!before.count(path))
                        found = path;
                }
                return !found.empty();
            },
            20000);
        return found;
    }

    // The options the capture backend was given with a job.
    std::set<std::string> jobOptions(const std::string &queue, int jobId)
    {
        // The options are taken apart at white space, so a value with a space in it would come
        // back in pieces. A missing file gives an empty set.
        std::ifstream in(s_root + "/out/" + queue + "/options-" + std::to_string(jobId));
        std::set<std::string> out;
        for (std::string option; in >> option;)
            out.insert(option);
        return out;
    }

    // Options saved for a queue or instance with lpoptions, in the user's
    // own lpoptions file, which outlives the queue: the file is put back
    // as it was, or it would name a default that a later print server of
    // the same process does not have.
    class SavedOptions
    {
    public:
        // The order of the members matters: m_file is declared first, because m_had looks at that
        // path while it is set up. The old content is read before lpoptions runs, as lpoptions
        // rewrites the file. HOME must be set, since the path is built straight from it.
        SavedOptions(const std::string &destination, const std::vector<std::string> &options)
            : m_file(std::string(std::getenv("HOME")) + "/.cups/lpoptions")
            , m_had(fs::exists(m_file))
        {
            if (m_had)
                m_before = testing::readFile(m_file);
            QStringList arguments {QStringLiteral("-p"), QString::fromStdString(destination)};
            for (const auto &option : options)
                arguments << QStringLiteral("-o") << QString::fromStdString(option);
            const auto saved = runTool(QStringLiteral("lpoptions"), arguments);
            EXPECT_EQ(saved.exitCode, 0) << saved.output;
        }
        // Runs when the test's own scope ends, and so before TearDown removes the queue. If there
        // was a file, its old bytes replace the whole content; if there was none, the new file is
        // deleted, so that the next reader again finds no file.
        ~SavedOptions()
        {
            if (m_had)
                std::ofstream(m_file, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char *>(m_before.data()), std::streamsize(m_before.size()));
            else
                fs::remove(m_file);
        }

    private:
        std::string m_file;
        bool m_had;
        std::vector<uint8_t> m_before;
    };

    // The stem drops a file ending, and the 4 skips the characters of "job-": a file "job-12.pdf"
    // gives 12. The argument has to be a path from capturedJobs(), which lets no other names
    // through.
    int jobIdOf(const std::string &capturedPath)
    {
        const std::string name = fs::path(capturedPath).stem().string(); // job-N
        return std::atoi(name.c_str() + 4);
    }

    // The name is the file's name in the work folder, so a second call with the same name in one
    // test writes over the first image. Pages that must differ need different names.
    std::string page(const std::string &name, int width, int height)
    {
        const std::string path = m_work + "/" + name + ".jpg";
        EXPECT_TRUE(testing::writeJpegFixture(path, width, height));
        return path;
    }

    // The PDF inside what a driver's filters made (the Generic PDF driver
    // wraps it in printer commands).
    std::string pdfOf(const std::string &captured)
    {
        // Cuts from the first "%PDF-" to the last "%%EOF", since a PDF may hold more than one end
        // marker. The 5 is the length of that marker: with the start at 100 and the last marker at
        // 1000, 905 bytes are copied, and the final one is the F. If either mark is missing, the
        // result is an empty path.
        const auto bytes = testing::readFile(captured);
        const std::string text(bytes.begin(), bytes.end());
        const size_t start = text.find("%PDF-");
        const size_t end = text.rfind("%%EOF");
        EXPECT_NE(start, std::string::npos) << captured;
        if (start == std::string::npos || end == std::string::npos)
            return {};
        const std::string path = m_work + "/" + fs::path(captured).stem().string() + ".pdf";
        std::ofstream(path, std::ios::binary) << text.substr(start, end + 5 - start);
        return path;
    }

    // Picks two lines out of the text that pdfinfo prints; 6 and 10 are the lengths of "Pages:"
    // and "Page size:". A size that cannot be read becomes 0, which fails the size checks. pdfinfo
    // gives the size of the first page here, so later pages are counted but not measured.
    PdfPageSize pdfInfo(const std::string &pdf)
    {
        const auto info = runTool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
        EXPECT_EQ(info.exitCode, 0) << info.output;
        PdfPageSize out;
        std::istringstream lines(info.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Pages:", 0) == 0)
                out.pages = std::atoi(line.c_str() + 6);
            if (line.rfind("Page size:", 0) == 0) {
                // "Page size:      288 x 432 pts"
                std::istringstream words(line.substr(10));
                std::string w, x, h;
                words >> w >> x >> h;
                out.width = num::parseDouble(w).value_or(0);
                out.height = num::parseDouble(h).value_or(0);
            }
        }
        return out;
    }

    ChannelReply call(const std::string &method, const EncodableValue &args = {}, int timeoutMs = 60000)
    {
        return m_host.call(kChannel, method, args, timeoutMs);
    }

    // Starts a print and leaves its answer to come.
    std::shared_ptr<std::optional<ChannelReply>> startPrint(const EncodableValue &args)
    {
        // The callback holds its own share of the result, so an answer that comes after the test
        // has given up still has a place to go. The optional stays empty until the answer is in,
        // which lets a test tell "not answered yet" from an error reply.
        auto answer = std::make_shared<std::optional<ChannelReply>>();
        channels::ChannelClient(m_host.messenger(), kChannel)
            .invokeWithCallback("printWithLayoutWindows", args, [answer](ChannelReply reply) { *answer = reply; });
        return answer;
    }

    // Returns the last status read, active or not, after at most 20 seconds.
    EncodableValue waitForActiveJob()
    {
        EncodableValue status;
        testing::spinUntil(
            [&] {
                status = call("getActivePrintJobWindows").value;
                return flagOf(status, "active");
            },
            20000);
        return status;
    }

    // What follow() saw on its way. A false done means that the time ran out, and last is then
    // simply the latest status. The two sets hold what a poll happened to catch, so a state that
    // is shorter than the gap between two polls can be missing from them.
    struct JobWatch
    {
        bool done = false;
        EncodableValue last;
        std::set<std::string> states;
        std::set<int32_t> printed; // pagesPrinted while active
    };

    // Asks for the job's status until done says so, at most 30 s.
    JobWatch follow(const std::function<bool(const EncodableValue &)> &done)
    {
        // Each status goes into the sets before the condition is asked, and the condition is asked
        // once per status. It may therefore take notes of its own, as the fault test does with the
        // reasons. The pause of 100 ms comes only after a condition that was not met, so the end
        // is reported without delay.
        JobWatch watch;
        testing::spinUntil(
            [&] {
                watch.last = call("getActivePrintJobWindows").value;
                watch.states.insert(textOf(watch.last, "jobState"));
                if (flagOf(watch.last, "active"))
                    watch.printed.insert(intOf(watch.last, "pagesPrinted"));
                watch.done = done(watch.last);
                if (!watch.done)
                    QThread::msleep(100);
                return watch.done;
            },
            30000);
        return watch;
    }

    // The sheets the capture backend of a queue really put out for a job.
    int sheetsOf(const std::string &queue, int jobId)
    {
        // The file holds a pair of numbers for each sheet: the job's id, then the sheet. The
        // comparison adds 1 or 0, so the pairs "7 1", "7 2" and "8 1" give 2 for job 7. A missing
        // file counts as no sheets.
        std::ifstream in(s_root + "/out/" + queue + "/sheets");
        int count = 0;
        for (int job = 0, sheet = 0; in >> job >> sheet;)
            count += job == jobId;
        return count;
    }

    static std::string s_root;
    static std::string s_socket;
    HostHarness m_host;
    std::string m_work;
    std::vector<std::string> m_queues;
};

std::string CupsTest::s_root;
std::string CupsTest::s_socket;

// The list has to be exactly the fixture's three queues in sorted order, so a queue that another
// test left on the server would break it. The paper names checked here are the same three for each
// printer, unlike the papers from getPrinterCapabilitiesWindows, which belong to the queue.
TEST_F(CupsTest, ListsTheQueuesInOrderWithTheirStateAndTheDefault)
{
    const auto reply = call("getPrintersWindows");
    ASSERT_TRUE(reply.isValue());
    const auto *list = reply.value.getIf<EncodableList>();
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto &printer : *list) {
        names.push_back(textOf(printer, "name"));
        SCOPED_TRACE(names.back());
        EXPECT_EQ(textOf(printer, "displayName"), names.back());
        EXPECT_EQ(flagOf(printer, "isDefault"), names.back() == "TV_Photo");
        EXPECT_TRUE(flagOf(printer, "isOnline"));
        EXPECT_EQ(
            *field(printer, "supportedPaperSizes"),
            EncodableValue(EncodableList {EncodableValue("A4"), EncodableValue("Letter"), EncodableValue("4x6")}));
    }
    EXPECT_EQ(names, (std::vector<std::string> {"TV_DS620", "TV_GenericPDF", "TV_Photo"}));
    EXPECT_EQ(call("getAvailablePrinters").value, reply.value);

    // A stopped queue stays in the list and is marked offline. The flag starts as false, so the
    // test also fails if the queue is missing from the list altogether.
    const std::string disabled = addQueue("TV_Disabled");
    ASSERT_EQ(runTool(QStringLiteral("cupsdisable"), {QString::fromStdString(disabled)}).exitCode, 0);
    bool sawOffline = false;
    const auto again = call("getPrintersWindows");
    ASSERT_TRUE(again.value.getIf<EncodableList>());
    for (const auto &printer : *again.value.getIf<EncodableList>()) {
        if (textOf(printer, "name") == disabled)
            sawOffline = !flagOf(printer, "isOnline");
    }
    EXPECT_TRUE(sawOffline);
}

// An instance the user saved with lpoptions is a printer of its own, on
// its queue's papers, and its jobs carry the options saved for it as lp
// would send them: the driver's own and the print system's, under what the
// job names itself (its paper).
TEST_F(CupsTest, AnInstanceIsListedWithItsQueuesPapersAndPrintsWithItsOptions)
{
    const std::string queue = addQueue("TV_Inst", {}, "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    const std::string instance = queue + "/proof";
    // This object has to live until the last row has printed, because its destructor takes the
    // saved options away again.
    const SavedOptions saved(
        instance, {"ColorModel=Gray", "print-quality=5", "print-color-mode=color", "media=iso_a5_148x210mm"});

    const auto listed = call("getPrintersWindows").value;
    ASSERT_TRUE(listed.getIf<EncodableList>());
    const auto &printers = *listed.getIf<EncodableList>();
    EXPECT_TRUE(std::any_of(printers.begin(), printers.end(),
                            [&](const EncodableValue &p) { return textOf(p, "name") == instance; }));
    // The papers by id, the default one marked.
    auto papersOf = [&](const std::string &name) {
        const auto reply = call("getPrinterCapabilitiesWindows",
                                EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue(name)}}));
        EXPECT_TRUE(reply.isValue()) << reply.error.code << " " << reply.error.message;
        std::vector<std::string> ids;
        const auto *papers = field(reply.value, "supportedPaperSizes");
        // A reply without the list yields an empty one here instead of a null pointer, and the
        // check on own.empty() below then ends the test.
        for (const auto &paper :
             papers && papers->getIf<EncodableList>() ? *papers->getIf<EncodableList>() : EncodableList {})
            ids.push_back(textOf(paper, "id") + (flagOf(paper, "isDefault") ? " (default)" : ""));
        return ids;
    };
    auto own = papersOf(instance);
    auto ofQueue = papersOf(queue);
    ASSERT_FALSE(own.empty());
    EXPECT_NE(std::find(own.begin(), own.end(), "iso_a5_148x210mm (default)"), own.end());
    EXPECT_NE(std::find(ofQueue.begin(), ofQueue.end(), "na_letter_8.5x11in (default)"), ofQueue.end());
    // The two lists may differ only in which paper is marked. The cut at the first space turns
    // "iso_a5_148x210mm (default)" into the bare id. An unmarked id has no space, so find gives
    // npos and the whole text stays.
    auto unmarked = [](std::vector<std::string> ids) {
        for (auto &id : ids)
            id = id.substr(0, id.find(' '));
        return ids;
    };
    EXPECT_EQ(unmarked(own), unmarked(ofQueue));

    struct Row
    {
        const char *tag;
        EncodableValue args;
        std::set<std::string> carried;
    };
    // In the second row 210 by 297 names A4, which takes the place of the saved A5 while the other
    // three options stay. The third row prints on the bare queue. Its empty set makes the loop
    // check the reverse, that three of the instance's options do not appear; the media is left out
    // of that check.
    const Row rows[] = {
        {"the instance's own paper",
         printArgs({page("i", 48, 64)}, instance),
         {"ColorModel=Gray", "print-quality=5", "print-color-mode=color", "media=iso_a5_148x210mm"}},
        {"the job's paper",
         printArgs({page("i", 48, 64)}, instance, 210, 297),
         {"ColorModel=Gray", "print-quality=5", "print-color-mode=color", "media=iso_a4_210x297mm"}},
        {"the queue itself", printArgs({page("q", 48, 64)}, queue), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto before = capturedJobs(queue);
        ASSERT_EQ(call("printWithLayoutWindows", row.args).value, EncodableValue(true));
        const std::string job = newJob(queue, before);
        ASSERT_FALSE(job.empty());
        const std::set<std::string> options = jobOptions(queue, jobIdOf(job));
        for (const auto &option : row.carried)
            EXPECT_TRUE(options.count(option)) << option;
        if (row.carried.empty()) {
            for (const char *option : {"ColorModel=Gray", "print-quality=5", "print-color-mode=color"})
                EXPECT_FALSE(options.count(option)) << option;
        }
    }
}

TEST_F(CupsTest, PapersComeInWholeMillimetresWithoutEmptySizes)
{
    struct Row
    {
        const char *queue;
        const char *id; // one paper the list must hold
        int width;
        int height;
        const char *defaultId; // the queue's own default paper, the only one marked
    };
    // Sizes are cut to whole millimetres, not rounded: 4 x 25.4 = 101.6 gives 101, 6 x 25.4 =
    // 152.4 gives 152, and 104.99 x 162.56 gives 104 and 162. A4 comes out as 209 because these
    // queues define it a little narrower than 210 mm.
    const Row rows[] = {
        {"TV_Photo", "na_index-4x6_4x6in_borderless", 101, 152, "na_index-4x6_4x6in_borderless"},
        {"TV_Photo", "iso_a4_210x297mm", 209, 297, "na_index-4x6_4x6in_borderless"},
        {"TV_DS620", "custom_104.99x162.56mm_104.99x162.56mm", 104, 162, nullptr},
        {"TV_GenericPDF", "iso_a4_210x297mm", 209, 297, "iso_a4_210x297mm"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.queue) + " " + row.id);
        const auto reply
            = call("getPrinterCapabilitiesWindows",
                   EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue(row.queue)}}));
        ASSERT_TRUE(reply.isValue()) << reply.error.message;
        const auto *papers = field(reply.value, "supportedPaperSizes")->getIf<EncodableList>();
        ASSERT_TRUE(papers && !papers->empty());
        bool found = false;
        int defaults = 0;
        for (const auto &paper : *papers) {
            EXPECT_GT(intOf(paper, "width"), 0);
            EXPECT_GT(intOf(paper, "height"), 0);
            // With a known default, each paper's mark is compared with its id, so that one must be
            // marked and no other. For the row without one, the marks are counted instead, and
            // none or one is accepted.
            if (row.defaultId)
                EXPECT_EQ(flagOf(paper, "isDefault"), textOf(paper, "id") == row.defaultId) << textOf(paper, "id");
            else
                defaults += flagOf(paper, "isDefault") ? 1 : 0;
            if (textOf(paper, "id") == row.id) {
                found = true;
                EXPECT_EQ(intOf(paper, "width"), row.width);
                EXPECT_EQ(intOf(paper, "height"), row.height);
            }
        }
        EXPECT_TRUE(found);
        EXPECT_LE(defaults, 1);
    }

    const auto unknown
        = call("getPrinterCapabilitiesWindows",
               EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue("TV_None")}}));
    ASSERT_TRUE(unknown.isError());
    EXPECT_EQ(unknown.error.code, "PRINTER_ERROR");
    // The argument is a plain text and not a map, so it does not count as a printer name.
    const auto unnamed = call("getPrinterCapabilitiesWindows", EncodableValue("TV_Photo"));
    ASSERT_TRUE(unnamed.isError());
    EXPECT_EQ(unnamed.error.message, "Printer name is required");
}

TEST_F(CupsTest, WithoutAServerThereAreNoPrintersAndNoDefault)
{
    // No socket exists at this path, so nothing can be connected. The calls for the list and for
    // the default still succeed, with an empty list and a null value. Only the print is an error:
    // it names no printer, and there is no default to fall back on.
    setenv("CUPS_SERVER", (m_work + "/no-such.sock").c_str(), 1);
    const auto list = call("getPrintersWindows", {}, 10000);
    ASSERT_TRUE(list.isValue());
    EXPECT_EQ(list.value, EncodableValue(EncodableList {}));
    const auto def = call("getDefaultPrinterWindows", {}, 10000);
    ASSERT_TRUE(def.isValue());
    EXPECT_TRUE(def.value.isNull());

    const auto print = call("printWithLayoutWindows", printArgs({page("p", 48, 64)}, ""), 10000);
    ASSERT_TRUE(print.isError());
    EXPECT_EQ(print.error.code, "NO_PRINTER");
}

TEST_F(CupsTest, TheChosenDefaultPrinterHoldsWhileItsQueueExists)
{
    const std::string chosen = addQueue("TV_Chosen");
    // The paper is given by its short name "A4", but the device mode stored for the queue holds
    // the media name iso_a4_210x297mm. The printer itself goes into the app's own settings, not
    // into the print system.
    const auto set = call("setDefaultPrinterAndPaper",
                          EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue(chosen)},
                                                       {EncodableValue("paperName"), EncodableValue("A4")}}));
    ASSERT_TRUE(set.isValue());
    EXPECT_TRUE(flagOf(set.value, "printerSet"));
    EXPECT_TRUE(flagOf(set.value, "paperSet"));

    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));
    EXPECT_EQ(settings.value(QStringLiteral("defaultPrinter")).toString().toStdString(), chosen);
    const auto stored = storedDeviceMode(chosen);
    const auto mode = decodeDeviceMode(stored, chosen, nullptr);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->media, "iso_a4_210x297mm");

    EXPECT_EQ(textOf(call("getDefaultPrinterWindows").value, "name"), chosen);
    // The print system's own default stays.
    EXPECT_NE(runTool(QStringLiteral("lpstat"), {QStringLiteral("-d")}).output.find("TV_Photo"), std::string::npos);

    // The size is given on its side and slightly off. The paper measures 101.6 x 152.4 mm, so
    // 152.7 x 102.2 differs from the turned paper by 0.6 and 0.3 mm and has to find it all the
    // same. The stored mode then changes from A4 to this paper.
    const auto bySize = call("setDefaultPrinterAndPaper",
                             EncodableValue(EncodableMap {
                                 {EncodableValue("printerName"), EncodableValue(chosen)},
                                 {EncodableValue("paperSize"),
                                  EncodableValue(EncodableMap {
                                      {EncodableValue("width"), EncodableValue(152.7)},
                                      {EncodableValue("height"), EncodableValue(102.2)},
                                  })},
                             }));
    EXPECT_TRUE(flagOf(bySize.value, "paperSet"));
    EXPECT_EQ(decodeDeviceMode(storedDeviceMode(chosen), chosen, nullptr)->media, "na_index-4x6_4x6in_borderless");

    // With the chosen queue gone, the default must come from the print system again, without any
    // new choice by the user.
    ASSERT_EQ(runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromStdString(chosen)}).exitCode, 0);
    EXPECT_EQ(textOf(call("getDefaultPrinterWindows").value, "name"), "TV_Photo");

    const auto missing
        = call("setDefaultPrinterAndPaper",
               EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue("TV_None")}}));
    EXPECT_FALSE(flagOf(missing.value, "printerSet"));
    EXPECT_FALSE(flagOf(missing.value, "paperSet"));
}

// Runs act on the next modal dialog once it is open (for up to 5 s).
void onNextDialog(std::function<void(QDialog *)> act)
{
    // The step schedules copies of itself, and the copies have to share one counter, hence the
    // shared pointer. 500 tries at 10 ms make the 5 seconds. Call this before the request that
    // opens the dialog: a modal dialog holds that request until it is closed, and the timer then
    // fires inside the dialog's own event loop.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++*tries < 500)
                QTimer::singleShot(10, *poll);
            return;
        }
        act(dialog);
    };
    QTimer::singleShot(0, *poll);
}

// Plays the user in the next modal dialog: picks the printer and the paper
// (when given) and presses OK, or presses Cancel.
void answerNextDialog(const std::string &printer, const std::string &media, bool ok)
{
    // The values are captured by copy because this function has returned before the dialog opens.
    // Entries are found by their data, the queue or media name, and not by the text shown, which
    // can carry a translated note. The printer is set first, so the paper is picked from the list
    // as it stands after that choice. A name that is not there gives index -1, which clears the
    // selection.
    onNextDialog([=](QDialog *dialog) {
        if (!ok) {
            dialog->reject();
            return;
        }
        if (!printer.empty()) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("printer"));
            box->setCurrentIndex(box->findData(QString::fromStdString(printer)));
        }
        if (!media.empty()) {
            auto *box = dialog->findChild<QComboBox *>(QStringLiteral("media"));
            box->setCurrentIndex(box->findData(QString::fromStdString(media)));
        }
        dialog->accept();
    });
}

TEST_F(CupsTest, TheDialogsGiveTheChoiceOnOkAndNothingOnCancel)
{
    QSettings settings(QStringLiteral("TessaVora"), QStringLiteral("Printing"));

    // With ok false the dialog is closed before the names are used, so the printer and paper given
    // here are never selected.
    answerNextDialog("TV_Photo", "na_index-4x6-ext_6x8in_borderless", false);
    const auto cancelled = call("pickPrinterAndPaperWindows");
    ASSERT_TRUE(cancelled.isValue());
    EXPECT_TRUE(cancelled.value.isNull());
    answerNextDialog("", "", false);
    EXPECT_TRUE(call("pickPaperSizeWindows", EncodableValue("TV_Photo")).value.isNull());
    // SetUp emptied the settings, so a single key here would come from one of the two cancelled
    // dialogs.
    EXPECT_TRUE(settings.allKeys().isEmpty());

    answerNextDialog("TV_Photo", "na_index-4x6-ext_6x8in_borderless", true);
    const auto picked = call("pickPrinterAndPaperWindows");
    ASSERT_TRUE(picked.isValue());
    EXPECT_EQ(textOf(picked.value, "printerName"), "TV_Photo");
    EXPECT_EQ(textOf(picked.value, "printerDisplayName"), "TV_Photo");
    const auto *bytes = field(picked.value, "devmodeBytes")->getIf<std::vector<uint8_t>>();
    ASSERT_TRUE(bytes);
    const auto mode = decodeDeviceMode(*bytes, "TV_Photo", nullptr);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->media, "na_index-4x6-ext_6x8in_borderless");
    // The bytes handed to the caller are also kept as this printer's stored mode, without a
    // difference.
    EXPECT_EQ(storedDeviceMode("TV_Photo"), *bytes);

    // The empty name leaves the dialog's printer as it is. The mode passed in below holds the 6x8
    // paper, and the A4 chosen here has to replace it both in the reply and in the store.
    answerNextDialog("", "iso_a4_210x297mm", true);
    const auto paper = call("pickPaperSizeWindows",
                            EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue("TV_Photo")},
                                                         {EncodableValue("devmodeBytes"), EncodableValue(*bytes)}}));
    ASSERT_TRUE(paper.isValue()) << paper.error.message;
    EXPECT_EQ(textOf(paper.value, "id"), "iso_a4_210x297mm");
    EXPECT_EQ(intOf(paper.value, "width"), 209);
    EXPECT_EQ(intOf(paper.value, "height"), 297);
    EXPECT_NE(textOf(paper.value, "debugInfo").find("mergeSource=caller_options"), std::string::npos);
    EXPECT_EQ(decodeDeviceMode(storedDeviceMode("TV_Photo"), "TV_Photo", nullptr)->media, "iso_a4_210x297mm");
}

// What the next modal dialog shows: its title, its direction, its OK
// button and each form row's label, by the name of the row's field; it is
// then cancelled.
struct DialogSeen
{
    QString title;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString ok;
    std::map<QString, QString> labels;
    std::map<QString, QStringList> choices;
};

void readNextDialog(std::shared_ptr<DialogSeen> seen)
{
    // Only rows with both a label and a combo box are read; a row of another kind is skipped. The
    // box's object name serves as the key because it does not change with the language. The dialog
    // is rejected at the end, or the call that opened it would not return.
    onNextDialog([=](QDialog *dialog) {
        seen->title = dialog->windowTitle();
        seen->direction = dialog->layoutDirection();
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
            seen->ok = buttons->button(QDialogButtonBox::Ok)->text();
        auto *form = dialog->findChild<QFormLayout *>();
        for (int row = 0; form && row < form->rowCount(); ++row) {
            auto *label = form->itemAt(row, QFormLayout::LabelRole);
            auto *field = form->itemAt(row, QFormLayout::FieldRole);
            auto *box = field ? qobject_cast<QComboBox *>(field->widget()) : nullptr;
            if (!label || !box)
                continue;
            seen->labels[box->objectName()] = qobject_cast<QLabel *>(label->widget())->text();
            for (int i = 0; i < box->count(); ++i)
                seen->choices[box->objectName()].append(box->itemText(i));
        }
        dialog->reject();
    });
}

// Both dialogs also mark a stopped queue, which takes jobs but prints none.
TEST_F(CupsTest, TheDialogSpeaksTheAppsLanguageWithThePrintSystemsOwnNames)
{
    const std::string stopped = addQueue("TV_Halted");
    ASSERT_EQ(runTool(QStringLiteral("cupsdisable"), {QString::fromStdString(stopped)}).exitCode, 0);
    struct Row
    {
        const char *language;
        QString title;
        QString ok;
        Qt::LayoutDirection direction;
        QString stopped;
    };
    // The queue's name is the same in both rows, and only the words after the bullet are
    // translated. The direction is checked as well, since Hebrew needs the dialog laid out from
    // right to left.
    const Row rows[] = {
        {"en", QStringLiteral("Printer and paper"), QStringLiteral("OK"), Qt::LeftToRight,
         QStringLiteral("TV_Halted • The printer is stopped")},
        {"he", QStringLiteral("מדפסת ונייר"), QStringLiteral("אישור"), Qt::RightToLeft,
         QStringLiteral("TV_Halted • המדפסת עצורה")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language);
        auto seen = std::make_shared<DialogSeen>();
        readNextDialog(seen);
        const auto reply
            = call("pickPrinterAndPaperWindows",
                   EncodableValue(EncodableMap {{EncodableValue("language"), EncodableValue(row.language)}}));
        ASSERT_TRUE(reply.isValue());
        EXPECT_TRUE(reply.value.isNull());
        EXPECT_EQ(seen->title, row.title);
        EXPECT_EQ(seen->direction, row.direction);
        EXPECT_EQ(seen->ok, row.ok);
        ASSERT_TRUE(seen->labels.count(QStringLiteral("print-color-mode")));
        // A label equal to its field's name would mean that a raw option name such as
        // print-color-mode is on show. The raw values are ruled out in the same way. That
        // comparison minds the case, so a choice shown as "Color" passes.
        for (const auto &[name, label] : seen->labels) {
            SCOPED_TRACE(name.toStdString() + " " + label.toStdString() + " "
                         + seen->choices[name].join(u'|').toStdString());
            EXPECT_NE(label, name);
            for (const auto &choice : seen->choices[name])
                EXPECT_FALSE(choice == QStringLiteral("monochrome") || choice == QStringLiteral("color"))
                    << choice.toStdString();
        }
        const QStringList printers = seen->choices[QStringLiteral("printer")];
        EXPECT_TRUE(printers.contains(row.stopped)) << printers.join(u'|').toStdString();
        EXPECT_TRUE(printers.contains(QStringLiteral("TV_Photo"))) << printers.join(u'|').toStdString();

        auto fixed = std::make_shared<DialogSeen>();
        readNextDialog(fixed);
        // This dialog is for one given printer, so its printer box has to hold that single entry,
        // with the same note that the queue is stopped.
        call("pickPaperSizeWindows",
             EncodableValue(EncodableMap {{EncodableValue("printerName"), EncodableValue(stopped)},
                                          {EncodableValue("language"), EncodableValue(row.language)}}));
        EXPECT_EQ(fixed->choices[QStringLiteral("printer")], QStringList {row.stopped});
    }
    // The paper chosen comes back by its id, for the sidebar to take.
    answerNextDialog("TV_Photo", "iso_a4_210x297mm", true);
    const auto picked = call("pickPrinterAndPaperWindows");
    ASSERT_TRUE(picked.isValue());
    EXPECT_EQ(textOf(picked.value, "paperId"), "iso_a4_210x297mm");
}

TEST_F(CupsTest, ThreePagesPrintAsOneJobHoldingTheJpegsUnchanged)
{
    // One upright, one wide and one square image: turning or fitting a page must not lead to a new
    // encoding of its JPEG.
    const std::vector<std::string> pages = {page("a", 48, 64), page("b", 64, 48), page("c", 60, 60)};
    const auto before = capturedJobs("TV_Photo");
    const auto reply = call("printWithLayoutWindows", printArgs(pages, "TV_Photo", 101, 152));
    ASSERT_TRUE(reply.isValue()) << reply.error.code << " " << reply.error.message;
    EXPECT_EQ(reply.value, EncodableValue(true));

    const auto captured = newJob("TV_Photo", before);
    ASSERT_FALSE(captured.empty());
    // Three pages and a single new file show that they went out as one job.
    EXPECT_EQ(capturedJobs("TV_Photo").size(), before.size() + 1);
    auto server = print::connectServer();
    ASSERT_TRUE(server);
    const auto status = server->jobStatus(jobIdOf(captured));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name.rfind("TessaVora Print #", 0), 0u) << status->name;

    const std::string pdf = m_work + "/job.pdf";
    fs::copy_file(captured, pdf);
    const auto info = pdfInfo(pdf);
    EXPECT_EQ(info.pages, 3);
    expectFourBySix(info);

    // With -j pdfimages writes a JPEG stream out as it lies in the PDF, so equal bytes show that
    // nothing was encoded again. The files are numbered from img-000.jpg, in the order of the
    // pages.
    const auto images
        = runTool(QStringLiteral("pdfimages"),
                  {QStringLiteral("-j"), QString::fromStdString(pdf), QString::fromStdString(m_work + "/img")});
    ASSERT_EQ(images.exitCode, 0) << images.output;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        char name[32];
        std::snprintf(name, sizeof name, "/img-%03zu.jpg", i);
        EXPECT_EQ(testing::readFile(m_work + name), testing::readFile(pages[i]));
    }
}

// One pixel of a page rendered by pdftoppm, at a fraction of its size.
struct Probe
{
    double x;
    double y;
    testing::Rgb colour;
};

// The image size is in pixels and the paper size in millimetres. The paper is the size asked for
// in the print call, and the probes are points on the whole sheet, not on the image.
struct PlacementCase
{
    const char *tag;
    int width;
    int height;
    int paperWidth;
    int paperHeight;
    std::vector<Probe> probes;
};

// GoogleTest finds this function by its name and signature and prints the tag with a failure.
// Without it the message would show the struct's raw bytes.
void PrintTo(const PlacementCase &c, std::ostream *out)
{
    *out << c.tag;
}

class PlacementTest : public CupsTest, public ::testing::WithParamInterface<PlacementCase>
{
};

const testing::Rgb kWhite {255, 255, 255};

TEST_P(PlacementTest, PagesAreTurnedAndFittedToThePrintableArea)
{
    const auto &c = GetParam();
    const auto before = capturedJobs("TV_Photo");
    const auto reply = call("printWithLayoutWindows",
                            printArgs({page("q", c.width, c.height)}, "TV_Photo", c.paperWidth, c.paperHeight));
    ASSERT_EQ(reply.value, EncodableValue(true)) << reply.error.message;
    const auto captured = newJob("TV_Photo", before);
    ASSERT_FALSE(captured.empty());
    // 18 dots per inch is a quarter of the PDF's 72 points, so the 4x6 page becomes 72 x 108
    // pixels. That is enough, because the probes lie well inside a quadrant or in the white
    // border.
    const auto render = runTool(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QStringLiteral("18"), QStringLiteral("-singlefile"),
                                 QString::fromStdString(captured), QString::fromStdString(m_work + "/page")});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const auto ppm = testing::readFile(m_work + "/page.ppm");
    // P6 <w> <h> 255 then RGB rows.
    std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 40));
    int w = 0;
    int h = 0;
    int offset = 0;
    // A blank in the format also matches the line breaks of the header. %n stores how many
    // characters were read and does not count in the result, so 2 means full success. The start of
    // the file was copied into a string first, because sscanf needs a closing zero.
    ASSERT_EQ(std::sscanf(head.c_str(), "P6 %d %d 255%n", &w, &h, &offset), 2);
    // A single white-space byte stands between the 255 and the first pixel.
    offset += 1;
    // A 48 x 64 image on 288 x 432 points is scaled to 288 x 384, which leaves 24 points of white
    // above and below, so a probe 1% down, at 4 points, is white. On A4 the 40 x 41 image gets 595
    // - 36 = 559 points of width and about 573 of height. Centred in 842 it starts about 134
    // points down, so the probe at 10%, 84 points, is white too.
    for (const auto &probe : c.probes) {
        // Fractions are cut to a whole pixel. On 72 x 108 pixels the point (0.25, 0.75) is column
        // 18 of row 81, and its three bytes start (81 x 72 + 18) x 3 = 17550 bytes after the
        // header. A fraction of 1.0 would point past the last row or column.
        const int px = int(probe.x * w);
        const int py = int(probe.y * h);
        const uint8_t *rgb = ppm.data() + offset + (size_t(py) * w + px) * 3;
        SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
        // A channel may be off by 40, since neither JPEG nor the rendering keeps colours exact.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], probe.colour[size_t(i)], 40) << "channel " << i;
    }
}

// 4x6 has no margins; A4 has 18 pt left and right and 36 pt top and bottom.
// Stored quadrants: top left red, top right green, bottom left blue, bottom
// right yellow. A clockwise turn puts the stored bottom left at the top
// left.
INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest,
                         ::testing::Values(PlacementCase {"upright on 4x6",
                                                          48,
                                                          64,
                                                          101,
                                                          152,
                                                          {{0.01, 0.01, kWhite},
                                                           {0.25, 0.25, testing::kTopLeft},
                                                           {0.75, 0.25, testing::kTopRight},
                                                           {0.25, 0.75, testing::kBottomLeft},
                                                           {0.75, 0.75, testing::kBottomRight}}},
                                           PlacementCase {"landscape turned on 4x6",
                                                          64,
                                                          48,
                                                          101,
                                                          152,
                                                          {{0.5, 0.01, kWhite},
                                                           {0.25, 0.25, testing::kBottomLeft},
                                                           {0.75, 0.25, testing::kTopLeft},
                                                           {0.25, 0.75, testing::kBottomRight},
                                                           {0.75, 0.75, testing::kTopRight}}},
                                           PlacementCase {"wide upright on A4 fits the width, centred in height",
                                                          40,
                                                          41,
                                                          210,
                                                          297,
                                                          {{0.01, 0.5, kWhite},
                                                           {0.5, 0.1, kWhite},
                                                           {0.25, 0.3, testing::kTopLeft},
                                                           {0.75, 0.7, testing::kBottomRight}}}),
                         [](const ::testing::TestParamInfo<PlacementCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "upright on 4x6" becomes "upright_on_4x6". Two tags that differ
                             // only in other characters would end up with the same name, which is
                             // not allowed. The cast keeps isalnum within the range it is defined
                             // for.
                             std::string name = info.param.tag;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                             return name;
                         });

TEST_F(CupsTest, TheJobsMediaSetsThePageSizeThroughADriver)
{
    // The Generic PDF queue defaults to A4; the job asks for A5.
    const auto before = capturedJobs("TV_GenericPDF");
    // A5 is 148 x 210 mm, and at 72 points to 25.4 mm that makes 419.5 x 595.3 points. The job's
    // document has to be cut out with pdfOf() first, as this driver's output is not a bare PDF.
    const auto reply = call("printWithLayoutWindows", printArgs({page("g", 48, 64)}, "TV_GenericPDF", 148, 210));
    ASSERT_EQ(reply.value, EncodableValue(true)) << reply.error.message;
    const auto pdf = pdfOf(newJob("TV_GenericPDF", before));
    ASSERT_FALSE(pdf.empty());
    const auto info = pdfInfo(pdf);
    EXPECT_EQ(info.pages, 1);
    EXPECT_NEAR(info.width, 419.5, 1.0);
    EXPECT_NEAR(info.height, 595.3, 1.0);

    const auto dnpBefore = capturedJobs("TV_DS620");
    // 104 and 162 are the cut sizes that the paper list gives for 104.99 x 162.56 mm, so a size
    // taken from the list finds its paper again. The output of this queue is not read as a PDF;
    // the check is that the driver produced something.
    const auto dnp = call("printWithLayoutWindows", printArgs({page("d", 48, 64)}, "TV_DS620", 104, 162), 120000);
    ASSERT_EQ(dnp.value, EncodableValue(true)) << dnp.error.message;
    const auto raster = newJob("TV_DS620", dnpBefore);
    ASSERT_FALSE(raster.empty());
    EXPECT_GT(fs::file_size(raster), 0u);
}

TEST_F(CupsTest, GammaReencodesThePage)
{
    const std::string grey = m_work + "/grey.jpg";
    // 32 x 48 has the same 2:3 shape as the 4x6 paper, so the grey fills the sheet and leaves no
    // white edge where the pixel is read.
    ASSERT_TRUE(testing::writeJpegFixture(grey, solidGrey(32, 48)));
    const auto before = capturedJobs("TV_Photo");
    EncodableValue args = printArgs({grey}, "TV_Photo", 101, 152);
    (*args.getIf<EncodableMap>())[EncodableValue("gammaFactor")] = EncodableValue(2.2);
    ASSERT_EQ(call("printWithLayoutWindows", args).value, EncodableValue(true));
    const std::string pdf = m_work + "/gamma.pdf";
    fs::copy_file(newJob("TV_Photo", before), pdf);
    ASSERT_EQ(runTool(QStringLiteral("pdfimages"),
                      {QStringLiteral("-j"), QString::fromStdString(pdf), QString::fromStdString(m_work + "/g")})
                  .exitCode,
              0);
    const auto printed = testing::readFile(m_work + "/g-000.jpg");
    // In the three-page test no gamma is given and the JPEG is passed on unchanged. Here the bytes
    // have to differ, or the factor was ignored.
    EXPECT_NE(printed, testing::readFile(grey));
    const auto render = runTool(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-singlefile"),
                                 QString::fromStdString(pdf), QString::fromStdString(m_work + "/gp")});
    ASSERT_EQ(render.exitCode, 0);
    const auto ppm = testing::readFile(m_work + "/gp.ppm");
    ASSERT_GT(ppm.size(), 100u);
    // The page's middle pixel, the last row being the same grey.
    const uint8_t value = ppm[ppm.size() - 3 * 10];
    // 255 x (128 / 255) ^ (1 / 2.2) is about 186. A factor above 1 therefore makes the grey
    // lighter, and the tolerance of 3 is for the encoding.
    EXPECT_NEAR(value, 186, 3);
}

TEST_F(CupsTest, TheAnswerComesOnceTheQueueHoldsTheJobAndTheStatusFollowsItsPages)
{
    const std::string queue = addQueue("TV_Counting", "pages=3\ndelay=1\n");
    auto answer = startPrint(printArgs({page("1", 48, 64), page("2", 48, 64), page("3", 48, 64)}, queue, 101, 152));
    // The wait ends with the answer to the print call, not with the end of the job. The queue's
    // delay gives the test time to read a status while sheets are still to come.
    testing::spinUntil([&] { return answer->has_value(); }, 20000);
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->value, EncodableValue(true));
    // Released while the printer has pages to go: the next print is taken.
    const auto first = call("getActivePrintJobWindows").value;
    EXPECT_FALSE(flagOf(first, "spooling"));
    EXPECT_NE(textOf(first, "jobState"), "completed");
    EXPECT_EQ(intOf(first, "jobPages"), 3);

    const JobWatch watch = follow([](const EncodableValue &s) { return textOf(s, "jobState") == "completed"; });
    EXPECT_TRUE(watch.states.count("processing"));
    // A count of 1 or 2 while the job is active shows that the status follows the sheets and does
    // not jump from 0 to 3. Either will do, because a poll can miss one of them.
    EXPECT_TRUE(watch.printed.count(1) || watch.printed.count(2)) << "seen " << watch.printed.size() << " counts";
    EXPECT_TRUE(std::all_of(watch.printed.begin(), watch.printed.end(), [](int32_t n) { return n >= 0 && n <= 3; }));
    EXPECT_FALSE(flagOf(watch.last, "active"));
    EXPECT_TRUE(flagOf(watch.last, "known"));
    EXPECT_EQ(intOf(watch.last, "pagesCompleted"), 3);
    // The count in the status is compared with what the backend itself wrote down.
    EXPECT_EQ(sheetsOf(queue, intOf(watch.last, "jobId")), 3);
}

// Each way a job the queue has taken can go on the print server, as the
// status shows it: the job's state, its pages, the queue's own reason.
// Every job was answered true; none of them is ever answered again.
struct FaultCase
{
    // Forms both the queue's name and the test's name, so it may hold only letters, digits and
    // underscores and must differ from row to row.
    const char *name;
    // Text for the queue's control file. The number of sheets follows pages and not the document:
    // each row prints two images, yet stopped_while_printing expects 1 + 3 sheets. With fail=1 the
    // two retry policies are expected to complete the job, and with fail=9 the retry-job row ends
    // aborted.
    const char *control;
    const char *policy; // printer-error-policy; null: the server's default
    // What the test does to the queue or the job from outside. stopBefore acts before the print;
    // the other steps wait until a first sheet is out.
    enum Step { none, stopBefore, stopWhilePrinting, cancelFromOutside, removeQueue } step;
    const char *mustSee; // a state the job passes through; null: none
    // Compared with jobState, except for "waiting", which is the test's own word for a pending job
    // on a stopped printer.
    const char *endState;
    // For -1 the upper bound is a fixed 3 in the test, so the value fits only rows with pages=3.
    int endPages; // -1: between 1 and one less than all
    const char *reasonPart; // in jobStateReasons or printerStateMessage while it waits; null: none
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class FaultTest : public CupsTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FaultTest, TheStatusTellsHowTheJobEnded)
{
    const FaultCase &c = GetParam();
    const std::string queue = addQueue(std::string("TV_Fault_") + c.name, c.control);
    // The policy decides what the server does when the backend fails, so it has to be set before
    // the job is sent.
    if (c.policy) {
        ASSERT_EQ(runTool(QStringLiteral("lpadmin"),
                          {QStringLiteral("-p"), QString::fromStdString(queue), QStringLiteral("-o"),
                           QStringLiteral("printer-error-policy=") + QLatin1String(c.policy)})
                      .exitCode,
                  0);
    }
    const QString q = QString::fromStdString(queue);
    // cupsdisable stops the printing but not the accepting of jobs, so the print below is still
    // expected to answer true.
    if (c.step == FaultCase::stopBefore) {
        ASSERT_EQ(runTool(QStringLiteral("cupsdisable"), {q}).exitCode, 0);
    }
    ASSERT_EQ(call("printWithLayoutWindows", printArgs({page("f1", 48, 64), page("f2", 48, 64)}, queue)).value,
              EncodableValue(true));

    // Pending is also the state of a job that is just about to start. Together with the stopped
    // printer it means a job that will not move until someone acts.
    auto waiting
        = [](const EncodableValue &s) { return textOf(s, "jobState") == "pending" && flagOf(s, "printerStopped"); };
    std::string reasons;
    // Replaces what was noted before. The printer's message and the job's reasons are joined into
    // one text, so the wanted part is found in whichever of the two the server put it.
    auto noteReasons = [&](const EncodableValue &s) {
        reasons = textOf(s, "printerStateMessage");
        if (const auto *list = field(s, "jobStateReasons"); list && list->getIf<EncodableList>()) {
            for (const auto &r : *list->getIf<EncodableList>())
                reasons += " " + *r.getIf<std::string>();
        }
    };
    switch (c.step) {
    case FaultCase::stopBefore: {
        // The queue is started again only after the status has shown the waiting job, or the job
        // could be done before that state was ever seen.
        const auto w = follow(waiting);
        noteReasons(w.last);
        ASSERT_EQ(runTool(QStringLiteral("cupsenable"), {q}).exitCode, 0);
        break;
    }
    case FaultCase::stopWhilePrinting: {
        // One sheet has to be out before the stop. It is the extra one in the expected count of 4,
        // followed by the three sheets of the second run.
        follow([](const EncodableValue &s) { return intOf(s, "pagesCompleted") >= 1; });
        ASSERT_EQ(runTool(QStringLiteral("cupsdisable"), {q}).exitCode, 0);
        noteReasons(follow(waiting).last);
        ASSERT_EQ(runTool(QStringLiteral("cupsenable"), {q}).exitCode, 0);
        break;
    }
    case FaultCase::cancelFromOutside:
    case FaultCase::removeQueue: {
        // The wait for a first sheet gives the lower bound of 1 for these rows, and the delay
        // between sheets leaves time to act before the third. The id handed to cancel is the one
        // that the status reports.
        const auto w = follow([](const EncodableValue &s) { return intOf(s, "pagesCompleted") >= 1; });
        const QString id = QString::number(intOf(w.last, "jobId"));
        if (c.step == FaultCase::cancelFromOutside)
            ASSERT_EQ(runTool(QStringLiteral("cancel"), {id}).exitCode, 0);
        else
            ASSERT_EQ(runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), q}).exitCode, 0);
        break;
    }
    case FaultCase::none:
        break;
    }
    const std::string end = c.endState;
    // The reasons are noted at the first waiting or held status, because the final status need not
    // show them any more. Later ones do not replace them, since reasons is then no longer empty.
    const JobWatch watch = follow([&](const EncodableValue &s) {
        if (c.reasonPart && reasons.empty() && (waiting(s) || textOf(s, "jobState") == "held"))
            noteReasons(s);
        return textOf(s, "jobState") == end || (end == "waiting" && waiting(s));
    });
    ASSERT_TRUE(watch.done) << "last state " << textOf(watch.last, "jobState");
    if (c.mustSee) {
        EXPECT_TRUE(watch.states.count(c.mustSee)) << c.mustSee;
    }
    if (c.reasonPart) {
        // A job that ended without being seen waiting or held, as can happen under abort-job, has
        // left no notes. Its final status is searched instead.
        if (reasons.empty())
            noteReasons(watch.last);
        EXPECT_NE(reasons.find(c.reasonPart), std::string::npos) << reasons;
    }
    if (c.endPages >= 0) {
        EXPECT_EQ(intOf(watch.last, "pagesCompleted"), c.endPages);
    } else {
        EXPECT_GE(intOf(watch.last, "pagesCompleted"), 1);
        EXPECT_LT(intOf(watch.last, "pagesCompleted"), 3);
    }
    // The count is the capture backend's own.
    EXPECT_EQ(intOf(watch.last, "pagesCompleted"), sheetsOf(queue, intOf(watch.last, "jobId")));
    // A job left waiting is taken off the queue by our own cancel.
    if (end == "waiting") {
        EXPECT_EQ(call("cancelPrintJobWindows").value, EncodableValue(true));
        // The cancel is followed to its end first, because the next print takes over as the job
        // that the status reports.
        follow([](const EncodableValue &s) { return textOf(s, "jobState") == "canceled"; });
    }
    // The job is in the queue's hands: the next print is taken at once.
    EXPECT_EQ(call("printWithLayoutWindows", printArgs({page("n", 48, 64)}, "TV_Photo")).value, EncodableValue(true));
}

// The first five rows let the backend fail under four policies. abort-job ends the job, retry-job
// takes it through "held", retry-current-job completes it without that state being asked for, and
// stop-printer leaves it waiting on a stopped queue. The last four rows set no fault and no
// policy; there the test itself stops the queue, cancels the job or removes the queue.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase {"abort_job", "pages=2\nfail=9\n", "abort-job", FaultCase::none,
                                                      nullptr, "aborted", 0, "fault"},
                                           FaultCase {"retry_job_gives_up", "pages=2\nfail=9\n", "retry-job",
                                                      FaultCase::none, "held", "aborted", 0, "fault"},
                                           FaultCase {"retry_job_recovers", "pages=2\nfail=1\n", "retry-job",
                                                      FaultCase::none, "held", "completed", 2, nullptr},
                                           FaultCase {"retry_current_job_recovers", "pages=2\nfail=1\n",
                                                      "retry-current-job", FaultCase::none, nullptr, "completed", 2,
                                                      nullptr},
                                           FaultCase {"stop_printer", "pages=2\nfail=1\n", "stop-printer",
                                                      FaultCase::none, nullptr, "waiting", 0, "fault"},
                                           FaultCase {"stopped_before", "pages=2\n", nullptr, FaultCase::stopBefore,
                                                      nullptr, "completed", 2, nullptr},
                                           // The server prints a stopped job again from its start: the sheet
                                           // before the stop came out twice, and the count says so.
                                           FaultCase {"stopped_while_printing", "pages=3\ndelay=1\n", nullptr,
                                                      FaultCase::stopWhilePrinting, nullptr, "completed", 4, nullptr},
                                           FaultCase {"cancelled_from_outside", "pages=3\ndelay=1\n", nullptr,
                                                      FaultCase::cancelFromOutside, nullptr, "canceled", -1, nullptr},
                                           FaultCase {"queue_removed", "pages=3\ndelay=1\n", nullptr,
                                                      FaultCase::removeQueue, nullptr, "canceled", -1, nullptr}),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(CupsTest, ACancelledSlowJobEndsCancelledAndALaterCancelFindsNothing)
{
    const std::string queue = addQueue("TV_Slow", "pages=3\ndelay=2\n");
    ASSERT_EQ(call("printWithLayoutWindows", printArgs({page("s", 48, 64)}, queue, 101, 152)).value,
              EncodableValue(true));
    // The job has to be reported as active before it is cancelled. With a delay of 2 for each of
    // its three sheets, it is then still far from its end, so fewer than 3 sheets are expected.
    waitForActiveJob();
    EXPECT_EQ(call("cancelPrintJobWindows").value, EncodableValue(true));
    const JobWatch watch = follow([](const EncodableValue &s) { return textOf(s, "jobState") == "canceled"; });
    EXPECT_TRUE(watch.done);
    EXPECT_LT(intOf(watch.last, "pagesCompleted"), 3);

    // A finished job is not cancelled again.
    ASSERT_EQ(call("printWithLayoutWindows", printArgs({page("u", 48, 64)}, "TV_Photo")).value, EncodableValue(true));
    // The cancel below must meet a finished job. Sent earlier, it could still find a running one
    // and answer true.
    follow([](const EncodableValue &s) { return textOf(s, "jobState") == "completed"; });
    // Having nothing to cancel is a normal answer, false, and not an error reply.
    EXPECT_EQ(call("cancelPrintJobWindows").value, EncodableValue(false));
}

TEST_F(CupsTest, ArgumentsAndPagesThatCannotPrint)
{
    struct Row
    {
        const char *tag;
        EncodableValue args;
        const char *code;
        const char *message;
    };
    // The cases near each other have codes of their own: no list at all is INVALID_ARGUMENTS, an
    // empty list is NO_IMAGES, and a list that holds only the number 7 is NO_VALID_PATHS. A path
    // that is a text but names no file passes these checks and ends as PRINT_FAILED.
    const Row rows[] = {
        {"not a map", EncodableValue("x"), "INVALID_ARGUMENTS", "Expected map of arguments"},
        {"no paths", EncodableValue(EncodableMap {}), "INVALID_ARGUMENTS", "Missing imagePaths"},
        {"no pages", printArgs({}, "TV_Photo"), "NO_IMAGES", "No images to print"},
        {"no path is a string",
         EncodableValue(
             EncodableMap {{EncodableValue("imagePaths"), EncodableValue(EncodableList {EncodableValue(7)})}}),
         "NO_VALID_PATHS", "No valid file paths"},
        {"an unreadable page alone", printArgs({m_work + "/missing.jpg"}, "TV_Photo"), "PRINT_FAILED",
         "Failed to print any pages"},
        {"a queue that does not exist", printArgs({page("n", 48, 64)}, "TV_None"), "PRINT_FAILED",
         "Failed to create printer DC"},
    };
    // "-W all" lists finished jobs as well as waiting ones, so a job that came and went during the
    // loop would still change the text.
    const auto jobsBefore
        = runTool(QStringLiteral("lpstat"),
                  {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), QStringLiteral("TV_Photo")});
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto reply = call("printWithLayoutWindows", row.args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, row.code);
        EXPECT_EQ(reply.error.message, row.message);
    }
    // The unreadable page made no job.
    EXPECT_EQ(runTool(QStringLiteral("lpstat"),
                      {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), QStringLiteral("TV_Photo")})
                  .output,
              jobsBefore.output);

    // Paths among other values: the strings print.
    const auto before = capturedJobs("TV_Photo");
    // The number between the two paths is skipped and does not spoil the call: three entries give
    // two pages.
    EncodableValue mixed(EncodableMap {
        {EncodableValue("imagePaths"),
         EncodableValue(EncodableList {EncodableValue(page("m1", 48, 64)), EncodableValue(7),
                                       EncodableValue(page("m2", 48, 64))})},
        {EncodableValue("printerName"), EncodableValue("TV_Photo")},
    });
    ASSERT_EQ(call("printWithLayoutWindows", mixed).value, EncodableValue(true));
    const std::string pdf = m_work + "/mixed.pdf";
    fs::copy_file(newJob("TV_Photo", before), pdf);
    EXPECT_EQ(pdfInfo(pdf).pages, 2);
}

// A server that takes the connection and never answers.
class SilentServer
{
public:
    explicit SilentServer(const std::string &path)
    {
        // There is no accept() here. The system completes a connection to a listening socket by
        // itself, so the client connects, sends its request and gets no reply. The path has to fit
        // into sun_path, because snprintf cuts a longer one.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 16);
    }
    ~SilentServer() { ::close(m_fd); }

private:
    int m_fd = -1;
};

// Before the server holds the document a stalled server ends the print
// with an error, and only then is the next print taken.
TEST_F(CupsTest, AStalledServerFailsThePrintAndFreesTheNextOne)
{
    const std::string path = m_work + "/silent.sock";
    SilentServer server(path);
    // A value that starts with a slash is taken as a socket path, so the host now talks to the
    // silent server. The next SetUp removes the timeout again.
    setenv("CUPS_SERVER", path.c_str(), 1);
    setenv(print::kPrintTimeoutEnv, "1000", 1);
    // The first print is left open so that the second one runs into it. The second has to be
    // refused with a code of its own instead of waiting in line.
    auto first = startPrint(printArgs({page("x", 48, 64)}, "TV_Photo"));
    const auto second = call("printWithLayoutWindows", printArgs({page("y", 48, 64)}, "TV_Photo"), 20000);
    ASSERT_TRUE(second.isError());
    EXPECT_EQ(second.error.code, "ALREADY_PRINTING");
    testing::spinUntil([&] { return first->has_value(); }, 20000);
    ASSERT_TRUE(first->has_value());
    ASSERT_TRUE((*first)->isError());
    EXPECT_EQ((*first)->error.code, "PRINT_FAILED");

    // This print fails like the first one. PRINT_FAILED instead of ALREADY_PRINTING is the proof
    // that the failed print no longer blocks the next.
    const auto reply = call("printWithLayoutWindows", printArgs({page("x", 48, 64)}, "TV_Photo"), 20000);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error.code, "PRINT_FAILED");
    const auto status = call("getActivePrintJobWindows", {}, 20000).value;
    EXPECT_FALSE(flagOf(status, "spooling"));
}

// After the server holds the document, a server that goes away is "not
// known yet", never the job's end: the job prints when it is back.
TEST_F(CupsTest, APrintServerRestartedDuringTheJobLeavesItFollowedToItsEnd)
{
    // The test starts a server of its own because it halts it on the way, and the shared one is
    // needed by other tests. The queue is then made by hand, as addQueue() works in the shared
    // server's folder and has TearDown remove the queue.
    const std::string instance = m_work + "/own.instance";
    const auto started
        = runTool(QStringLiteral(TV_PRIVATE_CUPSD),
                  {QStringLiteral("start"), QString::fromStdString(instance), QStringLiteral("--no-queues")});
    ASSERT_EQ(started.exitCode, 0) << started.output;
    std::string root;
    std::getline(std::ifstream(instance), root);
    // An ASSERT leaves the test function at once. The stop therefore sits in a destructor, which
    // runs on each way out, and the object is made only after the start has succeeded.
    struct Stop
    {
        std::string instance;
        ~Stop()
        {
            runTool(QStringLiteral(TV_PRIVATE_CUPSD), {QStringLiteral("stop"), QString::fromStdString(instance)});
        }
    } stop {instance};
    setenv("CUPS_SERVER", (root + "/cups.sock").c_str(), 1);
    setenv(print::kPrintTimeoutEnv, "1000", 1);
    const std::string out = root + "/out/TV_Restart";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    std::ofstream(out + "/control") << "pages=2\ndelay=1\n";
    ASSERT_EQ(runTool(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), QStringLiteral("TV_Restart"), QStringLiteral("-E"), QStringLiteral("-v"),
                       QString::fromStdString("tvcapture:" + out), QStringLiteral("-P"),
                       QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")})
                  .exitCode,
              0);

    ASSERT_EQ(call("printWithLayoutWindows", printArgs({page("r1", 48, 64), page("r2", 48, 64)}, "TV_Restart")).value,
              EncodableValue(true));
    // The halt has to hit a job that the server already holds and is printing. Before that point,
    // a lost server would fail the print call instead.
    follow([](const EncodableValue &s) { return textOf(s, "jobState") == "processing"; });
    ASSERT_EQ(
        runTool(QStringLiteral(TV_PRIVATE_CUPSD), {QStringLiteral("halt"), QString::fromStdString(instance)}).exitCode,
        0);
    const auto away = call("getActivePrintJobWindows", {}, 20000).value;
    // The job's id is kept while its state is reported as empty, so the loss of the server is not
    // shown as an end of any kind.
    EXPECT_FALSE(flagOf(away, "known"));
    EXPECT_EQ(textOf(away, "printService"), "away");
    EXPECT_EQ(textOf(away, "jobState"), "");
    EXPECT_GT(intOf(away, "jobId"), 0);
    ASSERT_EQ(runTool(QStringLiteral(TV_PRIVATE_CUPSD), {QStringLiteral("resume"), QString::fromStdString(instance)})
                  .exitCode,
              0);
    const JobWatch watch = follow([](const EncodableValue &s) { return textOf(s, "jobState") == "completed"; });
    EXPECT_TRUE(watch.done) << textOf(watch.last, "jobState");
    // Both sheets are counted once the server is back, although the status could not be read in
    // between.
    EXPECT_EQ(intOf(watch.last, "pagesCompleted"), 2);
    EXPECT_EQ(textOf(watch.last, "printService"), "running");
}

TEST_F(CupsTest, ACommaDecimalLocaleDoesNotReachThePdf)
{
    // With this locale the C library's number output has a comma, as in 594,99, which a PDF reader
    // does not take as one number.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "de_DE.UTF-8 is not generated (scripts/setup)";
    const auto before = capturedJobs("TV_Photo");
    const auto reply = call("printWithLayoutWindows", printArgs({page("l", 48, 64)}, "TV_Photo", 210, 297));
    // The locale is put back before the first check that can end the test, so a failure does not
    // carry the comma into later tests.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(reply.value, EncodableValue(true)) << reply.error.message;
    const std::string pdf = m_work + "/locale.pdf";
    fs::copy_file(newJob("TV_Photo", before), pdf);
    const auto info = pdfInfo(pdf);
    // The queue's A4 is 209.9 x 297.04 mm.
    EXPECT_NEAR(info.width, 595.0, 0.5);
    // 209.9 x 72 / 25.4 = 595.0 and 297.04 x 72 / 25.4 = 842.0 points. A size with its decimals
    // lost or split would show up here.
    EXPECT_NEAR(info.height, 842.0, 0.5);
}

TEST_F(CupsTest, RefusedDeviceModesFallBackToTheQueueDefaults)
{
    struct Row
    {
        const char *tag;
        std::vector<uint8_t> bytes;
    };
    // The format is right and TV_Photo offers A4 too, so an A4 page in the result would mean that
    // the printer's name in the bytes was not compared.
    const std::string other = "TVDEVMODE 1\nprinter=TV_GenericPDF\nmedia=iso_a4_210x297mm\n";
    const std::string stale
        = "TVDEVMODE 1\nprinter=TV_Photo\nmedia=iso_a3_297x420mm\noption.sides=two-sided-long-edge\n";
    const Row rows[] = {
        {"short", {'T', 'V'}},
        {"another printer's", std::vector<uint8_t>(other.begin(), other.end())},
        {"stale media and options", std::vector<uint8_t>(stale.begin(), stale.end())},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto before = capturedJobs("TV_Photo");
        // No paper measures 1 by 1 mm, so the requested size cannot decide the paper either. What
        // is left is the queue's own default, 4x6.
        EncodableValue args = printArgs({page("d", 48, 64)}, "TV_Photo", 1, 1);
        (*args.getIf<EncodableMap>())[EncodableValue("devmodeBytes")] = EncodableValue(row.bytes);
        ASSERT_EQ(call("printWithLayoutWindows", args).value, EncodableValue(true));
        const std::string pdf = m_work + "/dm.pdf";
        // copy_file refuses to replace a file, and the rows share this name. On the first round
        // there is nothing to remove, which is no error.
        fs::remove(pdf);
        fs::copy_file(newJob("TV_Photo", before), pdf);
        expectFourBySix(pdfInfo(pdf));
    }
}

TEST(PrintingSetupStep, OffersACupsPdfQueueOnlyWhenThereIsNoneAndOnlyOnATerminal)
{
    // The step under test looks for existing queues, so it gets a fresh server without any. The
    // shared server already has three.
    const std::string instance = testing::makeTempDir("cupsd2") + "/instance";
    const auto started
        = runTool(QStringLiteral(TV_PRIVATE_CUPSD),
                  {QStringLiteral("start"), QString::fromStdString(instance), QStringLiteral("--no-queues")});
    ASSERT_EQ(started.exitCode, 0) << started.output;
    std::ifstream in(instance);
    std::string root;
    std::getline(in, root);
    qputenv("CUPS_SERVER", QByteArray::fromStdString(root + "/cups.sock"));

    const QString step = QStringLiteral(TV_SCRIPTS_DIR "/ensure-printing");
    // No terminal: nothing is added unasked.
    EXPECT_EQ(runTool(QStringLiteral("sh"), {step}, "y\n").exitCode, 0);
    EXPECT_EQ(runTool(QStringLiteral("lpstat"), {QStringLiteral("-v")}).output.find("PDF"), std::string::npos);

    // On a terminal, Enter takes the default answer, yes.
    const auto asked
        = runTool(QStringLiteral("script"),
                  {QStringLiteral("-qec"), QStringLiteral("sh ") + step, QStringLiteral("/dev/null")}, "\n");
    // script runs the step on a terminal of its own. Its -e passes on the exit code of the
    // command, so the 0 checked here is the step's, and the record of the session goes to
    // /dev/null.
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    EXPECT_NE(runTool(QStringLiteral("lpstat"), {QStringLiteral("-v")}).output.find("PDF"), std::string::npos);
    // The new queue has to be the default printer as well, not just one in the list.
    EXPECT_NE(runTool(QStringLiteral("lpstat"), {QStringLiteral("-d")}).output.find("PDF"), std::string::npos);

    runTool(QStringLiteral(TV_PRIVATE_CUPSD), {QStringLiteral("stop"), QString::fromStdString(instance)});
    // This test has no fixture to put the address back, and it would go on naming a server that
    // has just been stopped.
    unsetenv("CUPS_SERVER");
}

} // namespace
} // namespace tv::host
