#pragma once

// Between Qt's byte arrays and the byte vectors of the codecs.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace tv {

inline std::vector<uint8_t> toByteVector(const QByteArray &bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline QByteArray toByteArray(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace tv
