/*
 * Renders photos to JPEG files in a folder, at print size or as large as the source allows.
 * exportImages turns the photos into jobs with fixed file numbers, then starts one or two workers
 * that take jobs from a shared Run until none is left or the run is cancelled. For each job
 * exportOne gathers the edits, renders through renderPhoto and starts writeFiles, which goes on
 * while the worker renders its next photo. A failed photo is counted and logged and the rest
 * continue. Jobs, counters and results live in Run, which the coroutines keep alive through a
 * shared pointer.
 */
#include "app/printui/jpg_export_service.h"

#include "app/adjust/photo_edit_store.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"
#include "app/printprep/jpeg_orientation.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr qint64 kMaxOriginalBytes = 5'242'880;
constexpr int kMaxOriginalEdge = 12000;

// One photo and the span of numbers its files get: firstNumber up to firstNumber + files - 1.
struct Job
{
    ImageItem photo;
    int files = 1;
    int firstNumber = 0;
};

// Whole or nothing under the final name, and never over another file: the
// bytes go to a temporary file beside it, which is then hard-linked to the
// first free name (a link fails where a name exists, a rename would not).
Result<QString> writeNew(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The temporary file sits in the target folder because a hard link cannot cross file systems.
    // fsync puts the bytes on disk before the final name appears, and the object removes its own
    // .part name when it goes, which leaves the linked file in place.
    QTemporaryFile temporary(folder + u"/.export_XXXXXX.part"_s);
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush()
        || ::fsync(temporary.handle()) != 0)
        return ResultFailure(ExportFailure(tv::tr(u"לא ניתן לכתוב לתיקייה {0}"_s, {folder})));
    const QString base = name.chopped(4); // ".jpg"
    for (int counter = 0; counter < 10000; ++counter) {
        // Tries a.jpg, then a_1.jpg, a_2.jpg and so on. Only a taken name moves on to the next;
        // another link error ends the search.
        const QString target
            = folder + u'/' + (counter == 0 ? name : base + u'_' + QString::number(counter) + u".jpg"_s);
        if (::link(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(target).constData()) == 0)
            return ResultSuccess(target);
        if (errno != EEXIST)
            return ResultFailure(ExportFailure(tv::tr(u"לא ניתן לכתוב לתיקייה {0}"_s, {folder})));
    }
    return ResultFailure(ExportFailure(tv::tr(u"לא ניתן לכתוב לתיקייה {0}"_s, {folder})));
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The JFIF header's density, as dots per inch: the one the file's name
// states, so that a layout program places the picture at its print size.
// A stream without a JFIF header gets one after its start marker.
void setJfifDensity(QByteArray &jpeg, int dpi)
{
    const auto byteAt = [&](qsizetype i) { return uint8_t(jpeg[i]); };
    if (jpeg.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return;
    // The field holds 16 bits, high byte first: 600 is 0x0258, so 0x02 and 0x58.
    const quint16 density = quint16(std::clamp(dpi, 1, 0xFFFF));
    const char high = char(density >> 8);
    const char low = char(density & 0xFF);
    const bool jfif = jpeg.size() >= 20 && byteAt(2) == 0xFF && byteAt(3) == 0xE0
        && ((byteAt(4) << 8) | byteAt(5)) >= 16 && jpeg.mid(6, 5) == QByteArrayView("JFIF\0", 5);
    if (!jfif) {
        // Version 1.01, no thumbnail.
        jpeg.insert(2, QByteArray("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18));
    }
    // The inserted header has the same layout as an existing one, so these offsets fit both cases.
    // The density is written twice, across and down.
    jpeg[13] = 1; // units: dots per inch
    jpeg[14] = high;
    jpeg[15] = low;
    jpeg[16] = high;
    jpeg[17] = low;
}

} // namespace

// The state of one export, shared by its workers. jobs is filled before they start and not changed
// afterwards, so references into it stay valid across awaits. written has a slot for each job,
// which keeps the result in photo order even when a later photo finishes first.
struct JpgExportService::Run
{
    std::vector<Job> jobs;
    std::function<bool()> isCancelled;
    Progress progress;
    int dpi = 600;
    int quality = 98;
    bool originalQuality = false;
    QString folder;
    QSize print;
    size_t next = 0;
    int done = 0;
    int total = 0;
    int failed = 0;
    QString lastError;
    std::vector<QStringList> written;

    bool cancelled() const { return isCancelled && isCancelled(); }
    void report()
    {
        if (progress)
            progress(done, total);
    }
};

JpgExportService::JpgExportService(JpgExportLinks links)
    : m_links(std::move(links))
{
}

JpgExportService::~JpgExportService() = default;

QString JpgExportService::sanitizedStem(const QString &displayName)
{
    QString stem = QFileInfo(displayName).completeBaseName();
    for (QChar &c : stem) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        // Letters of the Hebrew block stay as they are; a character outside the list becomes an
        // underscore, so trip#1 turns into trip_1.
        const bool allowed = ascii || u == u'_' || u == u'-' || u == u'.' || u == u' ' || (u >= 0x0590 && u <= 0x05FF);
        if (!allowed)
            c = u'_';
    }
    return stem.isEmpty() ? u"image"_s : stem;
}

QString JpgExportService::fileName(const QString &stem, int width, int height, const QString &tag, int number)
{
    // For example beach_591x827_300dpi_007.jpg; a number above 999 simply takes more digits.
    return stem + u'_' + QString::number(width) + u'x' + QString::number(height) + u'_' + tag + u'_'
        + QString::number(number).rightJustified(3, u'0') + u".jpg"_s;
}

QSize JpgExportService::printSize(const MagnetSize &magnet, int dpi)
{
    // Centimetres to pixels: 5 cm at 300 dpi is 590.55, rounded to 591.
    return QSize(int(std::lround(magnet.widthCm * dpi / 2.54)), int(std::lround(magnet.heightCm * dpi / 2.54)));
}

// Finds the canvas on which the photo keeps its own pixels instead of being scaled down. cover is
// the scale at which the source fills the cell, long side against long side, so the orientation
// does not matter. Its inverse is how far the canvas may grow: a 3000 x 2400 source in a 600 x 600
// cell has cover 0.25 and gives 2400 x 2400. Zoom 2 halves that to 1200 x 1200. The result is
// never below print size.
std::optional<QSize> JpgExportService::originalCanvas(QSize print, QSizeF cell, QSize source, double rotation,
                                                      double zoom)
{
    const double L = std::max(source.width(), source.height());
    const double S = std::min(source.width(), source.height());
    const double l = std::max(cell.width(), cell.height());
    const double s = std::min(cell.width(), cell.height());
    if (S <= 0 || s <= 0)
        return std::nullopt;
    const double cover = std::max(l / L, s / S);
    double z = zoom > 0 ? zoom : 1;
    // A turned photo must be enlarged further to leave no empty corners; for a square cell at 45
    // degrees the factor is about 1.41.
    if (std::abs(rotation) > 0.01) {
        const double r = rotation * M_PI / 180;
        z *= std::abs(std::cos(r)) + std::abs(std::sin(r)) * l / s;
    }
    const double k = std::min(1 / (cover * z), double(kMaxOriginalEdge) / std::max(print.width(), print.height()));
    if (k > 1)
        return QSize(int(std::lround(print.width() * k)), int(std::lround(print.height() * k)));
    return print;
}

std::optional<JpgExportService::OriginalPlan> JpgExportService::planOriginalSize(const ImageItem &photo, QSize print,
                                                                                 const EffectValues &edits) const
{
    // size() reads the image header without decoding the picture. When that gives nothing usable,
    // the dimensions stored with the photo stand in, and without those there is no plan.
    QImageReader reader(photo.path());
    reader.setAutoTransform(false);
    QSize source = reader.size();
    if (!source.isValid() || source.width() <= 1 || source.height() <= 1) {
        const QSizeF stored = photo.dimensions();
        if (!(stored.width() > 1 && stored.height() > 1))
            return std::nullopt;
        source = QSize(int(std::lround(stored.width())), int(std::lround(stored.height())));
    }
    QSizeF cell(print);
    if (edits.valueOf(EffectType::strokeExternal) >= 0.5)
        cell = innerSizeForStroke(cell, edits.valueOf(EffectType::stroke),
                                  m_links.edits ? m_links.edits->strokeFit().value() : true);
    const std::optional<QSize> canvas = originalCanvas(print, cell, source, photo.rotation(), photo.zoom());
    if (!canvas)
        return std::nullopt;
    logLine(u"[EXPORT] original "_s + photo.displayName() + u": source "_s + QString::number(source.width()) + u'x'
            + QString::number(source.height()) + u" -> canvas "_s + QString::number(canvas->width()) + u'x'
            + QString::number(canvas->height()));
    const qint64 length = QFileInfo(photo.path()).size();
    OriginalPlan plan;
    plan.canvasWidth = canvas->width();
    plan.canvasHeight = canvas->height();
    // A 3 MB source gets a budget of its own size, a 9 MB one the cap, and a length of zero the
    // cap too.
    plan.byteBudget = length > 0 ? std::min(length, kMaxOriginalBytes) : kMaxOriginalBytes;
    plan.sourceLongSide = std::max(source.width(), source.height());
    return plan;
}

// Renders one photo at the given size. A plan means original size: it sets the decode edge and a
// byte limit, which print size does without. The bytes come from the styled version when there is
// one, otherwise from the file or the source cache.
QCoro::Task<Result<JpgExportService::RenderedPhoto>>
JpgExportService::renderPhoto(ImageItem photo, int width, int height, std::optional<OriginalPlan> plan,
                              EffectValues edits, std::optional<QString> frame, std::optional<QByteArray> styled,
                              int quality, std::shared_ptr<CellBuffers> buffers)
{
    // A landscape photo for an upright cell, or the reverse, is rendered with a quarter turn; a
    // square cell never turns.
    const bool turn = (width < height && photo.orientation() == ImageOrientation::landscape)
        || (height < width && photo.orientation() == ImageOrientation::portrait);
    int edge = 2560;
    if (plan) {
        edge = plan->sourceLongSide;
    } else {
        // A quarter more pixels than the zoomed cell needs, rounded up to a step of 512: a 2400
        // pixel side at zoom 1 gives 3000, then 3072. Up to 2560 the default edge stays, and 8192
        // is the ceiling.
        const int f = int(std::ceil(std::max(width, height) * std::max(photo.zoom(), 1.0) * 1.25));
        if (f > 2560)
            edge = std::min((f + 511) / 512 * 512, 8192);
    }
    QByteArray bytes;
    if (styled) {
        bytes = *styled;
    } else if (plan) {
        auto read = [path = photo.path()] { return readAll(path).value_or(QByteArray()); };
        Result<QByteArray> own = co_await runInWorker(std::move(read));
        bytes = own.isSuccess() ? own.value() : QByteArray();
        // A file whose orientation is not the normal 1 is swapped for an upright copy; if that
        // cannot be had, the file's own bytes stay in use.
        if (!bytes.isEmpty() && readJpegOrientation(bytes) != 1 && m_links.sources) {
            std::optional<QByteArray> upright
                = co_await m_links.sources->nativeResizedJpeg(photo.path(), plan->sourceLongSide, 0.98);
            if (upright && !upright->isEmpty())
                bytes = std::move(*upright);
        }
    } else if (m_links.sources) {
        Result<QByteArray> source = co_await m_links.sources->sourceBytesFor(photo.path(), edge);
        if (source.isSuccess())
            bytes = source.value();
    } else {
        auto read = [path = photo.path()] { return readAll(path).value_or(QByteArray()); };
        Result<QByteArray> own = co_await runInWorker(std::move(read));
        bytes = own.isSuccess() ? own.value() : QByteArray();
    }
    // The reads above turn their failures into empty bytes, so this one check catches them.
    if (bytes.isEmpty())
        co_return ResultFailure(FileMissingFailure(u"cannot read source image: "_s + photo.path()));

    RenderCellRequest request;
    request.width = width;
    request.height = height;
    request.cropFrameSize = photo.cropFrameSize();
    request.effects = edits;
    request.format = OutputFormat::jpeg;
    request.photoBytes = std::move(bytes);
    request.quarterTurn = turn;
    request.maxDecodeEdge = edge;
    request.quality = std::clamp(quality, 1, 100);
    request.zoom = photo.zoom();
    request.rotation = photo.rotation();
    request.offset = photo.panOffset();
    request.framePath = frame;
    request.turnBack = true;
    request.strokeFit = m_links.edits ? m_links.edits->strokeFit().value() : true;
    if (plan)
        request.maxBytes = int(plan->byteBudget);
    request.buffers = std::move(buffers);
    Result<QByteArray> cell = co_await m_links.renderer.renderCell(std::move(request));
    if (!cell.isSuccess())
        co_return ResultFailure(cell.failure());
    RenderedPhoto rendered;
    rendered.bytes = cell.value();
    // The picture is turned back after rendering, so the sides swap: a turned 600 x 900 cell is
    // reported as 900 x 600.
    rendered.width = turn ? height : width;
    rendered.height = turn ? width : height;
    co_return ResultSuccess(std::move(rendered));
}

QCoro::Task<Result<QStringList>> JpgExportService::exportImages(int dpi, bool perCopy, std::vector<ImageItem> photos,
                                                                std::function<bool()> isCancelled, int quality,
                                                                Progress progress, bool originalQuality, QString folder)
{
    const auto failure
        = [](const QString &text) { return ExportFailure(tv::tr(u"שגיאה בייצוא תמונות: {0}"_s, {text})); };
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        co_return ResultFailure(failure(tv::tr(u"לא ניתן לכתוב לתיקייה {0}"_s, {folder})));

    auto run = std::make_shared<Run>();
    run->isCancelled = std::move(isCancelled);
    run->progress = std::move(progress);
    run->dpi = dpi;
    run->quality = quality;
    run->originalQuality = originalQuality;
    run->folder = folder;
    for (const ImageItem &photo : photos) {
        if (perCopy && photo.duplicateCount() < 1)
            continue;
        Job job;
        job.photo = photo;
        job.files = perCopy ? photo.duplicateCount() : 1;
        // Numbers are handed out here, before rendering: copy counts 2, 1 and 3 start at 0, 2 and
        // 3, whichever worker gets the photo.
        job.firstNumber = run->total;
        run->total += job.files;
        run->jobs.push_back(std::move(job));
    }
    run->written.resize(run->jobs.size());
    run->report();
    const std::optional<MagnetSize> magnet = m_links.magnet ? m_links.magnet() : std::nullopt;
    run->print = printSize(magnet.value_or(defaultMagnetSize()), dpi);

    // Original size runs one photo at a time and print size up to two, with no more workers than
    // jobs; an empty list still gets one, which ends at once.
    const size_t workers = std::min<size_t>(originalQuality ? 1 : 2, std::max<size_t>(run->jobs.size(), 1));
    std::vector<QCoro::Task<>> running;
    // A QCoro task starts running when it is created, so the workers are under way before the
    // first is awaited.
    for (size_t i = 0; i < workers; ++i)
        running.push_back(worker(run));
    for (QCoro::Task<> &task : running)
        co_await task;

    QStringList files;
    for (const QStringList &paths : run->written)
        files += paths;
    logLine(u"[EXPORT] "_s + QString::number(files.size()) + u" files to "_s + folder + u" ("_s
            + QString::number(run->failed) + u" photos failed"_s + (run->cancelled() ? u", cancelled)"_s : u")"_s));
    // A partly failed run is a success with the files collected; an error needs no files, at least
    // one failure and no cancel.
    if (files.isEmpty() && run->failed > 0 && !run->cancelled())
        co_return ResultFailure(failure(run->lastError));
    co_return ResultSuccess(files);
}

QCoro::Task<> JpgExportService::worker(std::shared_ptr<Run> run)
{
    // The workers share the counters without locks: they all run on the
    // GUI thread, one step at a time. Each renders its next photo while the
    // files of the one before are still being written (each write waits for
    // the disk), and holds at most those one photo's bytes in waiting.
    std::optional<QCoro::Task<>> writing;
    const std::shared_ptr<CellBuffers> buffers = makeCellBuffers();
    while (run->next < run->jobs.size() && !run->cancelled()) {
        const size_t index = run->next++;
        co_await exportOne(run, index, writing, buffers);
    }
    // The last photo's files may still be in writing here; without this wait exportImages could
    // collect the results too early.
    if (writing)
        co_await *writing;
}

QCoro::Task<> JpgExportService::exportOne(std::shared_ptr<Run> run, size_t index, std::optional<QCoro::Task<>> &writing,
                                          std::shared_ptr<CellBuffers> buffers)
{
    const Job &job = run->jobs[index];
    const ImageItem &photo = job.photo;
    const auto fail = [&](const QString &error) { failJob(*run, index, 0, error); };

    const std::optional<QString> frame = m_links.frameFile && photo.frameType() != FrameType::none
        ? m_links.frameFile(photo.frameType())
        : std::nullopt;
    const EffectValues edits = m_links.edits ? m_links.edits->effectsFor(photo.id()) : EffectValues();
    std::optional<QByteArray> styled;
    if (m_links.edits && m_links.applyStyle) {
        const StylePreset style = m_links.edits->stylePresetOf(photo.id());
        if (style != StylePreset::none) {
            if (std::optional<QByteArray> own = readAll(photo.path())) {
                styled = co_await m_links.applyStyle(*own, photo.id(), style);
                if (styled && styled->isEmpty())
                    styled.reset();
            }
        }
    }

    std::optional<Result<RenderedPhoto>> rendered;
    bool original = false;
    if (run->originalQuality) {
        if (const std::optional<OriginalPlan> plan = planOriginalSize(photo, run->print, edits)) {
            Result<RenderedPhoto> big = co_await renderPhoto(photo, plan->canvasWidth, plan->canvasHeight, plan, edits,
                                                             frame, styled, run->quality, buffers);
            if (big.isSuccess()) {
                rendered = std::move(big);
                original = true;
            } else {
                logLine(u"[EXPORT] original "_s + photo.displayName() + u" failed ("_s + big.failure().message
                        + u") - print size instead"_s);
            }
        }
    }
    // Reached with nothing rendered in the print size mode, and also when the original size had no
    // plan or failed to render.
    if (!rendered) {
        rendered = co_await renderPhoto(photo, run->print.width(), run->print.height(), std::nullopt, edits, frame,
                                        styled, run->quality, buffers);
    }
    if (!rendered->isSuccess()) {
        fail(rendered->failure().message);
        co_return;
    }
    const QString tag = original ? u"original"_s : QString::number(run->dpi) + u"dpi"_s;
    if (!original)
        setJfifDensity(rendered->value().bytes, run->dpi);
    if (writing)
        co_await *writing;
    // Starts the writing without waiting for it; the next exportOne of this worker, or the
    // worker's end, awaits it through the reference.
    writing = writeFiles(run, index, std::move(rendered->value()), sanitizedStem(photo.displayName()), tag);
}

// Parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> JpgExportService::writeFiles(std::shared_ptr<Run> run, size_t index, RenderedPhoto image, QString stem,
                                           QString tag)
{
    const Job &job = run->jobs[index];
    QStringList paths;
    for (int k = 0; k < job.files; ++k) {
        // A cancel stops the further copies, but a photo already rendered still gets its first
        // file.
        if (k > 0 && run->cancelled())
            break;
        const QString name = fileName(stem, image.width, image.height, tag, job.firstNumber + k);
        auto write = [folder = run->folder, name, bytes = image.bytes] { return writeNew(folder, name, bytes); };
        Result<QString> written = co_await runInWorker(std::move(write));
        if (!written.isSuccess()) {
            failJob(*run, index, int(paths.size()), written.failure().message);
            co_return;
        }
        paths << written.value();
        ++run->done;
        run->report();
    }
    run->written[index] = paths;
}

// A job that failed counts all its files as done, less those already
// counted, so the progress still reaches its total.
void JpgExportService::failJob(Run &run, size_t index, int counted, const QString &error)
{
    const Job &job = run.jobs[index];
    ++run.failed;
    run.lastError = error;
    // Of 3 files with 1 already counted, 2 are added.
    run.done += job.files - counted;
    run.report();
    logLine(u"[EXPORT] "_s + job.photo.displayName() + u" failed: "_s + error);
}

} // namespace tv
