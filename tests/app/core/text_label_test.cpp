// The plain label's ellipsis: cut only where asked, at the label's width,
// on the last of its lines.

#include "app/core/text_label.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

using namespace Qt::StringLiterals;

using tv::TextLabel;

namespace {

// Checks the wrapped lines a label reports, not its pixels. The labels are children of page but
// live on the stack, so page must be declared first: each label is then destroyed before its
// parent, which would otherwise delete it.
TEST(TextLabel, CutsWithAnEllipsisOnlyWhereAskedAndAtItsWidth)
{
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    const QString text = u"הבהרת צללים בצד שמאל של התמונה כולה עד הקצה"_s;
    const QFontMetrics metrics = page.fontMetrics();

    TextLabel plain(text, &page);
    plain.resize(80, 20);
    EXPECT_EQ(plain.shownLines(), QStringList {text}) << "a label not asked to cut keeps its text";

    struct Row
    {
        const char *tag;
        int lines;
        int width;
        qsizetype shown;
        bool cut;
    };
    // The 3/4 width is measured from the text itself, so it holds for any font: too narrow for one
    // line, yet two such lines offer one and a half times the room needed.
    const Row rows[] = {
        {"one line, narrow", 1, 90, 1, true},
        {"one line, wide", 1, 2000, 1, false},
        {"two lines, narrow", 2, 110, 2, true},
        {"two lines, wide enough for two", 2, metrics.horizontalAdvance(text) * 3 / 4, 2, false},
        {"two lines, wide enough for one", 2, 2000, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        TextLabel label(text, &page);
        label.setElided(row.lines);
        // The line breaks depend on the width, so the size is set before the lines are asked for.
        label.resize(row.width, 60);
        const QStringList lines = label.shownLines();
        ASSERT_EQ(lines.size(), row.shown) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines.last().endsWith(u'…'), row.cut) << lines.join(u'|').toStdString();
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), row.width) << line.toStdString();
        if (!row.cut) {
            // Nothing may be lost at a line break; simplified evens out the spaces around it.
            EXPECT_EQ(lines.join(u' ').simplified(), text);
        }
        EXPECT_LT(label.minimumSizeHint().width(), 40) << "a layout may squeeze it";
        EXPECT_LE(label.sizeHint().height(), row.lines * metrics.lineSpacing() + 2);
    }
}

} // namespace
