#pragma once

// The print sidebar's modal progress dialog while a print is prepared and
// sent or JPEG files are written: the message, the edits being processed,
// the progress ring and a cancel button. Writers report by giving the status
// holder a new value; it exists only while the dialog is shown, so a report
// that arrives after the dialog went is dropped by the writer's own check.

#include "app/gallery/print_progress_panel.h"
#include "app/printui/print_overlay_status.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tv {

class PrintOverlayStatusHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const PrintOverlayStatus &value() const { return m_value; }
    void setValue(PrintOverlayStatus value)
    {
        m_value = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    PrintOverlayStatus m_value;
};

class EditCountsHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // done, total
    const std::optional<std::pair<int, int>> &value() const { return m_value; }
    void setValue(std::optional<std::pair<int, int>> value)
    {
        m_value = value;
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<std::pair<int, int>> m_value;
};

class PrintProgressOverlay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 280;

    // host: the widget the dialog opens over; none once the sidebar left the
    // screen, and then show and hide do nothing.
    explicit PrintProgressOverlay(std::function<QWidget *()> host, QObject *parent = nullptr);
    ~PrintProgressOverlay() override;

    // Opens the dialog, or gives the open one this message (no progress, no
    // detail). The cancel callback and label are stored either way; without
    // a callback there is no cancel button, without a label it reads
    // "ביטול".
    void show(const QString &message, std::function<void()> onCancel = {},
              std::optional<QString> cancelLabel = std::nullopt);
    // Closes this overlay's own dialog only, never one that is not ours, and
    // releases the status holder.
    void hide();

    bool isVisible() const { return m_visible; }
    // None while hidden.
    PrintOverlayStatusHolder *status() const { return m_status; }
    // Lives as long as the overlay; emptied whenever the dialog is shown.
    EditCountsHolder &editCounts() { return m_editCounts; }
    // Writers may clear the callback while shown; the button goes with the
    // next rebuild.
    void setCancelCallback(std::function<void()> onCancel);

    QDialog *dialog() const { return m_dialog; }
    PrintProgressPanel *panel() const { return m_panel; }

private:
    void rebuild();

    std::function<QWidget *()> m_host;
    bool m_visible = false;
    std::function<void()> m_onCancel;
    std::optional<QString> m_cancelLabel;
    QPointer<PrintOverlayStatusHolder> m_status;
    EditCountsHolder m_editCounts;
    QPointer<QDialog> m_dialog;
    QPointer<PrintProgressPanel> m_panel;
};

} // namespace tv
