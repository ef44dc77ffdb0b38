// The printing channel's shell methods: images opened through the URL
// launcher plug-in (a fake here), and image files printed as jobs of their
// own on the private cupsd of the cupsd CTest fixture, on a capture queue
// that takes JPEG, PNG, TIFF and BMP files as they are and no other type.

#include "host/printing/device_mode.h"
#include "platform/plugins.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QProcess>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using channels::ChannelReply;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// The launcher stores no state of its own. It writes through pointers into the fixture's members,
// so those must outlive it; ShellOpenTest declares them before the plug-in registry that owns the
// launcher.
class FakeUrlLauncher : public platform::UrlLauncher
{
public:
    explicit FakeUrlLauncher(std::vector<QUrl> *opened, bool *answer)
        : m_opened(opened)
        , m_answer(answer)
    {
    }
    bool openExternal(const QUrl &url) override
    {
        // The URL is recorded before the answer is given, so a refused open leaves an entry too.
        m_opened->push_back(url);
        // Read at each call, so a test can change the answer after the launcher has been handed
        // over.
        return *m_answer;
    }

private:
    std::vector<QUrl> *m_opened;
    bool *m_answer;
};

EncodableValue paths(std::initializer_list<EncodableValue> items)
{
    // The items may be of different kinds, which lets a test put a number among the paths.
    return EncodableValue(EncodableList(items));
}

EncodableValue key(const char *name)
{
    return EncodableValue(name);
}

// Files every test can hand on: two images, a WebP (an image no queue here
// has filters for) and a script named like a photo.
struct ShellFiles
{
    // Only the path of missing is set; no file is ever written there.
    std::string jpeg, png, webp, script, missing;

    explicit ShellFiles(const std::string &folder)
    {
        jpeg = folder + "/a.jpg";
        png = folder + "/b.png";
        webp = folder + "/c.webp";
        // The name ends in .jpg while the content is a shell script, so a check of the extension
        // alone would let it through.
        script = folder + "/photo.jpg.sh.jpg";
        missing = folder + "/missing.jpg";
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(testing::writeJpegFixture(jpeg, 32, 24));
        testing::ImageFixture recipe;
        recipe.format = testing::FixtureFormat::Png;
        EXPECT_TRUE(testing::writeImageFixture(png, recipe));
        recipe.format = testing::FixtureFormat::Webp;
        EXPECT_TRUE(testing::writeImageFixture(webp, recipe));
        // The unnamed stream is destroyed at the end of the statement, so the text is written and
        // the file closed before its mode changes.
        std::ofstream(script) << "#!/bin/sh\necho run\n";
        // Replaces the whole mode with 0700, so the script really could be run by this user.
        fs::permissions(script, fs::perms::owner_all);
    }
};

class ShellOpenTest : public ::testing::Test
{
protected:
    ShellOpenTest()
        : m_files(testing::makeTempDir("open"))
    {
        // m_host already holds the address of m_plugins when this body runs, so the launcher goes
        // into the registry that the host was given.
        m_plugins.setUrlLauncher(std::make_unique<FakeUrlLauncher>(&m_opened, &m_answer));
    }

    ChannelReply open(const EncodableValue &args)
    {
        return m_host.call("printing_channel", "printImagesWindows", args);
    }

    std::vector<QUrl> m_opened;
    bool m_answer = true;
    platform::PluginRegistry m_plugins;
    ShellFiles m_files;
    // Declared last, so the host is destroyed first, while the registry, the launcher and the
    // recorded URLs still exist.
    testing::HostHarness m_host {testing::HostHarness::Options {{}, {}, 0, {}, &m_plugins}};
};

TEST_F(ShellOpenTest, EachImageIsOpenedInTurnUntilTheFirstFailure)
{
    struct Row
    {
        const char *tag;
        EncodableValue args;
        const char *code; // empty: answered true
        std::string message;
        std::vector<std::string> opened;
    };
    const ShellFiles &f = m_files;
    // Arguments are checked as the list is walked, not beforehand: in the row with a number after
    // a path, the JPEG has been opened by the time the error is answered. The script row expects
    // an empty list, so the PNG after it is not opened either.
    const Row rows[] = {
        {"two images", paths({EncodableValue(f.jpeg), EncodableValue(f.png)}), "", "", {f.jpeg, f.png}},
        {"none", paths({}), "", "", {}},
        {"not a list", EncodableValue(EncodableMap {}), "INVALID_ARGUMENTS", "Expected array of strings", {}},
        {"a number after a path",
         paths({EncodableValue(f.jpeg), EncodableValue(int32_t(3))}),
         "INVALID_ARGUMENTS",
         "Expected string path",
         {f.jpeg}},
        {"a missing file stops the rest",
         paths({EncodableValue(f.jpeg), EncodableValue(f.missing), EncodableValue(f.png)}),
         "FILE_NOT_FOUND",
         "Image file not found: " + f.missing,
         {f.jpeg}},
        {"a script is never handed on",
         paths({EncodableValue(f.script), EncodableValue(f.png)}),
         "SHELL_EXECUTE_FAILED",
         "Failed to open image with default application",
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // All rows share one launcher, so URLs from the row before would be counted again without
        // this.
        m_opened.clear();
        const auto reply = open(row.args);
        // The first character of an empty code is the terminating zero, which marks a row that
        // should succeed.
        if (*row.code) {
            ASSERT_TRUE(reply.isError());
            EXPECT_EQ(reply.error.code, row.code);
            EXPECT_EQ(reply.error.message, row.message);
        } else {
            ASSERT_TRUE(reply.isValue()) << reply.error.message;
            EXPECT_EQ(reply.value, EncodableValue(true));
        }
        // Checked for failing rows as well, since what was opened before the error matters as much
        // as the error.
        std::vector<std::string> opened;
        for (const auto &url : m_opened) {
            EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
            opened.push_back(url.toLocalFile().toStdString());
        }
        // Comparing whole vectors checks the order and the number of files at once.
        EXPECT_EQ(opened, row.opened);
    }
}

TEST_F(ShellOpenTest, ALauncherThatFailsAnswersShellExecuteFailed)
{
    // The file itself is fine here, so the error can only come from the launcher's answer; the
    // caller sees the same code as for a refused script.
    m_answer = false;
    const auto reply = open(paths({EncodableValue(m_files.jpeg)}));
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error.code, "SHELL_EXECUTE_FAILED");
}

class ShellPrintTest : public ::testing::Test
{
protected:
    // The first line of the instance file is the server's root folder. If the file cannot be read,
    // s_root stays empty and SetUp reports it for each test.
    static void SetUpTestSuite()
    {
        std::ifstream in(TV_CUPSD_INSTANCE);
        std::getline(in, s_root);
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty()) << "the private cupsd is not running (" << TV_CUPSD_INSTANCE << ")";
        // Set before lpadmin is started, because the child process inherits the environment and
        // must reach the private server rather than the machine's own.
        setenv("CUPS_SERVER", (s_root + "/cups.sock").c_str(), 1);
        setenv("CUPS_SERVERROOT", (s_root + "/client").c_str(), 1);
        // These settings outlast a test and even the process, so each test begins with none
        // stored.
        QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing")).clear();
        m_out = s_root + "/out/" + m_queue;
        fs::create_directories(m_out);
        // The backend may run as another user than the test and has to create files here.
        fs::permissions(m_out, fs::perms::all);
        // The part of the device URI after "tvcapture:" is the folder that captured() reads later.
        // With -p before it, -E enables the queue and makes it accept jobs.
        ASSERT_EQ(lpadmin({QStringLiteral("-p"), QString::fromStdString(m_queue), QStringLiteral("-E"),
                           QStringLiteral("-v"), QString::fromStdString("tvcapture:" + m_out), QStringLiteral("-P"),
                           QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-image.ppd")}),
                  0);
    }

    void TearDown() override { lpadmin({QStringLiteral("-x"), QString::fromStdString(m_queue)}); }

    static int lpadmin(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("lpadmin"), arguments);
        // Gives -1 when the tool did not start, ran out of time or crashed, which keeps those
        // cases apart from a real exit code.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    ChannelReply call(const std::string &method, const EncodableValue &args)
    {
        return m_host.call("printing_channel", method, args, 60000);
    }

    // The documents the queue's backend has received, once count of them
    // are there (or the time is up).
    std::multiset<std::vector<uint8_t>> captured(size_t count)
    {
        // A multiset ignores the order in which jobs arrive but still counts equal documents, so
        // three copies of one file remain three entries.
        std::multiset<std::vector<uint8_t>> documents;
        testing::spinUntil(
            [&] {
                // Each poll reads the folder afresh; without clearing, a document seen twice would
                // be counted twice.
                documents.clear();
                for (const auto &entry : fs::directory_iterator(m_out)) {
                    // A match at position 0 means the name starts with "job-"; other files in the
                    // folder are passed over.
                    if (entry.path().filename().string().rfind("job-", 0) == 0)
                        documents.insert(testing::readFile(entry.path().string()));
                }
                // At least count, not exactly count: extra documents found in the same scan are
                // returned and make the caller's comparison fail.
                return documents.size() >= count;
            },
            30000);
        return documents;
    }

    static std::string s_root;
    // A queue and capture folder of each test's own: tests that run in one
    // process would otherwise find each other's documents there.
    static inline int s_tests = 0;
    // The process id separates test programs running at once, and the counter separates tests
    // within one, as in TV_Images_4711_1 and then TV_Images_4711_2.
    const std::string m_queue = "TV_Images_" + std::to_string(::getpid()) + "_" + std::to_string(++s_tests);
    std::string m_out;
    ShellFiles m_files {testing::makeTempDir("print")};
    testing::HostHarness m_host;
};

std::string ShellPrintTest::s_root;

TEST_F(ShellPrintTest, EveryCopyOfEveryPathIsAJobOnTheNamedQueue)
{
    // Two paths at three copies each make six separate jobs.
    const auto reply = call("printToPrinterWindows",
                            EncodableValue(EncodableMap {
                                {key("imagePaths"), paths({EncodableValue(m_files.jpeg), EncodableValue(m_files.png)})},
                                {key("printerName"), EncodableValue(m_queue)},
                                {key("copies"), EncodableValue(int32_t(3))},
                            }));
    ASSERT_TRUE(reply.isValue()) << reply.error.message;
    EXPECT_EQ(reply.value, EncodableValue(true));
    const auto jpeg = testing::readFile(m_files.jpeg);
    const auto png = testing::readFile(m_files.png);
    // Equality of the bytes shows that the files reached the backend unconverted, besides showing
    // the number of copies.
    EXPECT_EQ(captured(6), (std::multiset<std::vector<uint8_t>> {jpeg, jpeg, jpeg, png, png, png}));
}

TEST_F(ShellPrintTest, CopiesSentAsARealPrintOnceAndWrongArgumentsPrintNothing)
{
    // The 7 between the paths is skipped when printing and both images still come out, whereas the
    // open method stops at such an item.
    const EncodableValue bothPaths
        = paths({EncodableValue(m_files.jpeg), EncodableValue(int32_t(7)), EncodableValue(m_files.png)});
    // The copies value is a double here, and only an int32 was honoured in the test above: 3.0
    // counts as one copy, giving 2 documents and not 6.
    auto reply = call("printToPrinterWindows",
                      EncodableValue(EncodableMap {
                          {key("imagePaths"), bothPaths},
                          {key("printerName"), EncodableValue(m_queue)},
                          {key("copies"), EncodableValue(3.0)},
                      }));
    ASSERT_TRUE(reply.isValue()) << reply.error.message;
    EXPECT_EQ(captured(2).size(), 2u);

    struct Row
    {
        const char *tag;
        EncodableValue args;
        const char *code;
        std::string message;
    };
    // The script is refused for its content and the WebP for want of a filter on this queue, yet
    // both give the same code and name the file in the message.
    const Row rows[] = {
        {"a list", bothPaths, "INVALID_ARGUMENTS", "Expected map of arguments"},
        {"no printer", EncodableValue(EncodableMap {{key("imagePaths"), bothPaths}}), "INVALID_ARGUMENTS",
         "Missing required arguments"},
        {"no paths", EncodableValue(EncodableMap {{key("printerName"), EncodableValue(m_queue)}}), "INVALID_ARGUMENTS",
         "Missing required arguments"},
        {"a script",
         EncodableValue(EncodableMap {{key("imagePaths"), paths({EncodableValue(m_files.script)})},
                                      {key("printerName"), EncodableValue(m_queue)}}),
         "PRINT_FAILED", "Failed to print image: " + m_files.script},
        {"a type the queue cannot take",
         EncodableValue(EncodableMap {{key("imagePaths"), paths({EncodableValue(m_files.webp)})},
                                      {key("printerName"), EncodableValue(m_queue)}}),
         "PRINT_FAILED", "Failed to print image: " + m_files.webp},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        reply = call("printToPrinterWindows", row.args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, row.code);
        EXPECT_EQ(reply.error.message, row.message);
    }
    // The folder still holds the two documents of the first call, so two is the total for the
    // whole test.
    EXPECT_EQ(captured(2).size(), 2u) << "nothing more was printed";
}

TEST_F(ShellPrintTest, PrintingToTheDefaultPrinterGoesOnPastAFileItCannotTake)
{
    // The call below names no printer, so the queue has to be stored as the default first.
    storeDefaultPrinter(m_queue);
    ::testing::internal::CaptureStderr();
    auto reply = call(
        "printImagesToPrinter",
        EncodableValue(EncodableMap {
            {key("imagePaths"),
             paths({EncodableValue(m_files.webp), EncodableValue(m_files.script), EncodableValue(m_files.jpeg)})},
        }));
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply.isValue()) << reply.error.message;
    // Success is answered with null here, not with true as printToPrinterWindows does.
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_NE(log.find("print failed for file, error="), std::string::npos) << log;
    EXPECT_NE(log.find(m_files.webp), std::string::npos) << log;
    // Two of the three files were refused, and the JPEG after them was still printed.
    EXPECT_EQ(captured(1), (std::multiset<std::vector<uint8_t>> {testing::readFile(m_files.jpeg)}));

    // An empty list gives NO_IMAGES, but a list holding only a number gives PRINT_FAILED: the list
    // is not empty, yet nothing in it could be printed.
    const std::pair<EncodableValue, std::pair<const char *, const char *>> errors[] = {
        {paths({}), {"INVALID_ARGUMENTS", "Expected map of arguments"}},
        {EncodableValue(EncodableMap {}), {"INVALID_ARGUMENTS", "Missing imagePaths"}},
        {EncodableValue(EncodableMap {{key("imagePaths"), paths({})}}), {"NO_IMAGES", "No images to print"}},
        {EncodableValue(EncodableMap {{key("imagePaths"), paths({EncodableValue(int32_t(1))})}}),
         {"PRINT_FAILED", "Failed to print any images"}},
        {EncodableValue(EncodableMap {{key("imagePaths"), paths({EncodableValue(m_files.missing)})}}),
         {"PRINT_FAILED", "Failed to print any images"}},
    };
    for (const auto &[args, error] : errors) {
        SCOPED_TRACE(error.second);
        reply = call("printImagesToPrinter", args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, error.first);
        EXPECT_EQ(reply.error.message, error.second);
    }
}

} // namespace
} // namespace tv::host
