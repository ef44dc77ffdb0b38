#pragma once

// The compact slider of one basic effect, 220 by 24: label, slider, value
// text and a reset mark while the value is off neutral. The home status
// bar shows three (exposure, contrast, sharpness).

#include "app/adjust/effect_type.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tv {

class StepSlider;
class TextLabel;

// The slider's range and step count: not every effect's own range (the
// compact bar keeps brightness at 0..0.6 continuous, contrast in 200 steps).
struct QuickSliderScale
{
    double min;
    double max;
    int divisions; // 0: continuous
};
QuickSliderScale quickSliderScale(EffectType type);
// The value as the compact bar writes it: whole exposure, contrast in
// signed percent, sharpness with a plus; every other effect its usual text.
QString quickEffectValueText(EffectType type, double value);

class QuickEffectSlider : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 24;

    explicit QuickEffectSlider(EffectType type, double value = 0, QWidget *parent = nullptr);

    EffectType type() const { return m_type; }
    void setValue(double value);
    double value() const { return m_value; }

    StepSlider *slider() const { return m_slider; }
    QAbstractButton *resetButton() const { return m_reset; }
    QString valueText() const;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    EffectType m_type;
    double m_value;
    TextLabel *m_label = nullptr;
    StepSlider *m_slider = nullptr;
    TextLabel *m_text = nullptr;
    QAbstractButton *m_reset = nullptr;
};

} // namespace tv
