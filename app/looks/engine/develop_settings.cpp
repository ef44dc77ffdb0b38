#include "app/looks/engine/develop_settings.h"

#include "common/numbers.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// One element of the parsed text, as much of it as the reading rules look
// at: the qualified name split at its first colon, the attributes in
// document order, the child elements and all text below it.
struct XmlElement
{
    QString prefix;
    QString localName;
    std::vector<std::pair<QString, QString>> attributes; // qualified name, value
    std::vector<std::unique_ptr<XmlElement>> children;
    QString text;
};

std::pair<QString, QString> splitQualified(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    if (colon < 0)
        return {QString(), qualified.toString()};
    return {qualified.left(colon).toString(), qualified.mid(colon + 1).toString()};
}

// Namespace processing stays off: the prefix text decides what is read, and
// an unbound prefix must not fail the file. A DOCTYPE is refused before any
// of its declarations could be expanded; XMP never carries one.
Result<std::unique_ptr<XmlElement>> parseTree(const QString &xmp, std::vector<const XmlElement *> &inOrder)
{
    QStringView text = xmp;
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    QXmlStreamReader reader(text.toString());
    reader.setNamespaceProcessing(false);
    auto document = std::make_unique<XmlElement>();
    std::vector<XmlElement *> open {document.get()};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return ResultFailure(GeneralFailure(u"XMP must not contain a DOCTYPE"_s, u"FORMAT_ERROR"_s));
        case QXmlStreamReader::StartElement: {
            auto element = std::make_unique<XmlElement>();
            std::tie(element->prefix, element->localName) = splitQualified(reader.qualifiedName());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element->attributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
            XmlElement *raw = element.get();
            open.back()->children.push_back(std::move(element));
            open.push_back(raw);
            inOrder.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            for (std::size_t i = 1; i < open.size(); ++i)
                open[i]->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return ResultFailure(GeneralFailure(reader.errorString(), u"FORMAT_ERROR"_s));
    return ResultSuccess(std::move(document));
}

int crsAttributeCount(const XmlElement &element)
{
    return static_cast<int>(std::count_if(element.attributes.begin(), element.attributes.end(),
                                          [](const auto &a) { return splitQualified(a.first).first == u"crs"_s; }));
}

const XmlElement *firstChildNamed(const XmlElement &element, const QString &localName)
{
    for (const auto &child : element.children)
        if (child->localName == localName)
            return child.get();
    return nullptr;
}

std::vector<CurvePoint> readCurve(const XmlElement &seq)
{
    std::vector<CurvePoint> points;
    for (const auto &item : seq.children) {
        if (item->localName != u"li"_s)
            continue;
        const QStringList parts = item->text.split(u',');
        if (parts.size() != 2)
            continue;
        const auto x = parseCameraRawNumber(parts[0].trimmed());
        const auto y = parseCameraRawNumber(parts[1].trimmed());
        if (x && y)
            points.push_back({*x, *y});
    }
    std::stable_sort(points.begin(), points.end(), [](const CurvePoint &a, const CurvePoint &b) { return a.x < b.x; });
    return points;
}

} // namespace

std::optional<double> parseCameraRawNumber(QStringView trimmed)
{
    QStringView rest = trimmed;
    if (rest.startsWith(u'+'))
        rest = rest.mid(1);
    // Ordinary decimal notation only: from_chars would also take "inf",
    // "nan" and their spellings, which are not numbers in a preset.
    const QStringView digits = rest.startsWith(u'-') ? rest.mid(1) : rest;
    if (digits.isEmpty() || !(digits.front().isDigit() || digits.front() == u'.'))
        return std::nullopt;
    // Characters beyond Latin-1 turn into '?', which no number holds.
    const QByteArray latin = rest.toLatin1();
    double value = 0;
    const auto res = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (res.ec != std::errc() || res.ptr != latin.constData() + latin.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

const DevelopSettings &DevelopSettings::empty()
{
    static const DevelopSettings none(std::make_shared<const Data>());
    return none;
}

Result<DevelopSettings> DevelopSettings::fromXmp(const QString &xmp)
{
    std::vector<const XmlElement *> inOrder;
    auto tree = parseTree(xmp, inOrder);
    if (tree.isFailure())
        return ResultFailure(tree.failure());

    const XmlElement *chosen = nullptr;
    int chosenCount = -1;
    for (const XmlElement *element : inOrder) {
        if (element->localName != u"Description"_s)
            continue;
        const int count = crsAttributeCount(*element);
        if (count > chosenCount) {
            chosen = element;
            chosenCount = count;
        }
    }
    if (!chosen)
        return ResultFailure(GeneralFailure(u"No rdf:Description"_s, u"FORMAT_ERROR"_s));

    auto data = std::make_shared<Data>();
    const auto takeValue = [&data](const QString &key, const QString &text) {
        const QString trimmed = text.trimmed();
        data->strings.insert(key, trimmed);
        if (const auto number = parseCameraRawNumber(trimmed))
            data->numbers.insert(key, *number);
    };
    for (const auto &[qualified, value] : chosen->attributes) {
        const auto [prefix, localName] = splitQualified(qualified);
        if (prefix == u"crs"_s)
            takeValue(localName, value);
    }
    for (const auto &child : chosen->children) {
        if (child->prefix != u"crs"_s)
            continue;
        if (const XmlElement *seq = firstChildNamed(*child, u"Seq"_s)) {
            auto points = readCurve(*seq);
            if (points.size() >= 2)
                data->curves.insert(child->localName, std::move(points));
        } else if (const XmlElement *alt = firstChildNamed(*child, u"Alt"_s)) {
            if (child->localName != u"Name"_s)
                continue;
            if (const XmlElement *first = firstChildNamed(*alt, u"li"_s)) {
                const QString name = first->text.trimmed();
                if (!name.isEmpty())
                    data->name = name;
            }
        } else if (child->children.empty()) {
            takeValue(child->localName, child->text);
        }
    }
    return ResultSuccess(DevelopSettings(std::move(data)));
}

Result<DevelopSettings> DevelopSettings::parse(const QString &xmp, const Overrides &overrides)
{
    if (xmp.trimmed().isEmpty())
        return ResultSuccess(empty().withOverrides(overrides));
    auto settings = fromXmp(xmp);
    if (settings.isFailure())
        return settings;
    return ResultSuccess(settings.value().withOverrides(overrides));
}

DevelopSettings DevelopSettings::withOverrides(const Overrides &overrides) const
{
    if (overrides.empty())
        return *this;
    auto data = std::make_shared<Data>(*m_data);
    for (const auto &[key, value] : overrides) {
        data->numbers.insert(key, value);
        data->strings.insert(key, overrideText(value));
    }
    return DevelopSettings(std::move(data));
}

bool DevelopSettings::isGrayscale() const
{
    const QString *text = m_data->strings.find(u"ConvertToGrayscale"_s);
    if (!text)
        return false;
    const QString lower = text->toLower();
    return lower == u"true"_s || lower == u"1"_s;
}

QString DevelopSettings::overrideText(double value)
{
    const QString sign = value > 0 ? u"+"_s : QString();
    if (value == 0)
        return u"0"_s;
    if (value == std::round(value))
        return sign + QString::fromStdString(num::formatFixed(value, 0));
    return sign + QString::fromStdString(num::formatFixed(value, 2));
}

} // namespace tv
