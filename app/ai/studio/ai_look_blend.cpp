/*
 * Runs one number from its current value to a target with a QVariantAnimation and hands every step
 * to the owner's callback. All changes pass through set(), so m_value is the value last applied.
 * moveTo() and jumpTo() record m_target before they stop the old run, which lets a repeated
 * request be recognised and the finish handler land on the exact end. g_motion is shared by all
 * blends.
 */
#include "app/ai/studio/ai_look_blend.h"

#include <QColor>

namespace tv {

namespace {
bool g_motion = true;
} // namespace

void setAiLookMotion(bool on)
{
    g_motion = on;
}

bool aiLookMotion()
{
    return g_motion;
}

AiLookBlend::AiLookBlend(double start, int durationMs, std::function<void(double)> apply, QObject *parent)
    : QObject(parent)
    , m_apply(std::move(apply))
    , m_value(start)
    , m_target(start)
{
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Changing the ends of a stopped animation can emit valueChanged too; those values must
        // not reach the owner.
        if (m_animation.state() == QAbstractAnimation::Running)
            set(v.toDouble());
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // The last frame may come short of the end on a busy loop.
        set(m_target);
        emit arrived(m_value);
    });
    m_apply(m_value);
}

void AiLookBlend::moveTo(double end)
{
    if (end == m_target && (moving() || m_value == end))
        return;
    m_target = end;
    m_animation.stop();
    // Value 0 heading for 1 and sent back to 0 before its first step lands here: nothing is left
    // to animate, yet arrived is still emitted.
    if (!g_motion || m_animation.duration() <= 0 || m_value == end) {
        set(end);
        emit arrived(end);
        return;
    }
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(end);
    m_animation.start();
}

void AiLookBlend::jumpTo(double end)
{
    m_target = end;
    m_animation.stop();
    set(end);
}

void AiLookBlend::set(double value)
{
    m_value = value;
    m_apply(value);
}

QColor blendColour(const QColor &a, const QColor &b, double t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor::fromRgbF(
        float(x.redF() + (y.redF() - x.redF()) * t), float(x.greenF() + (y.greenF() - x.greenF()) * t),
        float(x.blueF() + (y.blueF() - x.blueF()) * t), float(x.alphaF() + (y.alphaF() - x.alphaF()) * t));
}

} // namespace tv
