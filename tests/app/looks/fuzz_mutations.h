#pragma once

// Damaged presets for the fuzz tests: a preset's bytes changed in a few
// places per round by a generator with a fixed seed, so a failure repeats.
// A round overwrites a byte, cuts a span, copies a span elsewhere (which
// nests the elements it holds), puts in a piece of XMP, or replaces a number
// by one from the ends of the double range or one the reader refuses.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tv {

class PresetMutator
{
public:
    explicit PresetMutator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // 0 .. n - 1; 0 when n is 0.
    std::size_t below(std::size_t n)
    {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

    QByteArray mutate(QByteArray text)
    {
        static const char *const pieces[] = {
            "<",
            ">",
            "</",
            "/>",
            "=\"",
            "\"",
            "'",
            ",",
            " ",
            "+",
            "-",
            ".",
            "e",
            "\n",
            "\xEF\xBB\xBF",
            "<rdf:Description ",
            "</rdf:Description>",
            "<rdf:Seq>",
            "</rdf:Seq>",
            "<rdf:li>",
            "</rdf:li>",
            "<rdf:Alt>",
            "<crs:Name>",
            "<crs:ToneCurvePV2012>",
            "</crs:ToneCurvePV2012>",
            "crs:",
            "xmlns:crs=\"x\"",
            "&amp;",
            "&#0;",
            "&#x10FFFF;",
            "&undefined;",
            "<![CDATA[",
            "]]>",
            "<!--",
            "-->",
            "<?x ?>",
            "<!DOCTYPE x>",
            "crs:ColorGradeMidtoneSat=\"100\" ",
            "crs:Exposure2012=\"+1e308\" ",
            "<rdf:li>0, 1e20</rdf:li>",
            "<rdf:li>-1e308, 1e308</rdf:li>",
            "1e308",
            "-1e308",
            "1e20",
            "4.9e-324",
            "nan",
            "inf",
            "0x1p3",
            "1e400",
            "255",
            "0",
        };
        static const char *const numbers[] = {"1e308", "-1e308", "1e20", "-1e20", "4.9e-324", "-0",   "1e400", "nan",
                                              "inf",   "0x10",   "100",  "-100",  "255",      "9e18", ""};
        const std::size_t rounds = 1 + below(3);
        for (std::size_t r = 0; r < rounds; ++r) {
            const qsizetype at = qsizetype(below(std::size_t(text.size()) + 1));
            switch (below(5)) {
            case 4: {
                // A number in the text becomes another: the text stays
                // well-formed, and the reader's values and points meet
                // the ends of the double range.
                qsizetype start = at;
                while (start < text.size() && !std::isdigit(static_cast<unsigned char>(text[start])))
                    ++start;
                qsizetype end = start;
                while (end < text.size() && std::strchr("0123456789.eE+-", text[end]))
                    ++end;
                text.replace(start, end - start, numbers[below(std::size(numbers))]);
                break;
            }
            case 0:
                if (at < text.size())
                    text[at] = char(below(256));
                break;
            case 1:
                text.remove(at, qsizetype(1 + below(24)));
                break;
            case 2: {
                const QByteArray span
                    = text.mid(qsizetype(below(std::size_t(text.size()) + 1)), qsizetype(1 + below(96)));
                text.insert(at, span);
                break;
            }
            default:
                text.insert(at, pieces[below(std::size(pieces))]);
                break;
            }
        }
        return text;
    }

    std::mt19937 &random() { return m_random; }

private:
    std::mt19937 m_random;
};

// The bytes of every preset in a folder, in name order.
inline std::vector<QByteArray> presetFilesIn(const QString &folder)
{
    std::vector<QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.xmp")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.push_back(file.readAll());
    }
    return out;
}

} // namespace tv
