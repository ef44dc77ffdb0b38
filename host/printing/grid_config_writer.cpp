#include "grid_config_writer.h"

#include "common/numbers.h"
#include "host/base/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tv::host {

namespace {

// Reals are written as C's "%g" with six digits and never with the user's
// decimal comma: the composer reads them without a locale.
std::string real(double value)
{
    return num::formatG(value);
}

void appendLine(std::string &out, std::string_view key, std::string_view value)
{
    out.append(key);
    out.push_back('=');
    out.append(value);
    out.push_back('\n');
}

// Writes all of text; false on any error, so a short file is never handed
// to the composer (it would compose fewer pages and still answer success).
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

bool isDefaultEffects(const ImageEffects &e)
{
    // Plain comparisons are false for NaN, so a NaN makes the record count
    // as changed; "stroke <= 0" (not "!(stroke > 0)") keeps that for stroke.
    return e.brightness == 0.5f && e.contrast == 0 && e.saturation == 0.5f && e.exposure == 0.5f && e.grayscale == 0
        && e.temperature == 0 && e.sharpness == 0 && e.wbTint == 0 && e.shadow == 0 && e.highlight == 0
        && std::fabs(e.gamma - 1.0f) <= 0.001f && e.scale == 1 && e.offsetX == 0 && e.offsetY == 0 && e.stroke <= 0;
}

std::string effectsLine(size_t index, const ImageEffects &e)
{
    // The composer's field order, which is not the record's: highlight
    // after gamma, the two flags at fields 19 and 22.
    std::string out = num::formatInt(uint64_t(index));
    for (float v :
         {e.brightness, e.contrast, e.saturation, e.exposure, e.grayscale, e.temperature, e.sharpness, e.wbTint,
          e.shadow, e.scale, e.offsetX, e.offsetY, e.viewportWidth, e.viewportHeight, e.stroke, e.strokeScale}) {
        out.push_back(',');
        out += real(double(v));
    }
    out += ',' + num::formatInt(e.strokeColor);
    out += e.strokeExternal ? ",1" : ",0";
    out += ',' + real(double(e.gamma));
    out += ',' + real(double(e.highlight));
    out += e.strokeFit ? ",1" : ",0";
    return out;
}

std::string gridConfigText(const GridJobParams &p, size_t *effectLines)
{
    std::string out = "\xEF\xBB\xBF";
    out += "[settings]\n";
    appendLine(out, "rows", num::formatInt(p.rows));
    appendLine(out, "cols", num::formatInt(p.columns));
    appendLine(out, "pageWidth", num::formatInt(p.pageWidth));
    appendLine(out, "pageHeight", num::formatInt(p.pageHeight));
    appendLine(out, "marginLeft", num::formatInt(p.marginLeft));
    appendLine(out, "marginRight", num::formatInt(p.marginRight));
    appendLine(out, "marginTop", num::formatInt(p.marginTop));
    appendLine(out, "marginBottom", num::formatInt(p.marginBottom));
    appendLine(out, "jpegQuality", num::formatInt(p.jpegQuality));
    appendLine(out, "showCutGrid", p.showCutGrid ? "1" : "0");
    appendLine(out, "cutGridWidthMm", real(p.cutGridWidthMm));
    appendLine(out, "cutGridColor", p.cutGridColor);
    appendLine(out, "dpi", num::formatInt(p.dpi));
    if (p.threads > 0)
        appendLine(out, "threads", num::formatInt(p.threads));
    if (p.magnetAspectRatio > 0)
        appendLine(out, "magnetAspectRatio", real(p.magnetAspectRatio));

    out += "[images]\n";
    for (const auto &path : p.imagePaths)
        out += path + '\n';
    out += "[frames]\n";
    for (const auto &path : p.framePaths)
        out += (path.empty() ? std::string("(none)") : path) + '\n';
    out += "[outputs]\n";
    for (const auto &path : p.outputPaths)
        out += path + '\n';

    size_t written = 0;
    if (!p.effects.empty()) {
        out += "[effects]\n";
        for (size_t i = 0; i < p.effects.size(); ++i) {
            if (isDefaultEffects(p.effects[i]))
                continue;
            out += effectsLine(i, p.effects[i]) + '\n';
            ++written;
        }
    }
    if (effectLines)
        *effectLines = written;
    return out;
}

bool hasControlCharacter(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

std::string printableText(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out.push_back(char(c));
    }
    return out;
}

WrittenGridConfig WriteGridConfig(const GridJobParams &params, const std::string &folder)
{
    for (const auto *list : {&params.imagePaths, &params.framePaths, &params.outputPaths}) {
        for (const auto &path : *list) {
            if (hasControlCharacter(path))
                return {{}, "Path contains a control character: " + printableText(path)};
        }
    }
    if (hasControlCharacter(params.cutGridColor))
        return {{}, "Cut grid colour contains a control character: " + printableText(params.cutGridColor)};

    const std::string failed = "Failed to create config file";
    // The file's own path goes into the composer's request line too.
    if (folder.empty() || hasControlCharacter(folder))
        return {{}, failed};

    std::string path = folder + "/grid_config_" + num::formatInt(int64_t(::getpid())) + "_XXXXXX.txt";
    // mkstemps creates the file exclusively (0600) under a name no other job
    // holds; it never follows a planted link.
    int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
        return {{}, failed};
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    size_t effectLines = 0;
    std::string text = gridConfigText(params, &effectLines);
    hostLog(LogTag::DebugCpp, "imageEffects vector size = %zu", params.effects.size());
    bool ok = writeAll(fd, text);
    hostLog(LogTag::DebugCpp, "Wrote %zu effects entries to config file", effectLines);
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return {{}, failed};
    }
    return {path, {}};
}

} // namespace tv::host
