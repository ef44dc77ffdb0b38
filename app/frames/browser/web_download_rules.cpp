#include "app/frames/browser/web_download_rules.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr qsizetype kFileNameBytes = 255;

bool isGeneratedUrl(const QString &url)
{
    return url.startsWith(u"blob:"_s, Qt::CaseInsensitive) || url.startsWith(u"data:"_s, Qt::CaseInsensitive);
}

// The name from a server URL's last segment, decoded, when it looks like a
// file (it holds a dot).
QString nameFromUrlPath(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return {};
    const QString path = parsed.path(QUrl::FullyDecoded);
    const QString last = path.section(u'/', -1);
    return last.contains(u'.') ? last : QString();
}

} // namespace

QString plainFileName(const QString &name)
{
    // Both separators: a name made on another system may carry either.
    QString base = name;
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1);
    QString kept;
    kept.reserve(base.size());
    for (const QChar c : base) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            continue;
        kept.append(c);
    }
    // Trimming may bare a dot and dropping dots may bare a space (". . .x"),
    // so both go round until neither finds anything: no name is ever saved
    // as a hidden file.
    for (QString before; before != kept;) {
        before = kept;
        kept = kept.trimmed();
        while (kept.startsWith(u'.'))
            kept.remove(0, 1);
    }
    // Cut whole characters, keeping the extension when there is room for it.
    if (kept.toUtf8().size() > kFileNameBytes) {
        const qsizetype dot = kept.lastIndexOf(u'.');
        QString extension = dot > 0 ? kept.mid(dot) : QString();
        if (extension.toUtf8().size() > 16)
            extension.clear();
        QString stem = extension.isEmpty() ? kept : kept.left(dot);
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > kFileNameBytes) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        kept = stem + extension;
    }
    return kept;
}

QString downloadFileName(const QString &url, const std::optional<QString> &suggestedName,
                         const std::optional<QString> &mimeType)
{
    if (suggestedName) {
        const QString name = plainFileName(suggestedName->trimmed());
        if (!name.isEmpty())
            return name;
    }
    if (!isGeneratedUrl(url)) {
        const QString name = plainFileName(nameFromUrlPath(url));
        if (!name.isEmpty())
            return name;
    }
    QString extension = u"png"_s;
    if (mimeType && mimeType->contains(u'/')) {
        const QString subtype = mimeType->section(u'/', -1).section(u';', 0, 0);
        const QString plain = plainFileName(subtype);
        if (!plain.isEmpty())
            extension = plain;
    }
    return u"brevanta."_s + extension;
}

Result<QByteArray> decodeDataUrl(const QString &dataUrl, qint64 cap)
{
    const qsizetype comma = dataUrl.indexOf(u',');
    if (comma < 0)
        return ResultSuccess(QByteArray());
    const QStringView header = QStringView(dataUrl).left(comma);
    const QStringView payload = QStringView(dataUrl).mid(comma + 1);
    if (header.contains(u";base64"_s, Qt::CaseInsensitive)) {
        // Base64 holds three bytes in four characters.
        if (payload.size() / 4 * 3 > cap)
            return ResultFailure(GeneralFailure(u"the data exceeds the download size limit"_s));
        auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return ResultFailure(GeneralFailure(u"invalid Base64 data"_s));
        return ResultSuccess(std::move(decoded.decoded));
    }
    // Percent-encoding never makes the text longer than it is.
    const QByteArray encoded = payload.toUtf8();
    if (encoded.size() > cap)
        return ResultFailure(GeneralFailure(u"the data exceeds the download size limit"_s));
    return ResultSuccess(QByteArray::fromPercentEncoding(encoded));
}

} // namespace tv
