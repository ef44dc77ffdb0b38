// The export options question: the tiles for photos with and without
// extra copies, what a tile tap answers with the chosen quality, and the
// quality remembered for the next opening; with a screenshot.

#include "app/core/texts.h"
#include "app/printui/export_options_dialog.h"

#include "screenshot_path.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Walks the dialog through three openings in one run, clicking tiles found by object name and
// reading the answer straight after each click. The blocks depend on their order, because the
// quality outlives each dialog: the first ends on original size, the second expects that and
// leaves print size, and the third expects print size and then cancels, which answers nothing.
TEST(ExportOptionsDialog, TilesAnswersAndTheRememberedQuality)
{
    // The tile text matched below is Hebrew, so the language is fixed before the first dialog is
    // built.
    isEnglishNotifier().setValue(false);
    {
        ExportOptionsDialog dialog(3, 6);
        dialog.show();
        EXPECT_NE(dialog.findChild<QPushButton *>(u"exportPerPhoto"_s), nullptr);
        EXPECT_EQ(dialog.findChild<QPushButton *>(u"exportDownload"_s), nullptr);
        EXPECT_TRUE(dialog.findChild<QPushButton *>(u"exportPerCopy"_s)->text().contains(u"6 קבצים"_s));
        EXPECT_FALSE(dialog.originalQuality());
        dialog.findChild<QPushButton *>(u"exportOriginalSize"_s)->click();
        EXPECT_TRUE(dialog.isVisible()) << "choosing a quality keeps the dialog open";
        const QString path = tv::testing::screenshotPath(u"export_options_dialog.png"_s);
        EXPECT_TRUE(dialog.grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
        dialog.findChild<QPushButton *>(u"exportPerCopy"_s)->click();
        EXPECT_EQ(dialog.answer(), (ExportOptions {true, true}));
    }
    {
        // Equal counts mean no extra copies, so one download tile takes the place of the per-photo
        // and per-copy pair.
        ExportOptionsDialog dialog(2, 2);
        EXPECT_EQ(dialog.findChild<QPushButton *>(u"exportPerCopy"_s), nullptr);
        EXPECT_TRUE(dialog.originalQuality()) << "the last tile tap's quality";
        dialog.findChild<QPushButton *>(u"exportPrintSize"_s)->click();
        dialog.findChild<QPushButton *>(u"exportDownload"_s)->click();
        EXPECT_EQ(dialog.answer(), (ExportOptions {false, false}));
    }
    {
        ExportOptionsDialog dialog(2, 2);
        EXPECT_FALSE(dialog.originalQuality());
        dialog.findChild<QPushButton *>(u"exportCancel"_s)->click();
        EXPECT_FALSE(dialog.answer());
    }
}

} // namespace
} // namespace tv
