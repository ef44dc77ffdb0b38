/*
 * Turns a job fixture into the text of a grid configuration file and puts it on disk.
 * gridConfigText builds the whole text in memory, section by section; for the effects it asks
 * effectsAreDefault which records to leave out and has effectsLine format the others. Each effects
 * line carries its own record index, so leaving records out does not shift the rest.
 * writeGridConfig then writes the finished bytes in one go.
 */
#include "grid_config_writer.h"

#include "common/numbers.h"

#include <cmath>
#include <fstream>

namespace loomcell::testing {

using tv::num::formatG;
using tv::num::formatInt;

// The viewport size, strokeScale, strokeColor, strokeExternal and strokeFit are not compared, so a
// record that differs only in those still counts as default. Gamma has a tolerance: 1.0005 passes,
// 1.01 does not.
bool effectsAreDefault(const ImageEffects &e)
{
    return e.brightness == 0.5f && e.contrast == 0 && e.saturation == 0.5f && e.exposure == 0.5f && e.grayscale == 0
        && e.temperature == 0 && e.sharpness == 0 && e.wbTint == 0 && e.shadow == 0 && e.highlight == 0
        && std::fabs(e.gamma - 1.0f) <= 0.001f && e.scale == 1 && e.offsetX == 0 && e.offsetY == 0 && !(e.stroke > 0);
}

std::string effectsLine(size_t index, const ImageEffects &e)
{
    std::string line = formatInt(index);
    // Fields are told apart by position alone: the index, these sixteen numbers, then five more
    // make 22. Highlight is not beside shadow but comes after gamma, near the end.
    for (float v :
         {e.brightness, e.contrast, e.saturation, e.exposure, e.grayscale, e.temperature, e.sharpness, e.wbTint,
          e.shadow, e.scale, e.offsetX, e.offsetY, e.viewportWidth, e.viewportHeight, e.stroke, e.strokeScale}) {
        line += ",";
        line += formatG(double(v));
    }
    line += "," + formatInt(e.strokeColor);
    line += e.strokeExternal ? ",1" : ",0";
    line += "," + formatG(double(e.gamma));
    line += "," + formatG(double(e.highlight));
    line += e.strokeFit ? ",1" : ",0";
    return line;
}

std::string gridConfigText(const GridJobFixture &s)
{
    std::string out = "\xEF\xBB\xBF";
    auto line = [&](const std::string &text) {
        out += text;
        out += '\n';
    };
    line("[settings]");
    line("rows=" + formatInt(s.rows));
    line("cols=" + formatInt(s.columns));
    line("pageWidth=" + formatInt(s.pageWidth));
    line("pageHeight=" + formatInt(s.pageHeight));
    line("marginLeft=" + formatInt(s.marginLeft));
    line("marginRight=" + formatInt(s.marginRight));
    line("marginTop=" + formatInt(s.marginTop));
    line("marginBottom=" + formatInt(s.marginBottom));
    line("jpegQuality=" + formatInt(s.jpegQuality));
    line(std::string("showCutGrid=") + (s.showCutGrid ? "1" : "0"));
    line("cutGridWidthMm=" + formatG(s.cutGridWidthMm));
    line("cutGridColor=" + s.cutGridColor);
    line("dpi=" + formatInt(s.dpi));
    if (s.threads > 0)
        line("threads=" + formatInt(s.threads));
    if (s.magnetAspectRatio > 0)
        line("magnetAspectRatio=" + formatG(s.magnetAspectRatio));
    line("[images]");
    for (const std::string &p : s.imagePaths)
        line(p);
    line("[frames]");
    // The placeholder keeps the line count equal to the entry count: {"", "a.png"} gives "(none)"
    // and then "a.png".
    for (const std::string &p : s.framePaths)
        line(p.empty() ? "(none)" : p);
    line("[outputs]");
    for (const std::string &p : s.outputPaths)
        line(p);
    // The section header appears as soon as there are records, even when all of them are default
    // and no line follows.
    if (!s.effects.empty()) {
        line("[effects]");
        for (size_t i = 0; i < s.effects.size(); ++i)
            if (!effectsAreDefault(s.effects[i]))
                line(effectsLine(i, s.effects[i]));
    }
    return out;
}

bool writeGridConfig(const std::string &path, const GridJobFixture &fixture)
{
    // Binary mode keeps the line ends as LF on platforms that would translate them.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::string text = gridConfigText(fixture);
    f.write(text.data(), std::streamsize(text.size()));
    return bool(f);
}

} // namespace loomcell::testing
