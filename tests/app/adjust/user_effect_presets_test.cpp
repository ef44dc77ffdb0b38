// Saved basic-effect presets: the stored form in a real preferences file,
// what a damaged value does, and the section's save, apply and delete
// through its dialogs.

#include "app/adjust/user_effect_presets.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/shell/app_dialogs.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

QString key()
{
    return QString::fromLatin1(UserEffectPresetStore::kPrefKey);
}

// Builds a full list in the order of allEffectTypes(). The tests change position 0, which is
// exposure, so that order matters to them.
EffectValueMap neutralValues()
{
    EffectValueMap values;
    for (EffectType type : allEffectTypes())
        values.emplace_back(type, neutralValue(type));
    return values;
}

class PresetFixture : public ::testing::Test
{
protected:
    PresetFixture()
        : file(QString::fromStdString(testing::makeTempDir("presets")) + u"/prefs.json"_s)
        , prefs(std::make_unique<Preferences>(file))
    {
    }

    // The next start: fresh preferences and preset store over the same file.
    std::unique_ptr<UserEffectPresetStore> restart()
    {
        // The flush has to come first, since the new Preferences object sees only what has reached
        // the file. The assignment then destroys the old object, so a store built on it must not
        // be used after this call.
        EXPECT_TRUE(prefs->flush());
        prefs = std::make_unique<Preferences>(file);
        auto store = std::make_unique<UserEffectPresetStore>(*prefs, clock);
        store->load();
        return store;
    }

    // Must stay declared before prefs: members are initialized in declaration order, and prefs is
    // opened with this path.
    QString file;
    FakeClock clock;
    std::unique_ptr<Preferences> prefs;
};

TEST_F(PresetFixture, ASavedPresetKeepsAllSixteenValuesAcrossAStart)
{
    UserEffectPresetStore store(*prefs, clock);
    store.load();
    EffectValueMap values = neutralValues();
    values[0].second = 20;
    const UserEffectPreset made = store.add(u"  warm  "_s, values);
    EXPECT_EQ(made.name, u"warm"_s);
    // One save gives revision 1, so the load() before it did not count as a change.
    EXPECT_EQ(store.revision().value(), 1);
    // Moves the fake clock so the two saves happen at different times. Both presets are called
    // "warm", which leaves the id as the only way to tell them apart later.
    clock.advance(std::chrono::milliseconds(3));
    store.add(u"warm"_s, neutralValues());
    EXPECT_EQ(store.presets().size(), 2) << "names need not be unique";

    const auto next = restart();
    ASSERT_EQ(next->presets().size(), 2);
    EXPECT_EQ(next->presets()[0].values, values);
    EXPECT_EQ(next->presets()[0].id, made.id);
    EXPECT_EQ(next->revision().value(), 0) << "loading is not a save";
    const std::optional<QString> stored = prefs->getString(key());
    ASSERT_TRUE(stored);
    // The number must be written unsigned and with all its digits; as a signed 32-bit value the
    // same bits would read -1.
    EXPECT_TRUE(stored->contains(u"\"strokeColor\":4294967295"_s)) << stored->toStdString();

    next->remove(made.id);
    // Another start proves that the removal reached the file and not just the list in memory.
    EXPECT_EQ(restart()->presets().size(), 1);
}

TEST_F(PresetFixture, StoredValuesLoadAsTheyCanAndDamageIsKeptAside)
{
    struct Case
    {
        const char *tag;
        const char *stored;
        int presets;
        bool keptAside;
    };
    // Damage is judged at two levels. An unknown effect name or a value that is not a number costs
    // just that entry, so the first row still loads with exposure 20. A broken element costs the
    // whole list: in the third row the valid preset "a" is not loaded either, and the stored text
    // is moved aside whole.
    const Case cases[] = {
        {"unknown names skipped", R"([{"id":"1","name":"a","values":{"exposure":20,"glow":3,"hue":"x"}}])", 1, false},
        {"no values reads as empty", R"([{"id":"1","name":"a"}])", 1, false},
        {"one element without an id", R"([{"id":"1","name":"a","values":{}},{"name":"b"}])", 0, true},
        {"values not an object", R"([{"id":"1","name":"a","values":[1]}])", 0, true},
        {"not an array", R"({"id":"1"})", 0, true},
        {"not JSON", "[{", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // The rows share one preferences object, so without this a text set aside by an earlier
        // row would be counted again.
        prefs->clearAll();
        prefs->setString(key(), QString::fromUtf8(c.stored));
        UserEffectPresetStore store(*prefs, clock);
        store.load();
        EXPECT_EQ(store.presets().size(), c.presets);
        // Only the first row carries exposure. Comparing the whole map shows that "glow" and the
        // textual "hue" left nothing behind.
        if (c.presets == 1 && QByteArray(c.stored).contains("exposure")) {
            EXPECT_EQ(store.presets()[0].values, EffectValueMap({{EffectType::exposure, 20.0}}));
        }
        QStringList aside;
        for (const QString &k : prefs->keys()) {
            if (k.startsWith(key() + u".bad-"_s))
                aside << k;
        }
        // Has to be an ASSERT, because aside[0] is read below.
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            // The save writes the main key again, which is the moment the damaged text would be
            // lost if it were still kept only there.
            store.add(u"new"_s, {});
            EXPECT_EQ(prefs->getString(aside[0]), QString::fromUtf8(c.stored)) << "a save does not erase it";
        }
    }
}

// Answers the next dialog that opens: types the name and presses Enter, or
// presses the named button.
void answerNextDialog(std::function<void(QDialog *)> answer)
{
    // Fires on the next turn of the event loop, so it must be queued before the call that opens
    // the dialog. The answer is captured by copy because this function has returned by then.
    QTimer::singleShot(0, [answer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The visibility check passes over dialogs that are closed but not yet deleted.
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()) {
                answer(dialog);
                return;
            }
        }
        ADD_FAILURE() << "no dialog open";
    });
}

void typeAndEnter(const QString &name)
{
    answerNextDialog([name](QDialog *dialog) {
        auto *field = dialog->findChild<QLineEdit *>(u"presetNameField"_s);
        ASSERT_NE(field, nullptr);
        // On a platform where no window gets the focus, focusWidget() is null and the check is let
        // through.
        EXPECT_TRUE(field->hasFocus() || !QApplication::focusWidget());
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    });
}

void press(const char *button)
{
    answerNextDialog(
        [button](QDialog *dialog) { dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click(); });
}

void settle()
{
    // processEvents() alone does not deliver deferred deletions here, so they are sent explicitly.
    // Several rounds are run because handling one event can post another.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PresetFixture, TheSectionSavesAppliesAndDeletesThroughItsDialogs)
{
    UserEffectPresetStore store(*prefs, clock);
    EffectValueMap current = neutralValues();
    std::vector<EffectValueMap> applied;
    QWidget page;
    // The page owns the panel as its parent and is declared after the store, so the panel is
    // destroyed while the store still exists.
    auto *section = new UserEffectPresetsPanel(
        store, [&current] { return current; }, [&applied](const EffectValueMap &v) { applied.push_back(v); }, &page);
    page.show();
    EXPECT_TRUE(section->findChild<QWidget *>(u"presetsLoading"_s)->isVisibleTo(section))
        << "the first build waits for the preference";
    settle();
    EXPECT_FALSE(section->findChild<QWidget *>(u"presetsLoading"_s)->isVisibleTo(section));
    EXPECT_TRUE(section->findChild<QWidget *>(u"presetsEmpty"_s)->isVisibleTo(section));

    typeAndEnter(u"   "_s);
    section->save();
    settle();
    EXPECT_TRUE(store.presets().isEmpty()) << "a blank name saves nothing";

    // The panel was built before this change, so the saved 35 shows that it asks the callback for
    // the values when saving.
    current[0].second = 35;
    typeAndEnter(u"bright"_s);
    section->save();
    settle();
    ASSERT_EQ(store.presets().size(), 1);
    const QString first = store.presets()[0].id;
    // A saved preset at once counts as the applied one, since its values are those on the photo.
    EXPECT_EQ(section->lastAppliedId(), first);
    EXPECT_EQ(store.presets()[0].values, current);

    clock.advance(5ms);
    current = neutralValues();
    typeAndEnter(u"plain"_s);
    section->save();
    settle();
    ASSERT_EQ(store.presets().size(), 2);
    const QString second = store.presets()[1].id;

    // Looks the chip up by id on every use, so no pointer is held across a rebuild of the row.
    auto chip = [section](const QString &id) {
        return section->findChild<QWidget *>(u"presetChip_"_s + id)->findChild<QPushButton *>(u"presetChipButton"_s);
    };
    chip(first)->click();
    // Exactly one call: the two saves above did not apply anything through the callback.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0][0], std::make_pair(EffectType::exposure, 35.0));
    EXPECT_EQ(section->lastAppliedId(), first);
    settle();
    EXPECT_TRUE(chip(first)->isChecked());
    EXPECT_FALSE(chip(second)->isChecked());

    // The answer is queued before confirmDelete() opens its question; in the other order nobody
    // would press the button.
    press(kDialogCancelButton);
    section->confirmDelete(second);
    settle();
    EXPECT_EQ(store.presets().size(), 2) << "delete asks first";
    press(kDialogActionButton);
    section->confirmDelete(second);
    settle();
    EXPECT_EQ(store.presets().size(), 1);
    EXPECT_EQ(section->lastAppliedId(), first) << "deleting another preset keeps the selection";
    press(kDialogActionButton);
    section->confirmDelete(first);
    settle();
    EXPECT_TRUE(store.presets().isEmpty());
    // Deleting the applied preset clears the selection, so no id is left pointing at a preset that
    // is gone.
    EXPECT_FALSE(section->lastAppliedId().has_value());
}

} // namespace
} // namespace tv
