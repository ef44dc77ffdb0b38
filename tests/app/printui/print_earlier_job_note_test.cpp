// The note under Print while an earlier job of this program waits or is
// held on the chosen queue: fed by the real job watch, polling a printing
// channel the test answers, on the fake clock.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_sidebar.h"
#include "app/printui/printer_service.h"

#include "fake_printing_host.h"
#include "support/test_env.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// One answer of the host about the job it sent last.
struct EarlierJob
{
    const char *state = "pending"; // the queue's jobState
    bool printerStopped = false;
    const char *reason = ""; // printerStateMessage
};

// Builds the host's whole answer from the few fields a row sets. The other values are derived to
// agree with the state: two pages in total while the job is active, and two completed only once it
// has printed.
channels::EncodableValue earlierJobMap(const EarlierJob &job, int id)
{
    using channels::EncodableValue;
    // Held as a std::string so that the comparisons below look at the text and not at pointer
    // addresses.
    const std::string state = job.state;
    const bool active = state == "pending" || state == "held" || state == "processing" || state == "stopped";
    return EncodableValue(testing::channelMap({
        {"active", EncodableValue(active)},
        {"spooling", EncodableValue(false)},
        {"pagesPrinted", EncodableValue(int32_t(0))},
        {"totalPages", EncodableValue(int32_t(active ? 2 : 0))},
        {"status", EncodableValue(int32_t(0))},
        {"known", EncodableValue(true)},
        {"jobId", EncodableValue(int32_t(id))},
        {"documentName", EncodableValue("TessaVora Print #1-" + std::to_string(id))},
        {"jobPages", EncodableValue(int32_t(2))},
        {"jobState", EncodableValue(state)},
        {"jobStateReasons", EncodableValue(channels::EncodableList {})},
        {"pagesCompleted", EncodableValue(int32_t(state == "completed" ? 2 : 0))},
        {"printerStopped", EncodableValue(job.printerStopped)},
        {"printerStateMessage", EncodableValue(std::string(job.reason))},
    }));
}

// Joins the fake host, the job watch and the sidebar on one fake clock. A test changes job, starts
// a print or advances the clock, and then reads the note from the panel.
class EarlierJobNoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using channels::EncodableValue;
        const auto entry = [](std::initializer_list<std::pair<const char *, EncodableValue>> entries) {
            return EncodableValue(testing::channelMap(entries));
        };
        // Two printers, so that a job can also be sent to a queue that is not the chosen one.
        host.answer("getPrintersWindows",
                    testing::channelList({entry({{"name", "TV_Photo"}, {"displayName", "TV_Photo"}}),
                                          entry({{"name", "TV_Other"}, {"displayName", "TV_Other"}})}));
        host.answer("getPrinterCapabilitiesWindows",
                    entry({{"supportedPaperSizes",
                            testing::channelList(
                                {entry({{"id", "4x6"}, {"name", "4x6"}, {"width", 102}, {"height", 152}})})}}));
        // The answer is built at each call from the current job and jobId, so changing those
        // fields is enough to change what the next poll hears. A value set with answer() would
        // stay as it was at setup.
        host.answerWith("getActivePrintJobWindows", [this](const channels::MethodCall &, channels::Reply reply) {
            reply.success(earlierJobMap(job, jobId));
        });

        PrintSidebarServices services;
        services.prefs = &prefs;
        services.printers = &printers;
        services.sizes = &sizes;
        services.clock = &clock;
        services.road = PrintRoadServices {&monitor, nullptr, nullptr};
        // Built after the host's answers are set, since a method with nothing set answers "not
        // implemented".
        panel = std::make_unique<PrintSidebar>(PrintSidebarLook::of({}, false), nullptr, services);
        panel->resize(PrintSidebar::kWidth, 1150);
        panel->show();
        // Lets the printer answers arrive, so the test can rely on a selected printer from its
        // start.
        settle();
    }
    // The language is shared by the whole program, so it goes back to Hebrew even when an
    // assertion ends the test early.
    void TearDown() override { isEnglishNotifier().setValue(false); }

    static void settle()
    {
        // One answer can lead to a further call that needs its own turn of the event loop, so the
        // host's settle is repeated.
        for (int i = 0; i < 4; ++i)
            testing::FakePrintingHost::settle();
    }
    void tick()
    {
        // Moves the fake clock by one poll interval, which makes a poll due without any real
        // waiting.
        clock.advance(PrintQueueMonitor::kPollInterval);
        settle();
    }
    // A new job of two pages, sent to printer: the host answers about it
    // from now on.
    void print(const QString &printer)
    {
        // The id changes before the watch starts, so the first answer it hears is already about
        // the new job.
        ++jobId;
        monitor.start(2, printer);
        settle();
    }
    QLabel *note() const { return panel->findChild<QLabel *>(u"printEarlierJobNote"_s); }

    testing::FakePrintingHost host;
    FakeClock clock;
    PrintProgress progress;
    PrintQueueMonitor monitor {progress, host.client(), nullptr, clock};
    Preferences prefs {QString::fromStdString(testing::makeTempDir("note") + "/prefs.json")};
    PrinterService printers {host.client(), &prefs};
    MagnetSizeManager sizes {&prefs};
    EarlierJob job;
    int jobId = 10;
    // Declared last, so it is destroyed first, while the services it holds pointers to still
    // exist.
    std::unique_ptr<PrintSidebar> panel;
};

TEST_F(EarlierJobNoteTest, SaysWhyTheEarlierJobWaitsOnTheChosenQueueInBothLanguages)
{
    ASSERT_NE(note(), nullptr);
    const auto &selected = panel->state().values().selectedPrinter;
    ASSERT_TRUE(selected);
    const QString chosen = selected->name;
    // Which printer was selected at startup is not assumed; the other queue is whichever of the
    // two was not.
    const QString other = chosen == u"TV_Photo"_s ? u"TV_Other"_s : u"TV_Photo"_s;
    EXPECT_FALSE(note()->isVisible()) << "no job yet";

    struct Row
    {
        const char *tag;
        EarlierJob job;
        bool english;
        QString shown; // empty: no note
    };
    // A printing job gives no note. A held one names a fault and adds the queue's own words in
    // brackets, and a stopped queue is reported even though the job is merely pending, with no
    // brackets because the reason is empty.
    const Row rows[] = {
        {"a job that prints", {"processing", false, ""}, false, {}},
        {"held by a fault, with the queue's words",
         {"held", false, "the ribbon is out"},
         false,
         u"עבודה קודמת עדיין ממתינה במדפסת זו: המדפסת דיווחה על תקלה, מנסה שוב (the ribbon is out)"_s},
        {"held, in English",
         {"held", false, "the ribbon is out"},
         true,
         u"An earlier job is still waiting on this printer: The printer reported a fault; trying again "
         "(the ribbon is out)"_s},
        {"on a stopped queue",
         {"pending", true, ""},
         false,
         u"עבודה קודמת עדיין ממתינה במדפסת זו: העבודה ממתינה: תור ההדפסה עצור"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        isEnglishNotifier().setValue(row.english);
        // Set before print(), because the watch asks the host as soon as it starts, without the
        // clock moving.
        job = row.job;
        print(chosen);
        EXPECT_EQ(note()->isVisible(), !row.shown.isEmpty());
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(note()->text(), row.shown);
        }
    }

    // The job waits on the other queue: nothing to say about this one.
    isEnglishNotifier().setValue(false);
    job = {"held", false, "the ribbon is out"};
    print(other);
    EXPECT_FALSE(note()->isVisible());

    // Back on the chosen queue, the note goes once the job has printed.
    print(chosen);
    ASSERT_TRUE(note()->isVisible());
    job = {"completed", false, ""};
    // The host's changed answer is heard only at the next poll, so the clock has to move one
    // interval.
    tick();
    EXPECT_FALSE(note()->isVisible());

    // A job no longer watched and never counted takes its note with it.
    job = {"held", false, "the ribbon is out"};
    print(chosen);
    ASSERT_TRUE(note()->isVisible());
    monitor.stop();
    // The clock stands still here, so the note goes because the watch stopped and not because of a
    // new poll.
    settle();
    EXPECT_FALSE(note()->isVisible());
}

} // namespace
} // namespace tv
