// The statistics page over a store filled through recordPrint at fixed
// times: its cards and rows, the filters and their calendar days, the
// paging of days and jobs, the custom range dialog, the rebuild while open,
// the CSV export through the folder dialog, and screenshots.

#include "app/core/host_link.h"
#include "app/core/texts.h"
#include "app/printui/date_range_dialog.h"
#include "app/printui/print_statistics_csv.h"
#include "app/printui/print_statistics_screen.h"
#include "app/shell/app_dialogs.h"
#include "platform/plugins.h"

#include "screenshot_path.h"
#include "statistics_test_support.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::jobMeta;
using testing::localTime;

// A job row's title: the time, then the printer and the paper, each kept in
// its own reading order.
QString jobTitle(const QString &time, const QString &printer, const QString &paper)
{
    // U+2068 and U+2069 are Unicode's first strong isolate and its closing mark. The name between
    // them takes its direction from its own first strong letter, so a Latin printer name does not
    // disturb the order of the Hebrew line around it.
    const auto isolated = [](const QString &name) { return QChar(0x2068) + name + QChar(0x2069); };
    return time + u" • "_s + isolated(printer) + u" • "_s + isolated(paper);
}

// Stands in for the system's folder dialog. It returns the answer a test has set, without opening
// anything, and keeps the title and the number of calls for the test to check. An empty answer is
// what a cancelled dialog gives.
class AnsweringFolderPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &options) override
    {
        title = options.title;
        ++calls;
        return answer;
    }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }

    QString answer;
    QString title;
    int calls = 0;
};

// The page as the route makes it, with the folder dialog a test answers
// (or none, as on a machine without one).
class StatisticsScreenTest : public ::testing::Test
{
protected:
    // Sets up the process-wide state the page reads: the language and the host link with its
    // plugins. Without a picker the registry has no file dialog and the picker member stays null.
    explicit StatisticsScreenTest(bool withPicker = true)
    {
        isEnglishNotifier().setValue(false);
        if (withPicker) {
            auto owned = std::make_unique<AnsweringFolderPicker>();
            // The raw pointer is taken before the registry receives ownership, because the
            // unique_ptr is empty after the move. It stays usable as long as the registry keeps
            // this picker.
            picker = owned.get();
            plugins.setFilePicker(std::move(owned));
        }
        setHostLink({nullptr, &plugins, {}});
    }
    ~StatisticsScreenTest() override
    {
        // The link holds a pointer to this fixture's registry, so it is cleared here, while the
        // registry still exists: members are destroyed only after this body has run.
        setHostLink({});
        isEnglishNotifier().setValue(false);
    }

    // Builds a new page over the fixture's store and shows it. The page also gets the store's
    // clock, so "today" is the moment a test has set with recordAt or moveTo and not the real
    // date. A second call replaces the page of the first.
    PrintStatisticsScreen &open()
    {
        screen = std::make_unique<PrintStatisticsScreen>(*store.statistics, &store.prefs, store.clock);
        screen->resize(1100, 800);
        screen->show();
        return *screen;
    }

    // Finds a button by its object name and needs open() to have been called. An unknown name
    // gives null, so the names in the tests must match the page's.
    QPushButton *button(const char *name) const { return screen->findChild<QPushButton *>(QString::fromLatin1(name)); }

    QStringList jobTitles() const
    {
        QStringList titles;
        for (const StatisticsRowLook &row : screen->look().jobs)
            titles << row.title;
        return titles;
    }

    platform::PluginRegistry plugins;
    AnsweringFolderPicker *picker = nullptr;
    testing::StatisticsStore store {localTime(2026, 4, 1, 8, 0)};
    // Declared last and therefore destroyed first: the page refers to the store and its
    // preferences.
    std::unique_ptr<PrintStatisticsScreen> screen;
};

TEST_F(StatisticsScreenTest, CardsDaysAndJobsShowTheRecordedPrints)
{
    // Sums to follow on 10 May: today has 1 + 2 = 3 pages for 1.50 + 3.00 = 4.50. The last 7 days
    // add the job of the 5th, making 6 pages and 9.00. Thirty days back reach only 11 April, so
    // the job of 2 April is missing there too and counts just in the total of 11 pages and 19.00.
    store.recordAt(localTime(2026, 4, 2, 10, 0), 5, 10, jobMeta(u"DNP DS620"_s, u"10x15"_s, 2, 3));
    store.recordAt(localTime(2026, 5, 5, 9, 15), 3, 4.5, jobMeta(std::nullopt, std::nullopt, 1, 2));
    store.recordAt(localTime(2026, 5, 10, 8, 0), 1, 1.5, jobMeta(u"Mitsubishi"_s, u"15x20"_s, 3, 4));
    store.recordAt(localTime(2026, 5, 10, 9, 0), 2, 3, jobMeta(u"Mitsubishi"_s, u"15x20"_s, 3, 4));
    // Moves the clock past the last job, to the afternoon of the same day, so both jobs of the
    // 10th count as today.
    store.moveTo(localTime(2026, 5, 10, 15, 30));
    open();

    const PrintStatisticsLook &look = screen->look();
    const QList<StatisticsCardLook> cards {
        {u"היום"_s, u"דפים: 3"_s, u"עבודות: 2"_s, u"עלות: ₪4.50"_s},
        {u"7 ימים"_s, u"דפים: 6"_s, u"עבודות: 3"_s, u"עלות: ₪9.00"_s},
        {u"30 ימים"_s, u"דפים: 6"_s, u"עבודות: 3"_s, u"עלות: ₪9.00"_s},
        {u"סה״כ"_s, u"דפים: 11"_s, u"עבודות: 4"_s, u"עלות: ₪19.00"_s},
    };
    EXPECT_EQ(look.cards, cards);
    EXPECT_EQ(look.filterLine, u"ללא סינון"_s);
    EXPECT_FALSE(button("filterClear")->isVisible());

    // Days come newest first with one row per day that has jobs; days without any get no row. The
    // two jobs of the 10th share a row.
    const QList<StatisticsRowLook> days {
        {u"2026-05-10"_s, u"דפים: 3 • עבודות: 2 • עלות: ₪4.50"_s},
        {u"2026-05-05"_s, u"דפים: 3 • עבודות: 1 • עלות: ₪4.50"_s},
        {u"2026-04-02"_s, u"דפים: 5 • עבודות: 1 • עלות: ₪10.00"_s},
    };
    EXPECT_EQ(look.days, days);
    // Jobs are newest first as well. The job recorded without names shows the Hebrew for "unknown
    // printer" and "unknown paper" in their place. The layout is rows × columns as given to
    // jobMeta, which itself supplies the 4 images and 6 copies.
    const QList<StatisticsRowLook> jobs {
        {jobTitle(u"2026-05-10 09:00"_s, u"Mitsubishi"_s, u"15x20"_s),
         u"דפים: 2 • עלות: ₪3.00 • פריסה: 3×4 • תמונות: 4 • עותקים: 6"_s},
        {jobTitle(u"2026-05-10 08:00"_s, u"Mitsubishi"_s, u"15x20"_s),
         u"דפים: 1 • עלות: ₪1.50 • פריסה: 3×4 • תמונות: 4 • עותקים: 6"_s},
        {jobTitle(u"2026-05-05 09:15"_s, u"מדפסת לא ידועה"_s, u"נייר לא ידוע"_s),
         u"דפים: 3 • עלות: ₪4.50 • פריסה: 1×2 • תמונות: 4 • עותקים: 6"_s},
        {jobTitle(u"2026-04-02 10:00"_s, u"DNP DS620"_s, u"10x15"_s),
         u"דפים: 5 • עלות: ₪10.00 • פריסה: 2×3 • תמונות: 4 • עותקים: 6"_s},
    };
    EXPECT_EQ(look.jobs, jobs);
    EXPECT_FALSE(look.moreDays);
    EXPECT_FALSE(look.moreJobs);
    EXPECT_FALSE(screen->findChild<QWidget *>(u"noDays"_s)->isVisible());

    // The cards ignore the filter; the rows follow it.
    button("filterToday")->click();
    EXPECT_EQ(screen->look().cards, cards);
    EXPECT_EQ(screen->look().filterLine, u"מ-10.05.2026 עד 10.05.2026"_s);
    // Today is the first of the day rows, and its two jobs are the first two job rows.
    EXPECT_EQ(screen->look().days, days.mid(0, 1));
    EXPECT_EQ(screen->look().jobs, jobs.mid(0, 2));
    EXPECT_TRUE(button("filterClear")->isVisible());
    // Clearing must bring back the full list, not just empty the filter line.
    button("filterClear")->click();
    EXPECT_EQ(screen->look().jobs, jobs);
}

TEST_F(StatisticsScreenTest, AnEmptyStoreShowsZeroCardsAndItsTwoTexts)
{
    open();
    // The cards are present even without a single job, with zero written in the same form as other
    // amounts, two decimals and the currency sign.
    for (const StatisticsCardLook &card : screen->look().cards) {
        SCOPED_TRACE(card.title.toStdString());
        EXPECT_EQ(card.pages, u"דפים: 0"_s);
        EXPECT_EQ(card.cost, u"עלות: ₪0.00"_s);
    }
    EXPECT_TRUE(screen->look().days.isEmpty());
    EXPECT_TRUE(screen->look().jobs.isEmpty());
    const auto *noDays = screen->findChild<QLabel *>(u"noDays"_s);
    const auto *noJobs = screen->findChild<QLabel *>(u"noJobs"_s);
    EXPECT_TRUE(noDays->isVisible());
    EXPECT_EQ(noDays->text(), u"אין נתונים להצגה"_s);
    EXPECT_TRUE(noJobs->isVisible());
    EXPECT_EQ(noJobs->text(), u"אין היסטוריית עבודות"_s);
    EXPECT_FALSE(button("moreDays")->isVisible());
    EXPECT_FALSE(button("moreJobs")->isVisible());
}

TEST_F(StatisticsScreenTest, ThirtyOneDaysShowThirtyRowsUntilAskedForMore)
{
    // One job a day at noon from 1 April to 1 May. Newest first, the 30 rows of the first page
    // reach back to 2 April, so 1 April is the one day held back.
    for (int d = 0; d < 31; ++d)
        store.recordAt(localTime(2026, 4, 1, 12, 0).addDays(d), 1, 1);
    open();
    EXPECT_EQ(screen->look().days.size(), 30);
    EXPECT_EQ(screen->look().days.first().title, u"2026-05-01"_s);
    EXPECT_EQ(screen->look().days.last().title, u"2026-04-02"_s);
    ASSERT_TRUE(button("moreDays")->isVisible());
    // The label names the size of a page, not what is left: here a single day remains.
    EXPECT_EQ(button("moreDays")->text(), u"הצג עוד 30 ימים"_s);
    button("moreDays")->click();
    EXPECT_EQ(screen->look().days.size(), 31);
    EXPECT_EQ(screen->look().days.last().title, u"2026-04-01"_s);
    EXPECT_FALSE(button("moreDays")->isVisible());
}

TEST_F(StatisticsScreenTest, AFilterButtonShowsTheFirstFiftyJobsAgain)
{
    // Sixty jobs a minute apart, from 08:00 to 08:59, all fall on one day.
    for (int i = 0; i < 60; ++i)
        store.recordAt(localTime(2026, 5, 10, 8, 0).addSecs(60 * i), 1, 1);
    open();
    EXPECT_EQ(screen->look().jobs.size(), 50);
    ASSERT_TRUE(button("moreJobs")->isVisible());
    button("moreJobs")->click();
    EXPECT_EQ(screen->look().jobs.size(), 60);
    EXPECT_FALSE(button("moreJobs")->isVisible());

    // All 60 jobs lie within the seven days, so the drop back to 50 rows comes from the paging
    // being reset and not from the filter leaving jobs out.
    button("filter7Days")->click();
    EXPECT_EQ(screen->view().jobsShown, 50);
    EXPECT_EQ(screen->look().jobs.size(), 50);
    EXPECT_TRUE(button("moreJobs")->isVisible());
}

// Israel moves its clocks forward on Friday 27 March 2026: seven days back
// from Monday the 30th are the 24th to the 30th, not an hour into the 23rd.
TEST_F(StatisticsScreenTest, TheQuickFiltersCountCalendarDaysAcrossAClockChange)
{
    // A store of its own, since the fixture's clock starts on 1 April, after all of these jobs.
    testing::StatisticsStore march(localTime(2026, 3, 1, 8, 0));
    // Placed to catch counting in hours. Six times 24 hours before midnight of the 30th is 23:00
    // on the 23rd, because one day in between had 23 hours, and this job at 23:30 would then slip
    // in.
    march.recordAt(localTime(2026, 3, 23, 23, 30), 1, 1, jobMeta(u"day before"_s, {}));
    march.recordAt(localTime(2026, 3, 24, 0, 30), 1, 1, jobMeta(u"first day"_s, {}));
    march.recordAt(localTime(2026, 3, 30, 10, 0), 1, 1, jobMeta(u"today"_s, {}));
    PrintStatisticsScreen page(*march.statistics, &march.prefs, march.clock);
    // The page is never shown here: its look follows the filter all the same.
    page.filterLastDays(7);
    ASSERT_EQ(page.look().jobs.size(), 2);
    // Newest first, so the older of the two jobs, half an hour into the 24th, is at index 1.
    EXPECT_TRUE(page.look().jobs[1].title.contains(u"first day"_s));
    EXPECT_EQ(page.look().filterLine, u"מ-24.03.2026 עד 30.03.2026"_s);
}

TEST_F(StatisticsScreenTest, TheCustomRangeIncludesItsWholeLastDay)
{
    // Two jobs sit just inside the range of 3 to 5 May, at its first midnight and in its last
    // minute. Two lie outside: one on the day before, and one at the midnight that ends the range.
    store.recordAt(localTime(2026, 5, 2, 12, 0), 1, 1, jobMeta(u"before"_s, {}));
    store.recordAt(localTime(2026, 5, 3, 0, 0), 1, 1, jobMeta(u"first"_s, {}));
    store.recordAt(localTime(2026, 5, 5, 23, 59), 1, 1, jobMeta(u"last minute"_s, {}));
    store.recordAt(localTime(2026, 5, 6, 0, 0), 1, 1, jobMeta(u"next day"_s, {}));
    store.moveTo(localTime(2026, 5, 10, 15, 30));
    open();

    // The call returns while the dialog is still waiting for its answer, so the test can go on and
    // fill it in. What it returned is held until the test ends.
    auto choosing = screen->chooseCustomRange();
    QDialog *dialog = nullptr;
    // Waits until the active modal window is the range dialog, checked by its object name, before
    // looking for children in it.
    ASSERT_TRUE(testing::spinUntil([&] {
        dialog = qApp->activeModalWidget() ? qobject_cast<QDialog *>(qApp->activeModalWidget()) : nullptr;
        return dialog && dialog->objectName() == QLatin1String(kDateRangeDialog);
    }));
    auto *first = dialog->findChild<QCalendarWidget *>(QString::fromLatin1(kDateRangeFirst));
    auto *last = dialog->findChild<QCalendarWidget *>(QString::fromLatin1(kDateRangeLast));
    // No filter yet: today to today; the calendars end two years back and
    // at the end of next year.
    EXPECT_EQ(first->selectedDate(), QDate(2026, 5, 10));
    EXPECT_EQ(first->minimumDate(), QDate(2024, 1, 1));
    EXPECT_EQ(last->maximumDate(), QDate(2027, 12, 31));
    first->setSelectedDate(QDate(2026, 5, 3));
    last->setSelectedDate(QDate(2026, 5, 5));
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    // The filter is set only after the dialog has been answered and the waiting code has gone on,
    // so the click alone is not enough to check it.
    ASSERT_TRUE(testing::spinUntil([&] { return screen->view().filter.has_value(); }));

    EXPECT_EQ(screen->look().filterLine, u"מ-03.05.2026 עד 05.05.2026"_s);
    const QStringList titles = jobTitles();
    ASSERT_EQ(titles.size(), 2) << titles.join(u'\n').toStdString();
    EXPECT_TRUE(titles[0].startsWith(u"2026-05-05 23:59"_s));
    EXPECT_TRUE(titles[1].startsWith(u"2026-05-03 00:00"_s));
}

TEST_F(StatisticsScreenTest, CancellingTheCustomRangeKeepsTheFilter)
{
    store.moveTo(localTime(2026, 5, 10, 15, 30));
    open();
    // Seven days including today: 10 May less six days makes 4 May the first, the date expected in
    // the calendar below.
    screen->filterLastDays(7);
    auto choosing = screen->chooseCustomRange();
    QDialog *dialog = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        dialog = qobject_cast<QDialog *>(qApp->activeModalWidget());
        return dialog != nullptr;
    }));
    // The current filter comes pre-selected.
    EXPECT_EQ(dialog->findChild<QCalendarWidget *>(QString::fromLatin1(kDateRangeFirst))->selectedDate(),
              QDate(2026, 5, 4));
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogCancelButton))->click();
    ASSERT_TRUE(testing::spinUntil([&] { return !qApp->activeModalWidget(); }));
    // Gives the code that waited for the dialog a chance to run on, so that a filter wrongly
    // changed after cancelling would be seen by the next check.
    QApplication::processEvents();
    EXPECT_EQ(screen->view().filter, lastDaysRange(QDate(2026, 5, 10), 7));
}

TEST_F(StatisticsScreenTest, AJobRecordedWhileOpenShowsAtOnce)
{
    store.moveTo(localTime(2026, 5, 10, 9, 0));
    open();
    EXPECT_TRUE(screen->look().jobs.isEmpty());
    store.recordAt(localTime(2026, 5, 10, 9, 5), 4, 6, jobMeta(u"DNP"_s, u"10x15"_s));
    // No events are processed between recording and this check, so the page has to rebuild its
    // look within recordAt itself.
    ASSERT_EQ(screen->look().jobs.size(), 1);
    EXPECT_EQ(screen->look().cards[0].pages, u"דפים: 4"_s);
    EXPECT_EQ(screen->look().days.size(), 1);
    EXPECT_FALSE(screen->findChild<QWidget *>(u"noJobs"_s)->isVisible());
}

TEST_F(StatisticsScreenTest, TheCurrencyComesFromTheBillingPreferences)
{
    // Set before the page is opened. Without this preference the other tests see the amounts in ₪.
    ASSERT_TRUE(store.prefs.setString(u"billing_currency_v1"_s, u"$"_s));
    store.recordAt(localTime(2026, 5, 10, 9, 5), 1, 1.5);
    open();
    EXPECT_EQ(screen->look().cards[0].cost, u"עלות: $1.50"_s);
}

TEST_F(StatisticsScreenTest, ExportWritesTheWholeHistoryIntoThePickedFolder)
{
    store.recordAt(localTime(2026, 4, 2, 10, 0), 2, 1.5, jobMeta(u"DNP"_s, u"10x15"_s));
    store.recordAt(localTime(2026, 5, 10, 9, 0), 1, 1, jobMeta(u"DNP"_s, u"10x15"_s));
    store.moveTo(localTime(2026, 5, 10, 15, 30));
    open();
    // One day of filter hides the job of 2 April from the page, so an export that followed the
    // filter would lack a line.
    screen->filterLastDays(1); // the export ignores the filter
    picker->answer = QString::fromStdString(testing::makeTempDir("export"));
    button("statisticsExport")->click();
    // The export finishes after the click has returned, and the message is its last visible step,
    // so the file is looked at only once there is one.
    ASSERT_TRUE(testing::spinUntil([&] { return !screen->lastMessage().isEmpty(); }));

    // The name carries the minute from the page's clock, set to 15:30 above, not the time of
    // either job.
    const QString path = picker->answer + u"/print_stats_20260510_1530.csv"_s;
    EXPECT_EQ(picker->title, u"בחר תיקייה עבור CSV"_s);
    EXPECT_EQ(screen->lastMessage(), u"CSV נשמר: "_s + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), printStatisticsCsv(store.statistics->history()));
    // Makes the comparison above mean something: the history it was made from does hold both jobs.
    EXPECT_EQ(store.statistics->history().size(), 2u);
}

TEST_F(StatisticsScreenTest, ACancelledFolderDialogWritesAndSaysNothing)
{
    open();
    picker->answer.clear();
    auto exporting = screen->exportCsv();
    QApplication::processEvents();
    // Shows that the dialog was really asked. Without this, the empty message would also fit an
    // export that never started.
    EXPECT_EQ(picker->calls, 1);
    EXPECT_TRUE(screen->lastMessage().isEmpty());
}

TEST_F(StatisticsScreenTest, AFailedWriteShowsTheExportError)
{
    open();
    // A folder below an existing directory that was never made: the dialog is answered normally,
    // and it is the write that fails.
    picker->answer = QString::fromStdString(testing::makeTempDir("export")) + u"/no/such/folder"_s;
    auto exporting = screen->exportCsv();
    ASSERT_TRUE(testing::spinUntil([&] { return !screen->lastMessage().isEmpty(); }));
    EXPECT_TRUE(screen->lastMessage().startsWith(u"שגיאה בייצוא CSV: "_s)) << screen->lastMessage().toStdString();
    // The message must be longer than its fixed prefix, as a bare "error exporting CSV" would not
    // tell the user why.
    EXPECT_GT(screen->lastMessage().size(), QStringLiteral("שגיאה בייצוא CSV: ").size()) << "the reason follows";
}

// The same page and store with no file picker registered, so picker is null in these tests and
// must not be used.
class StatisticsScreenWithoutPickerTest : public StatisticsScreenTest
{
protected:
    StatisticsScreenWithoutPickerTest()
        : StatisticsScreenTest(false)
    {
    }
};

// Without a folder dialog the file goes to the desktop in HOME, else to
// HOME itself; without HOME nothing is written.
TEST_F(StatisticsScreenWithoutPickerTest, ExportFallsBackToTheDesktopThenHome)
{
    store.moveTo(localTime(2026, 5, 10, 15, 30));
    open();
    // HOME belongs to the whole process, so its value is kept and put back after the loop.
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = QString::fromStdString(testing::makeTempDir("home"));
    // The order of the rows matters: the last one expects nothing new to be said, which it checks
    // by finding the message of the row before it, with its folder b, still in place.
    const struct
    {
        const char *tag;
        QString home;
        bool desktop;
        QString expectedFolder;
    } rows[] = {
        {"desktop", home + u"/a"_s, true, home + u"/a/Desktop"_s},
        {"home", home + u"/b"_s, false, home + u"/b"_s},
        {"no home", QString(), false, QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // mkpath creates the parents too, so the first row gets both its home and the Desktop in
        // it, while the second gets a home without a Desktop.
        if (!row.home.isEmpty())
            QDir().mkpath(row.desktop ? row.home + u"/Desktop"_s : row.home);
        qputenv("HOME", row.home.toUtf8());
        auto exporting = screen->exportCsv();
        if (row.expectedFolder.isEmpty()) {
            QApplication::processEvents();
            EXPECT_EQ(screen->lastMessage(), u"CSV נשמר: "_s + home + u"/b/print_stats_20260510_1530.csv"_s)
                << "no new message";
            continue;
        }
        const QString path = row.expectedFolder + u"/print_stats_20260510_1530.csv"_s;
        // Waits for this row's own path, because the message of the previous row is still there
        // when the export begins.
        ASSERT_TRUE(testing::spinUntil([&] { return screen->lastMessage() == u"CSV נשמר: "_s + path; }))
            << screen->lastMessage().toStdString();
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    qputenv("HOME", savedHome);
}

TEST_F(StatisticsScreenTest, ScreenshotsInHebrewAndEnglish)
{
    const QString printers[] = {u"DNP DS620"_s, u"Mitsubishi CP-D90"_s, u"מדפסת הכניסה"_s};
    // The whole-number division i * 3 / 4 spreads twelve jobs over nine days, 1 to 9 May, with two
    // on some of them: i = 4 and i = 5 both give day 3. Half an hour more for each job puts the
    // last at 15:30 on the 9th, before the clock's 18:00. Pages run from 1 to 4 at 2.50 each.
    for (int i = 0; i < 12; ++i)
        store.recordAt(localTime(2026, 5, 1, 10, 0).addDays(i * 3 / 4).addSecs(i * 1800), 1 + i % 4, (1 + i % 4) * 2.5,
                       jobMeta(printers[i % 3], i % 2 ? u"10x15"_s : u"15x20"_s, 2, 3));
    store.moveTo(localTime(2026, 5, 9, 18, 0));
    for (const bool english : {false, true}) {
        isEnglishNotifier().setValue(english);
        // A new page for each language, built after the notifier is set; it replaces the page of
        // the pass before.
        open();
        // From 9 May this covers the 3rd to the 9th, so the pictures show a filter line and the
        // button to clear it.
        screen->filterLastDays(7);
        QApplication::processEvents();
        EXPECT_EQ(screen->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
        EXPECT_EQ(screen->look().cards[0].title, english ? u"Today"_s : u"היום"_s);
        const QString path
            = testing::screenshotPath(english ? u"statistics_english.png"_s : u"statistics_hebrew.png"_s);
        EXPECT_TRUE(screen->grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }
}

} // namespace
} // namespace tv
