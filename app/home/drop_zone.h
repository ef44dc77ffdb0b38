#pragma once

// The start view of an empty event: the welcome banner, the drop area (which
// changes while files are dragged over the window) and the upload button.

#include <QWidget>

#include <functional>

namespace tv {

struct DropZoneInputs
{
    bool dragging = false;
    std::function<void()> onUpload;
};

class DropZone : public QWidget
{
    Q_OBJECT
public:
    explicit DropZone(DropZoneInputs inputs, QWidget *parent = nullptr);

    void setInputs(DropZoneInputs inputs);
    const DropZoneInputs &inputs() const { return m_inputs; }

private:
    void applyLook();

    DropZoneInputs m_inputs;
    class DropZoneArea *m_dropArea = nullptr;
};

} // namespace tv
