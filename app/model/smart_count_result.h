#pragma once

// The smart count's record kept on a photo (in memory only): the copies
// decided, the groups of people the AI formed, and the photo's counted faces
// numbered from 1 by their place from left to right.

#include <QString>

#include <vector>

namespace tv {

// One group of people from the AI's reply.
struct SmartCountGroup
{
    std::vector<int> faces; // face numbers, from 1
    QString rule = QStringLiteral("other"); // a rule's id, "other" or "unboxed"
    QString why;
    int copies = 1;

    friend bool operator==(const SmartCountGroup &, const SmartCountGroup &) = default;
};

// A face as left, top, right, bottom in fractions 0..1 of the photo.
struct SmartCountFace
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    friend bool operator==(const SmartCountFace &, const SmartCountFace &) = default;
};

struct SmartCountResult
{
    int copies = 1;
    bool single = false; // not sent to the AI (fewer than two faces)
    QString confidence = QStringLiteral("high"); // the AI's, stored as given
    std::vector<SmartCountGroup> groups;
    std::vector<SmartCountFace> faces; // sorted by horizontal centre; number = place + 1
    bool reviewed = false;

    // Only a low confidence asks for a look, and only until someone looked.
    bool needsReview() const { return confidence == QLatin1String("low") && !reviewed; }
    SmartCountResult markReviewed() const;

    friend bool operator==(const SmartCountResult &, const SmartCountResult &) = default;
};

size_t qHash(const SmartCountGroup &group, size_t seed = 0);
size_t qHash(const SmartCountFace &face, size_t seed = 0);
size_t qHash(const SmartCountResult &result, size_t seed = 0);

} // namespace tv
