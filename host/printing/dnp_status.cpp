/*
 * Asks a dye-sublimation printer for its remaining prints, full count and media, and fills a
 * SupplyReading from the answers. ReadMedia sends its queries one after another through a
 * DnpTransport; only the first has to succeed, and the later ones add what they can. Over USB an
 * exchange writes one fixed-size command, then gathers bytes until the announced body is complete
 * or the reply limit has passed. These calls block the calling thread, and the limits apply to
 * each exchange, not to the whole reading.
 */
#include "dnp_status.h"

#include "common/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tv::host {

namespace {

using std::chrono::milliseconds;

constexpr size_t kCommandSize = 32;
constexpr size_t kHeaderSize = 8;
// Bounds the length a header may announce, so a garbled one is refused at once instead of being
// waited for.
constexpr int kMaxBody = 4096;
constexpr size_t kReadSize = 4096;

// The models whose count includes a reserve that MEDIA_OFFSET reports.
const char *const kOffsetModels[] = {"qw410", "ds820", "cx-02w", "cx02w", "cx-w02", "cxw02"};

std::string lowered(const std::string &text)
{
    std::string out = text;
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

milliseconds capped(milliseconds value, milliseconds cap)
{
    return std::min(value, cap);
}

// What C's atoi reads of a text: blanks and a sign first, then digits up to
// the first other character. Capped, so a long run cannot overflow.
int atoiPrefix(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int value = 0;
    // The bound is tested before each step: value is then at most 99,999,999, so the next digit
    // brings it to at most 999,999,999, which fits an int.
    for (; i < text.size() && isDigit(text[i]) && value < 100000000; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace

// The variable can only shorten a wait. With 500, write, reply and deviceId drop to 500 ms while
// pause stays at 30; a missing, unreadable, zero or negative value leaves the defaults.
DnpTimeLimits dnpTimeLimits()
{
    DnpTimeLimits limits;
    const char *text = std::getenv(kDnpTimeLimitEnv);
    const auto cap = text ? num::parseInt<int64_t>(text) : std::nullopt;
    if (cap && *cap > 0) {
        const milliseconds most(*cap);
        limits.write = capped(limits.write, most);
        limits.reply = capped(limits.reply, most);
        limits.deviceId = capped(limits.deviceId, most);
        limits.pause = capped(limits.pause, most);
    }
    return limits;
}

// Each replace removes as many blanks as it puts in, so the size stays 32. INFO fills columns 2 to
// 5 and leaves 6 and 7 blank; the argument starts at 8.
std::string DnpStatusCommand(const std::string &command, const std::string &argument)
{
    std::string out(kCommandSize, ' ');
    out[0] = '\x1b';
    out[1] = 'P';
    out.replace(2, std::min<size_t>(command.size(), 6), command, 0, 6);
    out.replace(8, std::min<size_t>(argument.size(), 16), argument, 0, 16);
    return out;
}

int DnpReplyLength(const std::string &header)
{
    return atoiPrefix(header);
}

// Everything before the first digit is skipped, a minus sign too, so the result is never negative:
// "ab-12x" from 0 gives 12. A run too large for 32 bits fails and leaves value alone.
bool ParseIntFrom(const std::string &text, size_t position, int32_t &value)
{
    size_t first = position;
    while (first < text.size() && !isDigit(text[first]))
        ++first;
    if (first >= text.size())
        return false;
    size_t last = first;
    while (last < text.size() && isDigit(text[last]))
        ++last;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last, parsed);
    if (error != std::errc() || end != text.data() + last)
        return false;
    value = parsed;
    return true;
}

std::string DnpLogText(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            // Room for the backslash, the x, two hex digits and the closing null; an unsigned char
            // never needs a third digit.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

std::string DnpMediaName(int code)
{
    switch (code) {
    case 150:
        return "4x6 (PC)";
    case 200:
        return "5x3.5 (L)";
    case 210:
        return "5x7 (2L)";
    case 300:
        return "6x4 (PC)";
    case 310:
        return "6x8 (A5)";
    case 400:
        return "6x9 (A5W)";
    case 500:
        return "8x10";
    case 510:
        return "8x12";
    case 600:
        return "A4";
    default:
        return {};
    }
}

DnpUsbTransport::DnpUsbTransport(io::ByteStream &stream, const DnpTimeLimits &limits)
    : m_stream(stream)
    , m_limits(limits)
{
}

bool DnpUsbTransport::exchange(const std::string &command, const std::string &argument, std::string &reply)
{
    reply.clear();
    if (!m_stream.write(DnpStatusCommand(command, argument), m_limits.write)) {
        SupplyDiagLog("DNP/USB: write failed err=" + num::formatInt(m_stream.error()));
        return false;
    }
    // Started after the write, so a slow write takes nothing from the time for the reply.
    const auto start = std::chrono::steady_clock::now();
    std::string held;
    for (;;) {
        // What is held is judged before the clock, so a reply completed by the last read still
        // counts. A header of "00000008" needs 16 bytes in all; with fewer the loop reads on.
        if (held.size() >= kHeaderSize) {
            const std::string header = held.substr(0, kHeaderSize);
            const int length = DnpReplyLength(header);
            if (length < 1 || length > kMaxBody) {
                SupplyDiagLog("DNP/USB: bad reply length header '" + DnpLogText(header) + "'");
                return false;
            }
            // Whatever the device sent after the body is not part of it.
            if (held.size() >= kHeaderSize + size_t(length)) {
                reply = held.substr(kHeaderSize, size_t(length));
                return true;
            }
        }
        const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        const milliseconds left = m_limits.reply - spent;
        if (left <= milliseconds::zero()) {
            SupplyDiagLog("DNP/USB: no reply to " + command + "/" + argument + " (got " + num::formatInt(held.size())
                          + " bytes)");
            return false;
        }
        // A failed read and one that brought nothing are treated alike: wait briefly and try
        // again, until the reply limit ends the loop. The sleep is cut to the time left so that it
        // does not overrun that limit.
        const size_t before = held.size();
        if (!m_stream.read(held, kReadSize, left) || held.size() == before)
            std::this_thread::sleep_for(std::min(m_limits.pause, left));
    }
}

bool DnpSpoolerTransport::exchange(const std::string &command, const std::string &argument, std::string &reply)
{
    reply.clear();
    SupplyDiagLog("DNP: no reply to " + command + "/" + argument + " (printer may not support the back-channel)");
    return false;
}

DnpStatusQuery::DnpStatusQuery(DnpTransport &transport)
    : m_transport(transport)
{
}

bool DnpStatusQuery::Info(const std::string &argument, int32_t &value)
{
    // Starting at position 4 keeps a digit in the field name from being taken for the value:
    // "AB1D0120" gives 120, not 1. A body of four characters or fewer is searched from its start.
    std::string body;
    if (!m_transport.exchange("INFO", argument, body))
        return false;
    SupplyDiagLog("DNP: INFO " + argument + " -> '" + DnpLogText(body) + "'");
    // The number follows a four-character field name when there is one.
    return (body.size() > 4 && ParseIntFrom(body, 4, value)) || ParseIntFrom(body, 0, value);
}

bool DnpStatusQuery::ReadMedia(const std::string &modelText, SupplyReading &reading)
{
    const std::string model = lowered(modelText);
    const bool qw410 = model.find("qw410") != std::string::npos;
    const bool offsetModel = std::any_of(std::begin(kOffsetModels), std::end(kOffsetModels),
                                         [&](const char *word) { return model.find(word) != std::string::npos; });

    // The reading is first written after this query has succeeded, which is what keeps it
    // untouched on false.
    int32_t value = 0;
    if (!Info("MQTY", value) || value < 0)
        return false;
    int32_t remaining = value;

    int32_t offset = 0;
    // The reserve is taken off only when it is smaller than the count: 250 with an offset of 50
    // leaves 200. Otherwise offset stays 0 and the count stands as reported.
    if (offsetModel && remaining > 0) {
        int32_t o = 0;
        if (Info("MEDIA_OFFSET", o) && o > 0 && o < remaining) {
            offset = o;
            remaining -= o;
        }
    }
    reading.remaining = remaining;
    reading.remainingKnown = true;

    // The reserve comes off the full count too, so both sides match: 450 less 50 is 400, and 200
    // left gives level 50. The conditions keep total above zero and no smaller than remaining; if
    // they fail, total and level are not set. The product is 64-bit because a large count times
    // 100 could overflow.
    int32_t full = 0;
    if (Info("MQTY_DEFAULT", full) && full > offset && full - offset >= remaining) {
        const int32_t total = full - offset;
        reading.total = total;
        reading.totalKnown = true;
        reading.level = int32_t(std::min<int64_t>(int64_t(remaining) * 100 / total, 100));
        reading.levelKnown = true;
    }

    std::string body;
    // Sent without Info because the code is exactly three characters after the field name, not a
    // run of digits of any length. For most models 211 becomes 210 and reads "5x7 (2L)". A short
    // body or an unlisted code leaves the name as it was, and the reading still succeeds.
    if (m_transport.exchange("INFO", "MEDIA", body)) {
        SupplyDiagLog("DNP: INFO MEDIA -> '" + DnpLogText(body) + "'");
        if (body.size() >= 7) {
            int code = atoiPrefix(body.substr(4, 3));
            // Other models report a variant of a media as its code plus one;
            // the QW410's codes are its own.
            if (!qw410 && code % 2 != 0)
                code -= 1;
            if (const std::string name = DnpMediaName(code); !name.empty())
                reading.name = name;
        }
    }
    SupplyDiagLog("DNP: remaining=" + num::formatInt(reading.remaining) + " total=" + num::formatInt(reading.total)
                  + " media='" + reading.name + "'");
    return true;
}

} // namespace tv::host
