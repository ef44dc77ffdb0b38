// The rules of the camera-raw panel and the processing chip that need no
// photo: the tint cap, the coupling of sliders, and when the chip shows
// and what it counts (fake clock).

#include "app/adjust/lr_edits_panel.h"
#include "app/adjust/processing_chip.h"
#include "app/core/fake_clock.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"

#include <gtest/gtest.h>

#include <map>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Returns a reference into the shared slider table. The key has to be in it, as the lookup is not
// checked.
const LrSliderSpec &spec(const QString &key)
{
    return *lrSliderSpecsByKey().constFind(key);
}

// The rows cover the flat end below -100, points between the table's entries and the jump: just
// below zero the cap is 98, at zero it is 100. From -22 to -20 it rises from 97.6 to 98.
TEST(TintCap, FollowsTheTableAndJumpsAtZero)
{
    const struct
    {
        double temperature;
        double cap;
    } rows[] = {
        {-150, 13}, {-100, 13}, {-97.5, 15}, {-50, 62}, {-22, 97.6}, {-20, 98}, {-0.5, 98}, {0, 100}, {40, 100},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.temperature);
        EXPECT_NEAR(tintCapForTemperature(row.temperature), row.cap, 1e-9);
    }
}

// Compares the whole map, so an extra key fails as well as a wrong value. A temperature change
// writes the tint only when the cap lowers it, but a split writes all three. Splits stay at least
// 10 apart: a shadow split of 60 gives 70 and 80, while a midtone split of 30 lowers the shadow to
// 20 and leaves the highlight at 75.
TEST(CoupleSliders, WhatAChangeOfOneSliderWrites)
{
    const struct
    {
        const char *tag;
        std::map<QString, double> shown; // live values before the move
        QString key;
        double value;
        LrValues written;
    } rows[] = {
        {"cooling pulls a high tint down",
         {{u"IncrementalTint"_s, 80}},
         u"IncrementalTemperature"_s,
         -50,
         {{u"IncrementalTemperature"_s, -50}, {u"IncrementalTint"_s, 62}}},
        {"a tint under the cap stays",
         {{u"IncrementalTint"_s, 40}},
         u"IncrementalTemperature"_s,
         -50,
         {{u"IncrementalTemperature"_s, -50}}},
        {"the cap is whole: 97.6 allows 97",
         {{u"IncrementalTint"_s, 99}},
         u"IncrementalTemperature"_s,
         -22,
         {{u"IncrementalTemperature"_s, -22}, {u"IncrementalTint"_s, 97}}},
        {"a tint over the cap is written as the cap",
         {{u"IncrementalTemperature"_s, -60}},
         u"IncrementalTint"_s,
         90,
         {{u"IncrementalTint"_s, 51}}},
        {"a negative tint is never capped",
         {{u"IncrementalTemperature"_s, -100}},
         u"IncrementalTint"_s,
         -100,
         {{u"IncrementalTint"_s, -100}}},
        {"shadow split pushes the others up",
         {},
         u"ParametricShadowSplit"_s,
         60,
         {{u"ParametricShadowSplit"_s, 60}, {u"ParametricMidtoneSplit"_s, 70}, {u"ParametricHighlightSplit"_s, 80}}},
        {"highlight split pushes the others down",
         {},
         u"ParametricHighlightSplit"_s,
         35,
         {{u"ParametricShadowSplit"_s, 15}, {u"ParametricMidtoneSplit"_s, 25}, {u"ParametricHighlightSplit"_s, 35}}},
        {"midtone split pushes only the one below",
         {},
         u"ParametricMidtoneSplit"_s,
         30,
         {{u"ParametricShadowSplit"_s, 20}, {u"ParametricMidtoneSplit"_s, 30}, {u"ParametricHighlightSplit"_s, 75}}},
        {"any other key alone", {}, u"Exposure2012"_s, 1.25, {{u"Exposure2012"_s, 1.25}}},
    };
    FakeClock clock;
    ImageStore images {clock};
    LrLookService looks;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new state for each row, so live values shown for one do not carry over to the next.
        LrEditsPanelState state(looks, images, std::nullopt, clock);
        // With no photo a drag only shows its value: that is how the panel
        // comes to show these.
        for (const auto &[key, value] : row.shown)
            state.sliderChanged(spec(key), value);
        EXPECT_EQ(state.coupleSliders(spec(row.key), row.value), row.written);
    }
}

// Inputs for bakes that wait outside a batch: busy, with a count but no label or progress.
ProcessingChipInputs pending(int count)
{
    ProcessingChipInputs in;
    in.busy = true;
    in.pendingCount = count;
    return in;
}

// Inputs for a running batch. Without an argument the batch has not reported any progress.
ProcessingChipInputs batch(std::optional<BatchProgress> progress = std::nullopt)
{
    ProcessingChipInputs in;
    in.busy = true;
    in.batchRunning = true;
    in.label = u"x"_s;
    in.progress = progress;
    return in;
}

TEST(ProcessingChipState, ABatchShowsAtOnceALoneBakeAfterItsDelay)
{
    FakeClock clock;
    ProcessingChipState chip(clock);
    int redraws = 0;
    // Counts the redraws the state asks for by itself. Showing and hiding during syncTimer() asks
    // for none; only the delay running out does, since no caller is at hand then.
    chip.redraw = [&] { ++redraws; };

    chip.syncTimer(batch(BatchProgress {0, 1}));
    EXPECT_TRUE(chip.shown());
    EXPECT_EQ(chip.progress(), (BatchProgress {0, 1}));
    chip.syncTimer({});
    EXPECT_FALSE(chip.shown());

    // Baking that ends within 0.9 s never shows.
    chip.syncTimer(pending(1));
    clock.advance(899ms);
    // Going idle at 899 ms has to cancel the timer. The next 10 ms pass the 900 ms mark, where a
    // timer left running would show the chip.
    chip.syncTimer({});
    clock.advance(10ms);
    EXPECT_FALSE(chip.shown());
    EXPECT_EQ(redraws, 0);

    // Five waiting: shown after 0.9 s, and as they go the count says how
    // many of the five are done.
    chip.syncTimer(pending(5));
    clock.advance(899ms);
    EXPECT_FALSE(chip.shown());
    // A smaller count must not restart the delay, so the chip still appears 1 ms later, 900 ms
    // after the first call.
    chip.syncTimer(pending(4));
    clock.advance(1ms);
    EXPECT_TRUE(chip.shown());
    EXPECT_EQ(redraws, 1);
    chip.syncTimer(pending(2));
    // The highest count seen was 5 and 2 are left, so 3 of 5 are done.
    EXPECT_EQ(chip.progress(), (BatchProgress {3, 5}));
    // The batch clears the remembered peak. As it brings no progress of its own, the chip has none
    // to show, instead of the old 3 of 5.
    chip.syncTimer(batch());
    EXPECT_EQ(chip.peakPending(), 0) << "a batch counts for itself";
    EXPECT_FALSE(chip.progress());
}

TEST(ProcessingChipInputs, LabelFromTheBatchElseFromThePendingCount)
{
    // A service without links is enough here, since the label and the progress are set directly
    // and no photo is processed.
    LrLookService looks;
    EXPECT_FALSE(processingChipInputs(looks).busy);
    looks.beginProcessing(u"עריכה אוטומטית"_s);
    looks.reportProgress(1, 3);
    const ProcessingChipInputs in = processingChipInputs(looks);
    EXPECT_TRUE(in.busy);
    EXPECT_TRUE(in.batchRunning);
    EXPECT_EQ(in.label, u"עריכה אוטומטית"_s);
    EXPECT_EQ(in.progress, (BatchProgress {1, 3}));
    // Ends what beginProcessing() started; the service counts as busy until then.
    looks.endProcessing();
    EXPECT_FALSE(processingChipInputs(looks).busy);
}

} // namespace
} // namespace tv
