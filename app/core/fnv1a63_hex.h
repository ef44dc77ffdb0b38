#pragma once

// The hash that names every content-keyed cache file of the print road
// (print sources, compressed copies, pre-rendered cells, pages), the
// render key and the baked looks' signatures: 64-bit FNV-1a over a text's
// UTF-16 code units with the top bit cleared. 64 bits, because two page
// states or cells that share a name print each other's pixels.

#include <QString>

#include <cstdint>

namespace tv {

uint64_t fnv1a63(const QString &text);
// Lower-case hexadecimal without leading zeros.
QString fnv1a63Hex(const QString &text);

} // namespace tv
