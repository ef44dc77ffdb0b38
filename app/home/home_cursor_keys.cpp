// The home screen's cursor and keys: the highlighted photo, its moves and
// the shortcut table.

#include "app/home/home_screen_state.h"

#include "app/adjust/effect_type.h"
#include "app/adjust/full_screen_editor.h"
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

// ---- Cursor

void HomeScreenState::toggleHighlight(const ImageItem &photo)
{
    // Read before the change, because a second toggle of the same photo takes the cursor off, and
    // then neither the focus nor the scroll position should move.
    const bool wasHighlighted = highlightedImageId == photo.id();
    if (wasHighlighted)
        highlightedImageId.reset();
    else
        highlightedImageId = photo.id();
    rebuild();
    if (!wasHighlighted) {
        focusGrid();
        scrollToHighlighted();
    }
}

void HomeScreenState::clearHighlight()
{
    // Without a cursor there is nothing to redraw, so the rebuild is spared.
    if (!highlightedImageId)
        return;
    highlightedImageId.reset();
    rebuild();
}

void HomeScreenState::scrollToHighlighted()
{
    if (!highlightedImageId)
        return;
    // Copied, so the queued scroll goes to the photo marked at the time of the call even if the
    // cursor has moved on since.
    const QString id = *highlightedImageId;
    QPointer<HomeScreenState> guard(this);
    // After the rebuild has laid the grid out.
    QTimer::singleShot(0, this, [this, id] {
        PhotoGrid *grid = m_view.grid ? m_view.grid() : nullptr;
        if (!grid)
            return;
        // The usual case ends here. When the card can't be centred, the code below jumps to an
        // estimated position first and tries again one event loop turn later.
        if (grid->centreCard(id, 250ms))
            return;
        const QList<ImageItem> visible = visibleImages();
        const auto it
            = std::find_if(visible.begin(), visible.end(), [&](const ImageItem &photo) { return photo.id() == id; });
        // The photo may have left the visible list between the call and this turn.
        if (it == visible.end())
            return;
        const std::optional<double> offset = estimatedScrollFor(int(it - visible.begin()), int(visible.size()),
                                                                int(gridColumns), grid->maxScrollExtent());
        if (!offset)
            return;
        grid->jumpTo(*offset);
        // The grid may be deleted before the second timer fires, hence the weak pointer.
        QPointer<PhotoGrid> later(grid);
        QTimer::singleShot(0, this, [later, id] {
            if (later)
                later->centreCard(id, 200ms);
        });
    });
}

// ---- Keyboard

QList<HomeScreenState::Shortcut> HomeScreenState::buildShortcuts()
{
    // Each key also from the keypad; Shift only where it is part of the key
    // on most layouts (+, _) or changes nothing (\\), so that Shift+arrow or
    // Shift+digit stays free.
    auto keys = [](std::initializer_list<Qt::Key> list, bool withShift) {
        // Lists every accepted form of each key. {Key_Left} without Shift gives 2 sequences, plain
        // and keypad; {Key_Equal, Key_Plus} with Shift gives 2 keys x 2 x 2 = 8.
        QList<QKeySequence> out;
        for (Qt::Key key : list) {
            for (Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
                out << QKeySequence(QKeyCombination(held, key));
                if (withShift)
                    out << QKeySequence(QKeyCombination(held | Qt::ShiftModifier, key));
            }
        }
        return out;
    };
    QList<Shortcut> table;
    table.push_back({keys({Qt::Key_Right, Qt::Key_Space}, false), [this] { moveHighlight(+1); }});
    table.push_back({keys({Qt::Key_Left}, false), [this] { moveHighlight(-1); }});
    table.push_back({keys({Qt::Key_Down}, false), [this] { moveHighlightRow(true); }});
    table.push_back({keys({Qt::Key_Up}, false), [this] { moveHighlightRow(false); }});
    // Key_0 to Key_9 have consecutive codes, so Key_0 + 7 is Key_7. The digit is captured by
    // value, which gives each entry its own.
    for (int digit = 0; digit <= 9; ++digit)
        table.push_back({keys({Qt::Key(Qt::Key_0 + digit)}, false), [this, digit] { setCopiesFromKey(digit); }});
    table.push_back({keys({Qt::Key_Equal, Qt::Key_Plus}, true), [this] { stepExposureFromKeys(true); }});
    // Shift+"-" is "_" on most layouts.
    table.push_back({keys({Qt::Key_Minus, Qt::Key_Underscore}, true), [this] { stepExposureFromKeys(false); }});
    // Before/after of the editing looks (advanced mode only; basic mode
    // does nothing, but the key is the screen's). Once per press.
    table.push_back({keys({Qt::Key_Backslash}, true),
                     [this] {
                         if (m_view.toggleBeforeAfter)
                             m_view.toggleBeforeAfter();
                     },
                     false});
    return table;
}

// Returns true when the key was used up. The backslash is dealt with before the table, because it
// is recognised by more than its key code and must not repeat.
bool HomeScreenState::handleKey(QKeyEvent *event)
{
    // Built on the first key press and kept; the actions capture this, so the table belongs to
    // this object alone.
    if (m_shortcuts.isEmpty())
        m_shortcuts = buildShortcuts();
    // The backslash key itself counts whatever the layout prints on it;
    // held down it toggles once.
    if (backslashActivator(*event)) {
        if (m_view.toggleBeforeAfter)
            m_view.toggleBeforeAfter();
        return true;
    }
    // A repeated backslash is swallowed without toggling again. With Ctrl, Alt or Meta held it is
    // reported as unused instead.
    if (event->isAutoRepeat() && (event->text() == u"\\"_s || event->nativeScanCode() == kBackslashKeycode))
        return !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Only the keypad flag and Shift may be held. For Ctrl+Right the mask leaves no modifier,
    // which differs from Ctrl, so the key is left to others.
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::KeypadModifier | Qt::ShiftModifier);
    if (held != event->modifiers())
        return false;
    // A layout whose backslash is another key still types it.
    const Qt::Key key = event->text() == u"\\"_s ? Qt::Key_Backslash : Qt::Key(event->key());
    // Has to be composed exactly as buildShortcuts composes its entries, since the lookup is by
    // equality. Shift+Right is not in the table and so falls through.
    const QKeySequence pressed(QKeyCombination(held, key));
    for (const Shortcut &entry : std::as_const(m_shortcuts)) {
        if (entry.keys.contains(pressed)) {
            entry.action();
            return true;
        }
    }
    return false;
}

namespace {

// Where the cursor's photo stands among those on screen; -1 when it is not
// there (or there is no cursor).
int indexOfPhoto(const QList<ImageItem> &visible, const std::optional<QString> &id)
{
    // An empty id equals no photo, which leaves -1. The scan runs to the end, so if an id occurred
    // twice the last place would count.
    int found = -1;
    for (int i = 0; i < visible.size(); ++i) {
        if (visible[i].id() == id)
            found = i;
    }
    return found;
}

} // namespace

void HomeScreenState::moveHighlight(int delta)
{
    const QList<ImageItem> visible = visibleImages();
    if (visible.isEmpty())
        return;
    const int current = indexOfPhoto(visible, highlightedImageId);
    // current is -1 when the cursor's photo is not visible. The result is used as an index without
    // a check, so stepHighlight must return a value from 0 to size - 1 for that case too.
    const int target = stepHighlight(int(visible.size()), current, delta);
    highlightedImageId = visible[target].id();
    rebuild();
    focusGrid();
    scrollToHighlighted();
}

// Moves by what is laid out on screen, not by a column count: the card rectangles decide which
// photo lies nearest in the next row.
void HomeScreenState::moveHighlightRow(bool down)
{
    const QList<ImageItem> visible = visibleImages();
    if (visible.isEmpty())
        return;
    const int current = indexOfPhoto(visible, highlightedImageId);
    // With no cursor, or one on a photo that is no longer visible, either direction starts at the
    // first photo.
    if (!highlightedImageId || current < 0) {
        highlightedImageId = visible.front().id();
        rebuild();
        focusGrid();
        scrollToHighlighted();
        return;
    }
    PhotoGrid *grid = m_view.grid ? m_view.grid() : nullptr;
    QList<std::optional<QRectF>> rects;
    // One entry per visible photo in the same order, so an index into rects is also an index into
    // visible. A photo without a card gets an empty entry instead of being left out.
    for (const ImageItem &photo : visible) {
        std::optional<QRect> rect = grid ? grid->cardRectInWindow(photo.id()) : std::nullopt;
        rects << (rect ? std::optional<QRectF>(QRectF(*rect)) : std::nullopt);
    }
    // Without a rectangle for the current card there is no row to measure from, so the cursor
    // moves by a single photo.
    if (!rects[current]) {
        moveHighlight(down ? +1 : -1);
        return;
    }
    const int target = nearestInNextRow(rects, current, down);
    // A negative target means no photo was found in that direction; the cursor stays.
    if (target < 0)
        return;
    highlightedImageId = visible[target].id();
    rebuild();
    focusGrid();
    scrollToHighlighted();
}

void HomeScreenState::setCopiesFromKey(int digit)
{
    if (!highlightedImageId)
        return;
    // Each digit is a complete number, not part of a longer one: 1 and then 2 sets one copy and
    // then two. With auto-advance on, the 2 goes to the photo the cursor has moved to.
    setCopies(*highlightedImageId, digit);
    if (autoAdvanceOnCopy)
        moveHighlight(+1);
}

void HomeScreenState::stepExposureFromKeys(bool up)
{
    // While the edit panel is open its selected photo takes the keys, even if the cursor is on
    // another one.
    std::optional<QString> target = editPanelOpen && selectedImageId ? selectedImageId : highlightedImageId;
    if (!target)
        return;
    if (m_view.stepExposure) {
        m_view.stepExposure(*target, up ? +1 : -1);
        rebuild();
        return;
    }
    // Without the screen: five points of the basic exposure per press.
    const double current = m_photoEditStore.effectsFor(*target).valueOf(EffectType::exposure);
    // Clamped to -100..100: from 98 a step up gives 100, not 103. A further press leaves the value
    // at 100, and the store is not written.
    const double next = std::clamp(current + (up ? 5.0 : -5.0), -100.0, 100.0);
    if (next != current)
        m_photoEditStore.setEffect(*target, EffectType::exposure, next);
    rebuild();
}

void HomeScreenState::trackHeaderHeight(double height)
{
    // Written as a negation so that NaN is turned away along with zero and negative heights.
    // Changes of up to half a pixel are ignored: from 64, a height of 64.4 causes no rebuild but
    // 65 does.
    if (!(height > 0) || std::abs(height - controlBarHeight) <= 0.5)
        return;
    controlBarHeight = height;
    rebuild();
}

} // namespace tv
