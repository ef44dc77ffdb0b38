// Reading hostile presets: texts of 1, 2 and 4 MiB (the import's limit) made
// to cost the XMP reader time or memory. Text nested as deep as the reader
// allows, many small elements, as many attributes as it allows spread over
// elements, and two it refuses (nesting beyond its depth and one element of
// attributes). The target: each text at 4 MiB within 8 times its time at
// 1 MiB (linear time gives 4, quadratic 16; a shared machine adds noise),
// and none over a second. Medians of 3 runs.

#include "app/looks/engine/develop_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString around(const QString &inner)
{
    return QStringLiteral("<x:xmpmeta><rdf:RDF><rdf:Description crs:Exposure2012=\"1\"/>") + inner
        + QStringLiteral("</rdf:RDF></x:xmpmeta>");
}

// 250 levels, each opening with 100 characters of text, again and again.
QString nestedText(qsizetype size)
{
    const QString text(100, u'x');
    QString out;
    while (out.size() < size) {
        for (int i = 0; i < 250; ++i)
            out += QStringLiteral("<crs:a>") + text;
        for (int i = 0; i < 250; ++i)
            out += QStringLiteral("</crs:a>");
    }
    return around(out);
}

QString smallElements(qsizetype size)
{
    QString out;
    while (out.size() < size)
        out += QStringLiteral("<rdf:li b=\"1\">t</rdf:li>");
    return around(out);
}

// Descriptions of 64 attributes: as many as the reader's budget allows.
QString attributesSpread(qsizetype size)
{
    QString out;
    for (int e = 0; e < 4000 && out.size() < size; ++e) {
        out += QStringLiteral("<rdf:Description");
        for (int i = 0; i < 64; ++i)
            out += QStringLiteral(" crs:K%1=\"%2\"").arg(i).arg(e);
        out += QStringLiteral("/>");
    }
    return around(out);
}

QString tooDeep(qsizetype size)
{
    return around(QString(QStringLiteral("<a>")).repeated(size / 7)
                  + QString(QStringLiteral("</a>")).repeated(size / 7));
}

QString oneElementOfAttributes(qsizetype size)
{
    QString out = QStringLiteral("<rdf:Description");
    for (int i = 0; out.size() < size; ++i)
        out += QStringLiteral(" crs:A%1=\"1\"").arg(i);
    return around(out + QStringLiteral("/>"));
}

double medianMs(const QString &xmp)
{
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const auto settings = tv::DevelopSettings::fromXmp(xmp);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

} // namespace

int main()
{
    const struct
    {
        const char *name;
        std::function<QString(qsizetype)> make;
    } shapes[] = {
        {"text nested 250 deep", nestedText},
        {"small elements", smallElements},
        {"attributes spread", attributesSpread},
        {"nested beyond the limit (refused)", tooDeep},
        {"one element of attributes (refused)", oneElementOfAttributes},
    };
    bool met = true;
    for (const auto &shape : shapes) {
        double first = 0;
        for (const qsizetype mib : {1, 2, 4}) {
            const QString xmp = shape.make(mib * 1024 * 1024);
            const double ms = medianMs(xmp);
            if (mib == 1)
                first = ms;
            const bool ok = ms < 1000 && (mib < 4 || ms <= 8 * std::max(first, 1.0));
            met = met && ok;
            std::printf("%-38s %d MiB  %8.1f ms%s\n", shape.name, int(mib), ms, ok ? "" : "  (over target)");
        }
    }
    std::printf("%s\n", met ? "target met" : "target missed");
    return met ? 0 : 1;
}
