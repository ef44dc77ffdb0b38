// The real program's road: the host window loads libapp.so, start-up runs,
// and the root screen appears in the stored language's direction.

#include "host/runner/host_window.h"
#include "platform/app_folders.h"
#include "support/host_harness.h"
#include "test_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <iostream>

// POSIX leaves this declaration to the program. The child gets the same environment, including a
// chosen screenshot folder.
extern char **environ;

namespace {

// Start-up runs once per process (the app library stays loaded), so a
// second hosted run in one process goes to a child process of its own.
bool g_hostedBefore = false;

// Starts this same program again with a filter for one test and waits for it to end. In the child
// g_hostedBefore is false again, so the test takes the hosted road there instead of spawning once
// more.
bool rerunAlone(const std::string &testName)
{
    const std::string filter = "--gtest_filter=" + testName;
    char *const argv[] = {const_cast<char *>("/proc/self/exe"), const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    // An exit status means something only after a normal exit, so a child killed by a signal
    // counts as failed, just like one that returns non-zero.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Expected
{
    const char *language; // stored "app_language", or null for none
    Qt::LayoutDirection direction;
    QString title;
    bool inkOnTheRight;
    QString screenshot;
};

void runHosted(const Expected &expected)
{
    // Suite and test name joined by a dot are the form that the filter expects, as in
    // HostedApp.ShowsTheRootScreenInEnglishLeftToRight.
    const std::string testName = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
        + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (g_hostedBefore) {
        EXPECT_TRUE(rerunAlone(testName)) << "the run in a child process failed";
        return;
    }
    // Set before the window is created, so a run that fails halfway still counts and the next test
    // gets a fresh process.
    g_hostedBefore = true;

    // The language has to be on disk before the window loads the app library, because start-up
    // reads it from there.
    const QString prefsPath
        = tv::platform::appFolderPath(tv::platform::AppFolder::Support) + QStringLiteral("/preferences.json");
    QDir().mkpath(QFileInfo(prefsPath).absolutePath());
    QFile prefs(prefsPath);
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With no language the file is an empty object, which leaves the choice to the app's default;
    // the Hebrew test relies on that.
    if (expected.language)
        prefs.write(QByteArray("{\"app_language\": \"") + expected.language + "\"}");
    else
        prefs.write("{}");
    // Closing writes out what is still buffered, so the app reads the complete file.
    prefs.close();

    tv::host::HostProject project;
    project.dataFolder = QStringLiteral(TV_DATA_DIR);
    project.appLibraryPath = project.dataFolder + QStringLiteral("/libapp.so");
    tv::host::HostWindow window(project);
    // The size asked for differs on purpose from the one checked below: 1280 by 720 turning into
    // 1200 by 800 shows that the app's own window set-up has run.
    ASSERT_TRUE(window.create(QStringLiteral("Tessavora"), QPoint(10, 10), QSize(1280, 720)))
        << window.lastError().toStdString();
    QWidget *root = nullptr;
    ASSERT_TRUE(tv::testing::spinUntil(
        [&] {
            // The app builds its screen while events are processed, so the root is looked up by
            // object name on each round until it exists and the window is visible.
            root = window.container()->findChild<QWidget *>(QStringLiteral("appRoot"));
            return root && window.isVisible();
        },
        10000))
        << "the root screen never appeared";

    EXPECT_EQ(window.size(), QSize(1200, 800)) << "the app's window set-up";
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(root->layoutDirection(), expected.direction);
    // The print panel's title: its text in the language, drawn at the
    // panel's leading edge.
    QLabel *title = nullptr;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() == expected.title && label->isVisible())
            title = label;
    }
    ASSERT_NE(title, nullptr);

    QApplication::processEvents();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QStringLiteral(TV_TEST_BIN_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + u'/' + expected.screenshot;
    EXPECT_TRUE(shot.save(path));
    std::cout << "screenshot: " << path.toStdString() << std::endl;

    // Where the title's text is drawn: its ink from the leading edge.
    const QRect rect(title->mapTo(&window, QPoint(0, 0)), title->size());
    // The title's top-left pixel serves as its background. A column counts as ink once one of its
    // pixels differs by more than 60 of 255 grey levels; left keeps the first such column and
    // right the last.
    const QRgb background = shot.pixel(rect.topLeft());
    int left = -1;
    int right = -1;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QRgb p = shot.pixel(x, y);
            if (qAbs(qGray(p) - qGray(background)) > 60) {
                left = left < 0 ? x : left;
                right = x;
                break;
            }
        }
    }
    ASSERT_GE(left, 0) << "the title drew nothing";
    // Only the leading edge is checked, within 40 pixels, because the other end depends on how
    // wide the text is.
    if (expected.inkOnTheRight)
        EXPECT_GT(right, rect.right() - 40);
    else
        EXPECT_LT(left, rect.left() + 40);
    window.close();
}

} // namespace

TEST(HostedApp, ShowsTheRootScreenInHebrewRightToLeft)
{
    runHosted({nullptr, Qt::RightToLeft, QStringLiteral("הגדרות הדפסה"), true, QStringLiteral("hosted_hebrew.png")});
}

// Whichever of the two tests comes second in a process runs its window in a child; alone, each is
// hosted directly.
TEST(HostedApp, ShowsTheRootScreenInEnglishLeftToRight)
{
    runHosted({"en", Qt::LeftToRight, QStringLiteral("Print settings"), false, QStringLiteral("hosted_english.png")});
}
