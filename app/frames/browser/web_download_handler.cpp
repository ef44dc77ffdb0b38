/*
 * Takes downloads reported by the page's script or by the browser engine and saves them where the
 * user chooses. Both sources meet in handleDownload(), which goes by the scheme: a blob is read
 * from the page slice by slice, a data: address is decoded in memory, and anything else is fetched
 * by the browser into a temporary folder. The bytes then pass through gotData() to saveDownload(),
 * while noBytes() and fail() report the other endings. A blob read spans many calls; its state
 * lives in m_blobReads under its id, from readBlob() until endBlobRead().
 */
#include "app/frames/browser/web_download_handler.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/frames/browser/download_bridge_script.h"
#include "app/frames/browser/web_download_rules.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {

namespace {

// Each step of a blob read: the page answers within this or the read ends.
constexpr auto kBlobReadLimit = 30s;
// A slice of a blob as the page hands it over (a third more as Base64).
constexpr qint64 kBlobPartBytes = 4LL * 1024 * 1024;
// Two minutes for a whole fetch, unlike the blob limit above, which starts afresh at each step.
constexpr int kFetchTimeLimitMs = 120000;

QString labelOf(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    return colon < 0 ? url : url.left(colon);
}

// QUrl keeps schemes in lower case, so an address written with HTTPS matches too.
bool isWebScheme(const QUrl &url)
{
    return url.scheme() == u"https"_s || url.scheme() == u"http"_s;
}

} // namespace

// Picker and dialog parent are not owned and may be null; the clock is held by reference and must
// outlive the handler.
WebDownloadHandler::WebDownloadHandler(FrameDesignSite site, platform::FilePicker *picker, QWidget *dialogParent,
                                       Clock &clock, QObject *parent)
    : QObject(parent)
    , m_site(std::move(site))
    , m_picker(picker)
    , m_dialogParent(dialogParent)
    , m_clock(clock)
{
}

WebDownloadHandler::~WebDownloadHandler()
{
    *m_alive = false;
}

void WebDownloadHandler::notice(const QString &text)
{
    if (m_notice)
        m_notice(text);
}

// Both the page on show and the frame that made the call must be on the site. A frame from
// elsewhere inside a site page is refused, and so is a site frame inside a foreign page. Without a
// browser the answer is no.
bool WebDownloadHandler::pageIsSite(const QUrl &origin) const
{
    if (!m_browser)
        return false;
    const QUrl page = m_browser->url();
    return isWebScheme(page) && isSiteHost(page.host(), m_site.domain()) && isWebScheme(origin)
        && isSiteHost(origin.host(), m_site.domain());
}

void WebDownloadHandler::onPageCall(const QString &handler, const QVariantList &arguments, const QUrl &origin)
{
    // Other handler names are dropped here without a log line.
    if (handler != QLatin1String(kDownloadRequestHandler) && handler != QLatin1String(kBlobResultHandler))
        return;
    if (!pageIsSite(origin)) {
        logLine(u"WebDownloadHandler: refused "_s + handler + u" from "_s + loggableUrl(origin.toString()) + u" on "_s
                + loggableUrl(m_browser ? m_browser->url().toString() : QString()));
        return;
    }
    if (handler == QLatin1String(kDownloadRequestHandler))
        onPageDownloadRequest(arguments);
    else
        onBlobResult(arguments);
}

void WebDownloadHandler::onPageDownloadRequest(const QVariantList &arguments)
{
    // Missing arguments are read as empty strings: an empty address ends the request, an empty
    // name is passed on as no name at all.
    const QString url = arguments.isEmpty() ? QString() : arguments.at(0).toString();
    const QString name = arguments.size() >= 2 ? arguments.at(1).toString() : QString();
    logLine(u"WebDownloadHandler: page requested download url="_s + loggableUrl(url) + u" name="_s
            + plainFileName(name));
    if (url.isEmpty())
        return;
    // A page may hand out what it made itself, or files of the site; never
    // a file from elsewhere (not even a sign-in host).
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"blob"_s && scheme != u"data"_s
        && !(isWebScheme(parsed) && isSiteHost(parsed.host(), m_site.domain()))) {
        logLine(u"WebDownloadHandler: refused a download off the site: "_s + loggableUrl(url));
        return;
    }
    handleDownload(url, name.isEmpty() ? std::nullopt : std::optional<QString>(name), std::nullopt);
}

void WebDownloadHandler::onEngineDownload(const platform::WebDownloadStart &request)
{
    const QString url = request.url.toString();
    logLine(u"WebDownloadHandler: engine reported download "_s + loggableUrl(url));
    // Schemes other than web, blob and data are ignored after the log line above, without a notice
    // to the user.
    if (!isWebScheme(request.url) && !url.startsWith(u"blob:"_s) && !url.startsWith(u"data:"_s))
        return;
    // Web files must come from the site itself; a sign-in host that may be browsed is not enough
    // here.
    if (isWebScheme(request.url) && !isSiteHost(request.url.host(), m_site.domain())) {
        logLine(u"WebDownloadHandler: refused a download off the site: "_s + loggableUrl(url));
        return;
    }
    handleDownload(url, request.suggestedFileName.isEmpty() ? std::nullopt : std::optional(request.suggestedFileName),
                   request.mimeType.isEmpty() ? std::nullopt : std::optional(request.mimeType));
}

void WebDownloadHandler::handleDownload(const QString &url, const std::optional<QString> &suggestedName,
                                        const std::optional<QString> &mimeType)
{
    const QString label = labelOf(url);
    // A blob address has meaning only within the page that made it, so its bytes have to be asked
    // of that page.
    if (url.startsWith(u"blob:"_s)) {
        readBlob(url, suggestedName, mimeType);
        return;
    }
    if (url.startsWith(u"data:"_s)) {
        auto decoded = decodeDataUrl(url);
        if (!decoded.isSuccess()) {
            fail(url, decoded.failure().message);
            return;
        }
        // The buffer points into the decoded result and copies nothing, so that result must stay
        // alive until gotData() returns.
        QBuffer bytes(&decoded.value());
        gotData(url, suggestedName, mimeType, bytes);
        return;
    }
    fetchFromSite(url, suggestedName, mimeType);
}

void WebDownloadHandler::gotData(const QString &url, const std::optional<QString> &suggestedName,
                                 const std::optional<QString> &mimeType, QIODevice &data)
{
    const QString label = labelOf(url);
    // The blob and fetched files arrive open, the in-memory buffer does not. A device that cannot
    // be opened counts as size 0 and is reported as having no bytes.
    const qint64 size = data.isOpen() || data.open(QIODevice::ReadOnly) ? data.size() : 0;
    if (size <= 0) {
        noBytes(label, url);
        return;
    }
    logLine(u"WebDownloadHandler: got "_s + QString::number(size) + u" bytes from "_s + label + u":"_s);
    saveDownload(data, downloadFileName(url, suggestedName, mimeType), url);
}

void WebDownloadHandler::noBytes(const QString &label, const QString &url)
{
    logLine(u"WebDownloadHandler: no bytes for "_s + label + u": url ("_s + loggableUrl(url) + u")"_s);
    notice(tv::tr(u"ההורדה נכשלה — לא התקבלו נתונים"_s));
}

// The detailed error goes to the log; the user sees a general message.
void WebDownloadHandler::fail(const QString &url, const QString &error)
{
    logLine(u"WebDownloadHandler: "_s + loggableUrl(url) + u" failed: "_s + error);
    notice(tv::tr(u"ההורדה נכשלה"_s));
}

// Each read carries its own id, so overlapping downloads never take each
// other's bytes and a second read never cuts the first one's wait short.
// The page first tells the object's size, so one above the cap is refused
// before a byte of it is read; the rest comes in slices, each asked for when
// the one before is on disk, so neither side ever holds more than a slice.
void WebDownloadHandler::readBlob(const QString &url, const std::optional<QString> &suggestedName,
                                  const std::optional<QString> &mimeType)
{
    if (!m_browser) {
        noBytes(labelOf(url), url);
        return;
    }
    const quint64 id = m_nextBlobId++;
    auto read = std::make_shared<BlobRead>();
    read->url = url;
    read->suggestedName = suggestedName;
    read->mimeType = mimeType;
    read->timer = m_clock.createTimer();
    // Entered before the first script runs, because waitForPage() and the page's answer both look
    // the read up by its id.
    m_blobReads.insert(id, read);
    waitForPage(id, blobOpenScript(url, id));
}

void WebDownloadHandler::waitForPage(quint64 id, const QString &script)
{
    const auto it = m_blobReads.find(id);
    if (it == m_blobReads.end())
        return;
    // Expires together with the handler, so a late timeout can tell that it must not touch this
    // any more.
    std::weak_ptr<bool> alive = m_alive;
    // The timer starts before the script, so an answer that comes at once finds it running and can
    // stop it.
    it.value()->timer->startSingleShot(kBlobReadLimit, [this, alive, id] {
        if (alive.expired())
            return;
        logLine(u"WebDownloadHandler: blob read timed out"_s);
        endBlobRead(id, BlobEnd::noData);
    });
    m_browser->runScript(script);
}

// Receives each answer of a blob read. The first carries the object's size and later ones a slice
// each; whether read->size is set tells them apart. Every answer either ends the read or asks for
// the next slice.
void WebDownloadHandler::onBlobResult(const QVariantList &arguments)
{
    if (arguments.isEmpty())
        return;
    const quint64 id = arguments.at(0).toULongLong();
    const auto it = m_blobReads.find(id);
    // The read has already ended, for instance by timeout, so a late answer is dropped.
    if (it == m_blobReads.end())
        return;
    std::shared_ptr<BlobRead> read = it.value();
    read->timer->stop();
    const QVariant value = arguments.size() >= 2 ? arguments.at(1) : QVariant();
    // A missing or null value means the page has nothing to give for this step.
    if (value.isNull()) {
        endBlobRead(id, BlobEnd::noData);
        return;
    }
    if (!read->size) {
        bool number = false;
        const qint64 size = value.toLongLong(&number);
        if (!number || size < 0) {
            endBlobRead(id, BlobEnd::noData);
            return;
        }
        // Checked before any folder or file is made.
        if (size > kDownloadSizeCap) {
            endBlobRead(id, BlobEnd::failed, u"the data exceeds the download size limit"_s);
            return;
        }
        if (size == 0) {
            endBlobRead(id, BlobEnd::noData);
            return;
        }
        const platform::FolderStatus folder
            = platform::makeJobFolder(platform::AppFolder::Temporary, u"site-download-"_s);
        if (!folder.ok()) {
            endBlobRead(id, BlobEnd::failed, folder.error);
            return;
        }
        // Noted before the file is opened, so that endBlobRead() removes the folder even if
        // opening fails.
        read->folder = folder.path;
        read->file.setFileName(folder.path + u"/blob.part"_s);
        if (!read->file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            endBlobRead(id, BlobEnd::failed, read->file.errorString());
            return;
        }
        // From now on answers are taken as slices. The file is still empty, so the code below asks
        // for the first one.
        read->size = size;
    } else {
        // The cap reckons Base64 padding as bytes: a full slice comes to
        // two more.
        auto part = decodeDataUrl(value.toString(), kBlobPartBytes + 2);
        // A full slice of 4194304 bytes is 1398101 groups of three and one byte over. Its Base64
        // therefore ends in two padding signs and is reckoned as 4194306 bytes, exactly the cap.
        if (!part.isSuccess()) {
            endBlobRead(id, BlobEnd::failed, part.failure().message);
            return;
        }
        const QByteArray &bytes = part.value();
        // An empty slice would have the same range asked for again without end, and one that runs
        // past the announced size could pass the limit checked at the start.
        if (bytes.isEmpty() || read->file.size() + bytes.size() > *read->size) {
            endBlobRead(id, BlobEnd::failed, u"the page handed over other bytes than it announced"_s);
            return;
        }
        if (read->file.write(bytes) != bytes.size()) {
            endBlobRead(id, BlobEnd::failed, read->file.errorString());
            return;
        }
    }
    // The file's own size serves as the progress count, so the next range begins where the written
    // data stops.
    const qint64 done = read->file.size();
    if (done == *read->size) {
        endBlobRead(id, BlobEnd::complete);
        return;
    }
    // An object of 10485760 bytes is asked for as 0 to 4194304, then to 8388608, then to 10485760;
    // the last slice is shorter.
    waitForPage(id, blobPartScript(id, done, std::min(done + kBlobPartBytes, *read->size)));
}

// The one way out for a read that has been entered in m_blobReads, whether it completed, failed or
// timed out. A second call for the same id finds nothing and returns.
void WebDownloadHandler::endBlobRead(quint64 id, BlobEnd end, const QString &error)
{
    const auto it = m_blobReads.find(id);
    if (it == m_blobReads.end())
        return;
    // This copy keeps the read alive once it leaves the map. It leaves before gotData(), which
    // waits for the save dialog, so an answer arriving meanwhile finds no read to disturb.
    std::shared_ptr<BlobRead> read = it.value();
    m_blobReads.erase(it);
    read->timer->stop();
    if (m_browser)
        m_browser->runScript(blobCloseScript(id));
    switch (end) {
    case BlobEnd::complete:
        // Writing left the position at the end. Without the rewind saveDownload() would find
        // nothing left to read and save an empty file.
        read->file.seek(0);
        gotData(read->url, read->suggestedName, read->mimeType, read->file);
        break;
    case BlobEnd::noData:
        noBytes(labelOf(read->url), read->url);
        break;
    case BlobEnd::failed:
        fail(read->url, error);
        break;
    }
    // Closed after gotData() has read from it and before the folder goes, since some systems do
    // not delete open files.
    read->file.close();
    // A read that ended before its folder was made has an empty path, and QDir takes an empty path
    // for the current directory, which must not be removed.
    if (!read->folder.isEmpty())
        QDir(read->folder).removeRecursively();
}

// The engine fetches server files itself, with its own cookie rules, so no
// cookie is ever copied into a second client.
void WebDownloadHandler::fetchFromSite(const QString &url, const std::optional<QString> &suggestedName,
                                       const std::optional<QString> &mimeType)
{
    if (!m_browser) {
        fail(url, u"no browser"_s);
        return;
    }
    const platform::FolderStatus folder = platform::makeJobFolder(platform::AppFolder::Temporary, u"site-download-"_s);
    if (!folder.ok()) {
        fail(url, folder.error);
        return;
    }
    const QString jobFolder = folder.path;
    std::weak_ptr<bool> alive = m_alive;
    // The answer may come after this function has returned, so the callback holds its own copies
    // of the address, names and folder.
    m_browser->fetch(QUrl(url), jobFolder, {kFetchTimeLimitMs, kDownloadSizeCap},
                     [this, alive, url, suggestedName, mimeType, jobFolder](const platform::WebFetchResult &result) {
                         if (!alive.expired()) {
                             // The reported file is measured again on disk before use, and the
                             // first problem found is the one reported.
                             QFile file(result.filePath);
                             if (!result.ok)
                                 fail(url, result.error);
                             else if (file.size() > kDownloadSizeCap)
                                 fail(url, u"the file exceeds the download size limit"_s);
                             else if (!file.open(QIODevice::ReadOnly))
                                 fail(url, file.errorString());
                             else
                                 gotData(url, suggestedName, mimeType, file);
                         }
                         // Done even when the handler is gone, so the folder is not left behind.
                         // The file object went out of scope with the block above and is closed by
                         // now.
                         QDir(jobFolder).removeRecursively();
                     });
}

void WebDownloadHandler::saveDownload(QIODevice &data, const QString &fileName, const QString &url)
{
    QString path;
    if (m_picker) {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"שמירת הקובץ"_s);
        path = m_picker->pickSaveFile(m_dialogParent ? m_dialogParent->window() : nullptr, options, fileName);
    }
    // A cancelled dialog and a missing picker both leave the path empty. That is not treated as a
    // failure, so no notice appears.
    if (path.isEmpty()) {
        logLine(u"WebDownloadHandler: save cancelled by user"_s);
        return;
    }
    // Written beside the target under a temporary name and renamed, with
    // the ordinary file mode (never executable); copied a slice at a time.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    while (written && !data.atEnd()) {
        const QByteArray slice = data.read(kBlobPartBytes);
        // An empty slice before the end of the data means the source could not be read, and it
        // ends the loop as a failed write does.
        written = !slice.isEmpty() && file.write(slice) == slice.size();
    }
    // Without a commit QSaveFile discards its temporary file, so a file already at the target
    // stays as it was.
    if (!written || !file.commit()) {
        // If the target reports no error, the fault lay in reading, and the source's message is
        // logged.
        fail(url, file.error() != QFileDevice::NoError ? file.errorString() : data.errorString());
        return;
    }
    // Works on the final file and so has to follow the commit. Clearing just the execute bits
    // turns a mode of 755 into 644.
    QFile::setPermissions(
        path,
        QFile::permissions(path)
            & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    logLine(u"WebDownloadHandler: saved to "_s + path);
    notice(tv::tr(u"הקובץ נשמר: {0}"_s, {nameRun(fileName)}));
}

} // namespace tv
