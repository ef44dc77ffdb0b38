#pragma once

// The application's way to the printers: the list and the default printer,
// a printer's papers, the system print dialog, the default printer and
// paper, sending pages and cancelling the job, and the device mode the user
// confirmed in the dialog, kept per printer in the preferences. Every
// failure is a value whose message is ready to show and whose code tells
// the kind (DISCOVERY_ERROR, CAPABILITIES_ERROR, CANCELLED, …).

#include "app/core/result.h"
#include "app/model/paper_size.h"
#include "app/printprep/printer_model.h"
#include "app/printprep/printing_channel_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace tv {

class Preferences;

// What the system print dialog gave: the printer, and a placeholder A4 paper
// until the printer's own papers are loaded.
struct PrinterAndPaper
{
    PrinterModel printer;
    PaperSize paper;
    // The id of the paper chosen in the dialog; empty when it named none.
    QString paperId;

    // "PrinterAndPaper(printer: <display name>, paper: <paper label>)"
    QString toString() const;
};

inline constexpr const char *kDevmodeKeyPrefix = "devmode_b64_";

class PrinterService : public QObject
{
    Q_OBJECT
public:
    PrinterService(std::shared_ptr<PrintingChannelClient> client, Preferences *prefs, QObject *parent = nullptr);

    QCoro::Task<Result<std::vector<PrinterModel>>> getPrinters();
    // None when the system has no default printer.
    QCoro::Task<Result<std::optional<PrinterModel>>> getDefaultPrinter();
    QCoro::Task<Result<channels::EncodableMap>> getPrinterCapabilities(const QString &printerName);
    // A failed capabilities query is handed on as it is (CAPABILITIES_ERROR).
    QCoro::Task<Result<std::vector<PaperSize>>> getPaperSizes(const QString &printerName);
    // No list, or an empty one: A4 (default), Letter and 4x6. Otherwise the
    // papers read from it, the first marked default when none is.
    static Result<std::vector<PaperSize>> parsePaperSizes(const channels::EncodableMap &capabilities);
    // Stores the dialog's device mode for the chosen printer.
    QCoro::Task<Result<PrinterAndPaper>> pickPrinterAndPaper();
    // The host's answer is not read and its errors are swallowed: callers
    // wait for it and go on whatever happened.
    QCoro::Task<> setDefaultPrinterAndPaper(const QString &printerName,
                                            const std::optional<QString> &paperName = std::nullopt);

    // True when printed, false when the job was cancelled or the host was
    // still sending another one (it is not sent again).
    QCoro::Task<Result<bool>> printWithLayout(channels::EncodableMap arguments);
    // Whether the machine's print service answers; none when the host
    // does not say.
    QCoro::Task<std::optional<bool>> printServiceRunning();
    // printWithLayout's arguments for composed pages: one page per sheet, no
    // margins, one copy, gamma 1 (it is in the pages), the paper in whole
    // millimetres as the pages lie, and the printer's stored device mode.
    channels::EncodableMap composedPagesArguments(const QStringList &pages, const QString &printerName,
                                                  const PaperSize &paper, double widthMm, double heightMm) const;
    // True when the host stopped a job; any failure counts as false.
    QCoro::Task<bool> cancelPrintJob();

    // The stored print colour profile id; "srgb" when the host cannot say.
    QCoro::Task<QString> getSelectedColorProfile();
    // True when the host stored the id; any failure counts as false.
    QCoro::Task<bool> setSelectedColorProfile(const QString &id);

    // Standard base64 under "devmode_b64_" + the printer's name as given.
    Result<> storeDevmode(const QString &printerName, const QByteArray &bytes);
    // None when nothing usable is stored.
    std::optional<QByteArray> readStoredDevmode(const QString &printerName) const;

    PrintingChannelClient *client() const { return m_client.get(); }

private:
    std::shared_ptr<PrintingChannelClient> m_client;
    QPointer<Preferences> m_prefs;
};

} // namespace tv
