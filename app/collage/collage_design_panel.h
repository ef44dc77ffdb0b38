#pragma once

// The design tab: the page size and orientation, six quick styles, the
// gap, margin and corner sliders, the background colour and the reset of
// the cell proportions. It holds no state of its own: every notification
// of the controller brings it up to date with the project.

#include "app/collage/collage_style.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace tv {

class ChoiceChip;
class CollageController;
class CollageProject;
class ColorSwatchRow;
class ContinuousSlider;
class MagnetSizeManager;
class SegmentedSelector;
struct MagnetSize;

// Same background and each of the three spacings within 0.0005.
bool isStyleSelected(const CollageProject &project, const CollageStyle &style);

// "{0}×{1} ס״מ" with each side whole when it has no fraction, else in its
// shortest decimal form.
QString collageSizeText(const MagnetSize &size);

// The size the dialog gave, turned to the collage's orientation unless it
// is square (sides within 0.01 cm).
MagnetSize sizeForCollage(const MagnetSize &picked, bool collageLandscape);

// One slider of the design tab: icon, label, the value as a share of the
// slider's end, and the slider from 0 to that end.
class DesignSliderRow : public QWidget
{
    Q_OBJECT
public:
    DesignSliderRow(char32_t icon, const QString &label, double max, QWidget *parent = nullptr);

    void setValue(double value);
    double max() const { return m_max; }
    QLabel *percentLabel() const { return m_percent; }
    ContinuousSlider *slider() const { return m_slider; }

signals:
    void dragStarted();
    void dragMoved(double value);
    void dragEnded();

private:
    double m_max;
    QLabel *m_percent;
    ContinuousSlider *m_slider;
};

class CollageDesignPanel : public QWidget
{
    Q_OBJECT
public:
    CollageDesignPanel(CollageController &controller, MagnetSizeManager &sizes, QWidget *parent = nullptr);

    QLabel *sizeText() const { return m_sizeText; }
    QPushButton *changeSizeButton() const { return m_changeSize; }
    SegmentedSelector *orientation() const { return m_orientation; }
    const std::vector<ChoiceChip *> &styleChips() const { return m_styleChips; }
    DesignSliderRow *spacingRow() const { return m_spacing; }
    DesignSliderRow *marginRow() const { return m_margin; }
    DesignSliderRow *radiusRow() const { return m_radius; }
    ColorSwatchRow *background() const { return m_background; }
    QPushButton *resetProportionsButton() const { return m_resetProportions; }

    // The magnet size dialog for this collage alone (the application's
    // current size stays); a size of the other orientation is turned.
    QCoro::Task<> openSizeDialog();

private:
    void refresh();

    CollageController &m_controller;
    MagnetSizeManager &m_sizes;
    // Orientation of the page as of the last refresh.
    bool m_landscape = false;
    QLabel *m_sizeText;
    QPushButton *m_changeSize;
    SegmentedSelector *m_orientation;
    std::vector<ChoiceChip *> m_styleChips;
    DesignSliderRow *m_spacing;
    DesignSliderRow *m_margin;
    DesignSliderRow *m_radius;
    ColorSwatchRow *m_background;
    QPushButton *m_resetProportions;
};

} // namespace tv
