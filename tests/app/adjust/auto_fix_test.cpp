/*
 * Checks the automatic photo fix at two levels: the arithmetic that turns pixels into statistics
 * and statistics into effect values, and the store that runs it on image files and saves the
 * outcome. The analyzer tests feed raw RGBA bytes or hand-set statistics, so their expected values
 * can be worked out on paper. The store tests use files in temporary folders, wait for the
 * returned task with awaitTask and then read the store's effects and revision counters. Where a
 * result is doubly optional, the outer layer comes from awaitTask and the inner one from the fix.
 */
#include "app/adjust/auto_fix_analyzer.h"
#include "app/adjust/photo_edit_store.h"

#include "app/core/texts.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <functional>

using namespace Qt::StringLiterals;
using tv::AutoFixAnalyzer;
using tv::EffectSuggestions;
using tv::EffectType;

namespace {

// RGBA bytes of n pixels, each coloured by the function of its index.
QByteArray pixels(int n, const std::function<QRgb(int)> &colourAt)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        const QRgb c = colourAt(i);
        // Four bytes per pixel in R, G, B, A order; the colour's own alpha is ignored and 255
        // written instead.
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c))).append(char(255));
    }
    return out;
}

QByteArray solid(int n, QRgb colour)
{
    return pixels(n, [colour](int) { return colour; });
}

// Returns the first entry of that type, or nullopt when there is none, which keeps "no fix
// suggested" apart from a suggestion whose value is neutral, such as 0.
std::optional<double> valueIn(const EffectSuggestions &values, EffectType type)
{
    for (const auto &[t, v] : values) {
        if (t == type)
            return v;
    }
    return std::nullopt;
}

// Keeps the list's order, which the tests compare too, since the message lists its phrases in the
// same order.
std::vector<EffectType> typesOf(const EffectSuggestions &values)
{
    std::vector<EffectType> out;
    for (const auto &e : values)
        out.push_back(e.first);
    return out;
}

// PNG is lossless, so the analysis decodes exactly the colours that colourAt gave. A failed save
// is reported with EXPECT because ASSERT can only be used in a function returning void.
QString writePng(const QString &name, int w, int h, const std::function<QRgb(int, int)> &colourAt)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, colourAt(x, y));
    }
    const QString path = QString::fromStdString(tv::testing::makeTempDir("fix")) + u"/"_s + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

} // namespace

TEST(AutoFixStatistics, MeasuresTonesAndColours)
{
    AutoFixAnalyzer analyzer;

    const tv::ImageStatistics empty = analyzer.statistics({});
    EXPECT_EQ(empty.medianLuma, 128);
    EXPECT_EQ(empty.lowLuma, 10);
    EXPECT_EQ(empty.highLuma, 240);
    EXPECT_EQ(empty.lumaDeviation, 50);
    EXPECT_EQ(empty.meanSaturation, 0.35);

    const tv::ImageStatistics grey = analyzer.statistics(solid(100, qRgb(128, 128, 128)));
    EXPECT_EQ(grey.meanLuma, 128);
    EXPECT_EQ(grey.medianLuma, 128);
    EXPECT_EQ(grey.lowLuma, 128);
    EXPECT_EQ(grey.highLuma, 128);
    EXPECT_EQ(grey.lumaDeviation, 0);
    EXPECT_EQ(grey.meanSaturation, 0);

    // Half black, half pure red: luma 0 and round(0.299 * 255) = 76.
    const tv::ImageStatistics split
        = analyzer.statistics(pixels(100, [](int i) { return i < 50 ? qRgb(0, 0, 0) : qRgb(255, 0, 0); }));
    EXPECT_EQ(split.lowLuma, 0);
    EXPECT_EQ(split.medianLuma, 0); // the running count reaches 50 in bin 0
    EXPECT_EQ(split.highLuma, 76);
    // With 50 pixels at 0 and 50 at 76 the mean is 38, and each pixel lies 38 away from it, so the
    // deviation is 38 as well. Red works the same way with 0 and 255.
    EXPECT_DOUBLE_EQ(split.meanLuma, 38);
    EXPECT_DOUBLE_EQ(split.lumaDeviation, 38);
    EXPECT_DOUBLE_EQ(split.meanRed, 127.5);
    EXPECT_DOUBLE_EQ(split.redDeviation, 127.5);
    EXPECT_DOUBLE_EQ(split.meanGreen, 0);
    EXPECT_DOUBLE_EQ(split.meanSaturation, 0.5); // red is fully saturated, black is not
}

TEST(AutoFixStatistics, PercentileIsTheFirstBinReachingTheTarget)
{
    std::array<int64_t, 256> h {};
    h[10] = 3;
    h[20] = 7;
    EXPECT_EQ(AutoFixAnalyzer::percentile(h, 10, 30), 10);
    EXPECT_EQ(AutoFixAnalyzer::percentile(h, 10, 31), 10); // round(3.1) = 3
    EXPECT_EQ(AutoFixAnalyzer::percentile(h, 10, 35), 20); // round(3.5) = 4
    // Claiming 20 samples makes the target 20, but the running count stops at 10, so the search
    // runs out and gives the last bin.
    EXPECT_EQ(AutoFixAnalyzer::percentile(h, 20, 100), 255); // never reached
}

TEST(AutoFixSuggest, MidGreyPhoto)
{
    AutoFixAnalyzer analyzer;
    const EffectSuggestions raw = analyzer.suggest(analyzer.statistics(solid(100, qRgb(128, 128, 128))));
    EXPECT_EQ(typesOf(raw),
              (std::vector<EffectType> {EffectType::exposure, EffectType::contrast, EffectType::sharpness,
                                        EffectType::highlight, EffectType::saturation}));
    // 128 / 255 is about 0.502, inside the 0.45 to 0.62 band, where the push shrinks linearly from
    // 6 at the lower edge to 0 at the top: (1 - 0.052 / 0.17) * 6 is about 4.17.
    EXPECT_NEAR(*valueIn(raw, EffectType::exposure), (1 - (128.0 / 255 - 0.45) / 0.17) * 6, 1e-12);
    EXPECT_NEAR(*valueIn(raw, EffectType::exposure), 4.17, 0.01);
    EXPECT_NEAR(*valueIn(raw, EffectType::contrast), 0.27, 1e-12);
    EXPECT_NEAR(*valueIn(raw, EffectType::sharpness), 0.25, 1e-12);
    EXPECT_NEAR(*valueIn(raw, EffectType::highlight), 52.0 / 75 * 0.3, 1e-12);
    EXPECT_NEAR(*valueIn(raw, EffectType::saturation), 0.632, 1e-12);
    EXPECT_EQ(analyzer.message(raw), u"הבהרת חשיפה • הגברת ניגודיות • חידוד תמונה • הגברת היילייטים • חיזוק צבעים"_s);

    // Strength scales the distance from the neutral value, not the value itself. Saturation is
    // neutral at 0.5, so 0.632 becomes 0.5 + 0.132 * 0.5 = 0.566, while contrast, neutral at 0,
    // simply halves to 0.135.
    const EffectSuggestions half = AutoFixAnalyzer::scaled(raw, 0.5);
    EXPECT_NEAR(*valueIn(half, EffectType::exposure), 2.08, 0.01);
    EXPECT_NEAR(*valueIn(half, EffectType::contrast), 0.135, 1e-12);
    EXPECT_NEAR(*valueIn(half, EffectType::sharpness), 0.125, 1e-12);
    EXPECT_NEAR(*valueIn(half, EffectType::highlight), 0.104, 0.001);
    EXPECT_NEAR(*valueIn(half, EffectType::saturation), 0.566, 1e-12);
    EXPECT_EQ(typesOf(half), typesOf(raw));

    EXPECT_EQ(AutoFixAnalyzer::scaled(raw, 3), raw);
}

TEST(AutoFixSuggest, ZeroStrengthGivesNeutralValuesThatStillNameTheirFix)
{
    AutoFixAnalyzer analyzer;
    const EffectSuggestions raw = {{EffectType::exposure, 20},
                                   {EffectType::contrast, 0.3},
                                   {EffectType::temperature, -0.2},
                                   {EffectType::highlight, -0.3},
                                   {EffectType::saturation, 0.6}};
    const EffectSuggestions zero = AutoFixAnalyzer::scaled(raw, 0);
    for (const auto &[type, v] : zero)
        EXPECT_EQ(v, tv::neutralValue(type)) << tv::effectTypeName(type).toStdString();
    // The phrase follows the scaled value, not the raw one. A neutral exposure or contrast is not
    // above zero and gets the lowering phrase although the raw value was positive, while neutral
    // temperature, highlight and saturation get the warming or raising one.
    EXPECT_EQ(analyzer.message(zero),
              u"הכהיית חשיפה • הפחתת ניגודיות • חימום גוון צבע • הגברת היילייטים • חיזוק צבעים"_s);
    EXPECT_EQ(analyzer.message({}), u"התמונה נראית מעולה, לא נדרש תיקון"_s);
}

TEST(AutoFixSuggest, RulesAtTheirEdges)
{
    AutoFixAnalyzer analyzer;
    struct Row
    {
        const char *tag;
        std::function<void(tv::ImageStatistics &)> set;
        EffectType type;
        std::optional<double> expected;
    };
    // Medians count as a share of 255: 51 is 0.2, under the band, and gives 0.25 * 100 = 25; 204
    // is 0.8, over it, and gives -0.18 * 50 = -9. A cast counts only past 0.1 of full scale: red
    // minus blue of 120 gives -(0.471 - 0.1) * 0.8, about -0.296, while 20 is 0.078 and gives
    // nothing.
    const Row rows[] = {
        {"black point at 0 lifts shadows", [](auto &s) { s.lowLuma = 0; }, EffectType::shadow, 0.3},
        {"low 10 leaves shadows", [](auto &s) { s.lowLuma = 10; }, EffectType::shadow, std::nullopt},
        {"white point at 255 recovers highlights", [](auto &s) { s.highLuma = 255; }, EffectType::highlight, -0.35},
        {"high 180 leaves highlights", [](auto &s) { s.highLuma = 180; }, EffectType::highlight, std::nullopt},
        {"saturation 0.56 is close enough", [](auto &s) { s.meanSaturation = 0.56; }, EffectType::saturation,
         std::nullopt},
        {"saturation 0.6 is enough", [](auto &s) { s.meanSaturation = 0.6; }, EffectType::saturation, std::nullopt},
        {"red cast is cooled", [](auto &s) { s.meanRed = 200, s.meanBlue = 80; }, EffectType::temperature,
         -(120.0 / 255 - 0.1) * 0.8},
        {"blue cast is warmed", [](auto &s) { s.meanRed = 60, s.meanBlue = 200; }, EffectType::temperature,
         (140.0 / 255 - 0.1) * 0.8},
        {"strong cast is capped", [](auto &s) { s.meanRed = 255, s.meanBlue = 0; }, EffectType::temperature, -0.5},
        {"slight cast is left", [](auto &s) { s.meanRed = 140, s.meanBlue = 120; }, EffectType::temperature,
         std::nullopt},
        {"dark median", [](auto &s) { s.medianLuma = 51; }, EffectType::exposure, (0.45 - 0.2) * 100},
        {"bright median", [](auto &s) { s.medianLuma = 204; }, EffectType::exposure, (0.62 - 0.8) * 50},
        {"median at the top of the band", [](auto &s) { s.medianLuma = 0.62 * 255; }, EffectType::exposure,
         std::nullopt},
        // The widest range gives -0.04, which is not above the threshold:
        // the rule never lowers contrast.
        {"full range stays under the threshold", [](auto &s) { s.lowLuma = 0, s.highLuma = 255; }, EffectType::contrast,
         std::nullopt},
        {"narrow range raises contrast", [](auto &s) { s.lowLuma = 100, s.highLuma = 151; }, EffectType::contrast,
         (0.45 - 51.0 / 255) * 0.6},
        {"ordinary range keeps contrast", [](auto &s) { s.lowLuma = 20, s.highLuma = 220; }, EffectType::contrast,
         std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        tv::ImageStatistics stats;
        // Set before the row's own change, so that the saturation rows can overwrite it.
        stats.meanSaturation = 0.7;
        row.set(stats);
        const auto got = valueIn(analyzer.suggest(stats), row.type);
        // Once both sides agree on presence, a value in got means expected has one too, so the
        // dereference below is valid. A mismatch ends the whole test, not just this row.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *row.expected, 1e-12);
        }
    }
}

// A small fixture: a store on its own preferences, photos written as PNGs.
struct AutoFixStore : ::testing::Test
{
    tv::PhotoEditStore store;
};

TEST_F(AutoFixStore, GeneratedPhotosGetTheFixTheyNeed)
{
    struct Row
    {
        const char *tag;
        std::function<QRgb(int, int)> colour;
        std::vector<std::pair<EffectType, double>> signs; // type and the sign its value must have
        const char16_t *firstPhrase;
    };
    // The phrase checked is the first of the message, where exposure leads. The low contrast and
    // cast rows therefore expect the brightening phrase although their sign check is on another
    // effect: their lumas lie near 130, 146 and 110, below the 0.62 point where brightening stops.
    const Row rows[] = {
        {"too dark", [](int, int) { return qRgb(30, 30, 30); }, {{EffectType::exposure, 1}}, u"הבהרת חשיפה"},
        {"too bright", [](int, int) { return qRgb(240, 240, 240); }, {{EffectType::exposure, -1}}, u"הכהיית חשיפה"},
        {"low contrast",
         [](int x, int) { return qRgb(110 + x / 10, 110 + x / 10, 110 + x / 10); },
         {{EffectType::contrast, 1}},
         u"הבהרת חשיפה"},
        {"red cast",
         [](int x, int) { return qRgb(210, 120 + x % 20, 60); },
         {{EffectType::temperature, -1}},
         u"הבהרת חשיפה"},
        {"blue cast",
         [](int x, int) { return qRgb(50, 110 + x % 20, 220); },
         {{EffectType::temperature, 1}},
         u"הבהרת חשיפה"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // 400 x 300: the analysis works on its own 100 x 100 copy.
        const QString path = writePng(u"photo.png"_s, 400, 300, row.colour);
        const auto suggestion = tv::testing::awaitTask(store.analyzeForAutoFix(path, 1.0));
        ASSERT_TRUE(suggestion.has_value());
        ASSERT_TRUE(suggestion->has_value());
        for (const auto &[type, sign] : row.signs) {
            const auto v = valueIn((*suggestion)->values, type);
            ASSERT_TRUE(v.has_value()) << tv::effectTypeName(type).toStdString();
            EXPECT_GT(*v * sign, 0) << tv::effectTypeName(type).toStdString();
        }
        EXPECT_TRUE((*suggestion)->message.startsWith(QString::fromUtf16(row.firstPhrase)))
            << (*suggestion)->message.toStdString();
    }
}

TEST_F(AutoFixStore, MissingOrUndecodableFilesGiveNothing)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("bad"));
    QFile junk(dir + u"/junk.png"_s);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    junk.close();
    // Three ways to fail: no such file, bytes that are no image, and a folder. In each case the
    // task must still finish, with an empty inner optional.
    for (const QString &path : {dir + u"/missing.png"_s, junk.fileName(), dir}) {
        SCOPED_TRACE(path.toStdString());
        const auto suggestion = tv::testing::awaitTask(store.analyzeForAutoFix(path, 1.0));
        ASSERT_TRUE(suggestion.has_value());
        EXPECT_FALSE(suggestion->has_value());
    }
    const auto one = tv::testing::awaitTask(store.autoFixPhoto(u"a"_s, dir + u"/missing.png"_s, {}, 1.0));
    ASSERT_TRUE(one.has_value());
    EXPECT_FALSE(one->has_value());
    EXPECT_TRUE(store.effects().isEmpty());
}

TEST_F(AutoFixStore, BatchMergesIntoCurrentEditsAndCountsWhatItFixed)
{
    const QString dark = writePng(u"dark.png"_s, 50, 50, [](int, int) { return qRgb(30, 30, 30); });
    store.setEffect(u"a"_s, EffectType::vignette, 0.4); // kept: the fix does not set it
    store.setEffect(u"a"_s, EffectType::exposure, -50); // replaced by the fix
    tv::IntNotifier &border = store.borderRevisionOf(u"a"_s);
    tv::IntNotifier &photo = store.photoRevisionOf(u"a"_s);
    // Read after the two edits above, so the later comparison counts only what the batch adds.
    const qint64 photoBefore = photo.value();

    std::vector<std::pair<int, int>> progress;
    // The photos cover three outcomes: "a" is fixed, "gone" has a good image but is refused by the
    // last callback, and "c" names a path where nothing was written. Progress still counts up to 3
    // while the text counts 1.
    const QList<tv::AutoFixTarget> photos = {{u"a"_s, dark}, {u"gone"_s, dark}, {u"c"_s, dark + u"x"_s}};
    const auto text = tv::testing::awaitTask(store.autoFixPhotos(
        photos, [] { return false; }, [&](int done, int total) { progress.emplace_back(done, total); }, 1.0,
        [](const QString &id) { return id != u"gone"_s; }));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, u"תוקנו 1 תמונות אוטומטית"_s);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> {{1, 3}, {2, 3}, {3, 3}}));

    const tv::EffectValues a = store.effectsFor(u"a"_s);
    EXPECT_EQ(a.storedValue(EffectType::vignette), 0.4);
    // A median of 30 suggests about (0.45 - 0.118) * 100 = 33. Added to the old -50 that would
    // stay negative, so a positive value proves replacement.
    EXPECT_GT(*a.storedValue(EffectType::exposure), 0);
    EXPECT_EQ(border.value(), 1);
    EXPECT_EQ(photo.value(), photoBefore + 1);
    EXPECT_FALSE(store.effects().contains(u"gone"_s));
    EXPECT_FALSE(store.effects().contains(u"c"_s)); // undecodable: skipped, not counted
}

TEST_F(AutoFixStore, CancelStopsBeforeApplyingTheResultInFlight)
{
    const QString dark = writePng(u"dark.png"_s, 20, 20, [](int, int) { return qRgb(30, 30, 30); });
    bool cancelled = false;
    int calls = 0;
    const QList<tv::AutoFixTarget> photos = {{u"a"_s, dark}, {u"b"_s, dark}};
    const auto text = tv::testing::awaitTask(store.autoFixPhotos(
        photos, [&] { return cancelled; },
        [&](int, int) {
            ++calls;
            // The flag is raised inside the first progress call, before the first result is
            // stored. The batch has to ask for cancellation again after that call; otherwise "a"
            // would be saved and counted, and "b" would bring calls to 2.
            cancelled = true;
        },
        1.0));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, u"תוקנו 0 תמונות אוטומטית"_s);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(store.effects().isEmpty());

    int emptyCalls = 0;
    // An empty list gets its own text without a progress call, and an empty cancel callback is
    // accepted.
    const auto none = tv::testing::awaitTask(store.autoFixPhotos(
        {}, {}, [&](int, int) { ++emptyCalls; }, 1.0));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, u"אין תמונות לתיקון"_s);
    EXPECT_EQ(emptyCalls, 0);
}

TEST_F(AutoFixStore, OnePhotoReturnsTheMessageAndStoresTheMergedRecord)
{
    const QString bright = writePng(u"bright.png"_s, 20, 20, [](int, int) { return qRgb(240, 240, 240); });
    tv::IntNotifier &border = store.borderRevisionOf(u"a"_s);
    // A median of 240 is 0.94, so the raw exposure is (0.62 - 0.94) * 50, about -16, and half
    // strength leaves about -8.
    const auto message = tv::testing::awaitTask(store.autoFixPhoto(u"a"_s, bright, {}, 0.5));
    ASSERT_TRUE(message.has_value() && message->has_value());
    EXPECT_TRUE((*message)->startsWith(u"הכהיית חשיפה"_s));
    EXPECT_LT(*store.effectsFor(u"a"_s).storedValue(EffectType::exposure), 0);
    EXPECT_EQ(border.value(), 1);

    // Cancel answers true from the start: the task still finishes, with no message and no record
    // for "b".
    const auto cancelled = tv::testing::awaitTask(store.autoFixPhoto(
        u"b"_s, bright, [] { return true; }, 1.0));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_FALSE(store.effects().contains(u"b"_s));
}
