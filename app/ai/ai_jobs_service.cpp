/*
 * Hands all callers one counter, made on first use and never deleted.
 */
#include "app/ai/ai_jobs_service.h"

namespace tv {

IntNotifier &aiStudioCompletionCount()
{
    static IntNotifier *count = new IntNotifier(0);
    return *count;
}

} // namespace tv
