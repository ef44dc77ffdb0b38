#pragma once

// The frame designer's page: the app bar with the grid toggle, the export
// and the change-template and close-project dialogs; the template chooser
// (promo banner, the site panel's place, the template cards and the frame
// upload) while no project is open; the side panel with the element
// library and the text tool beside the canvas, its toolbar and status bar
// while one is. It shows the controller's state and sends every change to
// it. The export paints the design on a worker and writes the PNG under a
// temporary name beside the target.

#include "app/core/clock.h"
#include "app/frames/designer/frame_design.h"
#include "app/frames/designer/text_tool_panel.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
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

class ElementLibraryPanel;
class FrameCanvas;
class FrameDesignerController;
class FrameTemplatePicker;
class TextLabel;
class TextToolPanel;

// The promo banner's target when no setting names one.
inline constexpr const char *kDefaultPromoBannerAddress = "https://tessavora.com/";

// Two-digit hours and minutes, "09:05".
QString formatClockTime(const QDateTime &time);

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
    ElementLibraryPanel *elementLibrary() const { return m_library; }
    TextToolPanel *textTool() const { return m_textTool; }
    FrameTemplatePicker *chooser() const { return m_chooser; }
    // The chooser's place for the frame-design site panel: a widget given
    // here takes the place of the placeholder.
    void setSitePanel(QWidget *panel);
    // The installed fonts for the text tool; without them its list holds
    // the offered fonts only.
    void setInstalledFonts(const InstalledFontLinks &fonts);
    // What the banner opens; only an https address does anything.
    void setPromoBannerAddress(const QString &address);

    void openMakerSite();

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
    QWidget *buildTemplateChooser();
    QWidget *buildPromoBanner(QWidget *parent);
    QWidget *buildProjectView();
    QWidget *buildSelectionToolbar(QWidget *parent);
    QWidget *buildStatusBar(QWidget *parent);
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
    ElementLibraryPanel *m_library = nullptr;
    TextToolPanel *m_textTool = nullptr;
    QString m_bannerAddress;
    TextLabel *m_bannerFallback = nullptr;
    QWidget *m_sitePanelSlot = nullptr;
    TextLabel *m_sitePlaceholder = nullptr;
    TextLabel *m_chooserTitle = nullptr;
    TextLabel *m_chooserSubtitle = nullptr;
    QToolButton *m_selectTool = nullptr;
    QList<QToolButton *> m_selectionCommands;
    TextLabel *m_zoomLabel = nullptr;
    TextLabel *m_elementCount = nullptr;
    TextLabel *m_textCount = nullptr;
    TextLabel *m_iconCount = nullptr;
    TextLabel *m_updatedAt = nullptr;
    QWidget *m_canvasSlot = nullptr;
    FrameCanvas *m_canvas = nullptr;
};

} // namespace tv
