#include "dnp_supply.h"

#include <algorithm>
#include <cctype>

namespace tv::host {

bool IsDnpCitizenName(const std::string &text)
{
    static const char *const kWords[]
        = {"dnp",   "dai nippon", "citizen", "ds40",  "ds80",   "ds620", "ds820", "ds-rx1", "dsrx1",
           "rx1hs", "qw410",      "cx-02",   "cx02",  "cw-01",  "cw01",  "cy-02", "cy02",   "cz-01",
           "cz01",  "cx-w01",     "cx-w02",  "cxw02", "cx-02w", "cx02w", "op900", "ask400"};
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](const char *word) { return lower.find(word) != std::string::npos; });
}

bool QueryDnpSupply(const std::string &, SupplyReading &)
{
    return false;
}

} // namespace tv::host
