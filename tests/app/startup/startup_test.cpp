/*
 * Runs appStartup() against a host harness and a recording window manager, then checks the
 * process-wide state it leaves: device memory and tier, service registry, language and app root.
 * StartupRun carries one run: its constructor resets that state and installs the fake window
 * manager, run() links the host and awaits the task, and the destructor resets again. Stored
 * preferences must be on disk before run(). As the state is shared, two StartupRun objects must
 * not be alive at once.
 */
#include "app/core/core_test_support.h"
#include "app/core/device_tier.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/core/ui_image_cache.h"
#include "app/photos/image_store.h"
#include "app/shell/app_root.h"
#include "app/shell/theme_settings_store.h"
#include "app/startup/app_startup.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tv;

namespace {

// Records the actions asked of the window, in order, so a test can compare the whole list. The two
// state queries answer false and leave no entry.
class FakeWindowManager : public platform::WindowManager
{
public:
    std::vector<std::string> calls;
    // Empty until waitUntilReadyToShow() is called, which tells a real count of 0 in
    // servicesWhenSetUp from its initial 0.
    std::optional<platform::WindowOptions> options;
    size_t servicesWhenSetUp = 0;

    void waitUntilReadyToShow(const platform::WindowOptions &o, std::function<void()> ready) override
    {
        calls.push_back("waitUntilReadyToShow");
        options = o;
        servicesWhenSetUp = serviceLocator().registrationOrder().size();
        // The callback runs from the event loop, after this call has returned, so whatever it
        // triggers shows up in calls only once events are processed.
        QTimer::singleShot(0, [ready = std::move(ready)] { ready(); });
    }
    void show() override { calls.push_back("show"); }
    void restore() override { calls.push_back("restore"); }
    void focus() override { calls.push_back("focus"); }
    void minimize() override { calls.push_back("minimize"); }
    void close() override { calls.push_back("close"); }
    bool isMaximized() override { return false; }
    void maximize() override { calls.push_back("maximize"); }
    bool isFullScreen() override { return false; }
    void startMove() override { calls.push_back("startMove"); }
};

// Replaces the whole file. A failed open ends only this helper, since ASSERT_TRUE returns from the
// function it stands in; the calling test carries on with the failure recorded.
void writeStoredPreferences(const std::string &json)
{
    const QString path = Preferences::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json.data(), qint64(json.size()));
}

// Half of the total is reported as available, so 8192 gives 4096; without a total both stay empty.
// The processor count is 4 whatever count StartupRun was given.
host::SystemMemory reportedMemory(std::optional<int32_t> totalMb)
{
    host::SystemMemory m;
    m.totalMb = totalMb;
    m.availableMb = totalMb ? std::optional<int32_t>(*totalMb / 2) : std::nullopt;
    m.processorCount = 4;
    return m;
}

// One start-up against the real host handlers; each test gets a clean app.
struct StartupRun
{
    platform::PluginRegistry plugins;
    // Owned by plugins once the constructor body has run; this pointer is kept to read the
    // recorded calls.
    FakeWindowManager *windowManager = new FakeWindowManager;
    QWidget container;
    tv::testing::LogCapture log;

    StartupRun(int processors)
    {
        resetStartupForTesting();
        resetDeviceStateForTesting(processors);
        plugins.setWindowManager(std::unique_ptr<platform::WindowManager>(windowManager));
    }
    // The reset runs while plugins and container still exist, as members are destroyed after this
    // body. Removing the file keeps stored preferences from reaching the next run.
    ~StartupRun()
    {
        resetStartupForTesting();
        QFile::remove(Preferences::defaultFilePath());
    }
    // An empty optional means the task did not finish; a finished start-up can still hold a
    // failure, so callers check both.
    std::optional<Result<>> run(tv::testing::HostHarness &host)
    {
        setHostLink({host.messenger(), &plugins, &container});
        return tv::testing::awaitTask(appStartup());
    }
};

// One a line, in the start-up order.
// clang-format off
const std::vector<std::string> kRegistrationOrder = {
    "tv::AppLogger",
    "tv::Preferences",
    "tv::ThemeSettingsStore",
    "tv::PrintStatistics",
    "tv::FrameStore",
    "tv::PrintSourceCache",
    "tv::ImageStore",
    "tv::PhotoEditStore",
    "tv::OnnxStylizeService",
    "tv::StylePresetService",
    "tv::FaceDetectionService",
    "tv::SmartCountSettingsStore",
    "tv::PrinterService",
    "tv::PrintService",
    "tv::PrintProgress",
    "tv::PrinterSupplyService",
    "tv::PrintQueueMonitor",
    "tv::BackgroundPreparer",
    "tv::PersonMattingService",
    "tv::BackgroundCompositeService",
    "tv::DeviceInfoService",
    "tv::AiCreditsService",
    "tv::AiJobsService",
    "tv::JpgExportService",
    "tv::MagnetSizeManager",
    "tv::SystemFontsService",
    "tv::CollageController",
    "tv::FrameDesignerController",
};
// clang-format on

} // namespace

TEST(AppStartup, TakesTheTierFromTheHostAndRunsInOrder)
{
    StartupRun app(4);
    writeStoredPreferences(R"({"app_language": "en", "crop_lock_default": true, "theme_mode": "dark"})");
    tv::testing::HostHarness::Options options;
    options.systemInfo = [] { return reportedMemory(8192); };
    tv::testing::HostHarness host(options);

    const auto result = app.run(host);
    ASSERT_TRUE(result.has_value()) << "start-up did not finish";
    ASSERT_TRUE(result->isSuccess()) << result->failure().message.toStdString();

    EXPECT_EQ(deviceRamMb(), 8192);
    EXPECT_EQ(performanceTier(), PerformanceTier::medium);
    EXPECT_EQ(uiImageCache().maxEntries(), 3000);
    // 384 × 1024 × 1024 bytes, the same size the log line below gives as imageCache=384MB.
    EXPECT_EQ(uiImageCache().maxBytes(), 402653184);
    EXPECT_EQ(
        app.log.device(),
        (QStringList {QStringLiteral("[device] tier=medium ram=8192MB cores=4 imageCache=384MB decodeEdge=2048/3072px"),
                      QStringLiteral("[device] lr=weak workers=2 preview=480/900 bakes=1")}));

    // Compares the full list, so an added, missing or swapped service fails here and
    // kRegistrationOrder must change with it.
    EXPECT_EQ(serviceLocator().registrationOrder(), kRegistrationOrder);

    // The window is set up before the services exist, shown without waiting
    // for them.
    FakeWindowManager &wm = *app.windowManager;
    EXPECT_EQ(wm.servicesWhenSetUp, 0u);
    ASSERT_TRUE(wm.options.has_value());
    EXPECT_EQ(wm.options->width, 1200);
    EXPECT_EQ(wm.options->height, 800);
    EXPECT_EQ(wm.options->minWidth, 800);
    EXPECT_EQ(wm.options->minHeight, 600);
    EXPECT_TRUE(wm.options->center);
    EXPECT_EQ(wm.options->title, QStringLiteral("Tessavora"));
    // The calls after waitUntilReadyToShow depend on a timer, so events are processed until four
    // have arrived or five seconds pass.
    ASSERT_TRUE(tv::testing::spinUntil([&] { return wm.calls.size() >= 4; }, 5000));
    EXPECT_EQ(wm.calls, (std::vector<std::string> {"waitUntilReadyToShow", "restore", "show", "focus"}));

    // Preferences read before the first frame.
    EXPECT_TRUE(locate<ImageStore>().cropLockDefault());
    EXPECT_EQ(locate<ThemeSettingsStore>().mode(), ThemeModeSetting::dark);
    EXPECT_TRUE(isEnglishNotifier().value());

    ASSERT_NE(appRoot(), nullptr);
    EXPECT_EQ(appRoot()->parentWidget(), &app.container);
    EXPECT_EQ(appRoot()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(appRoot()->pageCount(), 1);
    ASSERT_NE(appRoot()->currentPage(), nullptr);
    EXPECT_EQ(appRoot()->currentPage()->objectName(), QStringLiteral("homeScreen"));
}

TEST(AppStartup, FallsBackToTheProcessorEstimate)
{
    struct Row
    {
        const char *tag;
        bool leaveOutMediaChannel;
        std::optional<int32_t> reported;
        int processors;
        int expectedRam;
        PerformanceTier tier;
    };
    // The expected sizes fit 2048 MB per processor with a floor of 4096: 3 gives 6144, 8 gives
    // 16384, and 1 gives 4096 instead of 2048. The second row also shows that the host's own count
    // of 4 is not used, as that would give 8192.
    const Row rows[] = {
        {"media channel left out", true, std::nullopt, 3, 6144, PerformanceTier::medium},
        {"no memory in the answer", false, std::nullopt, 8, 16384, PerformanceTier::high},
        {"a reported 0", false, 0, 1, 4096, PerformanceTier::low},
        {"a negative report", false, -5, 2, 4096, PerformanceTier::low},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // Made anew for each row, so memory and tier found for one row cannot carry over to the
        // next.
        StartupRun app(row.processors);
        tv::testing::HostHarness::Options options;
        if (row.leaveOutMediaChannel)
            options.leaveOut = {"media_info_channel"};
        const auto reported = row.reported;
        options.systemInfo = [reported] {
            host::SystemMemory m = reportedMemory(std::nullopt);
            m.totalMb = reported;
            // Both fields get the raw value, so a 0 or a negative number reaches start-up
            // unchanged, and an empty one stays empty.
            m.availableMb = reported;
            return m;
        };
        tv::testing::HostHarness host(options);
        const auto result = app.run(host);
        ASSERT_TRUE(result.has_value() && result->isSuccess());
        EXPECT_EQ(deviceRamMb(), row.expectedRam);
        EXPECT_EQ(performanceTier(), row.tier);
        // Stops before the indexing below if the lines are missing. The spaces around the ram
        // field make the match cover the whole number.
        ASSERT_EQ(app.log.device().size(), 2);
        EXPECT_TRUE(app.log.device()[0].contains(QStringLiteral(" ram=%1MB ").arg(row.expectedRam)));
        EXPECT_FALSE(isEnglishNotifier().value()) << "no stored language: Hebrew";
        ASSERT_NE(appRoot(), nullptr);
        EXPECT_EQ(appRoot()->layoutDirection(), Qt::RightToLeft);
    }
}

TEST(AppStartup, AsksTheHostOnlyOncePerRun)
{
    // Used only for its reset and clean-up; run() is not called, and loadSystemInfo() is awaited
    // directly.
    StartupRun app(4);
    int asked = 0;
    tv::testing::HostHarness::Options options;
    options.systemInfo = [&asked] {
        ++asked;
        return reportedMemory(20000);
    };
    tv::testing::HostHarness host(options);
    ASSERT_TRUE(tv::testing::awaitVoidTask(loadSystemInfo(host.messenger())));
    // The second call has to finish from what the first one stored, leaving the counter at 1 and
    // the memory at 20000.
    ASSERT_TRUE(tv::testing::awaitVoidTask(loadSystemInfo(host.messenger())));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(deviceRamMb(), 20000);
}
