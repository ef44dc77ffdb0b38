#pragma once

// What the print UI registers at start-up, one function per service in the
// order the composition root calls them, and its pages by route name.

#include <QCoroTask>

#include <memory>

namespace tv {

class JpgExportService;
struct JpgExportLinks;
class Preferences;
class PrintingChannelClient;
class PrintProgress;
class PrintQueueMonitor;
class PrintStatistics;
class PrinterService;
class PrinterSupplyService;
class RouteTable;
class ServiceLocator;

QCoro::Task<PrintStatistics *> registerPrintStatistics(ServiceLocator &locator, Preferences &prefs);
PrinterService &registerPrinterService(ServiceLocator &locator, std::shared_ptr<PrintingChannelClient> printing,
                                       Preferences &prefs);
PrintProgress &registerPrintProgress(ServiceLocator &locator);
PrinterSupplyService &registerPrinterSupplyService(ServiceLocator &locator,
                                                   std::shared_ptr<PrintingChannelClient> printing, Preferences &prefs);
PrintQueueMonitor &registerPrintQueueMonitor(ServiceLocator &locator, PrintProgress &progress,
                                             PrinterSupplyService &supplies,
                                             std::shared_ptr<PrintingChannelClient> printing);
JpgExportService &registerJpgExportService(ServiceLocator &locator, JpgExportLinks links);
void registerPrintUiRoutes(RouteTable &routes);

} // namespace tv
