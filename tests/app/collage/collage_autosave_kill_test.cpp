// A writer killed at random moments never leaves a damaged autosave: the
// file is always one of the two collages it writes in turn, whole, and a
// fresh controller restores it.

#include "app/collage/collage_controller.h"
#include "app/core/fake_clock.h"
#include "collage_test_support.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

extern char **environ;

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QCoro::Task<bool> restore(CollageController &controller)
{
    QCoro::Task<> running = controller.restoreOrCreate(MagnetSize {u"size_10x15"_s, u"10x15"_s, 15, 10, false});
    co_await running;
    co_return true;
}

TEST(CollageAutosaveKill, TheFileIsAlwaysOneWholeCollage)
{
    const QString path = QString::fromStdString(tv::testing::makeTempDir("kill")) + u"/current_collage.json"_s;
    const QByteArray nativePath = QFile::encodeName(path);
    // A fixed seed: a failure can be run again with the same kill moments.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayMicros(0, 60000);
    QByteArray a;
    QByteArray b;
    int sawA = 0;
    int sawB = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char *const argv[]
            = {const_cast<char *>(TV_COLLAGE_AUTOSAVE_WRITER), const_cast<char *>(nativePath.constData()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, TV_COLLAGE_AUTOSAVE_WRITER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        char line[16] = {};
        ASSERT_GT(read(pipeFds[0], line, sizeof line - 1), 0) << "the writer never wrote";
        close(pipeFds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        // This run's two collages (new photo ids every run).
        a = readAll(path + u".a"_s);
        b = readAll(path + u".b"_s);
        ASSERT_GT(a.size(), 100000);
        ASSERT_NE(a, b);
        const QByteArray text = readAll(path);
        ASSERT_FALSE(
            nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false).is_discarded())
            << "the autosave does not parse after a kill";
        ASSERT_TRUE(text == a || text == b) << "the autosave is neither collage";
        (text == a ? sawA : sawB) += 1;

        tv::testing::LogLines log;
        FakeClock clock;
        CollageController::Links links;
        links.clock = &clock;
        links.autosaveFile = path;
        links.decoder = [](QString, int) -> QCoro::Task<std::optional<QImage>> { co_return std::nullopt; };
        CollageController fresh(links);
        ASSERT_TRUE(tv::testing::awaitTask(restore(fresh)).value_or(false));
        EXPECT_TRUE(QByteArray::fromStdString(fresh.project()->toJson().dump()) == text)
            << log.lines.join(u'\n').toStdString();
    }
    // The last restore cleared what the kills left.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList({u"*.tmp"_s}, QDir::Files), QStringList {});
    // Both collages were caught, so kills landed in different writes.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
}

} // namespace
