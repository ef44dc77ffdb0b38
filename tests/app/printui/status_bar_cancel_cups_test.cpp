// The status bar's cancel against the real host and the private cupsd:
// a job that the capture backend prints slowly is deleted in cupsd after
// the user confirms, and a second cancel, with nothing left to cancel,
// stops the job watch and says the print has already finished.

#include "app/adjust/photo_edit_store.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_status_bar.h"
#include "app/printui/printer_service.h"
#include "private_cupsd.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

namespace fs = std::filesystem;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::runTool;

// Both parameters are taken by value, so the coroutine frame owns the print task and a share of
// the answer while the test goes on. The answer stays empty until the print ends, and that change
// is what the test polls for later.
QCoro::Task<> keepAnswer(QCoro::Task<Result<bool>> print, std::shared_ptr<std::optional<Result<bool>>> answer)
{
    *answer = co_await std::move(print);
}

TEST(StatusBarCancelOnCups, ASlowJobIsDeletedAndASecondCancelFindsNothing)
{
    // The last snack is compared with a Hebrew text, so the language is fixed before anything is
    // built.
    isEnglishNotifier().setValue(false);
    const std::string root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
    ASSERT_FALSE(root.empty()) << "the private cupsd is not running";
    const QString queue = u"TV_App_BarCancel"_s;
    const std::string out = root + "/out/" + queue.toStdString();
    // The folder is open to every account, so the backend can write its output whichever user
    // cupsd runs it as.
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    // Three pages match the three images printed below, and the delay keeps the job in the queue
    // long enough to be cancelled. The temporary stream closes at the semicolon, so the file is
    // complete before its mode is set.
    std::ofstream(out + "/control") << "pages=3\ndelay=3\n";
    fs::permissions(out + "/control",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    QByteArray output;
    // After -p, the option -E enables the queue and lets it accept jobs. The same call changes a
    // queue that already exists, so one left by an earlier run does no harm.
    ASSERT_EQ(runTool(u"lpadmin"_s,
                      {u"-p"_s, queue, u"-E"_s, u"-v"_s, QString::fromStdString("tvcapture:" + out), u"-P"_s,
                       QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")},
                      &output),
              0)
        << output.toStdString();

    const std::string work = testing::makeTempDir("barcancel");
    testing::HostHarness host;
    auto client = std::make_shared<PrintingChannelClient>(host.messenger());
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    PrinterService printers {client, &prefs};
    // The test never advances this clock; the waits below go through spinUntil and awaitTask.
    FakeClock clock;
    PrintProgress progress;
    PrintQueueMonitor monitor {progress, client, PrintQueueMonitor::JobActivity(), clock};
    PhotoEditStore edits;
    ImageStore images {clock};

    // The services are plain pointers to the locals above. Those are declared before the bar, so
    // they are destroyed after it.
    PrintStatusBarServices services;
    services.edits = &edits;
    services.images = &images;
    services.progress = &progress;
    services.printers = &printers;
    services.monitor = &monitor;
    services.clock = &clock;
    // Stands in for the question to the user and says yes at once, so no dialog holds up the
    // cancel.
    services.confirmCancel = [](QWidget *) -> QCoro::Task<bool> { co_return true; };
    PrintStatusBar bar(PrintStatusBarLook {}, nullptr, services);
    // Collected in order of arrival: index 0 belongs to the first cancel and index 1 to the
    // second.
    std::vector<std::pair<QString, SnackStyle>> snacks;
    QObject::connect(&bar, &PrintStatusBar::snackShown,
                     [&](const QString &text, SnackStyle style) { snacks.emplace_back(text, style); });

    EncodableList paths;
    for (int i = 0; i < 3; ++i) {
        const std::string path = work + "/page" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(testing::writeJpegFixture(path, 48, 64));
        paths.emplace_back(path);
    }
    EncodableMap arguments {
        {EncodableValue("imagePaths"), EncodableValue(paths)},
        {EncodableValue("printerName"), EncodableValue(queue.toStdString())},
        {EncodableValue("paperSize"),
         EncodableValue(EncodableMap {{EncodableValue("width"), EncodableValue(int32_t(101))},
                                      {EncodableValue("height"), EncodableValue(int32_t(152))}})},
    };
    auto answer = std::make_shared<std::optional<Result<bool>>>();
    // The task is held, not awaited, so the print runs on while the test spins the event loop and
    // cancels it.
    QCoro::Task<> printing = keepAnswer(printers.printWithLayout(arguments), answer);
    // The watch is told of three pages. The bar is checked right after, with no events run in
    // between, so it has to show the progress within the call itself.
    monitor.start(3);
    ASSERT_TRUE(bar.showsProgress());
    // By default lpstat -o lists only jobs that have not ended, one per line, so blank output
    // means the queue is empty.
    const auto queueHolds = [&] {
        QByteArray jobs;
        runTool(u"lpstat"_s, {u"-o"_s, queue}, &jobs);
        return !jobs.trimmed().isEmpty();
    };
    // The cancel has to wait until the job is in cupsd; earlier there would be nothing to delete
    // and the first cancel would not test the deletion.
    ASSERT_TRUE(testing::spinUntil(queueHolds, 30000)) << "the job never reached cupsd";

    // Wraps the cancel in a task that yields true, which ASSERT_TRUE can check. The bar comes in
    // as a parameter because parameters are copied into the coroutine frame, while captures stay
    // in the lambda object.
    auto cancelling = [](PrintStatusBar *bar) -> QCoro::Task<bool> {
        co_await bar->cancelPrint();
        co_return true;
    };
    ASSERT_TRUE(testing::awaitTask(cancelling(&bar), 30000));
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].second, SnackStyle::notice) << snacks[0].first.toStdString();
    EXPECT_TRUE(progress.cancelling());
    // The snack alone proves only what the bar says; this asks cupsd whether the job is really
    // gone from the queue.
    EXPECT_TRUE(testing::spinUntil([&] { return !queueHolds(); }, 30000)) << "cupsd still holds the job";
    QByteArray ended;
    // CUPS counts cancelled jobs among the completed ones, so finding the queue's name here shows
    // that the job had reached cupsd and was ended there.
    runTool(u"lpstat"_s, {u"-W"_s, u"completed"_s, u"-o"_s, queue}, &ended);
    EXPECT_TRUE(ended.contains(queue.toLatin1())) << ended.toStdString();
    // The print call itself must also return before the second cancel, or there would still be
    // something running. Only its end matters here, not whether it reports success.
    ASSERT_TRUE(testing::spinUntil([&] { return answer->has_value(); }, 30000));

    // Nothing is left: the watch ends at once.
    ASSERT_TRUE(testing::awaitTask(cancelling(&bar), 30000));
    ASSERT_EQ(snacks.size(), 2u);
    EXPECT_EQ(snacks[1], std::pair(u"ההדפסה כבר הסתיימה"_s, SnackStyle::quiet));
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(bar.showsProgress());

    runTool(u"cancel"_s, {u"-a"_s, queue});
    runTool(u"lpadmin"_s, {u"-x"_s, queue});
}

} // namespace
} // namespace tv
