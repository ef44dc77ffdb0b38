#include "app/printui/print_statistics_csv.h"

#include "common/numbers.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Four decimals; a magnitude a fixed form would spell out in twenty-odd
// digits, or no number at all, keeps the double's own short text.
QString decimals4(double value)
{
    if (std::isnan(value) || std::fabs(value) >= 1e21)
        return QString::fromStdString(num::formatShortest(value));
    return QString::fromStdString(num::formatFixed(value, 4));
}

QString paperOf(const PrintJobMeta &meta)
{
    if (meta.paperName)
        return *meta.paperName;
    return meta.paperId.value_or(QString());
}

QString csvLine(const PrintHistoryEntry &entry)
{
    const QDateTime local = entry.ts.toLocalTime();
    const PrintJobMeta &m = entry.meta;
    const QStringList fields {
        QString::number(entry.ts.toMSecsSinceEpoch()),
        local.toString(u"yyyy-MM-dd"_s),
        local.toString(u"HH:mm"_s),
        QString::number(entry.pages),
        decimals4(entry.cost),
        csvTextCell(m.printerName.value_or(QString())),
        csvTextCell(paperOf(m)),
        QString::number(m.rows),
        QString::number(m.cols),
        QString::number(m.imagesCount),
        QString::number(m.totalDuplicates),
        m.showCutGrid ? u"true"_s : u"false"_s,
        decimals4(m.cutGridWidthMm),
        csvTextCell(m.gridColor),
    };
    return fields.join(u',');
}

} // namespace

QString printStatisticsCsvFileName(const QDateTime &localTime)
{
    return u"print_stats_"_s + localTime.toLocalTime().toString(u"yyyyMMdd_HHmm"_s) + u".csv"_s;
}

QString csvTextCell(const QString &text)
{
    QString cell = text;
    cell.replace(u',', u' ');
    // What a spreadsheet would evaluate or take as a sign: the apostrophe
    // makes it read the cell as text.
    static const QString formulaStarts = u"=+-@\t\r"_s;
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    if (cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
        cell.replace(u"\""_s, u"\"\""_s);
        cell = u'"' + cell + u'"';
    }
    return cell;
}

QByteArray printStatisticsCsv(const std::vector<PrintHistoryEntry> &history)
{
    QString text = QString::fromLatin1(kPrintStatisticsCsvHeader) + u'\n';
    for (const PrintHistoryEntry &entry : history)
        text += csvLine(entry) + u'\n';
    return text.toUtf8();
}

Result<QString> writePrintStatisticsCsv(const QString &folder, const std::vector<PrintHistoryEntry> &history,
                                        const QDateTime &localTime)
{
    const QString path = QDir(folder).filePath(printStatisticsCsvFileName(localTime));
    // Written beside the target and renamed over it once it is on disk
    // (QSaveFile syncs before the rename), so a crash never leaves half a
    // file under the name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ResultFailure(ExportFailure(file.errorString()));
    const QByteArray bytes = printStatisticsCsv(history);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return ResultFailure(ExportFailure(reason));
    }
    if (!file.commit())
        return ResultFailure(ExportFailure(file.errorString()));
    return ResultSuccess(path);
}

} // namespace tv
