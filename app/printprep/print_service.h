#pragma once

// Print preparation's service: it turns the print page's photos and one
// page set-up into page JPEGs in a run folder (preparePages). Photos the
// host can compose from their plain files go to it with a map of colour
// effects; the rest are pre-rendered here first. A cell
// whose photo is panned, zoomed, turned, styled or printed across its
// natural orientation cannot be composed by the host from the plain file,
// so the app renders it into a JPEG of exactly the cell's pixels, with its
// effects, gamma, border and frame baked in. A rendered cell is kept under
// a key of everything that changes its pixels (the photo's and the frame's
// file stamps among them) and reused by every later run and every copy of
// the same photo; a cell that cannot be rendered falls back to the photo's
// own file.

#include "app/adjust/effect_values.h"
#include "app/core/result.h"
#include "app/model/image_item.h"
#include "app/model/style_preset.h"
#include "app/printprep/cell_renderer.h"
#include "app/printprep/page_composition_job.h"
#include "app/printprep/page_settings.h"
#include "app/printprep/prepared_print.h"
#include "app/printprep/print_look_sources.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class FrameStore;
class MagnetSizeManager;
class PhotoEditStore;
class PrintingChannelClient;
class PrintSourceCache;
class StylePresetService;

inline constexpr const char *kNoImagesCode = "NO_IMAGES";
inline constexpr const char *kPrepareErrorCode = "PREPARE_ERROR";
inline constexpr const char *kAdvPrintErrorCode = "ADV_PRINT_ERROR";
// The direct path's run folders: "print_" and the time, made unique.
inline constexpr const char *kDirectRunFolderMarker = "print_";

// What page building reads besides the print sources and the styles.
struct PageBuildingLinks
{
    FrameStore *frames = nullptr; // none: no frames
    PhotoEditStore *edits = nullptr; // none: no effects, no styles
    std::shared_ptr<const PrintingChannelClient> printing;
    // The magnet size manager once it exists (start-up makes it later).
    std::function<const MagnetSizeManager *()> magnets;
    PrintLookSources *looks = nullptr; // none: no look is pending
    PhotoLookup findPhoto;
    Clock *clock = nullptr; // none: the system's
};

struct PreRenderOutcome
{
    QString imagePath; // what the host composes into the cell
    QString framePath; // empty when the frame is already in the image
    bool temporary = false; // a file pre-rendering made

    friend bool operator==(const PreRenderOutcome &, const PreRenderOutcome &) = default;
};

// One cell's task, fixed when the page is built.
struct PreRenderInputs
{
    ImageItem item;
    int index = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    EffectValues effects;
    StylePreset style = StylePreset::none;
    QString framePath; // empty: no frame
    bool quarterTurn = false;
    double gamma = 1;
    int jpegQuality = 95;
    bool strokeFit = true;
    QString runFolder;
    std::optional<QString> cacheFile; // none when the cell cache is unusable
};

class PrintService : public QObject
{
    Q_OBJECT
public:
    using PreRenderJob = std::function<QCoro::Task<PreRenderOutcome>()>;
    using Progress
        = std::function<void(int done, int total, const QString &label, const std::optional<QString> &detail)>;

    // processors: 0 for this machine's.
    PrintService(PrintSourceCache &sources, StylePresetService &styles, CellRenderer renderer = CellRenderer(),
                 int processors = 0, QObject *parent = nullptr);
    PrintService(PrintSourceCache &sources, StylePresetService &styles, PageBuildingLinks links,
                 CellRenderer renderer = CellRenderer(), int processors = 0, QObject *parent = nullptr);
    ~PrintService() override;

    // The pages of the photos (in page order, with their copies) under the
    // set-up. Never throws: NO_IMAGES, PREPARE_ERROR, GRID_ERROR or
    // PREPARE_SUPERSEDED (isCancelled held at a check). A run that fails
    // leaves no run folder behind.
    QCoro::Task<Result<PreparedPrint>> preparePages(std::vector<ImageItem> photos, Progress progress,
                                                    PrintPageSettings settings, std::function<bool()> isCancelled);
    // The same from print items (one per cell, look sources in place).
    QCoro::Task<Result<PreparedPrint>> buildPages(QString renderKey, std::vector<ImageItem> items, Progress progress,
                                                  PrintPageSettings settings, std::function<bool()> isCancelled);
    static Result<PreparedPrint> supersededResult(const QString &runFolder);

    // The direct path's pages: the same steps without any cache, the
    // photos' own files, everything in one fresh run folder ("print_…"),
    // and the path decision logged. GRID_ERROR when the host could not
    // compose them, ADV_PRINT_ERROR for anything else, PREPARE_SUPERSEDED
    // when isCancelled held at a check; the run folder is gone after any
    // failure.
    QCoro::Task<Result<PreparedPrint>> composeDirectPages(std::vector<ImageItem> photos, Progress progress,
                                                          PrintPageSettings settings,
                                                          std::function<bool()> isCancelled);
    // "[GRID_RULES] path-decision paper={…} layout=RxC …".
    QString pathDecisionLine(const PrintPageSettings &settings) const;

    enum class PageRun { prepared, direct };

    // The long edge of the print copies for this page; 2560 without paper
    // or when the cell cannot be had.
    int sourceEdgeFor(const std::optional<PaperSize> &paper, int rows, int columns, const MarginsMap &margins,
                      int dpi) const;
    QString renderKey(const std::vector<ImageItem> &photos, const PrintPageSettings &settings) const;

    static QString preRenderKey(int cellHeight, int cellWidth, const EffectValues &effects, const QString &framePath,
                                const ImageItem &item, double gamma, int jpegQuality, StylePreset style,
                                bool quarterTurn, bool strokeFit);
    // "prerender_cache" in the private shared temporary folder, made when
    // missing; empty when it cannot be used.
    static QString preRenderCacheFolder();
    static QString preRenderCacheFile(const QString &folder, const QString &key);

    // Never fails: a cell that cannot be rendered is the photo's own file.
    QCoro::Task<PreRenderOutcome> preRenderTask(PreRenderInputs inputs);
    QCoro::Task<Result<QString>> preRenderToFile(PreRenderInputs inputs);
    // Runs the tasks with at most preRenderConcurrency() at once; stops
    // taking tasks once isCancelled says so (running ones finish and count).
    // photos, the photos the tasks read in their order, have their
    // compressed copies made ahead meanwhile: cells that follow one another
    // share a photo, and would otherwise all wait on the making of its copy.
    QCoro::Task<std::map<int, PreRenderOutcome>> runBounded(std::vector<PreRenderJob> tasks, std::vector<int> keys,
                                                            Progress progress, int total,
                                                            std::function<bool()> isCancelled = {},
                                                            QStringList photos = {});

    int preRenderConcurrency() const;
    static int preRenderConcurrencyFor(int processors);

private:
    struct BoundedRun;
    QCoro::Task<Result<PreparedPrint>> buildRun(PageRun mode, QString renderKey, std::vector<ImageItem> items,
                                                Progress progress, PrintPageSettings settings,
                                                std::function<bool()> isCancelled);
    QCoro::Task<> boundedWorker(std::shared_ptr<BoundedRun> run);

    const MagnetSizeManager *magnets() const;

    PrintSourceCache &m_sources;
    StylePresetService &m_styles;
    CellRenderer m_renderer;
    int m_processors;
    PageBuildingLinks m_links;
    NoPendingLooks m_noLooks;
    // Holds the time of the last cache trim for the whole run.
    std::unique_ptr<PageComposer> m_composer;
};

} // namespace tv
