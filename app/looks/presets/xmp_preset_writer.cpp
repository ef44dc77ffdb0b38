#include "app/looks/presets/xmp_preset_writer.h"

#include "common/numbers.h"

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QString escapeAttribute(QString text)
{
    return text.replace(u'&', u"&amp;"_s).replace(u'"', u"&quot;"_s).replace(u'<', u"&lt;"_s);
}

bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The name is element content: "]]>" there is ill-formed and characters XML
// forbids make the whole file unreadable, so the saved preset would never
// parse again. Such characters are dropped and the ">" after "]]" is escaped.
QString escapeName(const QString &name)
{
    QString kept;
    for (const char32_t c : name.toUcs4())
        if (isXmlCharacter(c))
            kept += QString::fromUcs4(&c, 1);
    QString escaped = escapeAttribute(kept);
    return escaped.replace(u"]]>"_s, u"]]&gt;"_s);
}

// Written in full, not through a 64-bit integer: the reader keeps any finite
// coordinate, and one beyond that integer's range must come back as it was
// saved, not as its lowest value. "+ 0.0" writes a point rounded to zero
// from below as "0".
QString roundedCoordinate(double v)
{
    return QString::fromStdString(num::formatFixed(std::round(v) + 0.0, 0));
}

} // namespace

QString writePresetXmp(const DevelopSettings &settings, const QString &name, const QString &uuid)
{
    InsertionOrderedMap<QString> attributes;
    const std::pair<const char16_t *, QString> fixed[] = {
        {u"PresetType", u"Normal"_s},
        {u"Cluster", QString()},
        {u"UUID", uuid},
        {u"SupportsAmount", u"False"_s},
        {u"SupportsColor", u"True"_s},
        {u"SupportsMonochrome", u"True"_s},
        {u"SupportsHighDynamicRange", u"True"_s},
        {u"SupportsNormalDynamicRange", u"True"_s},
        {u"SupportsSceneReferred", u"True"_s},
        {u"SupportsOutputReferred", u"True"_s},
        {u"CameraModelRestriction", QString()},
        {u"Copyright", QString()},
        {u"ContactInfo", QString()},
        {u"Version", u"15.4"_s},
        {u"ProcessVersion", u"11.0"_s},
        {u"HasSettings", u"True"_s},
    };
    for (const auto &[key, text] : fixed)
        attributes.insert(QString::fromUtf16(key), text);
    for (const auto &[key, text] : settings.strings().entries())
        attributes.insert(key, text);

    QString out;
    out += u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"TessaVora\">\n"_s;
    out += u" <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"_s;
    out += u"  <rdf:Description rdf:about=\"\"\n"_s;
    out += u"    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"_s;
    for (const auto &[key, text] : attributes.entries()) {
        if (key == u"Name"_s)
            continue;
        out += u"   crs:"_s + key + u"=\""_s + escapeAttribute(text) + u"\"\n"_s;
    }
    out += u"   >\n"_s;
    out += u"   <crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">"_s + escapeName(name)
        + u"</rdf:li></rdf:Alt></crs:Name>\n"_s;
    for (const auto &[key, points] : settings.curves().entries()) {
        out += u"   <crs:"_s + key + u"><rdf:Seq>"_s;
        for (const CurvePoint &p : points)
            out += u"<rdf:li>"_s + roundedCoordinate(p.x) + u", "_s + roundedCoordinate(p.y) + u"</rdf:li>"_s;
        out += u"</rdf:Seq></crs:"_s + key + u">\n"_s;
    }
    out += u"  </rdf:Description>\n"_s;
    out += u" </rdf:RDF>\n"_s;
    out += u"</x:xmpmeta>\n"_s;
    return out;
}

} // namespace tv
