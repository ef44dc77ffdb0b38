/*
 * Sets up the host's method channels on one messenger, in a fixed order, each filling its own part
 * of hostSlots. A name listed in options.leaveOut is skipped.
 */
#include "wire_host_channels.h"

#include "host/media/face_rects_channel.h"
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

// The openFile callback keeps the bare registry pointer, so the registry must outlive whatever
// holds these options. Without a registry openFile stays unset.
PrintingChannelOptions printingChannelOptions([[maybe_unused]] platform::PluginRegistry *plugins)
{
    PrintingChannelOptions options;
#ifdef TV_HAVE_PLUGINS
    if (plugins) {
        options.openFile = [plugins](const std::string &path) {
            // Looked up at each call rather than once here; with no launcher the call reports
            // false.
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
    // Also records the name in wiredOrder, before the setup runs, so it must be asked once per
    // channel.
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
    // GetLibRawApi is passed as a function, not called here.
    if (wanted("raw_develop_channel"))
        SetupRawDevelopChannel(messenger, hostSlots.rawDevelop, pools, GetLibRawApi, {options.rawWorkerPath, {}});
    if (wanted("face_rects_channel"))
        SetupFaceRectsChannel(messenger, hostSlots.faceRects);
}

} // namespace tv::host
