/*
 * Reads the job's configuration text line by line into a GridConfig, with number rules that follow
 * the C library but ignore the host's locale. ParseGridConfig loads the file and hands its text to
 * ParseGridConfigText, which tracks the current section and sends each line to a list, to
 * applySetting or to parseEffectsLine. scanInt and scanReal do the number work for both settings
 * and effects and only report what they found: the settings readers turn a bad number into
 * GridConfigError, while the effects reader stops at it and judges the line by how many fields it
 * had converted.
 */
#include "grid_config.h"

#include "file_bytes.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <map>
#include <system_error>

namespace loomcell {

namespace {

// Tests the six blanks of the C locale directly, since isspace would depend on the locale and on
// the sign of char.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view skipCSpace(std::string_view s)
{
    while (!s.empty() && isCSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Keeps "no number" apart from "number too large", because callers treat the two differently:
// settings throw a different text for each, effects accept the saturated value.
struct IntScan
{
    bool converted = false;
    bool outOfRange = false;
    int64_t value = 0; // saturated at the int64 limits
};

// strtol in base 10 after the blanks: a sign, then as many digits as there are.
IntScan scanInt(std::string_view s, size_t &used)
{
    IntScan scan;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    // used stays untouched when there is no digit, so a lone "-" consumes nothing.
    if (i == digitsStart)
        return scan;
    scan.converted = true;
    used = i;
    uint64_t magnitude = 0;
    auto res = std::from_chars(s.data() + digitsStart, s.data() + i, magnitude);
    constexpr uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is in range only after a minus.
    // The error code is tested as well because from_chars leaves magnitude at 0 when the digits
    // overflow even uint64.
    if (res.ec == std::errc::result_out_of_range || magnitude > limit + (negative ? 1 : 0)) {
        scan.outOfRange = true;
        scan.value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return scan;
    }
    // Negated while unsigned, where wrapping is defined; negating the int64 minimum's magnitude as
    // a signed number would overflow.
    scan.value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return scan;
}

template<typename Real> struct RealScan
{
    bool converted = false;
    bool outOfRange = false;
    Real value = 0;
};

// The value a C conversion gives for a number that does not fit: from_chars
// leaves its target alone then, so the C locale's strtod supplies it.
template<typename Real> Real outOfRangeValue(std::string_view number)
{
    // Made once and kept for the life of the process, so a host locale with a decimal comma cannot
    // change the result.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // strtod needs a terminating zero, which a view into the file's text does not have.
    std::string copy(number);
    if constexpr (std::is_same_v<Real, float>)
        return strtof_l(copy.c_str(), nullptr, cLocale);
    else
        return strtod_l(copy.c_str(), nullptr, cLocale);
}

// strtod's grammar after the blanks: sign, decimal or hexadecimal number,
// "inf", "infinity", "nan" and "nan(...)".
template<typename Real> RealScan<Real> scanReal(std::string_view s, size_t &used)
{
    RealScan<Real> scan;
    size_t i = 0;
    bool negative = false;
    // The sign is taken by hand because from_chars does not accept a leading plus.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const char *begin = s.data() + i;
    const char *end = s.data() + s.size();
    Real value = 0;
    std::from_chars_result res {};
    bool hex = end - begin >= 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X');
    if (hex) {
        // from_chars takes hexadecimal digits without their prefix, so the "0x" is stepped over
        // first.
        res = std::from_chars(begin + 2, end, value, std::chars_format::hex);
        if (res.ec == std::errc::invalid_argument) {
            // "0x" without hexadecimal digits: C reads the "0" and stops.
            scan.converted = true;
            scan.value = negative ? -Real(0) : Real(0);
            // Only the "0" counts as read; in an effects line the "x" then stands where a comma
            // must be, and the scan ends there.
            used = i + 1;
            return scan;
        }
    } else {
        res = std::from_chars(begin, end, value, std::chars_format::general);
        if (res.ec == std::errc::invalid_argument)
            return scan;
    }
    scan.converted = true;
    used = size_t(res.ptr - s.data());
    if (res.ec == std::errc::result_out_of_range) {
        scan.outOfRange = true;
        // The text passed on starts at the sign, so the value comes back already signed and must
        // not be negated again. As a float, "-1e50" gives minus infinity.
        value = outOfRangeValue<Real>(s.substr(0, used));
        scan.value = value;
        return scan;
    }
    scan.value = negative ? -value : value;
    return scan;
}

// scanf's "%u": a sign is accepted and a negative number wraps.
bool scanUnsigned(std::string_view s, size_t &used, uint32_t &out)
{
    IntScan scan = scanInt(s, used);
    if (!scan.converted)
        return false;
    // Keeps the low 32 bits: -1 becomes 4294967295, and 5000000000 becomes 705032704.
    out = uint32_t(uint64_t(scan.value));
    return true;
}

// Stores one setting through a table of member pointers, so a new numeric key needs only a table
// row. Keys must match exactly, and an unknown one is ignored. When a key is repeated the last
// line wins. A malformed number throws from here and leaves the settings applied so far in place.
void applySetting(std::string_view key, std::string_view value, GridSettings &settings)
{
    struct IntKey
    {
        std::string_view name;
        int32_t GridSettings::*field;
    };
    static const IntKey intKeys[] = {
        {"rows", &GridSettings::rows},
        {"cols", &GridSettings::cols},
        {"pageWidth", &GridSettings::pageWidth},
        {"pageHeight", &GridSettings::pageHeight},
        {"marginLeft", &GridSettings::marginLeft},
        {"marginRight", &GridSettings::marginRight},
        {"marginTop", &GridSettings::marginTop},
        {"marginBottom", &GridSettings::marginBottom},
        {"jpegQuality", &GridSettings::jpegQuality},
        {"threads", &GridSettings::threads},
    };
    struct RealKey
    {
        std::string_view name;
        double GridSettings::*field;
    };
    static const RealKey realKeys[] = {
        {"dpi", &GridSettings::dpi},
        {"cutGridWidthMm", &GridSettings::cutGridWidthMm},
        {"magnetAspectRatio", &GridSettings::magnetAspectRatio},
    };
    for (const IntKey &k : intKeys) {
        if (k.name == key) {
            settings.*k.field = parseSettingInt(value);
            return;
        }
    }
    for (const RealKey &k : realKeys) {
        if (k.name == key) {
            settings.*k.field = parseSettingReal(value);
            return;
        }
    }
    if (key == "showCutGrid")
        settings.showCutGrid = value == "1" || value == "true";
    else if (key == "cutGridColor")
        settings.cutGridColor = std::string(value);
}

enum class Section { None, Settings, Images, Frames, Outputs, Effects };

// An unknown name gives None, so the lines under it are skipped instead of being added to the
// section before.
Section sectionNamed(std::string_view name)
{
    if (name == "settings")
        return Section::Settings;
    if (name == "images")
        return Section::Images;
    if (name == "frames")
        return Section::Frames;
    if (name == "outputs")
        return Section::Outputs;
    if (name == "effects")
        return Section::Effects;
    return Section::None;
}

} // namespace

// Text after the number is ignored, so " 3x" gives 3, while "x3" and an empty value throw.
// 2147483648 fits the int64 scan but not the result, and throws as out of range.
int32_t parseSettingInt(std::string_view value)
{
    std::string_view s = skipCSpace(value);
    size_t used = 0;
    IntScan scan = scanInt(s, used);
    if (!scan.converted)
        throw GridConfigError("invalid stoi argument");
    if (scan.outOfRange || scan.value < std::numeric_limits<int32_t>::min()
        || scan.value > std::numeric_limits<int32_t>::max())
        throw GridConfigError("stoi argument out of range");
    return int32_t(scan.value);
}

// Unlike the effects reader, this refuses a number that does not fit: "1e400" throws instead of
// giving infinity.
double parseSettingReal(std::string_view value)
{
    std::string_view s = skipCSpace(value);
    size_t used = 0;
    RealScan<double> scan = scanReal<double>(s, used);
    if (!scan.converted)
        throw GridConfigError("invalid stod argument");
    if (scan.outOfRange)
        throw GridConfigError("stod argument out of range");
    return scan.value;
}

// Counts conversions the way sscanf's return value does and decides from that count. The full line
// has 22 fields: the index, 16 floats, the stroke colour, the external flag, gamma, highlight and
// the fit flag. Fields past the stopping point keep their defaults, and index and effects are
// written only on success.
bool parseEffectsLine(std::string_view line, int64_t &index, ImageEffects &effects)
{
    ImageEffects record;
    int64_t external = 1;
    int64_t fit = 1;
    // The order here is the order of the fields in the line; moving an entry would silently change
    // what existing files mean.
    float *const floatsA[] = {&record.brightness,    &record.contrast,       &record.saturation, &record.exposure,
                              &record.grayscale,     &record.temperature,    &record.sharpness,  &record.wbTint,
                              &record.shadow,        &record.scale,          &record.offsetX,    &record.offsetY,
                              &record.viewportWidth, &record.viewportHeight, &record.stroke,     &record.strokeScale};
    int converted = 0;
    std::string_view rest = line;
    // Field n of the line is read only when field n-1 converted and a comma
    // follows it directly, as the scanf format the host pairs with demands.
    auto nextField = [&](int fieldNo) -> bool {
        // Only zero or not matters here: the first field has no comma before it. Blanks are
        // allowed after a comma but not before, so "5 ,1" ends after the index.
        if (fieldNo > 0) {
            if (rest.empty() || rest.front() != ',')
                return false;
            rest.remove_prefix(1);
        }
        rest = skipCSpace(rest);
        return true;
    };
    auto readInt = [&](int64_t &out) -> bool {
        size_t used = 0;
        IntScan scan = scanInt(rest, used);
        if (!scan.converted)
            return false;
        out = scan.value;
        rest.remove_prefix(used);
        return true;
    };
    auto readFloat = [&](float &out) -> bool {
        size_t used = 0;
        RealScan<float> scan = scanReal<float>(rest, used);
        if (!scan.converted)
            return false;
        out = scan.value;
        rest.remove_prefix(used);
        return true;
    };

    int64_t idx = 0;
    // Runs once; the loop is there so that break can leave from any field.
    do {
        if (!nextField(0) || !readInt(idx))
            break;
        ++converted;
        bool stopped = false;
        for (float *field : floatsA) {
            if (!nextField(1) || !readFloat(*field)) {
                stopped = true;
                break;
            }
            ++converted;
        }
        if (stopped)
            break;
        size_t used = 0;
        if (!nextField(1) || !scanUnsigned(rest, used, record.strokeColor))
            break;
        rest.remove_prefix(used);
        ++converted;
        if (!nextField(1) || !readInt(external))
            break;
        ++converted;
        if (!nextField(1) || !readFloat(record.gamma))
            break;
        ++converted;
        if (!nextField(1) || !readFloat(record.highlight))
            break;
        ++converted;
        if (!nextField(1) || !readInt(fit))
            break;
        ++converted;
    } while (false);

    // Eight conversions are the index and the floats up to sharpness, so "3,0,0,0,0,0,0,0.5" is
    // accepted for image 3 and a line one field shorter is ignored.
    if (converted < 8)
        return false;
    if (converted >= 19)
        record.strokeExternal = external != 0;
    // Fitting is turned off only by an explicit 0 in the last field; a shorter line leaves it on.
    record.strokeFit = !(converted == 22 && fit == 0);
    index = idx;
    effects = record;
    return true;
}

// Appends to the lists config already holds, so callers pass a fresh one. Sections may come in any
// order and may be repeated. A GridConfigError leaves config partly filled.
bool ParseGridConfigText(std::string_view text, GridConfig &config)
{
    // A UTF-8 byte order mark would otherwise hide the "[" of a first-line section header.
    if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        text.remove_prefix(3);

    // Effect records are gathered by index and laid out once the images are
    // known: an index is a number from the file, and growing the list up to
    // an index of two thousand million would exhaust memory before anything
    // else could refuse the job. Only indices that name an image can matter.
    std::map<int64_t, ImageEffects> effectsByIndex;
    Section section = Section::None;

    size_t pos = 0;
    while (pos <= text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        // Without a further line feed, pos moves past the size and ends the loop. After a final
        // line feed pos equals the size, which gives one last empty line that is skipped below.
        pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;

        // Done before the blank test, so an empty line with a Windows ending counts as empty.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        // Only leading blanks go; trailing ones stay part of a path or value.
        line.remove_prefix(first);
        if (line.front() == '#')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // A header without "]" leaves the section as it was, but the line is still not taken
            // as an entry.
            if (close != std::string_view::npos)
                section = sectionNamed(line.substr(1, close - 1));
            continue;
        }
        switch (section) {
        case Section::None:
            break;
        case Section::Settings: {
            size_t eq = line.find('=');
            if (eq != std::string_view::npos)
                applySetting(line.substr(0, eq), line.substr(eq + 1), config.settings);
            break;
        }
        case Section::Images:
            config.images.emplace_back(line);
            break;
        case Section::Frames:
            // Frames pair with images by position, and blank lines are skipped, so "(none)" is
            // what holds the place of an image without a frame.
            config.frames.emplace_back(line == "(none)" ? std::string_view() : line);
            break;
        case Section::Outputs:
            config.outputs.emplace_back(line);
            break;
        case Section::Effects: {
            int64_t index = 0;
            ImageEffects record;
            if (parseEffectsLine(line, index, record) && index >= 0)
                effectsByIndex[index] = record;
            break;
        }
        }
    }

    for (const auto &[index, record] : effectsByIndex) {
        // The map runs in ascending order, so after the first index beyond the images no later one
        // can match.
        if (uint64_t(index) >= config.images.size())
            break;
        // Gaps are filled with default effects: records for 0 and 3 give four entries. The list
        // ends at the highest index used and may be shorter than the images.
        if (config.effects.size() <= size_t(index))
            config.effects.resize(size_t(index) + 1);
        config.effects[size_t(index)] = record;
    }
    return !config.images.empty() && !config.outputs.empty();
}

bool ParseGridConfig(const std::string &path, GridConfig &config)
{
    std::string text;
    // A file above the limit is refused, not cut short, as prefixOnly is left false.
    if (!readRegularFile(path, text, kMaxConfigFileBytes))
        return false;
    return ParseGridConfigText(text, config);
}

} // namespace loomcell
