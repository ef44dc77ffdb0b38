// The supply service against a printing channel the test answers and the
// fake clock: the reading kept or dropped on a failed refresh, the printer
// it asks for, one refresh at a time, the 120-second refresh and the polls
// after a print.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/printui/print_prefs.h"
#include "app/printui/printer_supply_service.h"
#include "support/test_env.h"

#include "fake_printing_host.h"

#include <gtest/gtest.h>

using namespace tv::channels;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Plays the printer's side of the supply service and checks what the service makes of each answer.
// SupplyLevel is tested alone first; the fixture then joins the service to a fake host, a fake
// clock and a preferences file in a temporary folder. script queues the answers that supplyMap
// builds, a refresh or poll asks for them, and host.settle has to run before the result is read. A
// held call stays open until the test answers it through host.held, which catches a refresh
// midway.
EncodableValue supplyMap(std::optional<int> remaining, std::optional<int> total = 400)
{
    EncodableMap map {{EncodableValue("printerName"), EncodableValue("ignored")}};
    if (remaining)
        map[EncodableValue("remaining")] = EncodableValue(int32_t(*remaining));
    if (total)
        map[EncodableValue("total")] = EncodableValue(int32_t(*total));
    map[EncodableValue("name")] = EncodableValue("Ribbon");
    map[EncodableValue("changeTimeMillis")] = EncodableValue(int64_t(1767225600000));
    return EncodableValue(map);
}

// When remaining and total give a fraction, the supply is low up to and including 15%: 60 / 400 =
// 0.15 is low, 61 / 400 = 0.1525 is not. Without a fraction, 20 prints or fewer are low.
TEST(SupplyLevel, FractionLowAndTheMapsValues)
{
    struct Row
    {
        const char *tag;
        std::optional<int> level, remaining, total;
        std::optional<double> fraction;
        bool low;
    };
    // A total of 0 is never divided by: the fraction stays empty and the count decides, so 5
    // prints read as low. A level above 100 is cut to 1.0, and with nothing known the supply is
    // not called low.
    const Row rows[] = {
        {"50 of 400", {}, 50, 400, 0.125, true},
        {"60 of 400 is at the bound", {}, 60, 400, 0.15, true},
        {"61 of 400", {}, 61, 400, 61.0 / 400, false},
        {"20 prints without a total", {}, 20, {}, {}, true},
        {"21 prints without a total", {}, 21, {}, {}, false},
        {"level 40", 40, {}, {}, 0.4, false},
        {"level 120 is full", 120, {}, {}, 1.0, false},
        {"a total of 0 gives no fraction", {}, 5, 0, {}, true},
        {"nothing known", {}, {}, {}, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        SupplyLevel s;
        s.level = row.level;
        s.remaining = row.remaining;
        s.total = row.total;
        EXPECT_EQ(s.fraction().has_value(), row.fraction.has_value());
        if (row.fraction && s.fraction()) {
            EXPECT_DOUBLE_EQ(*s.fraction(), *row.fraction);
        }
        EXPECT_EQ(s.isLow(), row.low);
    }

    // The numbers come as an int64, a double and a text. The first two are taken, 120.9 losing its
    // decimals to give 120, and the text leaves total empty without failing the read. The
    // printer's name is the one passed in, not the map's.
    EncodableMap map {{EncodableValue("printerName"), EncodableValue("other")},
                      {EncodableValue("level"), EncodableValue(int64_t(30))},
                      {EncodableValue("remaining"), EncodableValue(120.9)},
                      {EncodableValue("total"), EncodableValue("400")},
                      {EncodableValue("message"), EncodableValue("120/400")}};
    const Result<SupplyLevel> read = SupplyLevel::fromMap(u"Asked"_s, map);
    ASSERT_TRUE(read.isSuccess());
    EXPECT_EQ(read.value().printerName, u"Asked"_s);
    EXPECT_EQ(read.value().level, 30);
    EXPECT_EQ(read.value().remaining, 120);
    EXPECT_EQ(read.value().total, std::nullopt) << "a text is not a number";
    EXPECT_EQ(read.value().message, u"120/400"_s);
    EXPECT_EQ(read.value().name, std::nullopt);
    // A name of the wrong type fails the whole read, while the wrongly typed total was merely left
    // out.
    map[EncodableValue("name")] = EncodableValue(int32_t(3));
    EXPECT_FALSE(SupplyLevel::fromMap(u"Asked"_s, map).isSuccess());
}

class SupplyServiceTest : public ::testing::Test
{
protected:
    // The service takes the host's client, prefs and clock in its constructor, so it has to be
    // declared after them; it is then also destroyed before them.
    tv::testing::FakePrintingHost host;
    FakeClock clock;
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("supply") + "/prefs.json")};
    PrinterSupplyService service {host.client(), prefs, clock};
    int changes = 0;

    void SetUp() override
    {
        QObject::connect(&service, &PrinterSupplyService::changed, [this] { ++changes; });
        usePrinter("TV_Photo");
    }

    void usePrinter(const QString &name)
    {
        PrintPrefs p;
        p.lastPrinter = name;
        ASSERT_TRUE(PrintPrefs::save(prefs, p).isSuccess());
    }

    // The host answers these remaining counts in turn, the last from then on.
    void script(std::vector<std::optional<int>> counts)
    {
        // The handler outlives this call, so it shares ownership of the counts and the position.
        // Calling script again starts from the first count. counts needs at least one entry, as
        // size() - 1 wraps round for none.
        auto shared = std::make_shared<std::vector<std::optional<int>>>(std::move(counts));
        auto next = std::make_shared<size_t>(0);
        host.answerWith("getPrinterSupplyLevelsWindows", [shared, next](const MethodCall &, Reply reply) {
            const auto &count = (*shared)[std::min(*next, shared->size() - 1)];
            ++*next;
            // An empty count is answered as a success with a null value, which the service treats
            // as a failed refresh; error replies go through host.fail instead.
            reply.success(count ? supplyMap(*count) : EncodableValue());
        });
    }

    int fetches() const { return host.callsOf("getPrinterSupplyLevelsWindows"); }
    void refreshAndSettle(bool force = false)
    {
        service.refresh(force);
        host.settle();
    }
    void advance(std::chrono::seconds s)
    {
        clock.advance(s);
        host.settle();
    }
};

TEST_F(SupplyServiceTest, AFailedRefreshKeepsTheReadingOfTheSamePrinterOnly)
{
    script({120, std::nullopt});
    refreshAndSettle();
    ASSERT_TRUE(service.reading());
    EXPECT_EQ(service.reading()->remaining, 120);
    EXPECT_EQ(service.reading()->printerName, u"TV_Photo"_s);
    EXPECT_FALSE(service.isUnverified());
    EXPECT_EQ(host.calls.back().arguments, EncodableValue("TV_Photo")) << "the name itself, not a map";

    refreshAndSettle();
    ASSERT_TRUE(service.reading()) << "kept, marked unverified";
    EXPECT_TRUE(service.isUnverified());

    host.fail("getPrinterSupplyLevelsWindows", "PRINTER_ERROR", "down");
    refreshAndSettle();
    EXPECT_TRUE(service.reading());
    EXPECT_TRUE(service.isUnverified());

    usePrinter("TV_Other");
    refreshAndSettle();
    EXPECT_FALSE(service.reading()) << "another printer's failure drops it at once";
    EXPECT_TRUE(service.isUnverified());
    // Counted since SetUp, so saving the printer twice added nothing: the four are the reading,
    // the null answer and the two errors.
    EXPECT_EQ(changes, 4) << "each refresh tells once, at its end";
}

TEST_F(SupplyServiceTest, ThePrintPreferencesPrinterWinsOverTheOldSetting)
{
    script({120});
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLegacyLastPrinterKey), u"Old_Install_Printer"_s));
    EXPECT_EQ(service.currentPrinterName(), u"TV_Photo"_s);

    ASSERT_TRUE(PrintPrefs::save(prefs, PrintPrefs {}).isSuccess());
    EXPECT_EQ(service.currentPrinterName(), u"Old_Install_Printer"_s) << "used only when no printer is named";

    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kLegacyLastPrinterKey)));
    EXPECT_EQ(service.currentPrinterName(), std::nullopt);
    refreshAndSettle();
    // With no printer to ask for, the refresh ends before the channel is used, yet the state still
    // turns unverified.
    EXPECT_EQ(fetches(), 0);
    EXPECT_FALSE(service.reading());
    EXPECT_TRUE(service.isUnverified());
}

TEST_F(SupplyServiceTest, AForcedRefreshWaitsForTheRunningOne)
{
    host.hold("getPrinterSupplyLevelsWindows");
    service.refresh();
    host.settle();
    ASSERT_EQ(host.held.size(), 1u);
    EXPECT_TRUE(service.isRefreshing());

    service.refresh(); // dropped
    service.refresh(true); // waits
    service.refresh(true); // waits too, but finds the first waiter's refresh running
    host.settle();
    EXPECT_EQ(host.held.size(), 1u) << "nothing new while one runs";

    host.held[0]->success(supplyMap(120));
    host.settle();
    ASSERT_EQ(host.held.size(), 2u) << "one forced refresh followed";
    host.held[1]->success(supplyMap(119));
    host.settle();
    EXPECT_EQ(host.held.size(), 2u);
    EXPECT_EQ(service.reading()->remaining, 119);
    EXPECT_FALSE(service.isRefreshing());
}

TEST_F(SupplyServiceTest, RefreshesEvery120SecondsWithOneTimer)
{
    script({120});
    service.ensureAutoRefresh();
    host.settle();
    EXPECT_EQ(fetches(), 1);
    service.ensureAutoRefresh();
    host.settle();
    EXPECT_EQ(fetches(), 2) << "a second chip refreshes again";
    // 119 s and then 1 s close in on the 120 s mark: no fetch before it and exactly one at it,
    // where two timers would give two.
    advance(119s);
    EXPECT_EQ(fetches(), 2);
    advance(1s);
    EXPECT_EQ(fetches(), 3) << "one timer, not two";
    advance(120s);
    EXPECT_EQ(fetches(), 4);
}

TEST_F(SupplyServiceTest, PollsAfterAPrintUntilQuiet)
{
    struct Row
    {
        const char *tag;
        std::vector<std::optional<int>> counts; // per poll, the first at the print
        int polls; // polls in the whole run
    };
    // With a poll every 8 s and the first at the print itself, a run ending at t seconds makes t /
    // 8 + 1 polls: 80 s gives 11, 304 s gives 39. The rise is seen at 16 s, so quiet is reached at
    // 316 s and the next poll, at 320 s, is the 41st.
    const Row rows[] = {
        // 300 at 0 s and 8 s, 298 from 16 s: the run stops at the first poll
        // at least 60 s after the drop, at 80 s.
        {"a drop ends it 60 s later", {300, 300, 298}, 11},
        // No change: the first poll at least 300 s after the print, at 304 s.
        {"no change ends it after 300 s", {300}, 39},
        // A rise is a change but not a drop.
        {"a fresh ribbon restarts the quiet time", {300, 300, 400}, 41},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        script(row.counts);
        const int before = fetches();
        service.pollAfterPrint();
        host.settle();
        // 100 steps are 800 s, well past the longest run of 320 s, so a run that never stops fails
        // below instead of looping forever. Going one interval at a time lets each poll be
        // answered before the next is due.
        for (int i = 0; i < 100 && service.isPolling(); ++i)
            advance(PrinterSupplyService::kPollInterval);
        EXPECT_FALSE(service.isPolling());
        EXPECT_EQ(fetches() - before, row.polls);
    }
}

TEST_F(SupplyServiceTest, ASecondPrintRestartsTheRun)
{
    script({300, 300, 298});
    service.pollAfterPrint();
    host.settle();
    advance(8s);
    advance(8s); // the drop
    advance(8s);
    // Four fetches so far, at 0, 8, 16 and 24 s. Were the old drop carried over, the run would end
    // at 80 s after 8 more polls, not 39.
    const int before = fetches();
    service.pollAfterPrint(); // its remaining (298) is the new start; no drop seen yet
    host.settle();
    for (int i = 0; i < 100 && service.isPolling(); ++i)
        advance(PrinterSupplyService::kPollInterval);
    EXPECT_EQ(fetches() - before, 39) << "a run without a change lasts 300 s again";
}

TEST_F(SupplyServiceTest, JobActivityRefreshesAndForcesWhenTheJobIsGone)
{
    host.hold("getPrinterSupplyLevelsWindows");
    auto activity = service.jobActivityCallback();
    activity(false);
    host.settle();
    activity(false); // dropped: one is running
    activity(true); // waits for it
    host.settle();
    ASSERT_EQ(host.held.size(), 1u);
    host.held[0]->success(supplyMap(120));
    host.settle();
    EXPECT_EQ(host.held.size(), 2u);
    host.held[1]->success(supplyMap(118));
    host.settle();
    EXPECT_EQ(service.reading()->remaining, 118);
}

} // namespace
} // namespace tv
