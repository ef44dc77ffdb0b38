// The copies control by synthetic input: typing a count (what is accepted,
// what cannot be typed, the one call per edit whichever way it ends) and
// what it shows after the number (the smart-count badge, its colours and
// tooltips, the faces-counted mark).

#include "app/core/texts.h"
#include "app/faces/copies_stepper.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

ImageItem photo(int copies, std::optional<SmartCountResult> smart = std::nullopt, bool facesCounted = false)
{
    ImageItem::Fields f;
    f.id = u"p"_s;
    f.path = u"/p.jpg"_s;
    f.duplicateCount = copies;
    f.smartCount = std::move(smart);
    f.facesCounted = facesCounted;
    return ImageItem(std::move(f));
}

// A window that holds two controls side by side, shown and active, so the
// typed field really gets the keyboard focus.
class TwoSteppers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *row = new QHBoxLayout(&window);
        first = new CopiesStepper(
            photo(3), [this](int n) { firstCalls << n; }, {}, &window);
        second = new CopiesStepper(
            photo(8), [this](int n) { secondCalls << n; }, {}, &window);
        row->addWidget(first);
        row->addWidget(second);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void startTyping(CopiesStepper *stepper)
    {
        QTest::mouseClick(stepper->countLabel(), Qt::LeftButton);
        ASSERT_TRUE(stepper->isEditing());
        ASSERT_TRUE(stepper->typedField()->hasFocus());
    }

    QWidget window;
    CopiesStepper *first = nullptr;
    CopiesStepper *second = nullptr;
    QList<int> firstCalls;
    QList<int> secondCalls;
};

TEST_F(TwoSteppers, TypedCountsAndWhatCannotBeTyped)
{
    struct Row
    {
        const char *tag;
        const char *keys; // typed over the selected count
        QString fieldText; // what the field holds before Enter
        QList<int> calls;
        QString shown; // the number after editing
    };
    const Row rows[] = {
        {"a leading zero", "05", u"05"_s, {5}, u"5"_s},
        {"nothing typed", "", u"3"_s, {3}, u"3"_s},
        {"emptied", "\b", QString(), {}, u"3"_s},
        {"letters and signs are dropped", "a-+ 4x", u"4"_s, {4}, u"4"_s},
        {"a third digit is dropped", "123", u"12"_s, {12}, u"12"_s},
        {"the limits", "99", u"99"_s, {99}, u"99"_s},
        {"zero", "0", u"0"_s, {0}, u"0"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        first->setInputs(photo(3), [this](int n) { firstCalls << n; }, {});
        firstCalls.clear();
        startTyping(first);
        EXPECT_EQ(first->typedField()->selectedText(), u"3"_s) << "the whole count is selected";
        QTest::keyClicks(first->typedField(), QString::fromLatin1(row.keys));
        EXPECT_EQ(first->typedField()->text(), row.fieldText);
        QTest::keyClick(first->typedField(), Qt::Key_Return);
        EXPECT_FALSE(first->isEditing());
        EXPECT_EQ(firstCalls, row.calls);
        EXPECT_EQ(first->countLabel()->text(), row.shown);
        EXPECT_TRUE(first->countLabel()->isVisibleTo(&window));
        EXPECT_FALSE(first->typedField()->isVisibleTo(&window));
    }
}

TEST_F(TwoSteppers, APressOnAnotherControlCommitsOnce)
{
    startTyping(first);
    QTest::keyClicks(first->typedField(), u"7"_s);
    // The press ends the typing (and takes the focus away), then the click
    // does what it was for.
    QTest::mouseClick(second->plusButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(firstCalls, QList<int> {7});
    EXPECT_EQ(secondCalls, QList<int> {9});
    EXPECT_FALSE(first->isEditing());

    // Focus loss alone commits too, once.
    startTyping(first);
    QTest::keyClicks(first->typedField(), u"4"_s);
    second->setFocus();
    QApplication::processEvents();
    QTest::keyClick(first->typedField(), Qt::Key_Return);
    EXPECT_EQ(firstCalls, (QList<int> {7, 4}));
}

TEST_F(TwoSteppers, AnOwnerThatRebuildsFromTheCallbackIsCalledOnce)
{
    // The home screen stores the count and rebuilds at once, which moves
    // the focus; that must not commit a second time.
    first->setInputs(photo(3),
                     [this](int n) {
                         firstCalls << n;
                         first->setInputs(photo(n), [this](int m) { firstCalls << m; }, {});
                         second->setFocus();
                     },
                     {});
    startTyping(first);
    QTest::keyClicks(first->typedField(), u"6"_s);
    QTest::keyClick(first->typedField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(firstCalls, QList<int> {6});
}

TEST(CopiesStepperMarks, BadgeColourTooltipAndMark)
{
    setAppLanguage(false);
    const QColor primary = currentAppTheme().colors.primary;
    SmartCountResult unsure;
    unsure.confidence = u"low"_s;
    unsure.copies = 2;
    unsure.faces = {SmartCountFace {}, SmartCountFace {}, SmartCountFace {}};
    SmartCountResult single;
    single.single = true;
    struct Row
    {
        const char *tag;
        ImageItem item;
        bool badge;
        bool attention;
        QString tooltip;
        bool mark;
    };
    const Row rows[] = {
        {"low and not reviewed", photo(5, unsure), true, true, u"ספירה חכמה: ה-AI לא היה בטוח — לחצו לבדיקה"_s, false},
        {"reviewed: faces to the result's copies", photo(5, unsure.markReviewed(), true), true, false,
         u"ספירה חכמה: 3 פרצופים → 2 עותקים. לחצו לפרטים"_s, false},
        {"one person, no AI", photo(1, single), true, false, u"ספירה חכמה: אדם אחד בתמונה — עותק 1 (בלי AI)"_s, false},
        {"faces counted only", photo(2, std::nullopt, true), false, false, QString(), true},
        {"neither", photo(2), false, false, QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        CopiesStepper stepper(row.item, {}, {});
        QAbstractButton *badge = stepper.badgeButton();
        EXPECT_EQ(badge->isVisibleTo(&stepper), row.badge);
        EXPECT_EQ(stepper.facesCountedMark()->isVisibleTo(&stepper), row.mark);
        if (!row.badge)
            continue;
        EXPECT_EQ(badge->property("attention").toBool(), row.attention);
        EXPECT_EQ(badge->toolTip(), row.tooltip);
        // The icon's colour, read from what is drawn.
        const QImage drawn = badge->grab().toImage();
        const QColor expected = row.attention ? QColor(0xFF, 0xA0, 0x00) : primary;
        bool found = false;
        for (int y = 0; y < drawn.height() && !found; ++y) {
            for (int x = 0; x < drawn.width() && !found; ++x)
                found = drawn.pixelColor(x, y).rgb() == expected.rgb();
        }
        EXPECT_TRUE(found) << "the badge is drawn in " << expected.name().toStdString();
    }
}

TEST(CopiesStepperMarks, LimitsDisableTheirButton)
{
    for (int copies : {0, 1, 98, 99}) {
        SCOPED_TRACE(copies);
        CopiesStepper stepper(photo(copies), {}, {});
        EXPECT_EQ(stepper.minusButton()->isEnabled(), copies > 0);
        EXPECT_EQ(stepper.plusButton()->isEnabled(), copies < 99);
    }
}

} // namespace
} // namespace tv
