#pragma once

// The print side panel beside the photo area, and the status bar under it.

#include "app/core/ui_stall_monitor.h"
#include "app/model/image_item.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace tv {

struct PrintSidebarLook
{
    int photoCount = 0; // all of the event's photos, never filtered
    int copyCount = 0;
    bool copiesOnly = false;

    // The counts of the event's photos.
    static PrintSidebarLook of(const QList<ImageItem> &photos, bool copiesOnly);

    bool operator==(const PrintSidebarLook &) const = default;
};

class PrintSidebar : public QWidget
{
    Q_OBJECT
public:
    explicit PrintSidebar(PrintSidebarLook look = {}, QWidget *parent = nullptr);
    ~PrintSidebar() override;

    void setLook(const PrintSidebarLook &look);
    const PrintSidebarLook &look() const { return m_look; }

signals:
    void copiesOnlyToggled();

private:
    void applyLook();

    PrintSidebarLook m_look;
    std::unique_ptr<UiStallMonitor> m_stallMonitor;
    class CopiesOnlySwitch *m_switch = nullptr;
    QLabel *m_photoCount = nullptr;
    QLabel *m_copyCount = nullptr;
};

struct PrintStatusBarLook
{
    QVariantMap statistics; // ImageStore::statistics()
    QString versionLabel;
    std::optional<QString> photoId;

    bool operator==(const PrintStatusBarLook &) const = default;
};

class PrintStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit PrintStatusBar(PrintStatusBarLook look = {}, QWidget *parent = nullptr);

    void setLook(const PrintStatusBarLook &look);
    const PrintStatusBarLook &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();

    PrintStatusBarLook m_look;
    QLabel *m_version = nullptr;
    QLabel *m_photoCount = nullptr;
    QLabel *m_copyCount = nullptr;
};

} // namespace tv
