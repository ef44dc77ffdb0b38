#pragma once

// Frame tweaks (brightness, saturation, temperature) baked into a copy of
// the frame image, so the host composes the frame as the user sees it.

#include <QByteArray>

#include <array>

namespace tv {

// 4 x 5, rows R, G, B, A; columns R, G, B, A, offset.
using FrameMatrix = std::array<double, 20>;

// The same matrix the on-screen frame uses, tweaks in -1..1.
FrameMatrix frameTweakMatrix(double brightness, double saturation, double temperature);

// Decodes PNG bytes, applies the matrix to every pixel's colour (alpha
// kept) and encodes PNG again; bytes that do not decode come back as they
// are. Blocking: runs in a worker.
QByteArray bakeColorMatrixJob(const QByteArray &frameBytes, const FrameMatrix &matrix);

} // namespace tv
