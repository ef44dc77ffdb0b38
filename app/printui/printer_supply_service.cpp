/*
 * Keeps the latest supply reading of the printer named in the print preferences. Timer ticks, job
 * activity and the polling after a print all go through refresh, which lets one fetch run at a
 * time; refreshNow fetches, setReading decides what to keep, and changed tells the listeners. A
 * failed fetch does not erase the reading of the same printer but marks it unverified. Since the
 * service may be deleted while a coroutine waits, members are touched after an await only once a
 * QPointer has confirmed it still exists.
 */
#include "app/printui/printer_supply_service.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_prefs.h"

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tv {

namespace {

using channels::EncodableMap;
using channels::EncodableValue;

// Treats a missing key and a null value alike. The pointer leads into the map and is good only as
// long as the map is.
const EncodableValue *entry(const EncodableMap &map, const char *key)
{
    const auto it = map.find(EncodableValue(key));
    return it == map.end() || it->second.isNull() ? nullptr : &it->second;
}

// Values beyond the int range are clamped and fractions cut off, so 14.9 gives 14. Infinity and
// NaN give none, as NaN cannot be converted to int. A value of another type also gives none,
// whereas textOf reports a failure.
std::optional<int> numberOf(const EncodableMap &map, const char *key)
{
    const EncodableValue *value = entry(map, key);
    if (!value)
        return std::nullopt;
    if (value->isInteger())
        return int(std::clamp<int64_t>(value->longValue(), INT_MIN, INT_MAX));
    if (const double *real = value->getIf<double>(); real && std::isfinite(*real))
        return int(std::clamp(std::trunc(*real), double(INT_MIN), double(INT_MAX)));
    return std::nullopt;
}

Result<std::optional<QString>> textOf(const EncodableMap &map, const char *key)
{
    const EncodableValue *value = entry(map, key);
    if (!value)
        return ResultSuccess(std::optional<QString>());
    if (const std::string *text = value->getIf<std::string>())
        return ResultSuccess(std::optional<QString>(QString::fromStdString(*text)));
    return ResultFailure(GeneralFailure(QStringLiteral("\"%1\" is %2, not a text")
                                            .arg(QLatin1String(key), QString::fromStdString(debugString(*value)))));
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

// Only a name or message of the wrong type fails the reading; an unusable number just leaves its
// field empty.
Result<SupplyLevel> SupplyLevel::fromMap(const QString &printerName, const EncodableMap &map)
{
    const auto name = textOf(map, "name");
    if (!name.isSuccess())
        return ResultFailure(name.failure());
    const auto message = textOf(map, "message");
    if (!message.isSuccess())
        return ResultFailure(message.failure());
    SupplyLevel level;
    level.printerName = printerName;
    level.name = name.value();
    level.message = message.value();
    level.level = numberOf(map, "level");
    level.remaining = numberOf(map, "remaining");
    level.total = numberOf(map, "total");
    return ResultSuccess(level);
}

// Prefers the counted amount over the percentage: 30 of 200 gives 0.15 even if level says
// otherwise. The test on total prevents a division by zero, and the clamp absorbs a remaining
// count above the total or below zero.
std::optional<double> SupplyLevel::fraction() const
{
    if (remaining && total && *total > 0)
        return std::clamp(double(*remaining) / double(*total), 0.0, 1.0);
    if (level)
        return std::clamp(double(*level) / 100.0, 0.0, 1.0);
    return std::nullopt;
}

// At most 15 percent is low, so 30 of 200 is low and 31 is not. When no fraction can be formed, a
// bare count of 20 or less decides; with no numbers at all the supply is not low.
bool SupplyLevel::isLow() const
{
    if (const auto f = fraction())
        return *f <= 0.15;
    return remaining && *remaining <= 20;
}

PrinterSupplyService::PrinterSupplyService(std::shared_ptr<PrintingChannelClient> printing, Preferences &prefs,
                                           Clock &clock, QObject *parent)
    : QObject(parent)
    , m_printing(std::move(printing))
    , m_prefs(prefs)
    , m_clock(clock)
{
}

PrinterSupplyService::~PrinterSupplyService() = default;

bool PrinterSupplyService::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

QCoro::Task<> PrinterSupplyService::refresh(bool force)
{
    QPointer<PrinterSupplyService> self(this);
    if (m_inFlight) {
        // An ordinary request is content with the fetch under way. A forced one waits for it and
        // then fetches again, because the running fetch may have started before the event that
        // prompted the request.
        if (!force)
            co_return;
        co_await qCoro(this, &PrinterSupplyService::refreshEnded);
        // Several forced requests may wait for the same end. The first to resume sets the flag,
        // and the others leave because its fetch is fresh enough for them too.
        if (!self || m_inFlight)
            co_return;
    }
    m_inFlight = true;
    co_await refreshNow();
    if (!self)
        co_return;
    // Must be cleared before the signal, or the resumed waiters would see a fetch still running
    // and give up.
    m_inFlight = false;
    emit refreshEnded();
}

QCoro::Task<> PrinterSupplyService::refreshNow()
{
    QPointer<PrinterSupplyService> self(this);
    m_refreshing = true;
    const std::optional<QString> printer = currentPrinterName();
    if (printer) {
        std::optional<SupplyLevel> level = co_await fetchLevel(*printer);
        if (!self)
            co_return;
        setReading(std::move(level), printer);
    } else {
        setReading(std::nullopt, std::nullopt);
    }
    m_refreshing = false;
    emit changed();
}

QCoro::Task<std::optional<SupplyLevel>> PrinterSupplyService::fetchLevel(const QString &printerName)
{
    // The local copy keeps the client alive through the await even if the service is deleted
    // meanwhile; no member is used after it.
    auto printing = m_printing;
    const channels::ChannelReply reply = co_await printing->channel().invoke("getPrinterSupplyLevelsWindows",
                                                                             EncodableValue(printerName.toStdString()));
    auto failed = [&](const QString &why) {
        logLine(QStringLiteral("PrinterSupplyService: fetch failed for ") + printerName + QStringLiteral(": ") + why);
        return std::optional<SupplyLevel>();
    };
    if (reply.isError())
        co_return failed(QString::fromStdString(reply.error.code + ": " + reply.error.message));
    if (!reply.isValue())
        co_return failed(reply.isNotImplemented() ? QStringLiteral("not implemented by the host")
                                                  : QStringLiteral("no host answers"));
    // No value: the printer told nothing this time.
    if (reply.value.isNull())
        co_return std::nullopt;
    const EncodableMap *map = reply.value.getIf<EncodableMap>();
    if (!map)
        co_return failed(QString::fromStdString(debugString(reply.value)) + QStringLiteral(" is not a map"));
    Result<SupplyLevel> level = SupplyLevel::fromMap(printerName, *map);
    if (!level.isSuccess())
        co_return failed(level.failure().message);
    co_return level.value();
}

std::optional<QString> PrinterSupplyService::currentPrinterName() const
{
    // The printer the print preferences name comes first: the old setting
    // is written by nothing any more, so a value left from an old install
    // must not tie the reading to a printer no longer used.
    if (auto chosen = nonEmpty(PrintPrefs::load(m_prefs).lastPrinter))
        return chosen;
    return nonEmpty(PrintPrefs::readLastPrinterName(m_prefs));
}

void PrinterSupplyService::setReading(std::optional<SupplyLevel> reading, const std::optional<QString> &printerName)
{
    // Compared before m_lastPrinter is overwritten. If a fetch fails for the same printer, its old
    // reading stays; if the printer changed, the reading is dropped so that one printer's level is
    // not shown for another.
    const bool printerChanged = printerName != m_lastPrinter;
    m_lastPrinter = printerName;
    if (reading) {
        m_reading = std::move(reading);
        m_unverified = false;
        return;
    }
    m_unverified = true;
    if (printerChanged || !printerName)
        m_reading.reset();
}

void PrinterSupplyService::ensureAutoRefresh()
{
    // The timer is created once, so repeated calls add no second one, but each still asks for an
    // immediate refresh.
    if (!m_refreshTimer) {
        m_refreshTimer = m_clock.createTimer();
        m_refreshTimer->startRepeating(kRefreshInterval, [this] { refresh(); });
    }
    refresh();
}

void PrinterSupplyService::onJobActivity(bool finished)
{
    refresh(finished);
}

void PrinterSupplyService::pollAfterPrint()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    // The new number makes a step of an earlier run, still waiting in its refresh, stop when it
    // resumes. Without it two chains of steps would share the fields set below.
    ++m_pollRun;
    const auto now = m_clock.steadyNow();
    m_pollDeadline = now + kPollLimit;
    m_lastChange = now;
    m_lastRemaining = m_reading ? m_reading->remaining : std::nullopt;
    m_dropSeen = false;
    pollStep();
}

QCoro::Task<> PrinterSupplyService::pollStep()
{
    QPointer<PrinterSupplyService> self(this);
    const quint64 run = m_pollRun;
    // Returns at once if another fetch is running, in which case this step judges by the reading
    // already held.
    co_await refresh();
    if (!self || run != m_pollRun)
        co_return;
    const auto now = m_clock.steadyNow();
    const std::optional<int> remaining = m_reading ? m_reading->remaining : std::nullopt;
    // A missing count is neither a change nor a drop. Going from 18 to 17 is both, while a rise,
    // as after a refill, only restarts the quiet time.
    if (remaining && remaining != m_lastRemaining) {
        if (m_lastRemaining && *remaining < *m_lastRemaining)
            m_dropSeen = true;
        m_lastRemaining = remaining;
        m_lastChange = now;
    }
    const auto quiet = m_lastChange ? now - *m_lastChange : Clock::SteadyTime::duration::zero();
    // Polling ends at the overall limit, after a long enough quiet time, or after the separate
    // quiet time that applies once a drop was seen.
    if ((m_pollDeadline && now > *m_pollDeadline) || quiet >= kPollQuiet
        || (m_dropSeen && quiet >= kPollQuietAfterDrop)) {
        if (m_pollTimer)
            m_pollTimer->stop();
        co_return;
    }
    if (!m_pollTimer)
        m_pollTimer = m_clock.createTimer();
    // A single shot, started only after the refresh has ended, keeps the steps of a run from
    // overlapping when the host is slow.
    m_pollTimer->startSingleShot(kPollInterval, [this] { pollStep(); });
}

} // namespace tv
