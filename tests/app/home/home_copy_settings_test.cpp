// The three copy settings: stored in the preferences file by their
// switches, read by the home screen when the settings page closes; the
// photos already on screen keep their copies.

#include "app/core/core_test_support.h"
#include "app/faces/copy_setting_switches.h"
#include "app/home/home_screen_state.h"
#include "home_test_support.h"

#include <QCheckBox>
#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

TEST(HomeCopySettings, SwitchesAreStoredAndReadWhenTheSettingsClose)
{
    testing::HomeServices services;
    const ImageItem photo = services.addPhoto(u"a.jpg"_s, 3);
    Preferences *prefs = services.preferences;

    HomeScreenState::View view;
    QStringList opened;
    view.openRoute = [&](QString route) -> QCoro::Task<> {
        opened << route;
        // The settings page: each switch turned once.
        const QList<QWidget *> cards = copySettingCards(prefs, nullptr);
        for (QWidget *card : cards)
            static_cast<SettingsSwitchCard *>(card)->switchButton()->click();
        qDeleteAll(cards);
        co_return;
    };
    HomeScreenState state(view, services.screenServices());
    EXPECT_TRUE(state.autoAdvanceOnCopy);
    EXPECT_TRUE(state.startFromZero);
    EXPECT_FALSE(state.dropAddsImages);

    ASSERT_TRUE(testing::awaitVoidTask(state.openSettings()));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(state.autoAdvanceOnCopy);
    EXPECT_FALSE(state.startFromZero);
    EXPECT_TRUE(state.dropAddsImages);
    EXPECT_EQ(services.imageStore->findById(photo.id())->duplicateCount(), 3)
        << "turning start-from-zero off is for new photos only";

    ASSERT_TRUE(prefs->flush());
    QFile file(prefs->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const nlohmann::json stored = nlohmann::json::parse(file.readAll().toStdString());
    EXPECT_EQ(stored.value("auto_advance_on_copy_v1", true), false);
    EXPECT_EQ(stored.value("home_start_from_zero_v1", true), false);
    EXPECT_EQ(stored.value("drop_adds_images_v1", false), true);
}

} // namespace
} // namespace tv
