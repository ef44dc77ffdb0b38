#pragma once

// The small animated emblem at the start of the home screen's welcome card:
// a dark laptop, 30 by 24, hovering on four glowing jets, bobbing, swaying,
// and every six seconds hopping into a full barrel roll, with exhaust puffs
// that drift, spread on the ground and fade. The model lives in
// laptop_flight_model; LaptopIconPainter draws one frame of it with plain 2-D
// primitives. The frame ticker runs only while the emblem is on screen.

#include "app/core/clock.h"
#include "app/core/notifiers.h"
#include "app/shell/laptop_flight_model.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace tv {

class LaptopIconPainter
{
public:
    // Draws the frame of the model into the 30 x 24 box of the painter's
    // current coordinates.
    static void paint(QPainter &p, const LaptopFlightModel &model);
    // 0 until 0.1 s, eased to 1 at 0.5 s: outlines, strips and glows.
    static double fade(double time);
};

class LaptopIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 24;

    explicit LaptopIcon(QWidget *parent = nullptr, Clock &clock = systemClock());
    ~LaptopIcon() override;

    const LaptopFlightModel &model() const { return m_flight; }
    IntNotifier &frameCount() { return m_frames; }
    bool isTicking() const;

    // One frame at the clock's time now (the ticker calls it).
    void tick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_ticker;
    LaptopFlightModel m_flight;
    IntNotifier m_frames;
    Clock::SteadyTime m_start;
    bool m_started = false;
};

} // namespace tv
