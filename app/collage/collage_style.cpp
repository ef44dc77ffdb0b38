/*
 * Holds two constant tables, each built on its first call and handed out by reference from then
 * on.
 */
#include "app/collage/collage_style.h"

using namespace Qt::StringLiterals;

namespace tv {

const QList<CollageStyle> &collageStyles()
{
    // The first entry has to stay in step with the defaults of CollageProject::Fields: white,
    // 0.015, 0.015 and 0.
    static const QList<CollageStyle> styles {
        {u"קלאסי"_s, 0xFFFFFFFFu, 0.015, 0.015, 0},      {u"צמוד"_s, 0xFFFFFFFFu, 0, 0, 0},
        {u"פינטרסט"_s, 0xFFF4F1ECu, 0.022, 0.03, 0.035}, {u"מעוגל"_s, 0xFFFFFFFFu, 0.03, 0.045, 0.06},
        {u"מסגרת רחבה"_s, 0xFFFFFFFFu, 0.025, 0.07, 0},  {u"כהה"_s, 0xFF151515u, 0.015, 0.015, 0.012},
    };
    return styles;
}

const QList<std::uint32_t> &collageBackgroundColors()
{
    static const QList<std::uint32_t> colors {
        0xFFFFFFFFu, 0xFFF7F3ECu, 0xFFF4F1ECu, 0xFFEDEDEDu, 0xFFD9D4CCu, 0xFFF8E1E4u, 0xFFFCE8D5u, 0xFFE3F0E3u,
        0xFFDDEBF7u, 0xFFE8E0F3u, 0xFFC9A96Eu, 0xFF8C6A4Fu, 0xFF1F3A5Fu, 0xFF2E4A3Bu, 0xFF151515u,
    };
    return colors;
}

} // namespace tv
