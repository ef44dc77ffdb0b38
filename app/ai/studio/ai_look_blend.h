#pragma once

// A look that moves between two ends (0: plain, 1: marked) over a short
// time, for the borders, fills and fades of the AI screens. The value is a
// paint input: the owner repaints or restyles from it on every step.
//
// The motion can be switched off for the whole program; every move then
// lands on its end at once, so a screen read or grabbed right after a
// change shows its final look.

#include <QObject>
#include <QVariantAnimation>

#include <functional>

namespace tv {

void setAiLookMotion(bool on);
bool aiLookMotion();

class AiLookBlend : public QObject
{
    Q_OBJECT
public:
    // apply: called with each new value, also the first one given here.
    AiLookBlend(double start, int durationMs, std::function<void(double)> apply, QObject *parent);

    double value() const { return m_value; }
    // Where the look is heading: the end of the running move, else value().
    double target() const { return m_target; }
    int durationMs() const { return m_animation.duration(); }
    bool moving() const { return m_animation.state() == QAbstractAnimation::Running; }

    // From the current value toward end; a move already heading there
    // goes on undisturbed.
    void moveTo(double end);
    // Straight to end, stopping any move (the first look of a screen).
    void jumpTo(double end);
    // The length of the next moves (a fade out may be shorter than in).
    void setDurationMs(int ms) { m_animation.setDuration(ms); }

signals:
    void arrived(double value);

private:
    void set(double value);

    QVariantAnimation m_animation;
    std::function<void(double)> m_apply;
    double m_value;
    double m_target;
};

// Colours mixed at t (0: a, 1: b), alpha included.
QColor blendColour(const QColor &a, const QColor &b, double t);

} // namespace tv
