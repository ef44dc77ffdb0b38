// One frame of the laptop emblem with 1,100 live puffs, painted at device
// pixel ratio 2, against the floor it cannot beat: one batched draw of 1,100
// copies of the puff sprite onto the same image. The target is the frame
// within 2 times the batch, measured in the same run. Prints both medians
// and the ratio; exits 1 when the ratio is above 2.

#include "app/shell/laptop_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tv;

namespace {

constexpr int kRuns = 400;

QImage target()
{
    QImage image(LaptopIcon::kWidth * 2, LaptopIcon::kHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

template<typename Fn> double micros(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    LaptopFlightModel model(1);
    model.setSprite(buildGlowParticleSprite());
    // Level flight a little after start, then the cap filled with puffs
    // spread around the laptop as a long run leaves them.
    for (double t = 0; t <= 2.0; t += 1.0 / 60)
        model.step(t);
    std::vector<GlowParticle> &puffs = model.particles();
    std::mt19937 random(4);
    std::uniform_real_distribution<double> r(0.0, 1.0);
    while (int(puffs.size()) < LaptopFlightModel::kMaxParticles) {
        GlowParticle g;
        g.position = {(r(random) - 0.5) * 1.6, r(random) * 0.6, (r(random) - 0.5) * 0.8};
        g.lifetime = 1.5;
        g.age = r(random) * 1.4;
        g.startSize = 0.05;
        g.endSize = 0.3;
        g.opacity = 0.35;
        g.angle = r(random) * 6.28;
        puffs.push_back(g);
    }

    LaptopFlightModel bare(1);
    bare.setSprite(model.sprite());
    for (double t = 0; t <= 2.0; t += 1.0 / 60)
        bare.step(t);
    bare.particles().clear();

    const QPixmap sprite = QPixmap::fromImage(model.sprite());
    std::vector<QPainter::PixmapFragment> fragments;
    for (const GlowParticle &g : puffs) {
        const ProjectedPoint at = projectPoint(g.position);
        // The same sizes and opacities the frame gives these puffs, so the
        // two differ only in what the frame adds around them.
        const double o = g.age / g.lifetime;
        const double radius = (g.startSize + (g.endSize - g.startSize) * std::pow(o, 0.55)) * at.scale;
        const double alpha = g.opacity * std::min(g.age / 0.06, 1.0) * std::pow(1 - o, 1.3);
        fragments.push_back(QPainter::PixmapFragment::create(at.point, QRectF(0, 0, 128, 128), 2 * radius / 128,
                                                             2 * radius / 128, g.angle * 57.2958, alpha));
    }

    // The three are timed in turn within each round, so a busy machine
    // slows all of them alike and the ratio stays fair.
    QImage image = target();
    std::vector<double> frameTimes, bareTimes, batchTimes;
    for (int i = 0; i < kRuns; ++i) {
        frameTimes.push_back(micros([&] {
            image.fill(Qt::transparent);
            QPainter p(&image);
            LaptopIconPainter::paint(p, model);
        }));
        bareTimes.push_back(micros([&] {
            image.fill(Qt::transparent);
            QPainter p(&image);
            LaptopIconPainter::paint(p, bare);
        }));
        batchTimes.push_back(micros([&] {
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.drawPixmapFragments(fragments.data(), int(fragments.size()), sprite);
        }));
    }
    const double frameMicros = median(frameTimes);
    const double bareMicros = median(bareTimes);
    const double batchMicros = median(batchTimes);

    const double ratio = frameMicros / batchMicros;
    std::printf("laptop frame, %d puffs, dpr 2: %.1f us (median of %d)\n", int(puffs.size()), frameMicros, kRuns);
    std::printf("the same frame without puffs:   %.1f us\n", bareMicros);
    std::printf("one batch of %d sprite copies:  %.1f us\n", int(fragments.size()), batchMicros);
    std::printf("ratio %.2f (target at most 2)\n", ratio);
    return ratio <= 2 ? 0 : 1;
}
