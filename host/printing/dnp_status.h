#pragma once

// The status commands of DNP and Citizen dye-sublimation printers: a
// 32-byte "ESC P" command, a reply of an 8-digit length and a body, and the
// INFO queries that tell the prints left, the media's full count and the
// media size. The transports that carry them are interchangeable, so the
// protocol is the same over USB and through the spooler.

#include "platform/byte_stream.h"
#include "supply_reading.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tv::host {

// Every wait of a status query. The defaults are the printers' own pace;
// TESSAVORA_DNP_TIME_LIMIT_MS caps each of them (tests use short ones).
struct DnpTimeLimits
{
    std::chrono::milliseconds write {3000};
    std::chrono::milliseconds reply {3000}; // from the end of the write
    std::chrono::milliseconds deviceId {2000};
    std::chrono::milliseconds pause {30}; // after a read that brought nothing
};

inline constexpr const char *kDnpTimeLimitEnv = "TESSAVORA_DNP_TIME_LIMIT_MS";

DnpTimeLimits dnpTimeLimits();

// ESC, 'P', the command in 6 columns, the argument in 16, then 8 blanks;
// longer names are cut.
std::string DnpStatusCommand(const std::string &command, const std::string &argument);

// The reply's length header read as C's atoi reads it (blanks and a sign
// first, then digits up to the first other character).
int DnpReplyLength(const std::string &header);

// The first run of decimal digits at or after position, when it fits 32 bits.
bool ParseIntFrom(const std::string &text, size_t position, int32_t &value);

// Device bytes as they may stand in a diagnostics line: printable ASCII as
// it is, every other byte (and the backslash) as \xNN, so a reply cannot
// start a line of its own or pass for one of ours.
std::string DnpLogText(const std::string &bytes);

// The media name of a media code, empty for a code the printers do not use.
std::string DnpMediaName(int code);

// One command and its reply body.
class DnpTransport
{
public:
    virtual ~DnpTransport() = default;
    // False when no complete reply came; the transport has logged why.
    virtual bool exchange(const std::string &command, const std::string &argument, std::string &reply) = 0;
};

// Over a printer's USB interface (or anything else that carries bytes).
class DnpUsbTransport : public DnpTransport
{
public:
    DnpUsbTransport(io::ByteStream &stream, const DnpTimeLimits &limits);
    bool exchange(const std::string &command, const std::string &argument, std::string &reply) override;

private:
    io::ByteStream &m_stream;
    DnpTimeLimits m_limits;
};

// Through the print server. CUPS gives no client a printer's back channel,
// so no reply can come: the query ends at once, as with a driver that has
// none.
class DnpSpoolerTransport : public DnpTransport
{
public:
    bool exchange(const std::string &command, const std::string &argument, std::string &reply) override;
};

class DnpStatusQuery
{
public:
    explicit DnpStatusQuery(DnpTransport &transport);

    // One INFO query; value is left as it was on false.
    bool Info(const std::string &argument, int32_t &value);
    // The prints left, the full count, the level and the media name, into
    // the reading; false (the reading untouched) when the count did not come.
    bool ReadMedia(const std::string &modelText, SupplyReading &reading);

private:
    DnpTransport &m_transport;
};

} // namespace tv::host
