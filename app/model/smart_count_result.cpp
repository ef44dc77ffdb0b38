/*
 * Makes the reviewed copy of a smart count record and hashes the record and its parts in step with
 * their member-wise equality. A result's hash runs through its groups and faces, each hash seeding
 * the next.
 */
#include "app/model/smart_count_result.h"

#include <QHashFunctions>

namespace tv {

namespace {

// 0.0 and -0.0 compare equal, so they must hash alike.
size_t hashDouble(double value, size_t seed)
{
    return ::qHash(value == 0 ? 0.0 : value, seed);
}

} // namespace

SmartCountResult SmartCountResult::markReviewed() const
{
    // The original stays unreviewed; the copy no longer answers true to needsReview.
    SmartCountResult copy = *this;
    copy.reviewed = true;
    return copy;
}

size_t qHash(const SmartCountGroup &group, size_t seed)
{
    // The running seed makes the order count, as it does in the vector comparison.
    for (int face : group.faces)
        seed = ::qHash(face, seed);
    seed = ::qHash(group.rule, seed);
    seed = ::qHash(group.why, seed);
    return ::qHash(group.copies, seed);
}

size_t qHash(const SmartCountFace &face, size_t seed)
{
    seed = hashDouble(face.left, seed);
    seed = hashDouble(face.top, seed);
    seed = hashDouble(face.right, seed);
    return hashDouble(face.bottom, seed);
}

size_t qHash(const SmartCountResult &result, size_t seed)
{
    seed = ::qHash(result.copies, seed);
    seed = ::qHash(result.single, seed);
    seed = ::qHash(result.confidence, seed);
    for (const SmartCountGroup &group : result.groups)
        seed = qHash(group, seed);
    for (const SmartCountFace &face : result.faces)
        seed = qHash(face, seed);
    return ::qHash(result.reviewed, seed);
}

} // namespace tv
