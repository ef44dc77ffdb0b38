/*
 * Runs one print from photos to printer as a single coroutine: compose the pages, check that the
 * files exist, optionally show a preview, then submit the chosen pages. The list of run files
 * decides the cleanup. It is empty until composing succeeds, is deleted at once on the way out
 * before a hand-over, and passes to a delayed cleanup after it. Cancelling is reported as a
 * successful result with the outcome cancelled, while failures carry an error code.
 */
#include "app/printui/direct_print.h"

#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/printprep/page_composition_job.h"
#include "app/printprep/print_service.h"
#include "app/printui/printer_service.h"
#include "app/printui/temp_print_files.h"

#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

AppFailure advPrintError(const QString &text)
{
    return GeneralFailure(tv::tr(u"שגיאה בהדפסה: {0}"_s, {text}), QString::fromLatin1(kAdvPrintErrorCode));
}

PrintPageSettings settingsOf(const DirectPrintCall &call)
{
    PrintPageSettings settings;
    settings.rows = call.rows;
    settings.columns = call.columns;
    settings.marginTopMm = marginOf(call.marginsMm, u"top"_s);
    settings.marginRightMm = marginOf(call.marginsMm, u"right"_s);
    settings.marginBottomMm = marginOf(call.marginsMm, u"bottom"_s);
    settings.marginLeftMm = marginOf(call.marginsMm, u"left"_s);
    settings.showCutGrid = call.showCutGrid;
    settings.cutGridColor = call.cutGridColor;
    settings.cutGridWidthMm = call.cutGridWidthMm;
    settings.dpi = call.dpi;
    settings.jpegQuality = call.jpegQuality;
    settings.gamma = call.gamma;
    settings.paper = call.paper;
    return settings;
}

} // namespace

// The clock reference is taken from m_links, which works because m_links is declared before
// m_clock and is therefore initialised first.
DirectPrinter::DirectPrinter(DirectPrintLinks links)
    : m_links(std::move(links))
    , m_clock(m_links.clock ? *m_links.clock : systemClock())
{
}

QCoro::Task<Result<PrintOutcome>> DirectPrinter::printDirect(DirectPrintCall call)
{
    // Captures call by reference, which holds across the awaits because the parameter lives in the
    // coroutine's frame.
    const auto cancelled = [&call] { return call.isCancelled && call.isCancelled(); };
    if (cancelled())
        co_return ResultSuccess(PrintOutcome::cancelled);
    QStringList runFiles;
    // Everything of the run goes at once when nothing was handed over.
    const auto discard = [&runFiles] { deleteTempPrintFiles(runFiles); };
    try {
        PrintService::Progress progress = [report = call.onProgress](int done, int total, const QString &label,
                                                                     const std::optional<QString> &detail) {
            if (report)
                report(done, total, label, detail);
        };
        std::function<bool()> isCancelled = call.isCancelled;
        PrintPageSettings settings = settingsOf(call);
        Result<PreparedPrint> composed
            = co_await m_links.service->composeDirectPages(call.photos, progress, std::move(settings), isCancelled);
        if (!composed.isSuccess()) {
            const AppFailure &failure = composed.failure();
            // The superseded code is reported as a cancel, so the caller sees no error.
            if (failure.code == QString::fromLatin1(kPrepareSupersededCode))
                co_return ResultSuccess(PrintOutcome::cancelled);
            if (failure.code == QString::fromLatin1(kGridErrorCode))
                logLine(u"ERROR: Fast grid creation failed: "_s + failure.message);
            co_return ResultFailure(failure);
        }
        const PreparedPrint &pages = composed.value();
        runFiles = pages.pages + pages.tempFiles;
        // The folder goes at the end of the list, behind the files it holds.
        if (!pages.pages.isEmpty())
            runFiles << QFileInfo(pages.pages.first()).absolutePath();

        for (const QString &page : pages.pages) {
            // One absent page fails the whole job before the preview opens, so a partial set is
            // not offered or sent.
            if (!QFileInfo(page).isFile()) {
                discard();
                const QString missing = tv::tr(u"קובץ הדף {0} חסר"_s, {QFileInfo(page).fileName()});
                logLine(u"ERROR: Fast grid creation failed: "_s + missing);
                co_return ResultFailure(GeneralFailure(tv::tr(u"כשל ביצירת דפי הדפסה: {0}"_s, {missing}),
                                                       QString::fromLatin1(kGridErrorCode)));
            }
        }
        if (pages.degraded && call.onNotice)
            call.onNotice(tv::tr(u"הדפים נוצרו בלי אפקטי הצבע, המסגרות וקווי החיתוך"_s));
        if (cancelled()) {
            discard();
            co_return ResultSuccess(PrintOutcome::cancelled);
        }

        // The paper is stored as a short and a long side: 210 by 297 mm is 210 wide in portrait
        // and 297 wide in landscape.
        const double widthMm = pages.landscape ? pages.paperLongMm : pages.paperShortMm;
        const double heightMm = pages.landscape ? pages.paperShortMm : pages.paperLongMm;
        QStringList chosen = pages.pages;
        // isShown is asked only after composing, since the screen may have closed in the meantime.
        // Without a preview the choice stays at all composed pages.
        if (m_links.showPreview && (!m_links.isShown || m_links.isShown())) {
            PrintPreviewLook look;
            look.pagePaths = pages.pages;
            look.printerName = call.printerName;
            look.paperName = call.paper.name;
            look.paperWidthMm = widthMm;
            look.paperHeightMm = heightMm;
            look.rows = call.rows;
            look.columns = call.columns;
            look.dpi = call.dpi;
            const std::optional<QStringList> answer = co_await m_links.showPreview(look);
            if (!answer || answer->isEmpty()) {
                discard();
                co_return ResultSuccess(PrintOutcome::cancelled);
            }
            chosen = *answer;
        }

        channels::EncodableMap arguments
            = m_links.printers->composedPagesArguments(chosen, call.printerName, call.paper, widthMm, heightMm);
        if (call.awaitSetDefault)
            co_await call.awaitSetDefault();
        // The last look at the cancel flag. It comes after the awaitSetDefault wait, during which
        // the user may cancel; from here on the job goes to the host.
        if (cancelled()) {
            discard();
            co_return ResultSuccess(PrintOutcome::cancelled);
        }
        if (call.onJobSubmitted)
            call.onJobSubmitted(int(chosen.size()));
        const Result<bool> printed = co_await m_links.printers->printWithLayout(std::move(arguments));
        // The spooler may still be reading the pages: the run folder goes
        // five minutes later, whatever the host answered.
        scheduleTempCleanup(runFiles, m_clock);
        // Emptied so that an exception after this point finds nothing to discard while the spooler
        // may still need the pages.
        runFiles.clear();
        if (!printed.isSuccess())
            co_return ResultFailure(advPrintError(printed.failure().message));
        // A false answer means the job did not go out, which is not an error.
        co_return ResultSuccess(printed.value() ? PrintOutcome::printed : PrintOutcome::cancelled);
    } catch (const std::exception &error) {
        discard();
        co_return ResultFailure(advPrintError(QString::fromUtf8(error.what())));
    }
}

} // namespace tv
