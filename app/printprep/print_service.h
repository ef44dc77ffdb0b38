#pragma once

// Print preparation's service. Built so far: pre-rendering of cells. A cell
// whose photo is panned, zoomed, turned, styled or printed across its
// natural orientation cannot be composed by the host from the plain file,
// so the app renders it into a JPEG of exactly the cell's pixels, with its
// effects, gamma, border and frame baked in. A rendered cell is kept under
// a key of everything that changes its pixels (the photo's and the frame's
// file stamps among them) and reused by every later run and every copy of
// the same photo; a cell that cannot be rendered falls back to the photo's
// own file.

#include "app/adjust/effect_values.h"
#include "app/adjust/style_preset.h"
#include "app/core/result.h"
#include "app/model/image_item.h"
#include "app/printprep/cell_renderer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tv {

class PrintSourceCache;
class StylePresetService;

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

// "none", "cartoon": the name in keys and for the style service.
QString stylePresetName(StylePreset preset);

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
    QCoro::Task<std::map<int, PreRenderOutcome>> runBounded(std::vector<PreRenderJob> tasks, std::vector<int> keys,
                                                            Progress progress, int total,
                                                            std::function<bool()> isCancelled = {});

    int preRenderConcurrency() const;
    static int preRenderConcurrencyFor(int processors);

private:
    struct BoundedRun;
    QCoro::Task<> boundedWorker(std::shared_ptr<BoundedRun> run);

    PrintSourceCache &m_sources;
    StylePresetService &m_styles;
    CellRenderer m_renderer;
    int m_processors;
};

} // namespace tv
