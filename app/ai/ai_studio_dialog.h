#pragma once

// The AI studio: a modal dialog over the home screen in which the user works
// on one photo with the AI service, in three tabs (ready backgrounds,
// creation by AI, the user's creations). This is the frame the tabs share:
// the header, the tab bar, the balance bar, the photo chooser and the
// working-photo column, the error box, the sent notice, the busy overlay and
// the two app-wide counters other screens watch. The tab panels and the
// create bar come from app/ai/studio/ai_studio_panels.

#include "app/ai/studio/ai_studio_state.h"
#include "app/ai/studio/ai_veil_dialog.h"
#include "app/core/notifiers.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tv {

class AiBalanceBar;
class AiLookBlend;
class AiSpinner;
class AiSelectableTile;

struct AiStudioResult
{
    std::optional<QString> title = {}; // a creation was sent under this title just before closing
    std::optional<QString> addedName = {}; // a saved creation was added to the event's photos
    bool addedToSpread = false; // addedName came from the gallery into the current event
};

class AiStudioDialog : public AiVeilDialog
{
    Q_OBJECT
public:
    struct Options
    {
        StudioTab tab = StudioTab::ai;
        std::optional<QString> imageId = {};
        std::optional<QString> creationPath = {};
        bool closeAfterSubmit = false;
    };

    // Studios open now; the jobs strip hides while it is above 0.
    static IntNotifier &openCount();
    // Raised by one when a studio closes with a result that added a photo
    // or carries no creation title.
    static IntNotifier &changeCount();
    static void onClosed(const std::optional<AiStudioResult> &result);

    // The box for a window: 24 px off every side, at most 1060 × 800.
    static QSize boxSize(QSize window);

    AiStudioDialog(QWidget *context, AiStudioServices services, Options options);
    ~AiStudioDialog() override;

    AiStudioState &state() { return *m_state; }
    const Options &options() const { return m_options; }
    const std::optional<AiStudioResult> &result() const { return m_result; }

    // Escape closes as the close button does: not while busy, and with the
    // result the state decides (an added photo is still reported).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterFirstFrame();
    void rebuild();
    void rebuildChooser();
    void placeOverlay();
    QWidget *buildHeader();
    QWidget *buildTabBar();
    QWidget *buildChooser();
    QWidget *buildWorkingColumn();

    Options m_options;
    AiStudioState *m_state = nullptr;
    std::optional<AiStudioResult> m_result;
    bool m_shownOnce = false;
    bool m_counted = false;

    QLabel *m_inProgress = nullptr;
    QPushButton *m_inProgressChip = nullptr;
    QPushButton *m_close = nullptr;
    QList<QPushButton *> m_tabs;
    QList<AiLookBlend *> m_tabLooks;
    bool m_tabLooksSet = false;
    QLabel *m_galleryCount = nullptr;
    AiBalanceBar *m_balanceBar = nullptr;
    QStackedWidget *m_body = nullptr; // chooser, work row, gallery panel
    QWidget *m_chooser = nullptr;
    QPushButton *m_chooserCancel = nullptr;
    QPushButton *m_upload = nullptr;
    QLabel *m_chooserEmpty = nullptr;
    QWidget *m_tileHost = nullptr;
    QList<AiSelectableTile *> m_tiles;
    QStringList m_tileIds;
    QWidget *m_workRow = nullptr;
    QWidget *m_workColumn = nullptr;
    QLabel *m_workPhoto = nullptr;
    QString m_workPhotoId;
    QPushButton *m_replace = nullptr;
    QStackedWidget *m_panels = nullptr; // ready, ai
    QWidget *m_galleryPanel = nullptr;
    QLabel *m_errorBox = nullptr;
    QWidget *m_sentNotice = nullptr;
    QLabel *m_sentText = nullptr;
    QWidget *m_createBar = nullptr;
    QWidget *m_overlay = nullptr;
    AiSpinner *m_overlaySpinner = nullptr;
    QWidget *m_overlayRing = nullptr;
    QLabel *m_busyText = nullptr;
    QLabel *m_busySubText = nullptr;
    QLabel *m_busyLine = nullptr;
};

// Opens the studio over the context's window with the registered services
// and comes back when it has closed, with its result or none.
QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, StudioTab tab,
                                                        std::optional<QString> imageId = std::nullopt,
                                                        std::optional<QString> creationPath = std::nullopt,
                                                        bool closeAfterSubmit = false);
// The same with the services given, for callers that hold them.
QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, AiStudioServices services,
                                                        AiStudioDialog::Options options);

} // namespace tv
