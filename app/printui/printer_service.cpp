/*
 * Sends requests to the print host through the shared channel client and turns its loosely typed
 * answers into models, optionals and failures. A request awaits the host, checks the shape of what
 * came back, and then builds a value or ends with a failure; a few requests settle for a log line
 * and a default instead. The device mode ties two flows together: pickPrinterAndPaper stores it in
 * the preferences under the printer's name, and composedPagesArguments reads it back under that
 * same name. The arguments built there are meant for printWithLayout, which reports a cancelled or
 * refused job as a plain false, not as a failure.
 */
#include "app/printui/printer_service.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "channels/channel_args.h"

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;

namespace {

// The host's print failures in the user's words; the host's code stays the
// failure's code for the log and the callers.
AppFailure printFailureInWords(const AppFailure &failure)
{
    // A failure without a code gets an empty one here, which matches no branch below, so it goes
    // back to the caller unchanged.
    const QString code = failure.code.value_or(QString());
    const QString &raw = failure.message;
    QString text;
    // The PRINT_FAILED cases told apart by their ending must come before the bare PRINT_FAILED
    // case, which would otherwise take them all. Matching only the end allows for words in front:
    // "Page 1: Failed to start print job" still gets the text about the refused job. A code not
    // listed here keeps the host's own message.
    if (code == u"NO_PRINTER"_s)
        text = tv::tr(u"לא נבחרה מדפסת ואין מדפסת ברירת מחדל"_s);
    else if (code == u"PRINT_FAILED"_s && raw.endsWith(u"Failed to create printer DC"_s))
        text = tv::tr(u"המדפסת אינה זמינה: שירות ההדפסה אינו פועל או שהמדפסת הוסרה"_s);
    else if (code == u"PRINT_FAILED"_s && raw.endsWith(u"Failed to start print job"_s))
        text = tv::tr(u"שירות ההדפסה לא קיבל את העבודה"_s);
    else if (code == u"PRINT_FAILED"_s && raw.endsWith(u"Failed to print any pages"_s))
        text = tv::tr(u"אף אחד מהדפים לא היה ניתן להדפסה"_s);
    else if (code == u"PRINT_FAILED"_s)
        text = tv::tr(u"הדפים לא הגיעו במלואם לשירות ההדפסה, ושום דבר לא הודפס"_s);
    else if (code == u"PRINT_EXCEPTION"_s || code == u"NO_IMAGES"_s || code == u"NO_VALID_PATHS"_s
             || code == u"INVALID_ARGUMENTS"_s)
        text = tv::tr(u"אירעה תקלה פנימית בהכנת ההדפסה, ושום דבר לא הודפס"_s);
    else
        return failure;
    // The host's own message is dropped from the returned failure, so this log line is where it
    // survives.
    logLine(u"[PRINT_PATH] host failure: "_s + raw);
    return GeneralFailure(text, code);
}

// Builds the coded failure of a request, with the cause passed as the argument for the {0} in the
// text. The translation happens at the moment of failure, so the static message texts in the
// callers can stay untranslated.
template<typename T> Result<T> failedAs(const QString &hebrew, const char *code, const QString &why)
{
    return ResultFailure(GeneralFailure(tv::tr(hebrew, {why}), QString::fromLatin1(code)));
}

// Storing and reading must both build their key here, or a saved device mode would not be found
// again. A printer named "Office" gets "devmode_b64_Office".
QString devmodeKey(const QString &printerName)
{
    return QString::fromLatin1(kDevmodeKeyPrefix) + printerName;
}

// The dialog's device mode comes as a byte list, or from some senders as a
// list of numbers, of which each byte is the low 8 bits.
template<typename Number> QByteArray lowBytes(const std::vector<Number> &numbers)
{
    // The cast keeps the value modulo 256, so signed and unsigned senders give the same byte: -1
    // and 255 both become 0xFF, and 300 becomes 44.
    QByteArray bytes;
    bytes.reserve(qsizetype(numbers.size()));
    for (const Number n : numbers)
        bytes.append(char(uint8_t(n)));
    return bytes;
}

// Tries the typed number lists first and the mixed list last. None means the value has no usable
// shape; an empty list is still a valid answer and gives an empty byte array.
std::optional<QByteArray> devmodeBytesOf(const EncodableValue &value)
{
    if (const auto *bytes = value.getIf<std::vector<uint8_t>>())
        return QByteArray(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size()));
    if (const auto *numbers = value.getIf<std::vector<int32_t>>())
        return lowBytes(*numbers);
    if (const auto *numbers = value.getIf<std::vector<int64_t>>())
        return lowBytes(*numbers);
    if (const auto *list = value.getIf<EncodableList>()) {
        // The items are widened to 64 bits, so integers of either width can stand side by side in
        // one list. A single item that is not an integer rejects the whole list, since a device
        // mode with a byte left out would shift everything after it.
        std::vector<int64_t> numbers;
        numbers.reserve(list->size());
        for (const EncodableValue &item : *list) {
            if (!item.isInteger())
                return std::nullopt;
            numbers.push_back(item.longValue());
        }
        return lowBytes(numbers);
    }
    return std::nullopt;
}

// Separates a missing text, which is a success holding none, from a value of the wrong type, which
// is a failure. That failure has no code of its own; pickPrinterAndPaper wraps its message in one.
Result<std::optional<QString>> optionalText(const EncodableMap &map, const char *key)
{
    const auto text = channels::optional<std::string>(map, key, IfNull::Absent);
    if (text.isFailure())
        return ResultFailure(GeneralFailure(QString::fromStdString(text.failure().message())));
    return ResultSuccess(text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt);
}

} // namespace

QString PrinterAndPaper::toString() const
{
    return "PrinterAndPaper(printer: "_L1 + printer.displayName + ", paper: "_L1 + paper.label() + u')';
}

PrinterService::PrinterService(std::shared_ptr<PrintingChannelClient> client, Preferences *prefs, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_prefs(prefs)
{
}

// All or nothing: one entry that is not a map, or that PrinterModel cannot read, fails the whole
// discovery and discards the printers already collected.
QCoro::Task<Result<std::vector<PrinterModel>>> PrinterService::getPrinters()
{
    static const QString message = u"שגיאה בגילוי מדפסות: {0}"_s;
    const Result<EncodableList> reply = co_await m_client->getPrintersWindows();
    if (!reply.isSuccess())
        co_return failedAs<std::vector<PrinterModel>>(message, "DISCOVERY_ERROR", reply.failure().message);
    std::vector<PrinterModel> printers;
    printers.reserve(reply.value().size());
    for (const EncodableValue &item : reply.value()) {
        const auto *map = item.getIf<EncodableMap>();
        if (!map) {
            co_return failedAs<std::vector<PrinterModel>>(message, "DISCOVERY_ERROR",
                                                          "printer entry is not a map: "_L1
                                                              + QString::fromStdString(debugString(item)));
        }
        Result<PrinterModel> printer = PrinterModel::fromMap(*map);
        if (!printer.isSuccess())
            co_return failedAs<std::vector<PrinterModel>>(message, "DISCOVERY_ERROR", printer.failure().message);
        printers.push_back(std::move(printer.value()));
    }
    co_return ResultSuccess(std::move(printers));
}

QCoro::Task<Result<std::optional<PrinterModel>>> PrinterService::getDefaultPrinter()
{
    static const QString message = u"שגיאה בקבלת מדפסת ברירת מחדל: {0}"_s;
    const Result<std::optional<EncodableMap>> reply = co_await m_client->getDefaultPrinterWindows();
    if (!reply.isSuccess())
        co_return failedAs<std::optional<PrinterModel>>(message, "DEFAULT_PRINTER_ERROR", reply.failure().message);
    // Having no default printer is a normal answer, so it is a success holding none and not a
    // DEFAULT_PRINTER_ERROR.
    if (!reply.value())
        co_return ResultSuccess(std::optional<PrinterModel>());
    Result<PrinterModel> printer = PrinterModel::fromMap(*reply.value());
    if (!printer.isSuccess())
        co_return failedAs<std::optional<PrinterModel>>(message, "DEFAULT_PRINTER_ERROR", printer.failure().message);
    co_return ResultSuccess(std::optional<PrinterModel>(std::move(printer.value())));
}

// Checks only the outer shape, a map whose keys are all texts. The values are left to whoever
// reads them, as parsePaperSizes does with the paper list.
QCoro::Task<Result<EncodableMap>> PrinterService::getPrinterCapabilities(const QString &printerName)
{
    static const QString message = u"שגיאה בקבלת יכולות המדפסת: {0}"_s;
    const Result<EncodableValue> reply = co_await m_client->getPrinterCapabilitiesWindows(printerName);
    if (!reply.isSuccess())
        co_return failedAs<EncodableMap>(message, "CAPABILITIES_ERROR", reply.failure().message);
    // Points into reply, which lives in this coroutine until it returns. The result at the end is
    // therefore a copy of the map.
    const auto *map = reply.value().getIf<EncodableMap>();
    if (!map) {
        co_return failedAs<EncodableMap>(message, "CAPABILITIES_ERROR",
                                         "capabilities are not a map: "_L1
                                             + QString::fromStdString(debugString(reply.value())));
    }
    for (const auto &entry : *map) {
        if (!entry.first.is<std::string>())
            co_return failedAs<EncodableMap>(message, "CAPABILITIES_ERROR",
                                             u"capabilities have a key that is not a text"_s);
    }
    co_return ResultSuccess(*map);
}

QCoro::Task<Result<std::vector<PaperSize>>> PrinterService::getPaperSizes(const QString &printerName)
{
    // The paper list is read from the full capabilities, so each call asks the host again; nothing
    // is kept between calls.
    const Result<EncodableMap> capabilities = co_await getPrinterCapabilities(printerName);
    if (!capabilities.isSuccess())
        co_return paperListFailure(capabilities.failure());
    co_return parsePaperSizes(capabilities.value());
}

// Needs no host and no service object, so capabilities fetched earlier can be read again through
// it. A value that is not a list gives PAPER_SIZES_ERROR, while an unreadable item inside a list
// gives PARSE_ERROR.
Result<std::vector<PaperSize>> PrinterService::parsePaperSizes(const EncodableMap &capabilities)
{
    const auto list = channels::optional<EncodableList>(capabilities, "supportedPaperSizes", IfNull::Absent);
    if (list.isFailure()) {
        // Not a paper list at all: the capabilities themselves are broken,
        // which the paper list reports as its own failure.
        return failedAs<std::vector<PaperSize>>(u"שגיאה בקבלת גדלי נייר: {0}"_s, "PAPER_SIZES_ERROR",
                                                QString::fromStdString(list.failure().message()));
    }
    if (!list || list->empty())
        return ResultSuccess(fallbackPaperList());

    std::vector<PaperSize> papers;
    // An item that reads as none is skipped, while an item that fails ends the parsing. When every
    // item is skipped the result is an empty list, because the fallback papers stand in only for a
    // list that was missing or empty from the start.
    for (const EncodableValue &item : *list) {
        Result<std::optional<PaperSize>> paper = PaperSize::fromItem(item);
        if (!paper.isSuccess())
            return failedAs<std::vector<PaperSize>>(u"שגיאה בפרסור גדלי נייר: {0}"_s, "PARSE_ERROR",
                                                    paper.failure().message);
        if (paper.value())
            papers.push_back(std::move(*paper.value()));
    }
    // The empty check protects front() when all items were skipped. Defaults set by the host are
    // left alone, even if several papers carry the mark.
    const bool hasDefault = std::any_of(papers.begin(), papers.end(), [](const PaperSize &p) { return p.isDefault; });
    if (!papers.empty() && !hasDefault)
        papers.front().isDefault = true;
    return ResultSuccess(std::move(papers));
}

// Runs the dialog, reads its answer field by field and stores the device mode before returning, so
// that a print started with the result already finds it. Any unreadable field fails the whole
// choice with PICK_PRINTER_PAPER_ERROR.
QCoro::Task<Result<PrinterAndPaper>> PrinterService::pickPrinterAndPaper()
{
    static const QString message = u"שגיאה בבחירת מדפסת ונייר: {0}"_s;
    const Result<std::optional<EncodableMap>> reply
        = co_await m_client->pickPrinterAndPaperWindows(isEnglishNotifier().value() ? "en" : "he");
    if (!reply.isSuccess())
        co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR", reply.failure().message);
    // An answer without a map means the user closed the dialog. It travels as a failure, so
    // callers that want to stay quiet about it must look for the CANCELLED code.
    if (!reply.value())
        co_return ResultFailure(GeneralFailure(tv::tr(u"בחירה בוטלה"_s), u"CANCELLED"_s));
    const EncodableMap &choice = *reply.value();

    const Result<std::optional<QString>> name = optionalText(choice, "printerName");
    if (!name.isSuccess())
        co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR", name.failure().message);
    const Result<std::optional<QString>> displayName = optionalText(choice, "printerDisplayName");
    if (!displayName.isSuccess())
        co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR", displayName.failure().message);
    // A missing name becomes an empty text and does not stop the choice. It also serves as the
    // display name when the dialog gave none.
    const QString printerName = name.value().value_or(QString());
    const Result<std::optional<QString>> paperId = optionalText(choice, "paperId");
    if (!paperId.isSuccess())
        co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR", paperId.failure().message);

    // The key is looked up first because at() throws when it is missing. The pointer leads into
    // reply, which outlives its use here.
    const EncodableValue *devmode
        = choice.count(EncodableValue("devmodeBytes")) > 0 ? &choice.at(EncodableValue("devmodeBytes")) : nullptr;
    // Without a printer name there is no key to store under, so the device mode is passed over.
    // When the dialog sends none, whatever was stored earlier for this printer stays in force.
    if (devmode && !devmode->isNull() && !printerName.isEmpty()) {
        const std::optional<QByteArray> bytes = devmodeBytesOf(*devmode);
        if (!bytes) {
            co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR",
                                                "devmodeBytes is not a byte list: "_L1
                                                    + QString::fromStdString(debugString(*devmode)));
        }
        // A device mode that cannot be saved fails the whole choice; otherwise the print would
        // silently run with older settings than the user just confirmed.
        const Result<> stored = storeDevmode(printerName, *bytes);
        if (!stored.isSuccess())
            co_return failedAs<PrinterAndPaper>(message, "PICK_PRINTER_PAPER_ERROR", stored.failure().message);
    }

    // Only the two names come from the dialog. The default and online flags, the description and
    // the paper names are fixed values, not facts about the printer.
    PrinterModel printer;
    printer.name = printerName;
    printer.displayName = displayName.value().value_or(printerName);
    printer.isDefault = false;
    printer.isOnline = true;
    printer.description = u"Selected printer"_s;
    printer.supportedPaperSizes = {u"A4"_s, u"Letter"_s, u"4x6"_s};
    // A placeholder paper: the caller loads the printer's own papers next and
    // finds the chosen one among them by its id.
    PrinterAndPaper picked;
    picked.printer = std::move(printer);
    picked.paper = PaperSize {u"A4"_s, u"A4"_s, 210, 297, true, std::nullopt};
    picked.paperId = paperId.value().value_or(QString());
    co_return ResultSuccess(std::move(picked));
}

QCoro::Task<> PrinterService::setDefaultPrinterAndPaper(const QString &printerName,
                                                        const std::optional<QString> &paperName)
{
    // Awaited so that callers can order their next step after it, though a failure ends in the log
    // and does not reach them.
    const Result<> done = co_await m_client->setDefaultPrinterAndPaper(printerName, paperName);
    if (!done.isSuccess())
        logLine("DEBUG: setDefaultPrinterAndPaper failed: "_L1 + done.failure().message);
}

// Sorts the outcome three ways: true for printed, false for a cancelled or refused job, and a
// failure in the user's words for the rest.
QCoro::Task<Result<bool>> PrinterService::printWithLayout(EncodableMap arguments)
{
    const Result<bool> printed = co_await m_client->printWithLayoutWindows(std::move(arguments));
    if (!printed.isSuccess()) {
        // Must be checked before the failure is reworded, since a refused second job is reported
        // as false. The log line is what tells it apart from a cancelled job.
        if (printed.failure().code == u"ALREADY_PRINTING"_s) {
            logLine(u"[PRINT_PATH] native refused a second concurrent job (ALREADY_PRINTING) — not retrying"_s);
            co_return ResultSuccess(false);
        }
        co_return ResultFailure(printFailureInWords(printed.failure()));
    }
    if (!printed.value())
        logLine(u"[PRINT_PATH] native reports the job was cancelled — not retrying"_s);
    co_return printed;
}

QCoro::Task<std::optional<bool>> PrinterService::printServiceRunning()
{
    const Result<std::optional<EncodableMap>> status = co_await m_client->getActivePrintJobWindows();
    // Neither a failed query nor an answer without a map says anything about the service, so both
    // give none and not false.
    if (!status.isSuccess() || !status.value())
        co_return std::nullopt;
    const auto said = channels::optional<std::string>(*status.value(), "printService", IfNull::Absent);
    if (!said)
        co_return std::nullopt;
    // Only the exact text "running" counts as true; any other text the host sends gives false.
    co_return *said == "running";
}

QCoro::Task<bool> PrinterService::cancelPrintJob()
{
    const Result<bool> cancelled = co_await m_client->cancelPrintJobWindows();
    if (!cancelled.isSuccess()) {
        logLine("DEBUG: cancelPrintJob failed: "_L1 + cancelled.failure().message);
        // False covers both a cancel request that failed and one the host answered with false; the
        // log tells them apart.
        co_return false;
    }
    co_return cancelled.value();
}

QCoro::Task<QString> PrinterService::getSelectedColorProfile()
{
    const Result<QString> id = co_await m_client->getSelectedColorProfile();
    if (!id.isSuccess()) {
        logLine("DEBUG: Error getting selected color profile: "_L1 + id.failure().message);
        // A usable id is returned even on failure, so callers need no error path of their own.
        co_return u"srgb"_s;
    }
    co_return id.value();
}

QCoro::Task<bool> PrinterService::setSelectedColorProfile(const QString &id)
{
    const Result<bool> stored = co_await m_client->setSelectedColorProfile(id);
    if (!stored.isSuccess()) {
        logLine("DEBUG: Error setting color profile: "_L1 + stored.failure().message);
        co_return false;
    }
    co_return stored.value();
}

// Base64 turns the raw bytes into plain ASCII, which a text preference can hold without loss. The
// pointer is tested first because it is null when no preferences were given or once they have been
// destroyed. A second store for the same printer uses the same key.
Result<> PrinterService::storeDevmode(const QString &printerName, const QByteArray &bytes)
{
    if (!m_prefs || !m_prefs->setString(devmodeKey(printerName), QString::fromLatin1(bytes.toBase64())))
        return ResultFailure(GeneralFailure(u"the device mode of "_s + printerName + u" could not be stored"_s));
    return ResultSuccess();
}

std::optional<QByteArray> PrinterService::readStoredDevmode(const QString &printerName) const
{
    if (!m_prefs)
        return std::nullopt;
    const std::optional<QString> text = m_prefs->getString(devmodeKey(printerName));
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict decoding makes damaged text fail as a whole. The lenient mode skips invalid
    // characters and would hand back a device mode with bytes missing.
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text->toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Gathers the arguments without contacting the host; its only outside source is the stored device
// mode. The keys and value types form the contract with the host, so a change here needs a
// matching one there.
EncodableMap PrinterService::composedPagesArguments(const QStringList &pages, const QString &printerName,
                                                    const PaperSize &paper, double widthMm, double heightMm) const
{
    const auto text = [](const QString &value) { return EncodableValue(value.toStdString()); };
    EncodableList paths;
    for (const QString &page : pages)
        paths.push_back(text(page));
    // The id and name come from the paper, but the dimensions come from the caller, as the pages
    // may lie turned. Rounding goes to the nearest millimetre: 101.6 by 152.4 is sent as 102 by
    // 152.
    EncodableMap size {{EncodableValue("id"), text(paper.id)},
                       {EncodableValue("name"), text(paper.name)},
                       {EncodableValue("width"), EncodableValue(int32_t(std::lround(widthMm)))},
                       {EncodableValue("height"), EncodableValue(int32_t(std::lround(heightMm)))}};
    // The key is left out entirely when there are no options, so the host does not receive an
    // empty map.
    if (paper.vendorOptions && !paper.vendorOptions->isEmpty()) {
        EncodableMap options;
        for (auto it = paper.vendorOptions->cbegin(); it != paper.vendorOptions->cend(); ++it)
            options.emplace(text(it.key()), text(it.value()));
        size.emplace(EncodableValue("vendorOptions"), EncodableValue(std::move(options)));
    }
    // The value types are deliberate: counts travel as 32-bit integers, while margins and gamma
    // are written 0.0 and 1.0 so that they travel as doubles.
    EncodableMap arguments {{EncodableValue("imagePaths"), EncodableValue(std::move(paths))},
                            {EncodableValue("printerName"), text(printerName)},
                            {EncodableValue("paperSize"), EncodableValue(std::move(size))},
                            {EncodableValue("rows"), EncodableValue(int32_t(1))},
                            {EncodableValue("columns"), EncodableValue(int32_t(1))},
                            {EncodableValue("margins"), EncodableValue(0.0)},
                            {EncodableValue("copies"), EncodableValue(int32_t(1))},
                            // The gamma is already in the composed pages.
                            {EncodableValue("gammaFactor"), EncodableValue(1.0)}};
    // Found only if the name matches the one used in pickPrinterAndPaper exactly. With nothing
    // usable stored the key is left out and the print goes ahead without it.
    if (const std::optional<QByteArray> devmode = readStoredDevmode(printerName)) {
        arguments.emplace(EncodableValue("devmodeBytes"),
                          EncodableValue(std::vector<uint8_t>(devmode->cbegin(), devmode->cend())));
    }
    return arguments;
}

} // namespace tv
