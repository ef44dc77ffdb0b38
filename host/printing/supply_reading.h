#pragma once

// What one supply probe learns and how it is told: the reading the sources
// fill, the rules that turn printer answers into it, and the diagnostics
// file that shows the latest probe step by step for support engineers.

#include <cstdint>
#include <string>
#include <vector>

namespace tv::host {

struct SupplyReading
{
    bool levelKnown = false;
    int32_t level = 0; // percent left, 0..100
    bool totalKnown = false;
    int32_t remaining = 0;
    int32_t total = 0;
    bool remainingKnown = false;
    std::string name; // UTF-8 throughout
    std::string type;
    std::string message;

    // Type and message alone tell nothing about what is left.
    bool useful() const { return levelKnown || totalKnown || remainingKnown || !name.empty(); }
};

// The value kinds of a printer's consumables answer, by their codes.
enum class BidiType : int {
    Null = 0,
    Int = 1,
    Float = 2,
    Bool = 3,
    String = 4,
    Text = 5,
    Enum = 6,
    Blob = 7,
};

// One entry of a consumables answer: where the value sits, and the value.
struct BidiEntry
{
    std::string path;
    BidiType type = BidiType::Null;
    int32_t intValue = 0; // Int, and Bool as 0/1
    float floatValue = 0;
    std::string text; // String, Text, Enum
    uint32_t result = 0; // 0: the entry was answered
};

std::string BidiValueToText(const BidiEntry &entry);
// The part of a printer text worth showing: trimmed, after the first ":",
// and not only zeros, dashes and spaces.
bool ExtractMeaningfulText(const std::string &text, std::string *out);
// The first "r / t" in the text, when t > 0 and both fit 32 bits.
bool ParseCountPair(const std::string &text, int32_t *remaining, int32_t *total);
// Writes one line per entry and applies them, in order, by the keyword
// rules of their paths.
void ApplyBidiResponse(const std::vector<BidiEntry> &entries, SupplyReading &reading);
// Two lower-case hex digits per byte, a space after every second byte, and
// "..." when the bytes were cut at maximum.
std::string HexPreview(const unsigned char *bytes, size_t length, size_t maximum);

// The diagnostics file "printer_supply_diag.txt" in the host's private
// folder; empty when that folder cannot be had.
std::string supplyDiagPath();

// Writes one line (CR LF ended) of the diagnostics file, emptying it first
// with truncate, and copies it to standard error with the "[PrinterSupply] "
// tag. Control characters are written escaped, so a printer's text cannot
// start a line of its own. A file that cannot be opened loses the line.
void SupplyDiagLog(const std::string &text, bool truncate = false);

// Milliseconds since 1970-01-01 UTC.
int64_t NowMillis();

} // namespace tv::host
