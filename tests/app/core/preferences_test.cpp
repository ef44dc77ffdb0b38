/*
 * Drives the preferences store through real files in temporary folders: typed values, the delayed
 * write, unreadable files set aside, leftovers of a crash, and kills in the middle of a write.
 * Many tests let one store go out of scope and open another on the same path, so what they check
 * has passed through the disk and not just through memory. The helpers read, write and list files
 * beside the store, so a test also sees extra files next to the one it asked for. The kill test
 * runs a writer as a child process and parses what it leaves with the JSON library directly.
 */
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include "core_test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// posix_spawn takes the child's environment as an argument, and POSIX leaves the declaration of
// this variable to the program.
extern char **environ;

using namespace tv;

namespace {

// Names the file without creating it, so a store opened on the path has nothing to load until a
// test writes there.
QString freshPath()
{
    return QString::fromStdString(tv::testing::makeTempDir("prefs")) + QStringLiteral("/preferences.json");
}

// A file that cannot be opened gives the same empty array as an empty file, so the empty-file case
// below also needs the folder listing to prove the file is there.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_TRUE returns from this helper alone: a failed open is recorded, but the calling test goes
// on. Closing f at the end of the scope hands over the buffered bytes, so a store opened after the
// call finds them all.
void writeText(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// {"a": [[[ ... ]]]}: a value nested `levels` deep below the top object.
QByteArray nestedFile(int levels)
{
    return "{\"a\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

// The result is exactly `bytes` long: head takes 12 and tail 2, so a request for 100 holds 86
// times 'x'. Requests below 14 have no room for the frame.
QByteArray fileOfSize(qint64 bytes)
{
    const QByteArray head = "{\"recent\": \"", tail = "\"}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

// Hidden files are listed too, so a dot-named temporary file would not go unnoticed. The order by
// name is relied on below, where a set-aside file is expected at index 1.
QStringList siblings(const QString &path)
{
    QFileInfo info(path);
    return info.absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(Preferences, TypedReadsAndReadsOfTheWrongKind)
{
    const QString path = freshPath();
    {
        // This store is destroyed at the end of the block, so the one opened afterwards can only
        // know the values from the file.
        Preferences prefs(path);
        EXPECT_TRUE(prefs.setString(QStringLiteral("text"), QStringLiteral("שלום \"x\"\n")));
        EXPECT_TRUE(prefs.setBool(QStringLiteral("flag"), true));
        // 2^53 + 1, the first whole number a double cannot hold: through a double it would come
        // back as 9007199254740992.
        EXPECT_TRUE(prefs.setInt(QStringLiteral("int"), 9007199254740993LL));
        EXPECT_TRUE(prefs.setDouble(QStringLiteral("real"), 5.0));
        EXPECT_TRUE(prefs.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("ב")}));
        EXPECT_FALSE(prefs.setDouble(QStringLiteral("nan"), std::nan(""))) << "JSON cannot hold it";
        EXPECT_FALSE(prefs.contains(QStringLiteral("nan")));
        EXPECT_TRUE(prefs.flush());
    }
    // What the next start reads back.
    Preferences prefs(path);
    EXPECT_EQ(prefs.getString(QStringLiteral("text")), QStringLiteral("שלום \"x\"\n"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("flag")), true);
    EXPECT_EQ(prefs.getInt(QStringLiteral("int")), 9007199254740993LL) << "64-bit exact, not through a double";
    EXPECT_EQ(prefs.getDouble(QStringLiteral("real")), 5.0);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("list")), (QStringList {QStringLiteral("a"), QStringLiteral("ב")}));
    // The reader tells kinds apart by how the number is written. A plain 5 would load as an
    // integer, and getDouble refuses integers, as the "integer as double" row shows.
    EXPECT_TRUE(readAll(path).contains("5.0")) << "a double stays a double in the file";

    struct Row
    {
        const char *tag;
        bool present;
    };
    const Row wrongKinds[] = {
        {"text as flag", prefs.getBool(QStringLiteral("text")).has_value()},
        {"flag as integer", prefs.getInt(QStringLiteral("flag")).has_value()},
        {"integer as double", prefs.getDouble(QStringLiteral("int")).has_value()},
        {"double as integer", prefs.getInt(QStringLiteral("real")).has_value()},
        {"list as text", prefs.getString(QStringLiteral("list")).has_value()},
        {"text as list", prefs.getStringList(QStringLiteral("text")).has_value()},
        {"missing key", prefs.getString(QStringLiteral("nothing")).has_value()},
    };
    for (const Row &row : wrongKinds) {
        SCOPED_TRACE(row.tag);
        EXPECT_FALSE(row.present);
    }
    // The keys come back sorted, not in the order they were set, and the refused "nan" is not
    // among them.
    EXPECT_EQ(prefs.keys(),
              (QStringList {QStringLiteral("flag"), QStringLiteral("int"), QStringLiteral("list"),
                            QStringLiteral("real"), QStringLiteral("text")}));
    EXPECT_TRUE(prefs.remove(QStringLiteral("flag")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("flag")));
    EXPECT_TRUE(prefs.clearAll());
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_TRUE(prefs.flush());
    // Clearing leaves a file holding an empty object, neither an empty file nor a deleted one; an
    // empty file would be set aside as unparsable at the next start.
    EXPECT_EQ(nlohmann::json::parse(readAll(path).toStdString()), nlohmann::json::object());
}

TEST(Preferences, ChangesOfOneMomentBecomeOneWriteSoonAfter)
{
    const QString path = freshPath();
    Preferences prefs(path);
    // The loop never returns to the event loop, so a delayed write has no chance to run before the
    // check below it. spinUntil then lets events through until the file appears, for at most 5
    // seconds.
    for (int i = 0; i < 50; ++i)
        prefs.setInt(QStringLiteral("k%1").arg(i), i);
    EXPECT_FALSE(QFile::exists(path)) << "nothing is written while the changes are still coming";
    ASSERT_TRUE(tv::testing::spinUntil([&] { return QFile::exists(path); }, 5000)) << "written without a flush";
    const auto parsed = nlohmann::json::parse(readAll(path).toStdString());
    EXPECT_EQ(parsed.size(), 50u);
    EXPECT_EQ(siblings(path), QStringList {QStringLiteral("preferences.json")}) << "no temporary file is left";
    struct stat st
    {
    };
    // The mask drops the file type bits and keeps the nine permission bits: read and write for the
    // owner, nothing for group and others.
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store may hold account data later";
}

TEST(Preferences, AnUnparsableFileIsMovedAsideAndKept)
{
    struct Row
    {
        const char *tag;
        QByteArray content;
    };
    // Each content has to fail on its own: by syntax, by the kind of its top value, by depth or by
    // size. The row with a zero byte passes its length, since otherwise the array would end at
    // that byte.
    const Row rows[] = {
        {"broken JSON", "{\"app_language\": \"en\", "},
        {"not an object", "[1, 2, 3]"},
        {"empty file", ""},
        {"not text at all", QByteArray("\xff\xfe\x00\x01", 4)},
        // It parsed, and writing it out again overflowed the stack, at
        // every start.
        {"a value nested 58,587 deep", nestedFile(58587)},
        {"a value nested one level past the limit", nestedFile(64)},
        {"a file one byte over 16 MiB", fileOfSize((qint64(16) << 20) + 1)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QString path = freshPath();
        writeText(path, row.content);
        // The capture must exist before the store is built, because the file is read and the line
        // is logged in the constructor.
        tv::testing::LogCapture log;
        {
            Preferences prefs(path);
            EXPECT_TRUE(prefs.keys().isEmpty());
            ASSERT_EQ(log.lines.size(), 1) << "said once";
            EXPECT_TRUE(log.lines[0].contains(path));
            // After setting the bad file aside the store has to stay usable under the original
            // name; the fresh store at the end of the loop reads this value back.
            EXPECT_TRUE(prefs.setString(QStringLiteral("app_language"), QStringLiteral("he")));
            EXPECT_TRUE(prefs.flush());
        }
        const QStringList files = siblings(path);
        ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
        // "preferences.json" is a prefix of the set-aside name and so sorts first, which puts the
        // kept file at index 1.
        const QString aside = QFileInfo(path).absoluteDir().filePath(files[1]);
        EXPECT_TRUE(files[1].startsWith(QStringLiteral("preferences.json.unreadable-")));
        EXPECT_EQ(readAll(aside), row.content) << "kept as it was";
        EXPECT_TRUE(log.lines[0].contains(aside));
        EXPECT_EQ(Preferences(path).getString(QStringLiteral("app_language")), QStringLiteral("he"));
    }
}

// What the store writes is two levels deep and small; anything up to the
// limits loads and is written back (with room left for the write's own
// indentation below the size limit).
TEST(Preferences, FilesUpToTheLimitsAreKept)
{
    // With 63 brackets below the top object the depth is 64, one less than the refused row above.
    // The large file stays 1024 bytes under 16 MiB, room for the key "b" and the indentation that
    // the write adds.
    for (const QByteArray &content : {nestedFile(63), fileOfSize((qint64(16) << 20) - 1024)}) {
        const QString path = freshPath();
        writeText(path, content);
        {
            Preferences prefs(path);
            // One key proves the file was loaded: a refused file would give an empty store.
            EXPECT_EQ(prefs.keys().size(), 1);
            EXPECT_TRUE(prefs.setBool(QStringLiteral("b"), true));
            EXPECT_TRUE(prefs.flush());
        }
        EXPECT_EQ(siblings(path), QStringList {QStringLiteral("preferences.json")});
        EXPECT_EQ(Preferences(path).keys().size(), 2);
    }
}

TEST(Preferences, ASecondBadFileDoesNotReplaceTheFirstKeptOne)
{
    const QString path = freshPath();
    writeText(path, "first {");
    {
        // Opening the store is enough to move the file aside. With nothing set, no new
        // preferences.json is written, so the folder ends up holding the two kept files alone.
        Preferences prefs(path);
    }
    writeText(path, "second {");
    {
        Preferences prefs(path);
    }
    QStringList kept;
    for (const QString &name : siblings(path))
        kept << QString::fromUtf8(readAll(QFileInfo(path).absoluteDir().filePath(name)));
    // Sorted by content, so the test does not depend on how the set-aside names are made unique or
    // ordered.
    kept.sort();
    EXPECT_EQ(kept, (QStringList {QStringLiteral("first {"), QStringLiteral("second {")}));
}

TEST(Preferences, LeftoverTemporaryFilesOfACrashAreRemoved)
{
    const QString path = freshPath();
    {
        // The temporary store dies at the end of the statement without a flush, so the value read
        // back below also shows that destruction writes pending changes.
        Preferences(path).setBool(QStringLiteral("a"), true);
    }
    // A leftover is recognised by this store's own file name in front of the suffix. The second
    // file has the same suffix but another name in front, and must survive.
    writeText(path + QStringLiteral(".Ab12Cd.tmp"), "{\"half\": ");
    writeText(QFileInfo(path).absoluteDir().filePath(QStringLiteral("other.json.Ab12Cd.tmp")), "not ours");
    Preferences prefs(path);
    EXPECT_EQ(prefs.getBool(QStringLiteral("a")), true);
    EXPECT_EQ(siblings(path),
              (QStringList {QStringLiteral("other.json.Ab12Cd.tmp"), QStringLiteral("preferences.json")}));
}

// The kill moments are tied to the writer's own file activity: an open, a
// write or a rename seen in the folder, then a random short delay. Plain
// random sleeps almost never land inside the fraction of a millisecond in
// which a careless writer has the file half written; these do, so a writer
// that truncated the file in place would fail here within a few rounds.
TEST(Preferences, SurvivesBeingKilledWhileWriting)
{
    const QString path = freshPath();
    {
        // Gives every round a valid file to start from. The writer counts from 0, so a -1 still
        // there after a round would mean that none of its writes arrived.
        Preferences prefs(path);
        prefs.setInt(QStringLiteral("counter"), -1);
        ASSERT_TRUE(prefs.flush());
    }
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // The seed repeats the drawn event counts and delays of a failed run, though not the
    // scheduling of the two processes.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uniform_int_distribution<int> eventsBeforeKill(1, 8);
    std::uniform_int_distribution<int> delayMicros(0, 300);
    qint64 lastCounter = -1;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, over which it reports its
        // first finished write.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char *const argv[] = {const_cast<char *>(TV_PREFS_WRITER), const_cast<char *>(nativePath.constData()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, TV_PREFS_WRITER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its own write end. Otherwise a child that died early would leave
        // the read below waiting forever instead of returning 0.
        close(pipeFds[1]);
        char line[16] = {};
        ASSERT_GT(read(pipeFds[0], line, sizeof line - 1), 0) << "the writer never wrote";
        close(pipeFds[0]);

        // The watch starts only after the first write is reported, so the events counted below
        // come from later writes.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.constData(), IN_OPEN | IN_MODIFY | IN_MOVED_TO), 0);
        for (int seen = 0, wanted = eventsBeforeKill(random); seen < wanted;) {
            pollfd p {watch, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 10000), 1) << "the writer stopped writing";
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = read(watch, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            // One read can deliver several events, each a header followed by `len` bytes of name,
            // so the step differs from event to event. The whole batch is counted, so `seen` may
            // pass `wanted`.
            for (ssize_t off = 0; off < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + off);
                off += ssize_t(sizeof(inotify_event) + event->len);
                ++seen;
            }
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayMicros(random));
        // Spins instead of sleeping, because a sleep can overrun a delay of at most 300
        // microseconds by more than the delay itself.
        while (std::chrono::steady_clock::now() < until) { }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Reaping the child before the file is opened makes sure the writer is gone. The status
        // matters too: kill also succeeds on a child that has exited but was not yet waited for.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(watch);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        std::ifstream in(path.toStdString());
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions turned off, a torn file gives a discarded value, which the assertion can
        // report along with the seed and round.
        const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "the store does not parse after a kill";
        ASSERT_TRUE(parsed.contains("counter") && parsed["counter"].is_number_integer());
        lastCounter = parsed["counter"].get<qint64>();
        // The counter starts again at 0 in each round, so it may be lower than in the round
        // before; only a negative value is wrong.
        EXPECT_GE(lastCounter, 0);
        if (parsed.contains("payload")) {
            const std::string payload = parsed["payload"].get<std::string>();
            // The same formula as in the writer. For counter 1, 7919 % 64 is 47, so the payload is
            // 524288 + 47 * 32768 = 2064384 characters, one byte each. A payload from another
            // write would nearly always differ in length.
            EXPECT_EQ(payload.size(), size_t((1 << 19) + (lastCounter * 7919) % 64 * (32 << 10)))
                << "payload and counter are from one write";
        }
    }
    // The next start reads it without setting anything aside, and clears
    // the temporary files the kills left.
    Preferences prefs(path);
    EXPECT_EQ(prefs.getInt(QStringLiteral("counter")), lastCounter);
    EXPECT_EQ(siblings(path), QStringList {QStringLiteral("preferences.json")});
}
