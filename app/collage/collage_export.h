#pragma once

// The collage leaving the editor: rendered off screen at print resolution
// through the same painting as the canvas, with every photo decoded afresh
// at the size it is drawn, then saved where the user chose (JPG or PNG) or
// handed to the event's photos as a JPEG in the "collages" folder.
//
// Files are written through a temporary file renamed over the target, so a
// failed export leaves the earlier file at that path as it was and the
// print road never reads half a collage. The JPG is the picture over opaque
// white: a background that is not fully opaque never prints dark.

#include "app/core/result.h"
#include "app/model/magnet_size.h"

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace tv {

class CollageController;
class CollageProject;
class ImageStore;
class SystemFontsService;

enum class CollageExportFormat { jpg, png };

inline constexpr double kCollagePixelsPerCm = 118.11023622047244;
inline constexpr int kCollageMinLongSide = 2400;

// "jpg" or "png".
QString collageExportExtension(CollageExportFormat format);
QSize exportPixelSize(const MagnetSize &size);
// "<prefix> yyyy-MM-dd HH-mm".
QString timestampedName(const QString &prefix, const QDateTime &when = QDateTime::currentDateTime());
// "collage_<ISO local time with ':' and '.' as '-'>.jpg".
QString collagePrintFileName(const QDateTime &when = QDateTime::currentDateTime());
// 10, 7.5, 10.16: whole numbers without a fraction, else the shortest form.
QString formatCmNumber(double value);
// "10×15", "7.5×10".
QString formatSizeCm(const MagnetSize &size);
bool sameDimensionsEitherWay(const MagnetSize &candidate, const MagnetSize &collage);
// The path with the format's extension appended unless it already ends in
// it (".jpeg" counts for JPG), in any letter case.
QString withExportExtension(const QString &path, CollageExportFormat format);
// Whether sending asks about the print size: the proportions differ, also
// with the print size turned.
bool printSizeDiffers(const MagnetSize &collage, const MagnetSize &print);
// The size a "switch" makes current: the first of sizes matching the
// collage either way round, as stored; else the collage's own size.
MagnetSize sizeForCollage(const std::vector<MagnetSize> &sizes, const MagnetSize &collage);

// The project as encoded bytes at export size. A photo that cannot be
// decoded leaves its cell showing the background.
QCoro::Task<Result<QByteArray>> renderCollage(CollageProject project, CollageExportFormat format,
                                              SystemFontsService *fonts);
// Renders the controller's project as it is now and writes it to the path
// (with its extension added when missing); the path written.
QCoro::Task<Result<QString>> writeCollageFile(CollageController &controller, QString path, CollageExportFormat format,
                                              SystemFontsService *fonts);
// Into <folder>/collage_<time>.jpg, then added to the event's photos:
// false when the store refused it (the file stays). A failure is a render
// or write error. folder empty: the support folder's "collages".
QCoro::Task<Result<bool>> saveCollageForPrint(CollageController &controller, ImageStore &images,
                                              SystemFontsService *fonts, QString folder = {});
QString defaultCollagesFolder();

} // namespace tv
