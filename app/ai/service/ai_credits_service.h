#pragma once

// The one client of the AI web API. Every request goes through postJson,
// which fails with an AiException whose message is ready to show; the
// service also holds the account status ("/status") that the screens read,
// and the balance that every reply may bring.
//
// Its settings are read from the preferences for every request: the site
// address (HTTPS, or a loopback address), the account key, and a PEM file of
// further certificate authorities to trust.

#include "app/ai/service/ai_account_status.h"
#include "app/ai/service/ai_exception.h"
#include "app/ai/service/ai_json.h"
#include "app/core/result.h"

#include <QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>

namespace tv {

class AiBackgroundsStore;
struct AiBackground;
class Clock;
class DeviceInfoService;
class Preferences;

enum class AiOrientation { landscape, portrait, square };
QString aiOrientationName(AiOrientation orientation);

struct AiTransformResult
{
    QString path;
    QSizeF size;
    QString title;
};

// The preference keys of the service's settings.
inline constexpr const char *kAiSiteAddressKey = "ai_site_address";
inline constexpr const char *kAiAccountKeyKey = "ai_account_key";
inline constexpr const char *kAiCaCertificatesKey = "ai_ca_certificates";

class AiCreditsService : public QObject
{
    Q_OBJECT
public:
    struct Links
    {
        Preferences *preferences = nullptr; // the settings; none: the defaults
        DeviceInfoService *deviceInfo = nullptr;
        Clock *clock = nullptr; // the system clock when none
        QString supportFolder = {}; // where "ai_photos" lies; the app's support folder when empty
        AiBackgroundsStore *backgrounds = nullptr; // one of its own over the preferences when none
    };

    // Status of one "/status" refresh: none after a refusal; a failure when
    // the reply did not parse.
    using StatusOutcome = Result<std::optional<AiAccountStatus>>;

    explicit AiCreditsService(QObject *parent = nullptr);
    explicit AiCreditsService(Links links, QObject *parent = nullptr);
    ~AiCreditsService() override;

    const std::optional<AiAccountStatus> &status() const { return m_status; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &lastError() const { return m_error; }
    const std::optional<QString> &lastErrorCode() const { return m_errorCode; }

    // Joins the status request that runs, or starts one: every caller in
    // the meantime gets the same outcome. Callers may drop the task; the
    // fields change and changed() tells.
    virtual QCoro::Task<StatusOutcome> fetchStatus();
    QCoro::Task<StatusOutcome> refreshStatus();
    // Puts a balance the server sent into the held status; nothing when
    // either is missing.
    void updateBalance(std::optional<int> balance);

    QCoro::Task<AiResult<AiJson>> postJson(QString path, AiJson body, std::chrono::milliseconds timeout);
    QString apiBaseUrl() const;
    QString deviceId();
    // The clock of its time limits; the screens that watch the account
    // (the purchase dialog's checks) run on it too.
    Clock &clock() const;

    QCoro::Task<AiResult<QString>> requestCheckoutLink(QString packId);
    QCoro::Task<AiResult<AiTransformResult>> transform(bool fix, QString photoPath, AiOrientation orientation,
                                                       std::optional<QString> prompt, std::optional<QString> styleId,
                                                       QString fallbackTitle);
    QCoro::Task<AiResult<AiBackground>> generateBackground(AiOrientation orientation, QString styleId,
                                                           QString fallbackTitle);

signals:
    // The status, the loading flag or the last error changed.
    void changed();

protected:
    // Sets the status, the loading flag and the last error (its code
    // cleared) and tells the listeners when any of them changed.
    void setState(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error);

private:
    void setFields(std::optional<AiAccountStatus> status, bool loading, std::optional<QString> error,
                   std::optional<QString> errorCode);
    struct PictureReply
    {
        AiJson reply;
        QByteArray image;
        std::optional<int> balance;
    };
    QCoro::Task<AiResult<QByteArray>> receivedImage(QString path, const AiJson &reply);
    // A request whose reply must carry a picture. The balance of a refusal,
    // or of a reply whose picture is not one, is applied already; on success
    // the caller applies it once the picture is kept.
    QCoro::Task<AiResult<PictureReply>> postForPicture(QString path, AiJson body, std::chrono::milliseconds timeout);
    QString supportFolder() const;

    Links m_links;
    std::optional<AiAccountStatus> m_status;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_errorCode;
    std::optional<QString> m_cachedDeviceId;
    struct Pending;
    QCoro::Task<> runRefresh(std::shared_ptr<Pending> pending);
    std::shared_ptr<Pending> m_pending;
    std::unique_ptr<AiBackgroundsStore> m_ownBackgrounds;
};

} // namespace tv
