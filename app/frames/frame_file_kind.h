#pragma once

// What a PNG offered as a frame is: is it a frame at all (it has
// transparency), and which kind is it (from its name, else its shape).
// Each reads and decodes the file itself and never fails outward: an
// unreadable file gives the neutral answer.

#include "app/model/image_item.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace tv {

enum class InferredFrameType { portrait, landscape, polaroid };

struct FrameTypeGuess
{
    InferredFrameType type = InferredFrameType::portrait;
    // Neither the file name nor the picture's shape decided.
    bool uncertain = true;

    friend bool operator==(const FrameTypeGuess &, const FrameTypeGuess &) = default;
};

// In pixels of the decoded image; right and bottom are the last sample
// positions inside, not one past them.
struct FrameBox
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    friend bool operator==(const FrameBox &, const FrameBox &) = default;
};

// The frame type of the same name.
FrameType frameTypeOf(InferredFrameType type);

QCoro::Task<FrameTypeGuess> inferFrameType(QString path, QString name);
// The bounding box of the picture's visible artwork (alpha above 10) on a
// coarse grid; none when nothing is visible or the file does not decode.
QCoro::Task<std::optional<FrameBox>> transparentWindowBox(QString path);
// True when a sampled pixel is not fully opaque.
QCoro::Task<bool> looksLikeFrameImage(QString path);

// The same three on an image already decoded.
FrameTypeGuess inferFrameTypeOf(const QImage &image, const QString &name);
std::optional<FrameBox> transparentWindowBoxOf(const QImage &image);
bool looksLikeFrameImageOf(const QImage &image);

} // namespace tv
