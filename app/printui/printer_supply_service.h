#pragma once

// How much ribbon and paper the printer in use has left. The service asks
// the host for the reading of the current printer, keeps the last one,
// refreshes it every 120 seconds, when the print queue monitor sees pages
// go out, and every 8 seconds for a while after a print, and tells its
// listeners when a refresh ends. One refresh runs at a time.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "channels/encodable_value.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tv {

class Preferences;
class PrintingChannelClient;

// One reading of a printer's supply.
struct SupplyLevel
{
    QString printerName; // the printer it was asked for
    std::optional<QString> name;
    std::optional<int> level; // percent left
    std::optional<int> remaining; // prints left
    std::optional<int> total; // prints of a full supply
    std::optional<QString> message;

    friend bool operator==(const SupplyLevel &, const SupplyLevel &) = default;

    // The host's answer map; the printer is the one asked for, not the
    // map's own. Fails when name or message is there but not a text.
    static Result<SupplyLevel> fromMap(const QString &printerName, const channels::EncodableMap &map);

    // remaining / total, else level / 100, clamped to 0..1.
    std::optional<double> fraction() const;
    // At most 15 % left, or, without a fraction, at most 20 prints.
    bool isLow() const;
};

class PrinterSupplyService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshInterval {120};
    static constexpr std::chrono::seconds kPollInterval {8};
    static constexpr std::chrono::hours kPollLimit {1};
    // A run after a print ends this long after the last change, or sooner
    // once the count has dropped.
    static constexpr std::chrono::seconds kPollQuiet {300};
    static constexpr std::chrono::seconds kPollQuietAfterDrop {60};

    PrinterSupplyService(std::shared_ptr<PrintingChannelClient> printing, Preferences &prefs,
                         Clock &clock = systemClock(), QObject *parent = nullptr);
    ~PrinterSupplyService() override;

    const std::optional<SupplyLevel> &reading() const { return m_reading; }
    bool isRefreshing() const { return m_refreshing; }
    // The last refresh brought nothing and the reading is the last known.
    bool isUnverified() const { return m_unverified; }
    bool isPolling() const;

    // Refreshes unless one is running; forced, waits for the running one
    // and then refreshes (unless another started meanwhile).
    QCoro::Task<> refresh(bool force = false);
    QCoro::Task<> refreshNow();
    QCoro::Task<std::optional<SupplyLevel>> fetchLevel(const QString &printerName);
    // The print preferences' last printer, else the old
    // "printing.lastPrinterName" setting; none when neither names one.
    std::optional<QString> currentPrinterName() const;
    void setReading(std::optional<SupplyLevel> reading, const std::optional<QString> &printerName);

    // Starts the 120-second refresh once and refreshes now.
    void ensureAutoRefresh();
    // Pages came out (finished false) or the job left the queue (true).
    void onJobActivity(bool finished);
    std::function<void(bool finished)> jobActivityCallback()
    {
        return [this](bool finished) { onJobActivity(finished); };
    }
    // Starts (or restarts) the polling run after a print.
    void pollAfterPrint();
    QCoro::Task<> pollStep();

signals:
    // A refresh ended, with or without a reading.
    void changed();
    void refreshEnded();

private:
    std::shared_ptr<PrintingChannelClient> m_printing;
    Preferences &m_prefs;
    Clock &m_clock;
    std::optional<SupplyLevel> m_reading;
    bool m_refreshing = false;
    bool m_unverified = false;
    bool m_inFlight = false;
    std::unique_ptr<ClockTimer> m_refreshTimer;
    std::optional<QString> m_lastPrinter;

    std::unique_ptr<ClockTimer> m_pollTimer;
    quint64 m_pollRun = 0; // a newer run leaves the steps of the older alone
    std::optional<Clock::SteadyTime> m_pollDeadline;
    std::optional<Clock::SteadyTime> m_lastChange;
    std::optional<int> m_lastRemaining;
    bool m_dropSeen = false;
};

} // namespace tv
