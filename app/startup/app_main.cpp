// The app's entry, the one symbol libapp.so exports. It hands the host's
// context to start-up, which runs on the event loop, and returns at once.

#include "app/startup/app_startup.h"
#include "platform/host_context.h"

extern "C" __attribute__((visibility("default"))) int tessavora_app_main(const TvHostContext *context)
{
    if (!context || context->abiVersion != TV_HOST_CONTEXT_ABI || !context->container)
        return 1;
    tv::startApp({context->messenger, context->plugins, context->container});
    return 0;
}
