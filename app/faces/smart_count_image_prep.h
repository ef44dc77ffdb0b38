#pragma once

// The photo the AI sees: reduced, with every counted face outlined and
// numbered, so the reply can name people by number and the review shows the
// same numbers. faceBoxOverlayPainter draws the boxes, also on the review's
// photo with the faces outside a group dimmed.

#include "app/model/smart_count_result.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace tv {

// Face number n (from 1) takes colour (n - 1) mod 8, everywhere.
QColor smartCountFaceColor(int index);

// faces are fractions of size, face 1 first. A highlight set dims every face
// whose number it does not hold; without one nothing is dimmed.
void faceBoxOverlayPainter(QPainter &painter, QSizeF size, const std::vector<SmartCountFace> &faces,
                           const std::optional<QSet<int>> &highlighted = std::nullopt);

// A JPEG (quality 80) whose longer side is longSide, or the photo's own when
// that is smaller, with the faces drawn on it; none when the file cannot be
// read, decoded or encoded (logged). Decoding, painting and encoding run on a
// worker.
QCoro::Task<std::optional<QByteArray>> smartCountImagePrep(QString path, std::vector<SmartCountFace> faces,
                                                           int longSide);

} // namespace tv
