// The per-print gamma question: what it shows for a gamma, how the slider
// and the reset change it, its lower bound, and what each way of closing
// it answers; with a screenshot of a changed gamma.

#include "app/printui/print_gamma_dialog.h"

#include "screenshot_path.h"
#include "support/await_task.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Checks the gamma dialog in two ways: built directly, to compare what it shows after opening,
// sliding or resetting, and opened over a window through showPrintGammaDialog(), to compare what
// it answers. The direct checks gather the label, the changed state and the reset button into one
// record. The answer checks queue their action on a timer first, because the wait for the answer
// holds the test function until the dialog closes.
struct Shown
{
    QString value;
    bool accent = false;
    bool reset = false;
};

Shown shownBy(PrintGammaDialog &dialog)
{
    auto *value = dialog.findChild<QLabel *>(u"gammaValue"_s);
    auto *reset = dialog.findChild<QPushButton *>(u"gammaReset"_s);
    // The accent is taken from the dialog's changed state, not from painted pixels. isVisibleTo()
    // asks whether the button would show within the dialog, whatever the state of the dialog
    // itself.
    return {value->text(), dialog.state().changed(), reset->isVisibleTo(&dialog)};
}

TEST(PrintGammaDialog, ValueColourAndResetFollowTheGamma)
{
    struct Row
    {
        const char *tag;
        double opened;
        std::function<void(PrintGammaDialog &)> act;
        Shown expected;
    };
    const auto slide = [](int step) {
        return [step](PrintGammaDialog &d) { d.findChild<QSlider *>(u"gammaSlider"_s)->setValue(step); };
    };
    const auto pressReset = [](PrintGammaDialog &d) { d.findChild<QPushButton *>(u"gammaReset"_s)->click(); };
    // A slider step is worth 0.05, so step 21 reads 1.05. Steps 1000 and 0 lie beyond the ends and
    // stop at 2.00 and 0.50. A gamma of 1.005 is near enough to 1 to count as unchanged, so no
    // reset is offered.
    const std::vector<Row> rows {
        {"opened at 1.0", 1.0, {}, {u"1.00"_s, false, false}},
        {"opened at 1.25", 1.25, {}, {u"1.25"_s, true, true}},
        {"1.25 reset", 1.25, pressReset, {u"1.00"_s, false, false}},
        {"slid to 1.05", 1.0, slide(21), {u"1.05"_s, true, true}},
        {"slid to the top", 1.0, slide(1000), {u"2.00"_s, true, true}},
        {"slid to the bottom stops at 0.50", 1.0, slide(0), {u"0.50"_s, true, true}},
        {"opened below the bound", 0.0, {}, {u"0.50"_s, true, true}},
        {"within 0.01 of 1", 1.005, {}, {u"1.00"_s, false, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        PrintGammaDialog dialog(row.opened);
        dialog.show();
        // Rows that only open the dialog have an empty function, and calling one would throw.
        if (row.act)
            row.act(dialog);
        const Shown shown = shownBy(dialog);
        EXPECT_EQ(shown.value, row.expected.value);
        EXPECT_EQ(shown.accent, row.expected.accent);
        EXPECT_EQ(shown.reset, row.expected.reset);
        dialog.close();
    }
}

class PrintGammaAnswer : public ::testing::Test
{
protected:
    // Opens the dialog over a window, runs act once it is open, and
    // returns its answer.
    std::optional<std::optional<double>> answer(double gamma, std::function<void(PrintGammaDialog &)> act)
    {
        window.resize(800, 600);
        window.show();
        // Queued before the wait begins, since nothing after it runs until the answer comes. The
        // dialog is found as a child of the window.
        QTimer::singleShot(50, &window, [this, act] {
            if (auto *dialog = window.findChild<PrintGammaDialog *>())
                act(*dialog);
        });
        // The outer optional is empty when no answer came in time, the inner one when the dialog
        // closed without a gamma.
        return tv::testing::awaitTask(showPrintGammaDialog(&window, gamma), 5000);
    }

    QWidget window;
};

TEST_F(PrintGammaAnswer, PrintReturnsTheGamma)
{
    const auto answered = answer(1.0, [](PrintGammaDialog &d) {
        d.findChild<QSlider *>(u"gammaSlider"_s)->setValue(24);
        const QString path = tv::testing::screenshotPath(u"print_gamma_dialog.png"_s);
        EXPECT_TRUE(d.grab().toImage().save(path));
        std::cout << "screenshot: " << path.toStdString() << std::endl;
        d.findChild<QPushButton *>(u"gammaPrint"_s)->click();
    });
    ASSERT_TRUE(answered);
    ASSERT_TRUE(*answered);
    // Step 24 * 0.05 = 1.2, compared with a small tolerance for floating-point rounding.
    EXPECT_DOUBLE_EQ(**answered, 1.2);
}

TEST_F(PrintGammaAnswer, CloseButtonAndAClickOutsideReturnNothing)
{
    const auto closed = answer(1.3, [](PrintGammaDialog &d) { d.findChild<QToolButton *>(u"gammaClose"_s)->click(); });
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed);

    // A popup gets every press while it is open; one beside it closes it.
    const auto outside
        = answer(1.3, [](PrintGammaDialog &d) { QTest::mousePress(&d, Qt::LeftButton, {}, QPoint(-20, -20)); });
    ASSERT_TRUE(outside);
    EXPECT_FALSE(*outside);
}

} // namespace
} // namespace tv
