#pragma once

// What the edit side panel does, apart from drawing it: which photos a
// change reaches, the throttling of slider changes, frame thickness, the
// reset with its undo, the automatic edit, crop lock and the position of
// the photos in their magnets. The panel widget gives it a redraw, a
// change signal to its host and a way to show notices.

#include "app/adjust/effect_type.h"
#include "app/adjust/effect_values.h"
#include "app/adjust/user_effect_presets.h"
#include "app/core/clock.h"
#include "app/looks/lr_look_service.h"
#include "app/model/image_item.h"
#include "app/model/style_preset.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tv {

class EditModeNotifier;
class FrameStore;
class ImageStore;
class LrLookService;
class PhotoEditStore;

struct EditSidePanelServices
{
    PhotoEditStore &edits;
    ImageStore &images;
    FrameStore &frames;
    LrLookService &looks;
    UserEffectPresetStore &presets;
    EditModeNotifier &mode;
    Clock &clock = systemClock();
    // Whether the on-device style model is loaded: the style choice shows
    // only then. Unset: never.
    std::function<bool()> styleModelLoaded = {};
    // Once no style model was found: the words that say it is not
    // installed, shown in place of a working choice. Unset or empty: none.
    std::function<QString()> styleModelMissing = {};
};

enum class PositionTarget { portrait, landscape };

// The pan offset that moves a photo of the target's orientation by the
// shift inside its cell; none when the photo is not moved (other
// orientation, cell never laid out, or already there).
std::optional<QPointF> magnetPanOffset(const ImageItem &photo, PositionTarget target, QPointF shift);

// A notice of the panel: a plain one closes after its time; one with an
// undo stays until used, dismissed or replaced, and says how it closed.
struct PanelNotice
{
    QString text;
    std::chrono::milliseconds duration {4000};
    QString actionText;
    std::function<void()> action;
    std::function<void(bool actionUsed)> onClosed;
};

class EditSidePanelState : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPhotoThrottle {16};
    static constexpr std::chrono::milliseconds kAllPhotosThrottle {40};
    static constexpr std::chrono::milliseconds kStrokeDebounce {50};
    static constexpr std::chrono::milliseconds kPositionDebounce {30};
    static constexpr std::chrono::milliseconds kMessageTime {4000};
    static constexpr std::chrono::milliseconds kResetNoticeTime {6000};
    static constexpr std::chrono::milliseconds kStoppedNoticeTime {3000};
    static constexpr double kNudgeStep = 0.08;

    explicit EditSidePanelState(EditSidePanelServices services, QObject *parent = nullptr);
    ~EditSidePanelState() override;

    // From the panel.
    std::function<void()> redraw;
    std::function<void(PanelNotice)> showNotice;

    const EditSidePanelServices &services() const { return m_services; }

    // Inputs. A new photo sends the values still waiting in a throttle
    // window to the photo they were dragged on.
    void setPhotoId(const std::optional<QString> &photoId);
    const std::optional<QString> &photoId() const { return m_photoId; }
    void setImportGeneration(int generation);

    QList<ImageItem> targetPhotos() const;
    // The style choice: offered while a style model is loaded; shows the
    // first target photo's style and sets one on every target photo.
    bool offersStyles() const { return m_services.styleModelLoaded && m_services.styleModelLoaded(); }
    QString missingStyleModel() const
    {
        return m_services.styleModelMissing ? m_services.styleModelMissing() : QString();
    }
    StylePreset currentStyle() const;
    void setStyle(StylePreset style);
    bool hasPhotos() const;

    // Basic effects.
    double currentValue(EffectType type) const;
    EffectValueMap currentValues() const;
    void setSliderValue(EffectType type, double value);
    void applySliderValues(const EffectValueMap &values);
    quint32 frameColor() const;

    // Frame thickness.
    double strokeValue() const { return m_strokeValue; }
    void onStrokeChanged(double value);
    void onStrokeChangeEnd();

    // Reset and its undo.
    bool canReset() const;
    void resetEdits();
    void undoReset();

    // Automatic edit.
    bool autoEditRunning() const { return m_autoEditRunning; }
    bool autoEditApplied() const { return m_autoEditApplied; }
    const std::optional<QString> &autoEditMessage() const { return m_autoEditMessage; }
    double autoEditStrength() const { return m_autoEditStrength; }
    bool canRunAutoEdit() const;
    void setAutoEditStrength(double strength);
    void onAutoEditStrengthEnd();
    QCoro::Task<> runAutoEdit();

    // The processing chip's stop: the look service's running work stops
    // and is rolled back, and a notice says so.
    void stopProcessing();

    // Crop lock.
    bool cropLocked() const;
    void setCropLock(bool locked);

    // Position in the magnet.
    PositionTarget positionTarget() const { return m_positionTarget; }
    QPointF shift() const { return m_shifts[int(m_positionTarget)]; }
    QPointF shiftOf(PositionTarget target) const { return m_shifts[int(target)]; }
    void selectPositionTarget(PositionTarget target);
    void setShift(double x, double y);
    void nudgeShift(double dx, double dy);
    void centreShift() { setShift(0, 0); }
    void applyPosition();

    bool frameEffectsOpen = false;

signals:
    // Something the host must redraw (reset, undo, crop lock, position,
    // the end of a thickness drag, the automatic edit, a preset).
    void changed();

private:
    struct UndoRecord
    {
        QList<std::pair<QString, EffectValues>> effects;
        QList<std::pair<QString, StylePreset>> styles;
        // The defaults new photos start with, which resetting all photos
        // removes; an undo puts them back too.
        std::vector<std::pair<EffectType, std::optional<double>>> defaults;
        bool undone = false;
    };

    using EarlierEffects = std::vector<std::pair<QString, EffectValues>>;
    // What a stopped automatic edit runs: every photo gets its values from
    // before the run back.
    CancelHandler restoreAfterCancel(std::shared_ptr<EarlierEffects> earlier);
    void onSliderChanged(EffectType type);
    void writeValue(const std::optional<QString> &photoId, EffectType type, double value);
    void flushPending(const std::optional<QString> &photoId);
    void stopAutoEdit();
    void doRedraw();
    QStringList allIds() const;

    EditSidePanelServices m_services;
    std::optional<QString> m_photoId;
    int m_importGeneration = 0;
    std::map<EffectType, std::unique_ptr<ClockTimer>> m_throttleTimers;
    std::map<EffectType, double> m_pendingValues;
    double m_strokeValue = 0;
    std::unique_ptr<ClockTimer> m_strokeTimer;
    PositionTarget m_positionTarget = PositionTarget::portrait;
    std::array<QPointF, 2> m_shifts {};
    std::unique_ptr<ClockTimer> m_positionTimer;
    bool m_autoEditRunning = false;
    std::optional<QString> m_autoEditMessage;
    double m_autoEditStrength = 0.75;
    bool m_autoEditApplied = false;
    // Raised to stop a running automatic edit at its next check.
    int m_autoEditGeneration = 0;
    std::unique_ptr<ClockTimer> m_messageTimer;
    std::shared_ptr<UndoRecord> m_undo;
};

} // namespace tv
