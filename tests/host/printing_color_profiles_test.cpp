// The colour profile setting over the real printing channel: what is stored
// reads back (within the 255-byte rule), the labels, the argument errors,
// and a setting that cannot be written.

#include "host/printing/color_profiles.h"
#include "support/host_harness.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tv::host {
namespace {

namespace fs = std::filesystem;
using channels::ChannelReply;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// Sends calls to the "printing_channel" of a host harness and judges both the replies and what a
// later read gives back. Each test starts from emptied settings, so the answer "srgb" at the start
// means that nothing is stored. Values go in through set() and come back through selected(), so
// the store is checked by way of the channel and not by looking into the settings file. The last
// test also swaps the settings folder for a plain file and puts it back at its end.
class ColorProfileTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing")).clear(); }

    ChannelReply call(const std::string &method, const EncodableValue &args = {})
    {
        return m_host.call("printing_channel", method, args);
    }
    ChannelReply set(const std::string &id)
    {
        return call("setSelectedColorProfile", EncodableValue(EncodableMap {{EncodableValue("profileId"), id}}));
    }
    // The marker text keeps a reply of another type apart from a stored empty string, which is a
    // valid answer here.
    std::string selected()
    {
        const auto reply = call("getSelectedColorProfile");
        EXPECT_TRUE(reply.isValue());
        const auto *text = reply.value.getIf<std::string>();
        return text ? *text : "<not text>";
    }

    testing::HostHarness m_host;
};

TEST_F(ColorProfileTest, WhatIsStoredReadsBackWithinTheLengthRule)
{
    EXPECT_EQ(selected(), "srgb") << "nothing stored yet";
    struct Row
    {
        const char *tag;
        std::string stored;
        std::string readBack;
    };
    // Every row expects the set to answer true, also for the ids that are too long. The 256-byte
    // row follows the 255-byte one and still reads "srgb", so an id over the limit gives the
    // default and not the previous choice. A stored empty id reads back empty, unlike a setting
    // that was never stored.
    const Row rows[] = {
        {"built-in", "adobe_rgb", "adobe_rgb"},
        {"custom file", "custom:C:\\Profiles\\Paper.icc", "custom:C:\\Profiles\\Paper.icc"},
        {"not validated", "p3", "p3"},
        {"255 bytes", std::string(255, 'a'), std::string(255, 'a')},
        {"256 bytes", std::string(256, 'a'), "srgb"},
        {"300 bytes", std::string(300, 'b'), "srgb"},
        {"empty", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto reply = set(row.stored);
        ASSERT_TRUE(reply.isValue());
        EXPECT_EQ(reply.value, EncodableValue(true));
        EXPECT_EQ(selected(), row.readBack);
    }
}

TEST_F(ColorProfileTest, LabelsNameTheFileOfACustomProfile)
{
    // The file name is shown when a slash or backslash stands before it:
    // "custom:/usr/share/color/icc/sRGB.icc" gives "sRGB.icc", while "custom:Paper.icc" gets a
    // general label. Ids are matched with their case, so "SRGB" lands on the same fallback label
    // as the unknown "p3".
    const std::pair<const char *, const char *> rows[] = {
        {"custom:C:\\Profiles\\Paper.icc", "מותאם: Paper.icc"},
        {"custom:/usr/share/color/icc/sRGB.icc", "מותאם: sRGB.icc"},
        {"custom:Paper.icc", "פרופיל מותאם"},
        {"custom:", "פרופיל מותאם"},
        {"custom", "פרופיל מותאם (ICC/ICM)"},
        {"srgb", "sRGB (מומלץ למרבית המדפסות)"},
        {"no_conversion", "ללא המרה (צבעים מקוריים)"},
        {"p3", "sRGB (ברירת מחדל)"},
        {"SRGB", "sRGB (ברירת מחדל)"},
    };
    for (const auto &[id, label] : rows) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ColorProfileDisplayName(id), label);
    }
}

TEST_F(ColorProfileTest, TheListHoldsTheFourBuiltInProfilesInOrder)
{
    const auto reply = call("getColorProfiles");
    ASSERT_TRUE(reply.isValue());
    const auto *list = reply.value.getIf<EncodableList>();
    ASSERT_TRUE(list);
    const char *ids[] = {"srgb", "adobe_rgb", "no_conversion", "custom"};
    // The size is asserted first because the loop indexes four entries.
    ASSERT_EQ(list->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(*(*list)[i].find("id"), EncodableValue(ids[i]));
        EXPECT_EQ(*(*list)[i].find("displayName"), EncodableValue(ColorProfileDisplayName(ids[i])));
        EXPECT_EQ(*(*list)[i].find("isBuiltIn"), EncodableValue(true));
    }
}

TEST_F(ColorProfileTest, ArgumentsThatAreNotAnIdAreRefused)
{
    const std::pair<EncodableValue, const char *> rows[] = {
        {EncodableValue(EncodableList {EncodableValue("srgb")}), "Arguments must be a map"},
        {EncodableValue(), "Arguments must be a map"},
        {EncodableValue(EncodableMap {{EncodableValue("profileId"), EncodableValue(int32_t(5))}}),
         "profileId must be a string"},
        {EncodableValue(EncodableMap {}), "profileId must be a string"},
    };
    for (const auto &[args, message] : rows) {
        SCOPED_TRACE(message);
        const auto reply = call("setSelectedColorProfile", args);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, "INVALID_ARGUMENTS");
        EXPECT_EQ(reply.error.message, message);
    }
    // None of the refused calls left a value behind.
    EXPECT_EQ(selected(), "srgb");
}

TEST_F(ColorProfileTest, ASettingThatCannotBeWrittenFailsAndKeepsTheOldChoice)
{
    ASSERT_TRUE(set("adobe_rgb").isValue());
    // As root, file modes stop no write: a plain file where the settings
    // folder should be does.
    const fs::path folder
        = fs::path(QSettings(QStringLiteral("TessaVora"), QStringLiteral("Printing")).fileName().toStdString())
              .parent_path();
    // The folder is renamed, not deleted, so that the file with "adobe_rgb" survives for the last
    // check.
    const fs::path kept = folder.string() + ".kept";
    fs::rename(folder, kept);
    std::ofstream(folder) << "not a folder";

    ::testing::internal::CaptureStderr();
    const auto reply = set("no_conversion");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.error.code, "SET_PROFILE_ERROR");
    EXPECT_EQ(reply.error.message, "Failed to set color profile");
    EXPECT_NE(log.find("ERROR: Failed to"), std::string::npos) << log;
    // While the folder is blocked, only the failed value is ruled out; the old choice is checked
    // once the folder is back.
    EXPECT_NE(selected(), "no_conversion");

    // The plain file holds the folder's name and has to go before the rename.
    fs::remove(folder);
    fs::rename(kept, folder);
    EXPECT_EQ(selected(), "adobe_rgb");
}

} // namespace
} // namespace tv::host
