/*
 * Shows a printer, its paper and its options as combo boxes and turns the selection back into a
 * DeviceMode. The constructor builds the fixed rows and passes the initial choice to showPrinter,
 * which asks the loader for that printer's lists and rebuilds the paper box and the option rows. A
 * later change of printer runs showPrinter again with an otherwise empty choice, so the earlier
 * paper and options are not carried over. Each item holds the raw name or keyword as data beside
 * its visible text, and choice reads just the data, which keeps labels and language out of the
 * result.
 */
#include "printer_dialog.h"

#include "printers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

namespace tv::host {

namespace {

// The print system names papers in English; isolated left to right, the
// name and its size read as written in a right-to-left dialog too.
QString paperLabel(const print::Media &m)
{
    // U+2066 opens the left-to-right isolate and U+2069 closes it. Sizes are in hundredths of a
    // millimetre: 21000 by 29700 with the name "A4" reads "A4 (210 × 297 mm)".
    return QStringLiteral("\u2066%1 (%2 × %3 mm)\u2069")
        .arg(QString::fromStdString(m.displayName))
        .arg(wholeMm(m.width))
        .arg(wholeMm(m.length));
}

// The host has no text table of its own; its few words come in pairs.
QString inLanguage(DialogLanguage language, const char *english, const char16_t *hebrew)
{
    // The English words are read as Latin-1, so a character outside that set does not fit there.
    return language == DialogLanguage::Hebrew ? QString::fromUtf16(hebrew) : QString::fromLatin1(english);
}

} // namespace

// The loader is kept and called for as long as the dialog lives, so what it refers to must live as
// long. The initial choice is used during construction only. The widgets belong to the dialog
// through their Qt parents and need no deleting here.
PrinterDialog::PrinterDialog(const std::vector<print::Queue> &printers, const DeviceMode &initial, ChoicesLoader loader,
                             DialogLanguage language, QWidget *parent)
    : QDialog(parent)
    , m_loader(std::move(loader))
{
    if (language == DialogLanguage::Hebrew) {
        // Qt's own Hebrew for the standard buttons, for as long as the
        // dialog is open; the app's language may change before the next one.
        m_qtTexts = new QTranslator(this);
        // Installed before the button box is made, so that its standard texts are looked up with
        // the translator in place. If the file does not load, the buttons keep the texts they
        // would have had, and the layout still runs right to left.
        if (m_qtTexts->load(QStringLiteral("qtbase_he"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(m_qtTexts);
        setLayoutDirection(Qt::RightToLeft);
    }
    setObjectName(QStringLiteral("printerDialog"));
    setWindowTitle(inLanguage(language, "Printer and paper", u"מדפסת ונייר"));
    auto *layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);

    m_printer = new QComboBox(this);
    m_printer->setObjectName(QStringLiteral("printer"));
    for (const auto &queue : printers) {
        // The plain name is stored as the item's data, so the stopped mark stays out of findData
        // and choice: "Office • The printer is stopped" still stands for "Office".
        const QString name = QString::fromStdString(queue.name);
        // A stopped queue takes jobs but prints none of them; the app's
        // print sidebar marks it with the same words.
        m_printer->addItem(queue.online ? name
                                        : name + QStringLiteral(" • ")
                                   + inLanguage(language, "The printer is stopped", u"המדפסת עצורה"),
                           name);
    }
    m_printer->setEnabled(printers.size() > 1);
    m_form->addRow(inLanguage(language, "Printer", u"מדפסת"), m_printer);

    m_media = new QComboBox(this);
    m_media->setObjectName(QStringLiteral("media"));
    m_form->addRow(inLanguage(language, "Paper", u"נייר"), m_media);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // An initial printer that is not in the list gives -1, and the first one is shown instead.
    // With no printers at all the data is empty, and showPrinter stops after clearing.
    const int index = m_printer->findData(QString::fromStdString(initial.printer));
    m_printer->setCurrentIndex(index >= 0 ? index : 0);
    showPrinter(m_printer->currentData().toString().toStdString(), initial);
    // Connected after the first selection, so that setting the index above does not run
    // showPrinter with an empty choice and load the lists twice.
    connect(m_printer, &QComboBox::currentIndexChanged, this, [this] {
        DeviceMode fresh;
        fresh.printer = m_printer->currentData().toString().toStdString();
        showPrinter(fresh.printer, fresh);
    });
}

PrinterDialog::~PrinterDialog()
{
    if (m_qtTexts)
        QCoreApplication::removeTranslator(m_qtTexts);
}

// Clears everything that belongs to the previous printer before it loads the next, so the rows and
// m_options stay in step.
void PrinterDialog::showPrinter(const std::string &printer, const DeviceMode &initial)
{
    for (auto &[name, box] : m_options)
        m_form->removeRow(box);
    // removeRow has deleted the boxes, so these pointers must go before anything reads them.
    m_options.clear();
    m_media->clear();
    if (printer.empty())
        return;
    const PrinterChoices choices = m_loader(printer);
    for (const auto &m : choices.media) {
        // An entry without a fixed size, such as a custom range, cannot be picked.
        if (m.width > 0 && m.length > 0)
            m_media->addItem(paperLabel(m), QString::fromStdString(m.keyword));
    }
    // When the paper is not listed the first one stays selected, as a combo box selects the first
    // item it receives.
    const int media = m_media->findData(QString::fromStdString(initial.media));
    if (media >= 0)
        m_media->setCurrentIndex(media);

    for (const auto &option : choices.options) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromStdString(option.name));
        for (size_t i = 0; i < option.values.size(); ++i) {
            const std::string &value = option.values[i];
            const std::string &label = i < option.valueLabels.size() ? option.valueLabels[i] : value;
            box->addItem(QString::fromStdString(label), QString::fromStdString(value));
        }
        // The queue's default applies unless the initial choice names the same option; if it names
        // it more than once, the last value wins.
        std::string shown = option.defaultValue;
        for (const auto &chosen : initial.options) {
            if (chosen.name == option.name)
                shown = chosen.value;
        }
        // A value the queue does not offer leaves the first one selected.
        const int at = box->findData(QString::fromStdString(shown));
        if (at >= 0)
            box->setCurrentIndex(at);
        m_form->addRow(QString::fromStdString(option.label.empty() ? option.name : option.label), box);
        m_options.emplace_back(option.name, box);
    }
}

DeviceMode PrinterDialog::choice() const
{
    DeviceMode mode;
    mode.printer = m_printer->currentData().toString().toStdString();
    mode.media = m_media->currentData().toString().toStdString();
    for (const auto &[name, box] : m_options) {
        // A box without values has index -1; its option is left out rather than sent with an empty
        // value.
        if (box->currentIndex() >= 0)
            mode.options.push_back({name, box->currentData().toString().toStdString()});
    }
    return mode;
}

} // namespace tv::host
