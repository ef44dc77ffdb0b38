// The home screen's print status bar: the idle row with and without
// photos, today's pages, the quick sliders' values and where their changes
// go, the progress row of a watched job, and the cancel button against a
// printing channel the test answers; with screenshots of both rows.

#include "app/adjust/photo_edit_store.h"
#include "app/adjust/quick_effect_slider.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_statistics.h"
#include "app/printui/print_status_bar.h"
#include "app/printui/printer_service.h"
#include "fake_printing_host.h"
#include "screenshot_path.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;
using tv::channels::EncodableValue;

namespace tv {
namespace {

// The tests drive a real PrintStatusBar wired to real stores, a fake clock and a printing host
// whose answers they set. show() builds the bar from the fixture's services; a test then changes
// the edits, the progress or the host's answer and reads the child widgets. A job's state travels
// from the host through the monitor into PrintProgress and on to the bar, while edits and snacks
// come back as signals the fixture records. A changed answer is seen at the next poll, so a test
// advances the clock and settles the host before it looks.
ImageItem photo(const QString &id)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = u"/photos/"_s + id + u".jpg"_s;
    f.dimensions = QSizeF(300, 400);
    return ImageItem(std::move(f));
}

// Member order matters: the stores, the host and the progress come before what is built from them,
// and the bar comes after the services it points to, so it is destroyed before them.
class PrintStatusBarTest : public ::testing::Test
{
protected:
    // The language is global state that outlives a test, and most of the expected texts are
    // Hebrew.
    PrintStatusBarTest() { isEnglishNotifier().setValue(false); }

    // The bar for an event with these photos.
    PrintStatusBar &show(const QStringList &ids, std::optional<QString> selected = std::nullopt)
    {
        // Keeps the ids the store gave to the copies, in the order of the names passed in; the
        // tests look photos up through this list and not by name.
        for (const QString &id : ids)
            added << images.addCopyOf(photo(id), 1).id();
        // Holds plain pointers to fixture members. The statistics pointer is null once a test has
        // reset them.
        PrintStatusBarServices services;
        services.edits = &edits;
        services.images = &images;
        services.progress = &progress;
        services.printers = &printers;
        services.monitor = &monitor;
        services.statistics = statistics.get();
        services.clock = &clock;
        // Stands in for the question to the user. It reads the flag when it is asked, so a test
        // can change the answer after the bar is built.
        services.confirmCancel = [this](QWidget *) -> QCoro::Task<bool> { co_return confirms; };
        // Turns the test's name for a photo into its store id by position. This holds only if the
        // list was empty before this call; older ids in front would shift the match.
        if (selected)
            selected = added.at(ids.indexOf(*selected));
        bar = std::make_unique<PrintStatusBar>(
            PrintStatusBarLook {images.statistics(), u"v4.0 Ostra Edition"_s, selected}, nullptr, services);
        bar->resize(1400, PrintStatusBar::kHeight);
        bar->show();
        QObject::connect(bar.get(), &PrintStatusBar::edited, [this] { ++editedCount; });
        QObject::connect(bar.get(), &PrintStatusBar::snackShown,
                         [this](const QString &text, SnackStyle style) { snacks.emplace_back(text, style); });
        return *bar;
    }

    void screenshot(const QString &name)
    {
        const QString path = tv::testing::screenshotPath(name);
        EXPECT_TRUE(bar->grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }

    void cancel()
    {
        // The bar is passed as a parameter and not captured, so the pointer is copied into the
        // coroutine's own frame.
        auto cancelling = [](PrintStatusBar *bar) -> QCoro::Task<bool> {
            co_await bar->cancelPrint();
            co_return true;
        };
        ASSERT_TRUE(testing::awaitTask(cancelling(bar.get()), 10000));
    }

    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    FakeClock clock;
    ImageStore images {clock};
    QStringList added;
    PhotoEditStore edits;
    PrintProgress progress;
    testing::FakePrintingHost host;
    PrinterService printers {host.client(), &prefs};
    PrintQueueMonitor monitor {progress, host.client(), PrintQueueMonitor::JobActivity(), clock};
    // Held by pointer so that a test can drop the statistics and build a bar without any.
    std::unique_ptr<PrintStatistics> statistics = std::make_unique<PrintStatistics>(&prefs, clock);
    std::unique_ptr<PrintStatusBar> bar;
    bool confirms = true;
    int editedCount = 0;
    std::vector<std::pair<QString, SnackStyle>> snacks;
};

TEST_F(PrintStatusBarTest, IdleRowWithoutPhotosHasNoSlidersAndNoChipBeforeTheStatistics)
{
    // The statistics object exists but load() was never called, which is enough to keep the chip
    // hidden. isVisibleTo() asks about the widget's state within the bar, whether or not the
    // window itself is on screen.
    PrintStatusBar &shown = show({});
    EXPECT_FALSE(shown.showsProgress());
    EXPECT_TRUE(shown.idleRow()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.progressRow()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.quickSliders()->isVisibleTo(&shown));
    EXPECT_FALSE(shown.todayPages()->isVisibleTo(&shown)) << "the statistics are not loaded yet";
    EXPECT_EQ(shown.findChild<QLabel *>(u"statusVersion"_s)->text(), u"v4.0 Ostra Edition"_s);
}

TEST_F(PrintStatusBarTest, IdleRowWithPhotosAndTodaysPages)
{
    // Loads before recording, and does both before the bar is built, so the chip has its 7 pages
    // from the start.
    ASSERT_TRUE(testing::awaitTask([](PrintStatistics *s) -> QCoro::Task<bool> {
        co_await s->load();
        PrintJobMeta meta;
        co_await s->recordPrint(meta, 7, 0);
        co_return true;
    }(statistics.get())));
    PrintStatusBar &shown = show({u"a"_s, u"b"_s});
    EXPECT_TRUE(shown.quickSliders()->isVisibleTo(&shown));
    for (EffectType type : {EffectType::exposure, EffectType::contrast, EffectType::sharpness})
        EXPECT_NE(shown.quickSlider(type), nullptr);
    EXPECT_TRUE(shown.todayPages()->isVisibleTo(&shown));
    EXPECT_EQ(shown.todayPages()->text(), u"היום: 7 דפים"_s);
    screenshot(u"print_status_bar_idle.png"_s);

    // Without statistics at all, the chip takes no space either.
    statistics.reset();
    bar.reset();
    // No photos are added here, but the two from before are still in the store; what differs is
    // the missing statistics.
    PrintStatusBar &without = show({});
    EXPECT_FALSE(without.todayPages()->isVisibleTo(&without));
}

TEST_F(PrintStatusBarTest, QuickSliderValuesAndWhereTheirChangesGo)
{
    PrintStatusBar &shown = show({u"a"_s, u"b"_s, u"c"_s});
    // Only the third photo is changed. The bar passes over the two at 0 and shows 30; contrast is
    // untouched on all three and stays 0.
    edits.setEffect(added[2], EffectType::exposure, 30);
    EXPECT_DOUBLE_EQ(shown.quickSliderValue(EffectType::exposure), 30) << "the first photo off neutral";
    EXPECT_DOUBLE_EQ(shown.quickSlider(EffectType::exposure)->value(), 30) << "the slider follows the store";
    EXPECT_DOUBLE_EQ(shown.quickSliderValue(EffectType::contrast), 0);

    // With no photo selected the change goes to every photo, yet edited is sent once and not once
    // for each photo.
    shown.onQuickSliderChanged(EffectType::contrast, 0.4);
    for (const QString &id : added)
        EXPECT_DOUBLE_EQ(edits.effectsFor(id).valueOf(EffectType::contrast), 0.4) << id.toStdString();
    EXPECT_EQ(editedCount, 1);

    bar.reset();
    images.removeById(added[0]);
    images.removeById(added[1]);
    images.removeById(added[2]);
    // Without this the three removed ids would stay in front, and "b" at position 1 would be
    // matched to a photo that is gone.
    added.clear();
    edits.resetAll();
    PrintStatusBar &selected = show({u"a"_s, u"b"_s}, u"b"_s);
    selected.onQuickSliderChanged(EffectType::contrast, -0.2);
    EXPECT_DOUBLE_EQ(edits.effectsFor(added[1]).valueOf(EffectType::contrast), -0.2);
    EXPECT_DOUBLE_EQ(edits.effectsFor(added[0]).valueOf(EffectType::contrast), 0) << "only the selected photo";
    EXPECT_DOUBLE_EQ(selected.quickSliderValue(EffectType::contrast), -0.2);
}

TEST_F(PrintStatusBarTest, ProgressRowOfAWatchedJob)
{
    struct Row
    {
        const char *tag;
        int total;
        int done;
        bool cancelling;
        // A QProgressBar whose minimum and maximum are both 0 shows a busy animation. Otherwise
        // the scale is in thousandths: 3 of 4 pages is 750 of 1000.
        int maximum; // 0: indeterminate
        int value;
        QString text;
        bool button;
    };
    const std::vector<Row> rows {
        {"no page count", 0, 0, false, 0, 0, u"0 / 0 דפים"_s, true},
        {"3 of 4", 4, 3, false, 1000, 750, u"3 / 4 דפים"_s, true},
        {"cancelling", 4, 1, true, 0, 0, u"1 / 4 דפים"_s, false},
    };
    PrintStatusBar &shown = show({u"a"_s});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        progress.startPrinting(row.total);
        progress.setPrinted(row.done);
        // Cancelling turns the bar back to busy even though the page count is known, and hides the
        // button so that it cannot be pressed twice.
        if (row.cancelling)
            progress.markCancelling();
        EXPECT_TRUE(shown.progressRow()->isVisibleTo(&shown));
        EXPECT_FALSE(shown.idleRow()->isVisibleTo(&shown));
        EXPECT_EQ(shown.progressBar()->maximum(), row.maximum);
        // A busy bar has no meaningful position, so the value is checked only when there is a
        // scale.
        if (row.maximum > 0) {
            EXPECT_EQ(shown.progressBar()->value(), row.value);
        }
        EXPECT_EQ(shown.pagesText()->text(), row.text);
        EXPECT_EQ(shown.cancelButton()->isVisibleTo(&shown), row.button);
        if (row.total == 4 && !row.cancelling)
            screenshot(u"print_status_bar_printing.png"_s);
    }
    // The last row left the progress in its cancelling state; finishing brings back the idle row
    // from there too.
    progress.finish();
    EXPECT_TRUE(shown.idleRow()->isVisibleTo(&shown));
}

// A job the queue holds back says why, in the user's language with the
// queue's own words, and a job that did not print says what came out.
TEST_F(PrintStatusBarTest, AJobThatWaitsOrDidNotPrintSaysSoInTheUsersLanguage)
{
    // Sets the answer for the polls that follow; nothing changes in the bar until the monitor asks
    // again. The state is made a std::string because comparing two char pointers would compare
    // addresses and not text. Only "canceled" makes the job inactive.
    auto hostSays = [this](const char *state, int pages, bool stopped, const char *message) {
        host.answer("getActivePrintJobWindows",
                    EncodableValue(testing::channelMap({
                        {"active", EncodableValue(std::string(state) != "canceled")},
                        {"spooling", EncodableValue(false)},
                        {"pagesPrinted", EncodableValue(int32_t(pages))},
                        {"totalPages", EncodableValue(int32_t(3))},
                        {"known", EncodableValue(true)},
                        {"jobId", EncodableValue(int32_t(4))},
                        {"documentName", EncodableValue("TessaVora Print #1-4")},
                        {"jobPages", EncodableValue(int32_t(3))},
                        {"jobState", EncodableValue(state)},
                        {"pagesCompleted", EncodableValue(int32_t(pages))},
                        {"printerStopped", EncodableValue(stopped)},
                        {"printerStateMessage", EncodableValue(message)},
                    })));
    };
    hostSays("held", 0, false, "the printer reports a fault");
    PrintStatusBar &shown = show({});
    // The total of 3 pages is given here; settle() then lets the host's answer through before the
    // label is read.
    monitor.start(3, u"TV_Photo"_s);
    host.settle();
    ASSERT_TRUE(shown.jobStateText()->isVisibleTo(&shown));
    EXPECT_EQ(shown.jobStateText()->text(), u"המדפסת דיווחה על תקלה, מנסה שוב (the printer reports a fault)"_s);
    screenshot(u"status_bar_job_held_he.png"_s);

    // No poll happens between the switch and the checks, so the new texts come from the language
    // change alone.
    isEnglishNotifier().setValue(true);
    // The row made in Hebrew reads its fixed texts again at once.
    QStringList labels;
    for (const QLabel *label : shown.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(u"Printing"_s)) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(u"מדפיס"_s));
    EXPECT_EQ(shown.findChild<QPushButton *>(u"statusCancelPrint"_s)->text(), u"Cancel print"_s);
    // With the printer stopped the sentence blames the queue, and the host's own message follows
    // in brackets. One completed page also moves the count to 1 / 3.
    hostSays("pending", 1, true, "Paused");
    // One full interval on the fake clock makes the next poll due.
    clock.advance(PrintQueueMonitor::kPollInterval);
    host.settle();
    EXPECT_EQ(shown.jobStateText()->text(), u"The job is waiting: the print queue is stopped (Paused)"_s);
    EXPECT_EQ(shown.pagesText()->text(), u"1 / 3 pages"_s);
    screenshot(u"status_bar_job_waiting_en.png"_s);

    // The job is now inactive, so the watch ends and the progress row goes. The snack takes its
    // numbers from the job: 1 page completed of 3.
    hostSays("canceled", 1, false, "");
    clock.advance(PrintQueueMonitor::kPollInterval);
    host.settle();
    EXPECT_FALSE(shown.showsProgress());
    // The held and waiting states appeared only in the label; the end of the job is the first
    // thing to raise a snack.
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0], std::pair(u"The print was cancelled • 1 of 3 pages came out"_s, SnackStyle::error));
    // An ASSERT that fails above returns before this line; the fixture's constructor then sets the
    // language for the next test here.
    isEnglishNotifier().setValue(false);
}

TEST_F(PrintStatusBarTest, CancelAsksFirstAndTellsWhatTheHostFound)
{
    PrintStatusBar &shown = show({u"a"_s});
    host.answer("getActivePrintJobWindows",
                channels::EncodableValue(testing::channelMap({{"active", channels::EncodableValue(true)},
                                                              {"totalPages", channels::EncodableValue(int32_t(3))}})));

    // Keep printing: the job is left alone.
    monitor.start(3);
    // Declining stops before the host is called, so the job is not even marked as cancelling.
    confirms = false;
    cancel();
    EXPECT_EQ(host.callsOf("cancelPrintJobWindows"), 0);
    EXPECT_FALSE(progress.cancelling());

    // The host deleted the job: the watch goes on until it leaves.
    confirms = true;
    // True means the host deleted the job. The monitor keeps running because pages already sent
    // may still come out, and the button is hidden meanwhile.
    host.answer("cancelPrintJobWindows", channels::EncodableValue(true));
    cancel();
    EXPECT_TRUE(progress.cancelling());
    EXPECT_FALSE(shown.cancelButton()->isVisibleTo(&shown));
    EXPECT_TRUE(monitor.isRunning());
    // Exactly one snack so far, so the declined attempt raised none.
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.back(),
              std::pair(u"ההדפסה בוטלה. דפים שכבר נשלחו למדפסת עשויים עדיין לצאת"_s, SnackStyle::notice));

    // Nothing left to cancel: the watch ends at once.
    host.answer("cancelPrintJobWindows", channels::EncodableValue(false));
    monitor.start(3);
    cancel();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_FALSE(progress.active());
    EXPECT_TRUE(shown.idleRow()->isVisibleTo(&shown));
    ASSERT_EQ(snacks.size(), 2u);
    EXPECT_EQ(snacks.back(), std::pair(u"ההדפסה כבר הסתיימה"_s, SnackStyle::quiet));
    monitor.stop();
}

} // namespace
} // namespace tv
