#pragma once

// The start view of an empty event: the welcome banner, the drop area (which
// changes while files are dragged over the window) and the upload button.

#include <QWidget>

namespace tv {

struct DropZoneLook
{
    bool dragging = false;

    bool operator==(const DropZoneLook &) const = default;
};

class DropZone : public QWidget
{
    Q_OBJECT
public:
    explicit DropZone(DropZoneLook look = {}, QWidget *parent = nullptr);

    void setLook(const DropZoneLook &look);
    const DropZoneLook &look() const { return m_look; }

signals:
    void uploadRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLook();
    void fitHeight();

    DropZoneLook m_look;
    class DropZoneArea *m_dropArea = nullptr;
    QWidget *m_product = nullptr;
};

} // namespace tv
