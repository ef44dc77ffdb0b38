/*
 * Takes a HostWindow through creation, first frame and close, then through creations that must
 * fail because the app library cannot be used. Both tests start from realProject(), and the
 * failing one changes only the library path. create() returns before the window is shown, so the
 * tests run the event loop themselves before they judge whether it is visible.
 */
#include "host/runner/host_window.h"
#include "platform/qt_plugins.h"
#include "support/host_harness.h"
#include "test_paths.h"

#include <QApplication>

#include <gtest/gtest.h>

using tv::host::HostProject;
using tv::host::HostWindow;

namespace {

HostProject realProject()
{
    HostProject project;
    project.dataFolder = QStringLiteral(TV_DATA_DIR);
    project.appLibraryPath = project.dataFolder + QStringLiteral("/libapp.so");
    // The Hebrew text and the number form one list element, so the space between them must not
    // split it into two arguments.
    project.entryArguments = {QStringLiteral("--event"), QStringLiteral("חתונה 2026")};
    return project;
}

} // namespace

TEST(HostWindow, CreatesTheWindowAndEntersTheApp)
{
    HostWindow window(realProject());
    ASSERT_TRUE(window.create(QStringLiteral("Tessavora"), QPoint(10, 10), QSize(1280, 720)))
        << window.lastError().toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tessavora"));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    // This has to be checked before spinUntil runs any events, because the window may be shown as
    // soon as they are handled.
    EXPECT_FALSE(window.isVisible()) << "hidden until the app has built its first frame";
    ASSERT_TRUE(tv::testing::spinUntil([&] { return window.isVisible(); }, 5000));
    EXPECT_FALSE(window.container()->children().isEmpty()) << "the app built its widgets in the container";

    // The face library is not beside the test program, so its registration
    // is skipped and the others keep their order.
    EXPECT_EQ(window.plugins().registrationOrder(),
              (std::vector<std::string> {"file_drop", "file_picker", "web_view", "pdf_renderer", "screen_info",
                                         "url_launcher", "window_manager"}));
    // The comparison covers order as well as content, so a newly wired channel has to be added
    // here at its exact place.
    EXPECT_EQ(window.channels().wiredOrder,
              (std::vector<std::string> {"printing_channel", "thumbnail_channel", "media_info_channel", "lr_codec",
                                         "raw_develop_channel", "face_rects_channel"}));
    EXPECT_TRUE(window.pools().isRunning());
    window.close();
    EXPECT_FALSE(window.pools().isRunning()) << "closing stops the pools";
}

TEST(HostWindow, RefusesAnAppItCannotLoad)
{
    struct Row
    {
        const char *tag;
        QString path;
    };
    const Row rows[] = {
        {"missing library", QStringLiteral(TV_DATA_DIR "/no-such-app.so")},
        {"relative path is never searched", QStringLiteral("libapp.so")},
        {"a library without the entry", QStringLiteral(TV_BIN_DIR "/libchannels.so")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        HostProject project = realProject();
        project.appLibraryPath = row.path;
        // Each row gets its own window, so an error text cannot be left over from the row before.
        HostWindow window(project);
        EXPECT_FALSE(window.create(QStringLiteral("Tessavora"), QPoint(10, 10), QSize(1280, 720)));
        EXPECT_FALSE(window.lastError().isEmpty());
        // A show that was queued during the failed create() would only happen here, so the last
        // check means little without this call.
        QApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
    }
}
