/*
 * Reads text fixtures and lays out develop settings as plain lists of pairs, so a test can compare
 * a whole set in one expectation.
 */
#pragma once

#include "app/looks/engine/develop_settings.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

namespace tv {

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline QString fixtureText(const char *name)
{
    QFile file(QStringLiteral(TV_LOOKS_FIXTURES "/") + QString::fromUtf8(name));
    // A file that can't be opened fails the test without ending it, and the caller goes on with an
    // empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

using TextPairs = std::vector<std::pair<QString, QString>>;
using NumberPairs = std::vector<std::pair<QString, double>>;

inline TextPairs stringsOf(const DevelopSettings &s)
{
    return s.strings().entries();
}

inline NumberPairs numbersOf(const DevelopSettings &s)
{
    return s.numbers().entries();
}

// The curves as the preset writer puts them out: each coordinate rounded
// half away from zero.
inline std::vector<std::pair<QString, std::vector<CurvePoint>>> roundedCurves(const DevelopSettings &s)
{
    // Rounds a copy, so the settings keep their values: 127.5 becomes 128 and -0.5 becomes -1.
    auto curves = s.curves().entries();
    for (auto &[key, points] : curves)
        for (CurvePoint &p : points)
            p = {std::round(p.x), std::round(p.y)};
    return curves;
}

} // namespace tv
