#pragma once

// The automatic-edit card: the button that runs the fix (a ring and
// "processing" while it runs), the strength slider in steps of 0.05 and
// the strength in percent.

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tv {

class BusyRing;
class StepSlider;
class TextLabel;

struct AutoEditCardLook
{
    bool running = false;
    bool enabled = false;
    double strength = 0.75;

    bool operator==(const AutoEditCardLook &) const = default;
};

// "75%": the strength as the card writes it.
QString autoEditStrengthText(double strength);

class AutoEditCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinStrength = 0.1;
    static constexpr double kMaxStrength = 1.0;
    static constexpr int kStrengthDivisions = 18;

    explicit AutoEditCard(AutoEditCardLook look = {}, QWidget *parent = nullptr);
    void setLook(const AutoEditCardLook &look);
    const AutoEditCardLook &look() const { return m_look; }

    QAbstractButton *runButton() const { return m_run; }
    StepSlider *strengthSlider() const { return m_slider; }
    QLabel *strengthLabel() const;

signals:
    void runRequested();
    void strengthChanged(double strength);
    void strengthChangeEnded();

private:
    void sync();

    AutoEditCardLook m_look;
    QAbstractButton *m_run = nullptr;
    BusyRing *m_ring = nullptr;
    StepSlider *m_slider = nullptr;
    TextLabel *m_percent = nullptr;
};

} // namespace tv
