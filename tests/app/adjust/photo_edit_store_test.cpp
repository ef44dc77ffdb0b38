/*
 * Drives a per-photo edit store through its public calls, with a real preferences file supplying
 * the default values. Reading an unedited photo builds a record from the defaults on the spot,
 * while the first write to it stores that record, which from then on answers its reads. Single
 * edits, batch edits and resets also move integer counters, one global and two per photo, and the
 * tests compare how far those rise. Batch edits and resets touch the preferences as well, so
 * several tests look at the preferences directly beside what the store reports.
 */
#include "app/adjust/photo_edit_store.h"

#include "app/core/preferences.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using tv::EffectType;
using tv::EffectValues;
using tv::PhotoEditStore;

namespace {

// A store on its own preferences file, with counters the test watches.
struct EditStoreFixture : ::testing::Test
{
    // Declared before the store because members are destroyed in reverse order: the store was
    // given a raw pointer to these preferences and must go first.
    std::unique_ptr<tv::Preferences> prefs;
    std::unique_ptr<PhotoEditStore> store;

    void SetUp() override
    {
        prefs = std::make_unique<tv::Preferences>(QString::fromStdString(tv::testing::makeTempDir("edit"))
                                                  + u"/prefs.json"_s);
        store = std::make_unique<PhotoEditStore>(prefs.get());
    }

    // Reads the preference past the store, so a test can tell an absent default from a stored one
    // and see the number before any clamping.
    std::optional<double> storedDefault(EffectType type) const
    {
        return prefs->getDouble(PhotoEditStore::defaultPrefKey(type));
    }
};

} // namespace

TEST_F(EditStoreFixture, UneditedPhotosGetTheStoredDefaultsWithoutStoringThem)
{
    EXPECT_TRUE(store->effectsFor(u"a"_s).isEmpty());

    prefs->setDouble(u"effects_default_stroke"_s, 0.3);
    // A default of 0 adds nothing to the record: the read below equals a record holding stroke 0.3
    // alone.
    prefs->setDouble(u"effects_default_sharpness"_s, 0);
    // Only sharpness and stroke are ever read.
    prefs->setDouble(u"effects_default_contrast"_s, 0.7);
    EXPECT_EQ(store->effectsFor(u"a"_s), EffectValues().withValue(EffectType::stroke, 0.3));
    // The reads above left no entry behind, so a photo that was only looked at still follows later
    // defaults.
    EXPECT_TRUE(store->effects().isEmpty());

    // The default is looked up at every read and not remembered from the first: 0.3 before, 0.1
    // now.
    prefs->setDouble(u"effects_default_stroke"_s, 0.1);
    EXPECT_EQ(store->effectsFor(u"a"_s).storedValue(EffectType::stroke), 0.1);

    // A photo with edits keeps its own record whatever the defaults say.
    store->setEffect(u"a"_s, EffectType::exposure, 10);
    prefs->setDouble(u"effects_default_stroke"_s, 0.9);
    // The edit froze stroke at 0.1, so the later 0.9 does not reach this photo. Comparing the
    // dumped text also pins the key order and the number format.
    EXPECT_EQ(store->effectsFor(u"a"_s).toJson().dump(), R"({"stroke":0.1,"exposure":10.0})");
}

TEST_F(EditStoreFixture, SetEffectStartsFromTheDefaultsAndClamps)
{
    prefs->setDouble(u"effects_default_stroke"_s, 0.3);
    // Exposure 250 is stored as 100, and the stroke default of 0.3 is copied into the same record
    // although only exposure was set.
    store->setEffect(u"a"_s, EffectType::exposure, 250);
    const EffectValues a = store->effectsFor(u"a"_s);
    EXPECT_EQ(a.storedValue(EffectType::exposure), 100);
    EXPECT_EQ(a.storedValue(EffectType::stroke), 0.3);
    // Keys that no photo has are fine (enlargement copies).
    store->setEffect(u"seff_a"_s, EffectType::hue, 0.2);
    EXPECT_EQ(store->effectsFor(u"seff_a"_s).storedValue(EffectType::hue), 0.2);
}

TEST_F(EditStoreFixture, RevisionsRiseExactlyWhenEditsChange)
{
    // The references are taken before any edit and used to the end, so the store must keep these
    // objects alive and in place through every edit and reset.
    tv::IntNotifier &photo = store->photoRevisionOf(u"a"_s);
    tv::IntNotifier &border = store->borderRevisionOf(u"a"_s);
    tv::IntNotifier &other = store->photoRevisionOf(u"b"_s);
    tv::IntNotifier &global = store->revision();
    int photoSignals = 0;
    QObject::connect(&photo, &tv::IntNotifier::changed, [&] { ++photoSignals; });

    struct Step
    {
        // The four numbers are expected rises during the step, not totals, so a row does not
        // depend on how high the counters already stand.
        const char *tag;
        std::function<void()> change;
        int global, photo, border, other;
    };
    // Rows run in order on one store and build on each other. Stroke fit is already on at first,
    // so setting it to true raises nothing. A batch raises the global counter once however many
    // photos it lists. A stroke batch also raises the photo counter of "b", which is not listed,
    // as unedited photos read the new default; the border counter of "a" rises only when "a" is
    // listed. The photo column adds up to 13, which the signal count must match.
    const Step steps[] = {
        {"exposure", [&] { store->setEffect(u"a"_s, EffectType::exposure, 5); }, 1, 1, 0, 0},
        {"strokeColor", [&] { store->setEffect(u"a"_s, EffectType::strokeColor, 0); }, 1, 1, 1, 0},
        {"stroke", [&] { store->setEffect(u"a"_s, EffectType::stroke, 0.2); }, 1, 1, 1, 0},
        {"whole record", [&] { store->setEffects(u"a"_s, EffectValues()); }, 1, 1, 1, 0},
        {"style", [&] { store->setStylePreset(u"a"_s, tv::StylePreset::cartoon); }, 1, 1, 0, 0},
        {"clear style", [&] { store->clearStylePreset(u"a"_s); }, 1, 1, 0, 0},
        {"a photo nobody watches", [&] { store->bumpRevision(u"never-asked"_s); }, 1, 0, 0, 0},
        {"all photos", [&] { store->bumpAllRevisions(); }, 1, 1, 0, 1},
        {"stroke fit unchanged", [&] { store->setStrokeFit(true); }, 0, 0, 0, 0},
        {"stroke fit off", [&] { store->setStrokeFit(false); }, 1, 1, 1, 1},
        {"reset all", [&] { store->resetAll(); }, 1, 1, 0, 1},
        {"new import", [&] { store->resetKeepingStrokeDefault(); }, 1, 1, 0, 1},
        {"contrast for many",
         [&] {
             store->setEffectForPhotos({u"a"_s, u"b"_s}, EffectType::contrast, 0.1);
         },
         1, 1, 0, 1},
        {"border for many", [&] { store->setEffectForPhotos({u"a"_s}, EffectType::stroke, 0.1); }, 1, 1, 1, 1},
        {"empty list", [&] { store->setEffectForPhotos({}, EffectType::stroke, 0.1); }, 1, 1, 0, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tag);
        const qint64 g = global.value(), p = photo.value(), b = border.value(), o = other.value();
        step.change();
        EXPECT_EQ(global.value() - g, step.global);
        EXPECT_EQ(photo.value() - p, step.photo);
        EXPECT_EQ(border.value() - b, step.border);
        EXPECT_EQ(other.value() - o, step.other);
    }
    // Every rise told the listeners; the counters are never replaced.
    EXPECT_EQ(photoSignals, photo.value());
    EXPECT_EQ(&store->photoRevisionOf(u"a"_s), &photo);
    // Both resets ran after stroke fit was switched off, so neither turns it back on.
    EXPECT_FALSE(store->strokeFit().value());
}

TEST_F(EditStoreFixture, SetEffectForPhotosStoresTheUnclampedDefaultOfSharpnessAndStrokeOnly)
{
    store->setEffectForPhotos({u"a"_s, u"b"_s}, EffectType::sharpness, 0.4);
    EXPECT_EQ(storedDefault(EffectType::sharpness), 0.4);
    EXPECT_EQ(store->effectsFor(u"b"_s).storedValue(EffectType::sharpness), 0.4);
    // A photo not in the list picks the new default up.
    EXPECT_EQ(store->effectsFor(u"c"_s).storedValue(EffectType::sharpness), 0.4);

    store->setEffectForPhotos({u"a"_s}, EffectType::contrast, 0.3);
    // A batch edit of contrast changes the listed photo only; no default is written for it.
    EXPECT_FALSE(storedDefault(EffectType::contrast).has_value());

    // The two copies differ: the photo's record is clamped to 1, while the preference keeps the
    // 1.5 that was passed in.
    store->setEffectForPhotos({u"a"_s}, EffectType::stroke, 1.5);
    EXPECT_EQ(store->effectsFor(u"a"_s).storedValue(EffectType::stroke), 1);
    EXPECT_EQ(storedDefault(EffectType::stroke), 1.5);
}

TEST_F(EditStoreFixture, ResetKeepingStrokeDefaultKeepsOnlyTheBorderWidth)
{
    prefs->setDouble(u"effects_default_stroke"_s, 0.25);
    prefs->setDouble(u"effects_default_sharpness"_s, 0.4);
    prefs->setDouble(u"effects_default_blur"_s, 0.1); // left over: removed too
    store->setEffect(u"a"_s, EffectType::exposure, 20);
    store->setStylePreset(u"a"_s, tv::StylePreset::cartoon);

    store->resetKeepingStrokeDefault();
    EXPECT_TRUE(store->effects().isEmpty());
    EXPECT_FALSE(store->hasStylePreset(u"a"_s));
    EXPECT_EQ(storedDefault(EffectType::stroke), 0.25);
    EXPECT_FALSE(storedDefault(EffectType::sharpness).has_value());
    EXPECT_FALSE(storedDefault(EffectType::blur).has_value());
    // With the record gone, the photo is built from the defaults again, and stroke 0.25 is the
    // only one left. Neither exposure 20 nor sharpness 0.4 survives.
    EXPECT_EQ(store->effectsFor(u"a"_s), EffectValues().withValue(EffectType::stroke, 0.25));

    // Without a stroke default nothing is written back.
    store->resetAll();
    // The full reset drops the stroke default too, which sets up the case below where there is
    // nothing to keep.
    EXPECT_FALSE(storedDefault(EffectType::stroke).has_value());
    store->resetKeepingStrokeDefault();
    EXPECT_FALSE(storedDefault(EffectType::stroke).has_value());
}

TEST_F(EditStoreFixture, StylePresets)
{
    EXPECT_EQ(store->stylePresetOf(u"a"_s), tv::StylePreset::none);
    store->setStylePreset(u"a"_s, tv::StylePreset::cartoon);
    EXPECT_TRUE(store->hasStylePreset(u"a"_s));
    // Setting the preset to none counts as removing it, so no entry is left that says "none".
    store->setStylePreset(u"a"_s, tv::StylePreset::none);
    EXPECT_FALSE(store->hasStylePreset(u"a"_s));
}

TEST(PhotoEditStoreWithoutPreferences, WorksWithNeutralDefaults)
{
    // Nothing registered: the defaults read as absent and writes are dropped.
    PhotoEditStore store;
    // The photo's own record works without preferences, but the new default has nowhere to go, so
    // "b" still reads as empty.
    store.setEffectForPhotos({u"a"_s}, EffectType::stroke, 0.5);
    EXPECT_EQ(store.effectsFor(u"a"_s).storedValue(EffectType::stroke), 0.5);
    EXPECT_TRUE(store.effectsFor(u"b"_s).isEmpty());
    store.resetKeepingStrokeDefault();
    EXPECT_TRUE(store.effects().isEmpty());
}
