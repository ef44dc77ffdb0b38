#pragma once

// What the AI web API is told about this computer. The machine id never
// leaves it raw (machine-id(5) asks for that): the service sends an
// application-specific hash of it instead.

#include "app/core/result.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace tv {

class DeviceInfoService
{
public:
    struct Sources
    {
        std::function<QByteArray()> machineId; // empty when the system has none
        std::function<QString()> hostName;
        std::function<QString()> systemVersion;
        std::function<QString()> systemName;
    };

    // The running system's values.
    DeviceInfoService();
    explicit DeviceInfoService(Sources sources);

    // "platform", "deviceName", "deviceId", "systemVersion", "model".
    Result<QMap<QString, QString>> getDeviceInfo() const;

    // HMAC-SHA256 of the machine id keyed with this application's own id, in
    // hexadecimal; empty for an empty machine id.
    static QString appSpecificId(const QByteArray &machineId);

private:
    Sources m_sources;
};

} // namespace tv
