#pragma once

// The print side panel beside the photo area.

#include "app/model/image_item.h"
#include "app/printui/print_sidebar_state.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace tv {

class ColorProfileChoice;

// What the parent screen gives the panel.
struct PrintSidebarLook
{
    QList<ImageItem> photos; // the print page's photos
    bool copiesOnly = false; // the parent shows only photos with copies
    bool canToggleCopiesOnly = true; // the parent offers that filter

    static PrintSidebarLook of(const QList<ImageItem> &photos, bool copiesOnly);

    bool operator==(const PrintSidebarLook &) const = default;
};

// The print settings column beside the photos. Its state, printers, papers
// and the print road's seam are PrintSidebarState; the panel shows it and
// hands every control's change to it.
class PrintSidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 260;

    explicit PrintSidebar(PrintSidebarLook look = {}, QWidget *parent = nullptr, PrintSidebarServices services = {});
    ~PrintSidebar() override;

    void setLook(const PrintSidebarLook &look);
    const PrintSidebarLook &look() const { return m_look; }
    PrintSidebarState &state() const { return *m_state; }

    // Opens the margin presets dialog; the panel's preset button does it
    // after the current frame.
    void openMarginPresetsDialog();

signals:
    void copiesOnlyToggled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void buildAgain();
    void rebuild();
    void followWidth();

    PrintSidebarLook m_look;
    std::unique_ptr<PrintSidebarState> m_state;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    ColorProfileChoice *m_colorProfile = nullptr;
};

} // namespace tv
