#pragma once

// The export of the print page's photos as JPEG files: each photo with a
// copy rendered alone exactly as it fills one magnet cell on a print page
// (crop, zoom, rotation, edits, style, frame, stroke), at the magnet's size
// at the export resolution or, in original quality, on a larger canvas
// that keeps the photo's own resolution. No print page is built. Files are
// written under a temporary name and linked to their final one, so a file
// of the export is always whole and an existing file is never replaced (a
// counter goes before ".jpg").

#include "app/adjust/effect_values.h"
#include "app/core/result.h"
#include "app/model/image_item.h"
#include "app/model/magnet_size.h"
#include "app/model/style_preset.h"
#include "app/printprep/cell_renderer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class PhotoEditStore;
class PrintSourceCache;

struct JpgExportLinks
{
    // The magnet size now; none: the default size.
    std::function<std::optional<MagnetSize>()> magnet;
    PhotoEditStore *edits = nullptr; // none: no edits, no styles
    PrintSourceCache *sources = nullptr; // none: the photos' own files
    CellRenderer renderer = CellRenderer();
    // The frame file set for a frame type; none when unset.
    std::function<std::optional<QString>(FrameType)> frameFile;
    // The photo in its style (high resolution); none when it cannot be had.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray photo, QString photoId, StylePreset style)>
        applyStyle;
};

class JpgExportService
{
public:
    using Progress = std::function<void(int done, int total)>;

    struct OriginalPlan
    {
        int canvasWidth = 0;
        int canvasHeight = 0;
        qint64 byteBudget = 0;
        int sourceLongSide = 0;
    };
    struct RenderedPhoto
    {
        QByteArray bytes;
        int width = 0;
        int height = 0;
    };

    explicit JpgExportService(JpgExportLinks links = {});
    ~JpgExportService();

    // The written files in photo order. Fails (EXPORT_ERROR) only when the
    // folder cannot be made or written, or when nothing was written and the
    // export was not cancelled; a cancelled export and one where only some
    // photos failed answer the files written so far.
    QCoro::Task<Result<QStringList>> exportImages(int dpi, bool perCopy, std::vector<ImageItem> photos,
                                                  std::function<bool()> isCancelled, int quality, Progress progress,
                                                  bool originalQuality, QString folder);

    // The display name without folder and extension, every character but
    // ASCII letters and digits, "_-. " and Hebrew made "_"; "image" when
    // nothing is left.
    static QString sanitizedStem(const QString &displayName);
    // stem_WxH_tag_NNN.jpg
    static QString fileName(const QString &stem, int width, int height, const QString &tag, int number);
    // The print size in pixels of a magnet at the resolution.
    static QSize printSize(const MagnetSize &magnet, int dpi);
    // The canvas on which one source pixel lands on about one output pixel,
    // at most 12000 pixels long; the print size for a smaller source; none
    // for an empty source or cell.
    static std::optional<QSize> originalCanvas(QSize print, QSizeF cell, QSize source, double rotation, double zoom);

    std::optional<OriginalPlan> planOriginalSize(const ImageItem &photo, QSize print, const EffectValues &edits) const;
    QCoro::Task<Result<RenderedPhoto>> renderPhoto(ImageItem photo, int width, int height,
                                                   std::optional<OriginalPlan> plan, EffectValues edits,
                                                   std::optional<QString> frame, std::optional<QByteArray> styled,
                                                   int quality, std::shared_ptr<CellBuffers> buffers = {});

private:
    struct Run;
    QCoro::Task<> worker(std::shared_ptr<Run> run);
    // Renders the job's photo, waits for the files of the worker's previous
    // photo to be written, then starts writing this one's into `writing`.
    // The worker's buffers serve each of its photos in turn.
    QCoro::Task<> exportOne(std::shared_ptr<Run> run, size_t index, std::optional<QCoro::Task<>> &writing,
                            std::shared_ptr<CellBuffers> buffers);
    QCoro::Task<> writeFiles(std::shared_ptr<Run> run, size_t index, RenderedPhoto image, QString stem, QString tag);
    static void failJob(Run &run, size_t index, int counted, const QString &error);

    JpgExportLinks m_links;
};

} // namespace tv
