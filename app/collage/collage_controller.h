#pragma once

// The collage being edited, for the whole run: the project, the selection,
// 80 undo steps, the decoded photos and the autosave in
// current_collage.json. Every editor screen reads the project here,
// changes it only through these operations and listens to changed().
//
// Projects are immutable and shared; an undo entry is the very project
// object that was current, so a gesture that changed nothing is known by
// identity. The autosave is written 900 ms after the last change, through a
// temporary file renamed over the old one, and once more when the
// application quits; a file this program cannot read is moved aside before
// anything overwrites it.

#include "app/collage/collage_image_cache.h"
#include "app/collage/collage_layout_choice.h"
#include "app/collage/collage_project.h"
#include "app/collage/collage_style.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class Clock;
class ClockTimer;
class SystemFontsService;

using ProjectPtr = std::shared_ptr<const CollageProject>;

struct AddPhotosResult
{
    int failed = 0;
    int overflowed = 0;
    int placed = 0;
    friend bool operator==(const AddPhotosResult &, const AddPhotosResult &) = default;
};

// <support folder>/collage/current_collage.json
QString defaultCollageAutosaveFile();

class CollageController : public QObject
{
    Q_OBJECT

public:
    struct Links
    {
        Clock *clock = nullptr;
        SystemFontsService *fonts = nullptr;
        QString autosaveFile = defaultCollageAutosaveFile();
        CollageImageCache::Decoder decoder = decodeImageFile;
        // Unset: seeded from the system.
        std::optional<std::uint64_t> seed;
    };

    static constexpr int kUndoLimit = 80;
    static constexpr int kAutosaveDelayMs = 900;
    static constexpr int kDecodeWorkers = 4;

    explicit CollageController(Links links, QObject *parent = nullptr);
    ~CollageController() override;

    const ProjectPtr &project() const { return m_project; }
    std::optional<int> selectedSlotIndex() const { return m_selectedSlot; }
    const std::optional<QString> &selectedCaptionId() const { return m_selectedCaption; }
    CollageImageCache &imageCache() { return m_cache; }
    CollageRandom &random() { return m_random; }
    bool restoring() const { return m_restoring; }

    std::optional<CollageSlot> selectedSlot() const;
    std::optional<CollageCaption> selectedCaption() const;
    int filledCount() const;
    static QList<CollageSlot> photosInLayout(const CollageProject &project);
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    int undoDepth() const { return int(m_undo.size()); }

    void setProject(ProjectPtr project, bool recordUndo = true);
    void setProject(CollageProject project, bool recordUndo = true);
    void pushUndo(ProjectPtr project);
    void beginGesture();
    void endGesture();
    void undo();
    void redo();

    void selectSlot(int index);
    void selectCaption(const QString &id);
    void clearSelection(bool notify = true);

    void updateSlot(int index, const std::function<CollageSlot(const CollageSlot &)> &transform,
                    bool recordUndo = true);
    void resetPlacement(int index);
    void toggleFit(int index);
    void flip(int index);
    void rotate90(int index);
    void removePhotoAt(int index);
    // The two cells' contents change places; the selection moves with them.
    void swapSlots(int a, int b);
    // The overflow photo fills the cell; the cell's photo goes to the front
    // of the overflow.
    void placeFromOverflow(int overflowIndex, int cell);
    // Without an undo entry: a divider drag's steps between its gesture's
    // begin and end.
    void setLayoutTree(const LayoutNode &tree);
    QCoro::Task<AddPhotosResult> addPhotos(QStringList paths, std::optional<int> startIndex = std::nullopt,
                                           bool addToLibrary = false);
    QCoro::Task<bool> replaceSlotPhoto(int index, QString path);
    void addToLibrary(const QStringList &paths);

    // Selects the new caption; its id, or empty without a collage.
    QString addCaption(const QString &text);
    // Replaces the caption with the same id in its place in the list.
    void updateCaption(const CollageCaption &caption, bool recordUndo = true);
    void removeCaption(const QString &id, bool recordUndo = true);

    static CollageProject applyLayout(const CollageProject &project, const LayoutNode &tree,
                                      const std::optional<QString> &layoutId,
                                      const std::optional<QList<CollageSlot>> &photos = std::nullopt);
    static std::vector<double> photoAspects(const QList<CollageSlot> &photos);
    void applyCatalogueLayout(const CollageLayout &layout);
    void fitLayoutToPhotos();
    void surpriseMosaic();
    void applyFittedRows();
    void applySmartColumns();
    void resetProportions();

    // The photo tray's tools.
    void removePhotoByPath(const QString &path);
    void clearOverflow();
    void clearAll();
    // The filled cells' photos in a new order, then the photos outside the
    // layout in theirs, laid into the same tree again: empty cells end up
    // last. One undo step even when the order came out unchanged.
    void shuffle();

    // The design panel's operations. Values are taken as they come.
    struct StyleChanges
    {
        std::optional<std::uint32_t> bg {};
        std::optional<double> spacing {};
        std::optional<double> margin {};
        std::optional<double> radius {};
    };
    void setStyle(const StyleChanges &changes, bool recordUndo = true);
    void applyStyle(const CollageStyle &style);
    void swapOrientation();
    void setSize(const MagnetSize &size);

    // The effects panel's operations. Empty cells never gain effects.
    void setSlotEffects(int index, const EffectValues &values, bool recordUndo = true);
    // Every photo in a cell or outside the layout; none removes them all.
    void applyEffectsToAll(const std::optional<EffectValues> &values);

    void newCollage();
    QCoro::Task<> restoreOrCreate(MagnetSize size);
    // Nothing when there is no file or it holds no collage of this version;
    // such a file is moved aside with one log line, so no autosave
    // overwrites it.
    std::optional<CollageProject> loadAutosave();
    // The pending autosave now; nothing when none is pending.
    void flushAutosave();
    void autosave();
    const QString &autosaveFile() const { return m_links.autosaveFile; }
    bool autosavePending() const;

    // Starts the decodes of the cells' photos and releases every other image.
    void refreshImageCache();

signals:
    void changed();

private:
    void onProjectChanged();
    void checkSelection();
    void scheduleAutosave();
    void moveAside(const QString &reason);

    Links m_links;
    CollageImageCache m_cache;
    CollageRandom m_random;
    ProjectPtr m_project;
    std::optional<int> m_selectedSlot;
    std::optional<QString> m_selectedCaption;
    std::vector<ProjectPtr> m_undo;
    std::vector<ProjectPtr> m_redo;
    bool m_restoring = false;
    bool m_restoreStarted = false;
    std::unique_ptr<ClockTimer> m_autosaveTimer;
};

} // namespace tv
