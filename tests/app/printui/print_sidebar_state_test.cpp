// The print sidebar's state against a printing channel the test answers, a
// real preferences file, magnet size manager, photo store and background
// preparer on a fake clock: what it restores, which printer and paper it
// chooses, when the grid rules run and what they leave saved and prepared,
// the cell aspect it publishes, the photos it prints, and its margins.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/gallery/print_progress_panel.h"
#include "app/photos/image_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/print_progress_overlay.h"
#include "app/printui/print_road.h"
#include "app/printui/print_sidebar_state.h"
#include "app/printui/printer_service.h"

#include "fake_printing_host.h"
#include "support/test_env.h"

#include <QPushButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tv::channels;

namespace tv {
namespace {

EncodableMap map(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    return tv::testing::channelMap(entries);
}

EncodableValue list(std::initializer_list<EncodableValue> items)
{
    return tv::testing::channelList(items);
}

// The display name equals the name, so a test may look for the same word in the printer list, in
// the messages and in the saved record.
EncodableValue printer(const char *name, bool isDefault = false)
{
    return EncodableValue(map({{"name", name}, {"displayName", name}, {"isDefault", isDefault}}));
}

// A paper in the form the printing channel reports it, with the id used as the name and the sides
// in millimetres. The sidebar has to turn it into a PaperSize by itself.
EncodableValue paper(const char *id, int width, int height, bool isDefault = false)
{
    return EncodableValue(
        map({{"id", id}, {"name", id}, {"width", width}, {"height", height}, {"isDefault", isDefault}}));
}

// Without a path the photo gets one made from its id, so photos with different ids also differ in
// their files.
ImageItem photo(const QString &id, int copies, const QString &path = {})
{
    ImageItem::Fields fields;
    fields.id = id;
    fields.path = path.isEmpty() ? u"/photos/"_s + id + u".jpg"_s : path;
    fields.duplicateCount = copies;
    return ImageItem(fields);
}

// Reads the saved record back through the preferences, not from the sidebar, so a check on it
// proves that something was written. A missing record is read as an empty object, since parsing an
// empty text would throw.
nlohmann::ordered_json storedPrefs(const Preferences &prefs)
{
    return nlohmann::ordered_json::parse(
        prefs.getString(QString::fromLatin1(kPrintPrefsKey)).value_or(u"{}"_s).toStdString());
}

// The sidebar holds plain pointers to the members it is given, so the order of declaration
// matters: members are destroyed in reverse, and the state, declared after all its services, goes
// while they still exist. The same holds between services, as the printer service and the size
// manager point to the preferences and the preparer refers to the clock. A new service belongs
// above the state.
class PrintSidebarStateTest : public ::testing::Test
{
protected:
    // These are the answers for tests that set none of their own: an empty printer list, and
    // success when a printer and paper are made the system's default. Set up before any sidebar
    // starts, they can be replaced by a test at any point before the call.
    void SetUp() override
    {
        isEnglishNotifier().setValue(false);
        host.answer("getPrintersWindows", list({}));
        host.answer("setDefaultPrinterAndPaper", EncodableValue(map({{"printerSet", true}})));
    }

    // The sidebar of an earlier row goes first: closing saves its settings.
    void storePrefs(const nlohmann::ordered_json &record)
    {
        state.reset();
        prefs.setString(QString::fromLatin1(kPrintPrefsKey), QString::fromStdString(record.dump()));
    }

    // The road is left out here, so a sidebar built from these services has no print road of its
    // own. The test that needs one adds it to the result.
    PrintSidebarServices services()
    {
        PrintSidebarServices s;
        s.prefs = &prefs;
        s.printers = &printers;
        s.preparer = &preparer;
        s.sizes = &sizes;
        s.images = &images;
        s.clock = &clock;
        return s;
    }

    // Builds a sidebar and runs it until its loading has come to rest. The snack signal is
    // connected before start(), since a failure while loading is already reported there, and the
    // photos are set before it so that the first grid rules and preparation see them. The returned
    // reference is good until the next start(), which replaces the sidebar.
    PrintSidebarState &start(QList<ImageItem> photos = {})
    {
        snacks.clear();
        state = std::make_unique<PrintSidebarState>(services());
        QObject::connect(state.get(), &PrintSidebarState::snack, state.get(),
                         [this](const QString &text, SnackStyle style) {
                             snacks << (style == SnackStyle::error ? u"error: "_s : QString()) + text;
                         });
        state->setPhotos(std::move(photos));
        state->start();
        settle();
        return *state;
    }

    // One round may deliver no more than the answer that triggers the next call, for example the
    // printer list, whose answer leads to asking for the papers. Several rounds let such a chain
    // run to its end.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            tv::testing::FakePrintingHost::settle();
    }

    // Preparations started since the last call: the preparer's debounce
    // has run out once per scheduled preparation that got through.
    int preparations()
    {
        clock.advance(2s);
        settle();
        return std::exchange(renderKeys, 0);
    }

    tv::testing::FakePrintingHost host;
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("sidebar") + "/prefs.json")};
    PrinterService printers {host.client(), &prefs};
    MagnetSizeManager sizes {&prefs};
    ImageStore images;
    FakeClock clock;
    int renderKeys = 0;
    // No pages are made in these tests: the first function fails at once, and the second, which
    // makes the key, serves as the counter. It returns a new number each time, so two preparations
    // with the same photos and settings can't match by their key.
    BackgroundPreparer preparer {
        BackgroundPreparer::Runner {[](std::vector<ImageItem>, PrepareProgress, PrintPageSettings,
                                       std::function<bool()>) -> QCoro::Task<Result<PreparedPrint>> {
                                        co_return ResultFailure(GeneralFailure(u"not in this test"_s));
                                    },
                                    [this](const std::vector<ImageItem> &, const PrintPageSettings &) {
                                        ++renderKeys;
                                        return QString::number(renderKeys);
                                    }},
        clock};
    std::unique_ptr<PrintSidebarState> state;
    QStringList snacks;
};

TEST_F(PrintSidebarStateTest, FirstStartRestoresTheDefaultsAndSavesTheExportValues)
{
    // A sidebar without services or start() shows the values it is built with. They differ from
    // the restored ones, 300 against 600 dpi and 0.04 against 0.2 mm, so the checks after start()
    // prove that the settings were really loaded.
    const PrintSidebarState::Values before = PrintSidebarState(PrintSidebarServices {}).values();
    EXPECT_EQ(before.printDpi, 300) << "the panel's own value before anything loads";
    EXPECT_DOUBLE_EQ(before.cutGridWidthMm, 0.04);

    const PrintSidebarState::Values &v = start().values();
    EXPECT_TRUE(v.prefsLoaded);
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.columns, 2);
    for (double mm : v.marginsMm)
        EXPECT_DOUBLE_EQ(mm, 1.5);
    EXPECT_EQ(v.marginTexts[0], u"1.5"_s);
    EXPECT_FALSE(v.showCutGrid);
    EXPECT_EQ(v.cutGridColor, u"darkGray"_s);
    EXPECT_DOUBLE_EQ(v.cutGridWidthMm, 0.2);
    EXPECT_EQ(v.printDpi, 600);
    EXPECT_EQ(v.printJpegQuality, 95);
    EXPECT_DOUBLE_EQ(v.gamma, 1.0);
    EXPECT_FALSE(v.promptGammaBeforePrint);
    EXPECT_EQ(v.exportDpi, 600);
    EXPECT_EQ(v.exportJpegQuality, 98);

    // One change writes the whole record, not just the rows. The export values were not touched by
    // the user and have to be in it all the same.
    state->setRows(3);
    const nlohmann::ordered_json saved = storedPrefs(prefs);
    EXPECT_EQ(saved["layout"]["rows"], 3);
    EXPECT_EQ(saved["quality"]["exportDpi"], 600);
    EXPECT_EQ(saved["quality"]["exportJpegQuality"], 98);
}

TEST_F(PrintSidebarStateTest, RestoredCutGridWidthFollowsTheColourAndGammaKeepsItsBound)
{
    // Each row stores a width of 0.9 mm, and none gets it back: the width is taken from the
    // colour, 0.15 for the light greys and 0.2 for gray and darkGray. The colour keeps its stored
    // spelling, except that an empty one becomes lightGray.
    struct Row
    {
        const char *tag;
        const char *color;
        double gamma;
        const char *wantColor;
        double wantWidth;
        double wantGamma;
    } rows[] = {
        {"LightGrey is weak whatever width is stored", "LightGrey", 1.2, "LightGrey", 0.15, 1.2},
        {"gray is medium", "gray", 1.0, "gray", 0.2, 1.0},
        {"an empty colour is lightGray", "", 1.0, "lightGray", 0.15, 1.0},
        {"a gamma under 0.5 comes back as 0.5", "darkGray", 0.2, "darkGray", 0.2, 0.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        storePrefs({{"cutGrid", {{"show", true}, {"widthMm", 0.9}, {"color", row.color}}},
                    {"quality", {{"gammaCorrectionFactor", row.gamma}}}});
        const PrintSidebarState::Values &v = start().values();
        EXPECT_EQ(v.cutGridColor, QString::fromLatin1(row.wantColor));
        EXPECT_DOUBLE_EQ(v.cutGridWidthMm, row.wantWidth);
        EXPECT_DOUBLE_EQ(v.gamma, row.wantGamma);
        EXPECT_TRUE(v.showCutGrid);
    }
}

TEST_F(PrintSidebarStateTest, PrinterChoiceAndTheDnpMargins)
{
    // The rows go down the order of choice: the stored name if it is installed, compared with
    // letter case, then the printer marked as default, then the first in the list. In the row with
    // "b" and "B" the default is the wrong one on purpose, so ignoring case, or preferring the
    // default, would fail it.
    struct Row
    {
        const char *tag;
        EncodableValue printers;
        std::optional<std::string> lastPrinter;
        double storedTop;
        const char *wantPrinter; // "" for none
        double wantTop;
        int paperLoads;
    } rows[] = {
        {"a stored printer no longer installed: the default", list({printer("A"), printer("B", true)}), "Gone", 1.5,
         "B", 1.5, 1},
        {"no default either: the first", list({printer("A"), printer("B")}), "Gone", 1.5, "A", 1.5, 1},
        {"the stored name, letter case included", list({printer("b", true), printer("B")}), "B", 1.5, "B", 1.5, 1},
        {"a DNP printer at the default margins gets the DNP preset", list({printer("DNP DS620")}), "DNP DS620", 1.5,
         "DNP DS620", 1.4, 1},
        {"a DNP printer with a margin of its own keeps it", list({printer("DNP DS620")}), "DNP DS620", 2.0, "DNP DS620",
         2.0, 1},
        {"no printers: nothing selected, no paper load", list({}), std::nullopt, 1.5, "", 1.5, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The host keeps its calls over the rows, so they are cleared here for the count of paper
        // loads to belong to this row alone.
        host.calls.clear();
        host.answer("getPrintersWindows", row.printers);
        // The printer reports no papers, so a selected 4x6 can have come from the saved record and
        // not from the list.
        host.answer("getPrinterCapabilitiesWindows", EncodableValue(map({{"supportedPaperSizes", list({})}})));
        // Just the top margin varies. The preset of 1.4, 1.6, 1.1 and 1.5 replaces the margins
        // while all four are at the default 1.5; a top of 2.0 is enough to keep the user's own
        // values.
        nlohmann::ordered_json record
            = {{"marginsMm", {{"top", row.storedTop}, {"right", 1.5}, {"bottom", 1.5}, {"left", 1.5}}},
               {"lastPaper", {{"id", "4x6"}}}};
        if (row.lastPrinter)
            record["lastPrinter"] = *row.lastPrinter;
        storePrefs(record);
        const PrintSidebarState::Values &v = start().values();
        EXPECT_EQ(v.selectedPrinter ? v.selectedPrinter->name : QString(), QString::fromLatin1(row.wantPrinter));
        EXPECT_DOUBLE_EQ(v.marginsMm[0], row.wantTop);
        EXPECT_EQ(host.callsOf("getPrinterCapabilitiesWindows"), row.paperLoads);
        // The paper is cleared with the printer and restored from the record.
        EXPECT_EQ(v.selectedPaper ? v.selectedPaper->id : QString(), row.paperLoads ? u"4x6"_s : QString());
        // The value is copied unchanged from the table above, so comparing doubles for equality
        // picks out exactly the row with the preset.
        if (row.wantTop == 1.4) {
            EXPECT_EQ(v.marginTexts, (std::array<QString, 4> {u"1.4"_s, u"1.6"_s, u"1.1"_s, u"1.5"_s}));
            EXPECT_EQ(storedPrefs(prefs)["marginsMm"]["right"], 1.6) << "saved without a message";
            EXPECT_TRUE(snacks.isEmpty());
        }
    }
}

TEST_F(PrintSidebarStateTest, APaperListThatFailedToLoadStillGetsTheGridRules)
{
    host.answer("getPrintersWindows", list({printer("TV_Photo")}));
    // The failed load is replaced by a fallback list of three papers, and from there on the
    // sidebar goes the same way as after a successful load. The grid starts at 2 by 2, so the 4
    // rows below show that the rules ran on the fallback paper, were saved and led to a
    // preparation.
    host.fail("getPrinterCapabilitiesWindows", "PRINTER_ERROR", "cupsd is gone");
    ASSERT_EQ(sizes.currentSize().id, u"size_7_5x10"_s);
    start({photo(u"a"_s, 2)});
    const PrintSidebarState::Values &v = state->values();
    ASSERT_TRUE(v.selectedPaper);
    EXPECT_EQ(v.selectedPaper->id, u"A4"_s) << "the fallback list's first paper";
    EXPECT_EQ(v.papers.size(), 3u);
    EXPECT_FALSE(v.papersLoading);
    EXPECT_EQ(v.rows, 4) << "A4 & 7.5x10 2x4";
    EXPECT_EQ(v.columns, 2);
    EXPECT_EQ(storedPrefs(prefs)["layout"]["rows"], 4);
    EXPECT_GE(preparations(), 1);
}

TEST_F(PrintSidebarStateTest, GridRulesSaveAndPrepareOnlyWhenTheyChangeSomething)
{
    host.answer("getPrintersWindows", list({printer("TV_Photo")}));
    host.answer(
        "getPrinterCapabilitiesWindows",
        EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297, true), paper("4x6", 102, 152)})}})));
    start({photo(u"a"_s, 2), photo(u"b"_s, 0)});
    ASSERT_EQ(state->values().rows, 4);
    // Uses up what the start has scheduled, so that the counts further down begin at zero.
    preparations();

    // The same trigger again: nothing changes, nothing is saved or prepared.
    prefs.setString(QString::fromLatin1(kPrintPrefsKey), u"{}"_s);
    state->applyGridRules(u"paper-load-success"_s);
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kPrintPrefsKey)), u"{}"_s);
    EXPECT_EQ(preparations(), 0);

    // A magnet change the sidebar hears: 10x15 on A4 is 2x2.
    ASSERT_TRUE(sizes.setCurrentSize(builtInMagnetSizes()[1]));
    EXPECT_EQ(state->values().currentMagnetSize->id, u"size_10x15"_s);
    EXPECT_EQ(state->values().rows, 2);
    EXPECT_EQ(storedPrefs(prefs)["layout"]["rows"], 2);
    EXPECT_EQ(preparations(), 1);

    // A quick pick of the 4x6 paper: 10x15 on 4x6 is 1x1; the paper is
    // merged into the record and made the system's default.
    host.calls.clear();
    QCoro::Task<> pick = state->onQuickPickPaper(state->values().papers[1]);
    settle();
    EXPECT_EQ(state->values().rows, 1);
    EXPECT_EQ(state->values().columns, 1);
    EXPECT_EQ(host.callsOf("setDefaultPrinterAndPaper"), 1);
    EXPECT_EQ(storedPrefs(prefs)["lastPaper"]["id"], "4x6");
    EXPECT_EQ(preparations(), 1);

    // Closed: the manager's notifications reach it no more.
    state->close();
    // The manager does accept the new size, as the assertion shows, while the sidebar stays at the
    // one it had when it was closed. The difference between the two proves that the connection is
    // gone.
    ASSERT_TRUE(sizes.setCurrentSize(builtInMagnetSizes()[0]));
    EXPECT_EQ(state->values().currentMagnetSize->id, u"size_10x15"_s);
}

TEST_F(PrintSidebarStateTest, QuickPickWithoutAPrinterStillSavesThePaper)
{
    start();
    ASSERT_FALSE(state->values().selectedPrinter);
    // The paper is made from its name alone: 5 inches times 25.4 gives the width of 127 mm checked
    // below. The id is saved in two places, inside lastPaper and as lastPaperSizeId, and the two
    // have to agree.
    QCoro::Task<> pick = state->onQuickPickPaper(PaperSize::fromName(u"5x7"_s));
    settle();
    EXPECT_EQ(host.callsOf("setDefaultPrinterAndPaper"), 0) << "nothing made the default";
    const nlohmann::ordered_json saved = storedPrefs(prefs);
    EXPECT_EQ(saved["lastPaper"]["id"], "5x7");
    EXPECT_EQ(saved["lastPaper"]["width"], 127);
    EXPECT_EQ(saved["lastPaperSizeId"], "5x7");
}

TEST_F(PrintSidebarStateTest, ChangesBeforeTheSavedSettingsLoadedAreNotWritten)
{
    // Built without start(), so the saved settings have not been loaded yet. The setters change
    // the values shown, but a save at this moment would write defaults over a record that the
    // sidebar has not read.
    PrintSidebarState early(services());
    early.setRows(5);
    early.setMargin(MarginSide::left, 3.0, u"3"_s);
    early.setGamma(1.5);
    EXPECT_EQ(early.values().rows, 5);
    EXPECT_FALSE(prefs.getString(QString::fromLatin1(kPrintPrefsKey)));
}

TEST_F(PrintSidebarStateTest, MarginPresetsAreClampedToOneDecimalAndSavedOnlyWhenAsked)
{
    start();
    prefs.setString(QString::fromLatin1(kPrintPrefsKey), u"{}"_s);
    // The four values land in the margins in the order they are passed. Each is held between 0 and
    // 30 and rounded to a tenth: 45 becomes 30, -2 becomes 0, 1.26 becomes 1.3 and 2.04 becomes
    // 2.0. The texts are rewritten along with the numbers, so the fields show what is applied.
    state->applyMarginPreset(u"Wide"_s, false, 45.0, -2.0, 1.26, 2.04);
    const PrintSidebarState::Values &v = state->values();
    EXPECT_EQ(v.marginsMm, (std::array<double, 4> {30.0, 0.0, 1.3, 2.0}));
    EXPECT_EQ(v.marginTexts, (std::array<QString, 4> {u"30.0"_s, u"0.0"_s, u"1.3"_s, u"2.0"_s}));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kPrintPrefsKey)), u"{}"_s) << "no save flag, no save";
    EXPECT_EQ(snacks.value(0), u"הוחל פריסט: Wide"_s);

    // Without a name the message says just that the margins were updated. All four are now 1.0,
    // which is also what the preset added below takes over, as it stores the current margins.
    state->applyMarginPreset(QString(), true, 1, 1, 1, 1);
    EXPECT_EQ(storedPrefs(prefs)["marginsMm"]["top"], 1.0);
    EXPECT_EQ(snacks.value(1), u"השוליים עודכנו"_s);

    // A blank name still returns success, so a caller can't tell from the result that no preset
    // was added. Blanks around a real name are removed before it is stored.
    ASSERT_TRUE(state->addMarginPreset(u"   "_s).isSuccess());
    EXPECT_TRUE(state->values().marginPresets.empty()) << "a blank name adds nothing";
    ASSERT_TRUE(state->addMarginPreset(u" Narrow "_s).isSuccess());
    ASSERT_EQ(state->values().marginPresets.size(), 1u);
    EXPECT_EQ(state->values().marginPresets[0].name, u"Narrow"_s);
    EXPECT_DOUBLE_EQ(state->values().marginPresets[0].top, 1.0);
    ASSERT_TRUE(state->deleteMarginPreset(state->values().marginPresets[0].id).isSuccess());
    EXPECT_TRUE(state->values().marginPresets.empty());
}

TEST_F(PrintSidebarStateTest, CellAspectIsPublishedAfterTheFrameUnlessTheSidebarClosed)
{
    host.answer("getPrintersWindows", list({printer("TV_Photo")}));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297)})}})));
    start();
    // A4, 1.5 mm margins, 7.5x10 at 2x4: the cell is wider than high, so
    // the magnet's ratio is turned to 4/3.
    ASSERT_EQ(state->values().rows, 4);
    ASSERT_TRUE(sizes.cellAspect());
    // The margins leave 207 by 294 mm, which makes a cell of about 103.5 by 73.5 mm with 2 columns
    // and 4 rows. A 7.5x10 magnet lies on its side there, 10 / 7.5 = 4/3, and it is this ratio
    // that is published, not that of the cell.
    EXPECT_NEAR(*sizes.cellAspect(), 4.0 / 3.0, 1e-9);

    // The published value is cleared first, so that a value found later must come from the
    // scheduled update. Scheduling does not publish at once; the update waits until the event loop
    // runs.
    sizes.publishCellAspect(std::nullopt);
    state->scheduleCellAspectUpdate();
    EXPECT_FALSE(sizes.cellAspect()) << "not before the frame ends";
    settle();
    EXPECT_TRUE(sizes.cellAspect());

    sizes.publishCellAspect(std::nullopt);
    state->scheduleCellAspectUpdate();
    state->close();
    settle();
    EXPECT_FALSE(sizes.cellAspect()) << "a sidebar closed in between publishes nothing";
}

TEST_F(PrintSidebarStateTest, PhotosAreTakenAsTheStoreHasThemNow)
{
    // The store returns the item it holds, with the given number of copies: 2, 0 and 1. The checks
    // use the ids of these returned items and not the letters passed in.
    const ImageItem a = images.addCopyOf(photo(u"a"_s, 1), 2);
    const ImageItem b = images.addCopyOf(photo(u"b"_s, 1), 0);
    const ImageItem c = images.addCopyOf(photo(u"c"_s, 1), 1);
    start({a, b, c});
    // A look bake gives a a new file; c leaves the store.
    ImageItem::Changes baked;
    // Just the path is set in the changes, so the copy keeps its id and the store can find the
    // photo to replace. The sidebar still holds the old item, and currentPhotos() has to look up
    // the new one by that id.
    baked.path = u"/baked/a.jpg"_s;
    ASSERT_TRUE(images.replaceImage(a.copyWith(baked)));
    ASSERT_TRUE(images.removeById(c.id()));

    const QList<ImageItem> current = state->currentPhotos();
    ASSERT_EQ(current.size(), 3);
    EXPECT_EQ(current[0].path(), u"/baked/a.jpg"_s);
    EXPECT_EQ(current[1].id(), b.id());
    EXPECT_EQ(current[2], c) << "a photo gone from the store keeps its page entry";
    // Photo b has no copies and is left out, while c still counts although the store no longer has
    // it, because the page entry the sidebar kept says one copy.
    EXPECT_EQ(state->idsWithCopies(), (QStringList {a.id(), c.id()}));
}

TEST_F(PrintSidebarStateTest, ControlsThatChangeThePagesSchedulePreparationOthersDoNot)
{
    host.answer("getPrintersWindows", list({printer("TV_Photo")}));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297)})}})));
    start({photo(u"a"_s, 3)});
    preparations();
    // The rows run one after another on the same sidebar, and the order matters: the reset of
    // gamma is a change because the row before it set 1.25. The number is the count of
    // preparations after the change, and the counter is emptied with each row, so one row's
    // preparation is not counted in the next.
    struct Row
    {
        const char *tag;
        std::function<void(PrintSidebarState &)> change;
        int prepared;
    } rows[] = {
        {"cut grid on", [](PrintSidebarState &s) { s.onShowCutGridChanged(true); }, 1},
        {"gamma", [](PrintSidebarState &s) { s.setGamma(1.25); }, 1},
        {"gamma reset", [](PrintSidebarState &s) { s.resetGamma(); }, 1},
        {"new photos",
         [](PrintSidebarState &s) {
             s.setPhotos({photo(u"a"_s, 3), photo(u"z"_s, 1)});
         },
         1},
        {"rows", [](PrintSidebarState &s) { s.setRows(1); }, 0},
        {"a margin", [](PrintSidebarState &s) { s.setMargin(MarginSide::top, 3, u"3"_s); }, 0},
        {"quality", [](PrintSidebarState &s) { s.onQualityChanged(300, 95); }, 0},
        {"cut grid colour", [](PrintSidebarState &s) { s.onCutGridColorChanged(u"gray"_s); }, 0},
        {"gamma prompt", [](PrintSidebarState &s) { s.setPromptGammaBeforePrint(true); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        row.change(*state);
        EXPECT_EQ(preparations(), row.prepared);
    }
    // The bound holds for a value set by hand as it does for a restored one, and it is the bounded
    // 0.5 that is saved, not the 0.1 that was asked for.
    state->setGamma(0.1);
    EXPECT_DOUBLE_EQ(state->values().gamma, 0.5) << "the slider's lower bound";
    EXPECT_EQ(storedPrefs(prefs)["quality"]["gammaCorrectionFactor"], 0.5);
}

TEST_F(PrintSidebarStateTest, PrinterListFailureAndTheSystemDialog)
{
    host.fail("getPrintersWindows", "DISCOVERY_ERROR", "no spooler");
    start();
    EXPECT_TRUE(state->values().printers.empty());
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks[0].startsWith(u"error: שגיאה בטעינת מדפסות: "_s)) << snacks[0].toStdString();

    // A printer picked in the system dialog is listed first, loads its papers
    // and is said to be selected once they are in.
    snacks.clear();
    // The dialog names a printer but no paper, so the paper is chosen once the printer's own list
    // is loaded, here A4, the one entry. The printer was not in the sidebar's list, which is empty
    // after the failure above.
    host.answer("pickPrinterAndPaperWindows", EncodableValue(map({{"printerName", "TV_Photo"}})));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297)})}})));
    QCoro::Task<> pick = state->onPickNativePaper();
    settle();
    ASSERT_EQ(state->values().printers.size(), 1u);
    EXPECT_EQ(state->values().selectedPrinter->name, u"TV_Photo"_s);
    EXPECT_EQ(state->values().selectedPaper->id, u"A4"_s);
    EXPECT_EQ(snacks, QStringList {u"נבחרה מדפסת: TV_Photo"_s});
    EXPECT_EQ(storedPrefs(prefs)["lastPrinter"], "TV_Photo");

    // Picked again: not listed twice. The paper chosen in the dialog is taken
    // and kept, and the dialog is asked for in the app's language.
    host.answer("pickPrinterAndPaperWindows", EncodableValue(map({{"printerName", "TV_Photo"}, {"paperId", "4x6"}})));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297), paper("4x6", 102, 152)})}})));
    QCoro::Task<> again = state->onPickNativePaper();
    settle();
    EXPECT_EQ(state->values().printers.size(), 1u);
    EXPECT_EQ(state->values().selectedPaper->id, u"4x6"_s);
    EXPECT_EQ(storedPrefs(prefs)["lastPaperSizeId"], "4x6");
    // The calls are searched from the back, since the list still holds the earlier pick as well
    // and the latest one is wanted. The language is "he" because SetUp() switches English off.
    const auto asked = std::find_if(host.calls.rbegin(), host.calls.rend(), [](const channels::MethodCall &c) {
        return c.method == "pickPrinterAndPaperWindows";
    });
    ASSERT_NE(asked, host.calls.rend());
    EXPECT_EQ(asked->arguments, EncodableValue(map({{"language", "he"}})));
    snacks.clear();
    // An empty answer is a dialog closed without a choice and leads to no message. An error from
    // the same call does lead to one, so the two outcomes must not be treated alike.
    host.answer("pickPrinterAndPaperWindows", EncodableValue());
    QCoro::Task<> cancelled = state->onPickNativePaper();
    settle();
    EXPECT_TRUE(snacks.isEmpty()) << snacks.join(u'|').toStdString();
    host.fail("pickPrinterAndPaperWindows", "PRINTER_ERROR", "dialog failed");
    QCoro::Task<> failed = state->onPickNativePaper();
    settle();
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks[0].startsWith(u"error: שגיאה בבחירת מדפסת: "_s)) << snacks[0].toStdString();
}

// An empty printer list is told apart: a print service that does not run
// (asked again until it does) or a machine without a printer. Either way
// the printer button says so instead of opening an empty chooser.
TEST_F(PrintSidebarStateTest, NoPrintServiceOrNoPrinterIsSaidAndTheServiceIsWaitedFor)
{
    // The state of the print service is told by the answer to the question about the active print
    // job. The word "away" makes the sidebar ask for printers again later, while "running" with an
    // empty list means that no printer is set up.
    auto serviceIs = [this](const char *word) {
        host.answer(
            "getActivePrintJobWindows",
            EncodableValue(map({{"active", false}, {"spooling", false}, {"known", true}, {"printService", word}})));
    };
    host.answer("getPrintersWindows", list({}));
    serviceIs("away");
    start();
    EXPECT_TRUE(state->values().printServiceAway);
    EXPECT_FALSE(state->values().printerNotice().isEmpty());
    QCoro::Task<> pick = state->onPickNativePaper();
    settle();
    // The press is answered from what the sidebar already knows. The dialog is not asked for, and
    // the message is the same text that the panel shows as its notice.
    EXPECT_EQ(host.callsOf("pickPrinterAndPaperWindows"), 0);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0], state->values().printerNotice());

    // The service is back with a queue: found without a restart.
    host.answer("getPrintersWindows",
                list({map({{"name", "TV_Photo"},
                           {"displayName", "TV_Photo"},
                           {"isDefault", true},
                           {"isOnline", true},
                           {"description", ""},
                           {"supportedPaperSizes", list({})}})}));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("A4", 210, 297)})}})));
    serviceIs("running");
    // The new answers are in place before the clock moves, since the retry asks as soon as its
    // time has come. The fake clock makes the wait exact, with no real delay.
    clock.advance(PrintSidebarState::kPrinterRetry);
    settle();
    EXPECT_FALSE(state->values().printServiceAway);
    ASSERT_EQ(state->values().printers.size(), 1u);
    EXPECT_TRUE(state->values().printerNotice().isEmpty());

    // A running service without printers: no retry, its own words.
    host.answer("getPrintersWindows", list({}));
    start();
    EXPECT_TRUE(state->values().noPrinterSetUp);
    EXPECT_FALSE(state->values().printServiceAway);
    // The count is taken after the start has asked once. Three retry periods then pass, and an
    // unchanged count shows that no further question was scheduled.
    const int asked = host.callsOf("getPrintersWindows");
    clock.advance(PrintSidebarState::kPrinterRetry * 3);
    settle();
    EXPECT_EQ(host.callsOf("getPrintersWindows"), asked);
}

TEST_F(PrintSidebarStateTest, PrintSeamAndProgressReports)
{
    start();
    int requests = 0;
    QObject::connect(state.get(), &PrintSidebarState::printRequested, [&requests] { ++requests; });
    // The request is sent whether or not anybody is there to take it. Until setPrintRoadAttached()
    // says that somebody is, the press also shows the error that printing is not available.
    state->onPrintPressed();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(snacks, QStringList {u"error: "_s + notAvailableFailure().message}) << "nobody answers yet";

    snacks.clear();
    state->setPrintRoadAttached(true);
    state->onPrintPressed();
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(snacks.isEmpty());
    // While a run is marked as printing, a press is dropped before the signal, so the count of
    // requests stays at 2. The run also gets its number here, the 1 that is checked after the
    // cancel.
    state->setPrinting(true);
    state->onPrintPressed();
    EXPECT_EQ(requests, 2) << "a second press while printing";

    // Without a host widget the overlay does not open, so progress has no
    // holder to go to and is dropped.
    state->onPrintProgress(0, 1, 2, u"x"_s);
    EXPECT_EQ(state->overlay().status(), nullptr);

    // Cancelling marks the run but does not end it. Clearing isPrinting here would let a second
    // press start a new run while the first is still winding down.
    state->cancelBeforeSubmit();
    EXPECT_TRUE(state->printRun().printCancelled);
    EXPECT_EQ(state->printRun().printRunId, 1);
    EXPECT_TRUE(state->printRun().isPrinting) << "Print stays disabled until the road's closing steps";
}

// With the road's services the press runs the road, and what the road says
// reaches the panel: the snack tones, the overlay with its cancel, the
// printer it found, and Print disabled until the road's closing steps.
TEST_F(PrintSidebarStateTest, PrintRunsTheRoadAndShowsWhatItSays)
{
    host.answer("getPrintersWindows", list({}));
    // The printer list is empty, but the system does name a default printer. The sidebar therefore
    // starts without a selection, and the printer found later can come just from the road's own
    // question.
    host.answer("getDefaultPrinterWindows", printer("TV_Photo", true));
    host.answer("getPrinterCapabilitiesWindows",
                EncodableValue(map({{"supportedPaperSizes", list({paper("4x6", 102, 152, true)})}})));
    host.answer("getActivePrintJobWindows", EncodableValue(map({{"active", false}, {"spooling", false}})));
    QWidget window;
    window.show();
    PrintSidebarServices withRoad = services();
    withRoad.road = PrintRoadServices {};
    // Built by hand and not with the fixture's start(), because the road and the window for the
    // overlay have to be passed in. With a window the overlay can open, which the test above does
    // without.
    state = std::make_unique<PrintSidebarState>(withRoad, [&window]() -> QWidget * { return &window; });
    std::vector<std::pair<QString, SnackStyle>> shown;
    QObject::connect(state.get(), &PrintSidebarState::snack,
                     [&shown](const QString &text, SnackStyle style) { shown.emplace_back(text, style); });
    int requests = 0;
    QObject::connect(state.get(), &PrintSidebarState::printRequested, [&requests] { ++requests; });
    state->start();
    settle();
    ASSERT_NE(state->printRoad(), nullptr);

    // A guard: orange, and nothing is sent.
    state->onPrintPressed();
    // No photos were set, so the road stops at its first check. The request is counted all the
    // same, since the signal goes out with the press, before the road has decided.
    settle();
    EXPECT_EQ(requests, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::pair(u"אנא בחר תמונות להדפסה"_s, SnackStyle::notice));

    // No printer in the sidebar: the road finds the default one and the
    // sidebar takes it. The pages cannot be made here and the direct path
    // is not built: the red error.
    state->setPhotos({photo(u"a"_s, 2)});
    // With no printer at the start no papers were loaded either, so the paper is set by hand.
    // Without one the road would have a further reason to stop before it looks for a printer.
    PaperSize small;
    small.id = small.name = u"4x6"_s;
    small.width = 102;
    small.height = 152;
    state->selectPaper(small);
    ASSERT_FALSE(state->values().selectedPrinter);
    shown.clear();
    state->onPrintPressed();
    settle();
    ASSERT_TRUE(state->values().selectedPrinter);
    EXPECT_EQ(state->values().selectedPrinter->name, u"TV_Photo"_s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, SnackStyle::error);
    EXPECT_FALSE(state->printRun().isPrinting);
    EXPECT_FALSE(state->overlay().isVisible());

    // Cancel in the overlay while the pages are being made: the overlay
    // goes at once, Print stays disabled until the road has ended, and
    // nothing reaches the printer.
    host.calls.clear();
    shown.clear();
    state->onPrintPressed();
    // There is no settle() between the press and this check. The road has run up to its first wait
    // and stands at making the pages, which is the moment when a cancel still keeps the job from
    // the printer.
    ASSERT_TRUE(state->overlay().isVisible());
    EXPECT_TRUE(state->printRun().isPrinting);
    EXPECT_EQ(state->printRun().printStageStatus, u"מכין תמונות להדפסה..."_s);
    ASSERT_NE(state->overlay().panel()->cancelButton(), nullptr);
    state->overlay().panel()->cancelButton()->click();
    EXPECT_FALSE(state->overlay().isVisible());
    EXPECT_TRUE(state->printRun().printCancelled);
    EXPECT_TRUE(state->printRun().isPrinting);
    // Now the road goes on, sees the cancel and does its closing steps, and with them Print is
    // enabled again. A cancel by the user is not reported, so neither an error nor a notice is
    // shown.
    settle();
    EXPECT_FALSE(state->printRun().isPrinting);
    EXPECT_EQ(host.callsOf("printWithLayoutWindows"), 0);
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace tv
