#pragma once

// The PNG that leaves the designer: the design painted straight into an
// image whose longer side is 6000 pixels, with the canvas's painting code
// and nothing of the editor (no background colour, grid or marks), then
// encoded. It holds the whole template at full detail whatever the window,
// zoom or pan, and nothing outside the template. Meant for a worker: it
// takes values only.

#include "app/core/result.h"
#include "app/frames/designer/frame_design.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace tv {

inline constexpr int kExportLongSide = 6000;

// The output's pixels: the template scaled so its longer side is 6000.
QSize exportPixelSize(QSizeF templateSize);
// The project's name with every run of white space made one "_", + ".png".
QString suggestedExportName(const QString &projectName);
// ".png" added unless the name ends in it already, in any letter case.
QString withPngSuffix(const QString &path);

// The design at the export size on transparency, whole.
QImage renderDesignImage(const FrameDesign &design, const QString &assetRoot, Qt::LayoutDirection textDirection);
// The PNG, painted band by band while the bands before are encoded; the
// picture of renderDesignImage (antialiased edges may differ on a few
// pixels where a band cuts them). A failure of kind Export with the code
// "ENCODE_FAILED" when the encoder gives nothing, any other failure with
// its reason.
Result<QByteArray> exportDesignPngBytes(const FrameDesign &design, const QString &assetRoot,
                                        Qt::LayoutDirection textDirection);

inline constexpr const char *kExportEncodeFailed = "ENCODE_FAILED";

} // namespace tv
