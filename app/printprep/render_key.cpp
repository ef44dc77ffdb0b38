/*
 * Boils one state of the print page down to a key. renderKeyDescription writes the state as one
 * text, photo by photo and then the page set-up, and renderKey hashes that text. The effect table
 * serves the lookup by name, the starting values of a photo and the loop that writes changed
 * effects, so these agree on order and neutral values. Reordering or reformatting the text gives
 * new keys to states that did not change.
 */
#include "app/printprep/render_key.h"

#include "app/core/fnv1a63_hex.h"
#include "app/printprep/key_text.h"

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

using keytext::boolText;
using keytext::fixed;

// A row's position is also the effect's slot in RenderKeyPhoto::effects. A new effect needs a row
// here and a higher kRenderKeyEffectCount: a row too many does not compile, and a row too few
// leaves an entry without a name.
const std::array<RenderKeyEffect, kRenderKeyEffectCount> &renderKeyEffects()
{
    static const std::array<RenderKeyEffect, kRenderKeyEffectCount> effects = {{
        {"exposure", 0},
        {"brightness", 0.5},
        {"contrast", 0},
        {"grayscale", 0},
        {"saturation", 0.5},
        {"hue", 0},
        {"sharpness", 0},
        {"blur", 0},
        {"shadow", 0},
        {"highlight", 0},
        {"stroke", 0},
        {"strokeColor", 4294967295.0},
        {"strokeExternal", 1},
        {"vignette", 0},
        {"temperature", 0},
        {"wbTint", 0},
    }};
    return effects;
}

int renderKeyEffectIndex(const QString &name)
{
    const auto &effects = renderKeyEffects();
    for (int i = 0; i < kRenderKeyEffectCount; ++i) {
        // The match is exact and respects case, so "Hue" is not found.
        if (name == QLatin1String(effects[i].name))
            return i;
    }
    return -1;
}

std::array<double, kRenderKeyEffectCount> RenderKeyPhoto::neutralEffects()
{
    std::array<double, kRenderKeyEffectCount> values {};
    for (int i = 0; i < kRenderKeyEffectCount; ++i)
        values[i] = renderKeyEffects()[i].neutral;
    return values;
}

bool RenderKeyPhoto::setEffect(const QString &name, double value)
{
    const int index = renderKeyEffectIndex(name);
    if (index < 0)
        return false;
    // Stored as given, without a range check; an unknown name has already returned and changes
    // nothing.
    effects[index] = value;
    return true;
}

QString renderKeyDescription(const std::vector<RenderKeyPhoto> &photos, const RenderKeySetup &setup)
{
    QString text;
    for (const RenderKeyPhoto &photo : photos) {
        // Photos without copies print nothing, so they must not change the key.
        if (photo.duplicateCount <= 0)
            continue;
        // The "lr" prefix keeps a look with an empty signature apart from no look at all.
        const QString look = photo.staleLookSignature ? "lr"_L1 + *photo.staleLookSignature : QString();
        const QString cropWidth = photo.cropFrameSize ? fixed(photo.cropFrameSize->width(), 1) : u"null"_s;
        const QString cropHeight = photo.cropFrameSize ? fixed(photo.cropFrameSize->height(), 1) : u"null"_s;
        // Photos are written in list order, so swapping two of them gives another key. Zoom is
        // written finer than pan and rotation, with four decimals against three.
        text += photo.id + u':' + QString::number(photo.duplicateCount) + u':' + photo.frameFileKey + u':'
            + fixed(photo.zoom, 4) + u':' + fixed(photo.panX, 3) + u':' + fixed(photo.panY, 3) + u':'
            + fixed(photo.rotation, 3) + u':' + photo.path + u':' + look + u':' + photo.orientation + u':' + cropWidth
            + u'x' + cropHeight + u':' + (photo.cropLocked ? u'L' : u'U') + u':';
        if (photo.hasFrame) {
            text += "fb"_L1 + fixed(photo.frame.brightness, 3) + "fs"_L1 + fixed(photo.frame.saturation, 3) + "ft"_L1
                + fixed(photo.frame.temperature, 3) + u':';
            // The frame file itself: choosing another PNG for the type, or
            // replacing the file in place, changes every framed page.
            text += "fp="_L1 + photo.frame.filePath + u'|' + photo.frame.stamp.text() + u':';
        }
        const auto &effects = renderKeyEffects();
        for (int i = 0; i < kRenderKeyEffectCount; ++i) {
            // Values within 0.001 of neutral are left out. Brightness 0.5005 differs by 0.0005 and
            // adds nothing, while 0.52 is written after its name. As the name goes with each
            // value, a skipped effect cannot be mistaken for another.
            if (std::abs(photo.effects[i] - effects[i].neutral) > 0.001)
                text += QLatin1String(effects[i].name) + u'=' + fixed(photo.effects[i], 3) + u',';
        }
        // No preset and the preset "none" give the same key.
        if (photo.stylePreset && *photo.stylePreset != "none"_L1)
            text += "preset="_L1 + *photo.stylePreset + u':';
    }

    const PrintPageSettings &page = setup.page;
    // The labels between the numbers keep neighbours apart: without them, 1 row by 12 columns and
    // 11 rows by 2 columns would both read 112.
    text += u'r' + QString::number(page.rows) + u'c' + QString::number(page.columns) + "top"_L1
        + fixed(page.marginTopMm, 2) + u'r' + fixed(page.marginRightMm, 2) + u'b' + fixed(page.marginBottomMm, 2) + u'l'
        + fixed(page.marginLeftMm, 2) + "dpi"_L1 + QString::number(page.dpi) + u'q' + QString::number(page.jpegQuality)
        + "grid"_L1 + boolText(page.showCutGrid) + page.cutGridColor + u'g' + fixed(page.gamma, 3) + u'p'
        + (page.paper ? page.paper->id : u"null"_s) + "sf"_L1 + boolText(setup.strokeFit);
    // Two papers may share an id (or have none) and the page may be turned;
    // the cell shape follows from the laid-out size and the magnet, which the
    // grid rules do not always turn into other rows or columns.
    if (page.paper)
        text += "pw"_L1 + QString::number(page.paper->width) + "ph"_L1 + QString::number(page.paper->height);
    // The size is written beside the id, so a magnet size changed under the same id gives a new
    // key.
    if (setup.magnet) {
        text
            += "m"_L1 + setup.magnet->id + u'|' + cmText(setup.magnet->widthCm) + u'x' + cmText(setup.magnet->heightCm);
    } else {
        text += "mnull"_L1;
    }
    return text;
}

QString renderKey(const std::vector<RenderKeyPhoto> &photos, const RenderKeySetup &setup)
{
    return fnv1a63Hex(renderKeyDescription(photos, setup));
}

} // namespace tv
