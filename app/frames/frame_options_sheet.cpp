/*
 * Shows the replace, delete and cancel rows for one frame type, waits for the sheet to finish,
 * then calls the matching callback from the caller's struct.
 */
#include "app/frames/frame_options_sheet.h"

#include "app/core/texts.h"
#include "app/shell/app_dialogs.h"

namespace tv {

using namespace Qt::StringLiterals;

QCoro::Task<> showFrameOptionsSheet(QWidget *parent, FrameOptionsSheet sheet)
{
    // Built before the call: GCC 12 cannot take a braced list into a
    // coroutine's argument.
    QList<SheetRow> rows;
    // The rows' order is a contract with the index tests below: 0 replaces, 1 deletes.
    rows << SheetRow {0xE8D4, tv::tr(u"החלף מסגרת"_s), tv::tr(u"בחר קובץ מסגרת חדש"_s), false};
    rows << SheetRow {0xE872, tv::tr(u"מחק מסגרת"_s), tv::tr(u"הסר את המסגרת מכל התמונות"_s), true};
    rows << SheetRow {0xE5CD, tv::tr(u"ביטול"_s), {}, false};
    const QString header = tv::tr(u"מסגרת {0}"_s, {frameTypeLabel(sheet.type)});
    const std::optional<int> chosen = co_await showBottomSheet(parent, rows, header, 0xE3C2);
    // No choice counts as a cancel. Callbacks may be left empty, hence the test before the call.
    const std::function<void()> &action = !chosen ? sheet.onCancel
        : *chosen == 0                            ? sheet.onReplace
        : *chosen == 1                            ? sheet.onDelete
                                                  : sheet.onCancel;
    if (action)
        action();
}

} // namespace tv
