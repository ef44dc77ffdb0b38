#include "app/looks/workers/look_bake_job.h"

#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/engine/develop_model_builtin.h"
#include "app/looks/engine/develop_settings.h"
#include "app/looks/workers/lr_decode.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "channels/channel_client.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>
#include <memory>

namespace tv {

using namespace Qt::StringLiterals;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The host's whole bake of a colour-table look; false for every problem, so
// the job goes on the general road.
QCoro::Task<bool> bakeLutOnHost(LrWorkerPool &pool, LookBakeJob job)
{
    if (!pool.messenger())
        co_return false;
    Result<std::optional<LutInfo>> info = co_await pool.lutInfo(job.values, job.xmp);
    if (!info.isSuccess() || !info.value())
        co_return false;
    if (!QDir().mkpath(QFileInfo(job.outputPath).absolutePath()))
        co_return false;
    const channels::ChannelClient client(pool.messenger(), "lr_codec");
    EncodableMap arguments {
        {EncodableValue("src"), EncodableValue(job.sourcePath.toStdString())},
        {EncodableValue("out"), EncodableValue(job.outputPath.toStdString())},
        {EncodableValue("lut"), EncodableValue(std::move(info.value()->cube))},
        {EncodableValue("size"), EncodableValue(int32_t(info.value()->size))},
        {EncodableValue("quality"), EncodableValue(0.95)},
    };
    const channels::ChannelReply reply = co_await client.invoke("bakeLut", EncodableValue(std::move(arguments)));
    co_return reply.isValue() && reply.value == EncodableValue(true);
}

Result<QSize> bakeWholeOnThisThread(const LookBakeJob &job)
{
    const DevelopSettings::Overrides overrides(job.values.begin(), job.values.end());
    Result<DevelopSettings> settings = DevelopSettings::parse(job.xmp, overrides);
    if (!settings.isSuccess())
        return ResultFailure(settings.failure());
    QFile file(job.sourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return ResultFailure(ImageDecodeFailure(u"Cannot decode "_s + job.sourcePath));
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return ResultFailure(ImageDecodeFailure(u"Cannot decode "_s + job.sourcePath));
    const int width = image.width();
    const int height = image.height();
    // Three channels at 8 bits, alpha always opaque.
    QImage pixels = image.convertToFormat(QImage::Format_RGBX8888);
    std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(&rgba[std::size_t(y) * width * 4], pixels.constScanLine(y), std::size_t(width) * 4);
    pixels = QImage();

    Result<std::shared_ptr<const develop::DevelopModel>> model = loadBuiltInDevelopModel();
    if (!model.isSuccess())
        return ResultFailure(model.failure());
    develop::DevelopEngine engine(settings.value(), model.value(), develop::DevelopEngineConfig::full());
    engine.renderWhole(rgba.data(), width, height);

    const QImage rendered
        = QImage(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB888);
    if (!QDir().mkpath(QFileInfo(job.outputPath).absolutePath()))
        return ResultFailure(ExportFailure(u"cannot create "_s + QFileInfo(job.outputPath).absolutePath()));
    // Under a temporary name and renamed: a bake cut short never leaves a
    // truncated JPEG under the name the photo will use.
    QSaveFile out(job.outputPath);
    if (!out.open(QIODevice::WriteOnly))
        return ResultFailure(ExportFailure(u"cannot write "_s + job.outputPath));
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(95);
    if (!writer.write(rendered) || !out.commit())
        return ResultFailure(ExportFailure(u"cannot write "_s + job.outputPath));
    return ResultSuccess(QSize(width, height));
}

} // namespace

QCoro::Task<Result<QSize>> bakeLookInOneOffWorker(LookBakeJob job)
{
    auto bake = [job = std::move(job)] { return bakeWholeOnThisThread(job); };
    co_return co_await runInWorker(std::move(bake));
}

QCoro::Task<Result<void>> LookBakeJob::run(LrWorkerPool &pool) const
{
    const LookBakeJob job = *this;
    if (co_await bakeLutOnHost(pool, job))
        co_return ResultSuccess();

    QElapsedTimer stopwatch;
    stopwatch.start();
    // In this process rather than through the host's raw file: the same
    // pixels without 96 MB written and read back for a 24-megapixel photo.
    auto decode = [path = job.sourcePath] { return decodeRgbaFullSize(path); };
    Result<DecodedRgba> decoded = co_await runInWorker(std::move(decode));
    if (!decoded.isSuccess()) {
        Result<QSize> whole = co_await bakeLookInOneOffWorker(job);
        if (!whole.isSuccess())
            co_return ResultFailure(whole.failure());
        co_return ResultSuccess();
    }
    DecodedRgba &image = decoded.value();
    const qint64 t1 = stopwatch.elapsed();
    Result<void> rendered = co_await pool.renderStrips(image.bytes.data(), image.width, image.height, job.values,
                                                       job.xmp, LrWorkerPool::RenderFlags {});
    if (!rendered.isSuccess())
        co_return rendered;
    const qint64 t2 = stopwatch.elapsed();
    const int width = image.width;
    const int height = image.height;
    // The host's encoder, in this process: the same bytes, no raw file.
    // The pixels ride behind a shared pointer: the worker's plumbing may
    // copy the callable on its way to the thread, and a copy of the pixels
    // themselves is 96 MB of fresh pages, longer than the encode.
    auto encode = [pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.bytes)), width, height,
                   out = job.outputPath] { return encodeRgbaToJpegFile(pixels->data(), width, height, out); };
    Result<void> encoded = co_await runInWorker(std::move(encode));
    if (!encoded.isSuccess())
        co_return encoded;
    const qint64 t3 = stopwatch.elapsed();
    logLine(u"[LrBake] "_s + QString::number(width) + u'x' + QString::number(height) + u": decode "_s
            + QString::number(t1) + u"ms, engine "_s + QString::number(t2 - t1) + u"ms, encode "_s
            + QString::number(t3 - t2) + u"ms ("_s + QString::number(pool.workerCount()) + u" workers)"_s);
    co_return ResultSuccess();
}

} // namespace tv
