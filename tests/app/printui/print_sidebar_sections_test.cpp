// The print sidebar's section views and the rules behind them: the print
// summary, cut mark strengths, the margin field's typing, finishing and
// steps, the quick paper list and its labels, the quality choice.

#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/printui/print_sidebar_sections.h"

#include <QComboBox>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The static counter gives each photo an id of its own, p1, p2 and so on, across all tests of the
// process, so two photos in one list are not taken for the same one. The copy count goes in as
// given; a negative count therefore reaches the code under test unchanged.
ImageItem photo(int copies)
{
    static int next = 0;
    ImageItem::Fields fields;
    fields.id = u"p"_s + QString::number(++next);
    fields.duplicateCount = copies;
    return ImageItem(fields);
}

// The id doubles as the name, so a check on the id and a check on the shown text speak of the same
// paper. Width and height are in millimetres: 102 by 152 is the 4x6 paper.
PaperSize paper(const QString &id, int width, int height, bool isDefault = false)
{
    PaperSize p;
    p.id = id;
    p.name = id;
    p.width = width;
    p.height = height;
    p.isDefault = isDefault;
    return p;
}

// The free places are what the copies leave open on the last page. Copies 3 + 4 + 0 = 7 on a 2×2
// page of 4 places need 7 / 4 rounded up, 2 pages, and 8 - 7 = 1 place stays free; with 8 copies
// none does. In the row with -4 the negative count is taken as zero: 2 copies on one page of 3,
// again 1 free.
TEST(PrintSummarySection, TotalsPagesAndFreePlaces)
{
    // The language is one value shared by the whole process, so a test that compares Hebrew text
    // sets it first instead of relying on what an earlier test left behind.
    isEnglishNotifier().setValue(false);
    struct Row
    {
        const char *tag;
        int rows, columns;
        std::vector<int> copies;
        QStringList lines; // empty: nothing shown
    } rows[] = {
        {"one free place",
         2,
         2,
         {3, 4, 0},
         {u"סה״כ להדפסה: 7"_s, u"קיבולת לדף: "_s + leftToRightRun(u"2×2 = 4"_s), u"סה״כ עמודים: 2"_s,
          u"יש 1 מקומות פנויים בדף האחרון"_s}},
        {"full pages",
         2,
         2,
         {3, 5, 0},
         {u"סה״כ להדפסה: 8"_s, u"קיבולת לדף: "_s + leftToRightRun(u"2×2 = 4"_s), u"סה״כ עמודים: 2"_s,
          u"אין מקומות פנויים — הדפים מלאים"_s}},
        {"a negative count adds nothing",
         1,
         3,
         {-4, 2},
         {u"סה״כ להדפסה: 2"_s, u"קיבולת לדף: "_s + leftToRightRun(u"1×3 = 3"_s), u"סה״כ עמודים: 1"_s,
          u"יש 1 מקומות פנויים בדף האחרון"_s}},
        {"no copies", 2, 2, {0, 0}, {}},
        {"no cell", 0, 2, {3}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        QList<ImageItem> photos;
        for (int copies : row.copies)
            photos << photo(copies);
        PrintSummarySection section;
        section.setValues(row.rows, row.columns, photos);
        EXPECT_EQ(section.lines(), row.lines);
    }
}

TEST(CutMarksSection, StrengthFromTheColourAndWhatAChoiceReports)
{
    // LightGrey and verylightgray contain the word for plain grey too, yet have to come out weak
    // and not medium. Both spellings and mixed letter case are accepted, and an empty name falls
    // to strong.
    const std::pair<const char *, CutMarkStrength> names[] = {
        {"LightGrey", CutMarkStrength::weak},  {"verylightgray", CutMarkStrength::weak},
        {"Gray", CutMarkStrength::medium},     {"grey", CutMarkStrength::medium},
        {"DarkGray", CutMarkStrength::strong}, {"", CutMarkStrength::strong},
    };
    for (const auto &[name, strength] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cutMarkStrengthOf(QString::fromLatin1(name)), strength);
    }

    CutMarksSection section;
    section.setValues(true, 0.2, u"DarkGray"_s);
    EXPECT_EQ(section.strength()->currentIndex(), 2);
    // Both signals append to the same list, so the order between them is checked as well as the
    // values. Two separate spies would show that both were sent but not which came first.
    QStringList reported;
    QObject::connect(&section, &CutMarksSection::widthChanged, [&](double mm) { reported << QString::number(mm); });
    QObject::connect(&section, &CutMarksSection::colorChanged, [&](const QString &name) { reported << name; });
    // A combo box sends activated for a user's choice and not for setCurrentIndex(), so the test
    // emits it directly to stand for a click on the first entry, the weak strength.
    emit section.strength()->activated(0);
    EXPECT_EQ(reported, (QStringList {u"0.15"_s, u"lightGray"_s})) << "width first, then the colour";
}

// One case of the margin field: the text it starts from, the action on it, the value of the last
// report and the text left in the edit. The last two can differ, since typing 35 reports 30 while
// the edit still shows 35.
struct MarginStep
{
    const char *tag;
    QString start;
    std::function<void(MarginField &)> act;
    double reported;
    QString shown;
};

TEST(MarginField, TypingFinishingAndStepping)
{
    // Every key is an edit of its own, so typing 35 passes through 3 first. This is why the loop
    // below looks at the last report and does not count them.
    const auto type = [](const QString &text) {
        return [text](MarginField &f) {
            f.edit()->clear();
            QTest::keyClicks(f.edit(), text);
        };
    };
    // Pasted in one edit.
    const auto paste = [](const QString &text) {
        // QLineEdit does not send textEdited for setText(), so the signal is emitted by hand. Sent
        // key by key, the comma and the digits after it would arrive in separate edits, and the
        // field would not see 1,75 as a whole.
        return [text](MarginField &f) {
            f.edit()->setText(text);
            emit f.edit()->textEdited(text);
        };
    };
    const auto finish = [](MarginField &f) { QTest::keyClick(f.edit(), Qt::Key_Return); };
    const auto up = [](MarginField &f) { f.stepUp()->click(); };
    const auto down = [](MarginField &f) { f.stepDown()->click(); };
    // Values are held between 0 and 30. While typing, decimals past the second are cut and not
    // rounded, so 2.449 gives 2.44, and Return then rounds to a tenth, 2.4. In these rows a step
    // lands on a whole millimetre: 1.3 goes up to 2.0 and down to 1.0, while 0.2 and 29.8 stop at
    // the two ends.
    const MarginStep steps[] = {
        {"typing 35 reports 30 and keeps the text", u"1.5"_s, type(u"35"_s), 30, u"35"_s},
        {"finishing it writes 30.0", u"35"_s, finish, 30, u"30.0"_s},
        {"two decimals are kept while typing", u"1.5"_s, type(u"2.449"_s), 2.44, u"2.44"_s},
        {"finishing takes it to a tenth", u"2.44"_s, finish, 2.4, u"2.4"_s},
        {"a comma is dropped with what follows", u"1.5"_s, paste(u"1,75"_s), 1, u"1"_s},
        {"step down from 0.2", u"0.2"_s, down, 0, u"0.0"_s},
        {"step up from 29.8", u"29.8"_s, up, 30, u"30.0"_s},
        {"step up from 1.3", u"1.3"_s, up, 2, u"2.0"_s},
        {"step down from 1.3", u"1.3"_s, down, 1, u"1.0"_s},
    };
    for (const MarginStep &step : steps) {
        SCOPED_TRACE(step.tag);
        MarginField field(u"עליון"_s);
        field.resize(120, 60);
        field.setValue(marginValueOf(step.start, 0), step.start);
        QSignalSpy reports(&field, &MarginField::valueChanged);
        step.act(field);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_DOUBLE_EQ(reports.last().at(0).toDouble(), step.reported);
        EXPECT_EQ(field.edit()->text(), step.shown);
    }

    // An empty field reads as the value it had.
    MarginField empty(u"שמאל"_s);
    empty.setValue(1.7, u"1.7"_s);
    empty.edit()->clear();
    QTest::keyClick(empty.edit(), Qt::Key_Return);
    EXPECT_EQ(empty.edit()->text(), u"1.7"_s);
}

TEST(PaperPickerSection, SizeLabelsAndTheQuickList)
{
    EXPECT_EQ(paperSizeLabel(paper(u"x"_s, 102, 152)), u"10x15 cm"_s);
    EXPECT_EQ(paperSizeLabel(paper(u"x"_s, 158, 108)), u"10x15 cm"_s) << "8 mm off counts, either way round";
    // Sizes outside the named ones are cut to whole centimetres, not rounded: 297 mm is shown as
    // 29 and 279 mm as 27. They carry the multiplication sign, whereas 10x15 is written with the
    // letter x.
    EXPECT_EQ(paperSizeLabel(paper(u"x"_s, 210, 297)), u"21×29 cm"_s);
    EXPECT_EQ(paperSizeLabel(paper(u"x"_s, 216, 279)), u"21×27 cm"_s);

    // Twenty papers, more than the list takes. The two ranked ones are added last and the default
    // sits in the middle, so the expected order can't come from the order of input.
    std::vector<PaperSize> papers;
    for (int i = 0; i < 18; ++i)
        papers.push_back(paper(u"Custom "_s + QString::number(i), 100 + i, 200));
    papers.push_back(paper(u"4x6"_s, 102, 152));
    papers.push_back(paper(u"A4"_s, 210, 297));
    papers[5].isDefault = true;
    const std::vector<PaperSize> quick = quickPaperList(papers);
    ASSERT_EQ(quick.size(), 12u);
    EXPECT_EQ(quick[0].id, u"A4"_s) << "A4 ranks before 4x6";
    EXPECT_EQ(quick[1].id, u"4x6"_s);
    EXPECT_EQ(quick[2].id, u"Custom 5"_s) << "among the unranked the default first";
    EXPECT_EQ(quick[3].id, u"Custom 0"_s) << "then the smaller";

    EXPECT_EQ(quickPaperEntries(papers, papers[0]).current, 3);
    // The twelve places go to A4, 4x6, the default Custom 5 and the nine smallest others, up to
    // Custom 9. Custom 17 is not among them, so as the current paper it is put in front and the
    // list grows to 13. Without a current paper the index is -1, which a combo box takes as no
    // selection.
    const QuickPaperEntries outside = quickPaperEntries(papers, papers[17]);
    ASSERT_EQ(outside.papers.size(), 13u);
    EXPECT_EQ(outside.papers[0].id, u"Custom 17"_s);
    EXPECT_EQ(outside.current, 0);
    EXPECT_EQ(quickPaperEntries(papers, std::nullopt).current, -1);

    isEnglishNotifier().setValue(false);
    PaperPickerSection section;
    section.setLook({papers[19], u"TV_Photo"_s, papers, true, {}});
    // The section itself is not shown in this test, so isVisible() would be false for all its
    // children. isHidden() tells what the section decided for each of them.
    EXPECT_TRUE(section.quickList()->isHidden()) << "while loading";
    EXPECT_TRUE(section.noPapers()->isHidden());
    EXPECT_FALSE(section.loadingIndicator()->isHidden());
    section.setLook({std::nullopt, QString(), {}, false, {}});
    EXPECT_TRUE(section.quickList()->isHidden());
    EXPECT_FALSE(section.noPapers()->isHidden());
    section.setLook({papers[19], u"TV_Photo"_s, papers, false, {}});
    EXPECT_FALSE(section.quickList()->isHidden());
    EXPECT_EQ(section.quickList()->currentText(), nameRun(u"A4"_s) + u" ("_s + leftToRightRun(u"21×29 cm"_s) + u")"_s);
    QSignalSpy picked(&section, &PaperPickerSection::quickPick);
    emit section.quickList()->activated(1);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].value<PaperSize>().id, u"4x6"_s);
}

// Whether every character of part stands right of the one before it where
// Qt lays out the whole line in that direction.
bool partReadsLeftToRight(const QString &line, const QString &part, Qt::LayoutDirection direction)
{
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    // The width is far beyond any of the tested lines, so the text stays on one line and the
    // horizontal positions can be compared with each other.
    layout.createLine().setLineWidth(4000);
    layout.endLayout();
    const qsizetype from = line.indexOf(part);
    // A part that is missing counts as a failure. Without this the loop would start at -1 instead
    // of at a character of the part.
    if (from < 0)
        return false;
    qreal previous = -1;
    for (qsizetype i = from; i < from + part.size(); ++i) {
        QRectF box;
        for (const QGlyphRun &run : layout.glyphRuns(int(i), 1))
            box |= run.boundingRect();
        if (box.isEmpty())
            continue; // a blank
        if (box.center().x() <= previous)
            return false;
        previous = box.center().x();
    }
    return true;
}

// In a right-to-left line a number that follows Hebrew text can be drawn apart from the Latin
// words after it, so the 98 of "98 x 191 mm" may land to the right of the rest. The texts are
// therefore checked by where their glyphs are placed, because comparing strings would not show it.
TEST(PrintSidebarTexts, SizesAndTheCapacityReadAsWrittenInAHebrewLine)
{
    isEnglishNotifier().setValue(false);
    PaperSize borderless = paper(u"custom_98x191mm"_s, 98, 191);
    borderless.name = u"98 x 191 mm (Borderless)"_s;
    PaperPickerSection picker;
    picker.setLayoutDirection(Qt::RightToLeft);
    picker.setLook({borderless, u"TV_Photo"_s, {borderless}, false, {}});
    const QString paperLine = picker.findChild<QLabel *>(u"paperPickerPaper"_s)->text();
    PrintSummarySection summary;
    summary.setValues(2, 3, {photo(4)});
    // value() gives an empty string when the summary has fewer lines. The part is then not found
    // and the row fails instead of reading past the end.
    const QString capacityLine = summary.lines().value(1);
    const struct
    {
        const char *tag;
        QString line;
        QString part;
    } rows[] = {
        {"the paper's name", paperLine, u"98 x 191 mm"_s},
        {"the paper's size", paperLine, u"9×19 cm"_s},
        {"the entry of the quick list", picker.quickList()->itemText(0), u"98 x 191 mm"_s},
        {"the capacity", capacityLine, u"2×3 = 6"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_TRUE(partReadsLeftToRight(row.line, row.part, Qt::RightToLeft)) << row.line.toStdString();
    }
}

TEST(PrintQualitySection, ChoiceFromTheDpiAndWhatAChoiceReports)
{
    // The rows stand on both sides of the two borders: 439 is still the first choice and 440 the
    // second, 579 still the second and 580 the third. The other way round a choice reports a fixed
    // pair, 600 dpi and JPEG quality 97 for the third.
    const std::pair<int, int> choices[] = {{300, 0}, {439, 0}, {440, 1}, {500, 1}, {579, 1}, {580, 2}, {600, 2}};
    PrintQualitySection section;
    for (const auto &[dpi, index] : choices) {
        SCOPED_TRACE(dpi);
        section.setDpi(dpi);
        EXPECT_EQ(section.choices()->currentIndex(), index);
    }
    QSignalSpy reported(&section, &PrintQualitySection::qualityChanged);
    emit section.choices()->activated(2);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toInt(), 600);
    EXPECT_EQ(reported[0][1].toInt(), 97);
}

} // namespace
} // namespace tv
