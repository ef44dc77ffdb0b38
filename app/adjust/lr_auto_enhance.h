#pragma once

// The camera-raw automatic enhancement: camera-raw overrides (exposure,
// tone, contrast, colour and, where the photo shows enough near-neutral
// mid-tones, a white-balance correction) read from a small decoded copy of
// a photo. Separate from the basic mode's automatic fix, which yields basic
// effect values.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tv {

// Key -> value in the order the analysis produces them (exposure first,
// the white balance last and only when it could be measured).
using LrEnhanceValues = std::vector<std::pair<QString, double>>;

// The width the photo is decoded at for the analysis.
inline constexpr int kAutoEnhanceWidth = 256;

// rgba: 4 bytes a pixel (R, G, B, A; A ignored); strength clamped to 0..1.
// Every value is snapped by its slider. No side effects.
LrEnhanceValues autoEnhanceValues(const QByteArray &rgba, double strength);

// The photo decoded upright at the analysis width, as RGBA bytes; empty
// when the file cannot be read, its header is over the size cap or it does
// not decode. Blocking: run it on a worker.
QByteArray decodeForEnhancement(const QString &path);

// autoEnhanceValues of the decoded file; none when nothing decodes.
// Blocking: run it on a worker.
std::optional<LrEnhanceValues> autoEnhanceFile(const QString &path, double strength);

} // namespace tv
