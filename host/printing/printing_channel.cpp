#include "printing_channel.h"

#include "host/base/host_log.h"

namespace tv::host {

namespace {

using Handler = void (*)(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                         const PrintingChannelOptions &options);

struct Route
{
    const char *name;
    Handler handler; // null: not built yet
};

void createGridImages(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                      const PrintingChannelOptions &options)
{
    HandleCreateGridImages(call.arguments, std::move(reply), options);
}

void createGridImagesAsync(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                           const PrintingChannelOptions &options)
{
    HandleCreateGridImagesAsync(call.arguments, std::move(reply), options);
}

void checkGridJobStatus(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                        const PrintingChannelOptions &)
{
    HandleCheckGridJobStatus(call.arguments, std::move(reply));
}

const Route kRoutes[] = {
    {"printImagesWindows", nullptr},
    {"getPrintersWindows", nullptr},
    {"getDefaultPrinterWindows", nullptr},
    {"printToPrinterWindows", nullptr},
    {"pickPaperSizeWindows", nullptr},
    {"pickPrinterAndPaperWindows", nullptr},
    {"getPrinterCapabilitiesWindows", nullptr},
    {"getPrinterSupplyLevelsWindows", nullptr},
    {"getAvailablePrinters", nullptr},
    {"printImagesToPrinter", nullptr},
    {"bakeImagesForPrinting", nullptr},
    {"getColorProfiles", nullptr},
    {"getSelectedColorProfile", nullptr},
    {"setSelectedColorProfile", nullptr},
    {"createGridImages", createGridImages},
    {"createGridImagesFast", createGridImages},
    {"createGridImagesFastAsync", createGridImagesAsync},
    {"checkGridJobStatus", checkGridJobStatus},
    {"printWithLayoutWindows", nullptr},
    {"cancelPrintJobWindows", nullptr},
    {"getActivePrintJobWindows", nullptr},
    {"setDefaultPrinterAndPaper", nullptr},
};

} // namespace

const std::vector<std::string> &printingMethodNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto &route : kRoutes)
            out.emplace_back(route.name);
        return out;
    }();
    return names;
}

void HandlePrintingCall(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                        const PrintingChannelOptions &options)
{
    for (const auto &route : kRoutes) {
        if (call.method != route.name)
            continue;
        if (route.handler)
            route.handler(call, std::move(reply), pools, options);
        else
            reply.notImplemented();
        return;
    }
    reply.notImplemented();
}

void SetupPrintingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                          TaskPools &pools, PrintingChannelOptions options)
{
    hostLog(LogTag::Debug, "SetupPrintingChannel called");
    slot = std::make_unique<channels::MethodChannel>(messenger, "printing_channel");
    slot->setMethodCallHandler(
        [&pools, options = std::move(options)](const channels::MethodCall &call, channels::Reply reply) {
            HandlePrintingCall(call, std::move(reply), pools, options);
        });
}

} // namespace tv::host
