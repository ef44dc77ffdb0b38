/*
 * Routes the calls of the printing channel to the functions that carry them out.
 * SetupPrintingChannel installs a handler that passes each call to HandlePrintingCall, which finds
 * the method name in a fixed table and runs the adapter beside it. The adapters share one
 * signature and hand on just the arguments, pools or options that their target takes. The reply is
 * moved along this chain, so whoever receives it last has to answer it. The list of method names
 * is built from the same table and so cannot differ from what is routed.
 */
#include "printing_channel.h"

#include "color_profiles.h"
#include "host/base/host_log.h"
#include "page_print_job.h"
#include "printer_choice.h"
#include "printers.h"
#include "supply_levels.h"

namespace tv::host {

namespace {

using Handler = void (*)(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                         const PrintingChannelOptions &options);

// The name points to a string literal, which lasts as long as the program. The handler is a plain
// function pointer, so it cannot carry state; what it needs arrives as parameters.
struct Route
{
    const char *name;
    Handler handler; // null: not built yet
};

// Serves both createGridImages and createGridImagesFast, which therefore behave alike.
void createGridImages(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                      const PrintingChannelOptions &options)
{
    HandleCreateGridImages(call.arguments, std::move(reply), options);
}

// The options are passed by reference to the copy held in the channel's handler. Work that goes on
// after this call can use that reference only while the channel keeps the handler.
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

// Serves two method names. This and getPrinterSupplyLevels are the adapters that hand on the task
// pools.
void getPrinters(const channels::MethodCall &, channels::Reply reply, TaskPools &pools, const PrintingChannelOptions &)
{
    HandleGetPrinters(std::move(reply), pools);
}

void getDefaultPrinter(const channels::MethodCall &, channels::Reply reply, TaskPools &, const PrintingChannelOptions &)
{
    HandleGetDefaultPrinter(std::move(reply));
}

void getPrinterCapabilities(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                            const PrintingChannelOptions &)
{
    HandleGetPrinterCapabilities(call.arguments, std::move(reply));
}

// The dialog is modal, so when one is shown this call returns after the user has closed it. Its
// nested event loop goes on handling other events in the meantime.
void pickPaperSize(const channels::MethodCall &call, channels::Reply reply, TaskPools &, const PrintingChannelOptions &)
{
    HandlePickPaperSize(call.arguments, std::move(reply));
}

void pickPrinterAndPaper(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                         const PrintingChannelOptions &)
{
    HandlePickPrinterAndPaper(call.arguments, std::move(reply));
}

void setDefaultPrinterAndPaper(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                               const PrintingChannelOptions &)
{
    HandleSetDefaultPrinterAndPaper(call.arguments, std::move(reply));
}

void printWithLayout(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                     const PrintingChannelOptions &)
{
    HandlePrintWithLayout(call.arguments, std::move(reply));
}

// The arguments are dropped, so a caller cannot say here which job it means.
void cancelPrintJob(const channels::MethodCall &, channels::Reply reply, TaskPools &, const PrintingChannelOptions &)
{
    HandleCancelPrintJob(std::move(reply));
}

void getActivePrintJob(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                       const PrintingChannelOptions &)
{
    HandleGetActivePrintJob(call.arguments, std::move(reply));
}

void getPrinterSupplyLevels(const channels::MethodCall &call, channels::Reply reply, TaskPools &pools,
                            const PrintingChannelOptions &)
{
    HandleGetPrinterSupplyLevels(call.arguments, std::move(reply), pools);
}

// Hands on just the openFile member of the options, which is all its target sees of them.
void printImages(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                 const PrintingChannelOptions &options)
{
    HandlePrintImagesWindows(call.arguments, std::move(reply), options.openFile);
}

void printToPrinter(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                    const PrintingChannelOptions &)
{
    HandlePrintToPrinterWindows(call.arguments, std::move(reply));
}

void printImagesToPrinter(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                          const PrintingChannelOptions &)
{
    HandlePrintImagesToPrinter(call.arguments, std::move(reply));
}

// Like printImages, this passes a single member of the options, here bake.
void bakeImages(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                const PrintingChannelOptions &options)
{
    HandleBakeImagesForPrinting(call.arguments, std::move(reply), options.bake);
}

void getColorProfiles(const channels::MethodCall &, channels::Reply reply, TaskPools &, const PrintingChannelOptions &)
{
    HandleGetColorProfiles(std::move(reply));
}

void getSelectedColorProfile(const channels::MethodCall &, channels::Reply reply, TaskPools &,
                             const PrintingChannelOptions &)
{
    HandleGetSelectedColorProfile(std::move(reply));
}

void setSelectedColorProfile(const channels::MethodCall &call, channels::Reply reply, TaskPools &,
                             const PrintingChannelOptions &)
{
    HandleSetSelectedColorProfile(call.arguments, std::move(reply));
}

// The search stops at the first match, so a second row with the same name would not be reached. A
// new method needs an adapter above and a row here. A row with a null handler would still appear
// in printingMethodNames, although its calls are answered as not implemented; at present each row
// has a handler.
const Route kRoutes[] = {
    {"printImagesWindows", printImages},
    {"getPrintersWindows", getPrinters},
    {"getDefaultPrinterWindows", getDefaultPrinter},
    {"printToPrinterWindows", printToPrinter},
    {"pickPaperSizeWindows", pickPaperSize},
    {"pickPrinterAndPaperWindows", pickPrinterAndPaper},
    {"getPrinterCapabilitiesWindows", getPrinterCapabilities},
    {"getPrinterSupplyLevelsWindows", getPrinterSupplyLevels},
    {"getAvailablePrinters", getPrinters},
    {"printImagesToPrinter", printImagesToPrinter},
    {"bakeImagesForPrinting", bakeImages},
    {"getColorProfiles", getColorProfiles},
    {"getSelectedColorProfile", getSelectedColorProfile},
    {"setSelectedColorProfile", setSelectedColorProfile},
    {"createGridImages", createGridImages},
    {"createGridImagesFast", createGridImages},
    {"createGridImagesFastAsync", createGridImagesAsync},
    {"checkGridJobStatus", checkGridJobStatus},
    {"printWithLayoutWindows", printWithLayout},
    {"cancelPrintJobWindows", cancelPrintJob},
    {"getActivePrintJobWindows", getActivePrintJob},
    {"setDefaultPrinterAndPaper", setDefaultPrinterAndPaper},
};

} // namespace

// The list is built on the first call, and C++ makes that initialisation happen once even if
// several threads arrive together. The reference stays valid afterwards, and the names keep the
// order of the table.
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

// Each path uses the reply once: it goes to the adapter, or it is answered here as not
// implemented. Pools and options pass through unchanged.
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
        // The reply has been used by now, so the search must not run on to the answer below.
        return;
    }
    // Reached when no row has the name, which gives the caller the same answer as a row without a
    // handler.
    reply.notImplemented();
}

// The slot owns the channel, and the pools must outlive it because the handler keeps a reference
// to them. The options are moved into the handler and live as long as it does.
void SetupPrintingChannel(channels::Messenger *messenger, std::unique_ptr<channels::MethodChannel> &slot,
                          TaskPools &pools, PrintingChannelOptions options)
{
    hostLog(LogTag::Debug, "SetupPrintingChannel called");
    // The new channel is constructed before the assignment destroys one already in the slot. The
    // handler is set after both steps.
    slot = std::make_unique<channels::MethodChannel>(messenger, "printing_channel");
    slot->setMethodCallHandler(
        [&pools, options = std::move(options)](const channels::MethodCall &call, channels::Reply reply) {
            // The captured options are constant here, so one call cannot change what the next one
            // sees.
            HandlePrintingCall(call, std::move(reply), pools, options);
        });
}

} // namespace tv::host
