#pragma once

// The application side of the download bridge: it takes what the site hands
// out (object URLs read back through the page, data: URLs, files on the
// site's server fetched by the engine), names it and saves it where the
// photographer chooses, and nowhere else.

#include "app/frames/browser/frame_design_site.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tv {

class Clock;
class ClockTimer;

namespace platform {
class FilePicker;
class WebBrowser;
struct WebDownloadStart;
} // namespace platform

class WebDownloadHandler : public QObject
{
    Q_OBJECT
public:
    // dialogParent locks its window while the save dialog is open. Fetched
    // files wait in a private job folder until they are saved.
    WebDownloadHandler(FrameDesignSite site, platform::FilePicker *picker, QWidget *dialogParent, Clock &clock,
                       QObject *parent = nullptr);
    ~WebDownloadHandler() override;

    void setNoticeAction(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }
    void attachToWebView(platform::WebBrowser *browser) { m_browser = browser; }

    // A named handler called by a page script, with the calling frame's
    // origin; only pages of the site are heard.
    void onPageCall(const QString &handler, const QVariantList &arguments, const QUrl &origin);
    void onEngineDownload(const platform::WebDownloadStart &request);
    void handleDownload(const QString &url, const std::optional<QString> &suggestedName,
                        const std::optional<QString> &mimeType);

private:
    struct BlobRead
    {
        QString url;
        std::optional<QString> suggestedName;
        std::optional<QString> mimeType;
        std::unique_ptr<ClockTimer> timer;
        // Known once the page has answered the first step.
        std::optional<qint64> size;
        QString folder;
        QFile file;
    };
    enum class BlobEnd { complete, noData, failed };

    bool pageIsSite(const QUrl &origin) const;
    void onPageDownloadRequest(const QVariantList &arguments);
    void onBlobResult(const QVariantList &arguments);
    void readBlob(const QString &url, const std::optional<QString> &suggestedName,
                  const std::optional<QString> &mimeType);
    void waitForPage(quint64 id, const QString &script);
    void endBlobRead(quint64 id, BlobEnd end, const QString &error = {});
    void fetchFromSite(const QString &url, const std::optional<QString> &suggestedName,
                       const std::optional<QString> &mimeType);
    void gotData(const QString &url, const std::optional<QString> &suggestedName,
                 const std::optional<QString> &mimeType, QIODevice &data);
    void fail(const QString &url, const QString &error);
    void noBytes(const QString &label, const QString &url);
    void saveDownload(QIODevice &data, const QString &fileName, const QString &url);
    void notice(const QString &text);

    FrameDesignSite m_site;
    platform::FilePicker *m_picker;
    QPointer<QWidget> m_dialogParent;
    Clock &m_clock;
    platform::WebBrowser *m_browser = nullptr;
    std::function<void(const QString &)> m_notice;
    quint64 m_nextBlobId = 1;
    QHash<quint64, std::shared_ptr<BlobRead>> m_blobReads;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv
