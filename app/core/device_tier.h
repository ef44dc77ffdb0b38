#pragma once

// The machine's class and the budgets that follow from it. Start-up asks
// the host for the installed memory once; everything else is a pure
// function of that memory and the processor count, read by any module at
// any time afterwards.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tv::channels {
class Messenger;
}

namespace tv {

enum class PerformanceTier { low, medium, high };

// "low", "medium", "high": what the log and stored values use.
QString performanceTierName(PerformanceTier tier);
// "PerformanceTier.low": the text form of the value.
QString toString(PerformanceTier tier);

// The two inputs of every device value.
struct DeviceProfile
{
    std::optional<int> installedRamMb; // as the host reported it; absent when it did not
    int processors = 1;
};

namespace device {
int estimateRamMb(int processors);
int deviceRamMb(const DeviceProfile &profile);
PerformanceTier performanceTier(const DeviceProfile &profile);
bool isLowResourceDevice(const DeviceProfile &profile);
int workerCount(const DeviceProfile &profile);
QString deviceTierLogLine(const DeviceProfile &profile);
QString deviceCapabilityLogLine(const DeviceProfile &profile);
} // namespace device

// Budgets by tier.
int imageCacheMaxEntries(PerformanceTier tier);
qint64 imageCacheMaxBytes(PerformanceTier tier);
qint64 diskCacheBudgetBytes(PerformanceTier tier);
int editorPreviewEdgePx(PerformanceTier tier);
int editorMaxEdgePx(PerformanceTier tier);

// Budgets by low-resource device (the look engine works with the same).
QString developStrength(bool lowResource); // "weak" or "strong"
int lookPreviewEdgePx(bool lowResource);
int lookPreviewLargeEdgePx(bool lowResource);
int maxParallelBakes(bool lowResource);

// The same values for this machine and run.
int processorCount();
DeviceProfile currentDeviceProfile();
int deviceRamMb();
int estimateRamMb();
PerformanceTier performanceTier();
bool isLowResourceDevice();
int workerCount();
int imageCacheMaxEntries();
qint64 imageCacheMaxBytes();
qint64 diskCacheBudgetBytes();
int editorPreviewEdgePx();
int editorMaxEdgePx();
int lookPreviewEdgePx();
int lookPreviewLargeEdgePx();
int maxParallelBakes();
QString deviceTierLogLine();
QString deviceCapabilityLogLine();

// Asks the host once per run ("getSystemInfo" on media_info_channel) and
// keeps "totalMemoryMb" when it is a positive integer. Every failure is
// silent: the estimate from the processors stands in.
QCoro::Task<> loadSystemInfo(channels::Messenger *messenger);

// Tests run start-up more than once per process; processors, when given,
// replaces the machine's count.
void resetDeviceStateForTesting(std::optional<int> processors = std::nullopt);

} // namespace tv
