// The colour profile choice of the print side panel end to end: the section
// mounted alone, its choice over the real host's printing channel (the host
// keeps the setting in its QSettings), and a fake file picker playing the
// user. A restart is a new host, choice and section over the same settings.

#include "app/printprep/printing_channel_client.h"
#include "app/printui/color_profile_section.h"
#include "app/printui/printer_service.h"
#include "platform/plugins.h"
#include "screenshot_path.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Answers the next picks from a script: a path, cancel (empty) or a
// failure.
class FakePicker : public platform::FilePicker
{
public:
    // Finishes within the call, so a tap needs no second step to play the user. The same object
    // serves successive panels of a test, and `calls` adds up over them.
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        // Counted before the throw, so a pick that fails still shows in `calls`.
        ++calls;
        lastOptions = options;
        if (fail)
            throw std::runtime_error("the desktop's file dialog is not available");
        // A cancel must come back as an empty list. Wrapping an empty answer would give a list of
        // one empty path instead.
        return answer.isEmpty() ? QStringList() : QStringList {answer};
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }

    QString answer;
    bool fail = false;
    int calls = 0;
    platform::FilePickerOptions lastOptions;
};

// Blocks the test until the task has finished. The failed assertion on a timeout returns from this
// helper alone, so the caller's next lines still run.
void run(QCoro::Task<> task)
{
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    // A QCoro task starts at the call and runs to its first suspension. The polling below waits
    // for whatever is left of it.
    auto running = waiter();
    ASSERT_TRUE(testing::spinUntil([&] { return done; }));
}

// Reads through a fresh QSettings of the same organisation and application. Qt shares the values
// of such objects within a process, so a write made elsewhere is seen without a sync. A missing
// key reads as an empty string.
QString storedId()
{
    return QSettings(u"TessaVora"_s, u"Printing"_s).value(u"ColorProfile"_s).toString();
}

// Writes past the panel. Used before a Panel is built it plays an earlier run; used after, it
// leaves a marker that an unwanted store would overwrite.
void storeId(const QString &id)
{
    QSettings(u"TessaVora"_s, u"Printing"_s).setValue(u"ColorProfile"_s, id);
}

// One start of the app: the host, the printer service, the choice and the
// section in a window of their own.
struct Panel
{
    // The initialisers follow the member order, each taking the one before it: host, client,
    // printer service, choice. The section is connected before the load, and the load is waited
    // for, so a test can check the stored choice as soon as the constructor returns.
    explicit Panel(platform::FilePicker *picker, testing::HostHarness::Options options = {})
        : host(std::move(options))
        , client(std::make_shared<PrintingChannelClient>(host.messenger()))
        , printers(client, nullptr)
        , choice(printers, picker)
    {
        window.setLayoutDirection(Qt::RightToLeft); // the app's direction
        auto *layout = new QVBoxLayout(&window);
        section = new ColorProfileSection(&window);
        layout->addWidget(section);
        window.resize(360, 320);
        // Without a shown window isVisible() is false for every child, and the visibility checks
        // in the tests would mean nothing.
        window.show();
        // The failure test looks for the snack bar among this window's children.
        choice.setView(&window);
        connectColorProfileSection(section, &choice);
        run(choice.loadColorProfile());
    }

    // Taps a tile and waits for what it started.
    void tap(const QString &id)
    {
        QWidget *tile = section->tile(id);
        ASSERT_TRUE(tile);
        // A point near the tile's corner, where mouseClick would take the centre by default.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(12, 12));
        // A fixed wait that keeps the event loop turning. There is no result to wait for, since
        // some taps are expected to change nothing.
        QTest::qWait(200);
    }

    // Members are destroyed in reverse order: the window goes first, then the choice, the service
    // and the client, and the host last, so nothing outlives what it was built on.
    testing::HostHarness host;
    std::shared_ptr<PrintingChannelClient> client;
    PrinterService printers;
    ColorProfileChoice choice;
    QWidget window;
    // Owned by the window as its Qt child, so it is not deleted here.
    ColorProfileSection *section = nullptr;
};

class ColorProfileSectionTest : public ::testing::Test
{
protected:
    // QSettings outlive a test, so the clearing keeps one test's stored id out of the next.
    void SetUp() override { QSettings(u"TessaVora"_s, u"Printing"_s).clear(); }

    FakePicker m_picker;
};

TEST_F(ColorProfileSectionTest, ThePanelStartsWithTheStoredChoice)
{
    // Pairs of the stored id and the tile expected. The empty row stores nothing and stands for a
    // first start, which shows sRGB. It has to come first: the settings are cleared before the
    // test but not between rows.
    const std::pair<QString, QString> rows[] = {
        {QString(), colorProfileIds::srgb},
        {colorProfileIds::adobeRgb, colorProfileIds::adobeRgb},
        {colorProfileIds::noConversion, colorProfileIds::noConversion},
    };
    for (const auto &[stored, selected] : rows) {
        SCOPED_TRACE(stored.toStdString());
        if (!stored.isEmpty())
            storeId(stored);
        Panel panel(&m_picker);
        EXPECT_EQ(panel.section->look().selectedId, selected);
        // Goes through the four tiles, so a second tile left selected beside the right one also
        // fails.
        for (const QString &id :
             {colorProfileIds::srgb, colorProfileIds::adobeRgb, colorProfileIds::noConversion, colorProfileIds::custom})
            EXPECT_EQ(panel.section->isTileSelected(id), id == selected) << id.toStdString();
    }
}

TEST_F(ColorProfileSectionTest, AnIdOfNoTileSelectsNoneAndAnUnreachableHostShowsSrgb)
{
    storeId(u"p3"_s);
    {
        Panel panel(&m_picker);
        // The unknown id is kept as it was stored and is not replaced by a default.
        EXPECT_EQ(panel.section->look().selectedId, u"p3"_s);
        for (const QString &id :
             {colorProfileIds::srgb, colorProfileIds::adobeRgb, colorProfileIds::noConversion, colorProfileIds::custom})
            EXPECT_FALSE(panel.section->isTileSelected(id)) << id.toStdString();
        // A panel with no tile selected must still take a choice and store it.
        panel.tap(colorProfileIds::adobeRgb);
        EXPECT_EQ(storedId(), colorProfileIds::adobeRgb);
    }
    // The settings now hold Adobe RGB from the tap above. When this panel shows sRGB, that is
    // therefore the fallback and not the stored value.
    testing::HostHarness::Options withoutPrinting;
    withoutPrinting.leaveOut = {"printing_channel"};
    Panel panel(&m_picker, withoutPrinting);
    EXPECT_TRUE(panel.section->isTileSelected(colorProfileIds::srgb));
}

TEST_F(ColorProfileSectionTest, ACustomFileIsStoredShownAndShownAgainAfterARestart)
{
    // The space in the name checks that the path is stored and shown whole.
    const QString path = u"/usr/share/color/icc/colord/Paper Glossy.icc"_s;
    m_picker.answer = path;
    {
        Panel panel(&m_picker);
        panel.tap(colorProfileIds::custom);
        EXPECT_EQ(m_picker.calls, 1);
        EXPECT_EQ(m_picker.lastOptions.extensions, (QStringList {u"icc"_s, u"icm"_s}));
        EXPECT_EQ(m_picker.lastOptions.title, u"בחר פרופיל צבע ICC/ICM"_s);
        EXPECT_FALSE(m_picker.lastOptions.multiple);
        // One string under one key holds both the kind and the path, with "custom:" in front. The
        // restart below has nothing else to restore the file from.
        EXPECT_EQ(storedId(), u"custom:"_s + path);
        EXPECT_TRUE(panel.section->isTileSelected(colorProfileIds::custom));
        EXPECT_TRUE(panel.section->customFileLabel()->isVisible());
        EXPECT_EQ(panel.section->customFileLabel()->text(), u"Paper Glossy.icc"_s);
        EXPECT_TRUE(panel.section->pickFileButton()->isVisible());
        panel.window.grab().save(testing::screenshotPath(u"color_profile_custom.png"_s));
    }
    // The first panel is already destroyed at the end of its scope, so what shows here was read
    // back from the settings.
    Panel restarted(&m_picker);
    EXPECT_EQ(restarted.section->look().customPath, path);
    EXPECT_TRUE(restarted.section->isTileSelected(colorProfileIds::custom));
    EXPECT_EQ(restarted.section->customFileLabel()->text(), u"Paper Glossy.icc"_s);
    EXPECT_EQ(m_picker.calls, 1) << "showing the stored file opens no picker";
}

TEST_F(ColorProfileSectionTest, SrgbAfterACustomFileKeepsThePathAndTheCustomTilePicksAgain)
{
    // The file need not exist, as the label takes its text from the path: "C:\Profiles\Paper.icc"
    // gives "Paper.icc".
    m_picker.answer = u"C:\\Profiles\\Paper.icc"_s;
    Panel panel(&m_picker);
    panel.tap(colorProfileIds::custom);
    EXPECT_EQ(panel.section->customFileLabel()->text(), u"Paper.icc"_s) << "a backslash also ends the folder";
    panel.tap(colorProfileIds::srgb);
    // The key now holds the bare sRGB id without the path. The path is still in the look of the
    // running choice, as the next check shows.
    EXPECT_EQ(storedId(), colorProfileIds::srgb);
    EXPECT_EQ(panel.choice.look().customPath, u"C:\\Profiles\\Paper.icc"_s);
    EXPECT_FALSE(panel.section->customFileLabel()->isVisible());
    EXPECT_FALSE(panel.section->pickFileButton()->isVisible());
    panel.window.grab().save(testing::screenshotPath(u"color_profile_srgb.png"_s));

    m_picker.answer = u"/profiles/Matte.icm"_s;
    panel.tap(colorProfileIds::custom);
    EXPECT_EQ(m_picker.calls, 2) << "the custom tile opens the picker, not the old path";
    EXPECT_EQ(storedId(), u"custom:/profiles/Matte.icm"_s);

    // The folder button of the selected custom tile picks again.
    m_picker.answer = u"/profiles/Canvas.icc"_s;
    // The button is clicked directly and not through tap(), so the wait has to be repeated here.
    QTest::mouseClick(panel.section->pickFileButton(), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(m_picker.calls, 3);
    EXPECT_EQ(storedId(), u"custom:/profiles/Canvas.icc"_s);
}

TEST_F(ColorProfileSectionTest, TheSelectedTileAgainAndACancelledPickSendNothing)
{
    storeId(colorProfileIds::adobeRgb);
    // The panel loads Adobe RGB here, before the stored value is changed underneath it.
    Panel panel(&m_picker);
    // Changed behind the panel's back: a store would overwrite it.
    storeId(u"behind"_s);
    panel.tap(colorProfileIds::adobeRgb);
    EXPECT_EQ(storedId(), u"behind"_s);
    EXPECT_EQ(m_picker.calls, 0);

    m_picker.answer.clear(); // the user cancels
    panel.tap(colorProfileIds::custom);
    EXPECT_EQ(m_picker.calls, 1);
    EXPECT_EQ(storedId(), u"behind"_s);
    // The selection stays at what the panel loaded. It neither moves to the custom tile nor
    // follows the changed setting.
    EXPECT_TRUE(panel.section->isTileSelected(colorProfileIds::adobeRgb));
}

TEST_F(ColorProfileSectionTest, AFailedPickShowsTheRedSnackBarAndChangesNothing)
{
    m_picker.fail = true;
    Panel panel(&m_picker);
    panel.tap(colorProfileIds::custom);
    EXPECT_EQ(m_picker.calls, 1);
    EXPECT_TRUE(panel.section->isTileSelected(colorProfileIds::srgb));
    // Asks for the key itself: sRGB is also the selection when nothing is stored, so the tile
    // alone could not tell whether something was written.
    EXPECT_FALSE(QSettings(u"TessaVora"_s, u"Printing"_s).contains(u"ColorProfile"_s));
    QFrame *snack = panel.window.findChild<QFrame *>(u"appSnackBar"_s);
    ASSERT_TRUE(snack);
    EXPECT_TRUE(snack->styleSheet().contains(u"#B00020"_s)) << "the error colour";
    QLabel *text = snack->findChild<QLabel *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), u"שגיאה בטעינת פרופיל צבע"_s);
}

} // namespace
} // namespace tv
