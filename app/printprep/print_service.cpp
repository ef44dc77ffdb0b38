/*
 * Renders single print cells into JPEG files and runs many such renders side by side. A render
 * reuses a finished cache file when there is one; otherwise it fetches the photo's bytes, applies
 * style and frame, renders, and writes the result from a worker. Whoever asked gets a usable path
 * either way, because a failed render is answered with the photo's own file. The batch runner
 * starts a few workers that draw tasks from one shared record until the tasks run out or the run
 * is cancelled. The service can be deleted during a wait, so a guarded pointer is checked before
 * its members are used again.
 */
#include "app/printprep/print_service.h"

#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/device_tier.h"
#include "app/core/fnv1a63_hex.h"
#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "app/printprep/key_text.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/render_key.h"
#include "platform/app_folders.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

using keytext::boolText;
using keytext::fixed;

// State of one runBounded call, held jointly by its workers. keys runs parallel to tasks: keys[i]
// files the outcome of tasks[i].
struct PrintService::BoundedRun
{
    std::vector<PreRenderJob> tasks;
    std::vector<int> keys;
    Progress progress;
    int total = 0;
    std::function<bool()> isCancelled;
    size_t next = 0;
    int done = 0;
    std::map<int, PreRenderOutcome> outcomes;
};

PrintService::PrintService(PrintSourceCache &sources, StylePresetService &styles, CellRenderer renderer, int processors,
                           QObject *parent)
    : PrintService(sources, styles, PageBuildingLinks(), renderer, processors, parent)
{
}

PrintService::PrintService(PrintSourceCache &sources, StylePresetService &styles, PageBuildingLinks links,
                           CellRenderer renderer, int processors, QObject *parent)
    : QObject(parent)
    , m_sources(sources)
    , m_styles(styles)
    , m_renderer(renderer)
    , m_processors(processors > 0 ? processors : processorCount())
    , m_links(std::move(links))
{
    // Without a printing client m_composer stays null, which is also the case after the
    // constructor that takes no links.
    if (m_links.printing) {
        m_composer = std::make_unique<PageComposer>(*m_links.printing,
                                                    platform::appFolderPath(platform::AppFolder::PublicTemporary),
                                                    m_links.clock ? *m_links.clock : systemClock());
    }
}

PrintService::~PrintService() = default;

// Half the processors, kept between 2 and 4: 1 gives 2, 6 gives 3 and 16 gives 4.
int PrintService::preRenderConcurrencyFor(int processors)
{
    return std::clamp(processors / 2, 2, 4);
}

int PrintService::preRenderConcurrency() const
{
    return preRenderConcurrencyFor(m_processors);
}

// Joins labelled parts into one text and hashes it. Labels, order and number formats all belong to
// the key, so changing one of them leaves the cells cached so far unused. A new input that alters
// the pixels must be added here, or cells rendered without it would be reused.
QString PrintService::preRenderKey(int cellHeight, int cellWidth, const EffectValues &effects, const QString &framePath,
                                   const ImageItem &item, double gamma, int jpegQuality, StylePreset style,
                                   bool quarterTurn, bool strokeFit)
{
    // File stamps, not modification times: a photo or frame replaced under
    // the same name, even with its old time, must not reuse the old cell.
    QString text = u"src="_s + item.path() + u"|mt="_s + FileStamp::of(item.path()).text() + u'|';
    text += u"sc="_s + fixed(item.zoom(), 4) + u'|';
    text += u"ox="_s + fixed(item.panOffset().x(), 3) + u"|oy="_s + fixed(item.panOffset().y(), 3) + u'|';
    text += u"rot="_s + fixed(item.rotation(), 3) + u'|';
    const std::optional<QSizeF> &crop = item.cropFrameSize();
    text += u"vp="_s + (crop ? fixed(crop->width(), 1) : u"n"_s) + u'x' + (crop ? fixed(crop->height(), 1) : u"n"_s)
        + u'|';
    text += u"ft="_s + frameTypeName(item.frameType()) + u"|fp="_s + framePath;
    if (!framePath.isEmpty())
        text += u"|fst="_s + FileStamp::of(framePath).text();
    text += u'|';
    text += u"cw="_s + QString::number(cellWidth) + u"|ch="_s + QString::number(cellHeight) + u"|rl="_s
        + boolText(quarterTurn) + u'|';
    text += u"q="_s + QString::number(jpegQuality) + u"|g="_s + fixed(gamma, 3) + u"|preset="_s + stylePresetName(style)
        + u'|';
    // The fit matters only with a border, so cells without one share a key whatever strokeFit
    // says.
    if (effects.valueOf(EffectType::stroke) > 0)
        text += u"fit="_s + boolText(strokeFit) + u'|';
    // Added only when a frame meets a gamma more than 0.001 away from 1; other cells keep a key
    // without this part.
    if (!framePath.isEmpty() && std::abs(gamma - 1) > 0.001)
        text += u"fgamma=2|"_s;
    // Effects within 0.001 of neutral are left out, so an untouched effect and one set back to
    // neutral give the same key.
    for (EffectType type : allEffectTypes()) {
        const double value = effects.valueOf(type);
        if (std::abs(value - neutralValue(type)) > 0.001)
            text += effectTypeName(type) + u'=' + fixed(value, 3) + u',';
    }
    return fnv1a63Hex(text);
}

// Both folders are ensured on each call, and a failure of either gives the empty string, which
// callers must test before building a file name from it.
QString PrintService::preRenderCacheFolder()
{
    const platform::FolderStatus root = platform::ensureAppFolder(platform::AppFolder::PublicTemporary);
    if (!root.ok())
        return {};
    const QString folder = root.path + u"/prerender_cache"_s;
    return platform::ensurePrivateFolder(folder).ok() ? folder : QString();
}

QString PrintService::preRenderCacheFile(const QString &folder, const QString &key)
{
    return folder + u"/pr_"_s + key + u".jpg"_s;
}

QCoro::Task<Result<QString>> PrintService::preRenderToFile(PreRenderInputs inputs)
{
    // Without a cache file the cell goes into the run folder under its padded index: index 7
    // becomes "prerender_0007.jpg".
    const QString target = inputs.cacheFile
        ? *inputs.cacheFile
        : inputs.runFolder + u"/prerender_"_s + QString::number(inputs.index).rightJustified(4, u'0') + u".jpg"_s;
    // Only renamed files carry the final name, so one that exists is whole.
    if (inputs.cacheFile && QFileInfo(target).isFile())
        co_return ResultSuccess(target);

    // The app being torn down deletes the service while a render waits:
    // the render then ends there, touching none of its members.
    const QPointer<PrintService> self(this);
    const auto gone = [] { return ResultFailure(ExportFailure(u"The print service went while a photo rendered"_s)); };
    QByteArray photo = co_await m_sources.compressedSourceBytes(inputs.item.path());
    if (!self)
        co_return gone();
    if (inputs.style != StylePreset::none) {
        std::optional<QByteArray> styled
            = co_await m_styles.applyStylePreset(true, photo, inputs.item.id(), inputs.style);
        if (!self)
            co_return gone();
        if (styled)
            photo = std::move(*styled);
    }
    std::optional<QByteArray> frame;
    if (!inputs.framePath.isEmpty()) {
        // Read in a worker to keep a slow disk off the GUI thread. The function owns a copy of the
        // path, so it needs nothing from the service.
        auto read = [path = inputs.framePath]() -> std::optional<QByteArray> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return file.readAll();
        };
        Result<std::optional<QByteArray>> read_ = co_await runInWorker(std::move(read));
        if (!self)
            co_return gone();
        if (read_.isSuccess())
            frame = read_.value();
    }

    RenderCellRequest request;
    request.height = inputs.cellHeight;
    request.width = inputs.cellWidth;
    request.cropFrameSize = inputs.item.cropFrameSize();
    request.effects = inputs.effects;
    request.format = OutputFormat::jpeg;
    request.offset = inputs.item.panOffset();
    request.rotation = inputs.item.rotation();
    request.zoom = inputs.item.zoom();
    request.quality = inputs.jpegQuality;
    // This limit is not part of preRenderKey, so changing it does not by itself retire cells
    // already cached.
    request.maxDecodeEdge = 2560;
    request.quarterTurn = inputs.quarterTurn;
    request.photoBytes = std::move(photo);
    request.frameBytes = std::move(frame);
    request.gamma = inputs.gamma;
    request.strokeFit = inputs.strokeFit;
    // Below this wait only the coroutine's own values are used, so no further check of self is
    // needed.
    Result<QByteArray> cell = co_await m_renderer.renderCell(std::move(request));
    if (!cell.isSuccess())
        co_return ResultFailure(cell.failure());

    // Takes copies of the target and the bytes, since it runs on another thread.
    auto write = [target, bytes = cell.value()] { return writeCacheFile(target, bytes); };
    Result<bool> written = co_await runInWorker(std::move(write));
    if (!written.isSuccess() || !written.value())
        co_return ResultFailure(ExportFailure(u"Cannot write "_s + target));
    co_return ResultSuccess(target);
}

QCoro::Task<PreRenderOutcome> PrintService::preRenderTask(PreRenderInputs inputs)
{
    // Copied first, because inputs is moved away in the call and the fallback and the log line
    // still need them.
    const QString id = inputs.item.id();
    const QString photoPath = inputs.item.path();
    const QString framePath = inputs.framePath;
    Result<QString> file = co_await preRenderToFile(std::move(inputs));
    // The frame path is empty here because the frame was handed to the renderer; passing it on
    // would have it drawn twice.
    if (file.isSuccess())
        co_return PreRenderOutcome {file.value(), QString(), true};
    logLine(u"WARNING: Pre-render failed for image "_s + id + u": "_s + file.failure().message + u", using original"_s);
    // The plain photo has no frame in it, so its path goes along for the host to add. The file
    // belongs to the user, hence not temporary.
    co_return PreRenderOutcome {photoPath, framePath, false};
}

// Returns the outcomes by key. After a cancel the map holds only the tasks that ran, so a caller
// must expect missing keys. total is used for progress alone and need not equal the number of
// tasks.
QCoro::Task<std::map<int, PreRenderOutcome>> PrintService::runBounded(std::vector<PreRenderJob> tasks,
                                                                      std::vector<int> keys, Progress progress,
                                                                      int total, std::function<bool()> isCancelled,
                                                                      QStringList photos)
{
    if (tasks.empty())
        co_return std::map<int, PreRenderOutcome> {};
    auto run = std::make_shared<BoundedRun>();
    run->tasks = std::move(tasks);
    run->keys = std::move(keys);
    run->progress = std::move(progress);
    run->total = total;
    run->isCancelled = std::move(isCancelled);
    // No more workers than tasks, so two tasks get two workers even where four are allowed.
    const size_t workers = std::min(size_t(preRenderConcurrency()), run->tasks.size());
    // Half as many copies at once as cells: one copy serves every cell of
    // its photo, so fewer keep ahead of them.
    const QPointer<PrintService> self(this);
    // Four workers give two copies at once; two or three give one, and the lower bound keeps it at
    // one for a single worker.
    if (!photos.isEmpty())
        m_sources.compressAhead(photos, std::max(1, int(workers) / 2));
    std::vector<QCoro::Task<>> running;
    running.reserve(workers);
    // Each worker runs up to its first wait as it is created, so with three workers the first
    // three tasks are under way before the loop below awaits any.
    for (size_t i = 0; i < workers; ++i)
        running.push_back(boundedWorker(run));
    for (QCoro::Task<> &worker : running)
        co_await worker;
    // The service may have gone during the waits, and m_sources is reached through it.
    if (self && !photos.isEmpty())
        m_sources.stopCompressingAhead();
    co_return std::move(run->outcomes);
}

// Works on run alone and touches no member of the service. The shared pointer keeps the record
// alive for as long as a worker needs it.
QCoro::Task<> PrintService::boundedWorker(std::shared_ptr<BoundedRun> run)
{
    // The workers share the counters without locks: they all run on the
    // GUI thread, one step at a time.
    while (run->next < run->tasks.size()) {
        // Asked before a task is taken, so a cancel does not cut short one that has started.
        if (run->isCancelled && run->isCancelled())
            break;
        // Taken and advanced before the wait, so no other worker can draw the same task.
        const size_t index = run->next++;
        // The job stays in run->tasks while its coroutine runs; a lambda's captures live in the
        // job object, so it must not be moved out or erased here.
        PreRenderOutcome outcome = co_await run->tasks[index]();
        // A task without a key still counts towards progress, but its outcome is dropped. If two
        // tasks share a key, the one that finishes last stays.
        if (index < run->keys.size())
            run->outcomes[run->keys[index]] = std::move(outcome);
        ++run->done;
        if (run->progress)
            run->progress(run->done, run->total, u"Preparing images"_s, std::nullopt);
        // Lets the screen draw between cells.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}

} // namespace tv
