/*
 * Sends JSON POST requests to the AI web API and turns each ending into a value or an AiException
 * with text to show. postJson adds the account key and the device id, keeps the time and size
 * limits and hands the answer to mapReply; the status, checkout and picture calls are built on it.
 * Picture calls pass through postForPicture, which has the image checked on a worker before
 * transform or generateBackground stores it. The held status, loading flag and error change
 * together in setFields, which emits changed(). Overlapping fetchStatus calls share one Pending.
 */
#include "app/ai/service/ai_credits_service.h"

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/jobs/ai_store_files.h"
#include "app/ai/service/ai_upload.h"
#include "app/ai/service/device_info_service.h"
#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The maker's site; the settings may name another one.
const char *const kDefaultSiteAddress = "https://tessavora.com/";
// Has no slash at either end: baseUrlOf puts one before it, and the paths given to postJson begin
// with their own.
constexpr const char *kApiPath = "wp-json/tessavora-ai/v1";
// The account key travels first in every body under this field.
constexpr const char *kAccountKeyField = "account_key";
// Covers the time until the request is out; the limits below are handed to postJson as its
// timeout.
constexpr auto kConnectLimit = 20s;
constexpr auto kStatusLimit = 20s;
constexpr auto kCheckoutLimit = 20s;
// The limit runs once up to the headers and again from there, so a transform whose headers come
// just before 200 s may last close to 400 s.
constexpr auto kTransformLimit = 200s;
constexpr auto kGenerateLimit = 180s;

struct Settings
{
    QString siteAddress;
    QString accountKey;
    QString caCertificates;
};

// Without preferences the result is the default site with an empty key and no further
// certificates. A blank site address counts as unset, so the default stays.
Settings readSettings(const Preferences *preferences)
{
    Settings settings {QString::fromLatin1(kDefaultSiteAddress), {}, {}};
    if (!preferences)
        return settings;
    if (auto site = preferences->getString(QString::fromLatin1(kAiSiteAddressKey)); site && !site->trimmed().isEmpty())
        settings.siteAddress = site->trimmed();
    settings.accountKey = preferences->getString(QString::fromLatin1(kAiAccountKeyKey)).value_or(QString());
    settings.caCertificates = preferences->getString(QString::fromLatin1(kAiCaCertificatesKey)).value_or(QString());
    return settings;
}

// A site written with or without its final slash gives the same base URL.
QString baseUrlOf(const Settings &settings)
{
    QString site = settings.siteAddress;
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return site + QString::fromLatin1(kApiPath);
}

// Photos and the account key travel in the bodies: only over HTTPS, or to
// this computer itself (the tests' server).
bool addressAllowed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // Only a literal IP address parses here; another host name gives a null address and is
    // refused, as no name is looked up.
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

AiException sslError()
{
    return {tv::tr(
        u"שגיאת SSL — ייתכן שאנטי-וירוס, VPN או חומת-אש מיירטים את החיבור.\nנסה להשבית SSL Scanning / HTTPS Scanning באנטי-וירוס ולנסות שוב."_s)};
}

AiException offlineError()
{
    return {tv::tr(u"אין חיבור לאינטרנט או שהשרת אינו זמין. בדוק את הרשת ונסה שוב."_s), u"offline"_s};
}

// The server may have done the work although no answer arrived, so the text also covers a credit
// that was taken.
AiException timeoutError()
{
    return {tv::tr(u"השרת לא הגיב בזמן. נסו שוב — ואם ירד לכם קרדיט בלי שקיבלתם רקע, כתבו לנו בוואטסאפ ונחזיר אותו."_s),
            u"timeout"_s};
}

AiException notInstalledError()
{
    return {tv::tr(u"שירות ה-AI עדיין לא הופעל באתר. נסו שוב מאוחר יותר."_s), u"not_installed"_s};
}

// The code stays empty; the HTTP status appears in the text only.
AiException serverFault(int status)
{
    return {tv::tr(u"תקלה בשרת ({0}). נסו שוב בעוד רגע."_s, {QString::number(status)})};
}

// The catch-all: the log names the path and the error, never the body, a
// header or the key.
AiException somethingWentWrong(const QString &path, const QString &why)
{
    logLine(u"AiCreditsService "_s + path + u" failed: "_s + why);
    return {tv::tr(u"משהו השתבש. נסו שוב."_s)};
}

AiException noPictureError()
{
    return {tv::tr(u"השרת לא החזיר תמונה. לא חויבתם — נסו שוב."_s)};
}

// Lists the errors shown as being offline: a connection that failed, broke or timed out, and
// trouble with a proxy. Anything else is left to the other branches of postJson.
bool isSocketError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

// The answer an HTTP status and body give (steps after the body was read).
AiResult<AiJson> mapReply(const QString &path, int status, const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body an error; with state kept, the
    // decoder would wait for its remaining bytes and report nothing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError())
        return somethingWentWrong(path, u"the reply is not valid UTF-8"_s);
    // With exceptions turned off, a body that is not JSON comes back as a discarded value, so an
    // HTML error page falls through to the status checks below.
    AiJson reply = AiJson::parse(text.toStdString(), nullptr, false);
    const bool isMap = !reply.is_discarded() && reply.is_object();
    // Success needs both status 200 and a boolean true under "ok". A 200 with "ok" false and no
    // message ends as serverFault(200).
    if (status == 200 && isMap && aiJsonIsTrue(reply, "ok") && reply["ok"].is_boolean())
        return reply;
    // The server's own message wins over the status, so a 404 that carries one is shown with that
    // text and not as "not_installed".
    if (isMap && reply.contains("message") && reply["message"].is_string()) {
        // aiJsonWholeNumber throws when "balance" is no number or does not fit an int; the refusal
        // is then replaced by the general error.
        try {
            AiException refused {QString::fromStdString(reply["message"].get<std::string>()), aiJsonText(reply, "code"),
                                 aiJsonWholeNumber(reply, "balance")};
            return refused;
        } catch (const std::exception &e) {
            return somethingWentWrong(path, QString::fromUtf8(e.what()));
        }
    }
    if (status == 404)
        return notInstalledError();
    return serverFault(status);
}

// A missing mime arrives as empty text and gives "jpg", as does any type without "png" in it.
QString extensionForMime(const QString &mime)
{
    return mime.contains(QLatin1String("png")) ? u"png"_s : u"jpg"_s;
}

// A title of spaces only counts as missing; another one is returned untrimmed.
QString titleOf(const AiJson &reply, const QString &fallback)
{
    auto it = reply.find("title");
    if (it != reply.end() && it->is_string()) {
        const QString title = QString::fromStdString(it->get<std::string>());
        if (!title.trimmed().isEmpty())
            return title;
    }
    return fallback;
}

} // namespace

// The words are sent to the server as "orientation", so changing one changes the request. Square
// is returned after the switch and thereby also covers a value outside the enum.
QString aiOrientationName(AiOrientation orientation)
{
    switch (orientation) {
    case AiOrientation::landscape:
        return u"landscape"_s;
    case AiOrientation::portrait:
        return u"portrait"_s;
    case AiOrientation::square:
        break;
    }
    return u"square"_s;
}

// The shared end of one running status refresh; each fetchStatus caller awaits a copy of the same
// completion.
struct AiCreditsService::Pending
{
    Completion<StatusOutcome> done;
};

AiCreditsService::AiCreditsService(QObject *parent)
    : AiCreditsService(Links {}, parent)
{
}

AiCreditsService::AiCreditsService(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    // A store is made only when none was linked and there are preferences to build it on. With
    // neither, generateBackground fails after its request. The linked preferences and clock are
    // handed over by reference and have to outlive this service.
    if (!m_links.backgrounds && m_links.preferences) {
        m_ownBackgrounds = std::make_unique<AiBackgroundsStore>(*m_links.preferences, supportFolder(),
                                                                m_links.clock ? *m_links.clock : systemClock());
        m_links.backgrounds = m_ownBackgrounds.get();
    }
}

// Defined here because the header only declares Pending and AiBackgroundsStore, and destroying a
// unique_ptr needs the complete type.
AiCreditsService::~AiCreditsService() = default;

QString AiCreditsService::apiBaseUrl() const
{
    return baseUrlOf(readSettings(m_links.preferences));
}

QString AiCreditsService::supportFolder() const
{
    return m_links.supportFolder.isEmpty() ? platform::appFolderPath(platform::AppFolder::Support)
                                           : m_links.supportFolder;
}

// Looks the id up once and keeps the result for the life of the service. A failed lookup or a
// missing service gives an empty id, which is kept too.
QString AiCreditsService::deviceId()
{
    if (m_cachedDeviceId)
        return *m_cachedDeviceId;
    QString id;
    if (m_links.deviceInfo) {
        Result<QMap<QString, QString>> info = m_links.deviceInfo->getDeviceInfo();
        if (info.isSuccess())
            id = info.value().value(u"deviceId"_s);
    }
    m_cachedDeviceId = id;
    return id;
}

// Builds the body, starts the POST and sleeps on one completion that the reply's signals and two
// timers compete for. What ended the wait picks the outcome, and the reply is taken down in one
// place afterwards.
QCoro::Task<AiResult<AiJson>> AiCreditsService::postJson(QString path, AiJson body, std::chrono::milliseconds timeout)
{
    // Read once, so the address, the key and the certificates of one request belong together; a
    // changed setting takes effect with the next request.
    const Settings settings = readSettings(m_links.preferences);
    AiJson request = AiJson::object();
    request[kAccountKeyField] = settings.accountKey.toStdString();
    request["device_id"] = deviceId().toStdString();
    // The caller's fields go in last and replace a common field of the same name; a body that is
    // not an object adds nothing.
    if (body.is_object())
        for (auto &[key, value] : body.items())
            request[key] = value;

    // The address is checked before the body is serialised and before any connection is opened.
    const QUrl url(baseUrlOf(settings) + path);
    if (!addressAllowed(url))
        co_return somethingWentWrong(path, u"the site address is neither HTTPS nor this computer"_s);
    QByteArray bytes;
    // dump() throws on text that is not valid UTF-8; caught here, the caller gets an AiException
    // like for every other failure.
    try {
        bytes = QByteArray::fromStdString(request.dump());
    } catch (const std::exception &e) {
        co_return somethingWentWrong(path, QString::fromUtf8(e.what()));
    }

    QNetworkRequest post(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    // Asks caches on the way not to answer from a stored copy.
    post.setRawHeader("cache-control", "no-cache");
    // A redirect would turn the POST into a GET somewhere else.
    post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Starts from the default configuration, so the extra authorities are added to the ones
    // already trusted and do not replace them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!settings.caCertificates.isEmpty())
        tls.addCaCertificates(settings.caCertificates);
    post.setSslConfiguration(tls);

    // One client per request, dropped with its connections at the end.
    auto *manager = new QNetworkAccessManager();
    QNetworkReply *reply = manager->post(post, bytes);

    // Names what ended the wait. Only "finished" looks at the reply's error, status and body.
    enum class Ending { finished, notConnected, tooLate, tooLarge };
    Completion<Ending> ended;
    // Resumed from the event loop, never inside the reply's or the timer's
    // own call, which this coroutine is about to destroy.
    auto end = [ended](Ending how) mutable {
        // The lambda owns copies of the completion and the ending, so a queued call that runs
        // after this coroutine is gone touches nothing in its frame.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [ended, how]() mutable { ended.complete(how); }, Qt::QueuedConnection);
    };
    Clock &clock = m_links.clock ? *m_links.clock : systemClock();
    // Until the request is out, the connection limit; from the start, the
    // call's own limit, again for reading the body once the answer began.
    auto sent = std::make_shared<bool>(false);
    // A transform has 200 s for its answer, yet one whose request is still not out after 20 s ends
    // as offline.
    std::unique_ptr<ClockTimer> connectLimit = clock.createTimer();
    connectLimit->startSingleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit),
                                  [ended, sent]() mutable {
                                      // Looked at once the events before it, the request's
                                      // own among them, were handled.
                                      QMetaObject::invokeMethod(
                                          QCoreApplication::instance(),
                                          [ended, sent]() mutable {
                                              if (!*sent)
                                                  ended.complete(Ending::notConnected);
                                          },
                                          Qt::QueuedConnection);
                                  });
    std::unique_ptr<ClockTimer> answerLimit = clock.createTimer();
    answerLimit->startSingleShot(timeout, [end]() mutable { end(Ending::tooLate); });
    // Plain pointers into this frame for the handlers below; they stay valid because the reply is
    // disconnected before the timers are destroyed.
    ClockTimer *connectTimer = connectLimit.get();
    ClockTimer *answerTimer = answerLimit.get();
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [sent, connectTimer] {
        *sent = true;
        connectTimer->stop();
    });
    // The headers restart the limit: with 20 s for "/status" and headers after 15 s, the body has
    // until 35 s.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [answerTimer, timeout, end] {
        answerTimer->startSingleShot(timeout, [end]() mutable { end(Ending::tooLate); });
    });
    // A reply carries at most one picture of the download cap, in Base64
    // (4/3 of it) with a little JSON around: twice the cap is never a
    // reply of the service.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [end](qint64 received, qint64) mutable {
        if (received > kAiDownloadCap * 2)
            end(Ending::tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [end]() mutable { end(Ending::finished); });

    const Ending how = co_await ended;
    connectLimit->stop();
    answerLimit->stop();
    // AiResult has no default constructor, so an empty exception holds the place until a branch
    // below sets the outcome.
    AiResult<AiJson> outcome = AiException {};
    if (how == Ending::notConnected) {
        outcome = offlineError();
    } else if (how == Ending::tooLate) {
        outcome = timeoutError();
    } else if (how == Ending::tooLarge) {
        outcome = somethingWentWrong(path, u"the reply is over the size cap"_s);
    } else {
        // Socket errors are tested before the status, since a connection that breaks in mid-body
        // already has one. A 404 comes with error 203 and a 503 with error 403; both count as
        // statusError and reach mapReply, where the server's message is read. An unfollowed 302
        // brings no error and ends there as well.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Qt reports a status of 400 or more as an error of its own; any
        // other error with a status is a broken answer (a protocol error).
        const bool statusError = status.isValid() && status.toInt() >= 400
            && ((error > 200 && error < 300) || (error > 400 && error < 500));
        if (error == QNetworkReply::SslHandshakeFailedError)
            outcome = sslError();
        else if (isSocketError(error))
            outcome = offlineError();
        else if (!status.isValid() || (error != QNetworkReply::NoError && !statusError))
            outcome = somethingWentWrong(path, reply->errorString());
        else
            outcome = mapReply(path, status.toInt(), reply->readAll());
    }
    // Disconnected first, because abort() can emit finished() and would run the handler again. The
    // reply is a child of the manager and is deleted with it, later, from the event loop.
    reply->disconnect();
    reply->abort();
    manager->deleteLater();
    co_return outcome;
}

QCoro::Task<AiCreditsService::StatusOutcome> AiCreditsService::fetchStatus()
{
    // The request is registered before it starts, so a call made from now on joins it.
    if (!m_pending) {
        auto pending = std::make_shared<Pending>();
        m_pending = pending;
        // Runs on its own; its frame goes when it ends.
        runRefresh(pending);
    }
    // A copy is awaited, as runRefresh clears m_pending before it completes the outcome.
    Completion<StatusOutcome> done = m_pending->done;
    co_return co_await done;
}

// A member coroutine, not a lambda: its arguments live in its own frame for
// as long as it runs, whoever drops the task.
QCoro::Task<> AiCreditsService::runRefresh(std::shared_ptr<Pending> pending)
{
    StatusOutcome outcome = co_await refreshStatus();
    // Cleared before the waiters resume: one that calls fetchStatus again at once starts a new
    // request instead of joining the finished one.
    if (m_pending == pending)
        m_pending.reset();
    pending->done.complete(std::move(outcome));
}

QCoro::Task<AiCreditsService::StatusOutcome> AiCreditsService::refreshStatus()
{
    // Nothing below runs inside the caller's own step.
    Completion<bool> yielded;
    QTimer::singleShot(0, this, [yielded]() mutable { yielded.complete(true); });
    co_await yielded;

    // The old status and error stay visible while loading.
    setFields(m_status, true, m_error, m_errorCode);
    AiResult<AiJson> reply = co_await postJson(u"/status"_s, AiJson::object(), kStatusLimit);
    // A refused or failed request drops the held status and keeps the message and code for the
    // screens. The outcome is still a success, holding no status.
    if (!reply.isSuccess()) {
        setFields(std::nullopt, false, reply.error().message, reply.error().code);
        co_return ResultSuccess(std::optional<AiAccountStatus>());
    }
    Result<AiAccountStatus> parsed = AiAccountStatus::fromJson(reply.value());
    // A reply that does not parse ends the loading but leaves the earlier status and error as they
    // were; the failure reaches only the callers.
    if (!parsed.isSuccess()) {
        setFields(m_status, false, m_error, m_errorCode);
        co_return ResultFailure(parsed.failure());
    }
    setFields(parsed.value(), false, std::nullopt, std::nullopt);
    co_return ResultSuccess(std::optional<AiAccountStatus>(parsed.value()));
}

// Only the balance is replaced; loading and error are passed through, so an equal balance emits
// nothing.
void AiCreditsService::updateBalance(std::optional<int> balance)
{
    if (!balance || !m_status)
        return;
    setFields(m_status->copyWithBalance(*balance), m_loading, m_error, m_errorCode);
}

QCoro::Task<AiResult<QString>> AiCreditsService::requestCheckoutLink(QString packId)
{
    AiJson body = AiJson::object();
    body["pack"] = packId.toStdString();
    AiResult<AiJson> reply = co_await postJson(u"/checkout-link"_s, std::move(body), kCheckoutLimit);
    if (!reply.isSuccess())
        co_return reply.error();
    // A missing, null or empty "url" all become empty text and end in the same error.
    const QString url = aiJsonText(reply.value(), "url");
    if (url.isEmpty())
        co_return AiException {tv::tr(u"לא הצלחנו לפתוח את דף התשלום. נסו שוב."_s)};
    co_return url;
}

// The picture of a reply: Base64 that decodes to a picture within the cap,
// checked on a worker before anything is written.
QCoro::Task<AiResult<QByteArray>> AiCreditsService::receivedImage(QString path, const AiJson &reply)
{
    const QString text = aiJsonText(reply, "image_base64");
    if (text.isEmpty())
        co_return noPictureError();
    // The reply is not touched after this point. The worker's function holds its own copy of the
    // text, so it does not depend on this frame.
    const QByteArray encoded = text.toLatin1();
    auto check = [encoded]() -> std::pair<std::optional<QByteArray>, QString> {
        std::optional<QByteArray> bytes = decodeBase64(encoded);
        if (!bytes)
            return {std::nullopt, u"the picture is not Base64"_s};
        QString why;
        if (!isDecodableImage(*bytes, &why))
            return {std::nullopt, why};
        return {bytes, QString()};
    };
    // Two failures are told apart: the worker's own, and a picture that did not pass the check,
    // whose reason is in the second half of the pair. Both reach the log under the request's path.
    Result<std::pair<std::optional<QByteArray>, QString>> checked = co_await runInWorker(check);
    if (!checked.isSuccess())
        co_return somethingWentWrong(path, checked.failure().message);
    if (!checked.value().first)
        co_return somethingWentWrong(path, checked.value().second);
    co_return *checked.value().first;
}

QCoro::Task<AiResult<AiCreditsService::PictureReply>>
AiCreditsService::postForPicture(QString path, AiJson body, std::chrono::milliseconds timeout)
{
    // The path is copied, not moved, because the error texts and receivedImage need it afterwards.
    AiResult<AiJson> reply = co_await postJson(path, std::move(body), timeout);
    if (!reply.isSuccess()) {
        updateBalance(reply.error().balance);
        co_return reply.error();
    }
    std::optional<int> balance;
    // The balance is read before the picture, so a value of the wrong type fails the whole reply
    // before any decoding.
    try {
        balance = aiJsonWholeNumber(reply.value(), "balance");
    } catch (const std::exception &e) {
        co_return somethingWentWrong(path, QString::fromUtf8(e.what()));
    }
    // Returns with the held balance unchanged, in line with the text, which says that nothing was
    // charged.
    if (aiJsonText(reply.value(), "image_base64").isEmpty())
        co_return noPictureError();
    AiResult<QByteArray> image = co_await receivedImage(path, reply.value());
    if (!image.isSuccess()) {
        // The server charged for what it sent, whatever it was.
        updateBalance(balance);
        co_return image.error();
    }
    co_return PictureReply {std::move(reply.value()), std::move(image.value()), balance};
}

// Prepares the photo, sends it and writes the returned picture under "ai_photos" in the support
// folder. The result names that file, with the size measured from the received bytes.
QCoro::Task<AiResult<AiTransformResult>>
AiCreditsService::transform(bool fix, QString photoPath, AiOrientation orientation, std::optional<QString> prompt,
                            std::optional<QString> styleId, QString fallbackTitle)
{
    std::optional<QByteArray> jpeg = co_await prepareUpload(photoPath);
    if (!jpeg)
        co_return AiException {tv::tr(u"לא הצלחתי לקרוא את התמונה. נסו שוב."_s)};
    AiJson body = AiJson::object();
    // Style, prompt and mode are left out of the body when not given, not sent as null or empty.
    if (styleId)
        body["style"] = styleId->toStdString();
    if (prompt)
        body["prompt"] = prompt->toStdString();
    if (fix)
        body["mode"] = "fix";
    body["orientation"] = aiOrientationName(orientation).toStdString();
    body["image_base64"] = jpeg->toBase64().toStdString();
    // The body now holds the photo as Base64; the JPEG bytes are freed before a wait that can last
    // minutes.
    jpeg.reset();

    AiResult<PictureReply> answer = co_await postForPicture(u"/transform"_s, std::move(body), kTransformLimit);
    if (!answer.isSuccess())
        co_return answer.error();
    // References into answer, which lives in this frame until the return.
    const AiJson &reply = answer.value().reply;
    const QByteArray &image = answer.value().image;
    const std::optional<int> balance = answer.value().balance;
    const QString folder = supportFolder() + u"/ai_photos"_s;
    const QString file = folder + u"/ai_"_s + aiUniqueStamp(m_links.clock ? *m_links.clock : systemClock())
        + QLatin1Char('.') + extensionForMime(aiJsonText(reply, "mime"));
    QString why;
    if (!writeFileDurably(file, image, &why)) {
        logLine(u"AiCreditsService: writing the picture failed: "_s + why);
        co_return AiException {tv::tr(u"משהו השתבש. נסו שוב."_s)};
    }
    updateBalance(balance);
    co_return AiTransformResult {file, imageSizeOf(image), titleOf(reply, fallbackTitle)};
}

QCoro::Task<AiResult<AiBackground>> AiCreditsService::generateBackground(AiOrientation orientation, QString styleId,
                                                                         QString fallbackTitle)
{
    AiJson body = AiJson::object();
    body["style"] = styleId.toStdString();
    body["orientation"] = aiOrientationName(orientation).toStdString();
    AiResult<PictureReply> answer = co_await postForPicture(u"/generate"_s, std::move(body), kGenerateLimit);
    if (!answer.isSuccess())
        co_return answer.error();
    const AiJson &reply = answer.value().reply;
    const QByteArray &image = answer.value().image;
    const std::optional<int> balance = answer.value().balance;
    // The store is given a type in any case; a reply without one is taken as JPEG.
    QString mime = aiJsonText(reply, "mime");
    if (mime.isEmpty())
        mime = u"image/jpeg"_s;
    if (!m_links.backgrounds) {
        updateBalance(balance);
        co_return somethingWentWrong(u"/generate"_s, u"no backgrounds store"_s);
    }
    Result<AiBackground> stored = m_links.backgrounds->add(image, mime, titleOf(reply, fallbackTitle));
    // Applied before the store's result is looked at, so a picture that could not be stored still
    // updates the balance.
    updateBalance(balance);
    if (!stored.isSuccess()) {
        logLine(u"AiCreditsService: storing the background failed: "_s + stored.failure().message);
        co_return AiException {tv::tr(u"משהו השתבש. נסו שוב."_s)};
    }
    co_return stored.value();
}

void AiCreditsService::setState(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error)
{
    setFields(std::move(status), loading, std::move(error), std::nullopt);
}

// The one place that writes the four fields. Equal values emit nothing, and changed() comes after
// all four are set, so a listener never sees a new status beside an old error. The arguments are
// copies, which lets callers pass the members themselves.
void AiCreditsService::setFields(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error,
                                 std::optional<QString> errorCode)
{
    if (status == m_status && loading == m_loading && error == m_error && errorCode == m_errorCode)
        return;
    m_status = std::move(status);
    m_loading = loading;
    m_error = std::move(error);
    m_errorCode = std::move(errorCode);
    emit changed();
}

Clock &AiCreditsService::clock() const
{
    return m_links.clock ? *m_links.clock : systemClock();
}

} // namespace tv
