// A 24-megapixel photo put on three backgrounds with its matte already
// made (the studio's way: one photo, several backgrounds), against what no
// compositor can avoid, in the same run: libjpeg-turbo decoding each
// background at the size it is needed at and encoding each 4800-px result
// at quality 95. The target is at most 1.5 times that.
//
// The photo (a bright "person" on a dark room, so the tiny matting model
// finds it), the backgrounds and the model are written into a temporary
// folder each run.

#include "app/ai/ondevice/background_composite_service.h"
#include "app/ai/ondevice/person_matting_service.h"
#include "app/core/log.h"
#include "support/await_task.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Rounds of ours and the floor in turn, which goes first alternating, so
// that a change in the machine's load weighs on both alike; the medians
// are compared.
constexpr int kRounds = 5;

struct Background
{
    QString id;
    int width;
    int height;
};
const Background kBackgrounds[]
    = {{u"forest_path"_s, 1920, 1280}, {u"city_1930s"_s, 4000, 3000}, {u"neon_tunnel"_s, 1200, 1600}};

bool saveJpeg(const QImage &image, const QString &path)
{
    return image.save(path, "JPEG", 92);
}

QImage scene(int width, int height, QColor from, QColor to, bool person)
{
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    if (person) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(245, 225, 200));
        painter.drawEllipse(QRectF(width * 0.42, height * 0.15, width * 0.16, height * 0.22));
        painter.drawRoundedRect(QRectF(width * 0.35, height * 0.36, width * 0.3, height * 0.64), 80, 80);
    }
    return image;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decoding each background with TurboJPEG at the smallest scaling factor
// that still covers the photo, and encoding one 4800 x 3200 picture per
// background at quality 95. The picture encoded is a composite the service
// made: a flat grey one encodes several times faster than any photo, and
// the floor then measured the encoder's best case, not a composite's.
double floorSeconds(const std::vector<QByteArray> &backgrounds, const QImage &composite)
{
    const QImage rgba = composite.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    std::vector<uint8_t> result(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(result.data() + size_t(y) * width * 4, rgba.constScanLine(y), size_t(width) * 4);
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    int count = 0;
    tjscalingfactor *factors = tjGetScalingFactors(&count);
    std::vector<uint8_t> pixels;
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray &bytes : backgrounds) {
        int w = 0, h = 0, sub = 0, space = 0;
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &w, &h, &sub, &space);
        const double scale = std::max(double(width) / w, double(height) / h);
        int dw = w, dh = h;
        for (int i = 0; i < count; ++i) {
            const int sw = TJSCALED(w, factors[i]);
            const int sh = TJSCALED(h, factors[i]);
            if (sw >= w * std::min(1.0, scale) && sh >= h * std::min(1.0, scale) && sw * sh < dw * dh) {
                dw = sw;
                dh = sh;
            }
        }
        pixels.resize(size_t(dw) * dh * 4);
        tjDecompress2(decoder, data, (unsigned long)bytes.size(), pixels.data(), dw, 0, dh, TJPF_RGBA, 0);
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, result.data(), width, 0, height, TJPF_RGBA, &jpeg, &size, TJSAMP_420, 95, 0);
        tjFree(jpeg);
    }
    const double seconds = secondsSince(start);
    tjDestroy(decoder);
    tjDestroy(encoder);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The per-composite timing lines go to standard error.
    setLogSink([](const QString &line) {
        if (line.startsWith(u"BackgroundComposite: "_s))
            std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    QTemporaryDir folder;
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {QStringLiteral(TV_ONDEVICE_MODEL_SCRIPT), u"matte"_s,
                  folder.filePath(QString::fromLatin1(PersonMattingService::kMainModelFile))});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        std::fprintf(stderr, "could not write the matting model\n");
        return 1;
    }
    const QString photo = folder.filePath(u"photo_24mp.jpg"_s);
    if (!saveJpeg(scene(6000, 4000, QColor(20, 24, 30), QColor(50, 40, 35), true), photo))
        return 1;
    std::vector<CompositeBackground> backgrounds;
    std::vector<QByteArray> backgroundBytes;
    for (const Background &b : kBackgrounds) {
        const QString path = folder.filePath(b.id + u".jpg"_s);
        if (!saveJpeg(scene(b.width, b.height, QColor(30, 120, 60), QColor(200, 180, 90), false), path))
            return 1;
        backgrounds.push_back({b.id, path, false});
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        backgroundBytes.push_back(file.readAll());
    }

    PersonMattingService matting(folder.path());
    BackgroundCompositeService service(matting);
    // The first composite makes the matte; the timed ones reuse it.
    auto first = tv::testing::awaitTask(service.replaceBackground(backgrounds[0], photo), 600000);
    if (!first || !first->path) {
        std::fprintf(stderr, "the first composite failed: %s\n",
                     first && first->error ? qPrintable(*first->error) : "time-out");
        return 1;
    }
    const QImage made(*first->path);
    std::printf("composite %dx%d\n", made.width(), made.height());

    std::vector<double> ours;
    std::vector<double> floors;
    const auto composeAll = [&]() -> bool {
        const auto start = std::chrono::steady_clock::now();
        for (const CompositeBackground &background : backgrounds) {
            auto result = tv::testing::awaitTask(service.replaceBackground(background, photo), 600000);
            if (!result || !result->path)
                return false;
        }
        ours.push_back(secondsSince(start));
        return true;
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 1)
            floors.push_back(floorSeconds(backgroundBytes, made));
        if (!composeAll()) {
            std::fprintf(stderr, "a composite failed\n");
            return 1;
        }
        if (round % 2 == 0)
            floors.push_back(floorSeconds(backgroundBytes, made));
        std::printf("round %d: %.3f s against %.3f s\n", round + 1, ours.back(), floors.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(floors.begin(), floors.end());
    const double a = ours[kRounds / 2];
    const double b = floors[kRounds / 2];
    std::printf("three backgrounds, matte kept, median of %d: %.3f s; libjpeg-turbo decode + q95 encode: %.3f s; "
                "ratio %.2f (target <= 1.50)\n",
                kRounds, a, b, a / b);
    return a / b <= 1.5 ? 0 : 2;
}
