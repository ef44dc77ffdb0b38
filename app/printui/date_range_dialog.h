#pragma once

// A range of calendar days chosen on two calendars, the first day and the
// last, from 1 January two years back to 31 December of next year. Qt has
// no range picker of its own.

#include "app/printui/print_statistics_screen.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tv {

// Object names tests find the dialog's parts by.
inline constexpr const char *kDateRangeDialog = "dateRangeDialog";
inline constexpr const char *kDateRangeFirst = "dateRangeFirst";
inline constexpr const char *kDateRangeLast = "dateRangeLast";

// The range confirmed, or none when the dialog was cancelled.
QCoro::Task<std::optional<DateRange>> showDateRangeDialog(QWidget *parent, DateRange initial, QDate today);

} // namespace tv
