// The supply chip and its details card over a printing channel the test
// answers: the label and bar of each kind of reading, the error colour when
// little is left, the tooltip and card texts, and the tap that refreshes
// and toggles the card.

#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/printui/print_prefs.h"
#include "app/printui/supply_level_chip.h"
#include "app/shell/app_theme.h"
#include "support/test_env.h"

#include "fake_printing_host.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace tv::channels;
using namespace Qt::StringLiterals;

namespace tv {
namespace {

// A pair of counts is shown as it is, a lone count as a number of prints and a level as a
// percentage; without any of them the chip falls back to its caption. The message changes the
// card's text only, never the chip's label.
TEST(SupplyTexts, LabelAndAmountOfEachReading)
{
    // The optional fields tell "not reported" from zero: a total of 0 gives "5 / 0", while a
    // missing total gives the text for prints alone.
    struct Row
    {
        const char *tag;
        std::optional<int> level, remaining, total;
        std::optional<QString> message;
        QString label;
        QString amount;
    };
    const Row rows[] = {
        {"counts", {}, 50, 400, {}, u"50 / 400"_s, u"50 מתוך 400 הדפסות"_s},
        {"a total of 0 is still a pair", {}, 5, 0, {}, u"5 / 0"_s, u"5 מתוך 0 הדפסות"_s},
        {"prints only", {}, 20, {}, {}, u"20 הדפסות"_s, u"נותרו 20 הדפסות"_s},
        {"a level", 40, {}, {}, {}, u"40%"_s, u"40%"_s},
        {"a message wins over the level in the card", 40, {}, {}, u"Ribbon low"_s, u"40%"_s, u"Ribbon low"_s},
        {"nothing known", {}, {}, {}, {}, u"כמות ריבון"_s, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        SupplyLevel s;
        s.level = row.level;
        s.remaining = row.remaining;
        s.total = row.total;
        s.message = row.message;
        EXPECT_EQ(supplyChipLabel(s), row.label);
        EXPECT_EQ(supplyAmountText(s), row.amount);
    }
    // No reading at all gets the same label as a reading with nothing in it.
    EXPECT_EQ(supplyChipLabel(std::nullopt), u"כמות ריבון"_s);
    // Without a reading the tooltip is the invitation to tap, even with the unverified flag set,
    // since there is no last known value to warn about.
    EXPECT_EQ(supplyChipTooltip(std::nullopt, true), u"לחץ להצגת כמות הריבון שנותרה"_s);
    SupplyLevel named;
    named.printerName = u"TV_Photo"_s;
    named.name = u"Ribbon"_s;
    // The tooltip puts the supply's name above the printer's; without a name the first line is
    // simply left out, and the warning goes last.
    EXPECT_EQ(supplyChipTooltip(named, false), u"Ribbon\nTV_Photo"_s);
    named.name.reset();
    EXPECT_EQ(supplyChipTooltip(named, true), u"TV_Photo\nלא ניתן היה לאמת — מוצג הנתון האחרון הידוע"_s);
}

// Builds the host's reply as the channel would carry it, with the casts choosing the integer
// types. The change time is always 1, so a later reading has to replace an earlier one even though
// both bear the same time.
EncodableValue counts(int remaining, int total)
{
    return EncodableValue(EncodableMap {
        {EncodableValue("printerName"), EncodableValue("TV_Photo")},
        {EncodableValue("remaining"), EncodableValue(int32_t(remaining))},
        {EncodableValue("total"), EncodableValue(int32_t(total))},
        {EncodableValue("name"), EncodableValue("Ribbon")},
        {EncodableValue("changeTimeMillis"), EncodableValue(int64_t(1))},
    });
}

// The chip is built while the window is still hidden, so no refresh has started when SetUp stores
// the printer or when a test sets its first answer.
class SupplyChipTest : public ::testing::Test
{
protected:
    tv::testing::FakePrintingHost host;
    FakeClock clock;
    Preferences prefs {QString::fromStdString(tv::testing::makeTempDir("chip") + "/prefs.json")};
    PrinterSupplyService service {host.client(), prefs, clock};
    QWidget window;
    SupplyLevelChip *chip = new SupplyLevelChip(&service, &window);

    void SetUp() override
    {
        PrintPrefs p;
        p.lastPrinter = u"TV_Photo"_s;
        ASSERT_TRUE(PrintPrefs::save(prefs, p).isSuccess());
    }

    QLabel *label() const { return chip->findChild<QLabel *>(u"supplyChipLabel"_s); }
    SupplyBar *bar() const { return chip->findChild<SupplyBar *>(u"supplyChipBar"_s); }
    QColor labelColour() const { return label()->palette().color(QPalette::WindowText); }
    // Gives one marker text for a card that does not exist, a label that is missing and a label
    // that is hidden, so a test can compare in a single line. Visibility is asked relative to the
    // card, which makes the result independent of whether the card itself is on screen.
    QString popupText(const char *name) const
    {
        auto *l = chip->popup() ? chip->popup()->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return l && l->isVisibleTo(chip->popup()) ? l->text() : u"<hidden>"_s;
    }
};

TEST_F(SupplyChipTest, ShowsTheCountsAndTurnsToTheErrorColourWhenLow)
{
    // The answer must be ready before the window is shown, because showing it sends the first
    // request.
    host.answer("getPrinterSupplyLevelsWindows", counts(120, 400));
    window.show();
    host.settle();
    EXPECT_EQ(host.callsOf("getPrinterSupplyLevelsWindows"), 1) << "the first show refreshes";
    EXPECT_EQ(label()->text(), u"120 / 400"_s);
    EXPECT_TRUE(bar()->isVisibleTo(chip));
    // 120 / 400 = 0.3, still in the primary colour; the next reading, 60 / 400 = 0.15, is low
    // enough for the error colour.
    EXPECT_DOUBLE_EQ(bar()->fraction(), 0.3);
    EXPECT_EQ(labelColour(), currentAppTheme().colors.primary);
    EXPECT_EQ(chip->toolTip(), u"Ribbon\nTV_Photo"_s);

    host.answer("getPrinterSupplyLevelsWindows", counts(60, 400));
    service.onJobActivity(true);
    host.settle();
    EXPECT_EQ(label()->text(), u"60 / 400"_s);
    EXPECT_EQ(labelColour(), currentAppTheme().colors.error);

    // The next refresh brings nothing: the reading stays, unverified.
    host.answer("getPrinterSupplyLevelsWindows", EncodableValue());
    service.refresh();
    host.settle();
    EXPECT_EQ(label()->text(), u"60 / 400"_s);
    EXPECT_TRUE(chip->toolTip().endsWith(u"לא ניתן היה לאמת — מוצג הנתון האחרון הידוע"_s));
}

TEST_F(SupplyChipTest, TheTapRefreshesAndTogglesTheCard)
{
    host.answer("getPrinterSupplyLevelsWindows", counts(120, 400));
    window.show();
    host.settle();
    // One tap both opens the card and asks the printer again, hence the second call after the one
    // made by the first show.
    chip->tap();
    host.settle();
    ASSERT_TRUE(chip->isPopupShown());
    EXPECT_EQ(host.callsOf("getPrinterSupplyLevelsWindows"), 2);
    EXPECT_EQ(popupText("supplyName"), u"Ribbon"_s);
    EXPECT_EQ(popupText("supplyAmount"), u"120 מתוך 400 הדפסות"_s);
    EXPECT_EQ(popupText("supplyUnverified"), u"<hidden>"_s);
    EXPECT_EQ(popupText("supplyNoData"), u"<hidden>"_s);
    EXPECT_EQ(chip->popup()->width(), 260);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. With
    // the chip's top at 500, the card's last row is 493 and 493 + 1 = 500 - 6.
    EXPECT_EQ(chip->popup()->geometry().bottom() + 1, chip->mapToGlobal(QPoint(0, 0)).y() - 6)
        << "6 pixels above the chip";

    host.answer("getPrinterSupplyLevelsWindows", EncodableValue());
    // The tap that closes the card refreshes as well. Its empty reply marks the kept reading as
    // unverified, which the card shows when the next tap opens it again.
    chip->tap();
    host.settle();
    EXPECT_FALSE(chip->isPopupShown());
    EXPECT_EQ(host.callsOf("getPrinterSupplyLevelsWindows"), 3);
    chip->tap();
    host.settle();
    EXPECT_EQ(popupText("supplyUnverified"), u"לא ניתן היה לאמת — מוצג הנתון האחרון הידוע"_s);
}

TEST_F(SupplyChipTest, WithoutAReadingTheCardSaysSo)
{
    // Overwrites the printer that SetUp stored, so the service has nobody to ask.
    ASSERT_TRUE(PrintPrefs::save(prefs, PrintPrefs {}).isSuccess()); // no printer
    window.show();
    host.settle();
    EXPECT_EQ(label()->text(), u"כמות ריבון"_s);
    EXPECT_FALSE(bar()->isVisibleTo(chip));
    chip->tap();
    host.settle();
    EXPECT_EQ(popupText("supplyNoData"),
              u"לא התקבל נתון על כמות הריבון.\nייתכן שהמדפסת אינה מחוברת, או שאינה מדווחת על חומרים מתכלים."_s);
    EXPECT_EQ(popupText("supplyAmount"), u"<hidden>"_s);
}

TEST(SupplyChipWithoutService, TakesNoSpace)
{
    QWidget window;
    auto *chip = new SupplyLevelChip(nullptr, &window);
    window.show();
    // A child is normally shown along with its window, so staying invisible here means that the
    // chip has hidden itself for want of a service.
    EXPECT_FALSE(chip->isVisible());
    chip->tap(); // nothing to do
    EXPECT_FALSE(chip->isPopupShown());
}

} // namespace
} // namespace tv
