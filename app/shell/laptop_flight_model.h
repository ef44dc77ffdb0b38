#pragma once

// The small physical model behind the animated laptop emblem: a flight
// path (bob, sway, turn, and every six seconds a hop with a full barrel
// roll), the four jets' thrusts that such a path needs, and the exhaust
// puffs they leave. Pure computation, driven by the time of each frame.

#include <QImage>
#include <QPointF>

#include <array>
#include <random>
#include <vector>

namespace tv {

struct Vec3
{
    double x = 0, y = 0, z = 0;
};

struct LaptopPose
{
    double x = 0; // always 0
    double lift = 0;
    double roll = 0;
    double yaw = 0.5;
};

struct GlowParticle
{
    Vec3 position;
    Vec3 velocity;
    double age = 0;
    double lifetime = 1;
    double startSize = 0;
    double endSize = 0;
    double opacity = 0;
    double spin = 0;
    double angle = 0;
};

struct LaptopJet
{
    Vec3 nozzle;
    Vec3 direction;
};

// Bottom left, bottom right, left side, right side.
const std::array<LaptopJet, 4> &laptopJets();

LaptopPose laptopPath(double t);
std::array<double, 4> laptopThrusts(double t);

// A model point taken to the pose (about the pivot), and a direction turned
// by it.
Vec3 posePoint(const LaptopPose &pose, const Vec3 &p);
Vec3 poseDirection(const LaptopPose &pose, const Vec3 &d);

struct ProjectedPoint
{
    QPointF point; // in the 30 x 24 box
    double scale; // perspective factor times 24 (box units per model unit)
};
ProjectedPoint projectPoint(const Vec3 &posed);
double projectionDepth(const Vec3 &posed);

double smootherstep(double u);

class LaptopFlightModel
{
public:
    static constexpr int kMaxParticles = 1100;

    // seed 0: an unseeded generator (the emblem); tests pass one.
    explicit LaptopFlightModel(unsigned seed = 0);

    // One frame at time t (seconds since the ticker started).
    void step(double t);

    double time() const { return m_time; }
    const LaptopPose &pose() const { return m_pose; }
    const std::array<double, 4> &thrusts() const { return m_thrusts; }
    const std::vector<GlowParticle> &particles() const { return m_particles; }
    std::vector<GlowParticle> &particles() { return m_particles; }
    const std::array<double, 4> &emitAccumulators() const { return m_emit; }
    double intensity() const { return m_intensity; }
    // How many puffs each jet has spawned so far.
    const std::array<long, 4> &spawned() const { return m_spawned; }

    const QImage &sprite() const { return m_sprite; }
    void setSprite(QImage sprite) { m_sprite = std::move(sprite); }
    void releaseSprite() { m_sprite = QImage(); }

private:
    double uniform();
    void spawn(int jet, double thrust, double t);
    void move(double dt);

    std::mt19937 m_random;
    std::vector<GlowParticle> m_particles;
    std::array<double, 4> m_emit {0, 0, 0, 0};
    std::array<long, 4> m_spawned {0, 0, 0, 0};
    QImage m_sprite;
    double m_time = 0;
    double m_lastTime = 0;
    double m_intensity = 0.4;
    LaptopPose m_pose;
    std::array<double, 4> m_thrusts {0, 0, 0, 0};
};

// The soft puff, 128 x 128: a large glow dot and seven smaller ones around
// it from a generator seeded with 6.
QImage buildGlowParticleSprite();

} // namespace tv
