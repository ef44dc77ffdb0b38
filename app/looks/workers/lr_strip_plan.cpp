/*
 * Cuts an image's height into equal runs of whole blocks with a shorter last run; an empty image
 * gets no strips.
 */
#include "app/looks/workers/lr_strip_plan.h"

#include <algorithm>

namespace tv {

LrStripPlan lrStripPlan(int width, int height, int workerCount, bool interactive)
{
    LrStripPlan plan;
    if (width <= 0 || height <= 0)
        return plan;
    plan.blockSize = std::max(1, std::min(width, height) / 300);
    const int v = plan.blockSize;
    const int perWorker = interactive ? 1 : 3;
    const int k = std::max(1, workerCount) * perWorker;
    plan.maxStrips = std::max(1, std::min(k, height / std::max(v, 48)));
    const int n = plan.maxStrips;
    // Both divisions round up: a 6000 × 4000 bake on 4 workers has blocks of 13 and 12 strips, so
    // 334 rows become 338 and the last strip has 282.
    const int rowsPerStrip = (height + n - 1) / n;
    plan.rowsPerStrip = v * ((rowsPerStrip + v - 1) / v);
    for (int start = 0; start < height; start += plan.rowsPerStrip)
        plan.strips.push_back({start, std::min(plan.rowsPerStrip, height - start)});
    return plan;
}

} // namespace tv
