#include "app/frames/browser/web_download_handler.h"

#include "app/core/clock.h"
#include "app/core/log.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/frames/browser/download_bridge_script.h"
#include "app/frames/browser/web_download_rules.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {

namespace {

constexpr auto kBlobReadLimit = 30s;
constexpr int kFetchTimeLimitMs = 120000;

QString labelOf(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    return colon < 0 ? url : url.left(colon);
}

bool isWebScheme(const QUrl &url)
{
    return url.scheme() == u"https"_s || url.scheme() == u"http"_s;
}

} // namespace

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

void WebDownloadHandler::onBlobResult(const QVariantList &arguments)
{
    if (arguments.isEmpty())
        return;
    const quint64 id = arguments.at(0).toULongLong();
    const auto it = m_blobReads.find(id);
    if (it == m_blobReads.end())
        return;
    std::shared_ptr<BlobRead> read = it.value();
    m_blobReads.erase(it);
    read->timer->stop();
    std::optional<QString> text;
    if (arguments.size() >= 2 && !arguments.at(1).isNull())
        text = arguments.at(1).toString();
    read->done(text);
}

void WebDownloadHandler::onEngineDownload(const platform::WebDownloadStart &request)
{
    const QString url = request.url.toString();
    logLine(u"WebDownloadHandler: engine reported download "_s + loggableUrl(url));
    if (!isWebScheme(request.url) && !url.startsWith(u"blob:"_s) && !url.startsWith(u"data:"_s))
        return;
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
    if (url.startsWith(u"blob:"_s)) {
        std::weak_ptr<bool> alive = m_alive;
        readBlob(url, [this, alive, url, label, suggestedName, mimeType](std::optional<QString> dataUrl) {
            if (alive.expired())
                return;
            if (!dataUrl) {
                noBytes(label, url);
                return;
            }
            auto decoded = decodeDataUrl(*dataUrl);
            if (!decoded.isSuccess()) {
                fail(url, decoded.failure().message);
                return;
            }
            gotBytes(url, suggestedName, mimeType, decoded.value());
        });
        return;
    }
    if (url.startsWith(u"data:"_s)) {
        auto decoded = decodeDataUrl(url);
        if (!decoded.isSuccess()) {
            fail(url, decoded.failure().message);
            return;
        }
        gotBytes(url, suggestedName, mimeType, decoded.value());
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    fetchFromSite(url, [this, alive, url, suggestedName, mimeType](bool ok, QByteArray bytes, QString error) {
        if (alive.expired())
            return;
        if (!ok) {
            fail(url, error);
            return;
        }
        gotBytes(url, suggestedName, mimeType, bytes);
    });
}

void WebDownloadHandler::gotBytes(const QString &url, const std::optional<QString> &suggestedName,
                                  const std::optional<QString> &mimeType, const QByteArray &bytes)
{
    const QString label = labelOf(url);
    if (bytes.isEmpty()) {
        noBytes(label, url);
        return;
    }
    logLine(u"WebDownloadHandler: got "_s + QString::number(bytes.size()) + u" bytes from "_s + label + u":"_s);
    saveDownload(bytes, downloadFileName(url, suggestedName, mimeType), url);
}

void WebDownloadHandler::noBytes(const QString &label, const QString &url)
{
    logLine(u"WebDownloadHandler: no bytes for "_s + label + u": url ("_s + loggableUrl(url) + u")"_s);
    notice(tv::tr(u"ההורדה נכשלה — לא התקבלו נתונים"_s));
}

void WebDownloadHandler::fail(const QString &url, const QString &error)
{
    logLine(u"WebDownloadHandler: "_s + loggableUrl(url) + u" failed: "_s + error);
    notice(tv::tr(u"ההורדה נכשלה"_s));
}

// Each read carries its own id, so overlapping downloads never take each
// other's bytes and a second read never cuts the first one's wait short.
void WebDownloadHandler::readBlob(const QString &url, std::function<void(std::optional<QString>)> done)
{
    if (!m_browser) {
        done(std::nullopt);
        return;
    }
    const quint64 id = m_nextBlobId++;
    auto read = std::make_shared<BlobRead>();
    read->done = std::move(done);
    read->timer = m_clock.createTimer();
    std::weak_ptr<bool> alive = m_alive;
    read->timer->startSingleShot(kBlobReadLimit, [this, alive, id] {
        if (alive.expired())
            return;
        const auto it = m_blobReads.find(id);
        if (it == m_blobReads.end())
            return;
        std::shared_ptr<BlobRead> timedOut = it.value();
        m_blobReads.erase(it);
        logLine(u"WebDownloadHandler: blob read timed out"_s);
        timedOut->done(std::nullopt);
    });
    m_blobReads.insert(id, read);
    m_browser->runScript(blobReadScript(url, id));
}

// The engine fetches server files itself, with its own cookie rules, so no
// cookie is ever copied into a second client.
void WebDownloadHandler::fetchFromSite(const QString &url,
                                       std::function<void(bool ok, QByteArray bytes, QString error)> done)
{
    if (!m_browser) {
        done(false, {}, u"no browser"_s);
        return;
    }
    const platform::FolderStatus folder = platform::makeJobFolder(platform::AppFolder::Temporary, u"site-download-"_s);
    if (!folder.ok()) {
        done(false, {}, folder.error);
        return;
    }
    const QString jobFolder = folder.path;
    m_browser->fetch(QUrl(url), jobFolder, {kFetchTimeLimitMs, kDownloadSizeCap},
                     [jobFolder, done](const platform::WebFetchResult &result) {
                         QByteArray bytes;
                         QString error = result.error;
                         bool ok = result.ok;
                         if (ok) {
                             QFile file(result.filePath);
                             if (file.size() > kDownloadSizeCap) {
                                 ok = false;
                                 error = u"the file exceeds the download size limit"_s;
                             } else if (!file.open(QIODevice::ReadOnly)) {
                                 ok = false;
                                 error = file.errorString();
                             } else {
                                 bytes = file.readAll();
                             }
                         }
                         QDir(jobFolder).removeRecursively();
                         done(ok, bytes, error);
                     });
}

void WebDownloadHandler::saveDownload(const QByteArray &bytes, const QString &fileName, const QString &url)
{
    QString path;
    if (m_picker) {
        platform::FilePickerOptions options;
        options.title = tv::tr(u"שמירת הקובץ"_s);
        path = m_picker->pickSaveFile(m_dialogParent ? m_dialogParent->window() : nullptr, options, fileName);
    }
    if (path.isEmpty()) {
        logLine(u"WebDownloadHandler: save cancelled by user"_s);
        return;
    }
    // Written beside the target under a temporary name and renamed, with
    // the ordinary file mode (never executable).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(url, file.errorString());
        return;
    }
    QFile::setPermissions(
        path,
        QFile::permissions(path)
            & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    logLine(u"WebDownloadHandler: saved to "_s + path);
    notice(tv::tr(u"הקובץ נשמר: {0}"_s, {nameRun(fileName)}));
}

} // namespace tv
