/*
 * Moves pixels between photo files and RGBA8 buffers, trying the host's codec over a channel and
 * falling back to the codecs in this process. The two coroutines decodeRgba and encodeRgbaToJpeg
 * decide the order of attempts and hand blocking file and codec work to runInWorker, while the
 * plain functions block their caller. Pixels exchanged with the host pass through raw files in one
 * private folder, and their names are numbered by two process-wide counters. A refusal by the host
 * is only a reason to try the next way, so the error a caller sees comes from this process.
 */
#include "app/looks/workers/lr_decode.h"

#include "app/core/worker_pool.h"
#include "channels/channel_args.h"
#include "channels/channel_client.h"
#include "common/large_buffer.h"
#include "platform/app_folders.h"
#include "platform/codecs/banded_jpeg.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <memory>
#include <thread>

#include <algorithm>
#include <cmath>

namespace tv {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The process's native decodes, for unique raw file names.
int g_nativeDecodes = 0;
// Counts the raw files of encodes. Their prefix differs from that of decodes, so equal numbers in
// the two counters do not collide.
int g_rawEncodes = 0;

// Process 4120 with prefix "d_" and n = 7 gives "d_4120_7.rgba". The process id keeps two running
// instances that share the folder apart.
QString rawFileName(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(QCoreApplication::applicationPid()) + u'_' + QString::number(n)
        + QStringLiteral(".rgba");
}

// The first ICC profile that is not sRGB; an EXIF colour space alone names
// nothing we could convert from.
std::optional<QByteArray> foreignProfile(const codecs::FrameInfo &info)
{
    for (const codecs::ColourContext &context : info.colourContexts) {
        if (context.kind != codecs::ColourContext::Kind::Profile || context.profile.empty())
            continue;
        // The first profile that holds data decides: when it is sRGB the search ends here and
        // later contexts are not looked at.
        if (!codecs::iccProfileIsNotSrgb(context.profile))
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(context.profile.data()), qsizetype(context.profile.size()));
    }
    return std::nullopt;
}

// The host refuses photos in Display P3 or Adobe RGB, so the application's
// decode is the one road those take: without this a bake would shift their
// colours.
void convertToSrgb(codecs::DecodedImage &image, const QByteArray &profile)
{
    // A profile Qt cannot parse leaves the pixels as decoded, so they are then taken for sRGB.
    const QColorSpace space = QColorSpace::fromIccProfile(profile);
    if (!space.isValid())
        return;
    // The view borrows the decoder's buffer, with rows packed at width × 4 bytes. The change of
    // format below makes a separate image, so the buffer stays untouched until the copy at the
    // end.
    QImage view(image.pixels.data(), int(image.width), int(image.height), int(image.width) * 4,
                QImage::Format_RGBA8888);
    QImage converted = view.convertToFormat(QImage::Format_ARGB32);
    // Setting the colour space only labels the pixels; the next call changes their values. Without
    // the label there would be no source space to convert from.
    converted.setColorSpace(space);
    converted.convertToColorSpace(QColorSpace::SRgb);
    converted = converted.convertToFormat(QImage::Format_RGBA8888);
    // The size has not changed, so the rows fit back into the same buffer. A conversion that
    // yields a null image has height 0, and the loop then leaves the decoded pixels in place.
    for (int y = 0; y < converted.height(); ++y)
        std::copy_n(converted.constScanLine(y), std::size_t(image.width) * 4,
                    image.pixels.data() + std::size_t(y) * image.width * 4);
}

// The result of the removal is ignored, as the file may already be gone: the host or the
// collecting worker can have deleted it first.
void removeQuietly(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

EncodableValue stringValue(const QString &text)
{
    return EncodableValue(text.toStdString());
}

// Only a boolean true counts as done. An error, or a value of another type, sends the caller on to
// its next encoder.
bool repliedTrue(const channels::ChannelReply &reply)
{
    return reply.isValue() && reply.value == EncodableValue(true);
}

} // namespace

// Callers take the empty string as a sign to do without a raw file, not as an error to report.
QString lrRawFolder()
{
    const platform::FolderStatus root = platform::ensureAppFolder(platform::AppFolder::Temporary);
    if (!root.ok())
        return {};
    const QString folder = root.path + QStringLiteral("/tessavora_lr_raw");
    return platform::ensurePrivateFolder(folder).ok() ? folder : QString();
}

// An absent, zero or negative edge means full size, and a photo is not enlarged. With an edge of
// 1500, 6000 × 4000 becomes 1500 × 1000. The lower bound of 1 matters for very thin pictures:
// 10000 × 2 at an edge of 100 would round to a height of 0.
LrDecodeSize lrDecodeSize(int width, int height, std::optional<int> maxEdge)
{
    const int longSide = std::max(width, height);
    if (!maxEdge || *maxEdge <= 0 || *maxEdge >= longSide)
        return {width, height};
    const double edge = *maxEdge;
    return {std::max(1, int(std::lround(width * edge / longSide))),
            std::max(1, int(std::lround(edge / longSide * height)))};
}

// Reads the whole file into memory, lets the reader recognise the format from the bytes, then
// works out the target size before decoding. Blocks for as long as that takes, so the coroutines
// call it through runInWorker.
Result<DecodedRgba> decodeRgbaInApp(const QString &path, std::optional<int> maxEdge)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ResultFailure(
            ImageDecodeFailure(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();
    auto reader = codecs::openImageReader(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!reader)
        return ResultFailure(ImageDecodeFailure(QStringLiteral("not an image this program reads: ") + path));
    const codecs::FrameInfo &info = reader->info();
    if (info.width == 0 || info.height == 0)
        return ResultFailure(ImageDecodeFailure(QStringLiteral("the image has no pixels: ") + path));
    // Orientations 5 to 8 store the picture turned a quarter; sizes are
    // asked for upright and handed to the reader as stored.
    const int orientation = codecs::ReadExifOrientation(info);
    // A photo stored as 6000 × 4000 with orientation 6 is 4000 × 6000 upright. An edge of 1500
    // gives 1000 × 1500, and the two sides are swapped again below, so the reader is asked for
    // 1500 × 1000.
    const bool turned = orientation >= 5;
    const int uprightW = int(turned ? info.height : info.width);
    const int uprightH = int(turned ? info.width : info.height);
    const LrDecodeSize target = lrDecodeSize(uprightW, uprightH, maxEdge);
    codecs::DecodedImage decoded;
    if (!codecs::decodeScaledUpright(*reader, uint32_t(turned ? target.height : target.width),
                                     uint32_t(turned ? target.width : target.height), decoded))
        return ResultFailure(ImageDecodeFailure(QStringLiteral("the image data is damaged: ") + path));
    // Colours are converted after the reduction, so a small preview of a large photo converts only
    // the pixels it keeps.
    if (const std::optional<QByteArray> profile = foreignProfile(info))
        convertToSrgb(decoded, *profile);
    // The size comes from the decoded image rather than from the target, so it describes the
    // buffer that was really filled.
    return ResultSuccess(DecodedRgba {std::move(decoded.pixels), int(decoded.width), int(decoded.height)});
}

Result<DecodedRgba> decodeRgbaFullSize(const QString &path)
{
    Result<DecodedRgba> decoded = decodeRgbaInApp(path, std::nullopt);
    if (decoded.isSuccess()) {
        std::vector<std::uint8_t> &bytes = decoded.value().bytes;
        // Alpha is the fourth byte of each pixel, at indices 3, 7, 11 and so on. The colour bytes
        // stay as decoded; nothing is blended against a background.
        for (std::size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 255;
    }
    return decoded;
}

// The pointer carries no length: the caller must guarantee width × height × 4 readable bytes until
// the call returns. encodeRgbaToJpeg checks this against its vector before coming here.
Result<void> encodeRgbaToJpegFile(const std::uint8_t *rgba, int width, int height, const QString &outPath)
{
    if (!rgba || width <= 0 || height <= 0)
        return ResultFailure(ExportFailure(QStringLiteral("the pixels do not match their size")));
    const QString outFolder = QFileInfo(outPath).absolutePath();
    if (!QDir().mkpath(outFolder))
        return ResultFailure(ExportFailure(QStringLiteral("cannot create ") + outFolder));
    // A bake's full-size result is encoded once its strips are rendered,
    // with every core idle: in bands on all of them.
    std::vector<std::uint8_t> jpeg;
    // The product is taken in 64 bits, as 50000 × 50000 pixels no longer fit an int.
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one
    // thread.
    if (uint64_t(width) * uint64_t(height) >= codecs::kBandedJpegMinPixels)
        jpeg = codecs::EncodeJpegInBands(rgba, uint32_t(width), uint32_t(height), codecs::PixelOrder::rgba, 0.95f, true,
                                         int(std::max(1u, std::thread::hardware_concurrency())));
    // Reached with an empty buffer both for an image below the band limit and for a banded encode
    // that gave nothing, so the plain encoder also serves as the fallback.
    if (jpeg.empty())
        jpeg = codecs::EncodeImageToMemory(rgba, uint32_t(width), uint32_t(height), false, 0.95f, true);
    if (jpeg.empty())
        return ResultFailure(ExportFailure(QStringLiteral("the pixels could not be encoded as JPEG")));
    // Written under a temporary name and renamed: a crash mid-write must
    // not leave a truncated JPEG under the output's name.
    QSaveFile file(outPath);
    // A short write counts as a failure. Without a successful commit QSaveFile drops its temporary
    // file, and a file already at outPath keeps its old content.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size())
        || !file.commit())
        return ResultFailure(
            ExportFailure(QStringLiteral("cannot write ") + outPath + QStringLiteral(": ") + file.errorString()));
    return ResultSuccess();
}

// An empty result tells the caller to use another decoder; the reason for the host's refusal is
// not passed on.
QCoro::Task<std::optional<DecodedRgba>> nativeDecodeToRaw(channels::Messenger *messenger, QString path)
{
    if (!messenger)
        co_return std::nullopt;
    // Taken before the first suspension, so calls that overlap hold different numbers and do not
    // share a file.
    const int n = g_nativeDecodes++;
    const QString folder = lrRawFolder();
    if (folder.isEmpty())
        co_return std::nullopt;
    const QString out = folder + u'/' + rawFileName("d_", n);
    EncodableMap arguments {
        {EncodableValue("path"), stringValue(path)},
        {EncodableValue("maxEdge"), EncodableValue(int32_t(0))},
        {EncodableValue("out"), stringValue(out)},
    };
    const channels::ChannelClient client(messenger, "lr_codec");
    const channels::ChannelReply reply = co_await client.invoke("decodeToRaw", EncodableValue(std::move(arguments)));
    const auto width = channels::optional<int32_t>(reply.value, "width", channels::IfNull::Absent);
    const auto height = channels::optional<int32_t>(reply.value, "height", channels::IfNull::Absent);
    // A reply without two positive sizes is a refusal. The host may have begun the file by then,
    // so it is removed here too.
    if (!reply.isValue() || !width || !height || *width <= 0 || *height <= 0) {
        removeQuietly(out);
        co_return std::nullopt;
    }
    // Computed in 64 bits: 30000 × 20000 pixels need 2,400,000,000 bytes, more than an int holds.
    const qint64 expected = qint64(*width) * qint64(*height) * 4;
    // Runs on a worker thread, so it captures its inputs by value. The file must have exactly the
    // expected size, since its content carries no dimensions to check against.
    auto collect = [out, expected]() -> std::optional<std::vector<std::uint8_t>> {
        std::optional<std::vector<std::uint8_t>> pixels;
        QFile file(out);
        if (file.open(QIODevice::ReadOnly) && file.size() == expected) {
            // Huge pages where the system gives them: in 4 KiB pages the
            // first touch of a photo-sized buffer costs more than the read.
            pixels.emplace();
            resizeLargeVector(*pixels, std::size_t(expected));
            if (file.read(reinterpret_cast<char *>(pixels->data()), expected) != expected)
                pixels.reset();
        }
        file.close();
        // A short file is someone's broken write: never kept, never read again.
        QFile::remove(out);
        return pixels;
    };
    Result<std::optional<std::vector<std::uint8_t>>> pixels = co_await runInWorker(std::move(collect));
    // The second removal covers a worker that failed before the callable reached its own.
    if (!pixels.isSuccess() || !pixels.value()) {
        removeQuietly(out);
        co_return std::nullopt;
    }
    co_return DecodedRgba {std::move(*pixels.value()), *width, *height};
}

// With a maximum edge the messenger is not used at all. When the host gives nothing, the failure
// returned is that of the application's decode.
QCoro::Task<Result<DecodedRgba>> decodeRgba(channels::Messenger *messenger, QString path, std::optional<int> maxEdge)
{
    if (!maxEdge) {
        std::optional<DecodedRgba> native = co_await nativeDecodeToRaw(messenger, path);
        if (native)
            co_return ResultSuccess(std::move(*native));
    }
    auto decode = [path, maxEdge] { return decodeRgbaInApp(path, maxEdge); };
    co_return co_await runInWorker(std::move(decode));
}

// The coroutine owns the pixels and keeps them until the last attempt, because each earlier one
// may fail and leave them needed. They may be moved away only in the final step.
QCoro::Task<Result<void>> encodeRgbaToJpeg(channels::Messenger *messenger, std::vector<std::uint8_t> bytes, int width,
                                           int height, QString outPath)
{
    // 4000 × 3000 pixels must come as exactly 48,000,000 bytes. The signs are tested first, as a
    // negative size would turn into a huge unsigned one.
    if (width <= 0 || height <= 0 || bytes.size() != std::size_t(width) * std::size_t(height) * 4)
        co_return ResultFailure(ExportFailure(QStringLiteral("the pixels do not match their size")));
    const QString outFolder = QFileInfo(outPath).absolutePath();
    if (!QDir().mkpath(outFolder))
        co_return ResultFailure(ExportFailure(QStringLiteral("cannot create ") + outFolder));
    const std::size_t byteCount = bytes.size();
    if (messenger) {
        const channels::ChannelClient client(messenger, "lr_codec");
        // The raw file goes into the private raw folder, never beside the
        // output: a crash must not leave a photo-sized file in a folder
        // that nothing trims.
        const QString folder = lrRawFolder();
        if (!folder.isEmpty()) {
            const QString raw = folder + u'/' + rawFileName("e_", g_rawEncodes++);
            // Borrows the pixels by pointer to spare a photo-sized copy. This holds because the
            // coroutine waits for the worker before it moves or releases them.
            auto writeRaw = [raw, data = bytes.data(), byteCount] {
                QFile file(raw);
                // NewOnly makes the open fail when the name is taken, so an existing file is not
                // written over.
                if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    return false;
                const bool whole
                    = file.write(reinterpret_cast<const char *>(data), qint64(byteCount)) == qint64(byteCount);
                file.close();
                return whole;
            };
            Result<bool> written = co_await runInWorker(std::move(writeRaw));
            if (written.isSuccess() && written.value()) {
                EncodableMap arguments {
                    {EncodableValue("raw"), stringValue(raw)},
                    {EncodableValue("width"), EncodableValue(int32_t(width))},
                    {EncodableValue("height"), EncodableValue(int32_t(height))},
                    {EncodableValue("path"), stringValue(outPath)},
                    {EncodableValue("quality"), EncodableValue(0.95)},
                };
                const channels::ChannelReply reply
                    = co_await client.invoke("encodeJpegFromRaw", EncodableValue(std::move(arguments)));
                // The host deletes the raw file once read, but not a call that
                // never reached it.
                removeQuietly(raw);
                if (repliedTrue(reply))
                    co_return ResultSuccess();
            } else {
                removeQuietly(raw);
            }
        }
        // The pixels are passed without being moved, since the application's encoder still needs
        // them if the host refuses this call as well.
        EncodableMap arguments {
            {EncodableValue("rgba"), EncodableValue(bytes)},
            {EncodableValue("width"), EncodableValue(int32_t(width))},
            {EncodableValue("height"), EncodableValue(int32_t(height))},
            {EncodableValue("path"), stringValue(outPath)},
            {EncodableValue("quality"), EncodableValue(0.95)},
        };
        const channels::ChannelReply reply = co_await client.invoke("encodeJpeg", EncodableValue(std::move(arguments)));
        if (repliedTrue(reply))
            co_return ResultSuccess();
    }
    // Behind a shared pointer, so a copy of the callable on its way to the
    // worker never copies the pixels.
    auto encode = [pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), width, height,
                   outPath]() -> Result<void> { return encodeRgbaToJpegFile(pixels->data(), width, height, outPath); };
    // Without a messenger this is the first and only attempt; otherwise its result replaces the
    // host's refusals.
    co_return co_await runInWorker(std::move(encode));
}

} // namespace tv
