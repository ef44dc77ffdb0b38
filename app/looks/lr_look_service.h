#pragma once

// The app-wide look service: the preset list, one look (a preset and
// camera-raw overrides) per photo, the delayed bake of a look into a JPEG
// of its own and the switch of the photo's path to that file; the batches
// that long work runs as, with the undo snapshots a stop rolls back to; the
// preview images shown until a bake is there; and the print-size files
// with a look applied that printing uses instead of waiting for a bake.

#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/notifiers.h"
#include "app/core/result.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/workers/lr_worker_message.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tv {

class ImageStore;

// How many preset texts were parsed, by the thread they were parsed on.
struct PresetParseCounts
{
    int onGuiThread = 0;
    int offGuiThread = 0;
};

// One preset of the library. A rename makes a new object, so the parsed
// settings never outlive the text they came from.
class LrPreset
{
public:
    // Parsed on first use.
    LrPreset(QString id, QString name, QString xmp)
        : m_id(std::move(id))
        , m_name(std::move(name))
        , m_xmp(std::move(xmp))
    {
    }
    // With its text parsed already, off the GUI thread.
    LrPreset(QString id, QString name, QString xmp, Result<DevelopSettings> parsed)
        : m_id(std::move(id))
        , m_name(std::move(name))
        , m_xmp(std::move(xmp))
        , m_parsed(std::move(parsed))
    {
    }
    // Parses the text now, on the calling thread (a worker's).
    static std::shared_ptr<const LrPreset> parsed(QString id, QString name, QString xmp);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // For an import the file's text exactly as read; for a saved look the
    // text the preset writer made.
    const QString &xmp() const { return m_xmp; }
    // The same text and parse under another name.
    std::shared_ptr<const LrPreset> renamed(QString name) const;

    // The text's settings, or why it does not parse. A preset the library
    // made was parsed in a worker; one made otherwise is parsed at the
    // first read, on whatever thread reads it.
    Result<DevelopSettings> settings() const;

    static PresetParseCounts parseCounts();

private:
    QString m_id;
    QString m_name;
    QString m_xmp;
    mutable std::optional<Result<DevelopSettings>> m_parsed;
};

using LrPresetList = std::vector<std::shared_ptr<const LrPreset>>;

// One photo's look. It applies to the photo only while the photo's path is
// its source or its baked file.
struct LookAssignment
{
    QString sourcePath;
    std::optional<QString> presetId;
    LrValues values;
    std::optional<QString> bakedPath;
    // Raised on every change; the baked file (or a settled failure) stands
    // for bakedGeneration.
    qint64 generation = 0;
    qint64 bakedGeneration = -1;
    qint64 previewGeneration = -1;
    std::unique_ptr<ClockTimer> debounceTimer;
    // The last change came from a batch: it is baked on demand only.
    bool batch = false;
    // The generation whose bake failed; the look then counts as settled
    // but its photo does not show it.
    qint64 failedGeneration = -1;

    bool isBakedOutput(const QString &path) const { return bakedPath && *bakedPath == path; }
    bool isStale() const { return bakedGeneration != generation; }
    bool bakeFailed() const { return failedGeneration == generation && !isStale(); }
};

// A photo's look as it was when a snapshot recorded it; no source path:
// the photo had no look.
struct LookSnapshotEntry
{
    std::optional<QString> sourcePath;
    std::optional<QString> presetId;
    LrValues values;
    std::optional<QString> bakedPath;
    bool upToDate = false;
    bool batch = false;

    static LookSnapshotEntry fromAssignment(const LookAssignment *look);
};

// The looks of some photos, in the order they were recorded. While it is
// registered with the service, the baked files it names stay on disk.
struct LookSnapshot
{
    std::vector<std::pair<QString, LookSnapshotEntry>> entries;

    const LookSnapshotEntry *find(const QString &id) const;
};
using LookSnapshotPtr = std::shared_ptr<LookSnapshot>;

// A batch's way to undo its own changes that are not looks when the user
// stops it; compared by identity when the batch ends.
using CancelHandler = std::shared_ptr<const std::function<void()>>;
inline CancelHandler makeCancelHandler(std::function<void()> action)
{
    return std::make_shared<const std::function<void()>>(std::move(action));
}

struct BatchProgress
{
    int done = 0;
    int total = 0;
    bool operator==(const BatchProgress &) const = default;
};

// The preview image a screen shows for a photo while its look is not
// baked; once made, a holder stays for the run.
class PreviewImageHolder : public QObject
{
    Q_OBJECT
public:
    bool hasImage() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    void setImage(QImage image)
    {
        m_image = std::move(image);
        emit changed();
    }
    void clear()
    {
        if (m_image.isNull())
            return;
        m_image = QImage();
        emit changed();
    }

signals:
    void changed();

private:
    QImage m_image;
};

// The explicit white balance of settings: (temperature, tint) when the
// settings name one other than "As Shot" and "Auto" and give a temperature.
struct ExplicitWhiteBalance
{
    double temperature = 0;
    double tint = 0;
};
std::optional<ExplicitWhiteBalance> explicitWhiteBalance(const DevelopSettings &settings);

// A photo id as it may stand in a file name: itself when it holds only
// letters, digits, "-" and "_", else a hash of it. Ids come from saved
// events too, and must never lead out of the folder.
QString lookFileStem(const QString &photoId);

class LrLookService : public QObject
{
    Q_OBJECT
public:
    struct Links
    {
        ImageStore *images = nullptr;
        // Null: nothing is baked (every bake fails).
        LrWorkerPool *workers = nullptr;
        // Null: the system clock.
        Clock *clock = nullptr;
        bool lowResource = false;
        // The slider default of a camera-raw key; empty: 0 for every key.
        std::function<double(const QString &key)> neutralValue {};
        // The application support folder; empty: the platform's.
        QString supportFolder {};
        // The RAW file a developed copy came from; empty: the RAW develop
        // service.
        std::function<std::optional<QString>(const QString &path)> rawSourceOf {};
        // The RAW developed again with a white balance; empty: the RAW
        // develop service.
        std::function<QCoro::Task<std::optional<QString>>(QString raw, double temperature, double tint)> developRaw {};
        // The print-size copy of a photo at a long edge (the photo itself
        // when none can be made), and the note that a file is a print
        // source in its own right; empty: the photo itself, nothing noted.
        std::function<QCoro::Task<QString>(QString path, int edge)> printSizeCopy {};
        std::function<void(const QString &path, int edge)> registerPrintFile {};
        // Where print sources go; empty: "tessavora_lr_print" in the
        // private temporary folder.
        QString printSourceFolder {};
    };

    // One for the run, made by the composition root; linked once its
    // neighbours exist.
    LrLookService() = default;
    explicit LrLookService(Links links);
    ~LrLookService() override;
    void setLinks(Links links);
    // The develop workers the service bakes with (null: none), for the
    // panels that warm their decode cache; and whether the machine is one
    // with little memory, which picks the smaller edges.
    LrWorkerPool *workers() const { return m_links.workers; }
    bool lowResource() const { return m_links.lowResource; }

    // Raised whenever a photo is switched to or from a baked file, or a
    // look is dropped; the home screen redraws its grid on a change.
    qint64 pathRevision() const { return m_pathRevision; }
    // True shows the photos without their looks.
    BoolNotifier &showOriginal() { return m_showOriginal; }
    bool toggleShowOriginal()
    {
        m_showOriginal.setValue(!m_showOriginal.value());
        return m_showOriginal.value();
    }

    // The preset library in its order; only the library changes it.
    const LrPresetList &presets() const { return m_presets; }
    void setPresets(LrPresetList presets);
    // The first preset with that id; none for no id or an id no preset has
    // (a look whose preset was deleted renders without one).
    std::shared_ptr<const LrPreset> presetById(const std::optional<QString> &id) const;

    // ---- the preset library (presets/lr_preset_library.cpp)

    // The library file is read once per run, when first asked for.
    bool presetsLoaded() const { return m_presetsLoaded; }
    QCoro::Task<void> loadPresets();
    QCoro::Task<Result<void>> savePresets();
    // "presets.json" in "lightroom_presets" under the support folder.
    QString presetsFilePath() const;
    QCoro::Task<Result<std::shared_ptr<const LrPreset>>> importPresetXmp(QString xmp, QString fallbackName);
    QCoro::Task<Result<void>> renamePreset(QString id, QString name);
    QCoro::Task<Result<void>> deletePreset(QString id);
    QCoro::Task<Result<std::shared_ptr<const LrPreset>>> createPresetFromPhoto(ImageItem photo, QString name);
    // How many of the photos were done.
    QCoro::Task<int> applyPresetToPhotos(QList<ImageItem> photos, std::shared_ptr<const LrPreset> preset,
                                         QString label);

    // ---- looks

    // The photo's look when it applies to the photo's current path (the
    // given path when the store has no such photo).
    LookAssignment *lookForId(const QString &id, const std::optional<QString> &path = std::nullopt) const;
    LookAssignment *lookFor(const ImageItem &photo) const { return lookForId(photo.id(), photo.path()); }
    // Created when missing; re-targeted when the photo got another file.
    LookAssignment &ensureLook(const ImageItem &photo);

    struct ApplyOptions
    {
        bool preview = true;
        bool interactive = false;
        std::optional<bool> batch {}; // none: more than one photo
    };
    void applyValues(const QList<ImageItem> &photos, const LrValues &values, ApplyOptions options);
    void applyValues(const QList<ImageItem> &photos, const LrValues &values)
    {
        applyValues(photos, values, ApplyOptions {});
    }
    void scheduleBake(const QString &id, LookAssignment &look, std::chrono::milliseconds delay, bool batch,
                      std::optional<int> previewEdge);
    double currentValue(const ImageItem &photo, const QString &key) const;
    bool isNeutralLook(const LookAssignment &look) const;
    int removeLooks(const QList<ImageItem> &photos);
    // Does not notify; its callers do.
    void removeLook(const QString &id);
    void pruneLooks();
    bool isPhotoGone(const QString &id) const;
    bool needsWork(const QString &id, const LookAssignment &look) const;
    int pendingCount();
    bool isBusy();
    bool hasPendingBakes(const QStringList &ids);
    LookAssignment *staleLookFor(const ImageItem &photo) const;
    QString lookSignature(const LookAssignment &look) const;
    QCoro::Task<std::optional<LutInfo>> lutInfoFor(const LookAssignment &look);

    // ---- batches

    // A batch reads batchGeneration when it starts and stops taking photos
    // once it differs; endProcessing is called in every case.
    void beginProcessing(const QString &label, CancelHandler cancel = nullptr);
    void reportProgress(int done, int total);
    void endProcessing(CancelHandler cancel = nullptr);
    // The user's stop: every batch stops, the handlers run and the looks go
    // back to the pending snapshot.
    void cancelProcessing();
    // Every batch stops; what they did stays.
    void abortBatches();
    int runningBatches() const { return m_runningBatches; }
    qint64 batchGeneration() const { return m_batchGeneration; }
    const std::optional<QString> &batchLabel() const { return m_batchLabel; }
    const std::optional<BatchProgress> &batchProgress() const { return m_batchProgress; }
    size_t cancelHandlerCount() const { return m_cancelHandlers.size(); }

    // ---- undo snapshots

    LookSnapshotPtr takeSnapshot(const QList<ImageItem> &photos);
    void recordInSnapshot(LookSnapshot &snapshot, const QString &id);
    void restoreSnapshot(LookSnapshotPtr snapshot);
    void discardSnapshot(const LookSnapshotPtr &snapshot);
    void discardSnapshotWhenIdle();
    // The state before the work going on now; none while idle.
    const LookSnapshotPtr &pendingSnapshot() const { return m_pendingSnapshot; }
    const std::vector<LookSnapshotPtr> &snapshots() const { return m_snapshots; }
    const std::set<QString> &retainedBakedFiles() const { return m_retainedBakedFiles; }

    // ---- previews

    std::map<QString, int> &previewEdges() { return m_previewEdges; }
    std::map<QString, bool> &previewFast() { return m_previewFast; }
    const std::vector<QString> &previewQueue() const { return m_previewQueue; }
    // Moves the photo to the end of the queue and works the queue.
    void queuePreview(const QString &id);
    // The photo's holder, made empty when missing.
    PreviewImageHolder &previewImage(const QString &id);
    PreviewImageHolder *findPreviewImage(const QString &id) const;
    bool previewRunning() const { return m_previewRunning; }
    const std::optional<QString> &previewingId() const { return m_previewingId; }
    const std::vector<QString> &previewOrder() const { return m_previewOrder; }
    // Works the queue one photo at a time; a second call while it runs
    // returns at once.
    QCoro::Task<> processPreviewQueue();
    // Empties the holder 2.5 s later when nothing changed meanwhile: with a
    // generation, the look still is at it; without, the photo has no look.
    void dropPreviewLater(const QString &id, std::optional<qint64> generation);
    void trimPreviews(const QString &id);
    int previewLimit() const { return m_links.lowResource ? 40 : 150; }

    // ---- print sources

    // A JPEG of the print-size copy with the photo's stale look applied;
    // none when the photo's own file already shows its look, the look lies
    // on a developed RAW copy, or the render failed.
    QCoro::Task<std::optional<QString>> printSourceFor(ImageItem photo, int edge);
    bool isRawSourceLook(const LookAssignment &look) const;
    QCoro::Task<> acquirePrintSlot();
    void releasePrintSlot();
    int printBakesRunning() const { return m_printBakesRunning; }
    size_t printSlotWaiterCount() const { return m_printSlotWaiters.size(); }
    // "tessavora_lr_print" in the private temporary folder, made when
    // missing; empty when it cannot be had.
    QString printSourceFolder() const;
    // Completes when no stale look of those photos (all for none) is left
    // and no batch runs.
    using ProgressCallback = std::function<void(int done, int total)>;
    QCoro::Task<> bakePendingLooks(std::optional<QStringList> ids, ProgressCallback progress = {});
    QCoro::Task<> waitWhileBatchesRun(ProgressCallback progress = {});

    // ---- what the waits and the print road count

    QStringList rawStaleIds(const QStringList &ids);
    int staleCount();
    int staleCountOf(const QStringList &ids);
    bool hasAnyStale();
    // Photos whose current look failed to bake: they go on without it.
    int failedBakeCount(const std::optional<QStringList> &ids);
    // The gate before a print preparation: looks on developed RAW copies
    // have no print source and must be baked first.
    bool hasPendingRawLooks(const QStringList &ids);
    void bakePendingRawLooks(const QStringList &ids);
    void startPendingBakes(const QStringList &ids);

    // ---- baking

    int maxConcurrentBakes() const { return m_links.lowResource ? 1 : 2; }
    // True when the photo's look is baked or there is nothing to bake;
    // false when the bake failed (the look then counts as settled).
    QCoro::Task<bool> ensureBaked(QString id);
    // Starts a bake now when the look is stale and none runs for it.
    void bakeIfStale(const QString &id);
    // The file the look is rendered from and the overrides for it: a
    // developed RAW copy gets the preset's explicit white balance by
    // developing the RAW again.
    struct DevelopSource
    {
        QString path;
        LrValues values;
    };
    QCoro::Task<DevelopSource> developSourceFor(QString sourcePath, std::optional<QString> presetId, LrValues values);
    // "lightroom_looks" under the support folder, made when missing.
    Result<QString> bakedLooksFolder() const;
    int bakesRunning() const { return m_bakesRunning; }
    // Whether a bake of the photo's look has been asked for and not ended.
    bool bakeInFlight(const QString &id) const { return m_bakeRequests.contains(id); }

signals:
    void changed();

private:
    QCoro::Task<bool> bakeToFile(QString id, std::shared_ptr<LookAssignment> look);
    QCoro::Task<bool> bakeInSlot(QString id, std::shared_ptr<LookAssignment> look);
    void releaseSlot();
    void settleFailedBake(const std::shared_ptr<LookAssignment> &look, qint64 generation, const QString &sourcePath,
                          const QString &error);
    void releaseBakedFile(const QString &path);
    void notifyChanged();
    void startPreviewQueue();
    void storePreview(const QString &id, const std::shared_ptr<LookAssignment> &look, qint64 generation, QImage image);
    QCoro::Task<> showSourceInPreview(QString id, QString sourcePath);
    QCoro::Task<std::optional<QString>> renderPrintSource(QString out, QString printSource, QString xmp,
                                                          LrValues values, std::optional<LutInfo> lut,
                                                          QString lookSourcePath, int edge);
    bool isPendingRawLook(const QString &id);
    // Made and registered on the first edit after the service was idle.
    LookSnapshot &pendingSnapshotForEdit();
    double neutralOf(const QString &key) const;
    std::optional<QString> currentPathOf(const QString &id) const;
    Clock &clock() const { return m_links.clock ? *m_links.clock : systemClock(); }
    struct PresetBatch;
    QCoro::Task<void> applyPresetLoop(std::shared_ptr<PresetBatch> batch);
    QCoro::Task<void> applyPresetNext(std::shared_ptr<PresetBatch> batch);

    Links m_links;
    qint64 m_pathRevision = 0;
    BoolNotifier m_showOriginal {false};
    LrPresetList m_presets;
    std::map<QString, std::shared_ptr<LookAssignment>> m_looks;
    std::map<QString, std::optional<LutInfo>> m_lutInfoCache;
    std::map<QString, Completion<std::optional<LutInfo>>> m_lutInfoRequests;
    std::vector<QString> m_previewQueue;
    std::map<QString, int> m_previewEdges;
    std::map<QString, bool> m_previewFast;
    std::map<QString, std::shared_ptr<Completion<bool>>> m_bakeRequests;
    int m_bakesRunning = 0;
    std::vector<Completion<bool>> m_bakeSlotWaiters;

    int m_runningBatches = 0;
    qint64 m_batchGeneration = 0;
    std::optional<QString> m_batchLabel;
    std::optional<BatchProgress> m_batchProgress;
    std::vector<CancelHandler> m_cancelHandlers;

    std::vector<LookSnapshotPtr> m_snapshots;
    LookSnapshotPtr m_pendingSnapshot;
    std::set<QString> m_retainedBakedFiles;

    std::map<QString, std::unique_ptr<PreviewImageHolder>> m_previewImages;
    bool m_previewRunning = false;
    std::optional<QString> m_previewingId;
    std::vector<QString> m_previewOrder;
    std::vector<std::unique_ptr<ClockTimer>> m_dropTimers;

    std::map<QString, Completion<std::optional<QString>>> m_printSourceRequests;
    int m_printBakesRunning = 0;
    std::vector<Completion<bool>> m_printSlotWaiters;

    bool m_presetsLoaded = false;
    // Set while the library file is read.
    std::optional<Completion<bool>> m_presetsLoading;
    // The library file could not be read and could not be moved aside
    // either: nothing is written over it.
    bool m_presetsFileKept = false;
};

} // namespace tv
