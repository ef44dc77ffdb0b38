#pragma once

// Everything the home screen knows and does: the event's photos on screen,
// the grid zoom and cursor, the edit panel's selection, the import in
// progress and its progress card, the frame actions, the keyboard flows and
// the dialogs opened from the bars. The screen's widgets only show what this
// holds and forward their actions here; each action that changes what is
// shown ends with rebuild(). GUI thread only.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/gallery/style_preview_port.h"
#include "app/model/image_item.h"
#include "app/printui/print_sidebar_state.h"

#include <QCoroTask>
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tv {

class AiCreditsService;
class AiJobsService;
class EditModeNotifier;
class UserEffectPresetStore;
class CellImageCache;
class WorkerPool;
class FrameStore;
class ImageStore;
class LrLookService;
class MagnetSizeManager;
class PhotoEditStore;
class PhotoGrid;
class PhotoThumbnails;
class Preferences;
class PrintProgress;
class PrintSourceCache;
class PrintStatistics;
class RefreshThrottle;
class SmartCountSettingsStore;

// The services the home screen works with, which the root hands down.
struct HomeScreenServices
{
    Preferences &prefs;
    ImageStore &images;
    FrameStore &frames;
    PhotoEditStore &edits;
    PrintStatistics &statistics;
    MagnetSizeManager &sizes;
    LrLookService &looks;
    PhotoThumbnails &thumbnails;
    // None where the AI studio is not set up (the screen's tests).
    AiJobsService *aiJobs = nullptr;
    // What the copy-count dialog shows and the smart count follows; without
    // them (the screen's tests) counting all photos is not available.
    AiCreditsService *aiCredits = nullptr;
    SmartCountSettingsStore *smartCountSettings = nullptr;
    // What the photo cells fetch print-size copies and thumbnails from;
    // none in the screen's tests.
    PrintSourceCache *printSources = nullptr;
    CellImageCache *cellImages = nullptr;
    WorkerPool *decoders = nullptr;
    // The edit panel's mode and saved presets, one of each for the run;
    // the screen makes its own where none is given (the screen's tests).
    EditModeNotifier *editMode = nullptr;
    UserEffectPresetStore *effectPresets = nullptr;
    // What the print sidebar works with; empty in the screen's tests.
    PrintSidebarServices printSidebar {};
    // The print job the status bar follows; none: the bar stays idle.
    PrintProgress *printProgress = nullptr;
    // Whether a style model is loaded: the edit panel offers styles only
    // then. None: no style choice.
    std::function<bool()> styleModelLoaded = {};
    // Once no style model was found, the words that say so.
    std::function<QString()> styleModelMissing = {};
    // The on-device styles the photo cells show; unbound: unstyled cells.
    StylePreviewPort stylePreview = {};
    // The screen's clock (the AI tour's waits); the system clock when none.
    Clock *clock = nullptr;
};

class HomeScreenState : public QObject
{
    Q_OBJECT
public:
    // What the state needs of its screen: the widget dialogs open over, the
    // grid (for cards on screen and scrolling), the rebuild itself, and the
    // snack. The screen gives all of them; tests may give fewer.
    struct View
    {
        std::function<QWidget *()> widget;
        std::function<PhotoGrid *()> grid;
        std::function<void()> rebuild;
        std::function<void()> requestFocus;
        std::function<void(const QString &)> showSnack;
        // Opens the page of a route over the home screen and completes
        // when it is closed.
        std::function<QCoro::Task<>(QString route)> openRoute;
        // The edit mode's exposure step and before/after, and the
        // full-screen editor over the window; without them (the state's
        // tests) the basic step only, no before/after and no editor.
        std::function<void(const QString &photoId, int direction)> stepExposure;
        std::function<void()> toggleBeforeAfter;
        std::function<void(const QString &photoId)> openFullScreenEditor;
    };

    HomeScreenState(View view, const HomeScreenServices &services, Clock &clock = systemClock(),
                    QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Start-up when the screen is first shown: listeners and the preference
    // reads.
    void start();

    // Fields, in the screen's terms.
    bool dragOver = false;
    bool routeOpen = false;
    double gridColumns = 5;
    bool editPanelOpen = false;
    std::optional<QString> selectedImageId;
    std::optional<QString> highlightedImageId;
    bool autoAdvanceOnCopy = true;
    bool dropAddsImages = false;
    bool startFromZero = true;
    double controlBarHeight = 52;
    bool copiesOnlyFilter = false;
    int starredCount = 0;
    int importCounter = 0;
    bool uploading = false;
    int uploadDone = 0;
    int uploadTotal = 0;
    bool uploadHasRaw = false;
    std::optional<Clock::SteadyTime> uploadStartedAt;
    double pricePerPage = 0;
    QString currency = QStringLiteral("₪");
    // Copies of dropped files that join their photos once the adding import
    // has made them.
    QHash<QString, int> pendingDropCounts;

    ImageStore &imageStore() const { return m_imageStore; }
    PhotoEditStore &photoEditStore() const { return m_photoEditStore; }
    MagnetSizeManager &magnetSizeManager() const { return m_magnetSizeManager; }

    // The photos on screen: the store's, only those with copies while the
    // copies-only filter is on.
    QList<ImageItem> visibleImages() const;
    int pagesPrinted() const;
    QString costText() const;
    QString magnetSizeLabel() const;

    // Photo cards.
    void setCopies(const QString &id, int count);
    void updateImage(const ImageItem &photo);
    void scheduleRefresh();
    void selectForEdit(const ImageItem &photo);
    void toggleHighlight(const ImageItem &photo);
    void clearHighlight();
    void scrollToHighlighted();
    void toggleStar(const ImageItem &photo);
    void toggleOrientation(const ImageItem &photo);
    void reviewSmartCount(const QStringList &ids);
    // Copies from the faces of one photo, with a busy dialog meanwhile and a
    // message after.
    QCoro::Task<> countFacesForImage(ImageItem photo);
    void toggleEditPanel();
    void closeEditPanel();
    void openSelectedInFullScreen();
    void openFullScreenEditor(const QString &photoId);
    void toggleCopiesOnlyFilter();

    // Photo menu.
    QCoro::Task<> showPhotoMenu(ImageItem photo);
    QCoro::Task<> showPhotoDetails(ImageItem photo);
    void deletePhoto(const ImageItem &photo);

    // Control bar.
    QCoro::Task<> applyFrameType(FrameType type);
    QCoro::Task<> uploadFrameFile(FrameType type);
    QCoro::Task<> replaceFrameFile(FrameType type);
    void deleteFrameFile(FrameType type);
    QCoro::Task<> openFrameOptions(FrameType type);
    QCoro::Task<> confirmDeleteFrame(FrameType type);
    QCoro::Task<> openMagnetSizeDialog();
    void resetAllCopies();
    QCoro::Task<> openEnlargements();
    QCoro::Task<> openCollageWhenReady();
    // Asks how to count and counts every photo that way, after dropping
    // every earlier smart-count result.
    QCoro::Task<> countCopies();
    // Copies from the faces of every photo, one at a time, with a progress
    // dialog whose cancel stops before the next photo; true when the count
    // ran to its end.
    QCoro::Task<bool> runFaceCount();
    QCoro::Task<> runSmartCount();
    // The AI button: the studio's tab ai for the selected photo, closing
    // after a submit, then the snack of what it did.
    void openAiStudioFromHome();
    QCoro::Task<> runAiStudioFromHome();
    // Started once when the screen starts, not awaited: the AI tour once the
    // AI button is on screen and nothing lies over the screen.
    QCoro::Task<> maybeShowAiTour();

    // Import.
    QCoro::Task<> pickAndImport();
    QCoro::Task<> importFiles(QStringList paths);
    QCoro::Task<> addDroppedImages(QStringList paths);
    void cancelUpload();
    void onDragEntered();
    void onDragExited();
    QCoro::Task<> onDropDone(QStringList paths);

    // Top bar.
    void addGridColumn();
    void removeGridColumn();
    QCoro::Task<> openRecentPrints();
    bool addCopyFromHistory(const ImageItem &photo);
    QCoro::Task<> editPricePerPage();
    QCoro::Task<> confirmAndResetEvent();
    void openStatistics();
    void openFrameDesigner();
    QCoro::Task<> openSettings();
    void showAbout();

    // Keyboard: the screen's shortcuts, each key with its action on this
    // state; handleKey runs the one a key event is, true when it is one.
    struct Shortcut
    {
        QList<QKeySequence> keys;
        std::function<void()> action;
        bool repeats = true; // fires again while the key is held
    };
    QList<Shortcut> buildShortcuts();
    bool handleKey(QKeyEvent *event);
    void moveHighlight(int delta);
    void moveHighlightRow(bool down);
    void setCopiesFromKey(int digit);
    void stepExposureFromKeys(bool up);

    // The control bar's box was measured (after a frame).
    void trackHeaderHeight(double height);

    // The messages shown: the last one and the 50 most recent, for tests.
    const QString &lastSnack() const { return m_lastSnack; }
    const QStringList &snacks() const { return m_snacks; }

    inline static const QString kLastFrameDirKey = QStringLiteral("last_frame_dir");
    static constexpr std::chrono::milliseconds kProgressInterval {80};

private:
    void rebuild();
    void showSnack(const QString &text);
    void focusGrid();
    bool shownAfterWait(const QPointer<HomeScreenState> &guard) const { return !guard.isNull(); }
    QCoro::Task<> loadGridSettings();
    QCoro::Task<> loadBilling();
    QCoro::Task<> loadStarredCount();
    void reloadCopySettings();
    void reloadStartFromZero();
    void onAiJobsChanged();
    void onLookEngineChanged();
    // Starts a replacing import of paths (their order kept); the picker and
    // the replacing drop share it.
    // An exception while starting or running it is the import's failure.
    QCoro::Task<> runReplacingImport(QStringList paths, bool hasRaw);
    QCoro::Task<> replaceWithImport(QStringList paths, bool hasRaw);
    QCoro::Task<> pickFilesAndImport();
    // Awaits the import, and says so when it throws.
    QCoro::Task<> reportingImportErrors(QCoro::Task<> import);
    void importFailed(const QString &message);
    void onImportProgress(int done, int total);
    // The picker for a frame type's PNG and its registration; none when the
    // picker was cancelled (or the screen went away meanwhile).
    QCoro::Task<std::optional<Result<>>> pickAndSetFrameFile(FrameType type, QString title);
    // The photos' source files: the RAW file a developed photo came from,
    // else its own path.
    QHash<QString, QString> sourcePathToId() const;
    QString sourcePathOf(const ImageItem &photo) const;
    QWidget *dialogParent() const;

    // The import running now and the last one cancelled, by number: a
    // report of an older import changes nothing.
    int m_importGeneration = 0;
    int m_cancelledGeneration = -1;
    std::optional<Clock::SteadyTime> m_lastProgressAt;
    QSet<QString> m_aiJobsAdded;
    qint64 m_lastLookRevision = 0;

    View m_view;
    LrLookService &m_looks;
    PhotoThumbnails &m_thumbnails;
    AiJobsService *m_aiJobs;
    AiCreditsService *m_aiCredits;
    SmartCountSettingsStore *m_smartCountSettings;
    Clock &m_clock;
    Preferences &m_prefs;
    ImageStore &m_imageStore;
    FrameStore &m_frameStore;
    PhotoEditStore &m_photoEditStore;
    PrintStatistics &m_printStatistics;
    MagnetSizeManager &m_magnetSizeManager;
    std::unique_ptr<RefreshThrottle> m_refresh;
    QList<Shortcut> m_shortcuts; // for handleKey
    QString m_lastSnack;
    QStringList m_snacks;
    bool m_started = false;
};

} // namespace tv
