#pragma once

// The collage editor, a full page over the home screen: the title bar, the
// editor's tool bar, and a row of the layouts panel (start edge), the
// canvas with its selection bar, and the side panel (end edge). The collage
// lives in the run's one CollageController; the page keeps only what the
// screen shows (tab, effects cell, zoom step, busy text), so closing and
// reopening it shows the same collage. Export and sending to print run
// here too and cover the canvas while they work.

#include "app/collage/collage_export.h"
#include "app/collage/collage_messages.h"
#include "app/model/magnet_size.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace tv::platform {
class FilePicker;
}

namespace tv {

class Clock;
class CollageCanvas;
class CollageController;
class CollageSidePanel;
enum class CollageInspectorTab;
class ContinuousSlider;
class ImageStore;
class LayoutsPanel;
class MagnetSizeManager;
class MainTopBar;
class SystemFontsService;

// Steps 2..6; another step counts as 1.
double collageZoomFactor(int step);
// "60%" … "180%".
QString collageZoomLabel(int step);

enum class PrintSizeChoice { switchSize, keep };

class CollageEditorPage : public QWidget
{
    Q_OBJECT
public:
    struct Links
    {
        CollageController *controller = nullptr;
        MagnetSizeManager *sizes = nullptr;
        ImageStore *images = nullptr;
        SystemFontsService *fonts = nullptr;
        Clock *clock = nullptr;
        platform::FilePicker *picker = nullptr;
        // Unset: the navigator's pages by route name, and its pop.
        std::function<void(const QString &route)> openRoute {};
        std::function<void()> close {};
        // Unset: the window's message bar.
        CollageShowMessage showMessage {};
        // Where collages sent to print are written; empty: the support
        // folder's "collages".
        QString collagesFolder {};
    };

    explicit CollageEditorPage(Links links, QWidget *parent = nullptr);
    ~CollageEditorPage() override;

    // The screen's state, for the tool bar and for tests.
    CollageInspectorTab tab() const { return m_tab; }
    std::optional<int> effectsCell() const { return m_effectsCell; }
    bool isReady() const { return m_ready; }
    const std::optional<QString> &busyText() const { return m_busyText; }
    int zoomStep() const { return m_zoomStep; }

    void showMessage(const QString &text, std::optional<SnackAction> action = std::nullopt);
    QCoro::Task<bool> confirmDialog(QString message, QString confirmLabel, QString title,
                                    std::optional<QString> cancelLabel = std::nullopt);
    QCoro::Task<> confirmNewCollage();
    QCoro::Task<> promptAddCaption();
    QCoro::Task<> editCaptionText(QString id);
    void openEffectsPanel(int cell);
    void clearSelectionAndEffects();
    void deleteSelection();
    void zoomIn();
    void zoomOut();
    QCoro::Task<> pickPhotos(std::optional<int> cell);

    QCoro::Task<bool> confirmReadyForOutput();
    QCoro::Task<> exportToFile(CollageExportFormat format);
    QCoro::Task<> sendToPrint();
    QCoro::Task<std::optional<PrintSizeChoice>> askPrintSize(MagnetSize collage, MagnetSize print);

    // The parts tests work.
    MainTopBar *topBar() const { return m_topBar; }
    QWidget *toolBar() const { return m_toolBar; }
    QLabel *subtitle() const { return m_subtitle; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }
    QPushButton *newCollageButton() const { return m_new; }
    QPushButton *exportButton() const { return m_export; }
    QToolButton *formatButton() const { return m_format; }
    QPushButton *sendButton() const { return m_send; }
    LayoutsPanel *layoutsPanel() const { return m_layouts; }
    CollageCanvas *canvas() const { return m_canvas; }
    CollageSidePanel *sidePanel() const { return m_side; }
    QWidget *selectionBar() const { return m_selectionBar; }
    QWidget *busyOverlay() const { return m_busy; }
    // A selection bar tool by its Hebrew label; null when not shown.
    QAbstractButton *selectionTool(const QString &label) const;
    QLabel *selectionHint() const { return m_hint; }
    ContinuousSlider *zoomSlider() const { return m_zoomSlider; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildSelectionBar();
    void onControllerChanged();
    void applyLook();
    void retranslate();
    LayoutsPanel *newLayoutsPanel();
    void updateToolBar();
    void updateSelectionBar();
    void setBusy(std::optional<QString> text);
    void placeBusyLayer();
    void closePage();
    void openRoute(const QString &route);

    Links m_links;
    CollageInspectorTab m_tab {};
    std::optional<int> m_effectsCell;
    std::optional<QString> m_lastSelectedCaptionId;
    bool m_ready = false;
    std::optional<QString> m_busyText;
    int m_zoomStep = 4;

    MainTopBar *m_topBar = nullptr;
    QWidget *m_toolBar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QPushButton *m_new = nullptr;
    QWidget *m_exportBox = nullptr;
    QPushButton *m_export = nullptr;
    QToolButton *m_format = nullptr;
    QPushButton *m_send = nullptr;
    struct FormatText
    {
        QAction *action;
        QString title;
        QString subtitle;
    };
    QList<FormatText> m_formatTexts;
    QWidget *m_body = nullptr;
    LayoutsPanel *m_layouts = nullptr;
    QWidget *m_canvasArea = nullptr;
    CollageCanvas *m_canvas = nullptr;
    CollageSidePanel *m_side = nullptr;
    QWidget *m_selectionBar = nullptr;
    QWidget *m_photoTools = nullptr;
    QWidget *m_emptyTools = nullptr;
    QWidget *m_captionTools = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_captionHint = nullptr;
    QAbstractButton *m_fitTool = nullptr;
    QAbstractButton *m_effectsTool = nullptr;
    QAbstractButton *m_resetTool = nullptr;
    ContinuousSlider *m_zoomSlider = nullptr;
    QWidget *m_busy = nullptr;
    QWidget *m_busyCard = nullptr;
    QLabel *m_busyLabel = nullptr;
};

} // namespace tv
