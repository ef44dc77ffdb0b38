/*
 * Asks for a first and a last day on two calendars and hands the pair back through a coroutine.
 * Both calendars get the same bounds, counted from the caller's today, and two selection handlers
 * keep the pair in order while the user clicks. The result is read from the calendars themselves
 * once the dialog has finished, so no separate copy of the range is kept. Cancelling and losing
 * the dialog both end in no range.
 */
#include "app/printui/date_range_dialog.h"

#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

QCalendarWidget *boundedCalendar(QDialog *dialog, const char *name, const QDate &today, const QDate &selected)
{
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QString::fromLatin1(name));
    // Whole years are allowed: with today in 2030 the days run from the start of 2028 to the end
    // of 2031. The bounds come before the selection so that the selected day meets the final
    // range.
    calendar->setDateRange(QDate(today.year() - 2, 1, 1), QDate(today.year() + 1, 12, 31));
    calendar->setSelectedDate(selected);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QTextCharFormat todayFormat;
    todayFormat.setFontWeight(QFont::Bold);
    todayFormat.setFontUnderline(true);
    calendar->setDateTextFormat(today, todayFormat);
    return calendar;
}

} // namespace

QCoro::Task<std::optional<DateRange>> showDateRangeDialog(QWidget *parent, DateRange initial, QDate today)
{
    QDialog *dialog = newAppDialog(parent);
    dialog->setObjectName(QString::fromLatin1(kDateRangeDialog));
    const QString title = tv::tr(u"בחר טווח תאריכים"_s);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = plainDialogLabel(title, dialog);
    QFont font = heading->font();
    font.setPixelSize(20);
    heading->setFont(font);
    layout->addWidget(heading);

    auto *calendars = new QGridLayout;
    calendars->addWidget(plainDialogLabel(tv::tr(u"מתאריך"_s), dialog), 0, 0);
    calendars->addWidget(plainDialogLabel(tv::tr(u"עד תאריך"_s), dialog), 0, 1);
    QCalendarWidget *first = boundedCalendar(dialog, kDateRangeFirst, today, initial.first);
    QCalendarWidget *last = boundedCalendar(dialog, kDateRangeLast, today, initial.last);
    calendars->addWidget(first, 1, 0);
    calendars->addWidget(last, 1, 1);
    layout->addLayout(calendars);
    // The last day never lies before the first: moving one pulls the other.
    QObject::connect(first, &QCalendarWidget::selectionChanged, dialog, [first, last] {
        // Setting the other calendar fires its own handler, but by then the two days are equal and
        // neither condition holds, so the two handlers cannot chase each other.
        if (last->selectedDate() < first->selectedDate())
            last->setSelectedDate(first->selectedDate());
    });
    QObject::connect(last, &QCalendarWidget::selectionChanged, dialog, [first, last] {
        if (first->selectedDate() > last->selectedDate())
            first->setSelectedDate(last->selectedDate());
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(tv::tr(u"ביטול"_s), kDialogCancelButton, false, dialog);
    QPushButton *confirm = dialogButton(tv::tr(u"אישור"_s), kDialogActionButton, true, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

    // The dialog can be destroyed while the coroutine waits, for instance with its parent; the
    // guard then turns null and the calendar pointers must not be touched.
    QPointer<QDialog> guard(dialog);
    const int code = co_await runDialog(dialog);
    // The calendars are read before the dialog's deferred delete runs.
    if (code != QDialog::Accepted || !guard)
        co_return std::nullopt;
    co_return DateRange {first->selectedDate(), last->selectedDate()};
}

} // namespace tv
