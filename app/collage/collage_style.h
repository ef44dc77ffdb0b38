#pragma once

// The design tab's ready-made looks of a collage: six quick styles and the
// fifteen background colours it offers.

#include <QList>
#include <QString>

#include <cstdint>

namespace tv {

struct CollageStyle
{
    QString name; // Hebrew, shown through tv::tr
    std::uint32_t bg = 0xFFFFFFFFu;
    double spacing = 0;
    double margin = 0;
    double radius = 0;
};

// The first one equals a new collage's style.
const QList<CollageStyle> &collageStyles();
const QList<std::uint32_t> &collageBackgroundColors();

} // namespace tv
