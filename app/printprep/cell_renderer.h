#pragma once

// One photo turned into a finished magnet-cell image: placed as the user
// positioned it (pan, zoom, rotation, a quarter turn when the photo lies
// across the cell), with its colour edits, shadow lift, gamma, sharpening,
// blur and vignette baked in, the border around it and the frame on top,
// encoded as JPEG (with the codec library in this process) or PNG. Stateless;
// the pixel work runs in a one-off worker, so many cells can render at once
// without touching the GUI thread.
//
// The border functions here are the one definition of where a photo's
// border ends, shared by the cell on screen, the gallery card and print.

#include "app/adjust/effect_values.h"
#include "app/core/result.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace tv {

// The share of the cell's side that a border of this width takes, 0..0.45;
// 0 for a width that is not positive.
double strokeFraction(double stroke);
// The size left inside the border. With fit on, both sides shrink by the
// same share; with it off, both lose the same length (a share of the
// shorter side), so the border is equally thick all round.
QSizeF innerSizeForStroke(const QSizeF &size, double stroke, bool strokeFit);
// As above with defaultStrokeFit().
QSizeF innerSizeForStroke(const QSizeF &size, double stroke);
// The fit switch of the registered edit store; on when there is none.
bool defaultStrokeFit();
// The border colour stored as an ARGB integer; 0 means opaque white, the
// value an unedited border colour slider leaves behind.
QColor strokeColorFromValue(double value);

// (w, h) scaled so neither side exceeds edge, each side 1..its own length.
QSize fitWithinEdge(int width, int height, int edge);

// The bytes with their EXIF orientation applied to the pixels (JPEG at
// quality 100); the input unchanged when upright or undecodable.
QByteArray bakeJpegOrientation(const QByteArray &bytes);

// The product of the colour effects' matrices, the last listed acting on
// the pixel first; none when every colour effect is neutral. Positive
// exposure is not here: it is the shadow lift of postProcessPixels.
std::optional<ColorMatrix> renderColorMatrix(const EffectValues &effects);

// Lift (0..1 of the shadows raised), gamma and luminance sharpening, in
// place on RGBA8 pixels. False when none of them is active.
bool postProcessPixels(uchar *rgba, int width, int height, double lift, double sharpness, double gamma);
// The unsharp mask's radius for a picture of this size.
int sharpenRadius(int width, int height);

// The JPEG encoder with the host's settings: 4:4:4 at the quality; over maxBytes, 4:2:0 at the
// same quality, then 5 lower at a time down to 60, returning the last try
// even when it is still over.
QByteArray encodeJpegInWorker(const QByteArray &rgba, int width, int height, int quality, std::optional<int> maxBytes);
// As above on rows of width * 4 bytes without gaps.
QByteArray encodeJpegPixels(const uchar *rgba, int width, int height, int quality, std::optional<int> maxBytes);

enum class OutputFormat { jpeg, png };

// Memory that a caller rendering cells one after another keeps between
// them: at print size the decoded photo and the cell are tens of megabytes,
// otherwise taken from the system and faulted in afresh for every cell. One
// cell at a time may use it.
class CellBuffers;
std::shared_ptr<CellBuffers> makeCellBuffers();

struct RenderCellRequest
{
    int height = 0;
    int width = 0;
    std::optional<QSizeF> cropFrameSize; // the on-screen frame the pan was set in
    EffectValues effects;
    OutputFormat format = OutputFormat::jpeg;
    QPointF offset; // in cropFrameSize units
    double rotation = 0; // degrees, clockwise
    double zoom = 1;
    int quality = 95;
    std::optional<int> maxDecodeEdge;
    bool quarterTurn = false; // the photo lies across the cell
    QByteArray photoBytes;
    std::optional<QByteArray> frameBytes;
    std::optional<QString> framePath; // read when frameBytes is absent
    double gamma = 1;
    std::optional<bool> strokeFit; // none: defaultStrokeFit()
    bool turnBack = false; // with quarterTurn: the result stands upright
    bool decodeWithinEdge = false;
    std::optional<int> maxBytes;
    std::shared_ptr<CellBuffers> buffers; // none: fresh memory for this cell
};

// The finished cell as pixels; a decoding failure of the photo is the only
// failure. Pure (strokeFit must be resolved); runs in a worker. With
// request.buffers the picture lies in their memory, good until their next
// use.
Result<QImage> paintCell(const RenderCellRequest &request, bool strokeFit);

class CellRenderer
{
public:
    QCoro::Task<Result<QByteArray>> renderCell(RenderCellRequest request) const;
    QCoro::Task<Result<QByteArray>> encodeJpeg(QByteArray rgba, int width, int height, int quality,
                                               std::optional<int> maxBytes) const;
};

} // namespace tv
