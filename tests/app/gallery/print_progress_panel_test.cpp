// The print progress panel, its edits line, and the dialog frame's limits.

#include "app/core/texts.h"
#include "app/gallery/print_progress_panel.h"
#include "app/gallery/scrollable_dialog_frame.h"
#include "app/shell/progress_ring.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

TEST(EditsProgressLine, CountsBarAndIndicator)
{
    struct Row
    {
        int done;
        int total;
        QString count;
        bool busyBar;
        bool complete;
    };
    // The count is clamped to the range from 0 to the total: 12 of 10 reads 10/10 and is complete,
    // -2 of 10 reads 0/10. A total of 0 means the amount is not known yet, so 0/0 is not complete
    // although both numbers are equal.
    const Row rows[] = {
        {0, 0, u"0/0"_s, true, false},     {3, 10, u"3/10"_s, false, false},  {10, 10, u"10/10"_s, false, true},
        {12, 10, u"10/10"_s, false, true}, {-2, 10, u"0/10"_s, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.count.toStdString());
        EditsProgressLine line(row.done, row.total);
        EXPECT_EQ(line.countText(), row.count);
        EXPECT_EQ(line.isComplete(), row.complete);
        EXPECT_EQ(line.findChild<QWidget *>(u"editsSpinner"_s) != nullptr, !row.complete) << "spinner until done";
        QProgressBar *bar = line.bar();
        EXPECT_EQ(bar->height(), 4);
        if (row.busyBar) {
            // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar instead
            // of a share.
            EXPECT_EQ(bar->maximum(), 0) << "a moving bar";
        } else {
            EXPECT_EQ(bar->maximum(), row.total);
            EXPECT_EQ(bar->value(), std::clamp(row.done, 0, row.total));
        }
    }
}

TEST(PrintProgressPanel, ItemsFollowTheInputs)
{
    isEnglishNotifier().setValue(false);
    // The inputs in order are the message, the progress, the detail under the ring, the edits done
    // and their total, the cancel callback and its label. An empty callback leaves out the cancel
    // button, and no pair leaves out the edits line.
    PrintProgressPanel bare({u"מכין דפים"_s, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt});
    EXPECT_EQ(bare.cancelButton(), nullptr);
    EXPECT_EQ(bare.editsLine(), nullptr);
    auto *column = static_cast<QVBoxLayout *>(bare.layout());
    EXPECT_EQ(column->itemAt(column->count() - 1)->widget(), bare.ring()) << "ends with the ring";
    EXPECT_FALSE(bare.ring()->progress().has_value());

    int cancels = 0;
    PrintProgressPanel full({u"מדפיס"_s, 0.4, u"דף 2 מתוך 5"_s, std::pair {2, 5}, [&] { ++cancels; }, std::nullopt});
    ASSERT_NE(full.cancelButton(), nullptr);
    EXPECT_EQ(full.cancelButton()->text(), u"ביטול"_s);
    EXPECT_EQ(full.cancelButton()->height(), 34);
    full.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    ASSERT_NE(full.editsLine(), nullptr);
    EXPECT_EQ(full.editsLine()->countText(), u"2/5"_s);
    EXPECT_EQ(full.ring()->progress(), std::optional<double>(0.4));
    EXPECT_EQ(full.ring()->subtitle(), u"דף 2 מתוך 5"_s);

    // The caller's label as given; the default one in the language.
    full.setInputs({u"x"_s, 0.5, std::nullopt, std::nullopt, [] {}, u"Stop now"_s});
    EXPECT_EQ(full.cancelButton()->text(), u"Stop now"_s);
    EXPECT_TRUE(full.ring()->subtitle().isEmpty()) << "no detail, no subtitle";
    isEnglishNotifier().setValue(true);
    // The same panel takes the new language at its next setInputs, with no need to build another
    // one.
    full.setInputs({u"x"_s, 0.5, std::nullopt, std::nullopt, [] {}, std::nullopt});
    EXPECT_EQ(full.cancelButton()->text(), u"Cancel"_s);
    // The switch is shared by the whole process and no fixture resets it here.
    isEnglishNotifier().setValue(false);
}

TEST(PrintProgressPanel, LongMessageShowsFourLinesAndAnEllipsis)
{
    QStringList six;
    for (int i = 1; i <= 6; ++i)
        six << u"שורה מספר %1 של ההודעה הארוכה"_s.arg(i);
    PrintProgressPanel panel({six.join(u' '), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt});
    // The width decides where the message wraps. At 200 pixels the six joined sentences need more
    // than the four lines allowed, so the last line shown has to end in an ellipsis.
    panel.resize(200, 600);
    panel.show();
    QApplication::processEvents();
    const QStringList lines = panel.messageLines();
    ASSERT_EQ(lines.size(), PrintProgressPanel::kMessageMaxLines);
    EXPECT_TRUE(lines.last().endsWith(u'…')) << lines.last().toStdString();

    PrintProgressPanel shortOne({u"מכין"_s, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt});
    shortOne.resize(200, 600);
    shortOne.show();
    QApplication::processEvents();
    EXPECT_EQ(shortOne.messageLines(), QStringList {u"מכין"_s});
}

TEST(ScrollableDialogFrame, SizedToTheScreen)
{
    struct Row
    {
        QSize screen;
        QSize limit;
    };
    // The width is at most 480 and leaves 48 of the screen free: 400 gives 352. The height is 0.8
    // of the screen, 800 for 1000 and 864 for 1080. For 280 that share is 224, which is raised to
    // 240 and then cut to 280 less 48, so 232.
    for (const Row &row : {Row {QSize(1920, 1000), QSize(480, 800)}, Row {QSize(1920, 280), QSize(480, 232)},
                           Row {QSize(400, 1080), QSize(352, 864)}}) {
        SCOPED_TRACE(row.screen.height());
        const QSize limit = ScrollableDialogFrame::maxSizeFor(row.screen);
        EXPECT_EQ(limit, row.limit);
        EXPECT_LE(limit.height(), std::max(240, int(0.8 * row.screen.height())));
    }

    // No actions: no action row.
    ScrollableDialogFrame plain(new QLabel(u"כותרת"_s), {new QLabel(u"תוכן"_s)}, {});
    EXPECT_EQ(plain.actionRow(), nullptr);

    // Content taller than the screen allows scrolls inside the frame.
    QList<QWidget *> content;
    // Forty labels of at least 40 pixels need 1600 or more, twice the 800 that a screen 1000 high
    // allows.
    for (int i = 0; i < 40; ++i) {
        auto *item = new QLabel(QString::number(i));
        item->setMinimumHeight(40);
        content << item;
    }
    ScrollableDialogFrame tall(new QLabel(u"כותרת"_s), content, {new QPushButton(u"שמור"_s)});
    tall.fitToScreen(QSize(1920, 1000));
    ASSERT_NE(tall.actionRow(), nullptr);
    EXPECT_LE(tall.height(), 800);
    EXPECT_LE(tall.width(), 480);
    // The content still wants more height than its area has, so it was left at full size to scroll
    // and was not squeezed.
    EXPECT_GT(tall.contentArea()->widget()->sizeHint().height(), tall.contentArea()->height());
}
