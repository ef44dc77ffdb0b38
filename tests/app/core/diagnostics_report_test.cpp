// The support report and the local-data cleanup, on real folders of the
// test's own root (HOME, XDG folders and TMPDIR point there).

#include "app/core/diagnostics_report.h"
#include "app/core/local_data_cleanup.h"
#include "app/core/preferences.h"
#include "platform/app_folders.h"

#include "support/await_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// Makes the parent folders first, so callers can name a deep path in a new tree. The ASSERT leaves
// only this helper: the calling test goes on without the file. The file is closed on return, so
// its full size is on disk for the next step.
void writeBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

QString newFolder(const char *prefix)
{
    return QString::fromStdString(testing::makeTempDir(prefix));
}

// Units step by 1024, not 1000, so 1023 still prints as bytes and 1536 / 1024 gives 1.50 KB. The
// qint64 casts come first in the large rows because the products would overflow an int.
TEST(FormatByteSize, UnitsAndTwoDecimals)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } rows[] = {
        {0, "0.00 B"},
        {500, "500.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1024 * 1024, "1.00 MB"},
        {qint64(1024) * 1024 * 1024 * 3 / 2, "1.50 GB"},
        // GB is the last unit: terabytes stay in gigabytes.
        {qint64(5) * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(formatByteSize(row.bytes), QString::fromLatin1(row.text));
    }
}

// Only the two regular files count: 100 + 250 = 350. Following either link would add at least
// 100000 bytes, so a mistake can't hide in the sum. The direct call and the awaited one must
// agree, and a missing folder or an empty path counts as 0 instead of failing.
TEST(DirectorySize, CountsFilesBelowAndFollowsNoLink)
{
    const QString root = newFolder("size");
    writeBytes(root + u"/a.bin"_s, 100);
    writeBytes(root + u"/sub/deeper/b.bin"_s, 250);
    const QString outside = newFolder("outside");
    writeBytes(outside + u"/big.bin"_s, 100000);
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (root + u"/linked"_s).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((outside + u"/big.bin"_s).toUtf8().constData(), (root + u"/file-link"_s).toUtf8().constData()),
              0);

    EXPECT_EQ(directorySizeBytesNow(root), 350);
    EXPECT_EQ(testing::awaitTask(directorySizeBytes(root)), std::optional<qint64>(350));
    EXPECT_EQ(directorySizeBytesNow(root + u"/missing"_s), 0);
    EXPECT_EQ(directorySizeBytesNow(QString()), 0);
    // A link given as the folder itself is not followed either.
    EXPECT_EQ(directorySizeBytesNow(root + u"/linked"_s), 0);
}

// The seconds are cut off, not rounded: 09:05:33 becomes 0905. Two reports made within the same
// minute therefore get the same name.
TEST(DiagnosticsReport, FileNameFromLocalMinute)
{
    const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 33, 417));
    EXPECT_EQ(diagnosticsFileName(at), u"tessavora_diagnostics_20250307_0905.txt"_s);
}

// Fills the facts by hand, so the text depends on no real folder or clock. The whole list is
// compared, which fixes the blank lines and the indents as well as the order.
TEST(DiagnosticsReport, TheTwentyLinesInOrder)
{
    DiagnosticsFacts facts;
    facts.now = QDateTime(QDate(2025, 3, 7), QTime(9, 5, 33, 417));
    facts.buildVersion = u"4.0.0"_s;
    facts.buildNumber = u"7"_s;
    facts.osVersion = u"Debian GNU/Linux 12"_s;
    facts.supportDir = u"/home/u/.local/share/Tessavora"_s;
    facts.supportBytes = 1536;
    // Without a folder the report prints null as the path and 0.00 B as the size, whatever
    // tempBytes holds.
    facts.tempDir = std::nullopt;
    facts.tempBytes = 999; // ignored: there is no folder
    facts.preferenceKeys = 12;
    const QStringList expected = {
        u"=== Tessavora Diagnostics ==="_s,
        u"Timestamp: 2025-03-07 09:05:33.417"_s,
        QString(),
        u"App:"_s,
        u"  AppConstants.version: 4.0 Ostra Edition"_s,
        u"  Package version: 4.0.0 (build 7)"_s,
        QString(),
        u"Platform:"_s,
        u"  OS: linux"_s,
        u"  OS Version: Debian GNU/Linux 12"_s,
        QString(),
        u"Storage:"_s,
        u"  Support dir: /home/u/.local/share/Tessavora"_s,
        u"  Support size: 1.50 KB"_s,
        u"  Temp dir: null"_s,
        u"  Temp size: 0.00 B"_s,
        u"  Preference keys: 12"_s,
        QString(),
        u"Notes:"_s,
        u"  קובץ זה נועד לסייע בדיאגנוסטיקה אצל הלקוח."_s,
    };
    EXPECT_EQ(diagnosticsReportLines(facts), expected);
}

// Runs the gathering on the app's own folders below the test root. Other tests may leave files
// there too, so the sizes are checked against a fresh count or a range instead of a fixed number.
TEST(DiagnosticsReport, GathersTheAppFoldersAndKeyCount)
{
    const QString support = platform::appFolderPath(platform::AppFolder::Support);
    ASSERT_TRUE(platform::ensureAppFolder(platform::AppFolder::Temporary).ok());
    const QString temp = platform::appFolderPath(platform::AppFolder::Temporary);
    writeBytes(support + u"/facts/one.bin"_s, 2048);
    writeBytes(temp + u"/facts/two.bin"_s, 1024);
    // A link to a big folder elsewhere adds nothing.
    const QString outside = newFolder("bigoutside");
    // Ten times the upper limit checked below, so tempBytes would break that limit if the walk
    // went through the link.
    writeBytes(outside + u"/huge.bin"_s, 10 * 1024 * 1024);
    ::symlink(outside.toUtf8().constData(), (temp + u"/facts/elsewhere"_s).toUtf8().constData());

    Preferences prefs(newFolder("prefs") + u"/p.json"_s);
    prefs.setString(u"a"_s, u"1"_s);
    prefs.setBool(u"b"_s, true);
    // The two keys set just above are counted from the live object; the test never flushes them to
    // disk first.
    const auto facts = testing::awaitTask(gatherDiagnosticsFacts(&prefs, QDateTime::currentDateTime()));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->supportDir, std::optional<QString>(support));
    EXPECT_EQ(facts->tempDir, std::optional<QString>(temp));
    EXPECT_EQ(facts->supportBytes, directorySizeBytesNow(support));
    EXPECT_GE(facts->supportBytes, 2048);
    EXPECT_LT(facts->tempBytes, 1024 * 1024);
    EXPECT_GE(facts->tempBytes, 1024);
    EXPECT_EQ(facts->preferenceKeys, 2);
    EXPECT_FALSE(facts->osVersion.isEmpty());
    // A null Preferences pointer is allowed and counts as no keys.
    const auto none = testing::awaitTask(gatherDiagnosticsFacts(nullptr, QDateTime::currentDateTime()));
    EXPECT_EQ(none->preferenceKeys, 0);
}

// Plants the same kind of secret in both places a report could leak from, the preferences and the
// environment, then searches the finished text. Neither the values nor the key name may show up;
// the preferences appear only as the count of 2.
TEST(DiagnosticsReport, HoldsNoPreferenceValueOrEnvironmentSecret)
{
    const QString secret = u"sk-live-0123456789abcdef"_s;
    const QString token = u"tok_9f8e7d6c5b4a"_s;
    Preferences prefs(newFolder("secretprefs") + u"/p.json"_s);
    prefs.setString(u"ai_api_key"_s, secret);
    prefs.setString(u"ai_refresh_token"_s, token);
    qputenv("TESSAVORA_AI_KEY", secret.toUtf8());
    qputenv("ACCESS_TOKEN", token.toUtf8());
    const auto facts = testing::awaitTask(gatherDiagnosticsFacts(&prefs, QDateTime::currentDateTime()));
    ASSERT_TRUE(facts);
    const QString text = diagnosticsReportLines(*facts).join(u'\n');
    EXPECT_FALSE(text.contains(secret));
    EXPECT_FALSE(text.contains(token));
    EXPECT_FALSE(text.contains(u"ai_api_key"_s));
    EXPECT_TRUE(text.contains(u"Preference keys: 2"_s));
    // Environment variables belong to the whole process, so tests that run later would see them if
    // they stayed.
    qunsetenv("TESSAVORA_AI_KEY");
    qunsetenv("ACCESS_TOKEN");
}

// A second report of the same name replaces the first one completely: the file holds just "again"
// and the closing newline, with nothing left of the longer first text. Failures must come back as
// a Result with a message.
TEST(DiagnosticsReport, WritesReplacesAndReportsAnUnwritableFolder)
{
    const QString folder = newFolder("reports");
    const QString name = u"tessavora_diagnostics_20250307_0905.txt"_s;
    const Result<QString> first = writeDiagnosticsReport(folder, name, {u"one"_s, u"שתיים"_s});
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value(), folder + u'/' + name);
    const Result<QString> second = writeDiagnosticsReport(folder, name, {u"again"_s});
    ASSERT_TRUE(second.isSuccess());
    QFile file(second.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("again\n"));
    // Comparing the whole listing also shows that writing twice leaves no second file beside the
    // report.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList {name});

    const QString locked = newFolder("locked");
    // Read and enter without write: the folder can be listed, but no file can be created in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root passes the permission check, so the write would succeed there and the refusal can't be
    // tested.
    if (::geteuid() != 0) {
        const Result<QString> refused = writeDiagnosticsReport(locked, name, {u"x"_s});
        EXPECT_FALSE(refused.isSuccess());
        EXPECT_FALSE(refused.failure().message.isEmpty());
    }
    // Also when running as root, where permissions do not stop a write.
    writeBytes(folder + u"/plain-file"_s, 1);
    // The first path has missing parents, which the writer must not create; the second is a
    // regular file used as a folder, which the system refuses for any user.
    for (const QString &bad : {folder + u"/no/such"_s, folder + u"/plain-file"_s}) {
        SCOPED_TRACE(bad.toStdString());
        const Result<QString> refused = writeDiagnosticsReport(bad, name, {u"x"_s});
        EXPECT_FALSE(refused.isSuccess());
        EXPECT_FALSE(refused.failure().message.isEmpty());
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Gives each test a fresh pair of support and temporary folders, plus an outside folder whose file
// must survive. The cleanup gets its folders through LocalDataFolders, so the app's real ones are
// not touched. The two folders it deletes, vornel_cache and vornel_temp, are not made here: each
// test decides whether they exist and whether they are links.
class LocalDataCleanup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = newFolder("cleanup");
        folders.support = root + u"/support"_s;
        folders.temporary = root + u"/private-temp"_s;
        QDir().mkpath(folders.support);
        QDir().mkpath(folders.temporary);
        // mkpath leaves the mode to the umask; setting it to owner-only keeps the tests
        // independent of that.
        QFile::setPermissions(folders.temporary,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        outside = newFolder("keepme");
        writeBytes(outside + u"/precious.jpg"_s, 10);
    }
    QString cacheDir() const { return folders.support + u"/vornel_cache"_s; }
    QString tempDir() const { return folders.temporary + u"/vornel_temp"_s; }

    QString root;
    QString outside;
    LocalDataFolders folders;
};

TEST_F(LocalDataCleanup, EmptiesPreferencesAndDeletesBothFolders)
{
    const QString prefsFile = root + u"/prefs.json"_s;
    {
        Preferences prefs(prefsFile);
        prefs.setString(u"app_language"_s, u"en"_s);
        prefs.setInt(u"home_grid_zoom_v1"_s, 4);
        // Puts both keys on disk before the cleanup. Without it, the empty file read at the end
        // could just mean they were never written.
        ASSERT_TRUE(prefs.flush());
        writeBytes(cacheDir() + u"/x/a.bin"_s, 10);
        writeBytes(tempDir() + u"/b.bin"_s, 10);
        writeBytes(folders.support + u"/other.json"_s, 10);

        const Result<> cleared = clearLocalDataFiles(prefs, folders);
        // The message is streamed only when the check fails, so failure() is not asked of a
        // successful result.
        EXPECT_TRUE(cleared.isSuccess()) << cleared.failure().message.toStdString();
        EXPECT_TRUE(prefs.keys().isEmpty());
    }
    // Reads the file again through a new object, after the first one has gone out of scope, so the
    // keys must be gone from disk and not just from memory.
    EXPECT_TRUE(Preferences(prefsFile).keys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cacheDir()));
    EXPECT_FALSE(QFileInfo::exists(tempDir()));
    // Only the two named folders go.
    EXPECT_TRUE(QFileInfo::exists(folders.support + u"/other.json"_s));
}

// Missing folders are no error, and the preferences are still emptied.
TEST_F(LocalDataCleanup, NeitherFolderThereStillSucceeds)
{
    Preferences prefs(root + u"/prefs.json"_s);
    prefs.setBool(u"k"_s, true);
    EXPECT_TRUE(clearLocalDataFiles(prefs, folders).isSuccess());
    EXPECT_TRUE(prefs.keys().isEmpty());
}

// Covers a link in three places: as the cache folder itself, as a folder inside the temporary one
// and as a file inside it. The cleanup must remove the links without stepping through them.
TEST_F(LocalDataCleanup, LinksGoAndTheirTargetsStay)
{
    Preferences prefs(root + u"/prefs.json"_s);
    // One folder is itself a link to the outside, the other holds one.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), cacheDir().toUtf8().constData()), 0);
    QDir().mkpath(tempDir());
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (tempDir() + u"/inner"_s).toUtf8().constData()), 0);
    ASSERT_EQ(
        ::symlink((outside + u"/precious.jpg"_s).toUtf8().constData(), (tempDir() + u"/file"_s).toUtf8().constData()),
        0);

    EXPECT_TRUE(clearLocalDataFiles(prefs, folders).isSuccess());
    // exists() looks at the target, so it would also be false for a link left behind with its
    // target deleted. Asking for the link itself tells the two cases apart.
    EXPECT_FALSE(QFileInfo(cacheDir()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(cacheDir()));
    EXPECT_FALSE(QFileInfo::exists(tempDir()));
    EXPECT_TRUE(QFileInfo::exists(outside + u"/precious.jpg"_s));
}

TEST_F(LocalDataCleanup, ATemporaryRootThatIsNotOursIsLeftAndReported)
{
    Preferences prefs(root + u"/prefs.json"_s);
    // The real folder has to go first, as symlink() fails when the name is taken.
    QDir(folders.temporary).removeRecursively();
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), folders.temporary.toUtf8().constData()), 0);
    // Seen through the link, this is exactly where the cleanup would look for its temporary
    // folder. The file must stay, and the result must be a failure so the skipped folder doesn't
    // go unnoticed.
    writeBytes(outside + u"/vornel_temp/keep.bin"_s, 5);

    const Result<> cleared = clearLocalDataFiles(prefs, folders);
    EXPECT_FALSE(cleared.isSuccess());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/vornel_temp/keep.bin"_s));
}

} // namespace
} // namespace tv
