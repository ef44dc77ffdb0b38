#pragma once

// What the host hands the app at entry. The app builds its widgets inside the
// container and reaches the host only through the messenger and the plug-ins.

class QWidget;

namespace tv::channels {
class Messenger;
}
namespace tv::platform {
class PluginRegistry;
}

extern "C" {

#define TV_HOST_CONTEXT_ABI 1

struct TvHostContext
{
    int abiVersion;
    int argc;
    const char *const *argv; // UTF-8, without the program's own name
    QWidget *container;
    tv::channels::Messenger *messenger;
    tv::platform::PluginRegistry *plugins;
};

// Exported by libapp.so. Returns 0 once the app has started building its UI.
typedef int (*TvAppMainFn)(const TvHostContext *context);
}
