#pragma once

// Everything the frame designer works on: the open design, the built-in
// templates, the uploaded elements, the selection and the view. Every
// command of the designer, from the toolbar, the panels, the canvas or the
// keyboard, is one of its operations; it tells changed() after each. One
// controller per run, made by the root, so leaving the designer and coming
// back shows the same design.

#include "app/frames/designer/custom_elements_store.h"
#include "app/frames/designer/frame_design.h"

#include <QObject>
#include <QPointF>

#include <optional>

class QKeyEvent;

namespace tv {

class FrameDesignerController : public QObject
{
    Q_OBJECT

public:
    FrameDesignerController(Preferences &prefs, std::function<QString()> documentsFolder, QObject *parent = nullptr);

    const std::optional<FrameDesign> &design() const { return m_design; }
    const QList<FrameTemplate> &templates() const { return m_templates; }
    const QList<CatalogElement> &customElements() const { return m_store.elements(); }
    const std::optional<QString> &selectedElementId() const { return m_selectedId; }
    bool showGrid() const { return m_showGrid; }
    double zoom() const { return m_zoom; }
    QPointF panOffset() const { return m_pan; }

    void newDesign(const FrameTemplate &frameTemplate);
    void closeProject();
    void changeTemplate(const FrameTemplate &frameTemplate);
    void toggleGrid();
    void setZoom(double zoom);
    void setPanOffset(QPointF offset);
    void selectElement(const std::optional<QString> &id);
    void updateElement(const DesignerElement &element);
    void moveElement(const QString &id, QPointF position);
    void removeElement(const QString &id);
    void deleteSelected();
    void duplicateSelected();
    void bringToFront(const QString &id);
    void sendToBack(const QString &id);
    int nextZIndex() const;

    void addTextElement(const QString &text, QPointF position, Argb strokeColor,
                        const std::optional<DesignerTextStyle> &style, double strokeWidth);
    void addSvgElement(const CatalogElement &element, QPointF position);
    void addImageElement(const CatalogElement &element, QPointF position);
    void updateText(const QString &id, const QString &text);
    void updateTextStyle(const QString &id, const DesignerTextStyle &style);
    void updateStroke(const QString &id, double width, Argb color);

    QCoro::Task<> loadCustomElements();
    QCoro::Task<Result<CatalogElement>> addCustomElement(QString sourcePath, QString fileName, QSizeF size);
    QCoro::Task<Result<>> removeCustomElement(QString id);

signals:
    void changed();

private:
    void resetView();
    void addAndSelect(DesignerElement element);
    // The element with the id when a design is open and has it.
    std::optional<DesignerElement> element(const QString &id) const;

    std::optional<FrameDesign> m_design;
    QList<FrameTemplate> m_templates;
    CustomElementsStore m_store;
    std::optional<QString> m_selectedId;
    bool m_showGrid = true;
    double m_zoom = 1.0;
    QPointF m_pan;
};

// The designer's keyboard steps on the selected element: arrows move it by
// 1 (5 with Shift), "[" and "]" turn it by 5 degrees, "=" and "-" grow or
// shrink it by a tenth from its top-left corner. Key-downs only, held keys
// repeating; true when the key did something.
bool handleFrameDesignerKey(FrameDesignerController &controller, const QKeyEvent &event);

} // namespace tv
