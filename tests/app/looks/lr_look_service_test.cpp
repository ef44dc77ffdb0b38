/*
 * Checks how LrLookService finds a preset by an optional id and how LrPreset keeps the result of
 * parsing its XMP text. The first test hands the list straight to a service, the second works on
 * presets alone. Both compare identity and not just content, so an equal copy would fail them.
 */
#include "app/looks/lr_look_service.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

const QString kXmp = u"<rdf:Description crs:Exposure2012=\"+0.50\"/>"_s;

TEST(LrLookServicePresets, PresetByIdFindsTheFirstWithThatId)
{
    LrLookService service;
    const auto a = std::make_shared<const LrPreset>(u"id-a"_s, u"A"_s, kXmp);
    // Two separate objects share this id, and EXPECT_EQ on shared_ptr compares addresses, so only
    // b1, the earlier in the list, can pass.
    const auto b1 = std::make_shared<const LrPreset>(u"id-b"_s, u"B"_s, kXmp);
    const auto b2 = std::make_shared<const LrPreset>(u"id-b"_s, u"B again"_s, kXmp);
    service.setPresets({a, b1, b2});

    const struct
    {
        const char *tag;
        std::optional<QString> id;
        std::shared_ptr<const LrPreset> expected;
    } rows[] = {
        {"no id", std::nullopt, nullptr},           {"an id no preset has (a deleted preset)", u"id-gone"_s, nullptr},
        {"empty id", QString(), nullptr},           {"unique id", u"id-a"_s, a},
        {"two presets with one id", u"id-b"_s, b1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(service.presetById(row.id), row.expected);
    }
    EXPECT_EQ(service.presets().size(), 3u);
}

TEST(LrLookServicePresets, SettingsAreParsedOnceAndFailuresAreNotKept)
{
    const LrPreset preset(u"id"_s, u"P"_s, kXmp);
    const auto first = preset.settings();
    ASSERT_TRUE(first.isSuccess());
    EXPECT_EQ(first.value().number(u"Exposure2012"_s), 0.5);
    // Asks for the same record because a second parse would give equal numbers too.
    EXPECT_TRUE(preset.settings().value().isSameRecord(first.value()));

    const LrPreset broken(u"id"_s, u"P"_s, u"<rdf:Description"_s);
    const auto failed = broken.settings();
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(broken.settings().failure(), failed.failure());
}

} // namespace
} // namespace tv
