/*
 * Turns a RAW file into the path of a cached JPEG. develop() derives an entry folder from the
 * file's stamp and a file name from the white balance, joins a call already running for that
 * output, and otherwise lets runDevelop() reuse the file on disk or ask the host. The calls share
 * one RunState: the clock, the cache folder, the calls in flight and the cleanup timer. The first
 * cacheDir() call starts that timer, and cleanup() later ranks entries by modification time, which
 * is why a cache hit renews it.
 */
#include "app/photos/raw_develop_service.h"

#include "app/core/completion.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/photos/starred_store.h"
#include "channels/channel_args.h"
#include "channels/channel_client.h"
#include "platform/app_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kCleanupDelay = 30s;
constexpr auto kCleanupMinimumAge = 72h;

struct RunState
{
    Clock *clock = &systemClock();
    std::optional<QString> cacheDir;
    bool cleanupScheduled = false;
    // Keyed by output path, so two white balances of one RAW file run as separate calls.
    QHash<QString, Completion<std::optional<QString>>> inFlight;
    std::unique_ptr<ClockTimer> cleanupTimer;
    // Tasks of the cleanups started so far; finished ones stay until resetForTesting() clears
    // them.
    std::vector<std::unique_ptr<QCoro::Task<>>> cleanups;
};

RunState &state()
{
    static RunState s;
    return s;
}

QString cacheFolderName()
{
    return u"raw_develop"_s;
}

qint64 wallNowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(state().clock->wallNow().time_since_epoch()).count();
}

// Marks a cached file as just used, by the run's clock rather than the kernel's, so that cleanup()
// compares ages taken from one clock.
void touch(const QString &path)
{
    const auto now = state().clock->wallNow().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; tv_sec is ignored with this value.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds.count());
    // The part below one second: a time of 1700.25 s gives tv_sec 1700 and tv_nsec 250000000.
    times[1].tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count());
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Leaves the RAW path as UTF-8 text beside the outputs for rawSourceOf(). Both callers go on
// whatever it returns, so a failure costs the way back to the RAW file, not the JPEG.
bool writeSource(const QString &folder, const QString &rawPath)
{
    QFile file(QDir(folder).filePath(u"source.txt"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(rawPath.toUtf8()) >= 0;
}

QCoro::Task<std::optional<QString>> runDevelop(QString rawPath, QString outPath,
                                               std::optional<RawDevelopService::WhiteBalance> whiteBalance)
{
    const QString folder = QFileInfo(outPath).absolutePath();
    const QFileInfo existing(outPath);
    // An empty file does not count as a development: the host is asked again with the same output
    // path.
    if (existing.exists() && existing.size() > 0) {
        touch(outPath);
        if (!QFileInfo::exists(QDir(folder).filePath(u"source.txt"_s)))
            writeSource(folder, rawPath);
        co_return outPath;
    }

    QDir().mkpath(folder);
    channels::Messenger *messenger = hostLink().messenger;
    if (!messenger) {
        logLine(u"RAW develop failed for "_s + rawPath + u": no host"_s);
        co_return std::nullopt;
    }
    EncodableMap arguments {
        {EncodableValue("path"), EncodableValue(rawPath.toStdString())},
        {EncodableValue("outPath"), EncodableValue(outPath.toStdString())},
        {EncodableValue("maxLongEdge"), EncodableValue(int32_t(6000))},
        {EncodableValue("minPreviewLongEdge"), EncodableValue(int32_t(3000))},
        {EncodableValue("quality"), EncodableValue(0.92)},
    };
    // Without a white balance the two keys are left out altogether, and the host method differs
    // too.
    if (whiteBalance) {
        arguments[EncodableValue("temperature")] = EncodableValue(whiteBalance->temperature);
        arguments[EncodableValue("tint")] = EncodableValue(whiteBalance->tint);
    }
    const channels::ChannelClient client(messenger, "raw_develop_channel");
    const std::string method = whiteBalance ? "developWhiteBalance" : "develop";
    const channels::ChannelReply reply = co_await client.invoke(method, EncodableValue(std::move(arguments)));
    // Written before the reply is examined, so the folder of a failed development names its RAW
    // file as well.
    writeSource(folder, rawPath);

    if (reply.isError()) {
        logLine(u"RAW develop failed for "_s + rawPath + u": "_s + QString::fromStdString(reply.error.code) + u' '
                + QString::fromStdString(reply.error.message));
        co_return std::nullopt;
    }
    if (!reply.isValue()) {
        logLine(u"RAW develop failed for "_s + rawPath
                + (reply.isNotImplemented() ? u": the host has no such method"_s : u": the host does not answer"_s));
        co_return std::nullopt;
    }
    // The path handed on is the one in the host's reply, not outPath.
    const auto text = channels::required<std::string>(reply.value, "path", channels::IfNull::Absent);
    if (!text)
        co_return std::nullopt;
    co_return QString::fromStdString(*text);
}

// One cache entry as cleanup() sees it: the sum of its file sizes and the newest modification time
// among its files.
struct EntryFolder
{
    QString path;
    qint64 bytes = 0;
    qint64 newestMillis = 0;
};

} // namespace

// Goes by the name alone, without opening the file. "photo.NEF" gives "nef" and matches;
// "/a.b/photo" gives "b/photo" and does not.
bool RawDevelopService::isRawPath(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    return rawExtensions().contains(path.mid(dot + 1).toLower());
}

const QStringList &RawDevelopService::rawExtensions()
{
    static const QStringList extensions {u"arw"_s, u"srf"_s, u"sr2"_s, u"nef"_s, u"nrw"_s, u"cr2"_s, u"cr3"_s,
                                         u"crw"_s, u"raf"_s, u"orf"_s, u"rw2"_s, u"rwl"_s, u"pef"_s, u"srw"_s,
                                         u"dng"_s, u"3fr"_s, u"iiq"_s, u"erf"_s, u"mrw"_s, u"dcr"_s, u"mos"_s};
    return extensions;
}

// Names the entry folder after the file's path and stamp, so a RAW file that is edited or replaced
// gets a new folder and the old one stays until cleanup() removes it. Links are followed; a
// directory or a missing file gives none.
std::optional<QString> RawDevelopService::cacheKey(const QString &rawPath)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(rawPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The file's full stamp: a copy of the same size written within one
    // millisecond still changes the change time or the inode.
    const qint64 mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const qint64 ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The bars keep neighbouring numbers apart: size 12 with time 3 and size 1 with time 23 would
    // otherwise both read 123. Changing the trailing v1 gives every file a new key.
    const QString text = rawPath + u'|' + QString::number(qint64(st.st_size)) + u'|' + QString::number(mtimeNs) + u'|'
        + QString::number(quint64(st.st_ino)) + u'|' + QString::number(ctimeNs) + u"|v1"_s;
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The first 16 hex digits hold 64 bits of the digest.
    return QString::fromLatin1(digest.left(16));
}

// One entry folder holds the plain development and each white balance under its own name:
// IMG_1.ARW with 5200.4 and -3.5 gives IMG_1_wb5200_-4.jpg. Balances that round alike share one
// output, while the host receives the unrounded numbers.
QString RawDevelopService::outputFileName(const QString &rawPath, std::optional<WhiteBalance> whiteBalance)
{
    const QString stem = QFileInfo(rawPath).completeBaseName();
    if (!whiteBalance)
        return stem + u".jpg"_s;
    // std::llround takes halves away from zero.
    return stem + u"_wb"_s + QString::number(std::llround(whiteBalance->temperature)) + u'_'
        + QString::number(std::llround(whiteBalance->tint)) + u".jpg"_s;
}

QCoro::Task<QString> RawDevelopService::cacheDir()
{
    RunState &s = state();
    if (s.cacheDir) {
        // A copy: QCoro's co_return moves from whatever it is given.
        const QString known = *s.cacheDir;
        co_return known;
    }
    const QString folder = QDir(platform::appFolderPath(platform::AppFolder::Cache)).filePath(cacheFolderName());
    QDir().mkpath(folder);
    s.cacheDir = folder;
    if (!s.cleanupScheduled) {
        s.cleanupScheduled = true;
        s.cleanupTimer = s.clock->createTimer();
        // The callback runs long after this call has ended, so it carries its own copy of the
        // folder.
        s.cleanupTimer->startSingleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kCleanupDelay), [folder] {
            auto task = std::make_unique<QCoro::Task<>>(cleanup(folder));
            state().cleanups.push_back(std::move(task));
        });
    }
    co_return folder;
}

QCoro::Task<std::optional<QString>> RawDevelopService::develop(QString rawPath,
                                                               std::optional<WhiteBalance> whiteBalance)
{
    const std::optional<QString> key = cacheKey(rawPath);
    if (!key)
        co_return std::nullopt;
    const QString folder = co_await cacheDir();
    const QString outPath = QDir(QDir(folder).filePath(*key)).filePath(outputFileName(rawPath, whiteBalance));

    RunState &s = state();
    // Nothing suspends between this lookup and the insert below, so on the one GUI thread two
    // callers cannot both miss the same output.
    if (auto pending = s.inFlight.find(outPath); pending != s.inFlight.end()) {
        // Copied out of the table because the first caller removes the entry before completing it;
        // the iterator would not survive the wait.
        Completion<std::optional<QString>> same = pending.value();
        std::optional<QString> shared = co_await same;
        co_return shared;
    }
    Completion<std::optional<QString>> done;
    s.inFlight.insert(outPath, done);
    std::optional<QString> result = co_await runDevelop(rawPath, outPath, whiteBalance);
    // Removed before the waiters are answered, so a later call checks the disk or asks the host
    // afresh. A failure reaches everyone who joined but is not remembered.
    state().inFlight.remove(outPath);
    done.complete(result);
    co_return result;
}

QCoro::Task<std::pair<int, QStringList>> RawDevelopService::developAll(QStringList paths)
{
    if (std::none_of(paths.begin(), paths.end(), [](const QString &p) { return isRawPath(p); }))
        co_return std::pair<int, QStringList> {0, paths};
    // Start every development before awaiting any, so the host works on
    // them side by side.
    std::vector<std::unique_ptr<QCoro::Task<std::optional<QString>>>> running;
    // One slot per input path, null for a file that is not RAW, so the index in running matches
    // the index in paths. A QCoro task starts when it is created, which is what sets the
    // developments going here.
    for (const QString &path : paths) {
        if (isRawPath(path))
            running.push_back(std::make_unique<QCoro::Task<std::optional<QString>>>(develop(path)));
        else
            running.push_back(nullptr);
    }
    int failed = 0;
    QStringList usable;
    // Collected in input order, whichever finishes first. For a.jpg, b.nef and c.arw, where only
    // b.nef fails, the answer is 1 with a.jpg and the JPEG of c.arw. A path given twice appears
    // twice.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!running[size_t(i)]) {
            usable.append(paths[i]);
            continue;
        }
        std::optional<QString> developed = co_await std::move(*running[size_t(i)]);
        if (developed)
            usable.append(*developed);
        else
            ++failed;
    }
    co_return std::pair<int, QStringList> {failed, usable};
}

std::optional<QString> RawDevelopService::rawSourceOf(const QString &path)
{
    // The slashes on both sides make this match a whole folder name, so a path through
    // "raw_develop_old" is turned away.
    const QString marker = u'/' + cacheFolderName() + u'/';
    if (!path.contains(marker))
        return std::nullopt;
    QFile file(QDir(QFileInfo(path).absolutePath()).filePath(u"source.txt"_s));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString source = QString::fromUtf8(file.readAll()).trimmed();
    if (source.isEmpty() || !QFileInfo::exists(source))
        return std::nullopt;
    return source;
}

QCoro::Task<> RawDevelopService::cleanup(QString folder)
{
    std::vector<EntryFolder> entries;
    qint64 total = 0;
    const QDir root(folder);
    // 1 January 2000, 00:00 local: the age of a folder that holds no file.
    const qint64 emptyFolderMillis = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (const QFileInfo &dir : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        EntryFolder entry;
        entry.path = dir.absoluteFilePath();
        bool any = false;
        for (const QFileInfo &file : QDir(entry.path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            entry.bytes += file.size();
            // The newest file speaks for the whole folder: using one white balance output keeps
            // its siblings too.
            entry.newestMillis = std::max(entry.newestMillis, file.lastModified().toMSecsSinceEpoch());
            any = true;
        }
        if (!any)
            entry.newestMillis = emptyFolderMillis;
        total += entry.bytes;
        entries.push_back(entry);
    }
    // A cache of exactly the budget is left alone, and the starred list is loaded only when there
    // is something to trim.
    if (total <= kCleanupBudgetBytes)
        co_return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EntryFolder &a, const EntryFolder &b) { return a.newestMillis < b.newestMillis; });
    const qint64 cutoff
        = wallNowMillis() - std::chrono::duration_cast<std::chrono::milliseconds>(kCleanupMinimumAge).count();

    QSet<QString> protectedFolders;
    const QList<ImageItem> starred = co_await StarredStore::load();
    // Compared by folder, so a starred development also keeps the other outputs of the same RAW
    // version.
    for (const ImageItem &photo : starred)
        protectedFolders.insert(QFileInfo(photo.path()).absolutePath());

    for (const EntryFolder &entry : entries) {
        // Entries are sorted oldest first, so the first one newer than the cutoff ends the pass.
        // With 3, 2 and 2 GiB, all old enough, removing the first leaves 4 GiB and stops; if the
        // first is starred it still counts, and the second goes instead, leaving 5 GiB.
        if (total <= kCleanupBudgetBytes || entry.newestMillis > cutoff)
            break;
        if (protectedFolders.contains(entry.path))
            continue;
        QDir(entry.path).removeRecursively();
        total -= entry.bytes;
    }
}

// Null brings back the system clock. The cleanup timer belongs to the clock set at the first
// cacheDir() call, so set it before that.
void RawDevelopService::setClockForTesting(Clock *clock)
{
    state().clock = clock ? clock : &systemClock();
}

// Keeps the chosen clock and leaves files on disk alone.
void RawDevelopService::resetForTesting()
{
    RunState &s = state();
    s.cacheDir.reset();
    s.cleanupScheduled = false;
    s.inFlight.clear();
    s.cleanupTimer.reset();
    s.cleanups.clear();
}

bool RawDevelopService::cleanupScheduled()
{
    return state().cleanupScheduled;
}

} // namespace tv
