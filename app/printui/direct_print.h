#pragma once

// The direct path of the print road: when no prepared pages are ready it
// has the pages composed on the spot in a fresh run folder (print
// preparation's steps without their caches), shows the preview and sends
// the chosen pages in one job. A cancel before the hand-over is looked at
// between the steps: it shows no preview and sends nothing. The run folder
// goes with all its files after the print (once the spooler had its five
// minutes), after a cancel and after a failure.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/printui/print_preview_dialog.h"
#include "app/printui/print_road.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace tv {

class PrintService;
class PrinterService;

struct DirectPrintLinks
{
    PrintService *service = nullptr; // required
    PrinterService *printers = nullptr; // required
    // The chosen page files; none when closed. None: every page, as when
    // the screen is gone.
    std::function<QCoro::Task<std::optional<QStringList>>(PrintPreviewLook)> showPreview;
    // The screen is still there; none: always. Without it every page is
    // printed without a preview.
    std::function<bool()> isShown;
    Clock *clock = nullptr; // none: the system's
};

class DirectPrinter
{
public:
    explicit DirectPrinter(DirectPrintLinks links);

    // printed when the host printed the job; cancelled when the preview was
    // closed or emptied, the road was cancelled before the hand-over, or
    // the host says it did not go out. GRID_ERROR when the pages could not
    // be composed, ADV_PRINT_ERROR for any other failure.
    QCoro::Task<Result<PrintOutcome>> printDirect(DirectPrintCall call);

private:
    DirectPrintLinks m_links;
    Clock &m_clock;
};

} // namespace tv
