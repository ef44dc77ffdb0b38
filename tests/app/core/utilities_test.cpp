/*
 * Checks three helpers that reach outside a screen: the snack bar floating over its window, the
 * opening of folders, and the hand-over of links to a launcher. Time, environment and launcher are
 * replaced, so no test waits four seconds or starts a real program. The environment and the host
 * link belong to the whole process; the tests that change them save the old values first and put
 * them back.
 */
#include "app/core/external_open.h"
#include "app/core/fake_clock.h"
#include "app/core/host_link.h"
#include "app/core/snack_bar.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace std::chrono_literals;

TEST(SnackBar, ShowsForFourSecondsAndTheNewestReplacesTheOld)
{
    FakeClock clock;
    QWidget window;
    window.resize(800, 600);
    window.setLayoutDirection(Qt::RightToLeft);
    // The bar is asked for through this child, yet must be parented to the window around it.
    auto *screen = new QWidget(&window);
    window.show();

    QWidget *first = showAppSnackBar(screen, QStringLiteral("נשמר"), SnackStyle::normal, clock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), &window) << "floats over the whole window";
    EXPECT_EQ(first->width(), 320);
    EXPECT_EQ(first->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(first->findChild<QLabel *>()->text(), QStringLiteral("נשמר"));
    EXPECT_EQ(first->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    // bottom() is the last pixel row inside the rectangle: rows 584 to 599 form the 16 pixel
    // margin, so the bar ends at 583.
    EXPECT_EQ(first->geometry().bottom(), 600 - 16 - 1);

    // A QPointer turns null when its widget is deleted, so the checks below see real deletion and
    // not just hiding.
    QPointer<QWidget> firstBar(first);
    QPointer<QWidget> second(showAppSnackBar(screen, QStringLiteral("שגיאה"), SnackStyle::error, clock));
    QApplication::processEvents(QEventLoop::AllEvents);
    // Widgets released with deleteLater stay alive until this event type is delivered, and
    // processEvents does not do that by itself here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstBar.isNull()) << "replaced";
    ASSERT_FALSE(second.isNull());

    // The two steps pin the limit exactly: still there at 3999 ms, gone at 4000 ms.
    clock.advance(3999ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second.isNull());
    clock.advance(1ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "gone after four seconds";

    window.hide();
    EXPECT_EQ(showAppSnackBar(screen, QStringLiteral("x"), SnackStyle::normal, clock), nullptr)
        << "a screen no longer shown shows nothing";
    EXPECT_EQ(showAppSnackBar(nullptr, QStringLiteral("x")), nullptr);
}

TEST(ExternalOpen, FolderRequests)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("open"));
    const QString file = dir + QStringLiteral("/page 1.jpg");
    // The file has to exist, because a request to select a file depends on it: page 1.jpg is
    // selected, while gone.jpg falls back to its folder. The space in the name shows that the path
    // is not cut there.
    QFile(file).open(QIODevice::WriteOnly);
    struct Row
    {
        const char *tag;
        QStringList args;
        std::optional<FolderOpenRequest::Kind> kind;
        QString path;
    };
    const Row rows[] = {
        {"a folder", {dir}, FolderOpenRequest::Kind::showFolder, dir},
        {"a file to select", {QStringLiteral("/select,") + file}, FolderOpenRequest::Kind::showItem, file},
        {"a file that is gone: its folder",
         {QStringLiteral("/select,") + dir + QStringLiteral("/gone.jpg")},
         FolderOpenRequest::Kind::showFolder,
         dir},
        {"nothing to open", {}, std::nullopt, {}},
        {"select without a file", {QStringLiteral("/select,")}, std::nullopt, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto request = folderOpenRequest(row.args);
        // A fatal check, so that row.kind holds a value whenever the request does and can be
        // dereferenced below.
        ASSERT_EQ(request.has_value(), row.kind.has_value());
        if (request) {
            EXPECT_EQ(request->kind, *row.kind);
            EXPECT_EQ(request->path, row.path);
        }
    }
}

TEST(ExternalOpen, AFolderNothingCanOpenIsSaidOnTheWindowInUse)
{
    // No session bus and no xdg-open: a computer without a file manager.
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("PATH", empty.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QWidget window;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    // The environment is put back before any fatal check, since a failed ASSERT returns at once
    // and would leave later tests without a usable PATH.
    const std::optional<bool> opened = tv::testing::awaitTask(openFolderInExplorer({QDir::tempPath()}));
    qputenv("PATH", path);
    // A null value means the variable was not set at all; writing it back as an empty string would
    // be a different state.
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ASSERT_TRUE(opened.has_value());
    EXPECT_FALSE(*opened);
    bool said = false;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        QString text = label->text();
        // Invisible format characters, such as direction marks, inside the shown path would make
        // the plain comparison fail, so they are taken out first.
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
        said = said || text.contains(QDir::tempPath());
    }
    EXPECT_TRUE(said) << "the user learns that nothing opened, and where the folder is";
}

TEST(ExternalOpen, LinksGoToThePlatformLauncher)
{
    struct FakeLauncher : platform::UrlLauncher
    {
        QList<QUrl> opened;
        bool answer = true;
        bool openExternal(const QUrl &url) override
        {
            opened << url;
            return answer;
        }
    };
    platform::PluginRegistry plugins;
    // The registry owns the launcher from the next line on; this pointer serves to change its
    // answer and read its list while plugins lives.
    auto *launcher = new FakeLauncher;
    plugins.setUrlLauncher(std::unique_ptr<platform::UrlLauncher>(launcher));
    const HostLink before = hostLink();
    setHostLink({nullptr, &plugins, nullptr});
    EXPECT_TRUE(openExternalUrl(QUrl(QStringLiteral("https://example.org/a"))));
    launcher->answer = false;
    EXPECT_FALSE(openExternalUrl(QUrl(QStringLiteral("https://example.org/b"))));
    EXPECT_EQ(launcher->opened.size(), 2);
    setHostLink({nullptr, nullptr, nullptr});
    EXPECT_FALSE(openExternalUrl(QUrl(QStringLiteral("https://example.org/c")))) << "no launcher: false";
    // plugins is a local, so the host link must stop pointing at test objects before the function
    // ends.
    setHostLink(before);
}
