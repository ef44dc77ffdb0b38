#include "wire_host_channels.h"

#include "host/media/lr_codec_channel.h"
#include "host/media/raw_develop_channel.h"
#include "host/media/thumbnail_channel.h"
#include "host/pools/task_pool.h"
#include "host/printing/printing_channel.h"

#ifdef TV_HAVE_PLUGINS
#include "platform/plugins.h"

#include <QString>
#include <QUrl>
#endif

namespace tv::host {

namespace {

// A channel whose methods are not built yet: every call answers "not
// implemented" until its own work replaces this.
void setupPendingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                         const char *name)
{
    slot = std::make_unique<channels::MethodChannel>(messenger, name);
    slot->setMethodCallHandler([](const channels::MethodCall &, channels::Reply reply) { reply.notImplemented(); });
}

} // namespace

PrintingChannelOptions printingChannelOptions([[maybe_unused]] platform::PluginRegistry *plugins)
{
    PrintingChannelOptions options;
#ifdef TV_HAVE_PLUGINS
    if (plugins) {
        options.openFile = [plugins](const std::string &path) {
            platform::UrlLauncher *launcher = plugins->urlLauncher();
            return launcher && launcher->openExternal(QUrl::fromLocalFile(QString::fromStdString(path)));
        };
    }
#endif
    return options;
}

void wireHostChannels(channels::Messenger *messenger, TaskPools &pools, platform::PluginRegistry *plugins,
                      HostChannels &hostSlots, const WireOptions &options)
{
    auto wanted = [&](const char *name) {
        if (options.leaveOut.count(name))
            return false;
        hostSlots.wiredOrder.emplace_back(name);
        return true;
    };
    if (wanted("printing_channel"))
        SetupPrintingChannel(messenger, hostSlots.printing, pools, printingChannelOptions(plugins));
    if (wanted("thumbnail_channel"))
        SetupThumbnailChannel(messenger, hostSlots.thumbnail, pools);
    if (wanted("media_info_channel"))
        SetupMediaInfoChannel(messenger, hostSlots.mediaInfo, pools, options.systemInfo);
    if (wanted("lr_codec"))
        SetupLrCodecChannel(messenger, hostSlots.lrCodec, pools);
    if (wanted("raw_develop_channel"))
        SetupRawDevelopChannel(messenger, hostSlots.rawDevelop, pools, GetLibRawApi, {options.rawWorkerPath, {}});
    if (wanted("face_rects_channel"))
        setupPendingChannel(messenger, hostSlots.faceRects, "face_rects_channel");
}

} // namespace tv::host
