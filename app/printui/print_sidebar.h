#pragma once

// The print side panel beside the photo area, and the status bar under it.

#include "app/photos/image_item.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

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
    PrintSidebarInputs m_inputs;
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

private:
    PrintStatusBarInputs m_inputs;
};

} // namespace tv
