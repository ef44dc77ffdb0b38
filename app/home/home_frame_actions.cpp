// The home screen's frame actions: the frame-type chips, the frame files
// and their sheet.

#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/photo_edit_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/core/host_link.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/result.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/frames/frame_file_kind.h"
#include "app/frames/frame_options_sheet.h"
#include "app/frames/frame_store.h"
#include "app/home/home_dialogs.h"
#include "app/home/home_flows.h"
#include "app/home/home_preferences.h"
#include "app/home/home_rules.h"
#include "app/home/photo_grid.h"
#include "app/home/refresh_throttle.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_import.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/raw_develop_service.h"
#include "app/photos/starred_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printui/billing.h"
#include "app/printui/print_statistics.h"
#include "app/printui/recent_prints_dialog.h"
#include "app/shell/route_table.h"

#include "platform/plugins.h"

#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace homeflow;

// ---- Frames

QCoro::Task<> HomeScreenState::applyFrameType(FrameType type)
{
    // Takes the frame off the photos and resets the current type, but leaves the stored frame
    // files alone, so a type can be chosen again without a new upload.
    if (type == FrameType::none) {
        m_imageStore.setCurrentFrameType(std::nullopt);
        m_imageStore.applyFrameType(FrameType::none);
        rebuild();
        showSnack(tv::tr(u"הוסרו כל המסגרות"_s));
        co_return;
    }
    // A type without a file can't be applied yet. uploadFrameFile asks for one and, if that works,
    // applies the type and shows its own message, so nothing is left to do here.
    if (!m_frameStore.hasFrameFile(type)) {
        co_await uploadFrameFile(type);
        co_return;
    }
    m_imageStore.setCurrentFrameType(type);
    m_imageStore.applyFrameType(type);
    rebuild();
    if (type == FrameType::polaroid)
        showSnack(tv::tr(u"הוחלה מסגרת פולארויד"_s));
    else
        showSnack(tv::tr(u"הוחלה מסגרת: {0}"_s, {frameTypeLabel(type)}));
}

// Shared by upload and replace. nullopt means there is nothing to report: no picker, no choice
// made, or this object is gone. Otherwise the result says whether the store accepted the file.
QCoro::Task<std::optional<Result<>>> HomeScreenState::pickAndSetFrameFile(FrameType type, QString title)
{
    QPointer<HomeScreenState> guard(this);
    co_await afterThisEvent();
    platform::FilePicker *picker = plugins() ? plugins()->filePicker() : nullptr;
    // The guard comes first after each wait, as this object may have been destroyed in the
    // meantime.
    if (!guard || !picker)
        co_return std::nullopt;
    platform::FilePickerOptions options;
    options.title = title;
    if (std::optional<QString> folder = m_prefs.getString(kLastFrameDirKey))
        options.initialFolder = *folder;
    options.extensions = {u"png"_s};
    // Blocks in an event loop of its own, in which this object can be deleted too. That is why the
    // guard is checked again before m_prefs is used.
    const QStringList chosen = picker->pickFiles(dialogParent(), options);
    if (chosen.isEmpty() || chosen.front().isEmpty())
        co_return std::nullopt;
    if (!guard)
        co_return std::nullopt;
    // Remembered before the store has looked at the file, so the next picker opens in this folder
    // even after a file that was refused.
    m_prefs.setString(kLastFrameDirKey, QFileInfo(chosen.front()).absolutePath());
    Result<> set = co_await m_frameStore.setFrameFile(type, chosen.front());
    // The callers keep no guard of their own. They return at once on nullopt, and that keeps them
    // from using a deleted object.
    if (!guard)
        co_return std::nullopt;
    co_return set;
}

QCoro::Task<> HomeScreenState::uploadFrameFile(FrameType type)
{
    const QString title = tv::tr(u"בחר מסגרת {0}"_s, {frameTypeLabel(type)});
    const std::optional<Result<>> set = co_await pickAndSetFrameFile(type, title);
    if (!set)
        co_return;
    if (!set->isSuccess()) {
        showSnack(tv::tr(u"שגיאה בהעלאת מסגרת: {0}"_s, {set->failure().message}));
        co_return;
    }
    // Reached only once the file is stored. A cancelled or failed upload leaves the photos and the
    // current type as they were.
    m_imageStore.setCurrentFrameType(type);
    m_imageStore.applyFrameType(type);
    rebuild();
    showSnack(tv::tr(u"הועלתה והוחלה מסגרת: {0}"_s, {frameTypeLabel(type)}));
}

// Unlike uploadFrameFile, this leaves the current frame type alone: a new file for one type
// doesn't select that type.
QCoro::Task<> HomeScreenState::replaceFrameFile(FrameType type)
{
    const QString title = tv::tr(u"בחר מסגרת חדשה עבור {0}"_s, {frameTypeLabel(type)});
    const std::optional<Result<>> set = co_await pickAndSetFrameFile(type, title);
    if (!set)
        co_return;
    if (!set->isSuccess()) {
        showSnack(tv::tr(u"שגיאה בהחלפת מסגרת: {0}"_s, {set->failure().message}));
        co_return;
    }
    // Photos of mixed kinds keep their kinds: only an event that is all of
    // this kind takes the new file at once.
    if (m_imageStore.commonFrameType() == type)
        m_imageStore.applyFrameType(type);
    rebuild();
    showSnack(tv::tr(u"מסגרת {0} הוחלפה בהצלחה"_s, {frameTypeLabel(type)}));
}

// Deletes without asking; the question is put by confirmDeleteFrame, which calls this after a yes.
void HomeScreenState::deleteFrameFile(FrameType type)
{
    m_frameStore.clearFrameFile(type);
    // Returns how many photos lost the frame, which the message reports. Photos with other frame
    // types are not part of this call.
    const int cleared = m_imageStore.clearFrameType(type);
    // Only the deleted type is reset. If polaroid is current and another type is deleted, polaroid
    // stays current.
    if (m_imageStore.currentFrameType() == type)
        m_imageStore.setCurrentFrameType(std::nullopt);
    rebuild();
    showSnack(tv::tr(u"מסגרת {0} נמחקה • הוסרה מ-{1} תמונות"_s, {frameTypeLabel(type), QString::number(cleared)}));
}

QCoro::Task<> HomeScreenState::openFrameOptions(FrameType type)
{
    // The sheet's callbacks hold this weak pointer instead of this, because they may run after the
    // screen state is gone.
    QPointer<HomeScreenState> guard(this);
    FrameOptionsSheet sheet;
    sheet.type = type;
    // The returned task is dropped on purpose: the replacement starts at once and runs on by
    // itself, so the sheet doesn't wait for the file picker.
    sheet.onReplace = [guard, type] {
        if (guard)
            guard->replaceFrameFile(type);
    };
    sheet.onDelete = [guard, type] {
        if (guard)
            guard->confirmDeleteFrame(type);
    };
    co_await showFrameOptionsSheet(dialogParent(), std::move(sheet));
}

QCoro::Task<> HomeScreenState::confirmDeleteFrame(FrameType type)
{
    QPointer<HomeScreenState> guard(this);
    const QString text = tv::tr(u"האם אתה בטוח שברצונך למחוק את מסגרת {0}?"_s, {frameTypeLabel(type)}) + u"\n\n"_s
        + tv::tr(u"פעולה זו תסיר את המסגרת מכל התמונות ותמחק את קובץ המסגרת."_s);
    const bool confirmed = co_await showConfirmDialog(dialogParent(), tv::tr(u"מחיקת מסגרת"_s), text,
                                                      tv::tr(u"ביטול"_s), tv::tr(u"מחק"_s), true);
    // The guard is tested along with the answer, since the dialog can outlast this object.
    if (guard && confirmed)
        deleteFrameFile(type);
}

} // namespace tv
