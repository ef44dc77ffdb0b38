#include "app/printui/printui_services.h"

#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/printprep/printing_channel_client.h"
#include "app/printui/jpg_export_service.h"
#include "app/printui/print_progress.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_statistics.h"
#include "app/printui/print_statistics_screen.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/shell/route_table.h"

namespace tv {

QCoro::Task<PrintStatistics *> registerPrintStatistics(ServiceLocator &locator, Preferences &prefs)
{
    auto statistics = std::make_unique<PrintStatistics>(&prefs);
    co_await statistics->load();
    co_return &registerOwned(locator, std::move(statistics));
}

PrinterService &registerPrinterService(ServiceLocator &locator, std::shared_ptr<PrintingChannelClient> printing,
                                       Preferences &prefs)
{
    // The device modes the user confirms live in the preferences.
    return registerOwned(locator, std::make_unique<PrinterService>(std::move(printing), &prefs));
}

PrintProgress &registerPrintProgress(ServiceLocator &locator)
{
    return registerOwned(locator, std::make_unique<PrintProgress>());
}

PrinterSupplyService &registerPrinterSupplyService(ServiceLocator &locator,
                                                   std::shared_ptr<PrintingChannelClient> printing, Preferences &prefs)
{
    // The printer to read comes from the print preferences.
    return registerOwned(locator, std::make_unique<PrinterSupplyService>(std::move(printing), prefs));
}

PrintQueueMonitor &registerPrintQueueMonitor(ServiceLocator &locator, PrintProgress &progress,
                                             PrinterSupplyService &supplies,
                                             std::shared_ptr<PrintingChannelClient> printing)
{
    PrintQueueMonitor &monitor = registerOwned(
        locator, std::make_unique<PrintQueueMonitor>(progress, std::move(printing), supplies.jobActivityCallback()));
    // Jobs counted when they were accepted are corrected by what came out,
    // also those an earlier run left in a queue.
    monitor.setLedger(locator.find<PrintStatistics>(), locator.find<Preferences>());
    monitor.resumeRemembered();
    return monitor;
}

JpgExportService &registerJpgExportService(ServiceLocator &locator, JpgExportLinks links)
{
    return registerOwned(locator, std::make_unique<JpgExportService>(std::move(links)));
}

void registerPrintUiRoutes(RouteTable &routes)
{
    // The page takes the store and the currency's preferences from the
    // registry when it opens.
    routes.add(routes::statistics,
               [] { return new PrintStatisticsScreen(locate<PrintStatistics>(), &locate<Preferences>()); });
}

} // namespace tv
