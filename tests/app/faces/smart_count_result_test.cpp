// The smart count's record on a photo: when it asks for a review, and its
// value equality.

#include "app/model/smart_count_result.h"

#include <gtest/gtest.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Builds a consistent record for the tests to vary. Groups name faces by number from 1, so {1, 2}
// and {3} cover the three boxes, and their copies 1 + 2 make up the total of 3.
SmartCountResult analysed(const QString &confidence)
{
    SmartCountResult r;
    r.copies = 3;
    r.confidence = confidence;
    r.groups = {{{1, 2}, u"couple"_s, u"two adults"_s, 1}, {{3}, u"other"_s, {}, 2}};
    r.faces = {{0.1, 0.1, 0.2, 0.3}, {0.4, 0.1, 0.5, 0.3}, {0.7, 0.2, 0.8, 0.4}};
    return r;
}

} // namespace

// The confidence is matched exactly, so \"LOW\" and \"Low\" do not ask for a review.
TEST(SmartCountResult, OnlyAnUnreviewedLowConfidenceNeedsReview)
{
    struct Row
    {
        const char *confidence;
        bool reviewed;
        bool needsReview;
    };
    const Row rows[] = {
        {"low", false, true},  {"low", true, false},     {"LOW", false, false},
        {"Low", false, false}, {"medium", false, false}, {"high", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.confidence) + (row.reviewed ? ", reviewed" : ""));
        SmartCountResult r = analysed(QString::fromLatin1(row.confidence));
        r.reviewed = row.reviewed;
        EXPECT_EQ(r.needsReview(), row.needsReview);
    }
}

TEST(SmartCountResult, MarkingReviewedChangesNothingElse)
{
    const SmartCountResult low = analysed(u"low"_s);
    // The mark is set on a returned copy; a caller that drops the return value changes nothing.
    const SmartCountResult marked = low.markReviewed();
    EXPECT_FALSE(marked.needsReview());
    EXPECT_TRUE(marked.reviewed);
    SmartCountResult expected = low;
    expected.reviewed = true;
    EXPECT_EQ(marked, expected);
    EXPECT_FALSE(low.reviewed) << "a copy, the original stays";
}

// Equal records must hash alike, or lookups in hashed containers would miss them.
TEST(SmartCountResult, EqualityAndHashAgree)
{
    EXPECT_EQ(analysed(u"low"_s), analysed(u"low"_s));
    EXPECT_EQ(qHash(analysed(u"low"_s)), qHash(analysed(u"low"_s)));
    EXPECT_NE(analysed(u"low"_s), analysed(u"low"_s).markReviewed());

    SmartCountResult otherGroup = analysed(u"low"_s);
    // Changes one face number deep in the second group, so equality has to look into the groups
    // and not just at the counts.
    otherGroup.groups[1].faces = {4};
    EXPECT_NE(analysed(u"low"_s), otherGroup);

    // A default record is that of a photo settled without doubt: one copy at high confidence.
    const SmartCountResult single {};
    EXPECT_EQ(single.copies, 1);
    EXPECT_EQ(single.confidence, u"high"_s);
}
