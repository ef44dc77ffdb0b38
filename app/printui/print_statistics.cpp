#include "app/printui/print_statistics.h"

#include "app/core/preferences.h"

namespace tv {

namespace {
const QString kStartKey = QStringLiteral("event_start_ts_v1");
const QString kPagesKey = QStringLiteral("event_pages_printed_v1");
const QString kJobsKey = QStringLiteral("event_jobs_count_v1");
const QString kCostKey = QStringLiteral("event_total_cost_v1");
} // namespace

PrintStatistics::PrintStatistics(Preferences *prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
}

void PrintStatistics::resetInMemory()
{
    m_eventStart = QDateTime::currentDateTime();
    m_counters = {};
    m_totalCost = 0;
}

QCoro::Task<> PrintStatistics::load()
{
    const auto start = m_prefs ? m_prefs->getInt(kStartKey) : std::nullopt;
    const auto pages = m_prefs ? m_prefs->getInt(kPagesKey) : std::nullopt;
    const auto jobs = m_prefs ? m_prefs->getInt(kJobsKey) : std::nullopt;
    if (start && pages && jobs) {
        m_eventStart = QDateTime::fromMSecsSinceEpoch(*start);
        m_counters = {*pages, *jobs};
        m_totalCost = m_prefs->getDouble(kCostKey).value_or(0);
    } else {
        resetInMemory();
    }
    m_loaded = true;
    emit changed();
    co_return;
}

QCoro::Task<> PrintStatistics::resetEvent()
{
    resetInMemory();
    if (m_prefs) {
        m_prefs->setInt(kStartKey, m_eventStart.toMSecsSinceEpoch());
        m_prefs->setInt(kPagesKey, 0);
        m_prefs->setInt(kJobsKey, 0);
        m_prefs->setDouble(kCostKey, 0);
    }
    emit changed();
    co_return;
}

} // namespace tv
