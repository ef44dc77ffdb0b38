// The print preview: which pages are chosen by clicks, by the range fields
// and by the mode switches, what the dialog shows of that choice, the zoom,
// and what it returns; with screenshots of five pages, two clicked off, and
// of range mode.

#include "app/core/texts.h"
#include "app/printui/print_preview_dialog.h"

#include "screenshot_path.h"
#include "support/await_task.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Copies the selection into a vector so it can be compared with the plain lists in the tables
// below. Those lists hold zero-based indexes, so page 4 appears as 3.
std::vector<int> selected(const PrintPreviewDialogState &state)
{
    return {state.selection().begin(), state.selection().end()};
}

// Five small pages, each a different grey with its number in the corner,
// as the page images of a 2 × 2 grid.
QStringList makePages(int count)
{
    // The pages go into a folder made for this call, and the returned list holds their full paths
    // in page order.
    const QString folder = QString::fromStdString(tv::testing::makeTempDir("preview"));
    QStringList pages;
    for (int i = 0; i < count; ++i) {
        QImage page(420, 594, QImage::Format_RGB32);
        // The hue moves on by 60 degrees a page, so the fifth page gets 240. A hue must stay below
        // 360, which means a seventh page would get an invalid colour.
        page.fill(QColor::fromHsv(i * 60, 60, 230));
        QPainter p(&page);
        p.setPen(QPen(Qt::darkGray, 4));
        p.drawLine(210, 0, 210, 594);
        p.drawLine(0, 297, 420, 297);
        QFont font = p.font();
        font.setPixelSize(80);
        p.setFont(font);
        p.drawText(QRect(0, 0, 420, 594), Qt::AlignCenter, QString::number(i + 1));
        // Painting ends before the image is saved, so the file is written from a finished page
        // with no painter still open on it.
        p.end();
        // File names count from 1 and are padded to three digits: index 0 becomes page_001.jpg.
        const QString path = folder + u"/page_%1.jpg"_s.arg(i + 1, 3, 10, QChar(u'0'));
        page.save(path, "JPEG");
        pages.push_back(path);
    }
    return pages;
}

// Fills in the description the dialog is built from. The number of copies is left at its default,
// which the last test in this file relies on.
PrintPreviewLook lookOf(const QStringList &pages)
{
    PrintPreviewLook look;
    look.pagePaths = pages;
    look.printerName = u"DNP DS620"_s;
    look.paperName = u"A4"_s;
    look.paperWidthMm = 210;
    look.paperHeightMm = 297;
    look.rows = 2;
    look.columns = 2;
    look.dpi = 600;
    return look;
}

TEST(PrintPreviewState, ClicksAndRanges)
{
    // One row is a scenario: act drives a fresh state of the given page count, and the other
    // fields are what the state must report afterwards. The texts are checked apart from the
    // selection because the two may differ while the user is typing.
    struct Row
    {
        const char *tag;
        int pages;
        std::function<void(PrintPreviewDialogState &)> act;
        std::vector<int> selection;
        QString fromText = u"1"_s;
        QString toText;
    };
    const Row rows[] = {
        {"one page cannot be clicked off", 1, [](auto &s) { s.togglePage(0); }, {0}, u"1"_s, u"1"_s},
        {"pages 2 and 4 clicked off",
         5,
         [](auto &s) {
             // Indexes 1 and 3 are pages 2 and 4. Clicking pages off leaves the range texts at the
             // full span, 1 to 5.
             s.togglePage(1);
             s.togglePage(3);
         },
         {0, 2, 4},
         u"1"_s,
         u"5"_s},
        {"the last selected page stays",
         2,
         [](auto &s) {
             // The first click leaves page 2 as the sole selected page. The second would empty the
             // selection, so it is refused and index 1 stays.
             s.togglePage(0);
             s.togglePage(1);
         },
         {1},
         u"1"_s,
         u"2"_s},
        {"typing out of range: selection clamped, texts as typed",
         5,
         [](auto &s) {
             // The bounds used are held within 1 to 5, which selects indexes 0 to 4, while the
             // fields keep "0" and "99" so that typing is not disturbed.
             s.setRangeMode(true);
             s.setFromText(u"0"_s);
             s.setToText(u"99"_s);
         },
         {0, 1, 2, 3, 4},
         u"0"_s,
         u"99"_s},
        {"submitting writes the bounds used",
         5,
         [](auto &s) {
             s.setRangeMode(true);
             s.setFromText(u"0"_s);
             s.setToText(u"99"_s);
             // Committing is the step that replaces the typed texts with the clamped bounds: "0"
             // becomes "1" and "99" becomes "5".
             s.commitRange();
         },
         {0, 1, 2, 3, 4},
         u"1"_s,
         u"5"_s},
        {"to below from is raised to from",
         5,
         [](auto &s) {
             // With from at 4 and to at 2 the range would be empty. The upper bound is raised to
             // 4, which leaves page 4 alone, index 3.
             s.setRangeMode(true);
             s.setFromText(u"4"_s);
             s.setToText(u"2"_s);
             s.commitRange();
         },
         {3},
         u"4"_s,
         u"4"_s},
        {"an emptied field keeps the bound",
         5,
         [](auto &s) {
             s.setRangeMode(true);
             s.setFromText(u"2"_s);
             s.setToText(u"3"_s);
             // An empty text gives no number, so the earlier bound of 2 stays in force and
             // commitRange() writes it back into the field.
             s.setFromText(QString());
             s.commitRange();
         },
         {1, 2},
         u"2"_s,
         u"3"_s},
        {"clicks do nothing in range mode",
         5,
         [](auto &s) {
             // The lower bound is not typed and stays 1, so the range is pages 1 and 2. The clicks
             // on indexes 0 and 3 must neither remove nor add a page.
             s.setRangeMode(true);
             s.setToText(u"2"_s);
             s.togglePage(0);
             s.togglePage(3);
         },
         {0, 1},
         u"1"_s,
         u"2"_s},
        {"back to all pages selects every page, also pages clicked off before",
         5,
         [](auto &s) {
             s.togglePage(1);
             s.setRangeMode(true);
             s.setToText(u"2"_s);
             // Leaving range mode does not bring back the selection from before it, in which page
             // 2 was off. The upper field still keeps its "2" for the next time the mode is
             // chosen.
             s.setRangeMode(false);
         },
         {0, 1, 2, 3, 4},
         u"1"_s,
         u"2"_s},
        {"choosing all pages again while pages are clicked off",
         5,
         [](auto &s) {
             s.togglePage(1);
             s.togglePage(2);
             // The state is not in range mode here, yet the call still selects every page. An
             // early return for an unchanged mode would break this row.
             s.setRangeMode(false);
         },
         {0, 1, 2, 3, 4},
         u"1"_s,
         u"5"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        PrintPreviewDialogState state(row.pages);
        row.act(state);
        EXPECT_EQ(selected(state), row.selection);
        EXPECT_EQ(state.fromText(), row.fromText);
        EXPECT_EQ(state.toText(), row.toText);
    }
}

TEST(PrintPreviewState, ChosenPathsAreInPageOrder)
{
    const QStringList paths {u"/p1"_s, u"/p2"_s, u"/p3"_s};
    PrintPreviewDialogState state(3);
    // Pages 1 and 3 go off and come back in the order 3, 1, then page 2 goes off. The result must
    // follow page order, not the order of the clicks.
    state.togglePage(0);
    state.togglePage(2);
    state.togglePage(2);
    state.togglePage(0);
    state.togglePage(1);
    EXPECT_EQ(state.chosenPaths(paths), (QStringList {u"/p1"_s, u"/p3"_s}));
}

class PrintPreviewDialogTest : public ::testing::Test
{
protected:
    // The language flag is shared by the whole program and the tests compare Hebrew captions, so
    // it is set before each test and put back after it.
    void SetUp() override { isEnglishNotifier().setValue(false); }
    void TearDown() override { isEnglishNotifier().setValue(false); }

    // Shows the dialog and waits until the thumbnail count equals the page count. A failed ASSERT
    // here returns from this helper alone, so the calling test would go on.
    void open(const QStringList &pages, const QString &paperName = u"A4"_s)
    {
        PrintPreviewLook look = lookOf(pages);
        look.paperName = paperName;
        dialog = std::make_unique<PrintPreviewDialog>(look);
        dialog->resize(1400, 900);
        dialog->show();
        ASSERT_TRUE(tv::testing::spinUntil([&] { return dialog->thumbnailsShown() == int(pages.size()); }));
    }

    std::unique_ptr<PrintPreviewDialog> dialog;
};

TEST_F(PrintPreviewDialogTest, TwoOfFivePagesClickedOff)
{
    const QStringList pages = makePages(5);
    open(pages);
    // Frames are addressed by zero-based index, so these clicks take off pages 2 and 4.
    QTest::mouseClick(dialog->pageFrame(1), Qt::LeftButton);
    QTest::mouseClick(dialog->pageFrame(3), Qt::LeftButton);

    EXPECT_EQ(dialog->counterPill()->text(), u"☐ 3 מתוך 5 דפים נבחרו"_s);
    EXPECT_EQ(dialog->unprintedPill()->text(), u"⚠ 2 דפים לא יודפסו"_s);
    // Visibility is asked relative to the dialog, so the answer does not depend on whether the
    // dialog itself is on screen.
    EXPECT_TRUE(dialog->unprintedPill()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->printButton()->text(), u"🖨 הדפס 3 עותקים"_s);
    EXPECT_TRUE(dialog->selectAllButton()->isVisibleTo(dialog.get()));
    const QString path = tv::testing::screenshotPath(u"print_preview_two_of_five_off.png"_s);
    EXPECT_TRUE(dialog->grab().toImage().save(path));
    std::cout << "screenshot: " << path.toStdString() << std::endl;

    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    // The answer is optional, so it is checked before the next line dereferences it.
    ASSERT_TRUE(dialog->chosenPages());
    EXPECT_EQ(*dialog->chosenPages(), (QStringList {pages[0], pages[2], pages[4]}));
}

TEST_F(PrintPreviewDialogTest, RangeModeFromTheFields)
{
    const QStringList pages = makePages(5);
    open(pages);
    dialog->rangeChoice()->click();
    ASSERT_TRUE(dialog->state().rangeMode());
    // Selecting the old text makes the typed keys replace it. Otherwise the 2 would be added to
    // the digit already in the field.
    dialog->fromField()->selectAll();
    QTest::keyClicks(dialog->fromField(), u"2x"_s); // the letter is refused
    dialog->toField()->selectAll();
    QTest::keyClicks(dialog->toField(), u"4"_s);
    EXPECT_EQ(dialog->fromField()->text(), u"2"_s);
    EXPECT_EQ(dialog->counterPill()->text(), u"☐ 3 מתוך 5 דפים נבחרו"_s);
    QTest::mouseClick(dialog->pageFrame(0), Qt::LeftButton); // no effect in range mode
    EXPECT_EQ(dialog->state().selection().size(), 3u);
    const QString path = tv::testing::screenshotPath(u"print_preview_range_mode.png"_s);
    EXPECT_TRUE(dialog->grab().toImage().save(path));
    std::cout << "screenshot: " << path.toStdString() << std::endl;

    // This button also leaves range mode, and it hides itself once every page is selected.
    QTest::mouseClick(dialog->selectAllButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->state().rangeMode());
    EXPECT_TRUE(dialog->state().allSelected());
    EXPECT_FALSE(dialog->selectAllButton()->isVisibleTo(dialog.get()));
}

TEST_F(PrintPreviewDialogTest, OnePageAMissingFileAndThePaperSize)
{
    // The folder exists but the file was not written. open() still gets its one thumbnail, so a
    // page that cannot be loaded counts as shown too.
    const QStringList pages {QString::fromStdString(tv::testing::makeTempDir("gone")) + u"/page_001.jpg"_s};
    // With an empty paper name the card falls back to the measurements, 210x297.
    open(pages, QString());
    EXPECT_FALSE(dialog->allPagesChoice()) << "one page has no range picker";
    // The click on the sole page has no effect, so the print button stays usable and shows no
    // count.
    QTest::mouseClick(dialog->pageFrame(0), Qt::LeftButton);
    EXPECT_EQ(dialog->printButton()->text(), u"🖨 הדפס"_s);
    EXPECT_EQ(dialog->paperCard()->text(), u"210x297 מ\"מ"_s);
    QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->chosenPages());
    EXPECT_EQ(*dialog->chosenPages(), pages) << "a page that cannot be shown can still be printed";
}

TEST_F(PrintPreviewDialogTest, ControlWheelZooms)
{
    open(makePages(2));
    const QWidget *frame = dialog->pageFrame(0);
    // The height at the starting zoom of 1.0 is the reference for the scaled height below.
    const int height = frame->height();
    dialog->wheelZoom(100);
    EXPECT_NEAR(dialog->zoom(), 0.9, 1e-9);
    // The frame is resized some time after the zoom value changes, hence the wait. The expected
    // height is rounded to whole pixels.
    EXPECT_TRUE(tv::testing::spinUntil([&] { return frame->height() == int(std::lround(0.9 * height)); }, 5000))
        << "the frame follows the zoom: " << frame->height();
    // Ten more steps of 0.1 would take 0.9 below zero, so the zoom must stop exactly at the
    // minimum.
    for (int i = 0; i < 10; ++i)
        dialog->wheelZoom(100);
    EXPECT_EQ(dialog->zoom(), PrintPreviewDialog::kMinZoom);

    // Without Control the wheel scrolls; with it the zoom moves.
    QWidget *viewport = dialog->pagesColumn()->parentWidget();
    // Sends one wheel notch upwards, an angle of 120, straight to the viewport. This direction
    // enlarges, whereas a positive argument to wheelZoom() shrinks.
    auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(0, 0), QPoint(0, 120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(Qt::NoModifier);
    EXPECT_EQ(dialog->zoom(), PrintPreviewDialog::kMinZoom);
    wheel(Qt::ControlModifier);
    EXPECT_NEAR(dialog->zoom(), 0.6, 1e-9);
    dialog->setZoom(1.0);
    EXPECT_EQ(dialog->zoomLabel()->text(), u"100%"_s);
}

TEST_F(PrintPreviewDialogTest, ClosingReturnsNothing)
{
    const QStringList pages = makePages(2);
    QWidget screen;
    screen.resize(1000, 700);
    screen.show();
    // The outer optional tells whether the coroutine has finished, the inner one whether pages
    // were chosen. A single optional could not tell a closed dialog from one still open.
    std::optional<std::optional<QStringList>> answer;
    // The lambda is kept in a variable because the coroutine reads its captures from the lambda
    // object after it resumes. Called as a temporary, it would leave them dangling.
    auto closing = [&]() -> QCoro::Task<> { answer = co_await showPrintPreviewDialog(&screen, lookOf(pages)); };
    QCoro::Task<> running = closing();
    // The dialog is opened inside the coroutine, so the test finds it as the active modal widget.
    ASSERT_TRUE(tv::testing::spinUntil([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); }));
    auto *shown = qobject_cast<PrintPreviewDialog *>(QApplication::activeModalWidget());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->look().copies, 1);
    shown->reject();
    ASSERT_TRUE(tv::testing::spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

} // namespace
} // namespace tv
