#pragma once

// The fixed panel beside the collage canvas: a selector of three tabs
// (photos, design, text) over the chosen tab's content, or, while the
// effects of one cell are edited, only that cell's effects panel. The
// editor owns the tab and the effects cell and hands them in as the look;
// what the user does comes out as signals. A tab's content lives while it
// is shown: coming back to the photos tab starts a new tray.

#include "app/collage/collage_messages.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tv {

class CaptionsPanel;
class Clock;
class CollageController;
class CollageDesignPanel;
class CollageEffectsPanel;
class ImageStore;
class MagnetSizeManager;
class PhotoTray;
class SegmentedSelector;
class SystemFontsService;
struct ImageItem;

enum class CollageInspectorTab { photos, design, text };

class CollageSidePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 318;

    struct Links
    {
        CollageController *controller = nullptr;
        ImageStore *images = nullptr;
        MagnetSizeManager *sizes = nullptr;
        SystemFontsService *fonts = nullptr;
        Clock *clock = nullptr;
        CollageShowMessage showMessage;
        // Unset: the starred store.
        std::function<QCoro::Task<QList<ImageItem>>()> loadStarred {};
    };

    struct Look
    {
        CollageInspectorTab tab = CollageInspectorTab::photos;
        std::optional<int> effectsCell {};
        friend bool operator==(const Look &, const Look &) = default;
    };

    explicit CollageSidePanel(Links links, QWidget *parent = nullptr);

    void setLook(const Look &look);
    // The tabs' labels and the shown content again, in the language now on.
    void retranslate();
    const Look &look() const { return m_look; }

    SegmentedSelector *tabs() const { return m_tabs; }
    // The content on show; null for the others.
    PhotoTray *tray() const { return m_tray; }
    CollageDesignPanel *designPanel() const { return m_design; }
    CaptionsPanel *captionsPanel() const { return m_captions; }
    CollageEffectsPanel *effectsPanel() const { return m_effects; }

signals:
    void tabChosen(tv::CollageInspectorTab tab);
    void closeEffectsRequested();
    void addFromComputerRequested();
    void addCaptionRequested();

private:
    void showContent();

    Links m_links;
    Look m_look;
    bool m_built = false;
    SegmentedSelector *m_tabs;
    QWidget *m_content = nullptr;
    QPointer<PhotoTray> m_tray;
    QPointer<CollageDesignPanel> m_design;
    QPointer<CaptionsPanel> m_captions;
    QPointer<CollageEffectsPanel> m_effects;
};

} // namespace tv
