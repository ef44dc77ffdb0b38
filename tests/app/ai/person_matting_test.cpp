// Person matting: the model's size for a photo, the clean-up chain on
// masks drawn here, and the whole matte with tiny models (bright pixels are
// the person).

#include "app/ai/ondevice/mask_cleanup.h"
#include "app/ai/ondevice/person_matting_service.h"
#include "ondevice_test_support.h"
#include "support/await_task.h"

#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// 100 x 60 floors to 96 x 32, and 20 x 20 is raised to the least side of 32. 4000 x 3000 is first
// scaled by 1536 / 4000 = 0.384 to 1536 x 1152, which already are multiples of 32.
TEST(PersonMatting, ModelSizeFloorsToMultiplesOf32UpTo1536)
{
    struct Row
    {
        int width, height, w, h;
    };
    for (const Row &r : {Row {100, 60, 96, 32}, Row {20, 20, 32, 32}, Row {4000, 3000, 1536, 1152}}) {
        SCOPED_TRACE(::testing::Message() << r.width << "x" << r.height);
        EXPECT_EQ(PersonMattingService::modelSize(r.width, r.height), std::pair(r.w, r.h));
    }
}

// The expected values lie on a straight line from 10 to 217, rounded: 100 becomes (100 - 10) * 255
// / 207 = 110.9, so 111. Values at or below 10 become 0, those at or above 217 become 255.
TEST(MaskCleanup, LevelsStretchTheMiddleAndCutTheEnds)
{
    matting::Mask mask {0, 10, 11, 100, 216, 217, 255};
    matting::applyLevels(mask);
    EXPECT_EQ(mask, (matting::Mask {0, 0, 1, 111, 254, 255, 255}));
}

// A 128 x 128 mask (a 32 x 32 grid of cells) over a photo of the same
// size: drawn rectangles of person, and the photo flat grey or, where
// asked, a checkerboard of cells (texture).
struct Drawing
{
    std::vector<QRect> person; // 255
    std::vector<QRect> holes; // 0 again, inside the person
    std::vector<QRect> textured;
    std::vector<CompositeFaceBox> faces;
};

// The probes are compared exactly, not within a tolerance, so they belong well inside a shape and
// away from edges that the clean-up may soften or move.
struct CleanupRow
{
    const char *tag;
    Drawing drawing;
    std::vector<std::pair<QPoint, int>> probes; // pixel and its value after
};

class CleanupChain : public ::testing::TestWithParam<CleanupRow>
{
};

// Draws mask and photo from the same rectangles, runs the whole clean-up chain in place on the
// mask, and then looks at single pixels. Both have the same size, so no scaling between them blurs
// the result.
TEST_P(CleanupChain, KeepsPeopleDropsClutter)
{
    constexpr int kSide = 128;
    const Drawing &d = GetParam().drawing;
    matting::Mask mask(kSide * kSide, 0);
    std::vector<uint8_t> rgba(kSide * kSide * 4, 255);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const QPoint p(x, y);
            auto in = [&p](const std::vector<QRect> &rects) {
                return std::any_of(rects.begin(), rects.end(), [&p](const QRect &r) { return r.contains(p); });
            };
            // Holes win over person, so a hole can be drawn inside a person rectangle without
            // splitting it up.
            if (in(d.person) && !in(d.holes))
                mask[size_t(y * kSide + x)] = 255;
            // Within textured areas the cells alternate between 90 and 220: pixel (0, 0) is in an
            // even cell and gets 90, pixel (4, 0) is in an odd one and gets 220. Elsewhere the
            // photo is flat 90, under person and background alike, so brightness does not give the
            // person away.
            const uint8_t grey = in(d.textured) && ((x / 4 + y / 4) % 2) ? 220 : 90;
            std::fill_n(rgba.begin() + (y * kSide + x) * 4, 3, grey);
        }
    }
    matting::refineMask(mask, kSide, kSide, rgba.data(), kSide, kSide, d.faces);
    for (const auto &[point, value] : GetParam().probes) {
        SCOPED_TRACE(::testing::Message() << point.x() << "," << point.y());
        EXPECT_EQ(mask[size_t(point.y() * kSide + point.x())], value);
    }
}

// Cell rectangles in pixels.
QRect cells(int x0, int y0, int x1, int y1)
{
    // Both corners are inclusive, hence the 3 added to reach a cell's last pixel. cells(22, 4, 29,
    // 11) is x 88..119 and y 16..47, which is 8 x 8 = 64 cells.
    return QRect(QPoint(x0 * 4, y0 * 4), QPoint(x1 * 4 + 3, y1 * 4 + 3));
}

// The lists of a drawing come in the order person, holes, textured, faces. Cells 2..11 each way
// make a blob of 100 and cells 18..25 one of 64. The smaller one goes when the larger has a face,
// and stays when the same two blobs come without faces, so it is the face that decides.
INSTANTIATE_TEST_SUITE_P(Masks, CleanupChain,
                         ::testing::Values(
                             // 448 textured cells beside 64 flat ones.
                             CleanupRow {"small_flat_blob_beside_a_textured_person_goes",
                                         {{cells(2, 2, 17, 29), cells(22, 4, 29, 11)}, {}, {cells(2, 2, 17, 29)}, {}},
                                         {{{40, 60}, 255}, {{104, 30}, 0}}},
                             CleanupRow {
                                 "a_single_flat_blob_stays", {{cells(22, 4, 29, 11)}, {}, {}, {}}, {{{104, 30}, 255}}},
                             // Two blobs of 100 cells, a face in the first.
                             CleanupRow {"a_faceless_person_as_large_as_the_face_blob_stays",
                                         {{cells(2, 2, 11, 11), cells(18, 18, 27, 27)}, {}, {}, {{20, 20, 16, 16}}},
                                         {{{28, 28}, 255}, {{90, 90}, 255}}},
                             CleanupRow {"a_smaller_faceless_blob_goes",
                                         {{cells(2, 2, 11, 11), cells(18, 18, 25, 25)}, {}, {}, {{20, 20, 16, 16}}},
                                         {{{28, 28}, 255}, {{86, 86}, 0}}},
                             CleanupRow {"without_faces_both_stay",
                                         {{cells(2, 2, 11, 11), cells(18, 18, 25, 25)}, {}, {}, {}},
                                         {{{28, 28}, 255}, {{86, 86}, 255}}},
                             // An 8 px dark button inside the person; an 8 px gap from the
                             // person's edge to the image edge (too wide for the closing).
                             CleanupRow {"an_enclosed_button_fills_a_gap_open_to_the_edge_stays",
                                         {{QRect(0, 20, 100, 90)}, {QRect(40, 50, 8, 8), QRect(0, 80, 60, 8)}, {}, {}},
                                         {{{44, 54}, 255}, {{30, 84}, 0}, {{70, 84}, 255}}}),
                         [](const auto &info) { return std::string(info.param.tag); });

class MattingModels : public ::testing::Test
{
protected:
    // Dark, with a bright "person" rectangle.
    static std::vector<uint8_t> photo(int width, int height, const QRect &person)
    {
        // Filling with 255 first sets the alpha, and the loop then writes just the three colours.
        // An empty rectangle contains no point, so passing QRect() gives a photo that is dark all
        // over.
        std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                std::fill_n(rgba.begin() + (size_t(y) * width + x) * 4, 3, person.contains(x, y) ? 235 : 25);
        }
        return rgba;
    }

    // Makes a new service for each call, so a model written between two calls is not hidden by
    // what an earlier service found. The outer optional says whether the task finished, the inner
    // one whether there is a matte; a timeout is recorded as a failure and then returned as no
    // matte.
    std::optional<PersonMatte> matte(const std::vector<uint8_t> &rgba, int width, int height)
    {
        PersonMattingService service(models.path());
        auto result = awaitTask(service.matte(rgba, width, height, {}), 60000);
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::nullopt;
    }

    QTemporaryDir models;
};

TEST_F(MattingModels, BrightPersonOnDarkIsCutOut)
{
    writeModel(models.path(), QString::fromLatin1(PersonMattingService::kMainModelFile), u"matte"_s);
    const std::optional<PersonMatte> m = matte(photo(200, 120, QRect(50, 20, 80, 100)), 200, 120);
    ASSERT_TRUE(m);
    // The mask must come back at the photo's size, whatever size the model ran at. This is an
    // ASSERT because the lines below index into the mask.
    ASSERT_EQ(m->mask.size(), size_t(200 * 120));
    // Row 60, column 90 lies inside the person, who spans columns 50..129 and rows 20..119; column
    // 10 lies outside.
    EXPECT_EQ(m->mask[size_t(60 * 200 + 90)], 255);
    EXPECT_EQ(m->mask[size_t(60 * 200 + 10)], 0);
    // The person is 8000 of 24000 pixels, a third; the tolerance leaves room for edges moved by
    // scaling and clean-up.
    EXPECT_NEAR(m->coverage(), 80.0 * 100 / (200 * 120), 0.03);
}

// The first call finds an empty folder, the second a model that runs but gives too few values.
// Both must end without a matte rather than with a partly filled one.
TEST_F(MattingModels, NoMatteWithoutTheModelOrFromAShortOutput)
{
    const std::vector<uint8_t> rgba = photo(64, 64, QRect(10, 10, 30, 30));
    EXPECT_FALSE(matte(rgba, 64, 64));
    // 64 x 64 runs the model at 64 x 64: one value short.
    writeModel(models.path(), QString::fromLatin1(PersonMattingService::kMainModelFile), u"matte_short"_s, {u"4095"_s});
    EXPECT_FALSE(matte(rgba, 64, 64));
}

// The photo is dark all over, so a person in the matte can come just from the coverage model. An
// answer that is the same everywhere must force nothing, while a box must force its inside.
TEST_F(MattingModels, CoverageForcesOnlyWhereItIsSure)
{
    struct Row
    {
        const char *tag;
        QString kind;
        QStringList args;
        bool forced; // the box's centre is person
    };
    for (const Row &row : {Row {"constant", u"cover_constant"_s, {}, false},
                           Row {"box", u"cover_box"_s, {u"80"_s, u"80"_s, u"240"_s, u"240"_s}, true}}) {
        SCOPED_TRACE(row.tag);
        // A folder for each row keeps the coverage model of one row from being found by the next.
        QTemporaryDir folder;
        writeModel(folder.path(), QString::fromLatin1(PersonMattingService::kMainModelFile), u"matte"_s);
        writeModel(folder.path(), QString::fromLatin1(PersonMattingService::kCoverageModelFile), row.kind, row.args);
        PersonMattingService service(folder.path());
        // All dark: the matting model finds nobody.
        auto m = awaitTask(service.matte(photo(64, 64, QRect()), 64, 64, {}), 60000);
        // A photo in which nobody is found still gives a matte, one full of zeros, so both
        // optionals must hold a value in the constant row too.
        ASSERT_TRUE(m && *m);
        EXPECT_EQ((**m).mask[size_t(32 * 64 + 32)], row.forced ? 255 : 0);
        // The corner stays background in both rows, which shows that the box forces its own area
        // and not the whole picture.
        EXPECT_EQ((**m).mask[size_t(2 * 64 + 2)], 0);
    }
}

} // namespace
