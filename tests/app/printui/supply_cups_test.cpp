// The supply service and chip against the real host and the private cupsd
// of the cupsd CTest fixture: the capture backend reports the ribbon after
// each job, the host reads what cupsd keeps, and the chip shows it.

#include "app/core/preferences.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/print_prefs.h"
#include "app/printui/supply_level_chip.h"
#include "app/shell/app_theme.h"
#include "private_cupsd.h"
#include "support/host_harness.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

namespace fs = std::filesystem;

using testing::runTool;

// Only the message carries the argument: ribbon(60) ends in marker-message='60/400', while
// marker-levels stays at 30. A chip that reads "60 / 400" must therefore have taken its count from
// the message and not from the level.
std::string ribbon(int remaining)
{
    return "ATTR=marker-names=Ribbon marker-types=ink-ribbon marker-levels=30 marker-high-levels=400 "
           "marker-message='"
        + std::to_string(remaining) + "/400'";
}

// Sets up a real queue for each test and a chip on a real service. Members are built in the order
// declared and destroyed in reverse, so the window goes first and takes the chip with it while the
// service, the preferences and the host still live.
class SupplyOnCupsTest : public ::testing::Test
{
protected:
    // Runs after the members are built, so the service exists before its printer is known and has
    // to pick up the saved lastPrinter afterwards. Without that preference it would have no queue
    // to ask about.
    void SetUp() override
    {
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
        m_document = testing::makeTempDir("supply") + "/page.pdf";
        // The document holds just the PDF header and end mark, with no page; the tests care about
        // what the backend reports and not about what is printed.
        std::ofstream(m_document) << "%PDF-1.4\n%%EOF\n";

        const std::string out = m_root + "/out/" + m_queue;
        fs::create_directories(out);
        fs::permissions(out, fs::perms::all);
        ASSERT_EQ(runTool(u"lpadmin"_s,
                          {u"-p"_s, QString::fromStdString(m_queue), u"-E"_s, u"-v"_s,
                           QString::fromStdString("tvcapture:" + out), u"-P"_s,
                           QStringLiteral(TV_SOURCE_DIR "/tests/support/cups/tv-photo.ppd")}),
                  0);
        PrintPrefs p;
        p.lastPrinter = QString::fromStdString(m_queue);
        ASSERT_TRUE(PrintPrefs::save(prefs, p).isSuccess());
    }

    void TearDown() override { runTool(u"lpadmin"_s, {u"-x"_s, QString::fromStdString(m_queue)}); }

    // Prints one job under the given control text and returns once the queue is empty. By then the
    // backend has run and its reports have reached cupsd, so a refresh started afterwards reads
    // the new values.
    void printJob(const std::string &control)
    {
        const std::string path = m_root + "/out/" + m_queue + "/control";
        // Replaces the control text of the job before. It has to be in place before lp, because
        // the backend may start as soon as the job is queued.
        std::ofstream(path) << control << "\n";
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        ASSERT_EQ(runTool(u"lp"_s, {u"-d"_s, QString::fromStdString(m_queue), QString::fromStdString(m_document)}), 0);
        ASSERT_TRUE(testing::spinUntil(
            [&] {
                QByteArray jobs;
                runTool(u"lpstat"_s, {u"-o"_s, QString::fromStdString(m_queue)}, &jobs);
                return jobs.trimmed().isEmpty();
            },
            30000));
    }

    // Waits for the refresh that is running to end.
    void settle()
    {
        // Ends at once when no refresh is running, so whatever should trigger one has to come
        // before this call.
        ASSERT_TRUE(testing::spinUntil([&] { return !service.isRefreshing(); }, 30000));
    }

    QLabel *label() const { return chip->findChild<QLabel *>(u"supplyChipLabel"_s); }
    QColor labelColour() const { return label()->palette().color(QPalette::WindowText); }

    std::string m_root;
    std::string m_document;
    const std::string m_queue = "TV_Supply_App";
    testing::HostHarness host;
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    PrinterSupplyService service {std::make_shared<PrintingChannelClient>(host.messenger()), prefs};
    QWidget window;
    // The window is the parent and deletes the chip, so the plain pointer needs no delete.
    SupplyLevelChip *chip = new SupplyLevelChip(&service, &window);
};

TEST_F(SupplyOnCupsTest, TheChipFollowsWhatThePrinterReports)
{
    // Printed before the window is shown, because the first show starts the first refresh and that
    // one should already find a reading.
    printJob(ribbon(120));
    window.show();
    settle();
    EXPECT_EQ(label()->text(), u"120 / 400"_s);
    EXPECT_TRUE(chip->findChild<SupplyBar *>(u"supplyChipBar"_s)->isVisibleTo(chip));
    EXPECT_EQ(labelColour(), currentAppTheme().colors.primary);

    // 60 of 400 is 15 percent and takes the error colour, while 120 of 400, or 30 percent, did
    // not; the limit lies between the two.
    printJob(ribbon(60));
    service.onJobActivity(true);
    settle();
    EXPECT_EQ(label()->text(), u"60 / 400"_s);
    EXPECT_EQ(labelColour(), currentAppTheme().colors.error);

    // In a STATE line, a plus adds a printer state reason and a minus removes it. With the media
    // reported empty the chip shows 0, although the message still says 60.
    printJob(ribbon(60) + "\nSTATE=+media-empty-error");
    service.onJobActivity(true);
    settle();
    EXPECT_EQ(label()->text(), u"0 / 400"_s);
    EXPECT_EQ(labelColour(), currentAppTheme().colors.error);

    // A reason stays set in cupsd until it is removed, so a new count alone would not bring the
    // chip back from 0.
    printJob(ribbon(120) + "\nSTATE=-media-empty-error");
    service.onJobActivity(true);
    settle();
    EXPECT_EQ(label()->text(), u"120 / 400"_s);
    EXPECT_FALSE(service.isUnverified());

    // A stopped queue answers nothing: the reading stays, unverified.
    ASSERT_EQ(runTool(u"cupsdisable"_s, {QString::fromStdString(m_queue)}), 0);
    service.onJobActivity(true);
    settle();
    EXPECT_EQ(label()->text(), u"120 / 400"_s);
    EXPECT_TRUE(service.isUnverified());
    EXPECT_TRUE(chip->toolTip().endsWith(u"לא ניתן היה לאמת — מוצג הנתון האחרון הידוע"_s));
}

} // namespace
} // namespace tv
