#pragma once

// The small controls the edit screens compose: a slider over a range of
// doubles, the mode value and its switch, the black-and-white switch, the
// gradient slider, the white-balance block and the status chip. They show
// what their owner sets and report what the user did; the owner writes the
// values.

#include "app/core/notifiers.h"

#include <QColor>
#include <QList>
#include <QSlider>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QVariantAnimation;

namespace tv {

class LrLookService;
class TextLabel;

// A horizontal slider over min..max in a number of equal steps; 0 steps
// means continuous (fine enough that no step shows). A value set from
// outside is clamped and reports nothing; a move by the user (pointer,
// wheel or keys) reports the new value.
class StepSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kContinuousSteps = 1000;

    explicit StepSlider(QWidget *parent = nullptr);

    void setRange(double min, double max, int divisions);
    // Not while the user drags it: the thumb stays under the pointer.
    void setDoubleValue(double value);
    double doubleValue() const;
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }
    int divisions() const { return m_divisions; }

signals:
    void moved(double value);
    void released();

private:
    double m_min = 0;
    double m_max = 1;
    int m_divisions = 0;
};

enum class EditMode { basic, advanced };

// "EditMode.basic", "EditMode.advanced".
QString editModeText(EditMode mode);

// The panel's mode for the whole run, basic at every start and never
// stored. Outside the advanced mode there is no before/after compare, so a
// mode other than advanced turns the look service's compare off.
class EditModeNotifier : public QObject
{
    Q_OBJECT
public:
    explicit EditModeNotifier(LrLookService &looks, QObject *parent = nullptr);

    EditMode value() const { return m_mode; }
    void setValue(EditMode mode);

signals:
    void changed();

private:
    LrLookService &m_looks;
    EditMode m_mode = EditMode::basic;
};

// The two options side by side under a sliding highlight; a click on the
// option that is not selected sets the mode.
class EditModeSwitch : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr int kSlideMs = 200;

    explicit EditModeSwitch(EditModeNotifier &mode, QWidget *parent = nullptr);

    QAbstractButton *option(EditMode mode) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void sync();

    EditModeNotifier &m_mode;
    QAbstractButton *m_options[2] = {};
    QVariantAnimation *m_slide = nullptr;
    // 0 under the basic option, 1 under the advanced one.
    double m_position = 0;
};

// "שחור לבן" and a switch.
class GrayscaleToggle : public QWidget
{
    Q_OBJECT
public:
    explicit GrayscaleToggle(QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const;
    QAbstractButton *switchButton() const;

signals:
    void toggled(bool on);

private:
    QCheckBox *m_switch = nullptr;
    TextLabel *m_label = nullptr;
};

// A label, a gradient track with a slider over it, the value text and a
// reset icon while the value is off its neutral point (the icon's box stays
// when it is absent, so the line never shifts).
struct GradientSliderLook
{
    QString label;
    double value = 0;
    double min = -1;
    double max = 1;
    double neutral = 0;
    QList<QColor> trackColors;
    QString valueText;
    int labelWidth = 34;

    bool operator==(const GradientSliderLook &) const = default;
};

class GradientSlider : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDivisions = 100;

    explicit GradientSlider(GradientSliderLook look = {}, QWidget *parent = nullptr);
    void setLook(const GradientSliderLook &look);
    const GradientSliderLook &look() const { return m_look; }

    StepSlider *slider() const { return m_slider; }
    QAbstractButton *resetButton() const { return m_reset; }
    QLabel *valueLabel() const;

signals:
    void valueChanged(double value);

private:
    GradientSliderLook m_look;
    TextLabel *m_label = nullptr;
    QWidget *m_track = nullptr;
    StepSlider *m_slider = nullptr;
    TextLabel *m_value = nullptr;
    QAbstractButton *m_reset = nullptr;
};

// The title "איזון לבן (WB)" and the temperature and tint lines.
class WhiteBalanceControl : public QWidget
{
    Q_OBJECT
public:
    explicit WhiteBalanceControl(QWidget *parent = nullptr);
    void setValues(double temperature, double tint);
    GradientSlider *temperatureLine() const { return m_temperature; }
    GradientSlider *tintLine() const { return m_tint; }

signals:
    void temperatureChanged(double value);
    void tintChanged(double value);

private:
    TextLabel *m_title = nullptr;
    GradientSlider *m_temperature = nullptr;
    GradientSlider *m_tint = nullptr;
};

// A pill with an icon and a text in the on-surface-variant colour.
class StatusChip : public QWidget
{
    Q_OBJECT
public:
    StatusChip(char32_t icon, const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    QString m_text;
};

// A small spinning arc: the running state of a button or a section.
class BusyRing : public QWidget
{
    Q_OBJECT
public:
    BusyRing(int side, double lineWidth, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_lineWidth;
    int m_angle = 0;
    int m_timer = 0;
    void timerEvent(QTimerEvent *event) override;
};

// A small icon button in the on-surface-variant colour, for the reset marks.
QAbstractButton *smallIconButton(char32_t icon, int iconSize, QWidget *parent);

} // namespace tv
