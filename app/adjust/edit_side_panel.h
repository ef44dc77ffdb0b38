#pragma once

// The edit side panel, 290 px beside a photo view: with a photo id it edits
// that photo, without one every photo of the event. It slides in from the
// right edge while open and takes no space when closed. What it does is in
// EditSidePanelState; this is its column of sections, made once and
// updated in place.

#include "app/adjust/edit_side_panel_state.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace tv {

class AutoEditCard;
class BeforeAfterToggle;
class EditModeSwitch;
class EffectSliderRow;
class GradientSlider;
class GrayscaleToggle;
class NewStyleDialog;
class PositionPad;
class StrokeSlider;
class TextLabel;
class UserEffectPresetsPanel;
class WhiteBalanceControl;

struct EditSidePanelLook
{
    bool open = false;
    std::optional<QString> photoId; // none: all photos
    int importGeneration = 0; // the host's count of imports started
    bool offersFullScreen = false; // the host handles onOpenFullScreen

    bool operator==(const EditSidePanelLook &) const = default;
};

class EditSidePanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 290;
    static constexpr int kSlideMs = 300;

    EditSidePanel(EditSidePanelServices services, EditSidePanelLook look = {}, QWidget *parent = nullptr);
    ~EditSidePanel() override;

    void setLook(const EditSidePanelLook &look);
    const EditSidePanelLook &look() const { return m_look; }
    EditSidePanelState *state() const { return m_state; }

    void rebuild();
    QSize sizeHint() const override;

signals:
    void onClose();
    void onChanged();
    void onOpenFullScreen();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Sections;

    void buildFrame();
    void buildSections();
    void slideTo(bool shown);
    void placeContent();
    void showNotice(PanelNotice notice);
    // The chip and the automatic-edit card, on every change of the look
    // service.
    void syncProcessing();

    EditSidePanelLook m_look;
    EditSidePanelState *m_state;
    std::unique_ptr<Sections> m_ui;
    QWidget *m_content = nullptr;
    QVariantAnimation *m_slide = nullptr;
    // How far the panel is in: 0 out of sight, 1 fully in.
    double m_progress = 0.0;
};

// The square pad of the position section: a cross, and the handle at the
// shift (x -1 at the left edge to 1 at the right, y -1 at the top to 1 at
// the bottom, in either text direction).
class PositionPad : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 132;

    explicit PositionPad(QWidget *parent = nullptr);
    void setShift(QPointF shift);
    QPointF shift() const { return m_shift; }
    // The shift a point of the pad stands for.
    static QPointF shiftAt(QPointF point);

signals:
    void shiftRequested(double x, double y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPointF m_shift;
};

} // namespace tv
