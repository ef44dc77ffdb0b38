/*
 * Turns the panel's controls into edits in the photo edit store and the image store, on one photo
 * while a photo id is set and on the whole event otherwise. Slider values pass through a pending
 * map with one throttle timer per effect, while stroke and position wait for a pause in the
 * dragging. The automatic edit is a coroutine that runs as a batch of the look service and can be
 * stopped at any suspension. Values shown are mostly read back from the stores, so a redraw
 * follows the write it should show. Timer callbacks hold a QPointer to the state and do nothing
 * once it is gone.
 */
#include "app/adjust/edit_side_panel_state.h"

#include "app/adjust/photo_edit_store.h"
#include "app/core/log.h"
#include "app/core/texts.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_store.h"

#include <QPointer>

#include <algorithm>

namespace tv {

using namespace Qt::StringLiterals;

// Gives the pan offset that puts a photo at the shift inside its cell, or nothing when the photo
// should stay as it is. A 300x200 photo in a 100x100 cell at zoom 1 is scaled by 0.5 to 150x100,
// so it sticks out 25 on each side horizontally and not at all vertically; a shift of (1, 0) gives
// the offset -25, 0.
std::optional<QPointF> magnetPanOffset(const ImageItem &photo, PositionTarget target, QPointF shift)
{
    const std::optional<QSizeF> &cell = photo.fields().cropFrameSize;
    const double iw = photo.fields().dimensions.width();
    const double ih = photo.fields().dimensions.height();
    // The sizes are divisors further down, and without a cell size there is no overflow to work
    // out.
    if (!cell || cell->width() <= 0 || cell->height() <= 0 || iw <= 0 || ih <= 0)
        return std::nullopt;
    // Square photos count as landscape.
    const bool portrait = iw < ih;
    // A photo moves only when its own orientation is the one being positioned.
    if (portrait != (target == PositionTarget::portrait))
        return std::nullopt;
    const double cw = cell->width();
    const double ch = cell->height();
    const double zoom = photo.fields().zoom;
    // A zoom below 1 counts as 1, so the photo is taken to cover its cell at least.
    const double m = zoom > 1 ? zoom : 1.0;
    // The scale at which the photo covers its cell.
    const double s = std::max(cw / iw, ch / ih);
    // Half of the excess, as a centred photo sticks out equally on both sides. The clamp to 0
    // keeps rounding from producing a small negative range.
    const double overflowX = std::max(0.0, (iw * s * m - cw) / 2);
    const double overflowY = std::max(0.0, (ih * s * m - ch) / 2);
    const QPointF offset(-shift.x() * overflowX, -shift.y() * overflowY);
    const QPointF d = offset - photo.fields().panOffset;
    // Compares squared lengths: a move of 0.1 or less counts as already in place, which spares a
    // store write and a changed() signal.
    if (d.x() * d.x() + d.y() * d.y() <= 0.01)
        return std::nullopt;
    return offset;
}

EditSidePanelState::EditSidePanelState(EditSidePanelServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

EditSidePanelState::~EditSidePanelState() = default;

void EditSidePanelState::doRedraw()
{
    if (redraw)
        redraw();
}

QStringList EditSidePanelState::allIds() const
{
    QStringList ids;
    for (const ImageItem &photo : m_services.images.images())
        ids << photo.id();
    return ids;
}

bool EditSidePanelState::hasPhotos() const
{
    return !m_services.images.images().isEmpty();
}

// An id that is no longer in the event gives an empty list, not the whole event, so an edit meant
// for one photo can't spread to the others.
QList<ImageItem> EditSidePanelState::targetPhotos() const
{
    if (!m_photoId)
        return m_services.images.images();
    const std::optional<ImageItem> photo = m_services.images.findById(*m_photoId);
    return photo ? QList<ImageItem> {*photo} : QList<ImageItem> {};
}

// In whole-event mode the first photo's style stands for all of them.
StylePreset EditSidePanelState::currentStyle() const
{
    const QList<ImageItem> photos = targetPhotos();
    return photos.isEmpty() ? StylePreset::none : m_services.edits.stylePresetOf(photos.first().id());
}

void EditSidePanelState::setStyle(StylePreset style)
{
    const QList<ImageItem> photos = targetPhotos();
    if (photos.isEmpty())
        return;
    for (const ImageItem &photo : photos) {
        if (style == StylePreset::none)
            m_services.edits.clearStylePreset(photo.id());
        else
            m_services.edits.setStylePreset(photo.id(), style);
    }
    doRedraw();
    emit changed();
}

// The order matters: pending values are written first, then the id changes, then the stroke value
// is read for the new photo.
void EditSidePanelState::setPhotoId(const std::optional<QString> &photoId)
{
    if (photoId == m_photoId)
        return;
    // A dragged value belongs to the photo it was dragged on.
    flushPending(m_photoId);
    m_photoId = photoId;
    m_strokeValue = photoId ? m_services.edits.effectsFor(*photoId).valueOf(EffectType::stroke) : 0.0;
    // Until a run finishes for the new selection, letting go of the strength slider starts none.
    m_autoEditApplied = false;
    doRedraw();
}

// Writes held-back slider values at once. Stopping the timers also means that the next drag writes
// its first value immediately, because setSliderValue() holds values back only while a timer is
// active.
void EditSidePanelState::flushPending(const std::optional<QString> &photoId)
{
    const std::map<EffectType, double> pending = std::exchange(m_pendingValues, {});
    for (auto &[type, timer] : m_throttleTimers)
        timer->stop();
    for (const auto &[type, value] : pending)
        writeValue(photoId, type, value);
}

// The shifts go back to the centre because they were chosen for the photos before the import.
void EditSidePanelState::setImportGeneration(int generation)
{
    if (generation == m_importGeneration)
        return;
    m_importGeneration = generation;
    stopAutoEdit();
    m_shifts = {};
    doRedraw();
}

void EditSidePanelState::stopAutoEdit()
{
    // A reset or an import drops the running edit's batch: what it fixed
    // stays, and its restore is not run.
    if (m_autoEditRunning)
        m_services.looks.abortBatches();
    // A suspended run compares this number when it resumes. It then leaves without setting a
    // message or touching the running flag, which may by then belong to a newer run.
    ++m_autoEditGeneration;
    m_autoEditRunning = false;
}

// For the whole event, the first value that differs from neutral is shown. With a neutral of 0 and
// photos at 0, 20 and 50 the slider stands at 20; it is neutral only if every photo is.
double EditSidePanelState::currentValue(EffectType type) const
{
    if (m_photoId)
        return m_services.edits.effectsFor(*m_photoId).valueOf(type);
    const double neutral = neutralValue(type);
    for (const ImageItem &photo : m_services.images.images()) {
        const double value = m_services.edits.effectsFor(photo.id()).valueOf(type);
        if (value != neutral)
            return value;
    }
    return neutral;
}

EffectValueMap EditSidePanelState::currentValues() const
{
    EffectValueMap values;
    for (EffectType type : allEffectTypes())
        values.emplace_back(type, currentValue(type));
    return values;
}

// Unlike currentValue(), this takes the first photo's colour even when it is the neutral one.
quint32 EditSidePanelState::frameColor() const
{
    double value = neutralValue(EffectType::strokeColor);
    if (m_photoId) {
        value = m_services.edits.effectsFor(*m_photoId).valueOf(EffectType::strokeColor);
    } else {
        const QList<ImageItem> photos = m_services.images.images();
        if (!photos.isEmpty())
            value = m_services.edits.effectsFor(photos.first().id()).valueOf(EffectType::strokeColor);
    }
    // No colour at all is drawn white.
    const quint32 argb = quint32(value);
    return argb == 0 ? 0xFFFFFFFFu : argb;
}

// Throttles writes while keeping the last value. If 10, 20 and 30 arrive within one interval, 10
// is written at once, 20 is overwritten in the map, and 30 is written when the timer fires.
void EditSidePanelState::setSliderValue(EffectType type, double value)
{
    m_pendingValues[type] = value;
    std::unique_ptr<ClockTimer> &timer = m_throttleTimers[type];
    if (!timer)
        timer = m_services.clock.createTimer();
    if (timer->isActive())
        return;
    onSliderChanged(type);
    QPointer<EditSidePanelState> self(this);
    timer->startSingleShot(m_photoId ? kPhotoThrottle : kAllPhotosThrottle, [self, type] {
        if (self)
            self->onSliderChanged(type);
    });
}

// Also runs when the timer fires, where an empty slot means that no newer value came in during the
// interval.
void EditSidePanelState::onSliderChanged(EffectType type)
{
    const auto it = m_pendingValues.find(type);
    if (it == m_pendingValues.end())
        return;
    const double value = it->second;
    m_pendingValues.erase(it);
    writeValue(m_photoId, type, value);
    if (type != EffectType::stroke && type != EffectType::strokeColor)
        doRedraw();
}

// The photo id is a parameter so that flushPending() can name the photo the values were dragged
// on.
void EditSidePanelState::writeValue(const std::optional<QString> &photoId, EffectType type, double value)
{
    if (photoId) {
        m_services.edits.setEffect(*photoId, type, value);
        return;
    }
    const QStringList ids = allIds();
    if (!ids.isEmpty())
        m_services.edits.setEffectForPhotos(ids, type, value);
}

// Values go through the throttle, so one whose timer is still running is written later. The
// closing redraw also covers the stroke types, for which onSliderChanged() requests none.
void EditSidePanelState::applySliderValues(const EffectValueMap &values)
{
    for (const auto &[type, value] : values)
        setSliderValue(type, value);
    doRedraw();
}

// One photo is written on every move. For the whole event each move restarts the timer, and the
// callback reads the stroke value when it fires, so just the latest one is written.
void EditSidePanelState::onStrokeChanged(double value)
{
    m_strokeValue = value;
    if (m_photoId) {
        m_services.edits.setEffect(*m_photoId, EffectType::stroke, value);
        return;
    }
    if (!m_strokeTimer)
        m_strokeTimer = m_services.clock.createTimer();
    m_strokeTimer->stop();
    QPointer<EditSidePanelState> self(this);
    m_strokeTimer->startSingleShot(kStrokeDebounce, [self] {
        if (self && self->hasPhotos())
            self->m_services.edits.setEffectForPhotos(self->allIds(), EffectType::stroke, self->m_strokeValue);
    });
}

// Stopping the timer first avoids a second write of the same value to all photos. A single photo
// already got its value in onStrokeChanged().
void EditSidePanelState::onStrokeChangeEnd()
{
    if (m_strokeTimer)
        m_strokeTimer->stop();
    if (!m_photoId && hasPhotos())
        m_services.edits.setEffectForPhotos(allIds(), EffectType::stroke, m_strokeValue);
    doRedraw();
    emit changed();
}

// A running automatic edit counts even before it has changed a photo, because a reset is also a
// way to stop it.
bool EditSidePanelState::canReset() const
{
    if (m_autoEditRunning)
        return true;
    for (const ImageItem &photo : targetPhotos()) {
        if (m_services.edits.effectsFor(photo.id()).hasEffects() || m_services.edits.hasStylePreset(photo.id()))
            return true;
    }
    return false;
}

// The edit is stopped before the values are recorded, so the undo record holds what the photos had
// at the reset, including fixes already made by that run.
void EditSidePanelState::resetEdits()
{
    const QList<ImageItem> targets = targetPhotos();
    const bool wasRunning = m_autoEditRunning;
    stopAutoEdit();
    if (wasRunning)
        doRedraw();
    auto record = std::make_shared<UndoRecord>();
    for (const ImageItem &photo : targets) {
        record->effects.append({photo.id(), m_services.edits.effectsFor(photo.id())});
        record->styles.append({photo.id(), m_services.edits.stylePresetOf(photo.id())});
    }
    if (m_photoId) {
        m_services.edits.setEffects(*m_photoId, EffectValues());
        m_services.edits.clearStylePreset(*m_photoId);
    } else {
        // Read before resetAll(), because undoReset() stores these defaults again.
        for (EffectType type : {EffectType::sharpness, EffectType::stroke})
            record->defaults.emplace_back(type, m_services.edits.storedDefault(type));
        m_services.edits.resetAll();
    }
    // Replaces any earlier record, so only the latest reset can be undone.
    m_undo = record;
    doRedraw();
    emit changed();
    if (!showNotice)
        return;
    PanelNotice notice;
    notice.text = targets.size() == 1 ? tv::tr(u"התמונה חזרה למקור"_s) : tv::tr(u"כל התמונות חזרו למקור"_s);
    notice.duration = kResetNoticeTime;
    notice.actionText = tv::tr(u"ביטול האיפוס"_s);
    QPointer<EditSidePanelState> self(this);
    notice.action = [self] {
        if (self)
            self->undoReset();
    };
    showNotice(std::move(notice));
}

void EditSidePanelState::undoReset()
{
    // Taking the record out makes a second click on the undo action do nothing.
    const std::shared_ptr<UndoRecord> record = std::exchange(m_undo, nullptr);
    if (!record || record->undone)
        return;
    record->undone = true;
    for (const auto &[id, values] : record->effects)
        m_services.edits.setEffects(id, values);
    for (const auto &[id, style] : record->styles) {
        if (style == StylePreset::none)
            m_services.edits.clearStylePreset(id);
        else
            m_services.edits.setStylePreset(id, style);
    }
    for (const auto &[type, value] : record->defaults) {
        if (value)
            m_services.edits.storeDefault(type, *value);
    }
    doRedraw();
    emit changed();
}

bool EditSidePanelState::canRunAutoEdit() const
{
    // A photo the event no longer has is never swapped for another one.
    return !m_autoEditRunning && hasPhotos() && !targetPhotos().isEmpty() && m_services.looks.runningBatches() == 0;
}

void EditSidePanelState::setAutoEditStrength(double strength)
{
    m_autoEditStrength = strength;
    doRedraw();
}

// Applies the new strength by running again, but only after a finished run; before that the slider
// just sets the strength for the first one.
void EditSidePanelState::onAutoEditStrengthEnd()
{
    if (m_autoEditApplied && !m_autoEditRunning && hasPhotos())
        runAutoEdit();
}

void EditSidePanelState::stopProcessing()
{
    m_services.looks.cancelProcessing();
    if (!showNotice)
        return;
    PanelNotice notice;
    notice.text = tv::tr(u"העיבוד נעצר — התמונות חזרו למצב הקודם"_s);
    notice.duration = kStoppedNoticeTime;
    showNotice(std::move(notice));
}

// The handler shares ownership of the earlier values, so they last as long as it does. The photos
// are restored without the panel; only the flag, redraw and signal need it.
CancelHandler EditSidePanelState::restoreAfterCancel(std::shared_ptr<EarlierEffects> earlier)
{
    // The store outlives the panel: a stop after the panel closed still
    // puts the photos back.
    PhotoEditStore *edits = &m_services.edits;
    QPointer<EditSidePanelState> self(this);
    return makeCancelHandler([edits, self, earlier] {
        for (const auto &[id, values] : *earlier)
            edits->setEffects(id, values);
        if (!self)
            return;
        self->m_autoEditRunning = false;
        self->doRedraw();
        emit self->changed();
    });
}

QCoro::Task<> EditSidePanelState::runAutoEdit()
{
    if (!canRunAutoEdit())
        co_return;
    LrLookService &looks = m_services.looks;
    // Both numbers are taken before the first suspension, so a stop at any later moment shows as a
    // difference.
    const qint64 generation = looks.batchGeneration();
    const int ownGeneration = m_autoEditGeneration;
    QPointer<EditSidePanelState> self(this);
    // The look service's generation is the one stop signal: the chip's
    // stop, a reset and an import all change it.
    auto cancelled = [self, &looks, generation, ownGeneration] {
        return !self || looks.batchGeneration() != generation || self->m_autoEditGeneration != ownGeneration;
    };
    // A copy, so the run keeps its photos even if the selection changes while it is suspended.
    // canRunAutoEdit() has made sure that it isn't empty.
    const QList<ImageItem> targets = targetPhotos();
    auto earlier = std::make_shared<EarlierEffects>();
    for (const ImageItem &photo : targets)
        earlier->emplace_back(photo.id(), m_services.edits.effectsFor(photo.id()));
    m_autoEditRunning = true;
    m_autoEditMessage.reset();
    doRedraw();
    const CancelHandler restore = restoreAfterCancel(earlier);
    looks.beginProcessing(tv::tr(u"עריכה אוטומטית"_s), restore);
    // Local references, because the panel's state may be destroyed during a co_await. Afterwards
    // members are used only once cancelled() has returned false, which includes the check that the
    // state still exists.
    PhotoEditStore &edits = m_services.edits;
    ImageStore &images = m_services.images;
    std::optional<QString> message;
    // A fix that throws still ends the batch: otherwise the chip would stay
    // and every later automatic edit would be refused for the whole run.
    try {
        if (m_photoId) {
            message = co_await edits.autoFixPhoto(targets.first().id(), targets.first().path(), cancelled,
                                                  m_autoEditStrength);
        } else {
            QList<AutoFixTarget> list;
            for (const ImageItem &photo : targets)
                list.append({photo.id(), photo.path()});
            looks.reportProgress(0, int(list.size()));
            // Named first: GCC 12 corrupts the heap when a capturing lambda
            // is passed to a co_awaited call as a temporary.
            auto progress = [&looks, cancelled](int done, int total) {
                if (!cancelled())
                    looks.reportProgress(done, total);
            };
            // Looks the photo up afresh, since it can leave the event while the batch is
            // suspended.
            auto stillThere = [&images](const QString &id) { return images.findById(id).has_value(); };
            message = co_await edits.autoFixPhotos(list, cancelled, progress, m_autoEditStrength, stillThere);
        }
    } catch (const std::exception &error) {
        logLine(u"Automatic edit failed: "_s + QString::fromUtf8(error.what()));
        message.reset();
    }
    // Comes before the cancel check so that a stopped run ends its batch as well.
    looks.endProcessing(restore);
    if (cancelled())
        co_return;
    emit changed();
    m_autoEditRunning = false;
    // A failed run and one without a message both end with this fallback text.
    const QString text = message.value_or(tv::tr(u"לא ניתן לנתח את התמונה"_s));
    m_autoEditMessage = text;
    m_autoEditApplied = true;
    doRedraw();
    if (!m_messageTimer)
        m_messageTimer = m_services.clock.createTimer();
    // The text is compared so that the timer doesn't clear a different message shown since.
    m_messageTimer->startSingleShot(kMessageTime, [self, text] {
        if (self && self->m_autoEditMessage == text) {
            self->m_autoEditMessage.reset();
            self->doRedraw();
        }
    });
}

// The first photo answers for the whole event, and also when the selected id is not found.
bool EditSidePanelState::cropLocked() const
{
    if (m_photoId) {
        if (const std::optional<ImageItem> photo = m_services.images.findById(*m_photoId))
            return photo->cropLocked();
    }
    const QList<ImageItem> photos = m_services.images.images();
    return !photos.isEmpty() && photos.first().cropLocked();
}

void EditSidePanelState::setCropLock(bool locked)
{
    if (m_photoId)
        m_services.images.setCropLocked(*m_photoId, locked);
    else
        m_services.images.setCropLockedForAll(locked);
    doRedraw();
    emit changed();
}

void EditSidePanelState::selectPositionTarget(PositionTarget target)
{
    if (target == m_positionTarget)
        return;
    m_positionTarget = target;
    doRedraw();
}

// Each target keeps its own shift, clamped to -1 to 1. The redraw follows at once, while the
// photos move only after a pause, as each call restarts the timer.
void EditSidePanelState::setShift(double x, double y)
{
    m_shifts[int(m_positionTarget)] = QPointF(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0));
    doRedraw();
    if (!m_positionTimer)
        m_positionTimer = m_services.clock.createTimer();
    m_positionTimer->stop();
    QPointer<EditSidePanelState> self(this);
    m_positionTimer->startSingleShot(kPositionDebounce, [self] {
        if (self)
            self->applyPosition();
    });
}

void EditSidePanelState::nudgeShift(double dx, double dy)
{
    const QPointF now = shift();
    setShift(now.x() + dx, now.y() + dy);
}

// Goes through all photos of the event, even when one is selected, and magnetPanOffset() picks
// those to move. The loop runs over its own copy of the list because replaceImage() changes the
// store, and changed() is sent once for the whole pass.
void EditSidePanelState::applyPosition()
{
    const QList<ImageItem> photos = m_services.images.images();
    bool any = false;
    const QPointF pair = shift();
    for (const ImageItem &photo : photos) {
        if (const std::optional<QPointF> offset = magnetPanOffset(photo, m_positionTarget, pair)) {
            m_services.images.replaceImage(photo.copyWith({.panOffset = *offset}));
            any = true;
        }
    }
    if (any)
        emit changed();
}

} // namespace tv
