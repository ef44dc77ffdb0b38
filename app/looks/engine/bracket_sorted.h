#pragma once

// Where a value lies on an ascending list of sampled settings: the two
// neighbours and the share of the upper one. Every stage that interpolates a
// sampled model table brackets its setting this way, so a setting beyond the
// sampled range takes the end sample alone and no index leaves the table.

#include <cstddef>
#include <span>

namespace tv::develop {

struct Bracket
{
    double lower = 0;
    double upper = 0;
    double t = 0;
    std::size_t lowerIndex = 0;
    std::size_t upperIndex = 0;
};

// The list must not be empty. A value that is not a number brackets as the
// first element.
inline Bracket bracketSorted(std::span<const double> list, double x)
{
    const std::size_t last = list.size() - 1;
    if (!(x > list.front()))
        return {list.front(), list.front(), 0, 0, 0};
    if (x >= list[last])
        return {list[last], list[last], 0, last, last};
    std::size_t j = 0;
    while (!(list[j] <= x && x <= list[j + 1]))
        ++j;
    return {list[j], list[j + 1], (x - list[j]) / (list[j + 1] - list[j]), j, j + 1};
}

// The same on a list that may hold a value twice (the parametric curve's
// splits and amounts): two equal neighbours share nothing out, so no
// division by their zero distance reaches the weight.
inline Bracket bracketPositions(std::span<const double> list, double x)
{
    Bracket b = bracketSorted(list, x);
    if (b.lower == b.upper)
        b.t = 0;
    return b;
}

} // namespace tv::develop
