/*
 * Turns a time in seconds into a pose, a set of jet thrusts and a list of moving puffs. The pose
 * is a closed formula of time, and the thrusts come from differencing that formula, so neither
 * depends on the frame rate. Only the puffs carry state from one frame to the next: step()
 * refreshes pose and thrusts first, lets the jets emit from them, then moves the puffs and drops
 * the expired ones. The projection functions at the top level are shared with the painter, so both
 * agree on where a model point lands.
 */
#include "app/shell/laptop_flight_model.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Spacing of the differences taken along the path. spawn() multiplies by a literal 120, its
// inverse, so the two must change together.
constexpr double kPathStep = 1.0 / 120;
constexpr double kTilt = 0.24;
constexpr double kCameraDistance = 4.5;
constexpr double kViewScale = 24;
const Vec3 kPivot {0, 0.2, -0.25};

Vec3 operator-(const Vec3 &a, const Vec3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 normalised(const Vec3 &v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3 {v.x / length, v.y / length, v.z / length} : v;
}

double squaredSine(double x)
{
    const double s = std::sin(x);
    return s * s;
}

} // namespace

double smootherstep(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    // Slope and curvature are zero at both ends, so the roll acceleration that laptopThrusts()
    // derives does not jump when a flip starts or stops. For u = 0.5 this gives 0.125 * (0.5 * -12
    // + 10) = 0.5.
    return u * u * u * (u * (6 * u - 15) + 10);
}

const std::array<LaptopJet, 4> &laptopJets()
{
    static const std::array<LaptopJet, 4> jets {{
        {{-0.42, 0, -0.25}, {0, -1, 0}},
        {{0.42, 0, -0.25}, {0, -1, 0}},
        {{-0.5, 0.025, -0.25}, {-1, 0, 0}},
        {{0.5, 0.025, -0.25}, {1, 0, 0}},
    }};
    return jets;
}

LaptopPose laptopPath(double t)
{
    // fmod keeps the sign of t, so negative times are shifted up by 6. The thrusts at t = 0 need
    // this: just before zero, n is -1 and flip is 1, which sums to the same zero turns as at t =
    // 0.
    const double m = std::fmod(t, 6.0) + (t < 0 ? 6.0 : 0.0);
    const double n = std::floor(t / 6);
    // The turn takes 0.85 s of each six-second cycle: at t = 4.325 it is half done. Since n counts
    // finished cycles, the roll keeps growing and does not snap back when flip returns to 0.
    const double flip = m <= 3.9 ? 0 : m < 4.75 ? smootherstep((m - 3.9) / 0.85) : 1;
    // Rises from 3.6 s, peaks at 4.3 s and ends at 5 s, so it encloses the flip. The squared sine
    // has no slope at either end, so the lift speed stays continuous.
    const double hop = m > 3.6 && m < 5 ? squaredSine((m - 3.6) * kPi / 1.4) : 0;
    LaptopPose pose;
    pose.lift = 0.05 * std::sin(2 * kPi * t / 2.4) + 0.18 + 0.22 * hop;
    pose.roll = 0.07 * std::sin(2 * kPi * t / 3.1 + 0.6) + (n + flip) * 2 * kPi;
    pose.yaw = 0.12 * std::sin(2 * kPi * t / 5) + 0.5;
    return pose;
}

std::array<double, 4> laptopThrusts(double t)
{
    const LaptopPose before = laptopPath(t - kPathStep);
    const LaptopPose now = laptopPath(t);
    const LaptopPose after = laptopPath(t + kPathStep);
    // Second central differences of lift and roll give the accelerations that the jets have to
    // produce.
    const double d2 = kPathStep * kPathStep;
    // The 4 stands for gravity.
    const double a = (after.lift - 2 * now.lift + before.lift) / d2 + 4;
    const double alpha = (after.roll - 2 * now.roll + before.roll) / d2;
    // The required push, split along the laptop's own up and sideways axes. At rest and level, up
    // is 4 and side is 0, so each bottom jet gets 4 / 2 / 4 = 0.5.
    const double up = a * std::cos(now.roll);
    const double side = a * std::sin(now.roll);
    // Difference between the right and left bottom jets that yields the wanted roll acceleration;
    // 0.42 is their distance from the middle in laptopJets(). The results follow the order of that
    // array and are cut off at zero, because a jet cannot pull.
    const double f = (0.11 * alpha - 0.17 * side) / 0.42;
    return {std::max((up - f) / 2, 0.0) / 4, std::max((up + f) / 2, 0.0) / 4, std::max(side, 0.0) / 4,
            std::max(-side, 0.0) / 4};
}

Vec3 poseDirection(const LaptopPose &pose, const Vec3 &d)
{
    // Yaw about the vertical axis comes first, then roll about the depth axis. The order matters:
    // swapped, the roll would no longer turn about the fixed depth axis.
    const double cy = std::cos(pose.yaw), sy = std::sin(pose.yaw);
    const double x1 = d.x * cy + d.z * sy;
    const double z1 = -d.x * sy + d.z * cy;
    const double cr = std::cos(pose.roll), sr = std::sin(pose.roll);
    return {x1 * cr - d.y * sr, x1 * sr + d.y * cr, z1};
}

Vec3 posePoint(const LaptopPose &pose, const Vec3 &p)
{
    const Vec3 turned = poseDirection(pose, p - kPivot);
    // Only the pivot's height is added back, so the pivot itself lands at depth 0. The 0.2 must
    // match kPivot.y.
    return {turned.x, turned.y + 0.2 + pose.lift, turned.z};
}

double projectionDepth(const Vec3 &p)
{
    // Larger values are nearer to the camera.
    return p.y * std::sin(kTilt) + p.z * std::cos(kTilt);
}

ProjectedPoint projectPoint(const Vec3 &p)
{
    // Depth must stay below the camera distance, or the division fails or flips the image. The
    // model origin has depth 0, so it lands at (15, 23) with a scale of 24; y is subtracted
    // because painter coordinates grow downwards.
    const double k = kCameraDistance / (kCameraDistance - projectionDepth(p));
    return {QPointF(15 + p.x * k * kViewScale, 23 - (p.y * std::cos(kTilt) - p.z * std::sin(kTilt)) * k * kViewScale),
            k * kViewScale};
}

LaptopFlightModel::LaptopFlightModel(unsigned seed)
    : m_random(seed ? seed : std::random_device {}())
{
    m_particles.reserve(kMaxParticles);
}

double LaptopFlightModel::uniform()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
}

void LaptopFlightModel::step(double t)
{
    // After a pause the puffs advance by at most 1/30 s, while the pose jumps straight to time t.
    // A repeated or earlier time gives 0 and leaves the puffs untouched.
    const double dt = std::clamp(t - m_lastTime, 0.0, 1.0 / 30);
    m_lastTime = t;
    m_time = t;
    m_pose = laptopPath(t);
    m_thrusts = laptopThrusts(t);
    if (dt == 0)
        return;
    for (int j = 0; j < 4; ++j) {
        const double u = m_thrusts[j];
        if (u < 0.03) {
            m_emit[j] = 0;
            continue;
        }
        // Carries fractions of a puff between frames. With thrust 0.5, intensity 0.4 and 16 ms, a
        // bottom jet gains 0.48 per frame, so the third frame reaches 1.44, spawns one and keeps
        // 0.44.
        m_emit[j] += (j < 2 ? 150 : 110) * std::min(u, 2.0) * m_intensity * dt;
        while (m_emit[j] >= 1) {
            // Spent even when the list is full, so no backlog bursts out once there is room again.
            m_emit[j] -= 1;
            if (int(m_particles.size()) < kMaxParticles)
                spawn(j, u, t);
        }
    }
    move(dt);
    // Runs after move() so that the remaining puffs have an age below their lifetime; the painter
    // raises 1 - age / lifetime to a fractional power and needs it positive.
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [](const GlowParticle &p) { return p.age >= p.lifetime; }),
                      m_particles.end());
}

void LaptopFlightModel::spawn(int jet, double u, double t)
{
    const LaptopJet &spec = laptopJets()[jet];
    const Vec3 p = posePoint(m_pose, spec.nozzle);
    const Vec3 earlier = posePoint(laptopPath(t - kPathStep), spec.nozzle);
    // Velocity of the nozzle itself, added to the exhaust speed below so that puffs inherit the
    // laptop's motion.
    const Vec3 v {(p.x - earlier.x) * 120, (p.y - earlier.y) * 120, (p.z - earlier.z) * 120};
    const Vec3 d = poseDirection(m_pose, spec.direction);
    // For a given seed the puffs depend on the order of the uniform() draws from here on; adding
    // or moving one changes all later values.
    const Vec3 jittered
        = normalised({d.x + (uniform() - 0.5) * 0.5, d.y + (uniform() - 0.5) * 0.5, d.z + (uniform() - 0.5) * 0.5});
    const double speed = (std::min(u, 2.5) * 1.5 + 2) * (0.7 + 0.6 * uniform());
    GlowParticle g;
    g.position = {p.x + (uniform() - 0.5) * 0.03, p.y, p.z + (uniform() - 0.5) * 0.03};
    g.velocity = {jittered.x * speed + v.x, jittered.y * speed + v.y, jittered.z * speed + v.z};
    g.lifetime = 0.9 + 0.8 * uniform();
    g.startSize = 0.035 + 0.03 * uniform();
    g.endSize = 0.2 + 0.22 * uniform();
    g.opacity = std::min(u, 1.5) * 0.16 + 0.26;
    g.angle = 2 * kPi * uniform();
    g.spin = (uniform() - 0.5) * 1.6;
    m_particles.push_back(g);
    ++m_spawned[jet];
}

void LaptopFlightModel::move(double dt)
{
    // Exponential decay makes the drag independent of the frame rate: two half steps slow a puff
    // as much as one whole step.
    const double drag = std::exp(-2.6 * dt);
    for (GlowParticle &p : m_particles) {
        p.age += dt;
        p.velocity.x *= drag;
        p.velocity.z *= drag;
        p.velocity.y = p.velocity.y * drag + 0.3 * dt; // puffs rise
        p.position.x += p.velocity.x * dt;
        p.position.y += p.velocity.y * dt;
        p.position.z += p.velocity.z * dt;
        p.angle += p.spin * dt;
        if (p.position.y < 0) {
            p.position.y = 0;
            if (p.velocity.y < 0) {
                // A puff that hits the ground spreads along it.
                const double s = std::hypot(p.velocity.x, p.velocity.z);
                double dx, dz;
                // Too little sideways motion to give a direction, and dividing by it could blow
                // up, so a random one is chosen.
                if (s < 0.05) {
                    const double a = 2 * kPi * uniform();
                    dx = std::cos(a);
                    dz = std::sin(a);
                } else {
                    dx = p.velocity.x / s;
                    dz = p.velocity.z / s;
                }
                // Three quarters of the falling speed turns into outward speed. A puff falling at
                // 2 gets w = 1.5 and bounces up at 0.1; depth receives less, 0.7 of its share.
                const double w = -0.75 * p.velocity.y;
                p.velocity.x += w * dx;
                p.velocity.z += 0.7 * w * dz;
                p.velocity.y = -0.05 * p.velocity.y;
            }
        }
    }
}

QImage buildGlowParticleSprite()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Fades to zero at the rim, so overlapping dots show no edges.
    const auto dot = [&p](QPointF centre, double radius, double strength) {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(strength)));
        g.setColorAt(0.45, QColor::fromRgbF(1, 1, 1, float(0.45 * strength)));
        g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    };
    dot({64, 64}, 60, 0.55);
    std::mt19937 random(6);
    std::uniform_real_distribution<double> r(0.0, 1.0);
    for (int i = 0; i < 7; ++i) {
        const double angle = 2 * kPi * r(random);
        // Distance stays below 26 and radius below 34, so a dot reaches less than 60 from the
        // centre and is not cut by the image border at 64.
        const double distance = 12 + 14 * r(random);
        const double radius = 22 + 12 * r(random);
        const double strength = 0.35 + 0.25 * r(random);
        dot({64 + distance * std::cos(angle), 64 + distance * std::sin(angle)}, radius, strength);
    }
    return image;
}

} // namespace tv
