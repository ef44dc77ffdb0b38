#pragma once

// The host's printer dialog: a printer (or a fixed one), its paper and the
// options the queue lets the user choose, over what the print system lists
// for that queue. It only collects a choice; storing it is the caller's.

#include "device_mode.h"
#include "platform/print_system.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QTranslator;

namespace tv::host {

enum class DialogLanguage { English, Hebrew };

// What the dialog shows for one printer.
struct PrinterChoices
{
    std::vector<print::Media> media;
    std::vector<print::ChoosableOption> options;
};

class PrinterDialog : public QDialog
{
    Q_OBJECT
public:
    using ChoicesLoader = std::function<PrinterChoices(const std::string &printer)>;

    // printers: the queues to choose from, a stopped one marked; one alone
    // is shown fixed. initial: the choice shown first (its printer among
    // printers).
    PrinterDialog(const std::vector<print::Queue> &printers, const DeviceMode &initial, ChoicesLoader loader,
                  DialogLanguage language = DialogLanguage::English, QWidget *parent = nullptr);
    ~PrinterDialog() override;

    DeviceMode choice() const;

private:
    void showPrinter(const std::string &printer, const DeviceMode &initial);

    ChoicesLoader m_loader;
    QTranslator *m_qtTexts = nullptr;
    QComboBox *m_printer = nullptr;
    QComboBox *m_media = nullptr;
    QFormLayout *m_form = nullptr;
    std::vector<std::pair<std::string, QComboBox *>> m_options;
};

} // namespace tv::host
