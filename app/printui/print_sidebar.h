#pragma once

// The print side panel beside the photo area, and the status bar under it.

#include "app/core/ui_stall_monitor.h"
#include "app/model/image_item.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tv {

struct PrintSidebarInputs
{
    QList<ImageItem> photos; // all of the event's photos, never filtered
    bool copiesOnly = false;
    std::function<void()> onToggleCopiesOnly;
};

class PrintSidebar : public QWidget
{
    Q_OBJECT
public:
    explicit PrintSidebar(PrintSidebarInputs inputs, QWidget *parent = nullptr);
    ~PrintSidebar() override;

    void setInputs(PrintSidebarInputs inputs);
    const PrintSidebarInputs &inputs() const { return m_inputs; }

private:
    void applyInputs();

    PrintSidebarInputs m_inputs;
    std::unique_ptr<UiStallMonitor> m_stallMonitor;
    class CopiesOnlySwitch *m_switch = nullptr;
    QLabel *m_photoCount = nullptr;
    QLabel *m_copyCount = nullptr;
};

struct PrintStatusBarInputs
{
    QVariantMap statistics; // ImageStore::statistics()
    QString versionLabel;
    std::optional<QString> photoId;
    std::function<void()> onChange;
};

class PrintStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit PrintStatusBar(PrintStatusBarInputs inputs, QWidget *parent = nullptr);

    void setInputs(PrintStatusBarInputs inputs);
    const PrintStatusBarInputs &inputs() const { return m_inputs; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyInputs();

    PrintStatusBarInputs m_inputs;
    QLabel *m_version = nullptr;
    QLabel *m_photoCount = nullptr;
    QLabel *m_copyCount = nullptr;
};

} // namespace tv
