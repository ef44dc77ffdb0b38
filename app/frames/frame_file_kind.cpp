/*
 * Works out whether a picture is a frame and of which kind. The functions that take a path decode
 * the file on a worker and pass the image to their counterparts ending in "Of", which do no file
 * access. A failed read or decode arrives there as a null image, which yields no box, false, or a
 * guess still marked uncertain. The kind is sought in the name first, then in the picture's
 * proportions, then in those of its visible artwork, and the first answer wins.
 */
#include "app/frames/frame_file_kind.h"

#include "app/core/texts.h"
#include "app/core/worker_pool.h"

#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// A picture within 8 % of square says nothing by its shape.
constexpr double kSquareTolerance = 0.08;

// The bytes go to the decoder without the path, so the content picks the image format, whatever
// the extension says.
QImage readImage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QImage::fromData(file.readAll());
}

QCoro::Task<QImage> decodeInWorker(QString path)
{
    // A named job: GCC 12 mishandles a capturing temporary inside co_await.
    auto read = [path] { return readImage(path); };
    // A failed job becomes a null image too, so callers have one failure case to handle.
    Result<QImage> decoded = co_await runInWorker(std::move(read));
    co_return decoded.isSuccess() ? decoded.value() : QImage();
}

// A word matches in Hebrew and as the current language shows it, so a file
// named in Hebrew is still recognised while the interface is in English.
bool containsWord(const QString &lowerName, const QString &hebrew)
{
    return lowerName.contains(hebrew) || lowerName.contains(tv::tr(hebrew).toLower());
}

// The order of the tests settles names with several words: "polaroid_vertical.png" is a polaroid.
// The name is lowered once here, so the words compared with it must be lower case.
std::optional<FrameTypeGuess> guessFromName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.contains(u"polaroid"_s) || containsWord(lower, u"פולארויד"_s))
        return FrameTypeGuess {InferredFrameType::polaroid, false};
    if (lower.contains(u"portrait"_s) || lower.contains(u"vertical"_s) || containsWord(lower, u"אורך"_s))
        return FrameTypeGuess {InferredFrameType::portrait, false};
    // "land" alone already takes in "landscape" and any name holding these
    // four letters, such as "island".
    if (lower.contains(u"land"_s) || lower.contains(u"horizontal"_s) || containsWord(lower, u"רוחב"_s))
        return FrameTypeGuess {InferredFrameType::landscape, false};
    return std::nullopt;
}

std::optional<FrameTypeGuess> guessFromRatio(double ratio)
{
    // A ratio of 1.05 is 0.05 from square and decides nothing; 1.2 gives landscape and 0.8 gives
    // portrait.
    if (std::abs(ratio - 1) <= kSquareTolerance)
        return std::nullopt;
    return FrameTypeGuess {ratio > 1 ? InferredFrameType::landscape : InferredFrameType::portrait, false};
}

} // namespace

FrameType frameTypeOf(InferredFrameType type)
{
    switch (type) {
    case InferredFrameType::portrait:
        return FrameType::portrait;
    case InferredFrameType::landscape:
        return FrameType::landscape;
    case InferredFrameType::polaroid:
        return FrameType::polaroid;
    }
    // Reached only by a value outside the enumerators.
    return FrameType::portrait;
}

std::optional<FrameBox> transparentWindowBoxOf(const QImage &image)
{
    const int w = image.width(), h = image.height();
    if (image.isNull() || w < 2 || h < 2)
        return std::nullopt;
    // About 200 x 200 samples whatever the picture's size.
    const int stepX = std::clamp((w + 199) / 200, 2, w);
    // A height of 2500 gives a step of 13, so rows 0, 13, up to 2496 are read. The size check
    // above also keeps the clamp's lower bound of 2 from exceeding its upper one.
    const int stepY = std::clamp((h + 199) / 200, 2, h);
    // An inside-out box: the first visible sample sets all four sides, and a right side still at
    // -1 means none was found.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; y += stepY) {
        for (int x = 0; x < w; x += stepX) {
            if (qAlpha(image.pixel(x, y)) > 10) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return std::nullopt;
    return FrameBox {double(left), double(top), double(right), double(bottom)};
}

bool looksLikeFrameImageOf(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // 64-bit, so that width times height cannot overflow an int.
    const qint64 w = image.width();
    const qint64 n = w * image.height();
    if (n < 2)
        return false;
    // About 50,000 samples whatever the picture's size.
    const qint64 step = std::clamp<qint64>((n + 49999) / 50000, 2, n);
    // Counts through the pixels row by row, turning the running index back into a column and a
    // row, and stops at the first pixel that is not opaque.
    for (qint64 i = 0; i < n; i += step) {
        if (qAlpha(image.pixel(int(i % w), int(i / w))) < 255)
            return true;
    }
    return false;
}

FrameTypeGuess inferFrameTypeOf(const QImage &image, const QString &name)
{
    if (const auto byName = guessFromName(name))
        return *byName;
    if (image.isNull() || image.height() == 0)
        return {};
    if (const auto byShape = guessFromRatio(double(image.width()) / image.height()))
        return *byShape;
    if (const auto box = transparentWindowBoxOf(image)) {
        // Both edges lie inside the box, hence the 1 added. A 1000 x 1000 picture is sampled every
        // 5 pixels; artwork from 0 to 995 across and 200 to 795 down gives 996 / 596, about 1.67,
        // so landscape.
        const double bw = std::max(2.0, box->right - box->left + 1);
        const double bh = std::max(2.0, box->bottom - box->top + 1);
        if (const auto byBox = guessFromRatio(bw / bh))
            return *byBox;
    }
    return {};
}

QCoro::Task<FrameTypeGuess> inferFrameType(QString path, QString name)
{
    // The name decides without reading the file.
    if (const auto byName = guessFromName(name))
        co_return *byName;
    const QImage image = co_await decodeInWorker(path);
    co_return inferFrameTypeOf(image, name);
}

QCoro::Task<std::optional<FrameBox>> transparentWindowBox(QString path)
{
    const QImage image = co_await decodeInWorker(path);
    co_return transparentWindowBoxOf(image);
}

QCoro::Task<bool> looksLikeFrameImage(QString path)
{
    const QImage image = co_await decodeInWorker(path);
    co_return looksLikeFrameImageOf(image);
}

} // namespace tv
