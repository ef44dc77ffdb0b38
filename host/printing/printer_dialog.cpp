#include "printer_dialog.h"

#include "printers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tv::host {

namespace {

QString paperLabel(const print::Media &m)
{
    return QStringLiteral("%1 (%2 × %3 mm)")
        .arg(QString::fromStdString(m.displayName))
        .arg(wholeMm(m.width))
        .arg(wholeMm(m.length));
}

} // namespace

PrinterDialog::PrinterDialog(const std::vector<std::string> &printers, const DeviceMode &initial, ChoicesLoader loader,
                             QWidget *parent)
    : QDialog(parent)
    , m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("printerDialog"));
    setWindowTitle(QStringLiteral("Printer and paper"));
    auto *layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);

    m_printer = new QComboBox(this);
    m_printer->setObjectName(QStringLiteral("printer"));
    for (const auto &name : printers)
        m_printer->addItem(QString::fromStdString(name), QString::fromStdString(name));
    m_printer->setEnabled(printers.size() > 1);
    m_form->addRow(QStringLiteral("Printer"), m_printer);

    m_media = new QComboBox(this);
    m_media->setObjectName(QStringLiteral("media"));
    m_form->addRow(QStringLiteral("Paper"), m_media);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const int index = m_printer->findData(QString::fromStdString(initial.printer));
    m_printer->setCurrentIndex(index >= 0 ? index : 0);
    showPrinter(m_printer->currentData().toString().toStdString(), initial);
    connect(m_printer, &QComboBox::currentIndexChanged, this, [this] {
        DeviceMode fresh;
        fresh.printer = m_printer->currentData().toString().toStdString();
        showPrinter(fresh.printer, fresh);
    });
}

void PrinterDialog::showPrinter(const std::string &printer, const DeviceMode &initial)
{
    for (auto &[name, box] : m_options)
        m_form->removeRow(box);
    m_options.clear();
    m_media->clear();
    if (printer.empty())
        return;
    const PrinterChoices choices = m_loader(printer);
    for (const auto &m : choices.media) {
        if (m.width > 0 && m.length > 0)
            m_media->addItem(paperLabel(m), QString::fromStdString(m.keyword));
    }
    const int media = m_media->findData(QString::fromStdString(initial.media));
    if (media >= 0)
        m_media->setCurrentIndex(media);

    for (const auto &option : choices.options) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromStdString(option.name));
        for (const auto &value : option.values)
            box->addItem(QString::fromStdString(value), QString::fromStdString(value));
        std::string shown = option.defaultValue;
        for (const auto &chosen : initial.options) {
            if (chosen.name == option.name)
                shown = chosen.value;
        }
        const int at = box->findData(QString::fromStdString(shown));
        if (at >= 0)
            box->setCurrentIndex(at);
        m_form->addRow(QString::fromStdString(option.name), box);
        m_options.emplace_back(option.name, box);
    }
}

DeviceMode PrinterDialog::choice() const
{
    DeviceMode mode;
    mode.printer = m_printer->currentData().toString().toStdString();
    mode.media = m_media->currentData().toString().toStdString();
    for (const auto &[name, box] : m_options) {
        if (box->currentIndex() >= 0)
            mode.options.push_back({name, box->currentData().toString().toStdString()});
    }
    return mode;
}

} // namespace tv::host
