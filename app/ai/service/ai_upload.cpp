/*
 * Reads a photo from disk, decodes it at a reduced size and re-encodes it as JPEG for sending, and
 * inspects pictures that arrive as bytes. Both directions go through a codec reader opened on an
 * in-memory copy of the data. prepareUpload hands prepareUploadNow to a worker and turns its error
 * text into a log line, while the other functions run on the calling thread. Failures come back as
 * an empty optional, an empty size or false.
 */
#include "app/ai/service/ai_upload.h"

#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <QFile>

#include <cmath>

namespace tv {

namespace {

std::optional<QByteArray> readWholeFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// The reader gets its own copy of the bytes, so the caller may release its buffer as soon as this
// returns.
std::unique_ptr<codecs::ImageReader> openBytes(const QByteArray &bytes)
{
    return codecs::openImageReader(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The floor of 1 matters for very narrow pictures: a side of 1 at scale 0.4 rounds to 0, which is
// no usable size.
uint32_t scaledSide(uint32_t side, double scale)
{
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(side * scale)));
}

// Counts the rows a decoder hands out, keeping none of them.
class CountingSink : public codecs::RowSink
{
public:
    bool begin(uint32_t, uint32_t height) override
    {
        m_expected = height;
        return true;
    }
    void row(const uint8_t *) override { ++m_rows; }
    // The zero check keeps a sink whose begin() was not called from passing as complete with 0 of
    // 0 rows.
    bool complete() const { return m_expected > 0 && m_rows == m_expected; }

private:
    uint32_t m_expected = 0;
    uint32_t m_rows = 0;
};

} // namespace

std::optional<QByteArray> prepareUploadNow(const QString &photoPath, QString *error)
{
    std::optional<QByteArray> bytes = readWholeFile(photoPath, error);
    if (!bytes)
        return std::nullopt;
    auto reader = openBytes(*bytes);
    // Frees the encoded file before the pixels are allocated, which lowers peak memory for large
    // photos.
    bytes.reset();
    if (!reader) {
        *error = QStringLiteral("not a readable picture");
        return std::nullopt;
    }
    const codecs::FrameInfo &info = reader->info();
    // A double, so the division below is not an integer one. For 4000 × 3000 the scale is 0.4 and
    // the target 1600 × 1200; for 800 × 600 the ratio is 2, capped to 1.0.
    const double longer = std::max(info.width, info.height);
    const double scale = std::min(1.0, kAiUploadLongSide / longer);
    codecs::DecodedImage image;
    if (!codecs::decodeScaledUpright(*reader, scaledSide(info.width, scale), scaledSide(info.height, scale), image)) {
        *error = QStringLiteral("the picture does not decode");
        return std::nullopt;
    }
    reader.reset();
    const std::vector<uint8_t> jpeg
        = codecs::EncodeImageToMemory(image.pixels.data(), image.width, image.height, false, 0.90f, false);
    if (jpeg.empty()) {
        *error = QStringLiteral("JPEG encoding failed");
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char *>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
}

QCoro::Task<std::optional<QByteArray>> prepareUpload(QString photoPath)
{
    // Carries the error text back together with the bytes, so the worker writes to nothing owned
    // by the waiting coroutine.
    struct Prepared
    {
        std::optional<QByteArray> jpeg;
        QString error;
    };
    auto job = [photoPath] {
        Prepared prepared;
        prepared.jpeg = prepareUploadNow(photoPath, &prepared.error);
        return prepared;
    };
    // Two layers can fail: the worker job itself, and the preparation inside a job that finished.
    // Both are logged and give none.
    Result<Prepared> result = co_await runInWorker(job);
    if (!result.isSuccess()) {
        logLine(QStringLiteral("AiCreditsService: prepare upload failed: ") + result.failure().message);
        co_return std::nullopt;
    }
    if (!result.value().jpeg)
        logLine(QStringLiteral("AiCreditsService: prepare upload failed: ") + result.value().error);
    co_return result.value().jpeg;
}

QSizeF imageSizeOf(const QByteArray &bytes)
{
    auto reader = openBytes(bytes);
    if (!reader)
        return {};
    const codecs::FrameInfo &info = reader->info();
    // EXIF orientations 5 to 8 include a quarter turn, so the stored sides swap: 4000 × 3000 with
    // orientation 6 is reported as 3000 × 4000.
    const bool turned = codecs::ReadExifOrientation(info) >= 5;
    return turned ? QSizeF(info.height, info.width) : QSizeF(info.width, info.height);
}

QSizeF imageSizeOfFile(const QString &path)
{
    QString error;
    std::optional<QByteArray> bytes = readWholeFile(path, &error);
    return bytes ? imageSizeOf(*bytes) : QSizeF();
}

std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    // Without the abort option Qt skips invalid characters and returns whatever is left, so bad
    // input would look like a success.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool isDecodableImage(const QByteArray &bytes, QString *error)
{
    // Checked before openBytes, which would duplicate the oversized buffer.
    if (bytes.size() > kAiDownloadCap) {
        *error = QStringLiteral("the picture is over the size cap");
        return false;
    }
    auto reader = openBytes(bytes);
    if (!reader) {
        *error = QStringLiteral("not a picture of a known format and size");
        return false;
    }
    // The smallest size a decoder offers still reads all of the data.
    CountingSink sink;
    // The row count is checked besides the return value, so a decode that reports success but
    // delivers too few rows is still refused.
    if (!reader->decode(1, 1, sink) || !sink.complete()) {
        *error = QStringLiteral("the picture does not decode");
        return false;
    }
    return true;
}

} // namespace tv
