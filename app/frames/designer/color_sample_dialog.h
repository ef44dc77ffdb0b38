#pragma once

// The colour sampler: the captured canvas drawn letterboxed in the dialog,
// and the colour of the pixel under a press, its four bytes as they are.

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QSizeF>

#include <optional>

class QWidget;

namespace tv {

// The capture's pixel under a press in an area of areaSize showing it
// letterboxed; none in the margins. rgba: 4 bytes a pixel, rows from the
// top, width x height pixels.
std::optional<QColor> sampledColorAt(QSizeF areaSize, int width, int height, const QByteArray &rgba, QPointF press);

// Opens the dialog over parent; the colour picked, none when cancelled.
QCoro::Task<std::optional<QColor>> colorSampleDialog(QWidget *parent, QImage capture);

inline constexpr const char *kColorSampleDialog = "colorSampleDialog";
inline constexpr const char *kColorSampleArea = "colorSampleArea";

} // namespace tv
