#pragma once

// The app-wide look service: the preset list, one look (a preset and
// camera-raw overrides) per photo, the delayed bake of a look into a JPEG
// of its own and the switch of the photo's path to that file. Previews,
// undo snapshots, batches and print sources come with their own issues;
// until then the preview queue is only kept (never rendered) and the wait
// for running looks completes at once.

#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/notifiers.h"
#include "app/core/result.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/workers/lr_worker_message.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/model/image_item.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tv {

class ImageStore;

// One preset of the library. A rename makes a new object, so the parsed
// settings never outlive the text they came from.
class LrPreset
{
public:
    LrPreset(QString id, QString name, QString xmp)
        : m_id(std::move(id))
        , m_name(std::move(name))
        , m_xmp(std::move(xmp))
    {
    }

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // For an import the file's text exactly as read; for a saved look the
    // text the preset writer made.
    const QString &xmp() const { return m_xmp; }

    // Parsed on first use and kept; a failure is not kept, so the next read
    // parses again.
    Result<DevelopSettings> settings() const;

private:
    QString m_id;
    QString m_name;
    QString m_xmp;
    mutable std::optional<DevelopSettings> m_settings;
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

    bool isBakedOutput(const QString &path) const { return bakedPath && *bakedPath == path; }
    bool isStale() const { return bakedGeneration != generation; }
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
    };

    // One for the run, made by the composition root; linked once its
    // neighbours exist.
    LrLookService() = default;
    explicit LrLookService(Links links);
    ~LrLookService() override;
    void setLinks(Links links);

    // Raised whenever a photo is switched to or from a baked file, or a
    // look is dropped; the home screen redraws its grid on a change.
    qint64 pathRevision() const { return m_pathRevision; }
    // True shows the photos without their looks.
    BoolNotifier &showOriginal() { return m_showOriginal; }
    void toggleShowOriginal() { m_showOriginal.setValue(!m_showOriginal.value()); }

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

    // ---- previews (rendered with their own issue)

    const std::map<QString, int> &previewEdges() const { return m_previewEdges; }
    const std::map<QString, bool> &previewFast() const { return m_previewFast; }
    const std::vector<QString> &previewQueue() const { return m_previewQueue; }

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
    void processPreviewQueue();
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
    bool m_presetsLoaded = false;
    // The library file could not be read and could not be moved aside
    // either: nothing is written over it.
    bool m_presetsFileKept = false;
};

// True when the looks are done (at once while none runs); false when the
// user cancelled or the calling screen is gone.
QCoro::Task<bool> awaitLookProcessing(QWidget *callingScreen, QString title);

} // namespace tv
