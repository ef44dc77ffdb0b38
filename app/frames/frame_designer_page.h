#pragma once

// The frame designer's page: the app bar with the grid toggle, the export
// and the change-template and close-project dialogs; the template chooser
// while no project is open; the side panel's tab strip beside the design
// canvas while one is. It shows the controller's state and sends every
// change to it. The export paints the design on a worker and writes the PNG
// under a temporary name beside the target.

#include "app/core/clock.h"
#include "app/frames/designer/frame_design.h"

#include <QColor>
#include <QCoroTask>
#include <QPointF>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tv {

namespace platform {
class FilePicker;
}

class FrameCanvas;
class FrameDesignerController;
class FrameTemplatePicker;
class TextLabel;

class FrameDesignerPage : public QWidget
{
    Q_OBJECT

public:
    FrameDesignerPage(FrameDesignerController &controller, platform::FilePicker *filePicker,
                      QString assetRoot = QString(), Clock &clock = systemClock(), QWidget *parent = nullptr);
    ~FrameDesignerPage() override;

    bool elementsTabActive() const { return m_elementsTabActive; }
    bool textTabActive() const { return !m_elementsTabActive; }
    bool exporting() const { return m_exporting; }
    bool capturing() const { return m_capturing; }
    bool templateSwitching() const { return m_templateSwitching; }
    FrameCanvas *canvas() const { return m_canvas; }

    QCoro::Task<> exportDesignPng();
    QCoro::Task<> uploadFrameTemplate();
    QCoro::Task<> confirmCloseProject();
    QCoro::Task<> showChangeTemplateDialog();
    void onTemplatePicked(const FrameTemplate &frameTemplate);
    QCoro::Task<std::optional<QColor>> sampleCanvasColor();

    void addTextAtCenter(const QString &text, QPointF position, const std::optional<DesignerTextStyle> &style,
                         double strokeWidth, Argb strokeColor);
    void addLibraryElementCentered(const CatalogElement &element);
    void addLibraryElementAt(const CatalogElement &element, QPointF position);
    QCoro::Task<std::optional<CatalogElement>> addCustomElement(QString sourcePath, QString fileName, QSizeF size);
    QCoro::Task<> removeCustomElement(QString id);

signals:
    // An export ended, written or not; for tests.
    void exportFinished();

private:
    void buildAppBar();
    void rebuild();
    void retranslate();
    void setTab(bool elements);
    QSizeF templateSizeOrDefault() const;
    void showMessage(const QString &text);

    FrameDesignerController &m_controller;
    platform::FilePicker *m_filePicker;
    QString m_assetRoot;
    Clock &m_clock;

    bool m_elementsTabActive = true;
    bool m_exporting = false;
    bool m_capturing = false;
    bool m_templateSwitching = false;

    TextLabel *m_title = nullptr;
    QToolButton *m_changeTemplate = nullptr;
    QToolButton *m_grid = nullptr;
    QWidget *m_divider = nullptr;
    QToolButton *m_export = nullptr;
    QWidget *m_exportRing = nullptr;
    QToolButton *m_closeProject = nullptr;
    QStackedWidget *m_body = nullptr;
    FrameTemplatePicker *m_chooser = nullptr;
    QToolButton *m_elementsTab = nullptr;
    QToolButton *m_textTab = nullptr;
    QStackedWidget *m_tabBody = nullptr;
    TextLabel *m_elementsPlaceholder = nullptr;
    TextLabel *m_textPlaceholder = nullptr;
    QWidget *m_canvasSlot = nullptr;
    FrameCanvas *m_canvas = nullptr;
};

} // namespace tv
