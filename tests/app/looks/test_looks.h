/*
 * Assembles an XMP text in memory, string settings as attributes and curves as point lists, and
 * parses it together with the slider numbers to give a test its settings.
 */
#pragma once

// Looks made by a test: slider values, and point curves written into the
// XMP text the settings reader takes them from.

#include "app/looks/engine/develop_settings.h"

#include <QString>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tv::develop {

using CurveSetting = std::pair<QString, std::vector<CurvePoint>>;

using TextSetting = std::pair<QString, QString>;

inline DevelopSettings lookWith(const DevelopSettings::Overrides &numbers, const std::vector<CurveSetting> &curves = {},
                                const std::vector<TextSetting> &texts = {})
{
    QString xmp = QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                 "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"");
    // Keys and texts go in unescaped, so a quote, ampersand or less-than sign in them would break
    // the XML.
    for (const auto &[key, text] : texts)
        xmp += QStringLiteral(" crs:%1=\"%2\"").arg(key, text);
    xmp += u'>';
    for (const auto &[key, points] : curves) {
        xmp += QStringLiteral("<crs:%1><rdf:Seq>").arg(key);
        for (const CurvePoint &p : points)
            xmp += QStringLiteral("<rdf:li>%1, %2</rdf:li>").arg(p.x).arg(p.y);
        xmp += QStringLiteral("</rdf:Seq></crs:%1>").arg(key);
    }
    xmp += QStringLiteral("</rdf:Description></rdf:RDF></x:xmpmeta>");
    auto settings = DevelopSettings::parse(xmp, numbers);
    // A fatal check cannot be used in a function that returns a value, so a failed parse marks the
    // test and goes on with empty settings.
    EXPECT_TRUE(settings.isSuccess());
    return settings.isSuccess() ? settings.value() : DevelopSettings::empty();
}

} // namespace tv::develop
