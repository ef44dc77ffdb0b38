/*
 * Turns a printer's consumables answer into a SupplyReading and keeps a diagnostics trail of how
 * it got there. ApplyBidiResponse takes the entries in order, renders and logs each value, then
 * passes integers to applyInt and non-empty texts to applyText, which pick a field by keywords in
 * the lower-cased path. The reading is the state they share: fields already filled mostly stay, so
 * the order of entries decides between rival values. The text parsers write their outputs only on
 * success. Each log call opens, appends to and closes the file by itself, so a truncating call has
 * to come before the lines it should not erase.
 */
#include "supply_reading.h"

#include "common/numbers.h"
#include "private_temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <regex>

namespace tv::host {

namespace {

// Quotes count as junk too, so " 'A4' " gives "A4"; text made of junk alone gives an empty string.
std::string trimmed(const std::string &text)
{
    const char *const junk = " \t\r\n'\"";
    const size_t first = text.find_first_not_of(junk);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(junk);
    return text.substr(first, last - first + 1);
}

std::string lowered(const std::string &text)
{
    std::string out = text;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Case-sensitive, so the key must be lowered first and the word written in lower case.
bool has(const std::string &key, const char *word)
{
    return key.find(word) != std::string::npos;
}

// True only when the digits are used up to the last one and fit; "2147483648" is out of range and
// leaves *out as it was.
bool toInt32(const std::string &digits, int32_t *out)
{
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *out);
    return error == std::errc() && end == digits.data() + digits.size();
}

// The order of the branches is a rule: "currentlevel" also contains "level", so such a value is
// taken as the percentage until a level is known, and only then as a count. Zero in remaining or
// total means not yet set. For example, level = 42, remaining = 120 and maxcapacity = 400 give 42
// percent and 120 of 400, with totalKnown still false.
void applyInt(const std::string &key, int32_t v, SupplyReading &reading)
{
    if (has(key, "level") && v >= 0 && !reading.levelKnown) {
        reading.levelKnown = true;
        reading.level = std::min(v, 100);
    } else if ((has(key, "remaining") || has(key, "currentlevel")) && v >= 0 && reading.remaining == 0) {
        reading.remaining = v;
        reading.remainingKnown = true;
    } else if ((has(key, "maxcapacity") || has(key, "total") || has(key, "capacity")) && v > 0 && reading.total == 0) {
        // Only a count pair or the end of the probe decides that it counts.
        reading.total = v;
    }
}

void applyText(const std::string &key, const std::string &text, SupplyReading &reading)
{
    int32_t remaining = 0;
    int32_t total = 0;
    // Tried whatever the path says, and the first pair found wins over counts taken from integers:
    // "Left: 120 / 400" sets 120 and 400 and becomes the message, replacing an earlier one. The
    // same text can still serve as name or type below.
    if (!reading.totalKnown && ParseCountPair(text, &remaining, &total)) {
        reading.remaining = remaining;
        reading.total = total;
        reading.remainingKnown = true;
        reading.totalKnown = true;
        reading.message = text;
    }
    // A name or description path ends here even when its text is rejected, so it never falls
    // through to type or message.
    if (has(key, "description") || has(key, "name")) {
        std::string name;
        if (reading.name.empty() && ExtractMeaningfulText(text, &name))
            reading.name = name;
        return;
    }
    if (has(key, "type")) {
        if (reading.type.empty())
            reading.type = trimmed(text);
        return;
    }
    if (reading.message.empty() && has(key, "message"))
        reading.message = text;
}

// Control characters would let a printer's text end the line and forge the
// next one; they are written as \xNN instead.
std::string escapedLine(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 2);
    // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged; as negative chars they would test
    // below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            // Backslash, x, two digits and the closing NUL fill the five bytes exactly; a line
            // feed becomes \x0a.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

std::string BidiValueToText(const BidiEntry &entry)
{
    switch (entry.type) {
    case BidiType::Int:
        return num::formatInt(entry.intValue);
    case BidiType::Float: {
        // Six decimals without the locale's comma.
        char text[64];
        // The longest float has 39 digits before the point; with sign, point and six decimals that
        // is 47 characters, so the buffer suffices.
        const auto [end, error]
            = std::to_chars(text, text + sizeof text, double(entry.floatValue), std::chars_format::fixed, 6);
        return error == std::errc() ? std::string(text, end) : std::string();
    }
    case BidiType::Bool:
        return entry.intValue ? "true" : "false";
    case BidiType::String:
    case BidiType::Text:
    case BidiType::Enum:
        return entry.text;
    default:
        return "(bidiType " + num::formatInt(int(entry.type)) + ")";
    }
}

bool ExtractMeaningfulText(const std::string &text, std::string *out)
{
    // Trimmed again after the colon, because the quotes may enclose only the value: "Media: 'A4'"
    // gives A4, while "Media: 0-0" is refused. Only the first colon splits, so "a:b:c" gives
    // "b:c".
    std::string value = trimmed(text);
    if (const size_t colon = value.find(':'); colon != std::string::npos)
        value = trimmed(value.substr(colon + 1));
    if (value.find_first_not_of("0- ") == std::string::npos)
        return false;
    *out = value;
    return true;
}

bool ParseCountPair(const std::string &text, int32_t *remaining, int32_t *total)
{
    // Static, so the expression is compiled once, on the first call.
    static const std::regex pair(R"((\d+)\s*/\s*(\d+))", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(text, match, pair))
        return false;
    // Both numbers go to locals first, so a refused pair such as "5/0" leaves the caller's values
    // alone. A first pair that fails is final; later ones in the text are not tried.
    int32_t first = 0;
    int32_t second = 0;
    if (!toInt32(match[1].str(), &first) || !toInt32(match[2].str(), &second) || second <= 0)
        return false;
    *remaining = first;
    *total = second;
    return true;
}

void ApplyBidiResponse(const std::vector<BidiEntry> &entries, SupplyReading &reading)
{
    for (const BidiEntry &entry : entries) {
        const std::string key = lowered(entry.path);
        const std::string text = BidiValueToText(entry);
        std::string line = "  [" + num::formatInt(int(entry.type)) + "] " + entry.path + " = " + text;
        if (entry.result != 0)
            line += " (result=" + num::formatInt(entry.result) + ")";
        SupplyDiagLog(line);
        // Bool, Float and the remaining kinds appear in the log but change nothing in the reading.
        switch (entry.type) {
        case BidiType::Int:
            applyInt(key, entry.intValue, reading);
            break;
        case BidiType::String:
        case BidiType::Text:
        case BidiType::Enum:
            if (!text.empty())
                applyText(key, text, reading);
            break;
        default:
            break;
        }
    }
}

// For example, the bytes 1b 40 0a with a maximum of 2 give "1b40 ...".
std::string HexPreview(const unsigned char *bytes, size_t length, size_t maximum)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const size_t shown = std::min(length, maximum);
    for (size_t i = 0; i < shown; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
        if (i % 2 == 1)
            out += ' ';
    }
    if (length > maximum)
        out += "...";
    return out;
}

std::string supplyDiagPath()
{
    // Without the check, an empty folder would turn into a path in the root directory.
    const std::string folder = privateTempFolder();
    return folder.empty() ? std::string() : folder + "/printer_supply_diag.txt";
}

void SupplyDiagLog(const std::string &text, bool truncate)
{
    const std::string path = supplyDiagPath();
    if (path.empty())
        return;
    // Never through a link, and readable by this user alone: the lines name
    // printers and carry what their drivers report.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return;
    // A file left by an older build keeps its mode otherwise.
    ::fchmod(fd, 0600);
    // Escaped before the line end is added, so that CR LF is the only real line break in the
    // record.
    const std::string line = escapedLine(text);
    const std::string record = line + "\r\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
    ::close(fd);
    const std::string echoed = "[PrinterSupply] " + line + "\n";
    std::fwrite(echoed.data(), 1, echoed.size(), stderr);
}

int64_t NowMillis()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying, so the product is computed in 64 bits whatever the width of
    // time_t. This is wall-clock time and can jump when the clock is set.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace tv::host
