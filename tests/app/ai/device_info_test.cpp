/*
 * Builds the device info service from fixed sources in place of the real machine and checks the
 * map it returns, above all that the device id is derived from the machine id without showing it.
 */
#include "app/ai/service/device_info_service.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// The lambda keeps its own copy of the id, so the source does not depend on the argument's
// lifetime.
DeviceInfoService deviceWith(QByteArray machineId)
{
    return DeviceInfoService(DeviceInfoService::Sources {.machineId = [machineId] { return machineId; },
                                                         .hostName = [] { return u"photo-booth"_s; },
                                                         .systemVersion = [] { return u"12"_s; },
                                                         .systemName = [] { return u"Debian GNU/Linux 12"_s; }});
}

TEST(DeviceInfoService, TellsTheSystemAndAnIdOfItsOwn)
{
    // The id ends in a newline here but not in the comparison below, so the two agree only if
    // surrounding whitespace is dropped first.
    const Result<QMap<QString, QString>> info = deviceWith("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60\n").getDeviceInfo();
    ASSERT_TRUE(info.isSuccess());
    // QMap returns its keys sorted, so this list must stay in alphabetical order.
    EXPECT_EQ(info.value().keys(),
              (QStringList {u"deviceId"_s, u"deviceName"_s, u"model"_s, u"platform"_s, u"systemVersion"_s}));
    EXPECT_EQ(info.value().value(u"platform"_s), u"Linux"_s);
    EXPECT_EQ(info.value().value(u"deviceName"_s), u"photo-booth"_s);
    EXPECT_EQ(info.value().value(u"systemVersion"_s), u"12"_s);
    EXPECT_EQ(info.value().value(u"model"_s), u"Debian GNU/Linux 12"_s);

    const QString id = info.value().value(u"deviceId"_s);
    EXPECT_EQ(id.size(), 64);
    EXPECT_FALSE(id.contains(u"4f1c2a9e"_s));
    EXPECT_EQ(id, DeviceInfoService::appSpecificId("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f60")) << "the same for every run";
    // One digit differs at the end, so the whole machine id has to count.
    EXPECT_NE(id, DeviceInfoService::appSpecificId("4f1c2a9e8b7d4c3e9f0a1b2c3d4e5f61"));
}

TEST(DeviceInfoService, NoMachineIdGivesAnEmptyId)
{
    for (const QByteArray &machineId : {QByteArray(), QByteArray("  \n")}) {
        const Result<QMap<QString, QString>> info = deviceWith(machineId).getDeviceInfo();
        ASSERT_TRUE(info.isSuccess());
        // The fallback tells a missing key from one present with an empty value.
        EXPECT_EQ(info.value().value(u"deviceId"_s, u"absent"_s), QString());
    }
}

} // namespace
} // namespace tv
