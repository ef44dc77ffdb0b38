#pragma once

// The EXIF orientation of JPEG bytes, read by walking the marker segments
// up to the first scan, and the same scan used to reset the tag so a decoder
// that applies orientation itself leaves the pixels as stored. Only IFD0 of
// an APP1 "Exif" block inside the first 200000 bytes counts; reads past the
// end count as 0, so damaged data never fails, it reads as upright.

#include <QByteArray>

namespace tv {

// 1..8; 1 when absent, out of range or not a JPEG.
int readJpegOrientation(const QByteArray &bytes);
// A copy with the orientation entry's value set to 1 (in the file's byte
// order); an unchanged copy when there is no such entry.
QByteArray resetJpegOrientationTag(const QByteArray &bytes);

} // namespace tv
