#pragma once

// The event's job history as a CSV file for a spreadsheet: one line per job,
// oldest first, LF line ends, UTF-8 without a byte-order mark.
//
// Two things depart from a bare comma-joined line on purpose. Printer and
// paper names come from the print system (a queue may be called "=1+1"), so
// a text cell that a spreadsheet would take for a formula gets a leading
// apostrophe. A text cell holding a double quote or a line break is quoted
// with its inner quotes doubled, or the spreadsheet would cut the cell short
// or split the row. Commas in names become spaces; no other field is quoted.

#include "app/core/result.h"
#include "app/printui/print_statistics.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace tv {

inline constexpr const char *kPrintStatisticsCsvHeader
    = "timestamp,date,time,pages,cost,printer,paper,rows,cols,images,totalDuplicates,showCutGrid,cutGridWidthMm,"
      "gridColor";

// "print_stats_20250301_0930.csv" for that local time.
QString printStatisticsCsvFileName(const QDateTime &localTime);

// The header and one line per entry, in the order given.
QByteArray printStatisticsCsv(const std::vector<PrintHistoryEntry> &history);

// One text cell (printer, paper, colour) as it goes into a line.
QString csvTextCell(const QString &text);

// Writes the CSV into folder under the name for localTime, through a
// temporary file renamed over any file of that name; the full path written.
// The failure carries the file system's reason.
Result<QString> writePrintStatisticsCsv(const QString &folder, const std::vector<PrintHistoryEntry> &history,
                                        const QDateTime &localTime);

} // namespace tv
