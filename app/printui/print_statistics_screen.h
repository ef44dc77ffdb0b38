#pragma once

// The event's print statistics as a page: four summary cards, a filter by
// calendar days, the daily totals and the recent jobs, and the export of
// the whole history as a CSV file into a folder the user picks. It only
// reads the statistics and rebuilds whenever they change.

#include "app/core/clock.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace tv {

class Preferences;
class PrintStatistics;
class TextLabel;

// First and last calendar day, both included.
struct DateRange
{
    QDate first;
    QDate last;

    bool contains(const QDate &day) const { return day >= first && day <= last; }
    friend bool operator==(const DateRange &, const DateRange &) = default;
};

// The quick filters: today, and the last 7 or 30 calendar days counted in
// days, not in 24-hour steps, so a clock change never adds or drops one.
DateRange lastDaysRange(const QDate &today, int days);

struct StatisticsCardLook
{
    QString title;
    QString pages;
    QString jobs;
    QString cost;
    friend bool operator==(const StatisticsCardLook &, const StatisticsCardLook &) = default;
};

struct StatisticsRowLook
{
    QString title;
    QString line;
    friend bool operator==(const StatisticsRowLook &, const StatisticsRowLook &) = default;
};

// What the page shows, in the current language.
struct PrintStatisticsLook
{
    QList<StatisticsCardLook> cards; // today, 7 days, 30 days, total
    QString filterLine;
    bool canClearFilter = false;
    QList<StatisticsRowLook> days; // newest first, at most days shown
    bool moreDays = false;
    QList<StatisticsRowLook> jobs; // newest first, at most jobs shown
    bool moreJobs = false;
    friend bool operator==(const PrintStatisticsLook &, const PrintStatisticsLook &) = default;
};

// What the page's own controls decide.
struct PrintStatisticsView
{
    static constexpr int kDaysStep = 30;
    static constexpr int kJobsStep = 50;

    std::optional<DateRange> filter;
    int daysShown = kDaysStep;
    int jobsShown = kJobsStep;
    QString currency = QStringLiteral("₪");
};

PrintStatisticsLook printStatisticsLook(const PrintStatistics &statistics, const PrintStatisticsView &view,
                                        const QDate &today);

class StatisticsCardRow;
class StatisticsRowList;

class PrintStatisticsScreen : public QWidget
{
    Q_OBJECT
public:
    // prefs gives the currency; the clock says what today is.
    PrintStatisticsScreen(PrintStatistics &statistics, const Preferences *prefs, Clock &clock = systemClock(),
                          QWidget *parent = nullptr);

    const PrintStatisticsLook &look() const { return m_look; }
    const PrintStatisticsView &view() const { return m_view; }
    // The last snack bar's text, for tests.
    const QString &lastMessage() const { return m_lastMessage; }

    // The filter buttons; each shows the first rows again.
    void filterLastDays(int days);
    void setFilter(const std::optional<DateRange> &filter);
    void showMoreDays();
    void loadMoreJobs();
    // The two-calendar dialog; a confirmed range becomes the filter.
    QCoro::Task<> chooseCustomRange();
    // The whole history into a folder the user picks.
    QCoro::Task<> exportCsv();

private:
    void buildWidgets();
    void rebuild();
    void retranslate();
    QDate today() const;
    void showMessage(const QString &text, bool error);
    std::optional<QString> exportFolder();

    PrintStatistics &m_statistics;
    Clock &m_clock;
    PrintStatisticsView m_view;
    PrintStatisticsLook m_look;
    QString m_lastMessage;

    TextLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_export = nullptr;
    StatisticsCardRow *m_cards = nullptr;
    TextLabel *m_filterHeading = nullptr;
    QList<QPushButton *> m_filterButtons; // today, 7, 30, custom, clear
    TextLabel *m_filterLine = nullptr;
    // A heading, its rows, the text standing in for no rows and the
    // button that shows more.
    struct RowSection
    {
        TextLabel *heading = nullptr;
        StatisticsRowList *rows = nullptr;
        TextLabel *empty = nullptr;
        QPushButton *more = nullptr;

        void setTexts(const QString &headingText, const QString &emptyText, const QString &moreText);
        void show(const QList<StatisticsRowLook> &looks, bool hasMore);
    };
    static RowSection addRowSection(QVBoxLayout *layout, QWidget *content, const char *section, const char *rowName);

    RowSection m_days;
    RowSection m_jobs;
};

} // namespace tv
