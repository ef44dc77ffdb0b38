/*
 * Shows one modal progress dialog and keeps its panel in step with the values writers report. A
 * new status or edit count emits changed(), which runs rebuild(), and that hands the panel a full
 * set of inputs. The status holder is made by show() and dropped by hide(), while the edit counts
 * outlive both.
 */
#include "app/printui/print_progress_overlay.h"

#include "app/core/texts.h"
#include "app/gallery/print_progress_panel.h"

#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Not dismissible from outside: Escape and the window's close leave it
// open; only hide() closes it.
class OverlayDialog : public QDialog
{
public:
    using QDialog::QDialog;
    void reject() override { }
};

} // namespace

PrintProgressOverlay::PrintProgressOverlay(std::function<QWidget *()> host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

PrintProgressOverlay::~PrintProgressOverlay()
{
    // The dialog's parent is the host's window, not this object, so it must be deleted here; the
    // pointer is already null if that window went first.
    delete m_dialog;
}

void PrintProgressOverlay::show(const QString &message, std::function<void()> onCancel,
                                std::optional<QString> cancelLabel)
{
    QWidget *host = m_host ? m_host() : nullptr;
    if (!host)
        return;
    // Stored before the status is set, because its changed() makes an open dialog rebuild from
    // both.
    m_onCancel = std::move(onCancel);
    m_cancelLabel = std::move(cancelLabel);
    if (m_visible) {
        if (m_status)
            m_status->setValue(PrintOverlayStatus {std::nullopt, message, std::nullopt});
        return;
    }
    m_visible = true;
    m_editCounts.setValue(std::nullopt);
    if (!m_status)
        m_status = new PrintOverlayStatusHolder(this);
    m_status->setValue(PrintOverlayStatus {std::nullopt, message, std::nullopt});

    m_dialog = new OverlayDialog(host->window());
    m_dialog->setObjectName(u"printProgressOverlay"_s);
    m_dialog->setModal(true);
    m_dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto *column = new QVBoxLayout(m_dialog);
    column->setContentsMargins(20, 20, 20, 20);
    m_panel = new PrintProgressPanel({}, m_dialog);
    m_panel->setFixedWidth(kPanelWidth);
    column->addWidget(m_panel);
    connect(m_status, &PrintOverlayStatusHolder::changed, m_panel, [this] { rebuild(); });
    connect(&m_editCounts, &EditCountsHolder::changed, m_panel, [this] { rebuild(); });
    rebuild();
    // open() returns at once, unlike exec(), so the caller carries on with its work.
    m_dialog->open();
}

void PrintProgressOverlay::hide()
{
    QWidget *host = m_host ? m_host() : nullptr;
    if (!host)
        return;
    m_visible = false;
    if (m_dialog) {
        m_dialog->hide();
        // Deletion is deferred so that a cancel callback run from the panel can call hide()
        // without destroying the panel under it.
        m_dialog->deleteLater();
    }
    m_dialog = nullptr;
    m_panel = nullptr;
    if (m_status)
        m_status->deleteLater();
    m_status = nullptr;
    // The old panel lives until its deferred deletion; still connected, it would make each count
    // change rebuild twice after an early show(). This drops outside listeners of the counts too.
    disconnect(&m_editCounts, nullptr, nullptr, nullptr);
}

void PrintProgressOverlay::setCancelCallback(std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    rebuild();
}

void PrintProgressOverlay::rebuild()
{
    if (!m_panel || !m_status)
        return;
    const PrintOverlayStatus &status = m_status->value();
    PrintProgressInputs inputs;
    inputs.message = status.message;
    inputs.progress = status.progress;
    inputs.detail = status.detail;
    inputs.editsCount = m_editCounts.value();
    if (m_onCancel) {
        // The callback may clear or replace itself; the panel runs a copy.
        inputs.onCancel = [this] {
            if (std::function<void()> run = m_onCancel)
                run();
        };
        inputs.cancelLabel = m_cancelLabel.value_or(tv::tr(u"ביטול"_s));
    }
    m_panel->setInputs(std::move(inputs));
}

} // namespace tv
