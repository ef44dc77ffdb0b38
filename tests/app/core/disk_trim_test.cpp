/*
 * Runs the disk trim on real folder trees with set ages and checks what is deleted, what stays and
 * how much is reported as freed. A test writes files, sets their times back from a fixed present,
 * calls trimDiskCaches with that same present and then looks at each entry without following
 * links. The trim works in three phases: old job folders, cache files past 14 days, then the
 * oldest cache files until the rest fits the budget. Further tests cover which roots it accepts
 * and how the app's private temporary folders are made.
 */
#include "app/core/disk_trim.h"
#include "platform/app_folders.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tv;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Serves both as the base for setAge and as the present handed to the trim, so ages are exact to
// the second and don't depend on when the tests run.
const system_clock::time_point kNow = system_clock::time_point(seconds(1767225600)); // 2026-01-01

// Creating a file also renews the modification time of the folder it lands in. Age a folder only
// after its last file is written, or the age is lost.
void writeFile(const std::string &path, size_t bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

// Sets the modification time of the entry itself (a link is not followed).
void setAge(const std::string &path, system_clock::duration age)
{
    // Splits the time into whole seconds and the remaining nanoseconds, as timespec needs. The
    // remainder can't be negative here because the ages used all stay after 1970.
    const auto when = duration_cast<nanoseconds>((kNow - age).time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = long(when % 1000000000);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat looks at the entry itself, so a link counts as present even if its target was deleted.
bool exists(const std::string &path)
{
    struct stat st
    {
    };
    return lstat(path.c_str(), &st) == 0;
}

std::string makeRoot(const std::string &name)
{
    // mkdtemp makes it 0700: a private folder, as tempRoots are.
    return tv::testing::makeTempDir(name);
}

QStringList rootList(std::initializer_list<std::string> roots)
{
    QStringList out;
    for (const auto &r : roots)
        out << QString::fromStdString(r);
    return out;
}

} // namespace

// Puts entries just inside and just outside each limit into one tree, so a phase that takes too
// much or too little changes the totals at the end.
TEST(DiskTrim, ThreePhasesOnOneTree)
{
    const std::string outside = tv::testing::makeTempDir("outside");
    writeFile(outside + "/victim.bin", 4096);
    writeFile(outside + "/print_target/keep.bin", 64);
    setAge(outside + "/victim.bin", hours(24 * 400));
    setAge(outside + "/print_target", hours(100));

    const std::string a = makeRoot("rootA");
    const std::string b = makeRoot("rootB");

    // Phase 1: job folders directly in a root.
    writeFile(a + "/print_old/page.jpg", 1000);
    writeFile(a + "/print_old/sub/cell.png", 500);
    setAge(a + "/print_old/sub", hours(7));
    // Exactly six hours is already old enough. Only the folder's own time is set back, not that of
    // page.jpg inside, so the folder's time is what decides.
    setAge(a + "/print_old", hours(6));
    writeFile(a + "/print_young/page.jpg", 10);
    setAge(a + "/print_young", hours(6) - minutes(1));
    writeFile(a + "/export_old/out.jpg", 20);
    setAge(a + "/export_old", hours(8));
    writeFile(a + "/other_old/file", 30);
    setAge(a + "/other_old", hours(100));
    writeFile(a + "/print_file", 40);
    setAge(a + "/print_file", hours(100));
    fs::create_directory_symlink(outside + "/print_target", a + "/print_link");
    setAge(a + "/print_link", hours(100));

    // Phase 2 and 3: cache folders.
    const std::string cells = a + "/tessavora_cell_cache";
    writeFile(cells + "/fourteen_days", 100);
    // Exactly 14 days survives phase 2, and one second more does not. This limit excludes its
    // edge, while the six-hour limit for job folders includes it.
    setAge(cells + "/fourteen_days", hours(24 * 14));
    writeFile(cells + "/fourteen_days_and_a_second", 700);
    setAge(cells + "/fourteen_days_and_a_second", hours(24 * 14) + seconds(1));
    writeFile(cells + "/sub/one_day", 200);
    setAge(cells + "/sub/one_day", hours(24));
    fs::create_symlink(outside + "/victim.bin", cells + "/link_out");
    // The link itself and its target are both far past 14 days, so only the fact that it is a link
    // can save them.
    setAge(cells + "/link_out", hours(24 * 400));
    fs::create_directory_symlink(outside, cells + "/link_dir");
    writeFile(b + "/page_cache/two_days", 300);
    setAge(b + "/page_cache/two_days", hours(48));
    // A cache folder that is itself a link is not entered.
    fs::create_directory_symlink(outside, b + "/frame_cache");

    // Kept after phase 2: 100 (14 d) + 200 (1 d) + 300 (2 d) = 600 bytes.
    const DiskTrimResult result = trimDiskCaches(rootList({a, b}), 300, kNow);

    EXPECT_FALSE(exists(a + "/print_old")) << "six hours old: deleted whole";
    EXPECT_TRUE(exists(a + "/print_young")) << "5 h 59 min old: stays";
    EXPECT_FALSE(exists(a + "/export_old"));
    EXPECT_TRUE(exists(a + "/other_old")) << "no job prefix";
    EXPECT_TRUE(exists(a + "/print_file")) << "not a folder";
    EXPECT_TRUE(exists(a + "/print_link")) << "a link is left alone";
    EXPECT_TRUE(exists(outside + "/print_target/keep.bin"));

    EXPECT_FALSE(exists(cells + "/fourteen_days_and_a_second")) << "older than 14 days: phase 2";
    EXPECT_FALSE(exists(cells + "/fourteen_days")) << "kept by phase 2, the oldest in phase 3";
    EXPECT_FALSE(exists(b + "/page_cache/two_days")) << "next oldest in phase 3";
    EXPECT_TRUE(exists(cells + "/sub/one_day")) << "200 bytes fit the budget";
    EXPECT_TRUE(exists(cells + "/link_out"));
    EXPECT_TRUE(exists(cells + "/link_dir"));
    EXPECT_TRUE(exists(outside + "/victim.bin")) << "never deleted through a link";
    EXPECT_TRUE(exists(b + "/frame_cache"));

    // 1500 and 20 are the two job folders and 700 is phase 2. Phase 3 starts with 600 bytes
    // against a budget of 300: dropping 100 leaves 500, dropping 300 leaves 200, which fits.
    EXPECT_EQ(result.freedBytes, 1500 + 20 + 700 + 100 + 300);
    // Two job folders, each counted once however many files it held, one file from phase 2 and two
    // from phase 3.
    EXPECT_EQ(result.removedEntries, 2 + 1 + 2);
}

// The budget is shared by all cache folders: the two files lie in different ones, yet the older
// goes first. With 299, 300 bytes are too many and removing 100 is enough. A budget of zero means
// keep nothing, not no limit. Both files are hours old, so phase 2 takes neither.
TEST(DiskTrim, BudgetEdges)
{
    struct Row
    {
        const char *tag;
        qint64 budget;
        qint64 freed;
    };
    // Two kept files of 100 (older) and 200 bytes.
    const Row rows[] = {
        {"exactly the budget: nothing goes", 300, 0},
        {"one byte over: the oldest goes", 299, 100},
        {"tiny budget: both go", 1, 300},
        {"zero budget: both go", 0, 300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new root for each row, as the trim deletes the files of the one before.
        const std::string root = makeRoot("budget");
        writeFile(root + "/prerender_cache/old", 100);
        setAge(root + "/prerender_cache/old", hours(5));
        writeFile(root + "/tessavora_thumb_cache/new", 200);
        setAge(root + "/tessavora_thumb_cache/new", hours(1));
        const DiskTrimResult result = trimDiskCaches(rootList({root}), row.budget, kNow);
        EXPECT_EQ(result.freedBytes, row.freed);
    }
}

// The old job folders and the zero budget would cause deletions in any accepted root, so a count
// of 0 shows that all three were skipped. The missing root must not cause a failure either.
TEST(DiskTrim, RefusesRootsThatAreNotPrivateFoldersOfOurs)
{
    const std::string real = makeRoot("real");
    writeFile(real + "/print_old/page.jpg", 10);
    setAge(real + "/print_old", hours(10));
    const std::string linkRoot = tv::testing::makeTempDir("links") + "/root_link";
    fs::create_directory_symlink(real, linkRoot);
    const std::string open = makeRoot("open");
    writeFile(open + "/print_old/page.jpg", 10);
    setAge(open + "/print_old", hours(10));
    // makeRoot gives mode 0700; this change is all that sets the root apart from an accepted one.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);

    const DiskTrimResult result = trimDiskCaches(rootList({linkRoot, open, "/no/such/root"}), 0, kNow);
    EXPECT_EQ(result.removedEntries, 0);
    EXPECT_TRUE(exists(real + "/print_old")) << "a root given as a link is not followed";
    EXPECT_TRUE(exists(open + "/print_old")) << "a root other users can write to is not ours alone";
}

TEST(DiskTrim, TempRootsLeaveTheSystemTemporaryFolderAlone)
{
    // Other programs keep folders named print_... and export_... in the
    // system temporary folder; the trim must never reach them.
    const std::string systemTemp = platform::systemTemporaryFolder().toStdString();
    // Names and ages here match what the trim deletes in its own roots, so only their place in the
    // system folder protects them.
    writeFile(systemTemp + "/print_x/their_file", 10);
    writeFile(systemTemp + "/export_y/their_file", 10);
    writeFile(systemTemp + "/page_cache/their_cache", 10);
    setAge(systemTemp + "/print_x", hours(24 * 30));
    setAge(systemTemp + "/export_y", hours(24 * 30));
    setAge(systemTemp + "/page_cache/their_cache", hours(24 * 30));

    const auto ours = platform::ensureAppFolder(platform::AppFolder::Temporary);
    ASSERT_TRUE(ours.ok()) << ours.error.toStdString();
    const std::string root = QFile::encodeName(ours.path).toStdString();
    writeFile(root + "/print_bg_job/page.jpg", 10);
    setAge(root + "/print_bg_job", hours(24 * 30));

    const QStringList roots = platform::tempRoots();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0], ours.path);
    // The budget of 1 GB is far above what is stored here, so phase 3 has nothing to do and the
    // single removal is the job folder from phase 1. The count relies on both roots holding no
    // other old job folders or cache files.
    const DiskTrimResult result = trimDiskCaches(roots, 1LL << 30, kNow);

    EXPECT_EQ(result.removedEntries, 1);
    EXPECT_FALSE(exists(root + "/print_bg_job"));
    EXPECT_TRUE(exists(systemTemp + "/print_x/their_file"));
    EXPECT_TRUE(exists(systemTemp + "/export_y/their_file"));
    EXPECT_TRUE(exists(systemTemp + "/page_cache/their_cache"));
}

// Checks the folder rules the trim relies on: the public temporary root lies directly in the
// system temporary folder under the app's prefix, and only its owner may enter it.
TEST(AppFolders, PrivateTemporaryRoots)
{
    const auto temp = platform::ensureAppFolder(platform::AppFolder::PublicTemporary);
    ASSERT_TRUE(temp.ok()) << temp.error.toStdString();
    EXPECT_TRUE(temp.path.startsWith(platform::systemTemporaryFolder() + QStringLiteral("/TessaVora_Temp-")));
    struct stat st
    {
    };
    ASSERT_EQ(lstat(QFile::encodeName(temp.path).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of ours with a loose mode is tightened.
    ASSERT_EQ(chmod(QFile::encodeName(temp.path).constData(), 0777), 0);
    EXPECT_TRUE(platform::ensurePrivateFolder(temp.path).ok());
    ASSERT_EQ(lstat(QFile::encodeName(temp.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the name is refused, not followed.
    const QString planted = QString::fromStdString(tv::testing::makeTempDir("plant")) + QStringLiteral("/root");
    // The target is a real folder, so the refusal comes from the link and not from a missing
    // target.
    fs::create_directory_symlink(tv::testing::makeTempDir("elsewhere"), planted.toStdString());
    EXPECT_FALSE(platform::ensurePrivateFolder(planted).ok());

    const auto job = platform::makeJobFolder(platform::AppFolder::PublicTemporary, QStringLiteral("print_bg_"));
    ASSERT_TRUE(job.ok()) << job.error.toStdString();
    EXPECT_TRUE(job.path.startsWith(temp.path + QStringLiteral("/print_bg_")));
    // The same prefix must give a new folder on each call, or two jobs would write into each
    // other's files.
    const auto second = platform::makeJobFolder(platform::AppFolder::PublicTemporary, QStringLiteral("print_bg_"));
    EXPECT_NE(job.path, second.path);
}
