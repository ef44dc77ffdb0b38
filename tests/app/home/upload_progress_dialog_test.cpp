// The upload card's estimate of the time left, as a rule and as the card
// shows it while the import runs between progress reports.

#include "app/core/fake_clock.h"
#include "app/core/texts.h"
#include "app/home/upload_progress_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

// The estimate is elapsed time per finished item times the items left. Below one minute it rounds
// up to a multiple of 5 seconds, from one minute on it rounds up to whole minutes.
TEST(UploadProgressDialog, RemainingTimeText)
{
    isEnglishNotifier().setValue(false);
    struct Row
    {
        const char *tag;
        int done;
        int total;
        qint64 elapsedMs;
        QString expected;
    };
    // For 3 of 10 in 60000 ms, 20 s each times 7 gives 140 s, shown as 3 minutes. The unit is
    // chosen before rounding: 176999 ms for 3 of 4 leaves just under 59 s, hence 60 seconds and
    // not 1 minute.
    const Row rows[] = {
        {"two done are too few", 2, 10, 2000, QString()},
        {"7 s left shows as 10 seconds", 3, 10, 3000, u"נשארו כ-10 שניות"_s},
        {"140 s left shows as 3 minutes", 3, 10, 60000, u"נשארו כ-3 דקות"_s},
        {"exactly a minute is minutes", 3, 4, 180000, u"נשארו כ-1 דקות"_s},
        {"just under a minute rounds to 60 seconds", 3, 4, 176999, u"נשארו כ-60 שניות"_s},
        {"a moment left is still 5 seconds", 9, 10, 90, u"נשארו כ-5 שניות"_s},
        {"an exact multiple of five stays", 5, 10, 5000, u"נשארו כ-5 שניות"_s},
        {"done equals total", 10, 10, 5000, QString()},
        {"more done than total", 12, 10, 5000, QString()},
        {"total 0", 3, 0, 5000, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(UploadProgressDialog::remainingTimeText(row.done, row.total, row.elapsedMs), row.expected);
    }
}

TEST(UploadProgressDialog, EstimateMovesOnBetweenReportsWhileShown)
{
    isEnglishNotifier().setValue(false);
    FakeClock clock;
    UploadProgressLook in;
    in.done = 3;
    in.total = 10;
    in.title = u"מכין קבצי RAW"_s;
    // The start comes from the same fake clock as the card, so elapsed time begins at zero.
    in.startedAt = clock.steadyNow();
    int cancels = 0;
    in.cancellable = true;
    UploadProgressDialog card(in, clock);
    QObject::connect(&card, &UploadProgressDialog::cancelRequested, [&cancels] { ++cancels; });
    card.show();
    auto *estimate = card.findChild<QLabel *>(u"remainingTimeLabel"_s);
    ASSERT_NE(estimate, nullptr);

    // No setLook call comes between these steps, so the card itself must refresh the label. At 3 s
    // the estimate is 7 s, at 60 s it is 140 s.
    clock.advance(3s);
    EXPECT_EQ(estimate->text(), u"נשארו כ-10 שניות"_s);
    clock.advance(57s);
    EXPECT_EQ(estimate->text(), u"נשארו כ-3 דקות"_s) << "no new report came, yet a minute passed";

    card.findChild<QPushButton *>(u"uploadCancelButton"_s)->click();
    EXPECT_EQ(cancels, 1);

    // Without a start time there is nothing to say, and without a cancel
    // action no button.
    in.startedAt.reset();
    in.cancellable = false;
    // The same widgets are reused: the label is emptied and the button hidden, so the pointer
    // found earlier stays valid.
    card.setLook(in);
    EXPECT_TRUE(estimate->text().isEmpty());
    EXPECT_TRUE(card.findChild<QPushButton *>(u"uploadCancelButton"_s)->isHidden());

    // Hidden, it stops refreshing.
    card.hide();
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

} // namespace
} // namespace tv
