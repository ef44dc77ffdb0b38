// The Download button of the print sidebar: the guard without photos, the
// options question and the folder picker (each of which can end it), and
// a finished export with its snack bar and the open-folder offer.

#include "app/adjust/photo_edit_store.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/printui/jpg_export_service.h"
#include "app/printui/print_sidebar_state.h"
#include "platform/plugins.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

class FolderPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &options) override
    {
        // Recorded even when the answer is empty, so a test can tell a closed picker from one that
        // was not opened.
        titles << options.title;
        return answer;
    }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }

    QString answer;
    QStringList titles;
};

class ExportFromTheSidebarTest : public ::testing::Test
{
protected:
    ExportFromTheSidebarTest()
    {
        // The expected texts below are the Hebrew ones, so the language is fixed before anything
        // is built.
        isEnglishNotifier().setValue(false);
        JpgExportLinks links;
        links.magnet = [] { return std::optional(MagnetSize {u"size_7_5x10"_s, u"7.5x10"_s, 7.5, 10.0, false}); };
        links.edits = &edits;
        exporter = std::make_unique<JpgExportService>(links);
        // The fixture does not create this folder; the export has to make it.
        picker.answer = QString::fromStdString(dir) + u"/chosen"_s;
    }

    // The id is also the base name of the source file, and the exported names begin with it. Zero
    // copies is allowed and makes a photo that is not exported.
    ImageItem photo(const QString &id, int copies)
    {
        testing::JpegFixture recipe;
        recipe.width = 300;
        recipe.height = 400;
        const std::string path = dir + "/" + id.toStdString() + ".jpg";
        EXPECT_TRUE(testing::writeJpegFixture(path, recipe));
        ImageItem::Fields f;
        f.id = id;
        f.path = QString::fromStdString(path);
        f.dimensions = QSizeF(300, 400);
        f.duplicateCount = copies;
        return ImageItem(std::move(f));
    }

    // Each call replaces the sidebar but keeps the exporter, the picker and the records.
    PrintSidebarState &start(QList<ImageItem> photos)
    {
        PrintSidebarServices services;
        services.prefs = &prefs;
        services.images = &images;
        services.clock = &clock;
        services.filePicker = &picker;
        services.exporter = exporter.get();
        // The answer is read when the question is asked, so a test may change it between runs; an
        // empty optional stands for a cancelled question.
        services.exportOptions
            = [this](QWidget *, int photos, int copies) -> QCoro::Task<std::optional<ExportOptions>> {
            asked.emplace_back(photos, copies);
            co_return options;
        };
        services.offerOpenFolder = [this](int files, const QString &folder) { offers.emplace_back(files, folder); };
        state = std::make_unique<PrintSidebarState>(services);
        // Connected before the photos are set and the sidebar starts, so no early message is
        // missed.
        QObject::connect(state.get(), &PrintSidebarState::snack,
                         [this](const QString &text, SnackStyle style) { snacks.emplace_back(text, style); });
        state->setPhotos(std::move(photos));
        state->start();
        return *state;
    }

    void download()
    {
        // The wrapper gives awaitTask a value to return, which makes a timeout visible as a
        // failure. The sidebar is passed as a parameter because parameters are kept in the
        // coroutine's own frame, while captures stay in the lambda object.
        auto pressing = [](PrintSidebarState *state) -> QCoro::Task<bool> {
            co_await state->exportJpg();
            co_return true;
        };
        ASSERT_TRUE(testing::awaitTask(pressing(state.get()), 30000));
    }

    std::string dir = testing::makeTempDir("download");
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    FakeClock clock;
    ImageStore images {clock};
    PhotoEditStore edits;
    FolderPicker picker;
    std::unique_ptr<JpgExportService> exporter;
    // Declared after the services it points to, so it is destroyed before them.
    std::unique_ptr<PrintSidebarState> state;
    std::optional<ExportOptions> options = ExportOptions {true, false};
    std::vector<std::pair<int, int>> asked;
    std::vector<std::pair<int, QString>> offers;
    std::vector<std::pair<QString, SnackStyle>> snacks;
};

TEST_F(ExportFromTheSidebarTest, PerCopyFilesInTheChosenFolder)
{
    start({photo(u"a"_s, 1), photo(u"b"_s, 2), photo(u"none"_s, 0)});
    download();
    // Two photos have copies, 1 + 2 = 3 in total; the photo with none is left out of both numbers.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>> {{2, 3}}));
    EXPECT_EQ(picker.titles, QStringList {u"בחר תיקייה לשמירת התמונות"_s});
    // At 600 dpi, 7.5 cm / 2.54 x 600 = 1771.7 gives 1772 and 10 cm gives 2362. The last number
    // runs on across photos rather than restarting for each.
    EXPECT_EQ(QDir(picker.answer).entryList(QDir::Files),
              (QStringList {u"a_1772x2362_600dpi_000.jpg"_s, u"b_1772x2362_600dpi_001.jpg"_s,
                            u"b_1772x2362_600dpi_002.jpg"_s}));
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0], std::pair(u"נשמרו 3 קבצים ל: "_s + picker.answer, SnackStyle::success));
    EXPECT_FALSE(state->printRun().isExporting);
    // The offer may come after the export task has ended, so it is waited for.
    ASSERT_TRUE(testing::spinUntil([&] { return !offers.empty(); }, 3000));
    EXPECT_EQ(offers.front(), std::pair(3, picker.answer));
}

TEST_F(ExportFromTheSidebarTest, EachStepCanEndItBeforeAnyFile)
{
    // A photo with zero copies counts as no photo at all, so the guard stops the run before the
    // options question.
    start({photo(u"none"_s, 0)});
    download();
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0], std::pair(u"אנא בחר תמונות ליצוא"_s, SnackStyle::notice));

    // Cleared once for both runs below, so the final check also proves that cancelling the options
    // shows no message.
    snacks.clear();
    options.reset();
    start({photo(u"a"_s, 1)});
    download();
    EXPECT_TRUE(picker.titles.isEmpty()) << "no folder is asked for after the options were cancelled";

    options = ExportOptions {false, false};
    picker.answer.clear();
    start({photo(u"a"_s, 1)});
    download();
    EXPECT_EQ(picker.titles.size(), 1);
    EXPECT_TRUE(snacks.empty()) << "a closed folder picker ends it silently";
    EXPECT_FALSE(state->printRun().isExporting);
}

TEST_F(ExportFromTheSidebarTest, AFolderThatCannotBeWrittenIsNamed)
{
    // A plain file stands where the parent folder should be, so creating the folder fails whatever
    // rights the test runs with.
    QFile blocker(QString::fromStdString(dir) + u"/file"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    picker.answer = blocker.fileName() + u"/out"_s;
    start({photo(u"a"_s, 1)});
    download();
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].second, SnackStyle::error);
    EXPECT_TRUE(snacks[0].first.startsWith(u"שגיאה ביצוא: שגיאה בייצוא תמונות: "_s)) << snacks[0].first.toStdString();
    EXPECT_TRUE(snacks[0].first.contains(picker.answer));
    EXPECT_TRUE(offers.empty());
}

} // namespace
} // namespace tv
