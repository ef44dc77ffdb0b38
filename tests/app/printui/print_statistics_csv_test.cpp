// The job history as CSV: the exact lines, the text cells a spreadsheet
// would misread, the file's name and its write, and the file read back by
// gnumeric's ssconvert and by Python's csv module.

#include "app/printui/print_statistics_csv.h"

#include "statistics_test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::jobMeta;
using testing::localTime;

// A file that does not open is recorded as a failure but does not stop the caller, who gets empty
// bytes back; the comparison that follows then fails too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(StatisticsCsv, WritesTheHeaderAndOneLinePerJobOldestFirst)
{
    testing::StatisticsStore store(localTime(2026, 5, 1, 9, 0));
    // The last two arguments are rows and columns. The images and total duplicates, 4 and 6 in
    // both expected lines, are what jobMeta fills in by itself.
    PrintJobMeta first = jobMeta(u"DNP DS620"_s, u"10x15"_s, 2, 3);
    // The three grid fields are set for this job alone. The second job leaves them as they are, so
    // its line ends in the defaults: false,0.1000,darkGray.
    first.showCutGrid = true;
    first.cutGridWidthMm = 0.15;
    first.gridColor = u"black"_s;
    store.recordAt(localTime(2026, 5, 2, 18, 5), 2, 1.5, first);
    // No paper name: the id stands in; no printer: the cell stays empty.
    PrintJobMeta second = jobMeta(std::nullopt, std::nullopt, 1, 1);
    second.paperId = u"A4"_s;
    // Midnight checks that the time is padded to 00:00, and the cost of 0.333333 is cut to the
    // four decimals 0.3333.
    store.recordAt(localTime(2026, 5, 3, 0, 0), 1, 0.333333, second);

    const QByteArray csv = printStatisticsCsv(store.statistics->history());
    // The timestamps are computed, not written out, because the milliseconds since the epoch
    // depend on the machine's time zone, while the date and time columns are local and can be
    // spelled out.
    const qint64 t1 = localTime(2026, 5, 2, 18, 5).toMSecsSinceEpoch();
    const qint64 t2 = localTime(2026, 5, 3, 0, 0).toMSecsSinceEpoch();
    const QByteArray expected = "timestamp,date,time,pages,cost,printer,paper,rows,cols,images,totalDuplicates,"
                                "showCutGrid,cutGridWidthMm,gridColor\n"
        + QByteArray::number(t1) + ",2026-05-02,18:05,2,1.5000,DNP DS620,10x15,2,3,4,6,true,0.1500,black\n"
        + QByteArray::number(t2) + ",2026-05-03,00:00,1,0.3333,,A4,1,1,4,6,false,0.1000,darkGray\n";
    EXPECT_EQ(csv, expected);
}

TEST(StatisticsCsv, AnEmptyHistoryIsTheHeaderAlone)
{
    // The header's line is closed by a line feed even when no job follows.
    EXPECT_EQ(printStatisticsCsv({}), QByteArray(kPrintStatisticsCsvHeader) + '\n');
}

TEST(StatisticsCsv, NumbersBeyondFourDecimalsKeepTheirOwnText)
{
    PrintHistoryEntry entry;
    entry.ts = localTime(2026, 5, 2);
    entry.pages = 1;
    // Ordinary costs get exactly four decimals, the sign kept and the rest rounded: 12345.67891
    // becomes 12345.6789. A value as large as 1e21 comes out in exponent form, and not-a-number as
    // the word nan.
    const struct
    {
        double cost;
        const char *text;
    } rows[] = {{0, "0.0000"}, {-2.25, "-2.2500"}, {12345.67891, "12345.6789"}, {1e21, "1e+21"}, {std::nan(""), "nan"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        entry.cost = row.cost;
        const QList<QByteArray> fields = printStatisticsCsv({entry}).split('\n').at(1).split(',');
        // Guards the index below: cost is the fifth of the 14 columns, after timestamp, date, time
        // and pages.
        ASSERT_EQ(fields.size(), 14);
        EXPECT_EQ(fields[4], row.text);
    }
}

TEST(StatisticsCsv, TextCellsAreGuardedAgainstFormulasAndBrokenRows)
{
    // A comma turns into a space, so ", " leaves two. A cell that starts with =, +, -, @, a tab or
    // a carriage return gets an apostrophe in front; the same signs further in, as in a-b=c, are
    // left alone. A quote or line break puts the cell in quotes with inner quotes doubled: 10" x
    // 15 becomes "10"" x 15". The cell "\rreturn" needs both, and the apostrophe goes inside the
    // quotes.
    const struct
    {
        QString name;
        QString cell;
    } rows[] = {
        {u"DNP DS620"_s, u"DNP DS620"_s},
        {u"שפת הים, חדר 2"_s, u"שפת הים  חדר 2"_s},
        {u"=1+1"_s, u"'=1+1"_s},
        {u"+1"_s, u"'+1"_s},
        {u"-1"_s, u"'-1"_s},
        {u"@x"_s, u"'@x"_s},
        {u"\tcmd"_s, u"'\tcmd"_s},
        {u"a-b=c"_s, u"a-b=c"_s},
        {u"10\" x 15"_s, u"\"10\"\" x 15\""_s},
        {u"\"quoted\""_s, u"\"\"\"quoted\"\"\""_s},
        {u"two\nlines"_s, u"\"two\nlines\""_s},
        {u"\rreturn"_s, u"\"'\rreturn\""_s},
        {u""_s, u""_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(csvTextCell(row.name), row.cell);
    }
}

TEST(StatisticsCsv, FileNameIsTheLocalMinute)
{
    // Month, day, hour and minute are padded to two digits, so names sorted as text are also
    // sorted by time.
    EXPECT_EQ(printStatisticsCsvFileName(localTime(2025, 3, 1, 9, 30)), u"print_stats_20250301_0930.csv"_s);
    EXPECT_EQ(printStatisticsCsvFileName(localTime(2026, 12, 31, 23, 59)), u"print_stats_20261231_2359.csv"_s);
}

TEST(StatisticsCsv, WriteReplacesAFileOfTheSameNameAndLeavesNothingBeside)
{
    const QString folder = QString::fromStdString(testing::makeTempDir("csv"));
    const QDateTime at = localTime(2026, 5, 10, 15, 30);
    const QString target = folder + u"/print_stats_20260510_1530.csv"_s;
    {
        // The inner block closes the old file, and so flushes it, before the export runs. Its text
        // is long on purpose: writing over it without replacing it could leave a tail of the old
        // bytes.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export that is much longer than the new one\n");
    }
    PrintHistoryEntry entry;
    entry.ts = localTime(2026, 5, 10, 14, 0);
    entry.pages = 3;
    entry.meta.printerName = u"מדפסת"_s;
    // The last argument only names the file: 15:30 appears in the name, while the job's own 14:00
    // stays in its line.
    const Result<QString> written = writePrintStatisticsCsv(folder, {entry}, at);
    ASSERT_TRUE(written.isSuccess()) << written.failure().message.toStdString();
    EXPECT_EQ(written.value(), target);
    const QByteArray bytes = readFile(target);
    EXPECT_EQ(bytes, printStatisticsCsv({entry}));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_TRUE(bytes.contains(u"מדפסת"_s.toUtf8()));
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // be noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {u"print_stats_20260510_1530.csv"_s});
}

TEST(StatisticsCsv, WriteIntoAMissingFolderFailsWithTheReason)
{
    // The temporary directory exists but its subfolder does not, and the empty history leaves the
    // folder as the only thing that can go wrong.
    const QString folder = QString::fromStdString(testing::makeTempDir("csv")) + u"/gone"_s;
    const Result<QString> written = writePrintStatisticsCsv(folder, {}, localTime(2026, 5, 10));
    ASSERT_FALSE(written.isSuccess());
    EXPECT_FALSE(written.failure().message.isEmpty());
    // A failed write must not have created the folder on its way.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// What a spreadsheet makes of a CSV file: gnumeric's ssconvert, left to
// guess the encoding as a user's double-click would, writes its own file,
// whose cells (value type and text) Python prints as JSON, beside the rows
// that Python's csv module reads from the same file.
const char *kSpreadsheetOracle = R"PY(
import csv, gzip, json, sys
import xml.etree.ElementTree as ET
ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
cells = []
for cell in ET.parse(gzip.open(sys.argv[2])).getroot().iterfind(".//gnm:Cell", ns):
    kind = cell.get("ValueType")
    text = cell.text or ""
    cells.append({"row": int(cell.get("Row")), "col": int(cell.get("Col")),
                  "kind": "formula" if kind is None and text.startswith("=") else (kind or ""), "text": text})
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
json.dump({"cells": cells, "rows": rows}, sys.stdout)
)PY";

// One CSV file as two readers see it. The cells are sparse and keyed by zero-based row and column,
// with row 0 holding the header; csvRows holds every line, the header included.
struct Spreadsheet
{
    // row -> col -> {kind, text}
    QMap<int, QMap<int, QPair<QString, QString>>> cells;
    QList<QStringList> csvRows;
};

// Converts the CSV with ssconvert, then has Python print both readings as JSON and parses that.
// Failures are recorded without stopping, so after one the caller gets an incomplete or empty
// sheet.
Spreadsheet openInSpreadsheet(const QString &csvPath)
{
    Spreadsheet sheet;
    const QString converted = csvPath + u".gnumeric"_s;
    QProcess ssconvert;
    ssconvert.start(u"ssconvert"_s, {csvPath, converted});
    // waitForFinished also returns false when the program could not be started at all, which is
    // why the message speaks of installing it.
    EXPECT_TRUE(ssconvert.waitForFinished(60000)) << "ssconvert (package gnumeric) must be installed";
    EXPECT_EQ(ssconvert.exitCode(), 0) << ssconvert.readAllStandardError().toStdString();
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself, so the script finds the CSV in sys.argv[1] and the
    // converted file in sys.argv[2]. The order of these two arguments has to match.
    python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(kSpreadsheetOracle), csvPath, converted});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue &v : out[u"cells"_s].toArray()) {
        const QJsonObject c = v.toObject();
        sheet.cells[c[u"row"_s].toInt()][c[u"col"_s].toInt()] = {c[u"kind"_s].toString(), c[u"text"_s].toString()};
    }
    for (const QJsonValue &row : out[u"rows"_s].toArray()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        sheet.csvRows << fields;
    }
    return sheet;
}

// Zero-based places in the header: printer follows timestamp, date, time, pages and cost, and
// paper follows printer.
constexpr int kPrinterColumn = 5;
constexpr int kPaperColumn = 6;
const QString kTextCell = u"60"_s; // gnumeric's value type of a string

// A control for the test after it: it shows that ssconvert does take =1+1 for a formula and that
// the script can tell a formula from text.
TEST(StatisticsCsvInSpreadsheet, TheOracleEvaluatesAnUnguardedFormula)
{
    const QString path = QString::fromStdString(testing::makeTempDir("sheet")) + u"/plain.csv"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,value\n=1+1,x\n");
    // Closed before the other processes read the file, as the written bytes may still be in the
    // buffer.
    file.close();
    const Spreadsheet sheet = openInSpreadsheet(path);
    // The script reports a formula when a cell has no value type and its text starts with "=". A
    // missing cell would read as a pair of empty strings and fail here too.
    EXPECT_EQ(sheet.cells[1][0].first, u"formula"_s) << "without the guard the check below would prove nothing";
    EXPECT_EQ(sheet.cells[1][0].second, u"=1+1"_s);
}

TEST(StatisticsCsvInSpreadsheet, NamesReadBackAsTheTextTheyWere)
{
    // The expected cells differ from the names only by the comma that became a space. The guard's
    // apostrophe is in the file, but the spreadsheet takes it as a mark for text and does not show
    // it, so =1+1 is expected back as it was.
    const struct
    {
        QString printer;
        QString paper;
        QString printerCell; // what the spreadsheet shows
        QString paperCell;
    } rows[] = {
        {u"מדפסת הכניסה"_s, u"נייר מבריק 10×15"_s, u"מדפסת הכניסה"_s, u"נייר מבריק 10×15"_s},
        {u"Hall, left"_s, u"4x6, glossy"_s, u"Hall  left"_s, u"4x6  glossy"_s},
        {u"The \"big\" one"_s, u"\"Premium\" 10x15"_s, u"The \"big\" one"_s, u"\"Premium\" 10x15"_s},
        {u"=1+1"_s, u"+1"_s, u"=1+1"_s, u"+1"_s},
        {u"-1"_s, u"@x"_s, u"-1"_s, u"@x"_s},
    };
    testing::StatisticsStore store(localTime(2026, 5, 1, 9, 0));
    // A minute between jobs gives them a definite order, so that row i of the table lands in line
    // i + 1 of the file.
    int minute = 0;
    for (const auto &row : rows)
        store.recordAt(localTime(2026, 5, 2, 10, minute++), 1, 2.5, jobMeta(row.printer, row.paper));
    const QString folder = QString::fromStdString(testing::makeTempDir("sheet"));
    const Result<QString> written
        = writePrintStatisticsCsv(folder, store.statistics->history(), localTime(2026, 5, 10, 15, 30));
    ASSERT_TRUE(written.isSuccess());

    const Spreadsheet sheet = openInSpreadsheet(written.value());
    // One line for the header besides the jobs. A name that broke a line in two would raise this
    // number.
    ASSERT_EQ(sheet.csvRows.size(), int(std::size(rows)) + 1);
    for (int r = 0; r < sheet.csvRows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(sheet.csvRows[r].size(), 14) << sheet.csvRows[r].join(u'|').toStdString();
    }
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].printer.toStdString());
        // On a const QMap operator[] returns a copy, an empty one for a missing row, and the
        // reference keeps that copy alive to the end of the loop body.
        const auto &cells = sheet.cells[i + 1];
        // Both the type and the text are compared: the text alone would not show that =1+1 was
        // kept as a string and not taken for a formula.
        EXPECT_EQ(cells[kPrinterColumn], qMakePair(kTextCell, rows[i].printerCell));
        EXPECT_EQ(cells[kPaperColumn], qMakePair(kTextCell, rows[i].paperCell));
        EXPECT_EQ(cells.size(), 14) << "one cell per column: nothing split";
    }
}

} // namespace
} // namespace tv
