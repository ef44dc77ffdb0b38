// PrintService's page building: from the print page's photos to page JPEGs.

#include "app/adjust/photo_edit_store.h"
#include "app/core/fnv1a63_hex.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/frames/frame_store.h"
#include "app/photos/photo_damage.h"
#include "app/printprep/cell_geometry.h"
#include "app/printprep/frame_baking.h"
#include "app/printprep/key_text.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printprep/render_key.h"
#include "platform/app_folders.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The source edge in pixels when no paper is selected or the cell geometry gives none above 0.
constexpr int kDefaultSourceEdge = 2560;
// The types whose tweaks buildRun bakes. A type left out of this list would print with its plain
// frame file, without brightness, saturation or temperature.
constexpr std::array kFrameTypes {FrameType::portrait, FrameType::landscape, FrameType::polaroid, FrameType::strips};

AppFailure prepareError(const QString &text)
{
    return GeneralFailure(tv::tr(u"שגיאה בהכנת ההדפסה: {0}"_s, {text}), QString::fromLatin1(kPrepareErrorCode));
}

AppFailure directPrintError(const QString &text)
{
    return GeneralFailure(tv::tr(u"שגיאה בהדפסה: {0}"_s, {text}), QString::fromLatin1(kAdvPrintErrorCode));
}

// buildRun serves both kinds of run, so its failures pass through here to get the code and wording
// that belong to the run.
AppFailure runError(PrintService::PageRun run, const QString &text)
{
    return run == PrintService::PageRun::direct ? directPrintError(text) : prepareError(text);
}

QString damagedPhotosText(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << fileNameAfterSlash(path);
    return tv::tr(u"הקובץ {0} פגום: לא ניתן לקרוא את התמונה שבו"_s, {names.join(u", "_s)});
}

// One milestone line per step, with the step's own time and the run's.
class TimingLog
{
public:
    TimingLog() { m_start.start(); }
    // With milestones at 120 ms and 200 ms, the second line reads "80ms (total 200ms)".
    void milestone(const QString &label)
    {
        const qint64 total = m_start.elapsed();
        logLine(u"[PREP_TIMING] "_s + QTime::currentTime().toString(u"HH:mm:ss.zzz"_s) + u' ' + label + u' '
                + QString::number(total - m_last) + u"ms (total "_s + QString::number(total) + u"ms)"_s);
        m_last = total;
    }

private:
    QElapsedTimer m_start;
    qint64 m_last = 0;
};

// The page in millimetres and pixels, with the shape of its cells. A square cell leaves both
// cellPortrait and cellLandscape false, which is why quarter turns do not happen there.
struct PageGeometry
{
    bool landscape = false;
    double shortMm = 0;
    double longMm = 0;
    PageJobSetup setup;
    bool cellPortrait = false;
    bool cellLandscape = false;
};

// 100 mm at 300 dpi is 1181.1, so 1181 pixels.
int pixels(double mm, int dpi)
{
    return int(std::round(mm / 25.4 * dpi)); // std::round: halves away from zero
}

// Works out the page first, then the raw cell, then the cell trimmed to the magnet's shape.
// Margins that are too large give a cell of 0 or less, which is returned as it is; buildRun
// refuses it.
PageGeometry pageGeometry(const PrintPageSettings &settings, const PaperSize &paper,
                          const std::optional<MagnetSize> &magnet)
{
    PageGeometry g;
    // The page turns to landscape when the block of magnets is wider than tall. One 20x15 magnet
    // compares 20 with 15.01 and turns the page; 7.5x10 in a 2 x 2 grid compares 15 with 20.01 and
    // does not. The 0.01 keeps a square block upright despite rounding.
    if (magnet && std::isfinite(magnet->widthCm) && std::isfinite(magnet->heightCm))
        g.landscape = magnet->widthCm * settings.columns > magnet->heightCm * settings.rows + 0.01;
    // Sorted into short and long side, so it does not matter which way round the paper was
    // reported.
    g.shortMm = std::min(paper.width, paper.height);
    g.longMm = std::max(paper.width, paper.height);
    PageJobSetup &s = g.setup;
    s.rows = settings.rows;
    s.columns = settings.columns;
    s.dpi = settings.dpi;
    s.jpegQuality = settings.jpegQuality;
    s.showCutGrid = settings.showCutGrid;
    s.cutGridColor = settings.cutGridColor;
    s.cutGridWidthMm = settings.cutGridWidthMm;
    s.pageWidth = pixels(g.landscape ? g.longMm : g.shortMm, settings.dpi);
    s.pageHeight = pixels(g.landscape ? g.shortMm : g.longMm, settings.dpi);
    const MarginsMap margins = settings.marginsMap();
    s.marginLeft = pixels(marginOf(margins, u"left"_s), settings.dpi);
    s.marginRight = pixels(marginOf(margins, u"right"_s), settings.dpi);
    s.marginTop = pixels(marginOf(margins, u"top"_s), settings.dpi);
    s.marginBottom = pixels(marginOf(margins, u"bottom"_s), settings.dpi);
    // Integer division drops the remainder, so the cells together can be a few pixels smaller than
    // the printable area.
    s.cellWidth = (s.pageWidth - s.marginLeft - s.marginRight) / std::max(settings.columns, 1);
    s.cellHeight = (s.pageHeight - s.marginTop - s.marginBottom) / std::max(settings.rows, 1);
    if (magnet && magnet->widthCm > 0 && magnet->heightCm > 0 && s.cellHeight > 0) {
        const bool cellWide = s.cellWidth > s.cellHeight;
        const bool magnetWide = magnet->widthCm >= magnet->heightCm;
        double r = magnet->widthCm / magnet->heightCm;
        // The magnet is turned to lie the way the cell lies before the two shapes are compared.
        if (cellWide != magnetWide)
            r = 1 / r;
        const double c = double(s.cellWidth) / s.cellHeight;
        // Trims one side only, and only when the ratios differ by more than 0.05. A 1200 x 1000
        // cell with a 7.5x10 magnet has c = 1.2 and a turned r of 1.333, so the height shrinks to
        // 900. The ratio is recorded only when a side was trimmed.
        if (std::abs(r - c) > 0.05) {
            if (r < c)
                s.cellWidth = int(std::round(s.cellHeight * r));
            else
                s.cellHeight = int(std::round(s.cellWidth / r));
            s.magnetAspectRatio = r;
        }
    }
    g.cellPortrait = s.cellWidth < s.cellHeight;
    g.cellLandscape = s.cellHeight < s.cellWidth;
    return g;
}

// The host's effect keys for a photo it composes from its own file.
std::map<QString, double> nativeEffects(const EffectValues &effects, const ImageItem &item, bool quarterTurn,
                                        const PageJobSetup &setup, bool strokeFit, double gamma)
{
    std::map<QString, double> map;
    if (effects.hasEffects()) {
        const auto value = [&](EffectType type) { return effects.valueOf(type); };
        map[u"brightness"_s] = value(EffectType::brightness);
        map[u"contrast"_s] = value(EffectType::contrast);
        map[u"saturation"_s] = value(EffectType::saturation);
        // Exposure is the one value rescaled here, from -100..100 to 0..1, so a neutral 0 is sent
        // as 0.5.
        map[u"exposure"_s] = (std::clamp(value(EffectType::exposure), -100.0, 100.0) + 100) / 200;
        map[u"grayscale"_s] = value(EffectType::grayscale);
        map[u"temperature"_s] = value(EffectType::temperature);
        map[u"wbTint"_s] = value(EffectType::wbTint);
        map[u"sharpness"_s] = value(EffectType::sharpness);
        map[u"shadow"_s] = value(EffectType::shadow);
        map[u"highlight"_s] = value(EffectType::highlight);
        const double stroke = value(EffectType::stroke);
        map[u"stroke"_s] = stroke;
        map[u"strokeExternal"_s] = 1.0;
        // The fallback is 0xFFFFFFFF; a double holds every 32-bit value exactly, so a colour
        // survives the number-only map.
        map[u"strokeColor"_s] = effects.storedValue(EffectType::strokeColor).value_or(4294967295.0);
        if (stroke > 0)
            map[u"strokeFit"_s] = strokeFit ? 1.0 : 0.0;
        // For a quarter turn the photo's width runs along the cell's height, so the sides are
        // swapped before they are compared with the crop.
        const double a = quarterTurn ? setup.cellHeight : setup.cellWidth;
        const double b = quarterTurn ? setup.cellWidth : setup.cellHeight;
        const std::optional<QSizeF> &crop = item.cropFrameSize();
        // The scale is how much larger the cell is than the crop frame, taking the tighter side: a
        // 900 x 1200 cell over a 300 x 400 crop gives 3. Without a crop both sides are measured
        // against 270 and averaged, so 810 x 1080 gives 3.5.
        map[u"strokeScale"_s] = crop && crop->width() > 0 && crop->height() > 0
            ? std::min(a / crop->width(), b / crop->height())
            : std::clamp((a / 270 + b / 270) / 2, 0.1, 100.0);
    }
    // Kept outside the effects block because gamma belongs to the page and must also reach photos
    // that have no effects.
    if (std::abs(gamma - 1) > 0.001)
        map[u"gamma"_s] = gamma;
    return map;
}

// Each photo as many times as its copies, each with one copy, in order.
std::vector<ImageItem> onePerCopy(const std::vector<ImageItem> &photos)
{
    std::vector<ImageItem> items;
    ImageItem::Changes one;
    one.duplicateCount = 1;
    for (const ImageItem &photo : photos) {
        for (int copy = 0; copy < photo.duplicateCount(); ++copy)
            items.push_back(photo.copyWith(one));
    }
    return items;
}

// The host cannot apply these to a plain file, so such photos are
// pre-rendered rather than printed without them.
bool needsAppColour(const EffectValues &effects)
{
    return effects.isNonNeutral(EffectType::hue) || effects.isNonNeutral(EffectType::blur)
        || effects.isNonNeutral(EffectType::vignette);
}

// An empty result means the folder could not be set up. Callers read it as "no cache" and write
// into the run folder instead, so a cache problem does not stop a print.
QString usableCacheFolder(const QString &root, const char *name)
{
    const QString folder = root + u'/' + QLatin1StringView(name);
    return platform::ensurePrivateFolder(folder).ok() ? folder : QString();
}

// The empty check matters: QDir reads an empty path as the current directory, which would then be
// deleted.
void removeFolder(const QString &folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

// Gives the path of the frame with its tweaks applied, or nothing when baking failed. With a cache
// folder the result is kept for later runs; without one it goes into the run folder and lives as
// long as that does.
QCoro::Task<std::optional<QString>> bakeFrame(FrameType type, const QString &file, double b, double s, double t,
                                              const QString &frameCache, const QString &runFolder)
{
    const QString key = frameTypeName(type);
    QString target;
    if (!frameCache.isEmpty()) {
        // The tweaks and the frame file's stamp are part of the name, so a changed tweak or a
        // replaced frame file leads to a new file and an old one is not picked up by mistake.
        // Tweaks that agree to 4 decimals share one file.
        const QString text = key + u'|' + keytext::fixed(b, 4) + u'|' + keytext::fixed(s, 4) + u'|'
            + keytext::fixed(t, 4) + u'|' + FileStamp::of(file).text();
        target = frameCache + u"/fb_"_s + fnv1a63Hex(text) + u".png"_s;
        // Written under a temporary name and renamed: one that exists is whole.
        if (QFileInfo(target).isFile())
            co_return target;
    } else {
        // The type alone is enough for a name here, as a run bakes each type at most once.
        target = runFolder + u"/frame_baked_"_s + key + u".png"_s;
    }
    // Everything is captured by value because the job runs in a worker. It returns an empty string
    // for success and an error text otherwise, which is merged below with a failure of the worker
    // itself.
    auto job = [file, target, matrix = frameTweakMatrix(b, s, t)]() -> QString {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return u"cannot read "_s + file;
        if (!writeCacheFile(target, bakeColorMatrixJob(in.readAll(), matrix)))
            return u"cannot write "_s + target;
        return {};
    };
    Result<QString> baked = co_await runInWorker(std::move(job));
    const QString error = baked.isSuccess() ? baked.value() : baked.failure().message;
    // Even a zero-length timer resumes through the event loop, so other events get a turn between
    // two frames.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!error.isEmpty()) {
        logLine(u"BG_PREPARER: Frame baking failed for "_s + key + u": "_s + error);
        // buildRun then falls back to the untouched frame file, so the photo keeps its frame and
        // loses only the tweaks.
        co_return std::nullopt;
    }
    co_return target;
}

} // namespace

// Null when no link is set or the link itself has no manager; callers must handle both as "no
// magnet size".
const MagnetSizeManager *PrintService::magnets() const
{
    return m_links.magnets ? m_links.magnets() : nullptr;
}

// preparePages, composeDirectPages and buildRun call this with the same settings, so the looks and
// the print-size copies are asked for at one edge. Passing different rows, columns or margins in
// one of them would break that match.
int PrintService::sourceEdgeFor(const std::optional<PaperSize> &paper, int rows, int columns, const MarginsMap &margins,
                                int dpi) const
{
    if (!paper)
        return kDefaultSourceEdge;
    const int edge = printCellGeometry(columns, margins, *paper, dpi, rows, magnets()).sourceEdge;
    return edge > 0 ? edge : kDefaultSourceEdge;
}

// Collects the state that decides how the pages look: each photo's placement, effects, style and
// frame, plus the page settings, stroke fit and magnet size. It reads the live stores, so the key
// describes the moment of the call. A new setting that changes the printed page has to be added
// here, or two different states would share a key.
QString PrintService::renderKey(const std::vector<ImageItem> &photos, const PrintPageSettings &settings) const
{
    const PrintLookSources &looks = m_links.looks ? *m_links.looks : static_cast<const PrintLookSources &>(m_noLooks);
    std::vector<RenderKeyPhoto> keyed;
    keyed.reserve(photos.size());
    for (const ImageItem &item : photos) {
        RenderKeyPhoto p;
        p.id = item.id();
        p.duplicateCount = item.duplicateCount();
        p.hasFrame = item.frameType() != FrameType::none;
        p.frameFileKey = frameTypeName(item.frameType());
        p.zoom = item.zoom();
        p.panX = item.panOffset().x();
        p.panY = item.panOffset().y();
        p.rotation = item.rotation();
        p.path = item.path();
        // For a stale look the photo's path alone does not tell which look will be printed, so the
        // look's signature goes in beside it.
        p.staleLookSignature = looks.staleLookSignature(item.id());
        p.orientation = imageOrientationName(item.orientation());
        p.cropFrameSize = item.cropFrameSize();
        p.cropLocked = item.cropLocked();
        if (p.hasFrame && m_links.frames) {
            p.frame.filePath = m_links.frames->frameFileFor(item.frameType()).value_or(QString());
            // The stamp makes the key change when the frame file is replaced under the same path.
            if (!p.frame.filePath.isEmpty())
                p.frame.stamp = FileStamp::of(p.frame.filePath);
            p.frame.brightness = m_links.frames->brightnessFor(item.frameType());
            p.frame.saturation = m_links.frames->saturationFor(item.frameType());
            p.frame.temperature = m_links.frames->temperatureFor(item.frameType());
        }
        if (m_links.edits) {
            const EffectValues effects = m_links.edits->effectsFor(item.id());
            for (const auto &[type, value] : effects.entries())
                p.setEffect(effectTypeName(type), value);
            const StylePreset style = m_links.edits->stylePresetOf(item.id());
            if (style != StylePreset::none)
                p.stylePreset = stylePresetName(style);
        }
        keyed.push_back(std::move(p));
    }
    RenderKeySetup setup;
    setup.page = settings;
    // The default without an edit store must stay the same as in buildRun, or the key would
    // describe another page than the one built.
    setup.strokeFit = m_links.edits ? m_links.edits->strokeFit().value() : true;
    if (const MagnetSizeManager *manager = magnets())
        setup.magnet = manager->currentSize();
    // The tv:: is needed: inside the class the plain name finds this member and hides the free
    // function.
    return tv::renderKey(keyed, setup);
}

// Being replaced by a newer state has a code of its own, so callers can tell it from a real
// failure. The run folder goes first, as nobody will use its pages.
Result<PreparedPrint> PrintService::supersededResult(const QString &runFolder)
{
    removeFolder(runFolder);
    return ResultFailure(
        GeneralFailure(u"Preparation superseded by a newer state"_s, QString::fromLatin1(kPrepareSupersededCode)));
}

// Swaps in the look renders, spreads the photos into copies, takes the key and builds the pages.
// The arguments are passed by value because the coroutine outlives the caller's expression while
// it waits. An exception on the way becomes a prepare error, so callers have only the Result to
// check.
QCoro::Task<Result<PreparedPrint>> PrintService::preparePages(std::vector<ImageItem> photos, Progress progress,
                                                              PrintPageSettings settings,
                                                              std::function<bool()> isCancelled)
{
    try {
        QElapsedTimer elapsed;
        elapsed.start();
        const int edge
            = sourceEdgeFor(settings.paper, settings.rows, settings.columns, settings.marginsMap(), settings.dpi);
        PrintLookSources &looks = m_links.looks ? *m_links.looks : m_noLooks;
        Result<std::vector<ImageItem>> looked
            = co_await applyLooksToSources(photos, edge, progress, looks, m_links.findPhoto);
        if (!looked.isSuccess())
            co_return ResultFailure(prepareError(looked.failure().message));

        std::vector<ImageItem> items = onePerCopy(looked.value());
        if (items.empty())
            co_return ResultFailure(GeneralFailure(tv::tr(u"אין תמונות להכנה"_s), QString::fromLatin1(kNoImagesCode)));

        // Made from the photos as passed in, not from items: the key counts copies by itself, and
        // items may carry the paths of look renders.
        const QString key = renderKey(photos, settings);
        logLine(u"[PREP_TIMING] edited print sources "_s + QString::number(elapsed.elapsed()) + u"ms"_s);
        co_return co_await buildPages(key, std::move(items), std::move(progress), std::move(settings),
                                      std::move(isCancelled));
    } catch (const std::exception &error) {
        co_return ResultFailure(prepareError(QString::fromUtf8(error.what())));
    }
}

// Builds one log line and decides nothing: the decision text is fixed, and margins or a two-cell
// layout only add to the listed reasons.
QString PrintService::pathDecisionLine(const PrintPageSettings &settings) const
{
    const MarginsMap margins = settings.marginsMap();
    bool marginsNonZero = false;
    for (const QString &side : {u"top"_s, u"right"_s, u"bottom"_s, u"left"_s})
        marginsNonZero = marginsNonZero || marginOf(margins, side) > 0;
    QStringList reasons {u"not-macOS"_s};
    if (marginsNonZero)
        reasons << u"per-edge-margins"_s;
    if (settings.rows == 1 && settings.columns == 2)
        reasons << u"1x2-layout"_s;
    if (settings.rows == 2 && settings.columns == 1)
        reasons << u"2x1-layout"_s;
    const auto flag = [](bool value) { return value ? u"true"_s : u"false"_s; };
    QString paper = u"{id=null name=null nullxnullmm}"_s;
    if (settings.paper) {
        paper = u"{id="_s + settings.paper->id + u" name="_s + settings.paper->name + u' '
            + QString::number(settings.paper->width) + u'x' + QString::number(settings.paper->height) + u"mm}"_s;
    }
    QString magnet = u"{id=null name=null nullxnullcm square=false}"_s;
    if (const MagnetSizeManager *manager = magnets()) {
        const MagnetSize size = manager->currentSize();
        // The sides count as equal when they differ by less than 0.01 cm.
        magnet = u"{id="_s + size.id + u" name="_s + size.name + u' ' + cmText(size.widthCm) + u'x'
            + cmText(size.heightCm) + u"cm square="_s + flag(std::abs(size.widthCm - size.heightCm) < 0.01) + u'}';
    }
    return u"[GRID_RULES] path-decision paper="_s + paper + u" layout="_s + QString::number(settings.rows) + u'x'
        + QString::number(settings.columns) + u" marginsNonZero="_s + flag(marginsNonZero) + u" dpi="_s
        + QString::number(settings.dpi) + u" magnet="_s + magnet + u" decision=in-app-grid reason="_s
        + reasons.join(u',');
}

// Follows the same steps as preparePages, with two differences: failures carry the direct-print
// code, and the key stays empty because the run neither reads nor fills the caches.
QCoro::Task<Result<PreparedPrint>> PrintService::composeDirectPages(std::vector<ImageItem> photos, Progress progress,
                                                                    PrintPageSettings settings,
                                                                    std::function<bool()> isCancelled)
{
    try {
        const int edge
            = sourceEdgeFor(settings.paper, settings.rows, settings.columns, settings.marginsMap(), settings.dpi);
        PrintLookSources &looks = m_links.looks ? *m_links.looks : m_noLooks;
        Result<std::vector<ImageItem>> looked
            = co_await applyLooksToSources(photos, edge, progress, looks, m_links.findPhoto);
        if (!looked.isSuccess())
            co_return ResultFailure(directPrintError(looked.failure().message));
        std::vector<ImageItem> items = onePerCopy(looked.value());
        if (items.empty())
            co_return ResultFailure(GeneralFailure(tv::tr(u"אין תמונות להכנה"_s), QString::fromLatin1(kNoImagesCode)));
        logLine(pathDecisionLine(settings));
        co_return co_await buildRun(PageRun::direct, QString(), std::move(items), std::move(progress),
                                    std::move(settings), std::move(isCancelled));
    } catch (const std::exception &error) {
        co_return ResultFailure(directPrintError(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<Result<PreparedPrint>> PrintService::buildPages(QString key, std::vector<ImageItem> items,
                                                            Progress progress, PrintPageSettings settings,
                                                            std::function<bool()> isCancelled)
{
    co_return co_await buildRun(PageRun::prepared, std::move(key), std::move(items), std::move(progress),
                                std::move(settings), std::move(isCancelled));
}

// Builds the pages of either kind of run: bake tweaked frames, pre-render the photos the host
// cannot compose alone, find print-size copies for the rest, check the remaining originals, then
// hand all cells to the composer. Cells, frames and flags are kept in vectors indexed by item, and
// that order is the order on the pages.
QCoro::Task<Result<PreparedPrint>> PrintService::buildRun(PageRun mode, QString key, std::vector<ImageItem> items,
                                                          Progress progress, PrintPageSettings settings,
                                                          std::function<bool()> isCancelled)
{
    const bool direct = mode == PageRun::direct;
    TimingLog timing;
    // These checks come before the run folder is made, so they can return without removing
    // anything.
    if (!settings.paper)
        co_return ResultFailure(runError(mode, u"no paper selected"_s));
    if (settings.rows <= 0 || settings.columns <= 0)
        co_return ResultFailure(runError(mode, u"no cells on the page"_s));
    if (!m_composer)
        co_return ResultFailure(runError(mode, u"no printing channel"_s));
    const MagnetSizeManager *manager = magnets();
    // Copied before the first wait, so a magnet change during the run cannot alter its geometry
    // halfway.
    const std::optional<MagnetSize> magnet = manager ? std::optional(manager->currentSize()) : std::nullopt;
    const PageGeometry geometry = pageGeometry(settings, *settings.paper, magnet);
    const PageJobSetup &setup = geometry.setup;
    if (setup.cellWidth <= 0 || setup.cellHeight <= 0)
        co_return ResultFailure(runError(mode, u"the margins leave no room for the cells"_s));
    const bool strokeFit = m_links.edits ? m_links.edits->strokeFit().value() : true;

    const QString root = platform::appFolderPath(platform::AppFolder::PublicTemporary);
    // The marker tells direct and prepared runs apart, and the time in milliseconds goes into the
    // folder's name.
    const platform::FolderStatus run
        = platform::makeJobFolder(platform::AppFolder::PublicTemporary,
                                  QLatin1StringView(direct ? kDirectRunFolderMarker : kRunFolderMarker)
                                      + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_');
    if (!run.ok())
        co_return ResultFailure(runError(mode, run.error));
    const QString runFolder = run.path;
    // Whatever ends the run without a result takes its folder with it.
    auto failed = [&](AppFailure failure) -> Result<PreparedPrint> {
        removeFolder(runFolder);
        return ResultFailure(std::move(failure));
    };

    try {
        // The direct path keeps everything it writes in its own run folder.
        const QString frameCache = direct ? QString() : usableCacheFolder(root, kFrameCacheFolder);
        const QString preRenderCache = direct ? QString() : usableCacheFolder(root, kPreRenderCacheFolder);

        std::map<FrameType, QString> bakedFrames;
        if (m_links.frames) {
            for (FrameType type : kFrameTypes) {
                const QString file = m_links.frames->frameFileFor(type).value_or(QString());
                const double b = m_links.frames->brightnessFor(type);
                const double s = m_links.frames->saturationFor(type);
                const double t = m_links.frames->temperatureFor(type);
                // A frame without tweaks is used from its own file and needs no baked copy.
                if (file.isEmpty() || (b == 0 && s == 0 && t == 0))
                    continue;
                if (std::optional<QString> baked = co_await bakeFrame(type, file, b, s, t, frameCache, runFolder))
                    bakedFrames[type] = *baked;
            }
        }

        const int itemCount = int(items.size());
        if (progress)
            progress(0, itemCount, u"Preparing images"_s, std::nullopt);
        std::vector<PageCell> cells(items.size());
        std::vector<QString> itemFrames(items.size());
        std::vector<PreRenderJob> tasks;
        std::vector<int> taskItems;
        QStringList taskPhotos;
        // firstWithCacheFile maps a cache file to the first item that renders it; sharesOutcomeOf
        // maps each later item with the same file to that first one.
        std::map<QString, int> firstWithCacheFile;
        std::map<int, int> sharesOutcomeOf;
        for (int i = 0; i < itemCount; ++i) {
            const ImageItem &item = items[size_t(i)];
            const EffectValues effects = m_links.edits ? m_links.edits->effectsFor(item.id()) : EffectValues();
            const StylePreset style = m_links.edits ? m_links.edits->stylePresetOf(item.id()) : StylePreset::none;
            QString framePath;
            if (auto baked = bakedFrames.find(item.frameType()); baked != bakedFrames.end())
                framePath = baked->second;
            else if (m_links.frames && item.frameType() != FrameType::none)
                framePath = m_links.frames->frameFileFor(item.frameType()).value_or(QString());
            itemFrames[size_t(i)] = framePath;

            // Pan and zoom are compared exactly, while a rotation of up to 0.01 still counts as
            // none.
            const bool transformed
                = item.panOffset() != QPointF(0, 0) || item.zoom() != 1.0 || std::abs(item.rotation()) > 0.01;
            // A photo is turned when it lies across its cell, such as a landscape photo in a
            // portrait cell.
            const bool quarterTurn = (geometry.cellPortrait && item.orientation() == ImageOrientation::landscape)
                || (geometry.cellLandscape && item.orientation() == ImageOrientation::portrait);
            // Only a photo with no style, no transform, its natural orientation and no app-only
            // colour is left to the host, which gets its effects as a map. Anything else is
            // rendered into a finished cell first.
            if (style == StylePreset::none && !transformed && item.orientation() == item.naturalOrientation()
                && !needsAppColour(effects)) {
                cells[size_t(i)].effects = nativeEffects(effects, item, quarterTurn, setup, strokeFit, settings.gamma);
                continue;
            }
            PreRenderInputs inputs;
            inputs.item = item;
            inputs.index = i;
            inputs.cellWidth = setup.cellWidth;
            inputs.cellHeight = setup.cellHeight;
            inputs.effects = effects;
            inputs.style = style;
            inputs.framePath = framePath;
            inputs.quarterTurn = quarterTurn;
            inputs.gamma = settings.gamma;
            inputs.jpegQuality = settings.jpegQuality;
            inputs.strokeFit = strokeFit;
            inputs.runFolder = runFolder;
            if (!preRenderCache.isEmpty()) {
                const QString file = preRenderCacheFile(
                    preRenderCache,
                    preRenderKey(setup.cellHeight, setup.cellWidth, effects, framePath, item, settings.gamma,
                                 settings.jpegQuality, style, quarterTurn, strokeFit));
                inputs.cacheFile = file;
                // With a cache, equal items are rendered once: of three identical copies the first
                // gets a task and the other two take over its outcome. It also keeps two tasks
                // from writing the same file. Without a cache folder every copy gets its own task.
                if (auto earlier = firstWithCacheFile.find(file); earlier != firstWithCacheFile.end()) {
                    sharesOutcomeOf[i] = earlier->second;
                    continue;
                }
                firstWithCacheFile[file] = i;
            }
            // The inputs are captured by value, since the task runs after this loop pass has
            // ended. The three lists grow together so that position n in each means the same task.
            tasks.push_back([this, inputs]() { return preRenderTask(inputs); });
            taskItems.push_back(i);
            taskPhotos.push_back(item.path());
        }
        timing.milestone(u"frames + setup"_s);
        const size_t taskCount = tasks.size();
        std::map<int, PreRenderOutcome> outcomes
            = co_await runBounded(std::move(tasks), taskItems, progress, itemCount, isCancelled, taskPhotos);
        // If the first item has no outcome, those that share it get none either and are handled
        // below like photos that were not pre-rendered.
        for (const auto &[item, first] : sharesOutcomeOf) {
            if (auto found = outcomes.find(first); found != outcomes.end())
                outcomes[item] = found->second;
        }
        timing.milestone(u"pre-render "_s + QString::number(taskCount) + u" cropped/zoomed photos"_s);
        // Checked here because pre-rendering can take long; the outcomes may be incomplete after a
        // cancel and must not reach the pages.
        if (isCancelled && isCancelled())
            co_return supersededResult(runFolder);

        const int sourceEdge
            = sourceEdgeFor(settings.paper, settings.rows, settings.columns, settings.marginsMap(), settings.dpi);
        QStringList preRendered;
        std::vector<bool> missing(items.size(), false);
        QStringList missingPaths;
        for (int i = 0; i < itemCount; ++i) {
            PageCell &cell = cells[size_t(i)];
            // A pre-rendered item takes both paths from its outcome, since the task decides
            // whether a frame is still to be drawn over the image.
            if (auto outcome = outcomes.find(i); outcome != outcomes.end()) {
                cell.imagePath = outcome->second.imagePath;
                cell.framePath = outcome->second.framePath;
                if (outcome->second.temporary)
                    preRendered << cell.imagePath;
                continue;
            }
            cell.framePath = itemFrames[size_t(i)];
            // A direct run uses the photo's own file and skips the shared copies, so nothing is
            // ever marked missing for it.
            if (direct) {
                cell.imagePath = items[size_t(i)].path();
            } else if (std::optional<QString> source
                       = m_sources.cachedSourcePath(items[size_t(i)].path(), sourceEdge)) {
                cell.imagePath = *source;
            } else {
                missing[size_t(i)] = true;
                // Copies of one photo share a path, so it is requested and counted once.
                if (!missingPaths.contains(items[size_t(i)].path()))
                    missingPaths << items[size_t(i)].path();
            }
        }
        const int missingCount = int(missingPaths.size());
        // Up to this many copies are waited for. With 30 missing, a run with the native resizer
        // waits for them, while one without it goes on with the originals and lets the copies be
        // made for a later run.
        const int waitLimit = m_sources.nativeResizerAvailable() ? 600 : 24;
        if (missingCount > 0 && missingCount <= waitLimit) {
            if (progress)
                progress(0, missingCount, u"Preparing sources"_s, std::nullopt);
            std::vector<QCoro::Task<QString>> requests;
            requests.reserve(missingPaths.size());
            // QCoro tasks start when they are created, so all requests are under way before the
            // first one is awaited. The progress below counts them in request order, whichever
            // finishes first.
            for (const QString &path : std::as_const(missingPaths))
                requests.push_back(m_sources.request(path, sourceEdge));
            int completed = 0;
            for (QCoro::Task<QString> &request : requests) {
                co_await request;
                if (progress)
                    progress(++completed, missingCount, u"Preparing sources"_s, std::nullopt);
            }
            for (int i = 0; i < itemCount; ++i) {
                if (!missing[size_t(i)])
                    continue;
                // The cache is asked again because the awaited result is not used. A copy that
                // could not be made leaves the cell's path empty.
                if (std::optional<QString> source = m_sources.cachedSourcePath(items[size_t(i)].path(), sourceEdge))
                    cells[size_t(i)].imagePath = *source;
            }
        } else if (missingCount > 0) {
            m_sources.prefetch(missingPaths, sourceEdge);
        }
        timing.milestone(u"print-size copies ("_s + QString::number(missingCount) + u" not ready yet)"_s);
        // The original file fills each cell that is still empty, whether its copy failed or was
        // only prefetched.
        for (int i = 0; i < itemCount; ++i) {
            if (cells[size_t(i)].imagePath.isEmpty())
                cells[size_t(i)].imagePath = items[size_t(i)].path();
        }

        // A photo whose pixels do not decode is named now, in the user's
        // language, before the composer fails on it in its own words. A
        // print-size copy or a pre-rendered cell was decoded already.
        QStringList unchecked;
        for (int i = 0; i < itemCount; ++i) {
            if (cells[size_t(i)].imagePath == items[size_t(i)].path())
                unchecked << items[size_t(i)].path();
        }
        if (!unchecked.isEmpty()) {
            const QStringList damaged = co_await photosThatDoNotDecode(unchecked);
            if (!damaged.isEmpty())
                co_return failed(runError(mode, damagedPhotosText(damaged)));
        }

        // Rounds up, so 7 photos at 4 per page make 2 pages and the last one is partly empty.
        const int perPage = setup.perPage();
        const int pageCount = (itemCount + perPage - 1) / perPage;
        QStringList pages;
        // The padded number keeps the names in page order when they are sorted: page_002 comes
        // before page_010.
        for (int p = 0; p < pageCount; ++p)
            pages << runFolder + u"/page_"_s + QString::number(p).rightJustified(3, u'0') + u".jpg"_s;

        PageJobInput job;
        job.setup = setup;
        job.cells = std::move(cells);
        job.outputPaths = pages;
        // The composer's progress has no fourth value, so an empty one is passed on. The check is
        // needed because progress may be an empty function.
        job.progress = [progress](int done, int total, const QString &label) {
            if (progress)
                progress(done, total, label, std::nullopt);
        };
        job.isCancelled = isCancelled;
        // Holding timing by reference works because this coroutine waits for composePages, so
        // timing is still alive when the composer reports.
        job.milestone = [&timing](const QString &label) { timing.milestone(label); };
        job.preRenderCacheUsable = !preRenderCache.isEmpty();
        job.frameCacheUsable = !frameCache.isEmpty();
        job.usePageCache = !direct;
        job.sendThreads = !direct;
        Result<PageJobOutcome> composed = co_await m_composer->composePages(std::move(job));
        if (!composed.isSuccess()) {
            // A cancel noticed inside the composer ends the same way as one noticed above; other
            // failures keep the composer's own code and text.
            if (composed.failure().code == QString::fromLatin1(kPrepareSupersededCode))
                co_return supersededResult(runFolder);
            co_return failed(composed.failure());
        }

        timing.milestone(u"pages built"_s);
        logLine(u"BG_PREPARER: preparation complete — "_s + QString::number(pageCount) + u" pages, "_s
                + QString::number(preRendered.size()) + u" pre-rendered"_s);
        PreparedPrint result;
        result.renderKey = key;
        result.pages = pages;
        result.landscape = geometry.landscape;
        result.paperShortMm = geometry.shortMm;
        result.paperLongMm = geometry.longMm;
        result.rows = settings.rows;
        result.columns = settings.columns;
        // Lists only files that belong to this run. A path inside a cache folder is left out
        // because later runs may use that file, and a path shared by several cells is listed once.
        for (const QString &path : std::as_const(preRendered)) {
            if (!path.contains(QLatin1StringView(kPreRenderCacheFolder)) && !result.tempFiles.contains(path))
                result.tempFiles << path;
        }
        for (const auto &[type, path] : bakedFrames) {
            if (!path.contains(QLatin1StringView(kFrameCacheFolder)))
                result.tempFiles << path;
        }
        result.warnings = composed.value().warnings;
        result.degraded = composed.value().degraded;
        // On success the run folder stays, as the pages in the result lie in it.
        co_return ResultSuccess(std::move(result));
    } catch (const std::exception &error) {
        co_return failed(runError(mode, QString::fromUtf8(error.what())));
    }
}

} // namespace tv
