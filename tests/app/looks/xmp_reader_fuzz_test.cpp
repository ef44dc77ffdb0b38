// Damaged presets through the reader and back through the writer: made from
// the fixtures and from a written preset, a few thousand of them, always the
// same ones. The reader may refuse a text; what it reads keeps its rules, and
// what the writer makes of that always reads again.

#include "app/looks/presets/xmp_preset_writer.h"
#include "fuzz_mutations.h"
#include "looks_test_support.h"

#include <algorithm>
#include <cmath>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// What every record read must hold; empty when it does.
std::string brokenRule(const DevelopSettings &settings)
{
    for (const auto &[key, value] : settings.numbers().entries()) {
        if (!std::isfinite(value))
            return "the number " + key.toStdString() + " is not finite";
        if (!settings.strings().contains(key))
            return "the number " + key.toStdString() + " has no text";
    }
    for (const auto &[key, points] : settings.curves().entries()) {
        if (points.size() < 2)
            return "the curve " + key.toStdString() + " has fewer than two points";
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
                return "the curve " + key.toStdString() + " has a point that is not finite";
            if (i > 0 && points[i].x < points[i - 1].x)
                return "the curve " + key.toStdString() + " is not sorted";
        }
    }
    if (settings.name() && settings.name()->isEmpty())
        return "the name is present but empty";
    return {};
}

TEST(XmpReaderFuzz, DamagedPresetsReadByTheRulesAndWriteBackReadably)
{
    std::vector<QByteArray> seeds = presetFilesIn(QStringLiteral(TV_LOOKS_FIXTURES));
    ASSERT_GE(seeds.size(), 10u);
    const auto full = DevelopSettings::fromXmp(QString::fromUtf8(seeds.front()));
    ASSERT_TRUE(full.isSuccess());
    seeds.push_back(writePresetXmp(full.value(), u"Seed"_s, u"0123456789ABCDEF0123456789ABCDEF"_s).toUtf8());

    PresetMutator mutator(20261218);
    QByteArray text;
    int read = 0;
    for (int i = 0; i < 6000; ++i) {
        // A run of rounds on one text, so damage accumulates, then a fresh seed.
        if (i % 3 == 0 || text.size() > 64 * 1024)
            text = seeds[mutator.below(seeds.size())];
        text = mutator.mutate(text);
        const auto settings = DevelopSettings::fromXmp(QString::fromUtf8(text));
        if (settings.isFailure()) {
            ASSERT_FALSE(settings.failure().message.isEmpty()) << text.toStdString();
            continue;
        }
        ++read;
        ASSERT_EQ(brokenRule(settings.value()), "") << text.toStdString();
        const QString name = settings.value().name().value_or(u"Fuzz"_s);
        const auto back
            = DevelopSettings::fromXmp(writePresetXmp(settings.value(), name, u"0123456789ABCDEF0123456789ABCDEF"_s));
        ASSERT_TRUE(back.isSuccess()) << back.failure().message.toStdString() << "\n" << text.toStdString();
        ASSERT_EQ(back.value().curves().entries(), roundedCurves(settings.value())) << text.toStdString();
    }
    // Damage this light leaves many texts readable: the rules above were
    // tried, not only the refusals.
    EXPECT_GT(read, 300);
}

} // namespace
} // namespace tv
