// The model loader's mechanics on tiny models made here: the block's
// running sum, the ranges, optional sections and the three kinds of failure.

#include "app/looks/engine/develop_model.h"

#include <QByteArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace tv::develop {
namespace {

using nlohmann::json;

// Packs the words as the loader expects them: low byte first, then zlib, then base64. The word 258
// becomes the bytes 2 and 1.
std::string blockOf(const std::vector<std::uint16_t> &words)
{
    QByteArray raw;
    for (const std::uint16_t w : words) {
        raw.append(static_cast<char>(w & 0xFF));
        raw.append(static_cast<char>(w >> 8));
    }
    // compress2 takes the buffer's capacity in size and leaves the packed length there, so the
    // buffer starts at the worst case and is cut down afterwards.
    uLongf size = compressBound(raw.size());
    QByteArray packed(static_cast<qsizetype>(size), '\0');
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                        reinterpret_cast<const Bytef *>(raw.constData()), raw.size(), 6),
              Z_OK);
    packed.resize(static_cast<qsizetype>(size));
    return packed.toBase64().toStdString();
}

// 300 values in one range 0..65535 (value = code), the smallest index the
// required sections accept: one tone curve at 0, an empty "calib" and an
// hsm grid of two values with "dh" at 257.
struct TinyModel
{
    // The tone curve takes 257 values, 0 to 256, so the hsm grid starts right behind it at 257.
    // Its length is hues * sats * vals = 1 * 2 * 1 = 2. A row of "q" holds first index, end index
    // (not included), low and high.
    json index = {
        {"tone", {{"Exposure2012", {{"1.0", 0}}}}},
        {"calib", json::object()},
        {"hsm",
         {{"hues", 1},
          {"sats", {0.0, 1.0}},
          {"vals", {0.5}},
          {"tables", {{"Saturation", {{"-100.0", {{"ss", 257}}}}}}}}},
        {"q", {{0, 300, 0.0, 65535.0}}},
    };
    // The words are differences that the loader sums up, so 300 ones become the codes 1 to 300,
    // and values[i] is i + 1 unless a test changes the words or the ranges.
    std::vector<std::uint16_t> words = std::vector<std::uint16_t>(300, 1);

    // Index and words are encoded anew on each call, so a test changes the fields first and then
    // loads. Callers that only want the model can leave the error out.
    std::shared_ptr<const DevelopModel> load(DevelopModelError *error = nullptr) const
    {
        DevelopModelError ignored;
        return DevelopModel::decode(index.dump(), blockOf(words), error ? error : &ignored);
    }
};

TEST(DevelopModelLoader, RunningSumWrapsAndRunsAcrossRanges)
{
    TinyModel tiny;
    tiny.words = std::vector<std::uint16_t>(300, 0);
    tiny.words[0] = 65535;
    tiny.words[1] = 2; // 65535 + 2 wraps to 1
    tiny.words[2] = 1;
    tiny.words[10] = 5; // second range starts at 10: the sum is not reset
    // Both ranges have the same scale, so the values show the bare codes. The sum stands at 2 from
    // index 2 to 9, and the 5 at index 10 makes it 7; a sum restarted there would give 5.
    tiny.index["q"] = {{0, 10, 0.0, 65535.0}, {10, 300, 0.0, 65535.0}};
    const auto model = tiny.load();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->values[0], 65535.0f);
    EXPECT_EQ(model->values[1], 1.0f);
    EXPECT_EQ(model->values[2], 2.0f);
    EXPECT_EQ(model->values[9], 2.0f);
    EXPECT_EQ(model->values[10], 7.0f);
    EXPECT_EQ(model->values.size(), 300u);
    // 300 words of two bytes each.
    EXPECT_EQ(model->inflatedBytes, 600u);
}

TEST(DevelopModelLoader, RangesScaleCodesLeaveGapsAtZeroAndHoldConstants)
{
    TinyModel tiny;
    // The first range ends before index 4, and indexes 4 and 5 belong to no range, so they read 0
    // although their codes are 5 and 6. Where low equals high, the codes 7 and 8 have no effect.
    tiny.index["q"] = {{0, 4, -1.0, 1.0}, {6, 8, 2.5, 2.5}, {8, 300, 0.0, 65535.0}};
    const auto model = tiny.load();
    ASSERT_TRUE(model);
    // Codes 1, 2, 3, 4 between -1 and 1.
    EXPECT_FLOAT_EQ(model->values[0], static_cast<float>(-1 + 1 * 2.0 / 65535));
    EXPECT_FLOAT_EQ(model->values[3], static_cast<float>(-1 + 4 * 2.0 / 65535));
    EXPECT_EQ(model->values[4], 0.0f);
    EXPECT_EQ(model->values[5], 0.0f);
    EXPECT_EQ(model->values[6], 2.5f);
    EXPECT_EQ(model->values[7], 2.5f);
    EXPECT_EQ(model->values[8], 9.0f);
}

TEST(DevelopModelLoader, SectionsSliceTheValues)
{
    TinyModel tiny;
    tiny.index["hsm"]["tables"]["Vibrance"] = {{"50.0", {{"dh", 1}, {"ss", 3}, {"vs", 5}}}};
    // "m" is the key of the map, and entries that share it are collected in one list. The "X"
    // entry lacks the other fields, yet it neither fails the load nor shows up in the lists
    // checked below.
    tiny.index["param"] = {{{"k", "S"}, {"m", 30}, {"s", 9}, {"v", -60}, {"o", 2}},
                           {{"k", "X"}, {"m", 30}, {"o", 0}},
                           {{"k", "DL"}, {"m", 30}, {"dk", 0}, {"lt", 30}, {"o", 4}},
                           {{"k", "S"}, {"m", 30}, {"s", 12}, {"v", 100}, {"o", 6}}};
    // A lattice of size n has n * n * n points of three channels, so n = 1 gives tables of 3
    // values. The quad key is two numbers joined by an underscore and becomes a pair.
    tiny.index["wb"] = {{"n", 1}, {"luts", {{"IncrementalTint", {{"-10.0", 8}}}}}, {"quad", {{"-25.0_0.5", 9}}}};
    const auto model = tiny.load();
    ASSERT_TRUE(model);

    const auto &exposure = model->toneCurves.at("Exposure2012").at(1.0);
    // Comparing addresses shows that the curves are views into values, not copies, so they are
    // valid only as long as the model lives.
    EXPECT_EQ(exposure.data(), model->values.data());
    EXPECT_EQ(exposure.size(), 257u);

    const HsmDeltaSet &saturation = model->hsmTables.at("Saturation").at(-100.0);
    EXPECT_FALSE(saturation.dh);
    ASSERT_TRUE(saturation.ss);
    EXPECT_EQ(saturation.ss->data(), model->values.data() + 257);
    EXPECT_EQ(saturation.ss->size(), 2u);
    EXPECT_FALSE(saturation.vs); // absent, not an empty slice
    EXPECT_TRUE(model->hsmTables.at("Vibrance").at(50.0).vs);

    ASSERT_EQ(model->shadowSplitCurves.at(30).size(), 2u); // in list order
    EXPECT_EQ(model->shadowSplitCurves.at(30)[0].first, 9);
    EXPECT_EQ(model->shadowSplitCurves.at(30)[1].second, 100);
    EXPECT_EQ(model->shadowSplitCurves.at(30)[1].curve.data(), model->values.data() + 6);
    ASSERT_EQ(model->darkLightCurves.at(30).size(), 1u);
    EXPECT_EQ(model->darkLightCurves.at(30)[0].second, 30);
    EXPECT_TRUE(model->highlightSplitCurves.empty());

    EXPECT_EQ(model->wbLatticeSize, 1);
    EXPECT_EQ(model->wbLuts.at("IncrementalTint").at(-10.0).size(), 3u);
    EXPECT_EQ(model->wbQuadLuts.at({-25.0, 0.5}).data(), model->values.data() + 9);
    // The "wb" section above has neither of these two parts, so they may be missing even when the
    // section itself is present.
    EXPECT_TRUE(model->wbComboLuts.empty());
    EXPECT_TRUE(model->wbTintLimits.empty());
}

TEST(DevelopModelLoader, AbsentOptionalSectionsKeepTheirDefaults)
{
    const auto model = TinyModel().load();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->localToneRelative, 0.04);
    EXPECT_TRUE(model->localTonePairs.empty());
    EXPECT_TRUE(model->localToneTables.empty());
    EXPECT_EQ(model->wbLatticeSize, 0);
    EXPECT_TRUE(model->vignetteAmounts.empty());
    EXPECT_EQ(model->vignetteSteps, 0);
    EXPECT_FALSE(model->vignetteTable);
    EXPECT_FALSE(model->splitDirections);
    EXPECT_TRUE(model->splitSaturation.empty());
    // These two are not defaults: they come from the required "hsm" section of the tiny index.
    EXPECT_EQ(model->hsmHueCount, 1);
    EXPECT_EQ(model->hsmSaturations, (std::vector<double> {0.0, 1.0}));
}

TEST(DevelopModelLoader, Failures)
{
    const struct
    {
        const char *tag;
        // Each change breaks one thing in an otherwise valid model, so the error has a single
        // cause. The lambdas capture nothing, which lets them convert to plain function pointers.
        void (*change)(TinyModel &);
        DevelopModelError::Kind kind;
        std::string message;
        std::string source;
    } rows[] = {
        {"sample key",
         [](TinyModel &t) {
             t.index["tone"]["Exposure2012"] = {{"1.0x", 0}};
         },
         DevelopModelError::Kind::Format, "Invalid double", "1.0x"},
        {"half of a pair key",
         [](TinyModel &t) {
             // The first half, 30.0, is a valid number, and the error's source names only the half
             // that is not.
             t.index["toneLearned"]
                 = {{"localRel", 0.04}, {"hs", {{"30.0_high", {{"dims", {2}}, {"o", 0}}}}}, {"tables", json::object()}};
         },
         DevelopModelError::Kind::Format, "Invalid double", "high"},
        {"missing tone", [](TinyModel &t) { t.index.erase("tone"); }, DevelopModelError::Kind::Type, "", ""},
        {"missing q", [](TinyModel &t) { t.index.erase("q"); }, DevelopModelError::Kind::Type, "", ""},
        {"tone of the wrong type", [](TinyModel &t) { t.index["tone"] = json::array(); }, DevelopModelError::Kind::Type,
         "", ""},
        {"offset of the wrong type", [](TinyModel &t) { t.index["tone"]["Exposure2012"]["1.0"] = "0"; },
         DevelopModelError::Kind::Type, "", ""},
        {"field missing in a present section",
         [](TinyModel &t) {
             // A section may be absent as a whole, but once it is there its fields are required.
             t.index["vignette"] = {{"amounts", {1}}};
         },
         DevelopModelError::Kind::Type, "", ""},
        {"tone curve past the end", [](TinyModel &t) { t.index["tone"]["Exposure2012"]["1.0"] = 44; },
         DevelopModelError::Kind::Range, "", ""},
        {"hsm grid past the end", [](TinyModel &t) { t.index["hsm"]["tables"]["Saturation"]["-100.0"]["ss"] = 299; },
         DevelopModelError::Kind::Range, "", ""},
        {"range past the end",
         [](TinyModel &t) {
             // The three Range rows each miss the 300 values by one: a tone curve at 44 ends at 44
             // + 257 = 301, a grid at 299 ends at 299 + 2 = 301, and this range ends at 301.
             t.index["q"] = {{0, 301, 0.0, 1.0}};
         },
         DevelopModelError::Kind::Range, "", ""},
        {"block that is not zlib", [](TinyModel &t) { t.words.clear(); }, DevelopModelError::Kind::Format, "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        TinyModel tiny;
        row.change(tiny);
        DevelopModelError error;
        std::shared_ptr<const DevelopModel> model;
        // Empty words only mark this row. blockOf would turn them into a valid zlib stream of no
        // bytes, so a text that it did not make is passed instead.
        if (tiny.words.empty())
            model = DevelopModel::decode(tiny.index.dump(), "bm90IHpsaWI=", &error);
        else
            model = tiny.load(&error);
        EXPECT_FALSE(model);
        EXPECT_EQ(error.kind, row.kind) << error.message;
        // Rows without a message check only the kind of the error.
        if (!row.message.empty()) {
            EXPECT_EQ(error.message, row.message);
            EXPECT_EQ(error.source, row.source);
        }
    }
}

} // namespace
} // namespace tv::develop
