/*
 * Hashes text to a non-negative 63-bit number and formats it as hexadecimal.
 */
#include "app/core/fnv1a63_hex.h"

namespace tv {

uint64_t fnv1a63(const QString &text)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const QChar unit : text) {
        // Each 16-bit unit enters whole, so results differ from hashing its bytes separately.
        hash ^= unit.unicode();
        hash *= 0x100000001b3ULL;
    }
    return hash & 0x7fffffffffffffffULL;
}

QString fnv1a63Hex(const QString &text)
{
    return QString::number(fnv1a63(text), 16);
}

} // namespace tv
