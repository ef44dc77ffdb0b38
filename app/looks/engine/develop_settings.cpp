#include "app/looks/engine/develop_settings.h"

#include "common/numbers.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Limits on what a preset may be. Real ones nest about a dozen elements deep
// and carry a few hundred attributes on one element.
constexpr int kMaxDepth = 256;
// QXmlStreamReader checks each attribute of an element against the ones
// before it, so its work grows with the square of an element's attribute
// count (a 2 MB element of attributes takes minutes). The whole text may
// cost as much as one element of 4096 attributes.
constexpr qint64 kMaxAttributeWork = qint64(4096) * 4096;

AppFailure formatError(const QString &message)
{
    return GeneralFailure(message, u"FORMAT_ERROR"_s);
}

std::pair<QString, QString> splitQualified(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    if (colon < 0)
        return {QString(), qualified.toString()};
    return {qualified.left(colon).toString(), qualified.mid(colon + 1).toString()};
}

// Whether the sum of the squares of the attribute counts of the text's start
// tags stays within kMaxAttributeWork, found by a scan that skips comments,
// character data sections, processing instructions and quoted values, as
// the reader does. It stops at the first thing that is not well-formed,
// which the reader then reports.
bool attributeWorkWithinLimit(QStringView text)
{
    const qsizetype n = text.size();
    const auto isSpace = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qint64 work = 0;
    qsizetype i = 0;
    const auto skipPast = [&](QStringView end) {
        const qsizetype at = text.indexOf(end, i);
        i = at < 0 ? n : at + end.size();
    };
    while ((i = text.indexOf(u'<', i)) >= 0) {
        const QStringView rest = text.mid(i);
        if (rest.startsWith(u"<!--")) {
            i += 4;
            skipPast(u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i += 9;
            skipPast(u"]]>");
        } else if (rest.startsWith(u"<?")) {
            i += 2;
            skipPast(u"?>");
        } else if (rest.startsWith(u"<!") || rest.startsWith(u"</")) {
            i += 2;
            skipPast(u">");
        } else {
            ++i;
            while (i < n && !isSpace(text[i]) && text[i] != u'>' && text[i] != u'/')
                ++i;
            qint64 count = 0;
            while (true) {
                while (i < n && isSpace(text[i]))
                    ++i;
                if (i >= n || text[i] == u'>' || text[i] == u'/')
                    break;
                while (i < n && text[i] != u'=' && text[i] != u'>' && text[i] != u'<')
                    ++i;
                if (i >= n || text[i] != u'=')
                    return true;
                ++i;
                while (i < n && isSpace(text[i]))
                    ++i;
                if (i >= n || (text[i] != u'"' && text[i] != u'\''))
                    return true;
                const qsizetype close = text.indexOf(text[i], i + 1);
                if (close < 0)
                    return true;
                i = close + 1;
                ++count;
            }
            work += count * count;
            if (work > kMaxAttributeWork)
                return false;
        }
    }
    return true;
}

// The parsed text as flat tables, as much of it as the reading rules look
// at: elements in document order, each with its qualified name split at the
// first colon and its children as a list of indices; the attributes of the
// Description elements (no rule reads others); and all character data in
// one buffer, of which each element's text is a span. No element owns
// another, so neither building nor destroying the tree recurses, and the
// text below an element is not copied into each of its ancestors.
class XmlTree
{
public:
    struct Name
    {
        QString prefix;
        QString localName;
    };
    struct Element
    {
        int name = 0;
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
        qsizetype firstAttribute = 0;
        qsizetype attributeEnd = 0;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };

    // Namespace processing stays off: the prefix text decides what is read,
    // and an unbound prefix must not fail the file. A DOCTYPE is refused
    // before any of its declarations could be expanded; XMP never carries
    // one.
    static Result<XmlTree> parse(const QString &xmp)
    {
        QStringView text = xmp;
        if (text.startsWith(QChar(0xFEFF)))
            text = text.mid(1);
        if (!attributeWorkWithinLimit(text))
            return ResultFailure(formatError(u"XMP has too many attributes"_s));
        XmlTree tree;
        QXmlStreamReader reader(text.toString());
        reader.setNamespaceProcessing(false);
        std::vector<int> open;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                return ResultFailure(formatError(u"XMP must not contain a DOCTYPE"_s));
            case QXmlStreamReader::StartElement: {
                if (open.size() >= kMaxDepth)
                    return ResultFailure(formatError(u"XMP is nested more than %1 deep"_s.arg(kMaxDepth)));
                const int index = static_cast<int>(tree.m_elements.size());
                Element element;
                element.name = tree.nameId(reader.qualifiedName());
                element.firstAttribute = static_cast<qsizetype>(tree.m_attributes.size());
                if (tree.m_names[element.name].localName == u"Description"_s)
                    for (const QXmlStreamAttribute &attribute : reader.attributes())
                        tree.m_attributes.emplace_back(tree.nameId(attribute.qualifiedName()),
                                                       attribute.value().toString());
                element.attributeEnd = static_cast<qsizetype>(tree.m_attributes.size());
                element.textBegin = tree.m_text.size();
                if (!open.empty()) {
                    Element &parent = tree.m_elements[open.back()];
                    if (parent.lastChild < 0)
                        parent.firstChild = index;
                    else
                        tree.m_elements[parent.lastChild].nextSibling = index;
                    parent.lastChild = index;
                }
                tree.m_elements.push_back(element);
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                tree.m_elements[open.back()].textEnd = tree.m_text.size();
                open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty())
                    tree.m_text += reader.text();
                break;
            default:
                break;
            }
        }
        if (reader.hasError())
            return ResultFailure(formatError(reader.errorString()));
        return ResultSuccess(std::move(tree));
    }

    const std::vector<Element> &elements() const { return m_elements; }
    const Element &element(int index) const { return m_elements[static_cast<std::size_t>(index)]; }
    const Name &nameOf(const Element &element) const { return m_names[element.name]; }
    // The concatenation, in document order, of all character data below the
    // element.
    QStringView textOf(const Element &element) const
    {
        return QStringView(m_text).mid(element.textBegin, element.textEnd - element.textBegin);
    }

    // The element's attributes as (name, value), in document order; empty
    // unless it is a Description.
    template<typename Fn> void forEachAttribute(const Element &element, Fn fn) const
    {
        for (qsizetype i = element.firstAttribute; i < element.attributeEnd; ++i) {
            const auto &[name, value] = m_attributes[static_cast<std::size_t>(i)];
            fn(m_names[name], value);
        }
    }

    template<typename Fn> void forEachChild(const Element &element, Fn fn) const
    {
        for (int child = element.firstChild; child >= 0; child = m_elements[child].nextSibling)
            fn(m_elements[child]);
    }

    const Element *firstChildNamed(const Element &element, const QString &localName) const
    {
        for (int child = element.firstChild; child >= 0; child = m_elements[child].nextSibling)
            if (nameOf(m_elements[child]).localName == localName)
                return &m_elements[child];
        return nullptr;
    }

private:
    int nameId(QStringView qualified)
    {
        const QString key = qualified.toString();
        const auto found = m_nameIds.constFind(key);
        if (found != m_nameIds.constEnd())
            return *found;
        const int id = static_cast<int>(m_names.size());
        auto [prefix, localName] = splitQualified(qualified);
        m_names.push_back({std::move(prefix), std::move(localName)});
        m_nameIds.insert(key, id);
        return id;
    }

    std::vector<Element> m_elements;
    std::vector<std::pair<int, QString>> m_attributes;
    std::vector<Name> m_names;
    QHash<QString, int> m_nameIds;
    QString m_text;
};

int crsAttributeCount(const XmlTree &tree, const XmlTree::Element &element)
{
    int count = 0;
    tree.forEachAttribute(element, [&count](const XmlTree::Name &name, const QString &) {
        if (name.prefix == u"crs"_s)
            ++count;
    });
    return count;
}

std::vector<CurvePoint> readCurve(const XmlTree &tree, const XmlTree::Element &seq)
{
    std::vector<CurvePoint> points;
    tree.forEachChild(seq, [&](const XmlTree::Element &item) {
        if (tree.nameOf(item).localName != u"li"_s)
            return;
        const QList<QStringView> parts = tree.textOf(item).split(u',');
        if (parts.size() != 2)
            return;
        const auto x = parseCameraRawNumber(parts[0].trimmed());
        const auto y = parseCameraRawNumber(parts[1].trimmed());
        if (x && y)
            points.push_back({*x, *y});
    });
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
    auto parsed = XmlTree::parse(xmp);
    if (parsed.isFailure())
        return ResultFailure(parsed.failure());
    const XmlTree &tree = parsed.value();

    const XmlTree::Element *chosen = nullptr;
    int chosenCount = -1;
    for (const XmlTree::Element &element : tree.elements()) {
        if (tree.nameOf(element).localName != u"Description"_s)
            continue;
        const int count = crsAttributeCount(tree, element);
        if (count > chosenCount) {
            chosen = &element;
            chosenCount = count;
        }
    }
    if (!chosen)
        return ResultFailure(formatError(u"No rdf:Description"_s));

    auto data = std::make_shared<Data>();
    const auto takeValue = [&data](const QString &key, QStringView text) {
        const QString trimmed = text.trimmed().toString();
        data->strings.insert(key, trimmed);
        if (const auto number = parseCameraRawNumber(trimmed))
            data->numbers.insert(key, *number);
    };
    tree.forEachAttribute(*chosen, [&](const XmlTree::Name &name, const QString &value) {
        if (name.prefix == u"crs"_s)
            takeValue(name.localName, value);
    });
    tree.forEachChild(*chosen, [&](const XmlTree::Element &child) {
        const XmlTree::Name &key = tree.nameOf(child);
        if (key.prefix != u"crs"_s)
            return;
        if (const XmlTree::Element *seq = tree.firstChildNamed(child, u"Seq"_s)) {
            auto points = readCurve(tree, *seq);
            if (points.size() >= 2)
                data->curves.insert(key.localName, std::move(points));
        } else if (const XmlTree::Element *alt = tree.firstChildNamed(child, u"Alt"_s)) {
            if (key.localName != u"Name"_s)
                return;
            if (const XmlTree::Element *first = tree.firstChildNamed(*alt, u"li"_s)) {
                const QString name = tree.textOf(*first).trimmed().toString();
                if (!name.isEmpty())
                    data->name = name;
            }
        } else if (child.firstChild < 0) {
            takeValue(key.localName, tree.textOf(child));
        }
    });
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
