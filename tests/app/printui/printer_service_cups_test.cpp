// The printer service and the job watch against the real host and the
// private cupsd of the cupsd CTest fixture: the queues and papers cupsd
// holds, a queue that cannot say its papers, the host's own print dialog
// answered here, and a job that the capture backend prints slowly or that
// waits in a stopped queue.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/printer_service.h"
#include "private_cupsd.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

namespace fs = std::filesystem;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

using testing::answerNextDialog;
using testing::runTool;

// Runs the event loop until the task ends, for at most 60000 ms. A task that does not end is
// recorded as a non-fatal failure and the caller still gets a value back: false for bool,
// otherwise a failed result. So T has to be bool or a type that a ResultFailure can build.
template<typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> out = testing::awaitTask(std::move(task), 60000);
    EXPECT_TRUE(out) << "the call did not end";
    if (out)
        return std::move(*out);
    // This must be if constexpr: with a plain if, the ResultFailure branch would also be compiled
    // for bool.
    if constexpr (std::is_same_v<T, bool>)
        return false;
    else
        return T(ResultFailure(GeneralFailure(u"did not end"_s)));
}

// Keeps a print's answer for the test to look at when it comes.
QCoro::Task<> keepAnswer(QCoro::Task<Result<bool>> print, std::shared_ptr<std::optional<Result<bool>>> answer)
{
    *answer = co_await std::move(print);
}

// The members build on one another in the order they are declared: the client needs the host's
// messenger, and the service needs the client and the preferences. Moving one changes both
// construction and the reverse order of destruction.
class PrinterServiceOnCupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        // A fatal failure here makes gtest skip the test body, so no test goes on with an empty
        // root path.
        ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
        m_work = testing::makeTempDir("printersvc");
    }

    // gtest runs this after a failed assertion too, so queues of a test that stopped halfway are
    // removed as well. Jobs are cancelled before their queue is deleted.
    void TearDown() override
    {
        for (const QString &queue : m_queues) {
            runTool(u"cancel"_s, {u"-a"_s, queue});
            runTool(u"lpadmin"_s, {u"-x"_s, queue});
        }
    }

    // A capture queue of this test's own; raw when it has no driver, so
    // cupsd knows no papers for it.
    QString addQueue(const QString &name, const std::string &control, bool withDriver = true)
    {
        const std::string out = m_root + "/out/" + name.toStdString();
        fs::create_directories(out);
        // Open to all users, so that writing here does not depend on the account the backend runs
        // under.
        fs::permissions(out, fs::perms::all);
        const std::string path = out + "/control";
        // The control text is written before lpadmin creates the queue, so it is in place before a
        // first job can arrive. An empty text leaves an empty file.
        std::ofstream(path) << control;
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept
        // jobs, before -p it would ask for encryption instead. The device URI carries the queue's
        // own output directory.
        QStringList arguments {u"-p"_s, name, u"-E"_s, u"-v"_s, QString::fromStdString("tvcapture:" + out)};
        if (withDriver)
            arguments << u"-P"_s << QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd");
        else
            arguments << u"-m"_s << u"raw"_s;
        QByteArray output;
        // The check is not fatal, so the name still reaches m_queues and TearDown tries to remove
        // whatever was made.
        EXPECT_EQ(runTool(u"lpadmin"_s, arguments, &output), 0) << output.toStdString();
        m_queues << name;
        return name;
    }

    // lpstat -o lists the jobs that are still pending or printing, so finished and cancelled ones
    // do not count here.
    bool queueIsEmpty(const QString &queue)
    {
        QByteArray jobs;
        runTool(u"lpstat"_s, {u"-o"_s, queue}, &jobs);
        return jobs.trimmed().isEmpty();
    }

    // Writes the pages it names: for pages = 2 these are page0.jpg and page1.jpg in the test's
    // work directory. A second call in the same test writes over the same files.
    EncodableMap printArguments(const QString &queue, int pages)
    {
        EncodableList paths;
        for (int i = 0; i < pages; ++i) {
            const std::string path = m_work + "/page" + std::to_string(i) + ".jpg";
            EXPECT_TRUE(testing::writeJpegFixture(path, 48, 64));
            paths.emplace_back(path);
        }
        return EncodableMap {
            {EncodableValue("imagePaths"), EncodableValue(paths)},
            {EncodableValue("printerName"), EncodableValue(queue.toStdString())},
            {EncodableValue("paperSize"),
             EncodableValue(EncodableMap {
                 {EncodableValue("width"), EncodableValue(int32_t(101))},
                 {EncodableValue("height"), EncodableValue(int32_t(152))},
             })},
        };
    }

    std::string m_root;
    std::string m_work;
    QStringList m_queues;
    testing::HostHarness host;
    std::shared_ptr<PrintingChannelClient> client = std::make_shared<PrintingChannelClient>(host.messenger());
    // A new directory for each test, so the preferences start without keys; the dialog test relies
    // on that.
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    PrinterService service {client, &prefs};
};

TEST_F(PrinterServiceOnCupsTest, QueuesWithTheDefaultAndPapersInWholeMillimetres)
{
    const Result<std::vector<PrinterModel>> printers = await(service.getPrinters());
    ASSERT_TRUE(printers.isSuccess()) << printers.failure().message.toStdString();
    QStringList names;
    QStringList defaults;
    for (const PrinterModel &printer : printers.value()) {
        names << printer.name;
        if (printer.isDefault)
            defaults << printer.name;
    }
    // Checked by name and not by count, so further queues in the same cupsd do no harm.
    for (const QString &queue : {u"TV_Photo"_s, u"TV_GenericPDF"_s, u"TV_DS620"_s})
        EXPECT_TRUE(names.contains(queue)) << queue.toStdString();
    // Comparing the whole list fails for no default as well as for two.
    EXPECT_EQ(defaults, QStringList {u"TV_Photo"_s});

    const Result<std::vector<PaperSize>> papers = await(service.getPaperSizes(u"TV_Photo"_s));
    ASSERT_TRUE(papers.isSuccess()) << papers.failure().message.toStdString();
    const auto fourBySix = std::find_if(papers.value().begin(), papers.value().end(),
                                        [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
    ASSERT_NE(fourBySix, papers.value().end());
    // 4x6 inches are 101.6 by 152.4 mm. The expected 101 shows that the fraction is dropped;
    // rounding would give 102.
    EXPECT_EQ(fourBySix->width, 101);
    EXPECT_EQ(fourBySix->height, 152);
    EXPECT_EQ(
        std::count_if(papers.value().begin(), papers.value().end(), [](const PaperSize &p) { return p.isDefault; }), 1);
    // The queue's own default paper is 4x6.
    EXPECT_TRUE(fourBySix->isDefault);
}

TEST_F(PrinterServiceOnCupsTest, AQueueWithoutPapersIsACapabilitiesError)
{
    // A raw queue has no PPD to list papers from. The service has to report this as a failure and
    // not offer a list of its own.
    const QString queue = addQueue(u"TV_App_NoMedia"_s, {}, false);
    const Result<std::vector<PaperSize>> papers = await(service.getPaperSizes(queue));
    ASSERT_FALSE(papers.isSuccess());
    EXPECT_EQ(papers.failure().code, u"CAPABILITIES_ERROR"_s);
    EXPECT_FALSE(papers.failure().message.isEmpty());
}

TEST_F(PrinterServiceOnCupsTest, TheWatchFollowsTheBackendsPagesUntilTheJobLeaves)
{
    // The delay spreads the three pages out, so that polling can catch a count between none and
    // all.
    const QString queue = addQueue(u"TV_App_Watch"_s, "pages=3\ndelay=0.4\n");
    PrintProgress progress;
    FakeClock clock;
    std::vector<bool> activity;
    PrintQueueMonitor monitor(
        progress, client, [&](bool finished) { activity.push_back(finished); }, clock);

    auto answer = std::make_shared<std::optional<Result<bool>>>();
    // The print runs beside the test, which must go on polling meanwhile. The coroutine holds its
    // own share of the answer, so the place it writes to outlives an early return from the test.
    QCoro::Task<> printing = keepAnswer(service.printWithLayout(printArguments(queue, 3)), answer);
    monitor.start(3);
    EXPECT_TRUE(progress.active());
    EXPECT_EQ(progress.totalPages(), 3);

    // The clock stands still: the test polls by hand while the backend
    // prints. The host answers once the queue holds the job; the watch
    // ends when the queue says the job completed.
    std::vector<int> shown;
    // Each round polls once, notes the count and then asks whether the watch has ended, so the
    // last entry is the count left by the poll that ended it. It gives up after 30000 ms.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            QCoro::waitFor(monitor.poll());
            shown.push_back(progress.pagesDone());
            return !monitor.isRunning();
        },
        30000));
    // Both checks are fatal because the next line reads through the optional and the result.
    ASSERT_TRUE(answer->has_value());
    ASSERT_TRUE(answer->value().isSuccess());
    EXPECT_TRUE(answer->value().value());
    // The count may stand still but not fall: 0, 0, 1, 3 passes, 0, 2, 1 does not.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LE(shown.back(), 3);
    // A watch that jumps from 0 straight to 3 when the job leaves would pass the other checks and
    // fail here.
    EXPECT_TRUE(std::find_if(shown.begin(), shown.end(), [](int n) { return n == 1 || n == 2; }) != shown.end())
        << "no count between the first and the last page";
    EXPECT_EQ(shown.back(), 3);
    EXPECT_TRUE(queueIsEmpty(queue));
    EXPECT_FALSE(progress.active());
    ASSERT_FALSE(activity.empty());
    EXPECT_TRUE(activity.back());
    EXPECT_EQ(std::count(activity.begin(), activity.end(), true), 1);
    // One more poll after the end must not report the finish again, so the count of true stays at
    // 1.
    QCoro::waitFor(monitor.poll());
    EXPECT_EQ(std::count(activity.begin(), activity.end(), true), 1);
}

TEST_F(PrinterServiceOnCupsTest, CancelStopsAHeldJobAndFindsNothingWithoutOne)
{
    // Nothing has been sent yet, so there is no job to cancel and the answer is false.
    EXPECT_FALSE(await(service.cancelPrintJob()));

    const QString queue = addQueue(u"TV_App_Held"_s, {});
    // cupsdisable stops the printing but the queue still accepts jobs, so the job waits there and
    // cannot finish before it is cancelled.
    ASSERT_EQ(runTool(u"cupsdisable"_s, {queue}), 0);
    const Result<bool> printed = await(service.printWithLayout(printArguments(queue, 1)));
    ASSERT_TRUE(printed.isSuccess()) << printed.failure().message.toStdString();
    // Makes sure the job is really waiting; otherwise the empty queue after the cancel would prove
    // nothing.
    ASSERT_FALSE(queueIsEmpty(queue));

    EXPECT_TRUE(await(service.cancelPrintJob()));
    // The queue is stopped, so a job that left it and is among the ended
    // ones was cancelled, not printed.
    EXPECT_TRUE(queueIsEmpty(queue));
    QByteArray ended;
    // CUPS counts cancelled jobs among the completed ones, and its job ids begin with the queue
    // name, which is what the next line looks for.
    runTool(u"lpstat"_s, {u"-W"_s, u"completed"_s, u"-o"_s, queue}, &ended);
    EXPECT_TRUE(ended.contains(queue.toLatin1())) << ended.toStdString();
    EXPECT_FALSE(await(service.cancelPrintJob()));
}

TEST_F(PrinterServiceOnCupsTest, TheDialogsChoiceIsStoredAndCancelStoresNothing)
{
    // Must be set up before the pick, since the await below does not return until the dialog is
    // answered. The second argument tells whether the dialog is accepted.
    answerNextDialog(u"TV_Photo"_s, false);
    const Result<PrinterAndPaper> cancelled = await(service.pickPrinterAndPaper());
    ASSERT_FALSE(cancelled.isSuccess());
    EXPECT_EQ(cancelled.failure().code, u"CANCELLED"_s);
    EXPECT_TRUE(prefs.keys().isEmpty());

    answerNextDialog(u"TV_Photo"_s, true);
    const Result<PrinterAndPaper> picked = await(service.pickPrinterAndPaper());
    ASSERT_TRUE(picked.isSuccess()) << picked.failure().message.toStdString();
    EXPECT_EQ(picked.value().printer.name, u"TV_Photo"_s);

    const std::optional<QString> stored = prefs.getString(u"devmode_b64_TV_Photo"_s);
    ASSERT_TRUE(stored);
    // Without the abort option Qt skips characters outside the alphabet and decodes the rest, so
    // damaged text would pass.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded.decoded.isEmpty());
    // Standard base64: the bytes encode back to the very text.
    EXPECT_EQ(decoded.decoded.toBase64(), stored->toLatin1());
    EXPECT_EQ(service.readStoredDevmode(u"TV_Photo"_s), decoded.decoded);

    // The space and the exclamation mark are outside the base64 alphabet, so reading has to give
    // nothing and not a partly decoded device mode.
    ASSERT_TRUE(prefs.setString(u"devmode_b64_TV_Photo"_s, u"not base64!"_s));
    EXPECT_FALSE(service.readStoredDevmode(u"TV_Photo"_s));
}

} // namespace
} // namespace tv
