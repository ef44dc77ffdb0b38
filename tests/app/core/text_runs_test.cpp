#include "app/core/text_runs.h"

#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The middle of each character's box as Qt lays the line out.
std::vector<qreal> characterCentres(const QString &text, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    std::vector<qreal> centres;
    for (int i = 0; i < text.size(); ++i) {
        const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
        QRectF box;
        for (const QGlyphRun &run : runs)
            box |= run.boundingRect();
        centres.push_back(box.center().x());
    }
    return centres;
}

// True when the characters [from, to) of text stand left to right on
// screen, each one right of the one before.
bool readsLeftToRight(const std::vector<qreal> &centres, qsizetype from, qsizetype to)
{
    for (qsizetype i = from + 1; i < to; ++i) {
        if (centres[size_t(i)] <= centres[size_t(i - 1)])
            return false;
    }
    return true;
}

bool readsRightToLeft(const std::vector<qreal> &centres, qsizetype from, qsizetype to)
{
    for (qsizetype i = from + 1; i < to; ++i) {
        if (centres[size_t(i)] >= centres[size_t(i - 1)])
            return false;
    }
    return true;
}

} // namespace

TEST(TextRuns, RunsKeepTheirOrderInsideALineOfEitherDirection)
{
    struct Case
    {
        const char *tag;
        QString before;
        QString run;
        Qt::LayoutDirection line;
        bool runReadsLeftToRight;
    };
    const std::vector<Case> cases {
        {"dimensions in Hebrew", u"מידות: "_s, dimensionsRun(6000, 4000), Qt::RightToLeft, true},
        {"template size at the line's end", u"תבנית "_s, dimensionsRun(2500, 1875), Qt::RightToLeft, true},
        {"a plus sign", u"חשיפה "_s, signedValueRun(54), Qt::RightToLeft, true},
        {"a minus sign", u"ניגודיות "_s, signedValueRun(-12), Qt::RightToLeft, true},
        {"a value alone", QString(), signedValueRun(54), Qt::RightToLeft, true},
        {"a paper size with units", u"נייר "_s, leftToRightRun(u"98 x 191 mm"_s), Qt::RightToLeft, true},
        {"a Hebrew name in an English line", u"Saved: "_s, nameRun(u"אירוע (1)"_s), Qt::LeftToRight, false},
        {"an English name in a Hebrew line", u"נשמר: "_s, nameRun(u"Party 2"_s), Qt::RightToLeft, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_GE(c.run.size(), 3);
        const QString text = c.before + c.run;
        const std::vector<qreal> centres = characterCentres(text, c.line);
        // Inside the isolate marks: the run's own characters.
        const qsizetype from = c.before.size() + 1;
        const qsizetype to = text.size() - 1;
        if (c.run == nameRun(u"אירוע (1)"_s)) {
            // A right-to-left name reads right to left as a whole, the
            // parenthesis closing at its left end.
            EXPECT_TRUE(readsRightToLeft(centres, from, to));
            continue;
        }
        EXPECT_EQ(readsLeftToRight(centres, from, to), c.runReadsLeftToRight);
        if (c.line == Qt::RightToLeft && !c.before.isEmpty()) {
            // The Hebrew words stay at the right of the run.
            EXPECT_GT(centres[0], centres[size_t(from)]);
        }
    }
}

TEST(TextRuns, APathKeepsItsSlashesBetweenItsNames)
{
    for (Qt::LayoutDirection line : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(line == Qt::RightToLeft ? "Hebrew line" : "English line");
        const QString text = u"דוח נשמר: "_s + pathRun(u"/home/dana/אירוע (1)/export"_s);
        const std::vector<qreal> centres = characterCentres(text, line);
        std::vector<qsizetype> slashes;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'/')
                slashes.push_back(i);
        }
        ASSERT_EQ(slashes.size(), 4u);
        for (size_t k = 1; k < slashes.size(); ++k) {
            EXPECT_LT(centres[size_t(slashes[k - 1])], centres[size_t(slashes[k])]);
            // Every character of the name between two slashes stands
            // between them on screen.
            for (qsizetype i = slashes[k - 1] + 1; i < slashes[k]; ++i) {
                if (text[i].category() == QChar::Other_Format)
                    continue;
                EXPECT_GT(centres[size_t(i)], centres[size_t(slashes[k - 1])]);
                EXPECT_LT(centres[size_t(i)], centres[size_t(slashes[k])]);
            }
        }
        // The Hebrew folder reads right to left, its parenthesis closing at its left.
        const qsizetype name = text.indexOf(u"אירוע"_s);
        EXPECT_TRUE(readsRightToLeft(centres, name, name + 9));
    }
}

TEST(TextRuns, WithoutTheIsolateTheFaultShows)
{
    // The fault the helpers exist for: the same text unwrapped comes out
    // mirrored in a Hebrew line, so the table above checks something.
    for (const QString &run : {u"6000×4000"_s, u"+54"_s}) {
        SCOPED_TRACE(run.toStdString());
        const QString text = u"מידות: "_s + run;
        const std::vector<qreal> centres = characterCentres(text, Qt::RightToLeft);
        EXPECT_FALSE(readsLeftToRight(centres, 7, text.size()));
    }
}

TEST(TextRuns, SignedValues)
{
    EXPECT_EQ(signedValueRun(54), leftToRightRun(u"+54"_s));
    EXPECT_EQ(signedValueRun(0), leftToRightRun(u"0"_s));
    EXPECT_EQ(signedValueRun(-3), leftToRightRun(u"-3"_s));
}
