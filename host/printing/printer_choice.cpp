/*
 * Answers three channel calls that settle which printer and paper the user prints with: one takes
 * them from its arguments, the other two ask in a modal dialog. Each looks the queue up on the
 * print server, builds a starting DeviceMode for it, and stores the resulting mode before it
 * replies. The dialogs get their paper and option lists from a loader, which opens a connection of
 * its own for the printer being shown. A cancelled dialog and a host that cannot show one give the
 * same answer, success without a value, so the caller cannot tell them apart.
 */
#include "printer_choice.h"

#include "channels/channel_args.h"
#include "common/numbers.h"
#include "device_mode.h"
#include "host/base/answer_error.h"
#include "host/base/host_log.h"
#include "printer_dialog.h"
#include "printers.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace tv::host {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::IfNull;

namespace {

// A size in mm sent whole or as a real, truncated toward zero; anything
// else (or a real out of range) counts as 0.
int32_t millimetres(const EncodableMap &map, const char *key)
{
    // The range check comes before the cast because converting a real that does not fit an int32_t
    // is undefined. 215.9 gives 215, -0.5 gives 0, and 2000000 counts as 0.
    const auto value = channels::optional<channels::Number>(map, key, IfNull::Absent);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e6)
        return 0;
    return int32_t(std::trunc(*value));
}

EncodableValue bytesValue(const std::vector<uint8_t> &bytes)
{
    return EncodableValue(bytes);
}

// The dialogs need a widget application; a host without one (a console
// test) answers as if the user cancelled.
bool canShowDialogs()
{
    // The cast gives null both when there is no application object and when there is one without
    // widgets.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    hostLog(LogTag::Debug, "printer dialog: no widget application; answering as cancelled");
    return false;
}

// The match is exact: "he" gives Hebrew, while "he-IL", a missing key or arguments that are no map
// give English. The last case covers the bare printer name that HandlePickPaperSize accepts.
DialogLanguage dialogLanguage(const EncodableValue &arguments)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map)
        return DialogLanguage::English;
    const auto language = channels::optional<std::string>(*map, "language", IfNull::Absent);
    return language && *language == "he" ? DialogLanguage::Hebrew : DialogLanguage::English;
}

// Opens its own connection, so it does not depend on the one a handler holds or has already
// closed. With no server or no such queue both lists come back empty, and the dialog then shows no
// paper and no options.
PrinterChoices loadChoices(const std::string &printer, const char *language)
{
    PrinterChoices choices;
    // Declared before the connection, so it exists while the server is asked and is destroyed
    // after the connection is.
    const print::MessagesLanguage names(language);
    auto server = print::connectServer();
    if (auto destination = server ? server->destination(printer) : nullptr) {
        choices.media = destination->media();
        choices.options = destination->choosableOptions();
    }
    return choices;
}

// The print system may have no catalogue in Hebrew (Debian's CUPS has
// none) and then answers with the raw names; its English words read better
// than "print-color-mode".
void fillRawNames(PrinterChoices &choices, const PrinterChoices &english)
{
    // Options are paired by name, but their values by index, so both answers must list the values
    // in the same order and their counts must agree. Text is replaced only where it still equals
    // the raw name: an option labelled "print-color-mode" takes the English label, while one that
    // has a Hebrew label keeps it.
    for (auto &option : choices.options) {
        for (const auto &other : english.options) {
            if (other.name != option.name || other.valueLabels.size() != option.valueLabels.size())
                continue;
            if (option.label == option.name)
                option.label = other.label;
            for (size_t i = 0; i < option.valueLabels.size(); ++i) {
                if (option.valueLabels[i] == option.values[i])
                    option.valueLabels[i] = other.valueLabels[i];
            }
        }
    }
}

PrinterDialog::ChoicesLoader choicesLoader(DialogLanguage language)
{
    // The language is captured by value because the dialog keeps this function and calls it again
    // at each change of printer.
    return [language](const std::string &printer) {
        if (language == DialogLanguage::English)
            return loadChoices(printer, "en");
        PrinterChoices choices = loadChoices(printer, "he");
        // One raw option label is enough to ask for the English names as well; value labels do not
        // count here. When every option has a label of its own, the second query is saved.
        const bool raw = std::any_of(choices.options.begin(), choices.options.end(),
                                     [](const print::ChoosableOption &o) { return o.label == o.name; });
        if (raw)
            fillRawNames(choices, loadChoices(printer, "en"));
        return choices;
    };
}

// Places beyond the end of the shorter array count as changed: {1, 2, 3} against {1, 5} gives 2,
// one byte that differs and one that is absent.
int countChangedBytes(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    const size_t n = std::max(a.size(), b.size());
    int changed = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            ++changed;
    }
    return changed;
}

} // namespace

// Only unusable arguments are an error. A printer or paper that cannot be found still gives
// success, and the two flags in the reply tell which part was set.
void HandleSetDefaultPrinterAndPaper(const EncodableValue &arguments, channels::Reply reply)
{
    const auto *map = arguments.getIf<EncodableMap>();
    if (!map) {
        answerError(reply, kInvalidArguments, "Expected map of arguments");
        return;
    }
    const auto name = channels::required<std::string>(*map, "printerName", IfNull::Fails);
    if (!name) {
        answerError(reply, kInvalidArguments, "Missing printerName");
        return;
    }
    auto server = print::connectServer();
    // An empty name does not reach the server; it ends as printerSet false, as an unknown printer
    // does.
    auto destination = server && !name->empty() ? server->destination(*name) : nullptr;
    const bool printerSet = destination != nullptr;
    if (printerSet)
        storeDefaultPrinter(*name);

    // A given paperName rules out paperSize, even when no paper of that name is found. Both
    // searches need the opened queue, so paperSet is not true unless printerSet is.
    std::optional<print::Media> paper;
    if (const auto paperName = channels::optional<std::string>(*map, "paperName", IfNull::Absent)) {
        hostLog(LogTag::Debug, "SetDefaultPrinterAndPaper - paperName: %s", paperName->c_str());
        if (destination)
            paper = FindPaperByName(*destination, *paperName);
    } else if (const auto size = channels::optional<EncodableMap>(*map, "paperSize", IfNull::Absent)) {
        const int32_t width = millimetres(*size, "width");
        const int32_t height = millimetres(*size, "height");
        // millimetres gives 0 for a side it cannot use, so this also turns away a size with one
        // side absent.
        if (destination && width >= 1 && height >= 1)
            paper = FindPaperIdBySize(*destination, width, height);
    }
    if (paper) {
        // Only the paper is replaced; what deviceModeFor has put in the other fields is stored
        // along with it.
        DeviceMode mode = deviceModeFor(*destination, nullptr);
        mode.media = paper->keyword;
        storeDeviceMode(mode);
        hostLog(LogTag::Debug, "Printer settings saved: %s on %s", paper->keyword.c_str(), name->c_str());
    }
    reply.success(EncodableValue(EncodableMap {
        {EncodableValue("printerSet"), EncodableValue(printerSet)},
        {EncodableValue("paperSet"), EncodableValue(paper.has_value())},
    }));
}

// Takes either a bare printer name or a map with printerName and, optionally, the devmodeBytes to
// start from. The destination stays open while the dialog runs, because the chosen paper's name
// and size are read from it afterwards.
void HandlePickPaperSize(const EncodableValue &arguments, channels::Reply reply)
{
    std::string name;
    std::optional<std::vector<uint8_t>> given;
    if (const auto *text = arguments.getIf<std::string>()) {
        name = *text;
    } else if (const auto *map = arguments.getIf<EncodableMap>()) {
        const auto printer = channels::required<std::string>(*map, "printerName", IfNull::Fails);
        if (printer.isMissing()) {
            answerError(reply, kInvalidArguments, "Missing printerName");
            return;
        }
        if (!printer || printer->empty()) {
            answerError(reply, kInvalidArguments, "printerName must be a non-empty string");
            return;
        }
        name = *printer;
        if (const auto bytes = channels::optional<std::vector<uint8_t>>(*map, "devmodeBytes", IfNull::Absent))
            given = *bytes;
    } else {
        answerError(reply, kInvalidArguments, "Expected printer name or map");
        return;
    }
    // Only the bare string can still be empty here, as the map form has been checked above.
    if (name.empty()) {
        answerError(reply, kInvalidArguments, "Empty printer name");
        return;
    }
    auto server = print::connectServer();
    auto destination = server ? server->destination(name) : nullptr;
    if (!destination) {
        answerError(reply, "PRINTER_ERROR", "Failed to open printer");
        return;
    }
    std::string source;
    const DeviceMode initial = deviceModeFor(*destination, given ? &*given : nullptr, &source);
    // Encoded before the dialog opens, to be compared later with the encoded choice.
    const auto inputBytes = encodeDeviceMode(initial);
    if (!canShowDialogs()) {
        reply.success();
        return;
    }
    // This entry stands in when the queues cannot be listed or the name is not among them. A
    // listed entry replaces it, so that the dialog can mark a stopped queue.
    print::Queue queue {name, {}, true};
    if (auto queues = server->queues()) {
        for (const auto &listed : *queues) {
            if (listed.name == name)
                queue = listed;
        }
    }
    const DialogLanguage language = dialogLanguage(arguments);
    PrinterDialog dialog({queue}, initial, choicesLoader(language), language);
    if (dialog.exec() != QDialog::Accepted) {
        reply.success();
        return;
    }
    const DeviceMode chosen = dialog.choice();
    storeDeviceMode(chosen);
    const auto output = encodeDeviceMode(chosen);

    int width = 0;
    int height = 0;
    std::string paperId;
    std::string paperName;
    // The choice carries just the media keyword, so the size and the readable name are looked up
    // again.
    for (const auto &m : destination->media()) {
        if (m.keyword == chosen.media) {
            width = wholeMm(m.width);
            height = wholeMm(m.length);
            paperId = m.keyword;
            paperName = m.displayName;
        }
    }
    if (paperName.empty())
        paperId = paperName = num::formatInt(width) + "x" + num::formatInt(height) + " mm";
    // A size below 1 mm on either side becomes A4, so both numbers in the reply are positive.
    if (width < 1 || height < 1) {
        width = 210;
        height = 297;
    }
    // inputBytes is the size of what the caller sent, 0 if nothing, whereas bytesChanged compares
    // the encoded starting mode with the encoded choice. The dialogRet, setPrinterRet and
    // setPrinterErr parts are fixed text, not results.
    const std::string debugInfo = "inputBytes=" + num::formatInt(given ? given->size() : 0)
        + " dmSize=" + num::formatInt(output.size()) + " mergeSource=" + source + " dialogRet=1 bytesChanged="
        + num::formatInt(countChangedBytes(inputBytes, output)) + " setPrinterRet=1 setPrinterErr=0";
    reply.success(EncodableValue(EncodableMap {
        {EncodableValue("id"), EncodableValue(paperId)},
        {EncodableValue("name"), EncodableValue(paperName)},
        {EncodableValue("width"), EncodableValue(int32_t(width))},
        {EncodableValue("height"), EncodableValue(int32_t(height))},
        {EncodableValue("devmodeBytes"), bytesValue(output)},
        {EncodableValue("debugInfo"), EncodableValue(debugInfo)},
    }));
}

void HandlePickPrinterAndPaper(const EncodableValue &arguments, channels::Reply reply)
{
    auto server = print::connectServer();
    std::vector<print::Queue> printers;
    if (auto queues = server ? server->queues() : std::nullopt)
        printers = std::move(*queues);
    // Printers can be listed only through a connected server, so past this point server is not
    // null.
    if (printers.empty() || !canShowDialogs()) {
        reply.success();
        return;
    }
    // If the default printer cannot be opened, the mode keeps just its name, and the dialog falls
    // back on the defaults it is given for that queue.
    DeviceMode initial;
    initial.printer = effectiveDefaultPrinter(*server);
    if (auto destination = server->destination(initial.printer))
        initial = deviceModeFor(*destination, nullptr);
    // The connection is not held while the user decides; the loader makes a new one for each
    // printer shown.
    server.reset();

    const DialogLanguage language = dialogLanguage(arguments);
    PrinterDialog dialog(printers, initial, choicesLoader(language), language);
    // A choice without a printer has nothing to store and is answered like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.choice().printer.empty()) {
        reply.success();
        return;
    }
    const DeviceMode chosen = dialog.choice();
    storeDeviceMode(chosen);
    reply.success(EncodableValue(EncodableMap {
        {EncodableValue("printerName"), EncodableValue(chosen.printer)},
        {EncodableValue("printerDisplayName"), EncodableValue(chosen.printer)},
        {EncodableValue("devmodeBytes"), bytesValue(encodeDeviceMode(chosen))},
        {EncodableValue("paperId"), EncodableValue(chosen.media)},
    }));
}

} // namespace tv::host
