/*
 * Keeps the running figures of one print event in memory and mirrors them into the preferences,
 * with the days and the job history stored as JSON text. load() fills the members from storage and
 * copes with lost or damaged keys. recordPrint(), correctPrint() and resetEvent() change the
 * members first, then call persist(), then emit changed(), and they return the outcome of the
 * save. The helpers at the top turn JSON into records and back: an absent value gives a default,
 * and a wrong one either does the same or throws WrongKind, which load() catches. The sums over
 * days are taken from m_daily, whose keys are local calendar dates.
 */
#include "app/printui/print_statistics.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "common/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

QString keyOf(const char *key)
{
    return QString::fromLatin1(key);
}

// A stored record with a value of the wrong kind: its reading stops there.
struct WrongKind
{
};

// An absent key and a JSON null look the same to the callers, which is how a null written by
// nullable() reads back as no value. The pointer leads into object and is good only as long as
// object lives.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Brings any JSON number into the qint64 range, since casting a double from outside it is
// undefined. 12.9 gives 12, -12.9 gives -12, and 1e30 gives the largest qint64.
qint64 truncated(const Json &number)
{
    if (number.is_number_integer()) {
        // The JSON parser keeps non-negative integers as unsigned, so ordinary counts and times
        // come this way. Without the limit, a value above the qint64 maximum would turn negative
        // in the cast.
        if (number.is_number_unsigned())
            return qint64(std::min<std::uint64_t>(number.get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
        return number.get<qint64>();
    }
    // NaN compares false with both limits below, so it has to be caught before them or it would
    // reach the cast.
    const double value = number.get<double>();
    if (std::isnan(value))
        return 0;
    // 2^63 is the first double past the range.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

// The fallback covers only an absent or null value. Anything else that is no number, even the text
// "5", throws and ends the reading of the enclosing list.
qint64 wholeOf(const Json &object, const char *key, qint64 fallback)
{
    const Json *value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        throw WrongKind();
    return truncated(*value);
}

double realOf(const Json &object, const char *key, double fallback)
{
    const Json *value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        throw WrongKind();
    return value->get<double>();
}

std::optional<QString> textOf(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw WrongKind();
    return QString::fromStdString(value->get<std::string>());
}

// Clamped rather than cast, so a stored 3000000000 becomes 2147483647 and does not wrap to a
// negative count.
int intOf(const Json &object, const char *key)
{
    return int(
        std::clamp<qint64>(wholeOf(object, key, 0), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

DailyPrintStats readDay(const Json &object)
{
    return {wholeOf(object, "pages", 0), wholeOf(object, "jobs", 0), realOf(object, "cost", 0)};
}

// Serves two ends: the order in which metaJson() writes the sides, and the sides readMeta() sets
// to 0 when no margins object is stored.
const char *const kSides[] = {"top", "right", "bottom", "left"};

// The names, counts and colour are strict and throw on a wrong kind. The margins and the cut grid
// fields are lenient: a wrong kind there falls back, and the job is kept.
PrintJobMeta readMeta(const Json &object)
{
    PrintJobMeta meta;
    meta.printerName = textOf(object, "printerName");
    meta.paperId = textOf(object, "paperId");
    meta.paperName = textOf(object, "paperName");
    meta.rows = intOf(object, "rows");
    meta.cols = intOf(object, "cols");
    const Json *margins = member(object, "marginsMm");
    // A stored object is taken as it is: sides that are no number are skipped and missing ones are
    // not filled in, so {"top": 3} gives a map with top alone. The four zeros are only for margins
    // that are absent or no object.
    if (margins && margins->is_object()) {
        for (auto it = margins->begin(); it != margins->end(); ++it) {
            if (it->is_number())
                meta.marginsMm.insert(QString::fromStdString(it.key()), it->get<double>());
        }
    } else {
        for (const char *side : kSides)
            meta.marginsMm.insert(QString::fromLatin1(side), 0.0);
    }
    meta.imagesCount = intOf(object, "imagesCount");
    meta.totalDuplicates = intOf(object, "totalDuplicates");
    const Json *show = member(object, "showCutGrid");
    meta.showCutGrid = show && show->is_boolean() && show->get<bool>();
    const Json *width = member(object, "cutGridWidthMm");
    meta.cutGridWidthMm = 0.1;
    if (width && width->is_number()) {
        meta.cutGridWidthMm = width->get<double>();
    } else if (width && width->is_string()) {
        // A width held as text counts as well, provided it parses to a finite number; otherwise
        // the 0.1 set above stays.
        const std::optional<double> parsed = num::parseDouble(width->get<std::string>());
        if (parsed && std::isfinite(*parsed))
            meta.cutGridWidthMm = *parsed;
    }
    meta.gridColor = textOf(object, "gridColor").value_or(u"darkGray"_s);
    return meta;
}

// The caller passes now in, so that entries without a time all get the same one within a single
// load.
PrintHistoryEntry readEntry(const Json &object, const QDateTime &now)
{
    PrintHistoryEntry entry;
    const Json *ts = member(object, "ts");
    if (ts && !ts->is_number())
        throw WrongKind();
    entry.ts = ts ? QDateTime::fromMSecsSinceEpoch(truncated(*ts)) : now;
    entry.pages = wholeOf(object, "pages", 0);
    entry.cost = realOf(object, "cost", 0);
    const Json *meta = member(object, "meta");
    if (meta && !meta->is_object())
        throw WrongKind();
    // An empty object still goes through readMeta(), so a job without meta gets the four zero
    // margins. A default PrintJobMeta would have an empty map instead.
    entry.meta = readMeta(meta ? *meta : Json::object());
    return entry;
}

Json nullable(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json metaJson(const PrintJobMeta &meta)
{
    Json margins = Json::object();
    // ordered_json keeps the order of insertion, so the known sides go in first; QMap alone would
    // give them alphabetically, bottom before top.
    for (const char *side : kSides) {
        const auto it = meta.marginsMm.constFind(QString::fromLatin1(side));
        if (it != meta.marginsMm.constEnd())
            margins[side] = *it;
    }
    // This sets the known sides a second time, with the same values. ordered_json leaves an
    // existing key in its place, so only further sides are appended.
    for (auto it = meta.marginsMm.constBegin(); it != meta.marginsMm.constEnd(); ++it)
        margins[it.key().toStdString()] = *it; // any further side, after the four
    Json object = Json::object();
    object["printerName"] = nullable(meta.printerName);
    object["paperId"] = nullable(meta.paperId);
    object["paperName"] = nullable(meta.paperName);
    object["rows"] = meta.rows;
    object["cols"] = meta.cols;
    object["marginsMm"] = std::move(margins);
    object["imagesCount"] = meta.imagesCount;
    object["totalDuplicates"] = meta.totalDuplicates;
    object["showCutGrid"] = meta.showCutGrid;
    object["cutGridWidthMm"] = meta.cutGridWidthMm;
    object["gridColor"] = meta.gridColor.toStdString();
    return object;
}

// Gives null for a missing or empty text and a discarded value for one that does not parse,
// because the last argument turns exceptions off. Both fail the is_object() and is_array() tests
// in load(), so damaged text reads as nothing stored.
Json parsedText(const Preferences &prefs, const char *key)
{
    const std::optional<QString> text = prefs.getString(keyOf(key));
    if (!text || text->isEmpty())
        return Json(nullptr);
    return Json::parse(text->toStdString(), nullptr, false);
}

} // namespace

QString dateKey(const QDate &date)
{
    return date.toString(u"yyyy-MM-dd"_s);
}

// The key must split into exactly three parts, so a leading minus already fails by count:
// "-5-01-01" gives four. Whether the day exists is left to QDate.
std::optional<QDate> parseDateKey(const QString &key)
{
    const QStringList parts = key.split(u'-');
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> n = num::parseInt<int>(parts[i].toStdString());
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Nothing is read here; that is left to load(). m_eventStart is initialised through now(), which
// uses m_clock, so m_clock must stay declared before it in the class. The clock is held by
// reference and has to outlive this object.
PrintStatistics::PrintStatistics(Preferences *prefs, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_clock(clock)
    , m_eventStart(now())
{
}

// Cut to whole milliseconds, the unit persist() stores, so a time held in memory equals the same
// time after a reload.
QDateTime PrintStatistics::now() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wallNow().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}

QCoro::Task<> PrintStatistics::load()
{
    const char *const eventKeys[]
        = {kEventStartKey, kEventPagesKey, kEventJobsKey, kEventDailyKey, kEventHistoryKey, kEventCostKey};
    // A null m_prefs makes this false, so load() returns inside the branch below and the rest of
    // it may use m_prefs without a test.
    const bool anythingStored = m_prefs
        && std::any_of(std::begin(eventKeys), std::end(eventKeys),
                       [this](const char *k) { return m_prefs->contains(keyOf(k)); });
    if (!anythingStored) {
        // The first start: the event begins now.
        const Result<> reset = co_await resetEvent();
        if (!reset.isSuccess())
            logLine("PrintStatistics: the new event could not be saved: "_L1 + reset.failure().message);
        // Set even when the save failed: the event then goes on in memory, and the next change
        // tries to save everything again. resetEvent() has already emitted changed(), but while
        // isLoaded() was still false, hence the second signal.
        m_loaded = true;
        emit changed();
        co_return;
    }

    m_daily.clear();
    const Json daily = parsedText(*m_prefs, kEventDailyKey);
    if (daily.is_object()) {
        try {
            for (auto it = daily.begin(); it != daily.end(); ++it) {
                // A day that is no object is skipped and the loop goes on. A wrong field inside a
                // day throws before insert() runs, so no half-read day gets in, and the loop ends
                // there.
                if (it->is_object())
                    m_daily.insert(QString::fromStdString(it.key()), readDay(*it));
            }
        } catch (const WrongKind &) {
            // The days read so far stay.
        }
    }

    m_history.clear();
    const Json history = parsedText(*m_prefs, kEventHistoryKey);
    if (history.is_array()) {
        const QDateTime loadTime = now();
        try {
            for (const Json &element : history) {
                if (element.is_object())
                    m_history.push_back(readEntry(element, loadTime));
            }
        } catch (const WrongKind &) {
            // The entries read so far stay.
        }
    }

    // A counter that is missing or unreadable is rebuilt from what the
    // other keys still hold; only the user's reset starts a new event.
    DailyPrintStats sum;
    // Needs m_daily filled first: with days of 10 and 20 pages, a missing page counter becomes 30.
    // A stored counter is taken even where it differs from this sum. Rebuilt values stay in memory
    // until the next persist().
    for (const DailyPrintStats &day : std::as_const(m_daily)) {
        sum.pages += day.pages;
        sum.jobs += day.jobs;
        sum.cost += day.cost;
    }
    const auto rebuilt = [](const char *key, const char *from) {
        logLine("PrintStatistics: "_L1 + QString::fromLatin1(key) + " was missing, rebuilt from "_L1
                + QString::fromLatin1(from));
    };

    if (const std::optional<qint64> pages = m_prefs->getInt(keyOf(kEventPagesKey))) {
        m_pagesPrinted = *pages;
    } else {
        m_pagesPrinted = sum.pages;
        rebuilt(kEventPagesKey, "the daily totals");
    }
    if (const std::optional<qint64> jobs = m_prefs->getInt(keyOf(kEventJobsKey))) {
        m_jobsCount = *jobs;
    } else {
        m_jobsCount = sum.jobs;
        rebuilt(kEventJobsKey, "the daily totals");
    }
    if (const std::optional<double> cost = m_prefs->getDouble(keyOf(kEventCostKey))) {
        m_totalCost = *cost;
    } else {
        m_totalCost = sum.cost;
        rebuilt(kEventCostKey, "the daily totals");
    }
    if (const std::optional<qint64> start = m_prefs->getInt(keyOf(kEventStartKey))) {
        m_eventStart = QDateTime::fromMSecsSinceEpoch(*start);
    } else {
        // Both sources are searched because the history holds only the latest jobs while the days
        // may reach further back. A day counts from its start, so a job at 09:30 together with its
        // day puts the event's start at the beginning of that day.
        std::optional<QDateTime> earliest;
        for (const PrintHistoryEntry &entry : m_history) {
            if (!earliest || entry.ts < *earliest)
                earliest = entry.ts;
        }
        for (auto it = m_daily.constBegin(); it != m_daily.constEnd(); ++it) {
            const std::optional<QDate> day = parseDateKey(it.key());
            if (day && (!earliest || day->startOfDay() < *earliest))
                earliest = day->startOfDay();
        }
        m_eventStart = earliest.value_or(now());
        rebuilt(kEventStartKey, "the oldest day and job");
    }

    m_loaded = true;
    emit changed();
}

QCoro::Task<Result<>> PrintStatistics::recordPrint(const PrintJobMeta &meta, qint64 pages, double cost)
{
    if (pages <= 0)
        co_return ResultSuccess();
    // Read once for both the day key and the history entry. Two readings could fall on either side
    // of midnight, and correctPrint(), which finds the day from the entry's time, would then lower
    // the wrong day.
    const QDateTime at = now();
    m_pagesPrinted += pages;
    m_jobsCount += 1;
    DailyPrintStats &day = m_daily[dateKey(at.date())];
    day.pages += pages;
    day.jobs += 1;
    day.cost += cost;
    m_totalCost += cost;
    m_history.push_back({at, pages, cost, meta});
    // Drops the oldest entries only; their pages and cost remain in the totals and the days. With
    // 501 entries, one goes.
    if (m_history.size() > std::size_t(kHistoryLimit))
        m_history.erase(m_history.begin(), m_history.end() - kHistoryLimit);
    const Result<> saved = persist();
    emit changed();
    co_return saved;
}

QCoro::Task<Result<>> PrintStatistics::correctPrint(const QDateTime &recordedAt, qint64 pagesOut)
{
    pagesOut = std::max<qint64>(pagesOut, 0);
    const qint64 at = recordedAt.toMSecsSinceEpoch();
    const auto entry = std::find_if(m_history.begin(), m_history.end(),
                                    [at](const PrintHistoryEntry &e) { return e.ts.toMSecsSinceEpoch() == at; });
    // This test also guards the division below: past it, entry->pages is greater than pagesOut,
    // which is at least 0, so it cannot be zero.
    if (entry == m_history.end() || pagesOut >= entry->pages)
        co_return ResultSuccess();
    const qint64 fewer = entry->pages - pagesOut;
    // The cost falls in proportion to the pages. For 10 pages at 5.0 of which 4 came out, fewer is
    // 6 and 3.0 is taken off, leaving 4 pages at 2.0.
    const double cost = entry->cost * double(fewer) / double(entry->pages);
    // The day of the recording, not today, since a correction may come after midnight.
    const QString key = dateKey(entry->ts.date());
    // Held at 0 because load() reads each key on its own, so a total may be smaller than the
    // history suggests.
    m_pagesPrinted = std::max<qint64>(0, m_pagesPrinted - fewer);
    m_totalCost = std::max(0.0, m_totalCost - cost);
    DailyPrintStats &day = m_daily[key];
    day.pages = std::max<qint64>(0, day.pages - fewer);
    day.cost = std::max(0.0, day.cost - cost);
    if (pagesOut == 0) {
        m_jobsCount = std::max<qint64>(0, m_jobsCount - 1);
        day.jobs = std::max<qint64>(0, day.jobs - 1);
        // Erasing invalidates entry, so the day's key and the cost were worked out before.
        m_history.erase(entry);
    } else {
        entry->pages = pagesOut;
        entry->cost -= cost;
    }
    const Result<> saved = persist();
    emit changed();
    co_return saved;
}

QCoro::Task<Result<>> PrintStatistics::resetEvent()
{
    m_eventStart = now();
    m_pagesPrinted = 0;
    m_jobsCount = 0;
    m_daily.clear();
    m_history.clear();
    m_totalCost = 0;
    const Result<> saved = persist();
    emit changed();
    co_return saved;
}

// Writes the whole state each time rather than the difference, so a save that succeeds also makes
// up for earlier ones that failed.
Result<> PrintStatistics::persist()
{
    Json daily = Json::object();
    for (auto it = m_daily.constBegin(); it != m_daily.constEnd(); ++it) {
        Json day = Json::object();
        day["pages"] = it->pages;
        day["jobs"] = it->jobs;
        day["cost"] = it->cost;
        daily[it.key().toStdString()] = std::move(day);
    }
    Json history = Json::array();
    for (const PrintHistoryEntry &entry : m_history) {
        Json object = Json::object();
        object["ts"] = entry.ts.toMSecsSinceEpoch();
        object["pages"] = entry.pages;
        object["cost"] = entry.cost;
        object["meta"] = metaJson(entry.meta);
        history.push_back(std::move(object));
    }

    // Every key is set before the one write, which replaces the whole file:
    // a crash keeps either all of the old state or all of the new.
    bool kept = m_prefs != nullptr;
    if (kept) {
        // Each call stands to the left of "&& kept", so it runs even after an earlier one has
        // failed; the other way round, the first failure would skip the remaining keys and the
        // flush.
        kept = m_prefs->setInt(keyOf(kEventStartKey), m_eventStart.toMSecsSinceEpoch());
        kept = m_prefs->setInt(keyOf(kEventPagesKey), m_pagesPrinted) && kept;
        kept = m_prefs->setInt(keyOf(kEventJobsKey), m_jobsCount) && kept;
        kept = m_prefs->setString(keyOf(kEventDailyKey), QString::fromStdString(daily.dump())) && kept;
        kept = m_prefs->setString(keyOf(kEventHistoryKey), QString::fromStdString(history.dump())) && kept;
        kept = m_prefs->setDouble(keyOf(kEventCostKey), m_totalCost) && kept;
        kept = m_prefs->flush() && kept;
    }
    if (!kept)
        return ResultFailure(GeneralFailure(tv::tr(u"לא ניתן לשמור את סטטיסטיקות ההדפסה"_s)));
    return ResultSuccess();
}

DailyPrintStats PrintStatistics::todayStats() const
{
    // value() gives zeros for a day without jobs and, unlike operator[], adds no empty day to the
    // map.
    return m_daily.value(dateKey(now().date()));
}

DailyPrintStats PrintStatistics::statsForLastDays(int n) const
{
    DailyPrintStats sum;
    if (n <= 0)
        return sum;
    // Calendar days, not 24-hour steps: a clock change keeps every day.
    const QDate today = now().date();
    // Today is one of the n days, hence n - 1: for 7 days on 2025-03-07 the first is 2025-03-01.
    // Both ends count. Keys that are no date, and days after today, are left out.
    const QDate first = today.addDays(-(n - 1));
    for (auto it = m_daily.constBegin(); it != m_daily.constEnd(); ++it) {
        const std::optional<QDate> day = parseDateKey(it.key());
        if (!day || *day < first || *day > today)
            continue;
        sum.pages += it->pages;
        sum.jobs += it->jobs;
        sum.cost += it->cost;
    }
    return sum;
}

} // namespace tv
