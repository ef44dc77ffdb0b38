#pragma once

// The slider row of one basic effect (label, value text, reset mark, and a
// slider stepped by the effect), the frame-thickness slider that keeps the
// dragged value itself, and the before/after elements that show and flip
// the look service's show-original flag.

#include "app/adjust/effect_type.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tv {

class LrLookService;
class StepSlider;
class TextLabel;

// Discrete slider positions of an effect's row; 0 for continuous.
int effectSliderDivisions(EffectType type);

class EffectSliderRow : public QWidget
{
    Q_OBJECT
public:
    explicit EffectSliderRow(EffectType type, double value = 0, QWidget *parent = nullptr);

    EffectType type() const { return m_type; }
    // The header shows the value as given; the thumb sits at it clamped.
    void setValue(double value);
    double value() const { return m_value; }

    StepSlider *slider() const { return m_slider; }
    QAbstractButton *resetButton() const { return m_reset; }
    QLabel *valueLabel() const;
    QWidget *infoIcon() const { return m_info; }

signals:
    void valueChanged(double value);
    void changeEnded();

private:
    void sync();

    EffectType m_type;
    double m_value;
    TextLabel *m_label = nullptr;
    QWidget *m_info = nullptr;
    TextLabel *m_text = nullptr;
    QAbstractButton *m_reset = nullptr;
    StepSlider *m_slider = nullptr;
};

// The frame-thickness row. It keeps its own copy of the value, so the
// thumb and text follow every step even while the owner writes to the
// stores at a slower pace; a value from the owner replaces the copy.
class StrokeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit StrokeSlider(double value = 0, QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return m_row->value(); }
    EffectSliderRow *row() const { return m_row; }

signals:
    void valueChanged(double value);
    void changeEnded();

private:
    EffectSliderRow *m_row;
};

// A 32 px icon toggle, selected while the photos show without their edits.
class BeforeAfterToggle : public QWidget
{
    Q_OBJECT
public:
    explicit BeforeAfterToggle(LrLookService &looks, QWidget *parent = nullptr);
    QAbstractButton *button() const { return m_button; }

private:
    void sync();

    LrLookService &m_looks;
    QAbstractButton *m_button = nullptr;
};

// A dark pill "before editing" that shows while the photos show without
// their edits; a click shows them again. Takes no space otherwise.
class BeforeBadge : public QWidget
{
    Q_OBJECT
public:
    explicit BeforeBadge(LrLookService &looks, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString text() const;
    QFont textFont() const;

    LrLookService &m_looks;
};

} // namespace tv
