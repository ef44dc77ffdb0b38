#pragma once

// The identity of one state of the print page. Two states with the same key
// give the same pages, so everything that changes a page's pixels is in it:
// each photo with copies (placement, look, frame file and tweaks, effects,
// style), the page set-up, the paper's size as laid out and the magnet size.

#include "app/core/file_stamp.h"
#include "app/model/magnet_size.h"
#include "app/printprep/page_settings.h"

#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tv {

// The frame file of a photo's frame type and that type's tweaks (-1..1).
struct RenderKeyFrame
{
    QString filePath; // empty when the type has no frame file
    FileStamp stamp;
    double brightness = 0;
    double saturation = 0;
    double temperature = 0;
};

// The effect names in their fixed order, with the value that means "off".
inline constexpr int kRenderKeyEffectCount = 16;
struct RenderKeyEffect
{
    const char *name;
    double neutral;
};
const std::array<RenderKeyEffect, kRenderKeyEffectCount> &renderKeyEffects();
// -1 for a name that is not an effect.
int renderKeyEffectIndex(const QString &name);

struct RenderKeyPhoto
{
    QString id;
    int duplicateCount = 1;
    bool hasFrame = false; // the frame type is not "none"
    QString frameFileKey; // the frame type's file key
    double zoom = 1;
    double panX = 0;
    double panY = 0;
    double rotation = 0;
    QString path;
    std::optional<QString> staleLookSignature; // a look that is not baked yet
    QString orientation = QStringLiteral("portrait");
    std::optional<QSizeF> cropFrameSize;
    bool cropLocked = false;
    RenderKeyFrame frame; // read only with hasFrame
    std::array<double, kRenderKeyEffectCount> effects = neutralEffects();
    std::optional<QString> stylePreset;

    // Sets one effect by name; false for an unknown name.
    bool setEffect(const QString &name, double value);
    static std::array<double, kRenderKeyEffectCount> neutralEffects();
};

struct RenderKeySetup
{
    PrintPageSettings page; // the paper already turned as the page lays it out
    bool strokeFit = true;
    std::optional<MagnetSize> magnet;
};

QString renderKeyDescription(const std::vector<RenderKeyPhoto> &photos, const RenderKeySetup &setup);
// fnv1a63Hex of the description: a 32-bit hash could let two page states
// share a key and print the wrong pages.
QString renderKey(const std::vector<RenderKeyPhoto> &photos, const RenderKeySetup &setup);

} // namespace tv
