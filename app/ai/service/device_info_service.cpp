/*
 * Collects five text values describing the computer into one map, calling the functions held in
 * Sources on every request and caching nothing. The default constructor fills Sources from
 * QSysInfo, and the other one accepts replacements, so the same assembly code runs on supplied
 * values. The machine id passes through appSpecificId before it enters the map.
 */
#include "app/ai/service/device_info_service.h"

#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <exception>

namespace tv {

namespace {

// Fixed for this application, so the id is stable across runs and differs
// from the ids other programs derive from the same machine id.
constexpr QByteArrayView kApplicationKey = "b7d1c43e9a0f4e2c8d65a1f3e07b92c4-tessavora-ai";

} // namespace

DeviceInfoService::DeviceInfoService()
    : DeviceInfoService(Sources {
        .machineId = [] { return QSysInfo::machineUniqueId(); },
        .hostName = [] { return QSysInfo::machineHostName(); },
        .systemVersion = [] { return QSysInfo::productVersion(); },
        .systemName = [] { return QSysInfo::prettyProductName(); },
    })
{
}

DeviceInfoService::DeviceInfoService(Sources sources)
    : m_sources(std::move(sources))
{
}

QString DeviceInfoService::appSpecificId(const QByteArray &machineId)
{
    // Surrounding whitespace is dropped first, so an id read with a trailing newline hashes the
    // same as one without.
    const QByteArray trimmed = machineId.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The machine id is the message and the application key is the HMAC key. The result is 64
    // hexadecimal digits, and changing the key changes the id of every computer.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(trimmed, kApplicationKey.toByteArray(), QCryptographicHash::Sha256).toHex());
}

Result<QMap<QString, QString>> DeviceInfoService::getDeviceInfo() const
{
    // The sources are arbitrary callables, so an exception from one of them becomes a failure
    // result and the partly filled map is dropped.
    try {
        QMap<QString, QString> info;
        info.insert(QStringLiteral("platform"), QStringLiteral("Linux"));
        // An unset source gives an empty text here; calling an empty std::function would throw and
        // lose the whole map.
        info.insert(QStringLiteral("deviceName"), m_sources.hostName ? m_sources.hostName() : QString());
        info.insert(QStringLiteral("deviceId"),
                    appSpecificId(m_sources.machineId ? m_sources.machineId() : QByteArray()));
        info.insert(QStringLiteral("systemVersion"), m_sources.systemVersion ? m_sources.systemVersion() : QString());
        info.insert(QStringLiteral("model"), m_sources.systemName ? m_sources.systemName() : QString());
        return ResultSuccess(std::move(info));
    } catch (const std::exception &e) {
        return ResultFailure(
            GeneralFailure(QStringLiteral("Error getting device info: ") + QString::fromUtf8(e.what())));
    }
}

} // namespace tv
